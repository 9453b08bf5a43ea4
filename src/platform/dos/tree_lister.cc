#include "platform/dos/tree_lister.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {
namespace {

// Takes `mutex`, trying a while before sleeping on it: what the lister does
// under its lock is a few pointer updates, far shorter than a sleep and a
// wake-up, and std::mutex (a normal pthread mutex, not glibc's adaptive
// one) sleeps in the kernel at the first miss.
void LockSpinning(Mutex* mutex) ACQUIRE(mutex) {
  constexpr int kTries = 256;
  for (int i = 0; i < kTries; ++i) {
    if (mutex->TryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  mutex->Lock();
}

// MutexLock taken by LockSpinning.
class SCOPED_CAPABILITY SpinningLock {
 public:
  explicit SpinningLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { LockSpinning(mutex_); }
  ~SpinningLock() RELEASE() { mutex_->Unlock(); }
  SpinningLock(const SpinningLock&) = delete;
  SpinningLock& operator=(const SpinningLock&) = delete;

 private:
  Mutex* mutex_;
};

}  // namespace

unsigned DefaultListingThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, kMaxDefaultListingThreads);
}

TreeLister::TreeLister(TreeListing listing) : listing_(std::move(listing)) {
  root_ = std::make_unique<Node>();
  head_ = tail_ = next_ = root_.get();
  if (listing_.window == 0) listing_.window = 1;
  if (listing_.entryWindow == 0) listing_.entryWindow = 1;
  if (listing_.byteWindow == 0) listing_.byteWindow = 1;
  unsigned threads = listing_.host->ConcurrentTreeListing() ? listing_.threads : 0;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    // A thread the system will not start (no memory for its stack, the
    // user's process limit) leaves the walk to those running; with none,
    // the caller's thread lists.
    try {
      std::function<void()> work = [this] { Work(); };
      workers_.push_back(listing_.startThread ? listing_.startThread(std::move(work))
                                              : std::thread(std::move(work)));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

TreeLister::~TreeLister() {
  {
    SpinningLock lock(&mutex_);
    stopping_ = true;
  }
  workReady_.SignalAll();
  for (std::thread& worker : workers_) worker.join();
}

namespace {

// The heap bytes a text holds beyond itself.
size_t HeapBytes(const Text& text) {
  constexpr size_t kInline = 15;  // what a string holds without the heap
  return text.capacity() > kInline ? text.capacity() + 1 : 0;
}

// The entry a DOS look-up of `wanted` (one name) finds among a listing in
// byte order with its aliases: the name itself, else the first equal to it
// upper-cased, else the first whose alias it is; SIZE_MAX when none.
size_t DescriptionEntry(const std::vector<Text>& names, const std::vector<Text>& aliases,
                        const Text& wanted) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) return i;
  }
  Text upper = AsciiUpper(wanted);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == upper.size() && AsciiUpper(names[i]) == upper) return i;
  }
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (aliases[i] == upper) return i;
  }
  return SIZE_MAX;
}

}  // namespace

