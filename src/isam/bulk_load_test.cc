// BulkLoad: the files it leaves against one AddRecord and AddKey per record
// (same data file, same refusals, same entries, a sound index), the
// streamed index writer's trees read back page by page, and failures.
#include "isam/bulk_load.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "isam/format.h"
#include "isam/index_builder.h"
#include "isam/invariants.h"
#include "isam/reorg_testutil.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

class VectorSource : public IndexItemSource {
 public:
  explicit VectorSource(const std::vector<IndexItem>& items) : items_(items) {}
  int16_t Next(IndexItem* item) override {
    if (at_ == items_.size()) return kErrConsistency;
    *item = items_[at_++];
    return 0;
  }

 private:
  const std::vector<IndexItem>& items_;
  size_t at_ = 0;
};

// The entries of key number `k` read straight from the pages of an index
// file's bytes: an in-order walk from the root, each page checked to decode
// and every leaf at the same depth.
std::vector<std::pair<Text, RecordRef>> TreeEntries(const Text& bytes, size_t k,
                                                    std::span<const KeyDefinition> definitions) {
  std::vector<std::pair<Text, RecordRef>> out;
  size_t rowBytes = 0, offset = 0;
  for (size_t i = 0; i < definitions.size(); ++i) {
    if (i == k) offset = rowBytes;
    rowBytes += static_cast<size_t>(PageBytes(kPageSize, definitions[i].MaxKeyLen));
  }
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  KeyHeader h;
  h.DecodeFrom(raw + offset);
  if (h.root == 0) return out;
  const int maxKeyLen = definitions[k].MaxKeyLen;
  int leafDepth = -1;
  std::function<void(int32_t, int)> walk = [&](int32_t page, int depth) {
    IndexPage p;
    const char* why = nullptr;
    size_t at = static_cast<size_t>(page) * rowBytes + offset;
    ASSERT_LE(at + static_cast<size_t>(h.pageBytes), bytes.size());
    ASSERT_TRUE(
        p.DecodeFrom(raw + at, static_cast<size_t>(h.pageBytes), kPageSize, maxKeyLen, &why))
        << why;
    if (p.IsLeaf()) {
      if (leafDepth < 0) leafDepth = depth;
      EXPECT_EQ(depth, leafDepth) << "page " << page;
    }
    for (int i = 0; i <= p.count; ++i) {
      if (!p.IsLeaf()) walk(p.Child(i), depth + 1);
      if (i < p.count) out.emplace_back(Text(p.At(i + 1).Key()), p.At(i + 1).recordRef);
    }
  };
  walk(h.root, 0);
  EXPECT_EQ(static_cast<size_t>(h.entries), out.size());
  return out;
}

// The streamed writer takes each key number's entries from its source as the
// pages are filled; key numbers of different counts share the rows.
TEST(IndexBuilderStreamTest, StreamedIndexHoldsEverySourcesEntriesInOneSoundTree) {
  platform::MemoryHost host;
  host.AddDirectory("/x");
  std::mt19937 random(7);
  const size_t counts[][2] = {{0, 0},   {1, 0},       {62, 63},   {63, 62},      {125, 126},
                              {126, 1}, {3907, 3969}, {3969, 20}, {20000, 19999}};
  for (const auto& [n1, n2] : counts) {
    SCOPED_TRACE(testing::Message() << n1 << " and " << n2 << " entries");
    std::vector<Text> texts1, texts2;
    for (size_t i = 0; i < n1; ++i) {
      texts1.push_back("K" + std::to_string(random()) + "-" + std::to_string(i) +
                       Text(random() % 200, 'x'));
    }
    for (size_t i = 0; i < n2; ++i) {
      texts2.push_back(std::to_string(i * 7919 % 100003) + Text(random() % 50, 'y'));
    }
    std::vector<KeyItems> keys(2);
    keys[0].definition = {255, 0};
    keys[1].definition = {68, 0};
    for (size_t i = 0; i < n1; ++i) keys[0].items.push_back({texts1[i], RecordRef(i + 1)});
    for (size_t i = 0; i < n2; ++i) keys[1].items.push_back({texts2[i], RecordRef(n2 - i)});
    for (KeyItems& k : keys) SortIndexItems(&k.items, false);

    std::unique_ptr<platform::File> streamed;
    ASSERT_EQ(host.CreateFile("/x/STREAM", &streamed), platform::kDosOk);
    VectorSource s1(keys[0].items), s2(keys[1].items);
    const IndexSource sources[] = {{keys[0].definition, n1, &s1}, {keys[1].definition, n2, &s2}};
    ASSERT_EQ(WriteIndexFile(*streamed, sources), 0);
    (void)streamed->Close();
    const KeyDefinition definitions[] = {keys[0].definition, keys[1].definition};
    Text bytes = host.Contents("/x/STREAM");
    for (size_t k = 0; k < 2; ++k) {
      std::vector<std::pair<Text, RecordRef>> expected;
      for (const IndexItem& item : keys[k].items) expected.emplace_back(item.key, item.ref);
      EXPECT_EQ(TreeEntries(bytes, k, definitions), expected) << "key number " << k + 1;
    }
  }
}

