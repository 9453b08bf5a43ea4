// The listing of a drive's tree for SCAN: the directories a depth-first walk
// enters, in the order it enters them (subdirectories in byte order of their
// names), each with its entries as find-first gives them to a walk that asks
// for hidden and directory entries: byte order, short aliases, no system
// directory and no other drive's root. On a host that lists on several
// threads, worker threads open each directory relative to its parent's
// descriptor and read it ahead of the walk, within a bounded window of
// directories, entries and bytes, while the caller takes them one by one in
// order; the results are those of listing one directory after the other.
#ifndef ZEV_PLATFORM_DOS_TREE_LISTER_H_
#define ZEV_PLATFORM_DOS_TREE_LISTER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/mutex.h"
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
  // With TreeListing::descriptionName set: whether the directory holds a
  // file of that name (as DOS finds it), and its first bytes when that is a
  // regular file (empty otherwise), read through the descriptor the
  // directory was listed by.
  bool described = false;
  Text description;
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
  // The most directories, and entries of theirs, read ahead of the caller
  // (the directory the caller waits for is read whatever they hold). A
  // window of a few thousand directories lets the workers go on through the
  // writer's pauses; the entries bound what a run of large directories
  // holds (about 64 bytes an entry).
  size_t window = 2048;
  size_t entryWindow = 65536;
  // The most bytes what is read ahead may hold (its entries and names, the
  // subdirectories waiting to be read): long names and wide directories are
  // bounded as short ones are.
  size_t byteWindow = size_t{16} << 20;
  // The most bytes the directories being read at once may need while they
  // are read (their names, aliases and sorting; expected from the size the
  // file system gives each one): past it a large directory waits until the
  // others are read, so wide directories side by side are read one after
  // the other. One directory is always read, whatever it needs.
  size_t readingBytes = size_t{24} << 20;
  // Whether the directories come with their entries; without them the
  // lister keeps only what the walk needs (the subdirectories to enter).
  bool keepEntries = true;
  // The description file to look for in every directory (empty: none),
  // found as DOS finds a name (the name itself, else the first entry in
  // byte order equal to it once upper-cased, else the first whose alias it
  // is), opened relative to the directory's descriptor without following a
  // link and without blocking, and read (at most descriptionBytes) only
  // when it is a regular file: a directory swapped for a link after it was
  // listed gives nothing from the link's target.
  Text descriptionName;
  size_t descriptionBytes = 256;
  // Starts one worker thread (empty: std::thread). A worker that cannot be
  // started (std::system_error, std::bad_alloc) leaves the walk to those
  // already running, or to the caller's thread when none is.
  std::function<std::thread(std::function<void()> work)> startThread;
};