bool TreeLister::ReadInto(Node* node, Listing* l, bool mayPutBack) {
  ListedDirectory& r = l->result;
  Node* parent = node->parent;
  Listing* above = parent != nullptr ? parent->listing.get() : nullptr;
  Text name;
  if (above == nullptr) {
    name = listing_.hostRoot;
    l->level = 1;
    l->hostPath = listing_.hostRoot;
    l->longForm = Text(1, listing_.letter) + ":\\";
    l->shortForm = l->longForm;
  } else {
    const char* at = above->names.data() + node->nameAt;
    name = at;
    const char* alias = at + name.size() + 1;
    l->level = above->level + 1;
    const char* separator = above->level == 1 ? "" : "\\";
    l->hostPath = JoinHostPath(above->hostPath, name);
    l->longForm = above->longForm + separator + name;
    l->shortForm = above->shortForm + separator + alias;
  }
  r.level = l->level;
  std::unique_ptr<HostDirectory> opened;
  bool enterable = false;
  // The parent's descriptor is let go once its last subdirectory is open
  // (and not put back for later, see below).
  struct Opened {
    Listing* above;
    bool again = false;
    void Done() {
      if (above != nullptr && !again && above->unopened.fetch_sub(1) == 1) {
        above->directory.reset();
      }
      above = nullptr;
    }
    ~Opened() { Done(); }
  } done{above};
  r.code = listing_.host->OpenTreeDirectory(above != nullptr ? above->directory.get() : nullptr,
                                            name, &opened, &enterable);
  r.entered = enterable;
  if (r.code != kDosOk) return true;
  // What reading it costs, from the size its file system gives it: a few
  // hundred bytes an entry (its name, alias, upper-case form and the
  // table that makes the aliases unique) against some 70 on the disk.
  constexpr uint64_t kCostPerSizeByte = 6;
  constexpr uint64_t kLarge = uint64_t{1} << 20;
  const uint64_t cost =
      std::min<uint64_t>(listing_.host->TreeDirectorySize(*opened), SIZE_MAX / kCostPerSizeByte) *
      kCostPerSizeByte;
  struct Reading {
    TreeLister* lister;
    size_t bytes;
    ~Reading() {
      if (bytes != 0) lister->EndReading(bytes);
    }
  } reading{this, 0};
  if (cost >= kLarge) {
    // A worker does not wait for the others' large directories: it puts
    // this one back, to be read when they are done, and reads others.
    if (!StartReading(static_cast<size_t>(cost), !mayPutBack)) {
      done.again = true;
      return false;
    }
    reading.bytes = static_cast<size_t>(cost);
  }
  done.Done();
  std::vector<HostEntry> all;
  r.code = listing_.host->ReadTreeDirectory(*opened, &all);
  if (r.code != kDosOk) return true;

  // The listable names in byte order, with their aliases, as find-first
  // takes them.
  std::erase_if(all, [](const HostEntry& e) { return !IsListableName(e.name); });
  std::sort(all.begin(), all.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  std::vector<Text> names;
  std::vector<EntryType> types;
  // The file system's own short names and system attributes, where it
  // keeps them (Windows): a directory it marks system is never listed.
  const bool ownAttributes = listing_.host->Naming().ownAttributes;
  std::vector<Text> hostShortNames;
  std::vector<bool> systemMarked;
  bool anyShortName = false;
  names.reserve(all.size());
  types.reserve(all.size());
  hostShortNames.reserve(all.size());
  if (ownAttributes) systemMarked.reserve(all.size());
  for (HostEntry& e : all) {
    names.push_back(std::move(e.name));
    types.push_back(e.type);
    anyShortName = anyShortName || !e.shortName.empty();
    hostShortNames.push_back(std::move(e.shortName));
    if (ownAttributes) systemMarked.push_back((e.attributes & kAttrSystem) != 0);
  }
  std::vector<HostEntry>().swap(all);
  std::vector<Text> aliases;
  if (!names.empty()) {
    aliases = anyShortName ? ShortAliases(names, hostShortNames) : ShortAliases(names);
  }
  std::vector<Text>().swap(hostShortNames);

  if (!listing_.descriptionName.empty()) {
    size_t found = DescriptionEntry(names, aliases, listing_.descriptionName);
    // What DOS finds there is a file when the name is one or is a link
    // (which is never read); anything else is no file.
    if (found != SIZE_MAX &&
        (types[found] == EntryType::kFile || types[found] == EntryType::kSymlink)) {
      r.described = true;
      // Through the descriptor it was listed by: never a file of another
      // directory put in its place. One that cannot be read (or is no
      // longer a regular file) gives an empty line.
      if (types[found] != EntryType::kFile ||
          listing_.host->ReadTreeFileHead(*opened, names[found], listing_.descriptionBytes,
                                          &r.description) != kDosOk) {
        r.description.clear();
      }
    }
  }

  Text childPath = l->hostPath;
  if (childPath.back() != '/') childPath += '/';
  const size_t dirLength = childPath.size();
  const char* separator = l->level == 1 ? "" : "\\";
  Text longForm = l->longForm + separator;
  Text shortForm = l->shortForm + separator;
  const size_t longLength = longForm.size();
  const size_t shortLength = shortForm.size();
  // The indexes of the subdirectories to enter (then where their names
  // are), and of the entries kept.
  std::vector<uint32_t> entering;
  std::vector<bool> kept(listing_.keepEntries ? names.size() : 0);
  size_t namesSize = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    childPath.resize(dirLength);
    childPath += names[i];
    if (std::find(listing_.otherRoots.begin(), listing_.otherRoots.end(), childPath) !=
        listing_.otherRoots.end()) {
      continue;
    }
    bool directory = types[i] == EntryType::kDirectory;
    if (directory && ownAttributes && systemMarked[i]) continue;
    if (directory && listing_.isSystem && listing_.isSystem(childPath)) continue;
    if (listing_.keepEntries) kept[i] = true;
    if (directory) {
      longForm.resize(longLength);
      longForm += names[i];
      shortForm.resize(shortLength);
      shortForm += aliases[i];
      if (listing_.mayEnter && !listing_.mayEnter(l->level + 1, longForm, shortForm)) {
        ++r.refused;
      } else {
        entering.push_back(static_cast<uint32_t>(i));
        namesSize += names[i].size() + aliases[i].size() + 2;
      }
    }
  }
  // The subdirectories' names and aliases, in one piece.
  l->names.reserve(namesSize);
  for (uint32_t& i : entering) {
    uint32_t at = static_cast<uint32_t>(l->names.size());
    l->names += names[i];
    l->names += '\0';
    l->names += aliases[i];
    l->names += '\0';
    i = at;
  }
  if (listing_.keepEntries) {
    r.entries.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      if (!kept[i]) continue;
      r.entries.push_back(
          {std::move(names[i]), std::move(aliases[i]), types[i] == EntryType::kDirectory});
    }
  }
  l->count = entering.size();
  if (l->count != 0) {
    l->children.reset(new Node[l->count]);
    for (size_t i = 0; i < l->count; ++i) {
      Node& child = l->children[i];
      child.parent = node;
      child.index = static_cast<uint32_t>(i);
      child.nameAt = entering[i];
    }
    l->unopened.store(l->count);
    l->directory = std::move(opened);
  }
  l->bytes = sizeof(Listing) + HeapBytes(l->names) + l->count * sizeof(Node) +
             HeapBytes(l->hostPath) + HeapBytes(l->longForm) + HeapBytes(l->shortForm) +
             r.entries.capacity() * sizeof(ListedEntry) + HeapBytes(r.description);
  for (const ListedEntry& e : r.entries) l->bytes += HeapBytes(e.name) + HeapBytes(e.alias);
  return true;
}

