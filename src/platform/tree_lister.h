// The listing of a drive's tree for SCAN: the directories a depth-first walk
// enters, in the order it enters them (subdirectories in byte order of their
// names), each with its entries as find-first gives them to a walk that asks
// for hidden and directory entries: byte order, short aliases, no system
// directory and no other drive's root. On a host that lists on several
// threads, worker threads open each directory relative to its parent's
// descriptor and read it ahead of the walk, within a bounded window of
// directories, while the caller takes them one by one in order; the results
// are those of listing one directory after the other.
#ifndef ZEV_PLATFORM_TREE_LISTER_H_
#define ZEV_PLATFORM_TREE_LISTER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace zev::platform {

// One entry of a listed directory.
struct ListedEntry {
  Text name;   // the host name, bytes as they are
  Text alias;  // its 8.3 alias
  bool directory = false;
};

// One directory the walk enters.
struct ListedDirectory {
  int level = 1;  // the drive's root is 1
  // Whether it could be entered (made current). One that could not has no
  // entries, and `code` says why.
  bool entered = false;
  Text hostPath;
  Text longForm;   // X:\ and the names
  Text shortForm;  // X:\ and the aliases
  // 0, or why it could not be entered or its entries could not be read (it
  // has none then).
  DosCode code = kDosOk;
  std::vector<ListedEntry> entries;
  // Its subdirectories that the rule kept out (not entered, counted).
  int32_t refused = 0;
};

// What the walk needs to know to list a drive.
struct TreeListing {
  Host* host = nullptr;
  char letter = 'C';
  Text hostRoot;  // canonical
  // The host roots of the other drives that lie inside this one: neither
  // listed nor walked.
  std::vector<Text> otherRoots;
  // Whether a host directory carries the system attribute (never listed).
  // Called on the worker threads; it must be safe to call concurrently.
  std::function<bool(const Text& hostPath)> isSystem;
  // Whether the subdirectory with these forms, at `level`, may be entered;
  // false refuses it (counted in its parent's `refused`). Called on the
  // worker threads, so it must be safe to call concurrently.
  std::function<bool(int level, const Text& longForm, const Text& shortForm)> mayEnter;
  // The worker threads (0: everything on the caller's thread; ignored, as 0,
  // when the host does not list concurrently).
  unsigned threads = 0;
  // The most directories read ahead of the caller.
  size_t window = 128;
};

// The worker threads to use on this machine: as many as it has cores, at
// least 2 and at most kMaxDefaultListingThreads. The workers share one lock
// over the window, so beyond a few they wait for each other more than they
// list (200,000 directories: 2 or 3 threads 0.83x one-thread time, 15 threads
// 1.8x).
inline constexpr unsigned kMaxDefaultListingThreads = 3;
unsigned DefaultListingThreads();

class TreeLister {
 public:
  explicit TreeLister(TreeListing listing);
  // Stops and joins the workers; what they read ahead is dropped.
  ~TreeLister();
  TreeLister(const TreeLister&) = delete;
  TreeLister& operator=(const TreeLister&) = delete;

  // The next directory in the walk's order into `*out` (the root first);
  // false when the walk is done. A subdirectory that could not be entered
  // (permission, it vanished or was swapped for a link, or any other
  // failure) comes with `entered` false and its code; one that was entered
  // but could not be read comes with its code and no entries.
  bool Next(ListedDirectory* out);

 private:
  // The place of a directory in the walk's order: the positions of its
  // ancestors' and its own entries among their siblings.
  using Rank = std::vector<uint32_t>;

  struct Task {
    std::shared_ptr<HostDirectory> parent;  // null for the root
    Text name;                              // in `parent`; the root's host path
    int level = 1;
    Text longForm;
    Text shortForm;
  };

  struct Slot {
    enum class State : uint8_t { kWaiting, kRunning, kDone };
    State state = State::kWaiting;
    Task task;
    ListedDirectory result;
  };

  // Reads one directory: `slot`'s result and the tasks of the
  // subdirectories to enter, in byte order.
  void Read(const Task& task, Slot* slot, std::vector<Task>* children);
  // Hands a finished reading back. REQUIRES: mutex_ held.
  void Finish(const Rank& rank, std::vector<Task> children);
  // A slot a worker may take now, or the end. REQUIRES: mutex_ held.
  std::map<Rank, Slot>::iterator Takeable();
  void Work();

  // The most directories the caller takes out under one lock.
  static constexpr size_t kBatch = 32;

  TreeListing listing_;
  // Taken out, not yet handed to the caller (the caller's thread only).
  std::deque<ListedDirectory> ready_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  // Every directory not yet handed out, in the walk's order: the first is
  // always the next one (any directory not yet known lies below one here).
  std::map<Rank, Slot> slots_;
  size_t ahead_ = 0;  // slots running or done
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_TREE_LISTER_H_
