// The crash loop: one scripted session of more than 1,000 inserts and deletes
// (with closes and reopens) is stopped dead after its Nth write, for each of
// the first 200 writes and then every 50th. The files left behind must open
// with exactly the content of the last clean close, or be refused with 10010;
// never crash, never hand out other data. Then the power cut, where the disk
// keeps any choice of the writes made since each file's last sync: what the
// syncs of the UpdateMark's order are for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "isam/errors.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

constexpr int kSessionOperations = 1100;
constexpr int kReopenEvery = 150;

struct Content {
  std::map<int32_t, Text> records;
  std::set<std::pair<Text, int32_t>> keys[2];
  bool operator==(const Content&) const = default;
};

struct SessionResult {
  bool completed = false;  // no write was dropped
  Content lastClean;       // the content at the last close whose writes all passed
  uint64_t writes = 0;
  std::vector<uint64_t> closeWrites;  // the write count at the end of each close
  Text failure;                       // a store failure before the stop
};

// Deletes a record picked at random from `live`, and its two keys, from the
// store and from `now`; the caller checks the store's status.
void DeleteOneAtRandom(Store& store, FileblockHandle fb, std::mt19937& rng,
                       std::vector<int32_t>* live, Content* now) {
  size_t at = rng() % live->size();
  int32_t ref = (*live)[at];
  (*live)[at] = live->back();
  live->pop_back();
  for (int k = 0; k < 2; ++k) {
    auto it = std::find_if(now->keys[k].begin(), now->keys[k].end(),
                           [&](const auto& p) { return p.second == ref; });
    store.DeleteKey(fb, k + 1, ref, it->first);
    now->keys[k].erase(it);
  }
  store.DeleteRecord(fb, ref);
  now->records.erase(ref);
}

// The session. Before the stop every operation must succeed; once the stop
// has come, the files can no longer change, so the session ends there.
SessionResult RunSession(platform::FaultInjectingFileSystem& fi) {
  SessionResult result;
  Store store(fi);
  store.InitStore(kMinimumCacheRequest);
  std::mt19937 rng(4242);
  Content now;
  std::vector<int32_t> live;
  FileblockHandle fb;
  auto check = [&](const char* what) {
    if (!store.Status().Ok && fi.Dropped() == 0 && result.failure.empty()) {
      result.failure = Text(what) + " " + DecimalText(store.Status().ErrorNumber);
    }
    return fi.Dropped() == 0 && result.failure.empty();
  };
  store.OpenFileblock(&fb, kBase);
  if (!check("open")) return result;
  for (int i = 1; i <= kSessionOperations; ++i) {
    if (live.empty() || rng() % 10 < 6) {
      Text key1 = "C:\\" + Text(1 + rng() % 120, static_cast<char>('A' + rng() % 26)) +
                  DecimalText(static_cast<int32_t>(rng() % 100000)) + "\\N" + DecimalText(i);
      Text key2 = "C:\\S" + DecimalText(i);
      Text record = MakeRecord(key1);
      RecordRef ref = 0;
      store.AddRecord(fb, &ref, record);
      if (!check("AddRecord")) return result;
      store.AddKey(fb, 1, ref, key1);
      store.AddKey(fb, 2, ref, key2);
      if (!check("AddKey")) return result;
      now.records[ref] = record;
      now.keys[0].insert({key1, ref});
      now.keys[1].insert({key2, ref});
      live.push_back(ref);
    } else {
      DeleteOneAtRandom(store, fb, rng, &live, &now);
      if (!check("delete")) return result;
    }
    if (i % kReopenEvery == 0 || i == kSessionOperations) {
      store.CloseFileblock(&fb);
      if (!check("close")) return result;
      result.lastClean = now;
      result.closeWrites.push_back(fi.Writes());
      if (i < kSessionOperations) {
        store.OpenFileblock(&fb, kBase);
        if (!check("reopen")) return result;
      }
    }
  }
  result.completed = fi.Dropped() == 0;
  result.writes = fi.Writes();
  return result;
}