bool TreeLister::MayStartReading(size_t bytes) const {
  return readingLarge_ == 0 || readingBytes_ + bytes <= listing_.readingBytes;
}

bool TreeLister::StartReading(size_t bytes, bool wait) {
  MutexLock lock(&readingMutex_);
  while (!MayStartReading(bytes)) {
    if (!wait) return false;
    readingDone_.Wait(&readingMutex_);
  }
  readingBytes_ += bytes;
  ++readingLarge_;
  largeReads_.store(readingLarge_);
  return true;
}

void TreeLister::EndReading(size_t bytes) {
  {
    MutexLock lock(&readingMutex_);
    assert(readingLarge_ != 0 && readingBytes_ >= bytes);
    readingBytes_ -= bytes;
    --readingLarge_;
    largeReads_.store(readingLarge_);
  }
  readingDone_.SignalAll();
  // Workers asleep while directories put back waited for this one.
  bool wake = false;
  {
    SpinningLock lock(&mutex_);
    wake = putBack_ != 0 && sleeping_ != 0;
  }
  if (wake) workReady_.SignalAll();
  // What it needed while it was read is free again, in this thread's arena.
  listing_.host->ReleaseFreeMemory();
}

bool TreeLister::Read(Node* node, bool mayPutBack) {
  auto l = std::make_unique<Listing>();
  try {
    if (!ReadInto(node, l.get(), mayPutBack)) return false;
  } catch (const std::bad_alloc&) {
    // No memory for this listing: the walk ends with this directory's
    // failure, as for any other that leaves a listing incomplete.
    l->children.reset();
    l->count = 0;
    l->directory.reset();
    l->result.entries.clear();
    l->result.code = kDosInsufficientMemory;
  }
  // The paths go with the result, which carries them to the caller; a
  // directory with subdirectories keeps its own for theirs.
  ListedDirectory& r = l->result;
  if (l->count != 0) {
    r.hostPath = l->hostPath;
    r.longForm = l->longForm;
    r.shortForm = l->shortForm;
  } else {
    r.hostPath = std::move(l->hostPath);
    r.longForm = std::move(l->longForm);
    r.shortForm = std::move(l->shortForm);
  }
  node->listing = std::move(l);
  return true;
}

void TreeLister::Unlink(Node* node) {
  assert(node->previous != nullptr ? node->previous->next == node : head_ == node);
  assert(node->next != nullptr ? node->next->previous == node : tail_ == node);
  (node->previous != nullptr ? node->previous->next : head_) = node->next;
  (node->next != nullptr ? node->next->previous : tail_) = node->previous;
  node->previous = node->next = nullptr;
}

