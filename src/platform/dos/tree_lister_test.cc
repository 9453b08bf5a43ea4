#include "platform/dos/tree_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "platform/dos/dos.h"
#include "platform/dos/short_alias.h"
#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

// The in-memory host, listed from several threads at once (one at a time
// inside it), so that the workers' order and window are exercised.
class SharedMemoryHost : public MemoryHost {
 public:
  DosCode OpenTreeDirectory(HostDirectory* parent, const Text& name,
                            std::unique_ptr<HostDirectory>* out, bool* enterable) override {
    MutexLock lock(&mutex_);
    return MemoryHost::OpenTreeDirectory(parent, name, out, enterable);
  }
  DosCode ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) override {
    MutexLock lock(&mutex_);
    return MemoryHost::ReadTreeDirectory(directory, out);
  }
  bool ConcurrentTreeListing() const override { return true; }

 private:
  Mutex mutex_;
};

// The shared host that counts the directories read and those held open at
// once.
class CountingHost : public SharedMemoryHost {
 public:
  DosCode OpenTreeDirectory(HostDirectory* parent, const Text& name,
                            std::unique_ptr<HostDirectory>* out, bool* enterable) override {
    HostDirectory* inner = parent == nullptr ? nullptr : static_cast<Counted*>(parent)->inner.get();
    std::unique_ptr<HostDirectory> opened;
    DosCode code = SharedMemoryHost::OpenTreeDirectory(inner, name, &opened, enterable);
    if (opened != nullptr) *out = std::make_unique<Counted>(std::move(opened), this);
    return code;
  }
  DosCode ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) override {
    // A directory the lister takes for large (by its size below) is read
    // while others may be: the most read at once is counted.
    bool large = TreeDirectorySize(directory) >= kLargeSize;
    if (large) {
      int now = ++largeReading_;
      int seen = largePeak_.load();
      while (now > seen && !largePeak_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    DosCode code =
        SharedMemoryHost::ReadTreeDirectory(*static_cast<Counted&>(directory).inner, out);
    if (large) --largeReading_;
    entriesRead_ += out->size();
    for (const HostEntry& e : *out) nameBytesRead_ += e.name.size();
    ++read_;
    return code;
  }
  // As a disk file system gives it: some 70 bytes an entry.
  uint64_t TreeDirectorySize(HostDirectory& directory) override {
    std::vector<HostEntry> entries;
    if (SharedMemoryHost::ReadTreeDirectory(*static_cast<Counted&>(directory).inner, &entries)) {
      return 0;
    }
    return 70 * entries.size();
  }
  static constexpr uint64_t kLargeSize = 70 * 8000;
  int LargePeak() const { return largePeak_; }
  size_t NameBytesRead() const { return nameBytesRead_; }
  int Peak() const { return peak_; }
  int Open() const { return open_; }
  size_t Read() const { return read_; }
  size_t EntriesRead() const { return entriesRead_; }

 private:
  struct Counted : HostDirectory {
    Counted(std::unique_ptr<HostDirectory> directory, CountingHost* host)
        : HostDirectory(directory->path()), inner(std::move(directory)), owner(host) {
      int now = ++owner->open_;
      int seen = owner->peak_.load();
      while (now > seen && !owner->peak_.compare_exchange_weak(seen, now)) {
      }
    }
    ~Counted() override { --owner->open_; }
    std::unique_ptr<HostDirectory> inner;
    CountingHost* owner;
  };

  std::atomic<int> open_{0};
  std::atomic<int> peak_{0};
  std::atomic<size_t> read_{0};
  std::atomic<size_t> entriesRead_{0};
  std::atomic<size_t> nameBytesRead_{0};
  std::atomic<int> largeReading_{0};
  std::atomic<int> largePeak_{0};
};

// One line per directory handed out, with everything it carries. `starter`
// starts the workers (empty: std::thread).
std::vector<std::string> Walk(Host& host, unsigned threads, size_t window,
                              std::function<std::thread(std::function<void()>)> starter = nullptr) {
  TreeListing listing;
  listing.host = &host;
  listing.letter = 'C';
  listing.hostRoot = "/c";
  listing.otherRoots = {"/c/d1/other"};
  listing.isSystem = [](const Text& path) { return path.ends_with("/sys"); };
  listing.mayEnter = [](int level, const Text& longForm, const Text&) {
    return level <= 6 && longForm.size() <= 40;
  };
  listing.threads = threads;
  listing.window = window;
  listing.startThread = std::move(starter);
  TreeLister lister(std::move(listing));
  std::vector<std::string> lines;
  ListedDirectory dir;
  while (lister.Next(&dir)) {
    std::string line = std::to_string(dir.level) + " " + dir.hostPath + " " + dir.longForm + " " +
                       dir.shortForm + " entered=" + std::to_string(dir.entered) +
                       " code=" + std::to_string(dir.code) +
                       " refused=" + std::to_string(dir.refused) + ":";
    for (const ListedEntry& e : dir.entries) {
      line += " " + e.name + "/" + e.alias + (e.directory ? "/d" : "/f");
    }
    lines.push_back(line);
  }
  return lines;
}

// A random tree with files, links, long names, case twins, unlistable
// names, a system directory, another drive's root, and directories the user
// may not enter or read.
void MakeTree(MemoryHost& host, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> names = {
      "a",     "B",   "b",      "longer name", "verylongdirectoryname", "verylongdirectoryname2",
      "x.y.z", "sys", "co:lon", ".hid",        "\xC3\xA9t\xC3\xA9",     "n1",
      "n2",    "n3"};
  host.AddDirectory("/c");
  std::vector<std::string> dirs = {"/c"};
  for (int i = 0; i < 400; ++i) {
    std::string parent = dirs[random() % dirs.size()];
    std::string name = names[random() % names.size()];
    std::string path = parent + "/" + name;
    switch (random() % 8) {
      case 0:
        host.AddFile(path, "f");
        break;
      case 1:
        host.AddSymlink(path, "/c");
        break;
      default:
        host.AddDirectory(path);
        dirs.push_back(path);
        break;
    }
  }
  host.AddDirectory("/c/d1/other/below");
  host.AddDirectory("/c/noread/in");
  host.AddDirectory("/c/noenter/in");
  host.SetOwner("/c/noread", 1000);
  host.SetOwner("/c/noenter", 1000);
  host.SetMode("/c/noread", 0300);
  host.SetMode("/c/noenter", 0600);
  host.SetUserId(1000);
}

TEST(TreeListerTest, WorkersHandOutWhatTheCallersThreadListsInTheSameOrder) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SharedMemoryHost host;
    MakeTree(host, seed);
    std::vector<std::string> inline_ = Walk(host, 0, 64);
    ASSERT_GT(inline_.size(), 20u);
    struct Case {
      unsigned threads;
      size_t window;
    } cases[] = {{1, 1}, {2, 1}, {4, 2}, {8, 3}, {8, 64}, {16, 1000}};
    for (const Case& c : cases) {
      EXPECT_EQ(Walk(host, c.threads, c.window), inline_)
          << "seed " << seed << ", " << c.threads << " threads, window " << c.window;
    }
  }
}

