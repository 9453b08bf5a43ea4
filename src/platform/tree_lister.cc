#include "platform/tree_lister.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/short_alias.h"

namespace zev::platform {

unsigned DefaultListingThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, kMaxDefaultListingThreads);
}

TreeLister::TreeLister(TreeListing listing) : listing_(std::move(listing)) {
  Task root;
  root.name = listing_.hostRoot;
  root.longForm = Text(1, listing_.letter) + ":\\";
  root.shortForm = root.longForm;
  slots_[Rank()].task = std::move(root);
  if (listing_.window == 0) listing_.window = 1;
  unsigned threads = listing_.host->ConcurrentTreeListing() ? listing_.threads : 0;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

TreeLister::~TreeLister() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TreeLister::Read(const Task& task, Slot* slot, std::vector<Task>* children) {
  ListedDirectory& r = slot->result;
  r.level = task.level;
  r.longForm = task.longForm;
  r.shortForm = task.shortForm;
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
    child.longForm = task.longForm + separator + entry.name;
    child.shortForm = task.shortForm + separator + entry.alias;
    if (listing_.mayEnter && !listing_.mayEnter(child.level, child.longForm, child.shortForm)) {
      ++r.refused;
      continue;
    }
    child.parent = here;
    child.name = entry.name;
    children->push_back(std::move(child));
  }
}

void TreeLister::Finish(const Rank& rank, std::vector<Task> children) {
  Rank childRank = rank;
  childRank.push_back(0);
  for (Task& child : children) {
    slots_[childRank].task = std::move(child);
    ++childRank.back();
  }
  // Woken: as many workers as there is new work they may take now.
  size_t room = ahead_ < listing_.window ? listing_.window - ahead_ : 0;
  size_t wake = std::min(children.size(), std::max<size_t>(room, 1));
  for (size_t i = 0; i < wake; ++i) workReady_.notify_one();
  if (slots_.begin()->first == rank) resultReady_.notify_one();
}

std::map<TreeLister::Rank, TreeLister::Slot>::iterator TreeLister::Takeable() {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->second.state != Slot::State::kWaiting) continue;
    // The next directory of the walk is always read; others only within
    // the window.
    if (it == slots_.begin() || ahead_ < listing_.window) return it;
    break;
  }
  return slots_.end();
}

void TreeLister::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    auto it = Takeable();
    if (it == slots_.end()) {
      workReady_.wait(lock);
      continue;
    }
    it->second.state = Slot::State::kRunning;
    ++ahead_;
    Rank rank = it->first;
    Task task = std::move(it->second.task);
    lock.unlock();
    Slot done;
    std::vector<Task> children;
    try {
      Read(task, &done, &children);
    } catch (const std::bad_alloc&) {
      // No memory for this listing: the walk ends with this directory's
      // failure, as for any other that leaves a listing incomplete.
      children.clear();
      done.result.entries.clear();
      done.result.code = kDosInsufficientMemory;
    }
    // The parent's descriptor is let go outside the lock.
    task.parent.reset();
    lock.lock();
    Slot& slot = slots_[rank];
    slot.result = std::move(done.result);
    slot.state = Slot::State::kDone;
    Finish(rank, std::move(children));
  }
}

bool TreeLister::Next(ListedDirectory* out) {
  if (!ready_.empty()) {
    *out = std::move(ready_.front());
    ready_.pop_front();
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (slots_.empty()) return false;
    auto it = slots_.begin();
    Slot& slot = it->second;
    if (slot.state == Slot::State::kDone) {
      // Taken with the ones done after it, in order, under one lock: the
      // children of a done directory are already in place, so the first slot
      // is always the next directory.
      const size_t half = listing_.window / 2;
      bool aboveHalf = ahead_ >= half;
      size_t taken = 0;
      while (!slots_.empty() && slots_.begin()->second.state == Slot::State::kDone &&
             taken < kBatch) {
        ready_.push_back(std::move(slots_.begin()->second.result));
        slots_.erase(slots_.begin());
        --ahead_;
        ++taken;
      }
      // Workers held back by the window go on once half of it is free (in
      // one round, not one wake-up a directory), and the next directory is
      // read whatever the window.
      bool nextWaiting = !slots_.empty() && slots_.begin()->second.state == Slot::State::kWaiting;
      if (!workers_.empty()) {
        if (aboveHalf && ahead_ < half) {
          workReady_.notify_all();
        } else if (nextWaiting) {
          workReady_.notify_one();
        }
      }
      lock.unlock();
      *out = std::move(ready_.front());
      ready_.pop_front();
      return true;
    }
    if (!workers_.empty()) {
      resultReady_.wait(lock);
      continue;
    }
    // Listed here, one directory after the other.
    slot.state = Slot::State::kRunning;
    ++ahead_;
    Task task = std::move(slot.task);
    Slot done;
    std::vector<Task> children;
    Read(task, &done, &children);
    slot.result = std::move(done.result);
    slot.state = Slot::State::kDone;
    Rank rank = it->first;
    Finish(rank, std::move(children));
  }
}

}  // namespace zev::platform
