// The crash loop: one scripted session of more than 1,000 inserts and deletes
// (with closes and reopens) is stopped dead after its Nth write, for each of
// the first 200 writes and then every 50th. The files left behind must open
// with exactly the content of the last clean close, or be refused with 10010;
// never crash, never hand out other data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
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
      size_t at = rng() % live.size();
      int32_t ref = live[at];
      live[at] = live.back();
      live.pop_back();
      for (int k = 0; k < 2; ++k) {
        auto it = std::find_if(now.keys[k].begin(), now.keys[k].end(),
                               [&](const auto& p) { return p.second == ref; });
        store.DeleteKey(fb, k + 1, ref, it->first);
        now.keys[k].erase(it);
      }
      store.DeleteRecord(fb, ref);
      if (!check("delete")) return result;
      now.records.erase(ref);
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
    Store after(host);
    after.InitStore(kMinimumCacheRequest);
    FileblockHandle fb;
    after.OpenFileblock(&fb, kBase);
    if (!after.Status().Ok) {
      ASSERT_EQ(after.Status().ErrorNumber, kErrFileDefect);
      ++refused;
      continue;
    }
    ++opened;
    Text problem;
    Content c = ReadBack(after, fb, &problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(c == session.lastClean) << c.records.size() << " records read, "
                                        << session.lastClean.records.size() << " at last close";
    after.CloseFileblock(&fb);
    InvariantOptions options;
    options.oneEntryPerKey = true;
    InvariantReport report = CheckInvariants(host, kBase, options);
    ASSERT_TRUE(report.Ok()) << report.Summary();
  }
  // Both outcomes occur: early stops fall inside the first change, late ones
  // after a clean close.
  EXPECT_GT(refused, 100);
  EXPECT_GT(opened, 7);
  EXPECT_FALSE(finalContent.records.empty());
}

}  // namespace
}  // namespace zev::isam