TEST(TreeListerTest, AFileSystemsOwnShortNamesAndSystemAttributesAreTaken) {
  SharedMemoryHost host;
  host.AddDirectory("/c/Program Files/Sub Dir");
  host.AddDirectory("/c/.dot");
  host.AddDirectory("/c/Hidden Sys/below");
  host.AddFile("/c/Long File.txt", "x");
  host.SetShortName("/c/Program Files", "PROGRA~1");
  host.SetShortName("/c/Program Files/Sub Dir", "SUB DIR");  // no valid 8.3 name
  host.SetShortName("/c/Long File.txt", "LONGFI~1.TXT");
  host.SetOwnAttributes("/c/Hidden Sys", kAttrHidden | kAttrSystem);
  host.SetOwnAttributes("/c/.dot", kAttrReadOnly);
  host.SetNaming({false, true, false});
  const Text dot = GeneratedAlias(".dot");
  const Text sub = GeneratedAlias("Sub Dir");
  std::vector<std::string> want = {
      "1 /c C:\\ C:\\ entered=1 code=0 refused=0: .dot/" + dot +
          "/d Long File.txt/LONGFI~1.TXT/f Program Files/PROGRA~1/d",
      "2 /c/.dot C:\\.dot C:\\" + dot + " entered=1 code=0 refused=0:",
      "2 /c/Program Files C:\\Program Files C:\\PROGRA~1 entered=1 code=0 refused=0: Sub Dir/" +
          sub + "/d",
      "3 /c/Program Files/Sub Dir C:\\Program Files\\Sub Dir C:\\PROGRA~1\\" + sub +
          " entered=1 code=0 refused=0:",
  };
  EXPECT_EQ(Walk(host, 0, 64), want);
  EXPECT_EQ(Walk(host, 2, 64), want);
  // Where the file system keeps no attributes, the same marks are nothing.
  host.SetNaming({});
  std::vector<std::string> posix = Walk(host, 0, 64);
  ASSERT_EQ(posix.size(), 6u);
  EXPECT_NE(posix[0].find("Hidden Sys/"), std::string::npos) << posix[0];
}