// The worker threads to use on this machine: as many as it has cores, at
// least 2 and at most kMaxDefaultListingThreads. Past that the kernel's own
// locks on the directory entries and the other work on the machine cost
// more than another thread lists (200,000 directories, 15 cores, a load of
// 10: 3 to 6 threads within 10% of each other, 8 threads 1.4x the time of 6,
// 15 threads 2.0x).
inline constexpr unsigned kMaxDefaultListingThreads = 6;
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
  bool Next(ListedDirectory* out) EXCLUDES(mutex_);

 private:
  enum State : int { kWaiting, kRunning, kDone };

  struct Node;
  // What reading one directory made: its result until it is handed out, and
  // what its subdirectories need until they are read (the descriptor) or
  // handed out (their names and nodes).
  struct Listing {
    ListedDirectory result;
    int level = 1;
    // Its own paths, for its subdirectories' (the result's are handed out).
    Text hostPath;
    Text longForm;
    Text shortForm;
    // Open while subdirectories wait to be opened through it.
    std::unique_ptr<HostDirectory> directory;
    std::atomic<size_t> unopened{0};
    // The subdirectories to enter, in order: their names and aliases, each
    // ended by a NUL, and their nodes.
    Text names;
    std::unique_ptr<Node[]> children;
    size_t count = 0;
    // What it holds, as the byte window counts it.
    size_t bytes = 0;
    // Set once its result is handed out.
    std::atomic<bool> handedOut{false};
  };

  // One directory of the walk, a few words until it is read. The nodes form
  // the part of the tree not yet handed out (and the path down to it); the
  // ones waiting or being read are also linked, in the walk's order, into
  // the work list.
  struct Node {
    Node* parent = nullptr;  // null for the root
    uint32_t index = 0;      // in the parent's children
    uint32_t nameAt = 0;     // its name, then its alias, in the parent's names
    // Waiting and running change under mutex_; done is published to the
    // caller's thread without it.
    std::atomic<int> state{kWaiting};
    // The work list (under the lister's mutex_, which an attribute here
    // cannot name: REQUIRES on Take, Finish, Unlink and PutBack stands for it).
    Node* previous = nullptr;
    Node* next = nullptr;
    bool putBack = false;              // a large directory waiting for others (under mutex_)
    std::unique_ptr<Listing> listing;  // set once it is read
  };

  // Takes `bytes` more of the reading bytes when they may be read at once
  // (waiting for that when `wait`, else false at once); gives them back.
  [[nodiscard]] bool StartReading(size_t bytes, bool wait) EXCLUDES(mutex_, readingMutex_);
  void EndReading(size_t bytes) EXCLUDES(mutex_, readingMutex_);
  // Whether `bytes` more may be read beside the large directories being read.
  bool MayStartReading(size_t bytes) const REQUIRES(readingMutex_);
  // Reads one directory into a new listing of `node`, without the lock.
  // False, with nothing read, when `mayPutBack` and it is a large directory
  // that must wait for others: it is to be put back.
  bool Read(Node* node, bool mayPutBack) EXCLUDES(mutex_);
  bool ReadInto(Node* node, Listing* l, bool mayPutBack) EXCLUDES(mutex_);
  // Makes a running node waiting again, to be taken once the large
  // directories being read are done.
  void PutBack(Node* node) REQUIRES(mutex_);
  // Puts a running node's children (it has been read) in its place in the
  // work list and marks it done; returns how many sleeping workers to wake
  // for them.
  [[nodiscard]] size_t Finish(Node* node) REQUIRES(mutex_);
  // Wakes `workers` sleeping workers. Without the lock, so that they do not
  // wake only to wait for it.
  void Wake(size_t workers) EXCLUDES(mutex_);
  // The waiting node a worker may take now, or null.
  Node* NextToTake() REQUIRES(mutex_);
  // Whether the nodes read ahead are within every bound of the window.
  bool WithinWindow() const;
  // Notes that workers wait for no more than `ahead` nodes read ahead.
  void HoldBack(size_t ahead);
  // Makes a waiting node running.
  void Take(Node* node) REQUIRES(mutex_);
  // Takes a node out of the work list.
  void Unlink(Node* node) REQUIRES(mutex_);
  void Work() EXCLUDES(mutex_);
  // The node handed out after `node`: its first child, else the next
  // sibling of it or of its nearest ancestor that has one; null at the end.
  // The listings of the nodes passed over go to `passed_`. On the caller's
  // thread only.
  Node* NextInWalk(Node* node);

  TreeListing listing_;
  std::unique_ptr<Node> root_;
  // The next node to hand out; null when the walk is done.
  Node* next_ = nullptr;
  // Guards the work list and the nodes' links in it, the workers' sleep
  // and the listings handed over to be freed.
  Mutex mutex_;
  CondVar workReady_;
  // The work list: waiting and running nodes in the walk's order. The first
  // waiting node is never behind more than the running ones.
  Node* head_ GUARDED_BY(mutex_) = nullptr;
  Node* tail_ GUARDED_BY(mutex_) = nullptr;
  // The node the caller's thread waits for: read past the window, and the
  // only one whose end wakes that thread.
  std::atomic<Node*> awaited_{nullptr};
  // Nodes taken (running or done) and not yet handed out, and the entries
  // and bytes of those done.
  std::atomic<size_t> ahead_{0};
  std::atomic<size_t> aheadEntries_{0};
  std::atomic<size_t> aheadBytes_{0};
  // 0, or 1 + the most nodes ahead at which workers held back by the
  // window are woken (the caller's thread wakes them in one round).
  std::atomic<size_t> wakeAt_{0};
  size_t sleeping_ GUARDED_BY(mutex_) = 0;  // workers waiting for work
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Listings of nodes handed out and passed over: freed by the workers,
  // whose threads made what they hold, in batches (the caller's thread
  // gathers them in `passed_`, hands them over into `toFree_`, under
  // mutex_).
  static constexpr size_t kFreeBatch = 64;
  static constexpr size_t kFreeBatches = 16;  // the most batches waiting
  std::vector<std::unique_ptr<Listing>> passed_;
  std::vector<std::unique_ptr<Listing>> toFree_ GUARDED_BY(mutex_);
  // Counts the nodes done: the caller's thread waits on it for the next one.
  std::atomic<uint32_t> doneCount_{0};
  // The bytes the large directories being read need, and how many those
  // are.
  Mutex readingMutex_;
  CondVar readingDone_;
  size_t readingBytes_ GUARDED_BY(readingMutex_) = 0;
  size_t readingLarge_ GUARDED_BY(readingMutex_) = 0;
  std::atomic<size_t> largeReads_{0};      // readingLarge_, read without the lock
  size_t putBack_ GUARDED_BY(mutex_) = 0;  // nodes put back
  std::vector<std::thread> workers_;
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_TREE_LISTER_H_