// Reads back what the files hold through a fresh store.
Content ReadBack(Store& store, FileblockHandle fb, Text* problem) {
  Content c;
  for (int k = 1; k <= 2; ++k) {
    Text key;
    RecordRef ref = 0;
    for (;;) {
      store.NextKey(fb, k, &ref, &key);
      if (!store.Status().Ok) break;
      c.keys[k - 1].insert({key, ref});
      if (k == 1) {
        Text record;
        store.ReadRecord(fb, ref, &record);
        if (!store.Status().Ok) *problem = "record " + DecimalText(ref) + " unreadable";
        c.records[ref] = record;
      }
    }
    if (store.Status().ErrorNumber != kErrNoLargerKey) {
      *problem = "walk ended with " + DecimalText(store.Status().ErrorNumber);
    }
  }
  return c;
}

void FreshDatabase(platform::MemoryHost& host) {
  host.AddDirectory("/db");
  Store creator(host);
  creator.InitStore(kMinimumCacheRequest);
  creator.CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  ASSERT_TRUE(creator.Status().Ok);
}

// The files `host` holds, opened through a fresh store: refused with 10010
// (`*opened` false), or opened (`*opened` true) with every record and key
// readable, the content one of `clean`, and every invariant holding after
// the close.
void ExpectCleanOrRefused(platform::MemoryHost& host, const std::vector<Content>& clean,
                          bool* opened) {
  Store store(host);
  store.InitStore(kMinimumCacheRequest);
  FileblockHandle fb;
  store.OpenFileblock(&fb, kBase);
  *opened = store.Status().Ok;
  if (!*opened) {
    ASSERT_EQ(store.Status().ErrorNumber, kErrFileDefect);
    return;
  }
  Text problem;
  Content c = ReadBack(store, fb, &problem);
  ASSERT_TRUE(problem.empty()) << problem;
  ASSERT_TRUE(std::find(clean.begin(), clean.end(), c) != clean.end())
      << c.records.size() << " records read, " << clean.back().records.size()
      << " at the last close";
  store.CloseFileblock(&fb);
  InvariantOptions options;
  options.oneEntryPerKey = true;
  InvariantReport report = CheckInvariants(host, kBase, options);
  ASSERT_TRUE(report.Ok()) << report.Summary();
}

TEST(CrashTest, StoppedDeadAfterAnyWrite_FilesOpenAsLastClosedOrAreRefused) {
  uint64_t totalWrites = 0;
  Content finalContent;
  std::vector<uint64_t> stops;
  {
    platform::MemoryHost host;
    FreshDatabase(host);
    platform::FaultInjectingFileSystem fi(host);
    SessionResult full = RunSession(fi);
    ASSERT_TRUE(full.failure.empty()) << full.failure;
    ASSERT_TRUE(full.completed);
    totalWrites = full.writes;
    finalContent = full.lastClean;
    // Stopping right after a close and right after the write before it.
    for (uint64_t w : full.closeWrites) {
      stops.push_back(w);
      stops.push_back(w - 1);
    }
  }
  ASSERT_GT(totalWrites, 1000u);
  for (uint64_t n = 1; n <= 200; ++n) stops.push_back(n);
  for (uint64_t n = 250; n <= totalWrites + 50; n += 50) stops.push_back(n);
  int refused = 0;
  int opened = 0;
  for (uint64_t n : stops) {
    SCOPED_TRACE("stopped after write " + std::to_string(n));
    platform::MemoryHost host;
    FreshDatabase(host);
    SessionResult session;
    {
      platform::FaultInjectingFileSystem fi(host);
      fi.StopAfterWrites(n);
      session = RunSession(fi);
      ASSERT_TRUE(session.failure.empty()) << session.failure;
    }
    bool wasOpened = false;
    ASSERT_NO_FATAL_FAILURE(ExpectCleanOrRefused(host, {session.lastClean}, &wasOpened));
    (wasOpened ? opened : refused) += 1;
  }
  // Both outcomes occur: early stops fall inside the first change, late ones
  // after a clean close.
  EXPECT_GT(refused, 100);
  EXPECT_GT(opened, 7);
  EXPECT_FALSE(finalContent.records.empty());
}