TEST(TreeListerTest, WorkersThatCannotBeStartedLeaveTheWalkToTheOthers) {
  SharedMemoryHost host;
  MakeTree(host, 4);
  const std::vector<std::string> inline_ = Walk(host, 0, 64);
  ASSERT_GT(inline_.size(), 20u);
  // The system refuses every thread after the first `started` (no memory
  // for a stack, the user's process limit), as std::thread reports it.
  struct Case {
    unsigned started;
    bool badAlloc;
  } cases[] = {{0, false}, {1, false}, {3, false}, {0, true}, {2, true}};
  for (const Case& c : cases) {
    unsigned tried = 0;
    std::vector<std::string> lines = Walk(host, 6, 8, [&](std::function<void()> work) {
      if (++tried > c.started) {
        if (c.badAlloc) throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(work));
    });
    EXPECT_EQ(lines, inline_) << c.started << " started";
    EXPECT_EQ(tried, c.started + 1) << "no thread is tried after the first refused";
  }
}

TEST(TreeListerTest, TheCallersThreadReadsWhatNoWorkerHasTaken) {
  // Workers that have not begun (all of them held at a gate until the walk
  // is done): the walk is not held up by them.
  SharedMemoryHost host;
  MakeTree(host, 5);
  size_t expected = 0;
  {
    TreeListing listing;
    listing.host = &host;
    listing.hostRoot = "/c";
    TreeLister lister(std::move(listing));
    ListedDirectory dir;
    while (lister.Next(&dir)) ++expected;
  }
  ASSERT_GT(expected, 20u);
  Mutex gate;
  MutexLock closed(&gate);
  TreeListing listing;
  listing.host = &host;
  listing.letter = 'C';
  listing.hostRoot = "/c";
  listing.threads = 4;
  listing.startThread = [&gate](std::function<void()> work) {
    return std::thread([&gate, work = std::move(work)] {
      { MutexLock open(&gate); }
      work();
    });
  };
  TreeLister lister(std::move(listing));
  size_t listed = 0;
  ListedDirectory dir;
  while (lister.Next(&dir)) ++listed;
  closed.Unlock();
  EXPECT_EQ(listed, expected);
}

