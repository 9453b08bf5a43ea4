#include "platform/dos/tree_lister.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/dos/short_alias.h"

namespace zev::platform {
namespace {

// Takes `lock`'s mutex, trying a while before sleeping on it: what is done
// under it is a few pointer updates, far shorter than a sleep and a wake-up.
void Acquire(std::unique_lock<std::mutex>& lock) {
  constexpr int kTries = 256;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  lock.lock();
}

}  // namespace

unsigned DefaultListingThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, kMaxDefaultListingThreads);
}

TreeLister::TreeLister(TreeListing listing) : listing_(std::move(listing)) {
  root_ = std::make_unique<Node>();
  Task& root = root_->task;
  root.name = listing_.hostRoot;
  root.longForm = Text(1, listing_.letter) + ":\\";
  root.shortForm = root.longForm;
  head_ = tail_ = next_ = root_.get();
  if (listing_.window == 0) listing_.window = 1;
  if (listing_.entryWindow == 0) listing_.entryWindow = 1;
  unsigned threads = listing_.host->ConcurrentTreeListing() ? listing_.threads : 0;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

TreeLister::~TreeLister() {
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Acquire(lock);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TreeLister::Read(Task& task, ListedDirectory* result, std::vector<Task>* children) {
  ListedDirectory& r = *result;
  r.level = task.level;
  r.longForm = std::move(task.longForm);
  r.shortForm = std::move(task.shortForm);
  if (task.parent == nullptr) {
    r.hostPath = task.name;
  } else {
    const Text& above = task.parent->path();
    r.hostPath = above == "/" ? "/" + task.name : above + "/" + task.name;
  }
  std::unique_ptr<HostDirectory> opened;
  bool enterable = false;
  r.code = listing_.host->OpenTreeDirectory(task.parent.get(), task.name, &opened, &enterable);
  r.entered = enterable;
  if (r.code != kDosOk) return;
  std::vector<HostEntry> all;
  r.code = listing_.host->ReadTreeDirectory(*opened, &all);
  if (r.code != kDosOk) return;

  // The listable names in byte order, with their aliases, as find-first
  // takes them.
  std::erase_if(all, [](const HostEntry& e) { return !IsListableName(e.name); });
  std::sort(all.begin(), all.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  std::vector<Text> names;
  names.reserve(all.size());
  for (const HostEntry& e : all) names.push_back(e.name);
  std::vector<Text> aliases;
  if (!names.empty()) aliases = ShortAliases(names);

  Text childPath = r.hostPath;
  if (childPath.back() != '/') childPath += '/';
  const size_t dirLength = childPath.size();
  std::shared_ptr<HostDirectory> here(std::move(opened));
  const char* separator = task.level == 1 ? "" : "\\";
  r.entries.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    childPath.resize(dirLength);
    childPath += all[i].name;
    if (std::find(listing_.otherRoots.begin(), listing_.otherRoots.end(), childPath) !=
        listing_.otherRoots.end()) {
      continue;
    }
    bool directory = all[i].type == EntryType::kDirectory;
    if (directory && listing_.isSystem && listing_.isSystem(childPath)) continue;
    r.entries.push_back({std::move(all[i].name), std::move(aliases[i]), directory});
    if (!directory) continue;
    const ListedEntry& entry = r.entries.back();
    Task child;
    child.level = task.level + 1;
    child.longForm = r.longForm + separator + entry.name;
    child.shortForm = r.shortForm + separator + entry.alias;
    if (listing_.mayEnter && !listing_.mayEnter(child.level, child.longForm, child.shortForm)) {
      ++r.refused;
      continue;
    }
    child.parent = here;
    child.name = entry.name;
    children->push_back(std::move(child));
  }
}

void TreeLister::ReadNode(Node* node, std::vector<std::unique_ptr<Node>>* children) {
  std::vector<Task> tasks;
  try {
    Read(node->task, &node->result, &tasks);
    children->reserve(tasks.size());
    for (Task& task : tasks) {
      auto child = std::make_unique<Node>();
      child->task = std::move(task);
      child->parent = node;
      child->index = children->size();
      children->push_back(std::move(child));
    }
  } catch (const std::bad_alloc&) {
    // No memory for this listing: the walk ends with this directory's
    // failure, as for any other that leaves a listing incomplete.
    children->clear();
    node->result.entries.clear();
    node->result.code = kDosInsufficientMemory;
  }
  // The parent's descriptor is let go outside the lock; the node's own stays
  // open while its children need it.
  node->task = Task();
}

void TreeLister::Unlink(Node* node) {
  (node->previous != nullptr ? node->previous->next : head_) = node->next;
  (node->next != nullptr ? node->next->previous : tail_) = node->previous;
  node->previous = node->next = nullptr;
}

void TreeLister::Take(Node* node) {
  node->state.store(kRunning, std::memory_order_relaxed);
  ahead_.fetch_add(1, std::memory_order_relaxed);
}

size_t TreeLister::Finish(Node* node, std::vector<std::unique_ptr<Node>> children) {
  // The children take the node's place in the walk's order: after every
  // node before it, before every node after it.
  Node* after = node->next;
  for (const std::unique_ptr<Node>& child : children) {
    Node* c = child.get();
    c->previous = after != nullptr ? after->previous : tail_;
    c->next = after;
    (c->previous != nullptr ? c->previous->next : head_) = c;
    (after != nullptr ? after->previous : tail_) = c;
  }
  Unlink(node);
  size_t added = children.size();
  node->children = std::move(children);
  aheadEntries_.fetch_add(node->result.entries.size());
  // From here the caller's thread may hand the node out and free it.
  node->state.store(kDone);
  doneCount_.fetch_add(1);
  // As many sleeping workers as there is new work they may take.
  return Roomy() ? std::min(added, sleeping_) : 0;
}

void TreeLister::Wake(size_t workers) {
  doneCount_.notify_one();
  for (size_t i = 0; i < workers; ++i) workReady_.notify_one();
}

bool TreeLister::Roomy() const {
  return ahead_.load() < listing_.window && aheadEntries_.load() < listing_.entryWindow;
}

TreeLister::Node* TreeLister::Takeable() {
  for (Node* n = head_; n != nullptr; n = n->next) {
    if (n->state.load(std::memory_order_relaxed) != kWaiting) continue;
    // Within the window; past it only the node the caller's thread waits
    // for, which is then the first in the list.
    if (Roomy() || n == awaited_.load()) return n;
    heldBack_.store(true);
    return nullptr;
  }
  return nullptr;
}

void TreeLister::Work() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  Acquire(lock);
  // The wake-ups the last directory read is owed (the caller's thread, and
  // this many workers), made outside the lock.
  bool finished = false;
  size_t owed = 0;
  for (;;) {
    if (stopping_) return;
    Node* node = Takeable();
    if (node == nullptr) {
      if (finished) Wake(owed);
      finished = false;
      ++sleeping_;
      workReady_.wait(lock);
      --sleeping_;
      continue;
    }
    Take(node);
    std::vector<std::unique_ptr<Node>> passed;
    passed.swap(toFree_);
    lock.unlock();
    if (finished) Wake(owed);
    passed.clear();
    std::vector<std::unique_ptr<Node>> children;
    ReadNode(node, &children);
    Acquire(lock);
    owed = Finish(node, std::move(children));
    finished = true;
  }
}

TreeLister::Node* TreeLister::Following(Node* node) {
  if (!node->children.empty()) return node->children.front().get();
  for (;;) {
    Node* parent = node->parent;
    if (parent == nullptr) return nullptr;
    size_t index = node->index + 1;
    // Everything below `node` has been handed out.
    passed_.push_back(std::move(parent->children[node->index]));
    if (index < parent->children.size()) return parent->children[index].get();
    node = parent;
  }
}

bool TreeLister::Next(ListedDirectory* out) {
  Node* node = next_;
  if (node == nullptr) return false;
  if (node->state.load() != kDone) {
    if (workers_.empty()) {
      // Listed here, one directory after the other.
      std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
      Acquire(lock);
      Take(node);
      lock.unlock();
      std::vector<std::unique_ptr<Node>> children;
      ReadNode(node, &children);
      Acquire(lock);
      (void)Finish(node, std::move(children));  // there is nobody to wake
    } else {
      if (node->state.load() == kWaiting) {
        // The next node is read whatever the window: a worker held back by
        // it is woken for it.
        bool wake = false;
        {
          std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
          Acquire(lock);
          awaited_.store(node);
          wake = node->state.load(std::memory_order_relaxed) == kWaiting && sleeping_ > 0;
        }
        if (wake) workReady_.notify_one();
      }
      for (;;) {
        uint32_t seen = doneCount_.load();
        if (node->state.load() == kDone) break;
        doneCount_.wait(seen);
      }
      awaited_.store(nullptr);
    }
  }
  // What `out` held goes with the node.
  std::swap(*out, node->result);
  next_ = Following(node);
  if (workers_.empty()) {
    passed_.clear();
  } else if (passed_.size() >= kFreeBatch) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Acquire(lock);
    if (toFree_.empty()) {
      toFree_.swap(passed_);
    } else {
      for (std::unique_ptr<Node>& n : passed_) toFree_.push_back(std::move(n));
      passed_.clear();
    }
  }
  // Workers held back by the window go on once half of it is free (in one
  // round, not one wake-up a directory).
  size_t ahead = ahead_.fetch_sub(1) - 1;
  size_t entries = aheadEntries_.fetch_sub(out->entries.size()) - out->entries.size();
  if (heldBack_.load() && ahead <= listing_.window / 2 && entries <= listing_.entryWindow / 2) {
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
      Acquire(lock);
      wake = heldBack_.exchange(false) && sleeping_ > 0;
    }
    if (wake) workReady_.notify_all();
  }
  return true;
}

}  // namespace zev::platform