// Records whose keys repeat in every way a walk can make them: the same long
// path, the same short path, both, empty keys and keys of the longest length.
std::vector<Text> HostileRecords(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Text> records;
  std::vector<std::pair<Text, Text>> seen;
  for (size_t i = 0; i < n; ++i) {
    Text longPath;
    Text shortPath;
    switch (random() % 10) {
      case 0:  // an earlier long path again
      case 1:  // an earlier short path again
        if (!seen.empty()) {
          auto& earlier = seen[random() % seen.size()];
          longPath = random() % 10 == 0 ? earlier.first : "L" + std::to_string(i);
          shortPath = longPath == earlier.first ? "S" + std::to_string(i) : earlier.second;
          break;
        }
        [[fallthrough]];
      case 2:  // longest keys, differing only at the end
        longPath = Text(250, 'P') + std::to_string(i % 100000);
        longPath.resize(255, 'p');
        shortPath = Text(61, 'Q') + std::to_string(i % 100000);
        shortPath.resize(67, 'q');
        break;
      case 3:  // an empty key, once
        longPath = random() % 2 ? "" : "E" + std::to_string(i);
        shortPath = longPath.empty() ? "E" + std::to_string(i) : "";
        break;
      default:
        longPath = "C:\\" + std::to_string(random() % (n * 2)) + "\\\xC3\xA9t\xC3\xA9 " +
                   Text(random() % 120, 'd');
        shortPath = "C:\\" + std::to_string(random() % (n * 3));
    }
    records.push_back(DirLikeRecord(longPath, shortPath, "d" + std::to_string(i)));
    seen.emplace_back(longPath, shortPath);
  }
  return records;
}

// The reference: a record goes in, with both keys, only when neither key is
// present; one AddRecord and two AddKey calls.
void LoadOneByOne(Store& store, const std::vector<Text>& records) {
  store.CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  FileblockHandle fb;
  store.OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  StoreStatus ignored;
  for (const Text& r : records) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    Text k1 = TestKeyBuilder(bytes, 1, ignored);
    Text k2 = TestKeyBuilder(bytes, 2, ignored);
    if (store.KeyExists(fb, 1, 0, k1) || store.KeyExists(fb, 2, 0, k2)) continue;
    RecordRef ref = 0;
    store.AddRecord(fb, &ref, r);
    store.AddKey(fb, 1, ref, k1);
    store.AddKey(fb, 2, ref, k2);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  }
  store.CloseFileblock(&fb);
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
}

class BulkLoadTest : public StoreTest {
 protected:
  // Loads `records` in bulk into kBase, refusing those with a key already
  // present; the refused records' indices.
  std::vector<size_t> Load(const std::vector<Text>& records, size_t* runs = nullptr) {
    std::vector<size_t> refused;
    store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
    store->OpenFileblock(&fb, kBase);
    EXPECT_TRUE(store->Status().Ok) << Error();
    {
      // Small runs: the large case spills many, which meet in the merge.
      BulkLoad load(*store, fb, "/db/ZEV.RUN", TestKeyBuilder, 64u << 10);
      for (size_t i = 0; i < records.size(); ++i) {
        StoreStatus ignored;
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(records[i].data()),
                                       records[i].size());
        Text k1 = TestKeyBuilder(bytes, 1, ignored);
        Text k2 = TestKeyBuilder(bytes, 2, ignored);
        bool present = load.Contains(1, k1);
        EXPECT_TRUE(store->Status().Ok) << Error();
        present = present || load.Contains(2, k2);
        if (present) {
          refused.push_back(i);
          continue;
        }
        RecordRef ref = 0;
        const std::string_view keys[] = {k1, k2};
        load.Add(&ref, records[i], keys);
        EXPECT_TRUE(store->Status().Ok) << Error();
        EXPECT_EQ(ref, static_cast<RecordRef>(i + 1 - refused.size()));
      }
      load.Finish();
      EXPECT_TRUE(store->Status().Ok) << Error();
      if (runs != nullptr) *runs = load.RunsSpilled();
    }
    store->CloseFileblock(&fb);
    EXPECT_TRUE(store->Status().Ok) << Error();
    return refused;
  }
};