TEST(TreeListerTest, ReadingAheadStaysWithinTheWindowAndHoldsFewDirectoriesOpen) {
  // 40 directories of 30 each, three levels: far wider than the window.
  const unsigned threads = 4;
  const size_t widest = 40;
  struct Case {
    size_t window;
    size_t entryWindow;
  } cases[] = {{8, 65536}, {100000, 100}};
  for (const Case& c : cases) {
    CountingHost host;
    for (int i = 0; i < 40; ++i) {
      for (int j = 0; j < 30; ++j) {
        host.AddDirectory("/c/d" + std::to_string(i) + "/e" + std::to_string(j) + "/leaf");
      }
    }
    TreeListing listing;
    listing.host = &host;
    listing.hostRoot = "/c";
    listing.threads = threads;
    listing.window = c.window;
    listing.entryWindow = c.entryWindow;
    size_t listed = 0;
    size_t listedEntries = 0;
    size_t mostAhead = 0;
    size_t mostEntriesAhead = 0;
    {
      TreeLister lister(std::move(listing));
      ListedDirectory dir;
      while (lister.Next(&dir)) {
        ++listed;
        listedEntries += dir.entries.size();
        mostAhead = std::max(mostAhead, host.Read() - listed);
        mostEntriesAhead = std::max(mostEntriesAhead, host.EntriesRead() - listedEntries);
        // A slow caller, so that the workers run as far ahead as they may.
        if (listed % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(listed, 1u + 40 + 40 * 30 + 40 * 30);
    // Read and not handed out: the window, and the next directory taken
    // past it by each worker.
    EXPECT_LE(mostAhead, c.window + threads) << c.window;
    EXPECT_LE(mostEntriesAhead, c.entryWindow + (threads + 1) * widest) << c.entryWindow;
    EXPECT_GE(mostAhead, std::min(c.window, c.entryWindow / widest) / 2) << c.window;
    // Open: the directories whose subdirectories wait to be read, which are
    // near the ones being read.
    EXPECT_LE(host.Peak(), static_cast<int>(2 * threads + 8)) << c.window;
    EXPECT_EQ(host.Open(), 0);
  }
}

TEST(TreeListerTest, ReadingAheadOfLongNamesStaysWithinTheByteWindow) {
  // 30 directories of 100 with names of 200 bytes: 20 KB of names each,
  // 600 KB in all, read ahead of a slow caller within a window of far more
  // directories and entries than that.
  const unsigned threads = 4;
  const size_t widest = 100 * 200;
  CountingHost host;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 100; ++j) {
      host.AddDirectory("/c/d" + std::to_string(i) + "/" + std::string(195, 'n') +
                        std::to_string(1000 + j));
    }
  }
  for (size_t byteWindow : {size_t{64} << 10, size_t{256} << 10}) {
    TreeListing listing;
    listing.host = &host;
    listing.hostRoot = "/c";
    listing.threads = threads;
    listing.window = 100000;
    listing.entryWindow = 100000;
    listing.byteWindow = byteWindow;
    listing.keepEntries = true;
    size_t handedBytes = 0;
    size_t mostAhead = 0;
    const size_t before = host.NameBytesRead();
    size_t listed = 0;
    {
      TreeLister lister(std::move(listing));
      ListedDirectory dir;
      while (lister.Next(&dir)) {
        for (const ListedEntry& e : dir.entries) handedBytes += e.name.size();
        mostAhead = std::max(mostAhead, host.NameBytesRead() - before - handedBytes);
        if (++listed % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(listed, 1u + 30 + 30 * 100);
    // The window, and the directory each worker and the caller read past it.
    EXPECT_LE(mostAhead, byteWindow + (threads + 1) * widest) << byteWindow;
  }
}

TEST(TreeListerTest, LargeDirectoriesBeyondTheReadingBytesAreReadOneAtATime) {
  // Eight directories of 10,000 entries side by side, each costing more to
  // read than the reading bytes (its size on the disk, less than reading it
  // takes) allow for one.
  CountingHost host;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 10000; ++j) {
      host.AddFile("/c/w" + std::to_string(i) + "/f" + std::to_string(j));
    }
  }
  TreeListing listing;
  listing.host = &host;
  listing.hostRoot = "/c";
  listing.threads = 6;
  listing.readingBytes = 70 * 10000;
  size_t listed = 0;
  {
    TreeLister lister(std::move(listing));
    ListedDirectory dir;
    while (lister.Next(&dir)) ++listed;
  }
  EXPECT_EQ(listed, 9u);
  EXPECT_EQ(host.LargePeak(), 1);
}

TEST(TreeListerTest, AListerLeftEarlyStopsItsWorkersAndLetsEverythingGo) {
  CountingHost host;
  for (int i = 0; i < 200; ++i) host.AddDirectory("/c/d" + std::to_string(i) + "/in");
  for (size_t taken : {0u, 1u, 5u, 150u}) {
    {
      TreeListing listing;
      listing.host = &host;
      listing.hostRoot = "/c";
      listing.threads = 4;
      listing.window = 16;
      TreeLister lister(std::move(listing));
      ListedDirectory dir;
      for (size_t i = 0; i < taken; ++i) ASSERT_TRUE(lister.Next(&dir));
    }
    EXPECT_EQ(host.Open(), 0) << taken;
  }
}

TEST(TreeListerTest, TheWalksRulesShapeWhatIsListed) {
  MemoryHost host;
  host.AddDirectory("/c/A/sys/in");
  host.AddDirectory("/c/d1/other/in");
  host.AddDirectory("/c/d1/kept");
  host.AddFile("/c/A/file");
  host.AddDirectory("/c/" + std::string(45, 'L') + "/in");
  host.AddDirectory("/c/noread/in");
  host.AddDirectory("/c/noenter/in");
  host.SetOwner("/c/noread", 1000);
  host.SetOwner("/c/noenter", 1000);
  host.SetMode("/c/noread", 0300);
  host.SetMode("/c/noenter", 0600);
  host.SetUserId(1000);
  std::vector<std::string> lines = Walk(host, 0, 64);
  const std::string longName = std::string(45, 'L');
  std::vector<std::string> expected = {
      "1 /c C:\\ C:\\ entered=1 code=0 refused=1: A/A/d " + longName + "/" +
          GeneratedAlias(longName) + "/d d1/D1/d noenter/NOENTER/d noread/NOREAD/d",
      "2 /c/A C:\\A C:\\A entered=1 code=0 refused=0: file/FILE/f",
      "2 /c/d1 C:\\d1 C:\\D1 entered=1 code=0 refused=0: kept/KEPT/d",
      "3 /c/d1/kept C:\\d1\\kept C:\\D1\\KEPT entered=1 code=0 refused=0:",
      "2 /c/noenter C:\\noenter C:\\NOENTER entered=0 code=5 refused=0:",
      "2 /c/noread C:\\noread C:\\NOREAD entered=1 code=5 refused=0:",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace zev::platform