void TreeLister::Take(Node* node) {
  assert(node->state.load(std::memory_order_relaxed) == kWaiting);
  if (node->putBack) {
    node->putBack = false;
    --putBack_;
  }
  node->state.store(kRunning, std::memory_order_relaxed);
  ahead_.fetch_add(1, std::memory_order_relaxed);
}

size_t TreeLister::Finish(Node* node) {
  // The children take the node's place in the walk's order: after every
  // node before it, before every node after it.
  assert(node->state.load(std::memory_order_relaxed) == kRunning && node->listing != nullptr);
  Listing& l = *node->listing;
  Node* after = node->next;
  for (size_t i = 0; i < l.count; ++i) {
    Node* c = &l.children[i];
    c->previous = after != nullptr ? after->previous : tail_;
    c->next = after;
    (c->previous != nullptr ? c->previous->next : head_) = c;
    (after != nullptr ? after->previous : tail_) = c;
  }
  Unlink(node);
  aheadEntries_.fetch_add(l.result.entries.size());
  aheadBytes_.fetch_add(l.bytes);
  // From here the caller's thread may hand the node out and free it.
  node->state.store(kDone);
  doneCount_.fetch_add(1);
  // As many sleeping workers as there is new work they may take; past the
  // window they are woken once the caller's thread has made room.
  if (!WithinWindow()) {
    if (l.count != 0 && sleeping_ != 0) HoldBack(listing_.window / 2);
    return 0;
  }
  return std::min(l.count, sleeping_);
}

void TreeLister::Wake(size_t workers) {
  for (size_t i = 0; i < workers; ++i) workReady_.Signal();
}

void TreeLister::HoldBack(size_t ahead) {
  size_t wanted = ahead + 1;
  size_t seen = wakeAt_.load();
  while (seen < wanted && !wakeAt_.compare_exchange_weak(seen, wanted)) {
  }
}

bool TreeLister::WithinWindow() const {
  return ahead_.load() < listing_.window && aheadEntries_.load() < listing_.entryWindow &&
         aheadBytes_.load() < listing_.byteWindow;
}

TreeLister::Node* TreeLister::NextToTake() {
  for (Node* n = head_; n != nullptr; n = n->next) {
    if (n->state.load(std::memory_order_relaxed) != kWaiting) continue;
    // Put back until the large directories being read are done.
    if (n->putBack && largeReads_.load() != 0) continue;
    // Within the window. A subdirectory of one the caller's thread has
    // taken (what it needs next) has all of it, any other half: directories
    // read far ahead of the caller (the subdirectories of a later directory
    // whose listing came sooner) do not hold back the ones it needs next.
    // Past that the caller's thread reads what it needs itself.
    bool near = n->parent == nullptr || n->parent->listing->handedOut.load();
    size_t most = near ? listing_.window : std::max<size_t>(listing_.window / 2, 1);
    if (ahead_.load() < most && aheadEntries_.load() < listing_.entryWindow &&
        aheadBytes_.load() < listing_.byteWindow) {
      return n;
    }
    // Woken when there is room again for the node it would take.
    HoldBack(near ? 3 * listing_.window / 4 : listing_.window / 4);
    return nullptr;
  }
  return nullptr;
}

void TreeLister::Work() {
  LockSpinning(&mutex_);
  // The sleeping workers to wake for the subdirectories of the last
  // directory this worker read, woken once it has let the lock go.
  size_t toWake = 0;
  while (!stopping_) {
    Node* node = NextToTake();
    if (node == nullptr) {
      if (toWake != 0) {
        mutex_.Unlock();
        Wake(toWake);
        toWake = 0;
        LockSpinning(&mutex_);
        continue;
      }
      ++sleeping_;
      workReady_.Wait(&mutex_);
      --sleeping_;
      continue;
    }
    Take(node);
    std::vector<std::unique_ptr<Listing>> passed;
    passed.swap(toFree_);
    mutex_.Unlock();
    Wake(toWake);
    toWake = 0;
    passed.clear();
    bool read = Read(node, true);
    LockSpinning(&mutex_);
    if (read) {
      toWake = Finish(node);
    } else {
      PutBack(node);
    }
    // The caller's thread is woken only for the node it waits for (done, or
    // put back for it to read). Its wait and this test see each other's
    // stores (both sequentially consistent), so either it sees the node's
    // new state or it is woken.
    if (awaited_.load() == node) {
      mutex_.Unlock();
      {
        // Taken after the node's state changed: the waiter either saw the
        // change before it slept or is asleep and woken.
        MutexLock lock(&doneMutex_);
      }
      doneChanged_.Signal();
      LockSpinning(&mutex_);
    }
  }
  mutex_.Unlock();
}