// A power cut with the disk's own order of write-back: of the writes made
// into a file since its last sync, any may have reached the disk and any
// not, in any combination; a sync makes all of a file's earlier writes
// durable. The log of a session's writes and syncs is replayed up to each
// point with every pending write landed, none, and random choices of them:
// the files must open with the content of a clean close, or be refused
// with 10010.
struct LoggedOp {
  bool sync = false;
  Text path;
  uint64_t offset = 0;
  Text bytes;
};

class LoggingFile : public platform::File {
 public:
  LoggingFile(std::vector<LoggedOp>& log, Text path, std::unique_ptr<platform::File> base)
      : log_(log), path_(std::move(path)), base_(std::move(base)) {}
  platform::DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->ReadAt(offset, buf, n, got);
  }
  platform::DosCode WriteAt(uint64_t offset, const void* buf, size_t n, size_t* written) override {
    platform::DosCode code = base_->WriteAt(offset, buf, n, written);
    if (*written > 0) {
      log_.push_back({false, path_, offset, Text(static_cast<const char*>(buf), *written)});
    }
    return code;
  }
  platform::DosCode Size(uint64_t* size) override { return base_->Size(size); }
  platform::DosCode Truncate(uint64_t size) override {
    ADD_FAILURE() << "a truncation is outside the model";
    return base_->Truncate(size);
  }
  platform::DosCode Sync() override {
    log_.push_back({true, path_, 0, Text()});
    return base_->Sync();
  }
  platform::DosCode Close() override { return base_->Close(); }

 private:
  std::vector<LoggedOp>& log_;
  Text path_;
  std::unique_ptr<platform::File> base_;
};

class LoggingFileSystem : public platform::FileSystem {
 public:
  explicit LoggingFileSystem(platform::FileSystem& base) : base_(base) {}
  platform::DosCode CreateFile(const Text& path, std::unique_ptr<platform::File>* out) override {
    ADD_FAILURE() << "a file created is outside the model: " << path;
    return base_.CreateFile(path, out);
  }
  platform::DosCode OpenFile(const Text& path, platform::OpenMode mode, bool exclusive,
                             std::unique_ptr<platform::File>* out) override {
    std::unique_ptr<platform::File> file;
    platform::DosCode code = base_.OpenFile(path, mode, exclusive, &file);
    if (code == platform::kDosOk) *out = std::make_unique<LoggingFile>(log, path, std::move(file));
    return code;
  }
  platform::DosCode DeleteFile(const Text& path) override {
    if (base_.FileExists(path)) ADD_FAILURE() << "a file deleted is outside the model: " << path;
    return base_.DeleteFile(path);
  }
  platform::DosCode RenameFile(const Text& from, const Text& to) override {
    ADD_FAILURE() << "a rename is outside the model: " << from << " " << to;
    return base_.RenameFile(from, to);
  }
  bool FileExists(const Text& path) override { return base_.FileExists(path); }
  platform::DosCode SyncDirectory(const Text& path) override { return base_.SyncDirectory(path); }

  std::vector<LoggedOp> log;

 private:
  platform::FileSystem& base_;
};