TEST_F(BulkLoadTest, GivesTheRecordsRefusalsAndEntriesOfOneInsertAKey) {
  for (size_t n : {0u, 1u, 300u, 14000u}) {
    std::vector<Text> records = HostileRecords(n, static_cast<uint32_t>(n));
    // The reference: one AddRecord and AddKey per record, at /ref.
    host.AddDirectory("/ref");
    {
      auto reference = StartedStore(host);
      LoadOneByOne(*reference, records);
    }
    Text refData = host.Contents(kDat);
    EntryList ref1 = WalkKey(host, 1);
    EntryList ref2 = WalkKey(host, 2);
    ASSERT_EQ(host.RenameFile(kDat, "/ref/ZEV.DAT"), platform::kDosOk);
    ASSERT_EQ(host.RenameFile(kIx, "/ref/ZEV.IX"), platform::kDosOk);

    size_t runs = 0;
    std::vector<size_t> refused = Load(records, &runs);
    EXPECT_EQ(host.Contents(kDat), refData) << n;
    EXPECT_EQ(WalkKey(host, 1), ref1) << n;
    EXPECT_EQ(WalkKey(host, 2), ref2) << n;
    EXPECT_EQ(ref1.size() + refused.size(), n);
    InvariantOptions options;
    options.oneEntryPerKey = true;
    InvariantReport report = CheckInvariants(host, kBase, options);
    EXPECT_TRUE(report.Ok()) << n << "\n" << report.Summary();
    EXPECT_FALSE(host.FileExists("/db/ZEV.RUN"));
    // The large case passes the run size, so its runs meet in the merge.
    if (n == 14000) {
      EXPECT_GT(runs, 10u);
      EXPECT_GT(refused.size(), n / 20);
    }
    // Pages filled in order: every level as full as the count allows.
    for (const TreeFacts& t : report.trees) {
      if (t.entries < 1000) continue;
      EXPECT_GE(static_cast<double>(t.entriesPerLevel.back()) / (t.pagesPerLevel.back() * 62),
                0.95);
    }
    for (const char* f : {"/ref/ZEV.DAT", "/ref/ZEV.IX", kDat, kIx}) {
      ASSERT_EQ(host.DeleteFile(f), platform::kDosOk);
    }
  }
}

TEST(BulkLoadFaultTest, AFailedWriteIsReportedAndLeavesTheFilesMarked) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultInjectingFileSystem&)> arm;
    int16_t error;
  } cases[] = {
      {"disk full", [](auto& f) { f.SetDiskFull(true); }, kErrWrite},
      {"short write", [](auto& f) { f.ShortenWrite(1); }, kErrWrite},
      {"not ready", [](auto& f) { f.FailWrite(1, platform::kDosDriveNotReady); },
       kErrDriveNotReady},
  };
  for (const Case& c : cases) {
    platform::MemoryHost host;
    host.AddDirectory("/db");
    platform::FaultInjectingFileSystem faults(host);
    auto store = StartedStore(faults);
    store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
    FileblockHandle fb;
    store->OpenFileblock(&fb, kBase);
    ASSERT_TRUE(store->Status().Ok);
    {
      BulkLoad load(*store, fb, "/db/ZEV.RUN", TestKeyBuilder);
      RecordRef ref = 0;
      Text record = DirLikeRecord("A", "B");
      const std::string_view keys[] = {"A", "B"};
      load.Add(&ref, record, keys);  // the UpdateMark is written here
      ASSERT_TRUE(store->Status().Ok) << c.what;
      c.arm(faults);
      load.Flush();
      EXPECT_FALSE(store->Status().Ok) << c.what;
      EXPECT_EQ(store->Status().ErrorNumber, c.error) << c.what;
      load.Add(&ref, record, keys);
      EXPECT_FALSE(store->Status().Ok) << "nothing more is taken after a failure: " << c.what;
    }
    faults.SetDiskFull(false);
    store->CloseFileblock(&fb);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(store->Status().ErrorNumber, kErrFileDefect) << c.what;
  }
}

TEST_F(BulkLoadTest, OnlyANewEmptyFileblockIsLoaded) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("x"));
  ASSERT_TRUE(store->Status().Ok);
  BulkLoad load(*store, fb, "/db/ZEV.RUN", TestKeyBuilder);
  const std::string_view keys[] = {"a", "b"};
  load.Add(&ref, MakeRecord("y"), keys);
  EXPECT_EQ(Error(), kErrInvalidFileblock);
}

}  // namespace
}  // namespace zev::isam