void TreeLister::PutBack(Node* node) {
  assert(node->state.load(std::memory_order_relaxed) == kRunning && node->listing == nullptr);
  node->state.store(kWaiting);
  node->putBack = true;
  ++putBack_;
  ahead_.fetch_sub(1);
  doneCount_.fetch_add(1);
}

TreeLister::Node* TreeLister::NextInWalk(Node* node) {
  if (node->listing->count != 0) return &node->listing->children[0];
  for (;;) {
    Node* parent = node->parent;
    // Everything below `node` has been handed out.
    passed_.push_back(std::move(node->listing));
    if (parent == nullptr) return nullptr;
    size_t index = node->index + 1;
    if (index < parent->listing->count) return &parent->listing->children[index];
    node = parent;
  }
}

bool TreeLister::Next(ListedDirectory* out) {
  Node* node = next_;
  if (node == nullptr) return false;
  if (node->state.load() != kDone) {
    if (workers_.empty()) {
      // Listed here, one directory after the other.
      {
        SpinningLock lock(&mutex_);
        Take(node);
      }
      (void)Read(node, false);
      SpinningLock lock(&mutex_);
      (void)Finish(node);  // there is nobody to wake
    } else {
      // A node no worker has taken is read here, whatever the window: the
      // caller's thread never waits for a wake-up to get work done that it
      // can do itself, so the walk is never slower than one thread's.
      // Otherwise the worker that reads it is told (before the node's state
      // is looked at again, see Work) to wake this thread when it is done.
      for (;;) {
        bool here = false;
        {
          SpinningLock lock(&mutex_);
          if (node->state.load(std::memory_order_relaxed) == kWaiting) {
            Take(node);
            here = true;
          } else {
            awaited_.store(node);
          }
        }
        if (here) {
          (void)Read(node, false);
          size_t toWake = 0;
          {
            SpinningLock lock(&mutex_);
            toWake = Finish(node);
          }
          Wake(toWake);
          break;
        }
        {
          MutexLock lock(&doneMutex_);
          while (node->state.load() == kRunning) doneChanged_.Wait(&doneMutex_);
        }
        awaited_.store(nullptr);
        // Done, or put back by its worker: then read here.
        if (node->state.load() == kDone) break;
      }
    }
  }
  // What `out` held goes with the node's listing.
  Listing& l = *node->listing;
  std::swap(*out, l.result);
  l.handedOut.store(true);
  const size_t bytes = l.bytes;
  // Its subdirectories are what the walk needs next now: workers held back
  // for nodes far ahead may take them.
  const bool needed = l.count != 0 && l.children[0].state.load() == kWaiting;
  next_ = NextInWalk(node);
  if (workers_.empty()) {
    passed_.clear();
  } else if (passed_.size() >= kFreeBatch) {
    {
      SpinningLock lock(&mutex_);
      if (toFree_.empty()) {
        toFree_.swap(passed_);
      } else if (toFree_.size() < kFreeBatch * kFreeBatches) {
        for (std::unique_ptr<Listing>& n : passed_) toFree_.push_back(std::move(n));
      }
    }
    // What was handed over is empty here. Otherwise the workers take
    // nothing for now (the caller's thread reads what comes next): freed
    // here, without the lock, so nothing piles up.
    passed_.clear();
  }
  // Workers held back by the window go on once there is room for what they
  // were held back for (in one round, not one wake-up a directory), or for
  // the subdirectories just made the next ones, with the bytes below the
  // bound (one listing may hold more than half of them).
  size_t ahead = ahead_.fetch_sub(1) - 1;
  size_t entries = aheadEntries_.fetch_sub(out->entries.size()) - out->entries.size();
  size_t held = aheadBytes_.fetch_sub(bytes) - bytes;
  size_t wakeAt = wakeAt_.load();
  if (wakeAt != 0 && (ahead < wakeAt || (needed && ahead < listing_.window)) &&
      entries <= listing_.entryWindow / 2 && held < listing_.byteWindow) {
    bool wake = false;
    {
      SpinningLock lock(&mutex_);
      wake = wakeAt_.exchange(0) != 0 && sleeping_ > 0;
    }
    if (wake) workReady_.SignalAll();
  }
  return true;
}

}  // namespace zev::platform