TEST(CrashTest, APowerCutAtAnyPointInAnyWriteOrder_FilesOpenAsAClosedStateOrAreRefused) {
  platform::MemoryHost host;
  FreshDatabase(host);
  std::mt19937 rng(1200);
  Content now;
  std::vector<int32_t> live;
  int serial = 0;
  auto add = [&](Store& store, FileblockHandle fb) {
    ++serial;
    Text key1 = "C:\\" + Text(1 + rng() % 90, static_cast<char>('A' + rng() % 26)) + "\\N" +
                DecimalText(serial);
    Text key2 = "C:\\S" + DecimalText(serial);
    Text record = MakeRecord(key1);
    RecordRef ref = 0;
    store.AddRecord(fb, &ref, record);
    store.AddKey(fb, 1, ref, key1);
    store.AddKey(fb, 2, ref, key2);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
    now.records[ref] = record;
    now.keys[0].insert({key1, ref});
    now.keys[1].insert({key2, ref});
    live.push_back(ref);
  };
  auto remove = [&](Store& store, FileblockHandle fb) {
    DeleteOneAtRandom(store, fb, rng, &live, &now);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  };
  {
    // A database of some depth, made before the log starts.
    Store store(host);
    store.InitStore(kMinimumCacheRequest);
    FileblockHandle fb;
    store.OpenFileblock(&fb, kBase);
    for (int i = 0; i < 300; ++i) add(store, fb);
    store.CloseFileblock(&fb);
    ASSERT_TRUE(store.Status().Ok);
  }
  const Text dat0 = host.Contents(kDat);
  const Text ix0 = host.Contents(kIx);
  std::vector<Content> clean = {now};
  LoggingFileSystem logging(host);
  // Appends only (as MD and --visited make), deletes and additions into
  // the freed slots and past them, then one record appended alone (a
  // visit's change).
  size_t lastChangeStarts = 0;
  for (int round = 0; round < 3; ++round) {
    if (round == 2) lastChangeStarts = logging.log.size();
    Store store(logging);
    store.InitStore(kMinimumCacheRequest);
    FileblockHandle fb;
    store.OpenFileblock(&fb, kBase);
    ASSERT_TRUE(store.Status().Ok);
    if (round == 0) {
      for (int i = 0; i < 20; ++i) add(store, fb);
    } else if (round == 1) {
      for (int i = 0; i < 5; ++i) remove(store, fb);
      for (int i = 0; i < 8; ++i) add(store, fb);
    } else {
      add(store, fb);
    }
    store.CloseFileblock(&fb);
    ASSERT_TRUE(store.Status().Ok);
    clean.push_back(now);
  }
  const std::vector<LoggedOp>& log = logging.log;
  // The record added alone: its slot goes first, before the UpdateMark, so
  // the mark's sync covers it and the data file is synced twice in all (the
  // mark, the clean mark), the index once.
  int dataSyncs = 0;
  int indexSyncs = 0;
  for (size_t i = lastChangeStarts; i < log.size(); ++i) {
    if (log[i].sync) (log[i].path == kDat ? dataSyncs : indexSyncs) += 1;
  }
  EXPECT_EQ(dataSyncs, 2);
  EXPECT_EQ(indexSyncs, 1);
  ASSERT_FALSE(log[lastChangeStarts].sync);
  EXPECT_EQ(log[lastChangeStarts].path, kDat);
  EXPECT_EQ(log[lastChangeStarts].offset, dat0.size() + 23 * uint64_t{kRecordLength});

  auto apply = [](Text* image, const LoggedOp& op) {
    if (image->size() < op.offset + op.bytes.size()) image->resize(op.offset + op.bytes.size());
    image->replace(op.offset, op.bytes.size(), op.bytes);
  };
  int refused = 0;
  int opened = 0;
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    // The writes of each file before its last sync are on the disk; those
    // after it are pending.
    size_t lastSync[2] = {0, 0};
    for (size_t i = 0; i < cut; ++i) {
      if (log[i].sync) lastSync[log[i].path == kDat ? 0 : 1] = i + 1;
    }
    for (int choice = 0; choice < 6; ++choice) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(log.size()) +
                   ", choice " + std::to_string(choice));
      Text dat = dat0;
      Text ix = ix0;
      for (size_t i = 0; i < cut; ++i) {
        const LoggedOp& op = log[i];
        if (op.sync) continue;
        int f = op.path == kDat ? 0 : 1;
        bool lands = i < lastSync[f] || choice == 0 || (choice > 1 && rng() % 2 == 0);
        if (lands) apply(f == 0 ? &dat : &ix, op);
      }
      platform::MemoryHost after;
      after.AddDirectory("/db");
      after.AddFile(kDat, dat);
      after.AddFile(kIx, ix);
      bool wasOpened = false;
      ASSERT_NO_FATAL_FAILURE(ExpectCleanOrRefused(after, clean, &wasOpened));
      (wasOpened ? opened : refused) += 1;
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(opened, 20);
}

}  // namespace
}  // namespace zev::isam
