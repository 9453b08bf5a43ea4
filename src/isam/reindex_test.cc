// ReindexFileblock: the index built from the live records equals what adding
// each key in slot order gives, the message file's exact entries, the
// consistency check, failures, and runs killed or failing at any point.
#include <gtest/gtest.h>

#include <random>

#include "isam/format.h"
#include "isam/invariants.h"
#include "isam/message_file.h"
#include "isam/reorg.h"
#include "isam/reorg_testutil.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"

namespace zev::isam {
namespace {

// Checks the rebuild of an index file by comparing the files it leaves with independently obtained
// ones. A test usually builds a database, runs Restructure so that the live records are numbered
// from 1 without gaps, then runs Reindex and reads the data, index and message files straight from
// the memory host. The expected result is either written out by hand or comes from RunStoreLoop,
// which adds the keys one by one through the ordinary store calls. The last two tests instead
// interrupt a whole reorganisation at one point after another and require that the next one still
// ends with the same live records.
std::span<const uint8_t> Bytes(const Text& t) {
  return {reinterpret_cast<const uint8_t*>(t.data()), t.size()};
}

// The KeyHeader at byte `at` of an index file's image.
KeyHeader KeyHeaderAt(const Text& ix, size_t at) {
  KeyHeader h;
  h.DecodeFrom(reinterpret_cast<const uint8_t*>(ix.data()) + at);
  return h;
}

// Holds the two reorganisation steps with the arguments the tests share. Neither step opens a
// Fileblock, and the checks read the host's files rather than any state of the store.
class ReindexTest : public StoreTest {
 protected:
  // Old and new record length are the same, so only deleted slots drop out and the records after
  // them move up. The ASSERT leaves this helper only: the calling test goes on after a failure
  // here.
  void Restructure() {
    RestructureDataFile(*store, kBase, kRecordLength, kRecordLength, 0, 0, DefaultRestructurer,
                        UnchangedRecord, 0);
    ASSERT_TRUE(store->Status().Ok) << Error();
  }
  // Does not look at the status, because several tests expect an error; the caller has to check
  // it.
  void Reindex(const KeyBuilder& builder = TestKeyBuilder, uint8_t deleteDuplicates = 1) {
    ReindexFileblock(*store, kBase, 2, ProgramKeys(), 0, builder, deleteDuplicates, &errorsWritten,
                     UnchangedRecord, 0);
  }
  DataHeader Header() {
    Text dat = host.Contents(kDat);
    DataHeader h;
    h.DecodeFrom(reinterpret_cast<const uint8_t*>(dat.data()));
    return h;
  }
  // Stricter than a bare structure check: with oneEntryPerKey a live record without its entry also
  // counts as a fault, so this suits only runs in which duplicates were deleted.
  void ExpectCleanDatabase() {
    InvariantOptions options;
    options.oneEntryPerKey = true;
    InvariantReport report = CheckInvariants(host, kBase, options);
    EXPECT_TRUE(report.Ok()) << report.Summary();
  }
  bool errorsWritten = false;
};

// The reindexing loop made of the store's own operations, one AddKey per
// record and key number, on a copy of the data file at /ref/ZEV.
struct LoopResult {
  Text dat;
  Text msg;
  EntryList key1, key2;
};

// Serves as the reference for the reindexing. It works under another path on the same host, so the
// database being tested is not touched.
LoopResult RunStoreLoop(platform::MemoryHost& host, const std::vector<Text>& records) {
  LoopResult out;
  host.AddDirectory("/ref");
  auto store = StartedStore(host);
  store->CreateFileblock("/ref/ZEV", kRecordLength, 2, ProgramKeys());
  FileblockHandle fb;
  store->OpenFileblock(&fb, "/ref/ZEV");
  // Adding to a new Fileblock in list order gives the records the numbers 1 to records.size(),
  // which the loop below relies on when it reads them back by number.
  for (const Text& r : records) {
    RecordRef ref = 0;
    store->AddRecord(fb, &ref, r);
  }
  StoreStatus ignored;
  // Key number outside, record inside: all of key number 1 is done before key number 2 starts.
  // This order fixes both the sequence of the messages and which record of a pair survives.
  for (int i = 1; i <= 2; ++i) {
    for (RecordRef n = 1; n <= static_cast<RecordRef>(records.size()); ++n) {
      Text r;
      store->ReadRecord(fb, n, &r);
      // A slot whose first four bytes are not 0 is deleted. Records dropped in the pass for key
      // number 1 are skipped here in the pass for key number 2, so they give no second message.
      if (GetI32(Bytes(r).data()) != 0) continue;
      Text key = TestKeyBuilder(Bytes(r), i, ignored);
      store->AddKey(fb, i, n, key);
      if (store->Status().ErrorNumber != kErrDuplicateKey) continue;
      std::span<const uint8_t> dump = Bytes(r);
      out.msg += MessageEntry(key, i, n, &dump);
      // Only keys from earlier passes exist for this record: none when i is 1, the key of number 1
      // when i is 2. They go before the record, so that no entry points to a deleted slot.
      for (int j = 1; j < i; ++j) store->DeleteKey(fb, j, n, TestKeyBuilder(Bytes(r), j, ignored));
      store->DeleteRecord(fb, n);
    }
  }
  store->CloseFileblock(&fb);
  EXPECT_TRUE(store->Status().Ok) << store->Status().ErrorNumber;
  // A rejected AddKey counts as a failure of the open Fileblock, whose close
  // then leaves the UpdateMark set; inside the reorganisation a duplicate is
  // an answer, so the loop's files are taken with the mark cleared.
  out.dat = host.Contents("/ref/ZEV.DAT");
  out.dat[kUpdateMarkOffset] = 0;
  EXPECT_EQ(host.DeleteFile("/ref/ZEV.DAT"), platform::kDosOk);
  host.AddFile("/ref/ZEV.DAT", out.dat);
  out.key1 = WalkKey(host, 1, "/ref/ZEV");
  out.key2 = WalkKey(host, 2, "/ref/ZEV");
  return out;
}

// The data, message and index entries must agree with RunStoreLoop, whichever way the keys are
// sorted.
TEST_F(ReindexTest, SameEntriesMessagesAndDeletionsAsAddingEachKeyInTurn) {
  std::mt19937 random(7);
  std::vector<Text> records;
  // 3000 records draw on 2500 possible long paths, so at least 500 of them repeat an earlier one;
  // short paths collide as well. The fixed seed keeps the data the same from run to run.
  for (int i = 0; i < 3000; ++i) {
    records.push_back(DirLikeRecord("C:\\L" + DecimalText(static_cast<int32_t>(random() % 2500)),
                                    "C:\\S" + DecimalText(static_cast<int32_t>(random() % 2500))));
  }
  BuildDatabase(*store, records, {10, 200, 201, 2999});
  Restructure();
  // Taken after Restructure, so position i in this list is slot i + 1 of the data file, and the
  // loop's record numbers match those of the reindexed file.
  std::vector<Text> live = LiveRecords(host.Contents(kDat));
  LoopResult loop = RunStoreLoop(host, live);
  // Without a duplicate the comparison below would say nothing about messages or deletions.
  ASSERT_FALSE(loop.msg.empty());

  // Reindexing deletes duplicates from the data file itself, so each pass has to start from this
  // image; a second pass on the first one's result would find none.
  const Text before = host.Contents(kDat);
  // Sorted in memory, then in runs of 4 KiB spilled to a file.
  for (size_t runBytes : {kSortRunBytes, size_t{4096}}) {
    SCOPED_TRACE(runBytes);
    ASSERT_EQ(host.DeleteFile(kDat), platform::kDosOk);
    host.AddFile(kDat, before);
    ReindexFileblock(*store, kBase, 2, ProgramKeys(), 0, TestKeyBuilder, 1, &errorsWritten,
                     UnchangedRecord, 0, runBytes);
    ASSERT_TRUE(store->Status().Ok) << Error();
    EXPECT_TRUE(errorsWritten);
    // Compared whole; the files are too large to print.
    EXPECT_TRUE(host.Contents(kDat) == loop.dat);
    EXPECT_TRUE(host.Contents(kMsg) == loop.msg);
    // Guards the next comparison against passing because both lists are empty.
    EXPECT_FALSE(loop.key1.empty());
    EXPECT_TRUE(WalkKey(host, 1) == loop.key1);
    EXPECT_TRUE(WalkKey(host, 2) == loop.key2);
    ExpectCleanDatabase();
  }
}

// Slots 2 and 3 share the long path. Slot 2 comes first and keeps it; slot 3 is deleted in the
// first pass, so its unique short path C:\TOOLS2 must not turn up under key number 2 either.
TEST_F(ReindexTest, SameLongPath_LowerSlotKeepsItsKeysTheOtherIsDumpedAndDeleted) {
  Text first = DirLikeRecord("C:\\TOOLS", "C:\\TOOLS", "first");
  Text second = DirLikeRecord("C:\\TOOLS", "C:\\TOOLS2", "second");
  BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), first, second});
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_TRUE(errorsWritten);
  EXPECT_EQ(host.Contents(kMsg),
            "Key:<C:\\TOOLS> KeyNr: 1 Ref: 3 not added\r\n"
            "Data record deleted - Dump follows\r\n" +
                second + "\r\n\r\n");
  EXPECT_EQ(WalkKey(host, 1), (EntryList{{"C:\\A", 1}, {"C:\\TOOLS", 2}}));
  EXPECT_EQ(WalkKey(host, 2), (EntryList{{"C:\\A", 1}, {"C:\\TOOLS", 2}}));
  DataHeader h = Header();
  // The deleted slot becomes the only member of the free chain. The file is not shortened, so the
  // highest record stays 3 although only two records are live.
  EXPECT_EQ(h.freeHead, 3);
  EXPECT_EQ(h.freeCount, 1);
  EXPECT_EQ(h.highestRecord, 3);
  EXPECT_EQ(h.keyCount, 2);
  EXPECT_EQ(h.UpdateMark, 0);
  EXPECT_EQ(LiveRecords(host.Contents(kDat)).size(), 2u);
  ExpectCleanDatabase();
}

// The clash shows only under key number 2, when record 2 already has its entry C:\PROGRAMS under
// key number 1. Deleting the record must take that earlier entry back, or the index would point to
// a deleted slot.
TEST_F(ReindexTest, SameShortPath_DeletedRecordLosesItsLongPathEntryToo) {
  Text first = DirLikeRecord("C:\\PROGRAM FILES", "C:\\PROGRA~1");
  Text second = DirLikeRecord("C:\\PROGRAMS", "C:\\PROGRA~1");
  BuildDatabase(*store, {first, second});
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(host.Contents(kMsg),
            "Key:<C:\\PROGRA~1> KeyNr: 2 Ref: 2 not added\r\n"
            "Data record deleted - Dump follows\r\n" +
                second + "\r\n\r\n");
  EXPECT_EQ(WalkKey(host, 1), (EntryList{{"C:\\PROGRAM FILES", 1}}));
  EXPECT_EQ(WalkKey(host, 2), (EntryList{{"C:\\PROGRA~1", 1}}));
  ExpectCleanDatabase();
}

// Record 2 stays live without an entry under key number 1, yet still gets its short path under key
// number 2, since a rejected key does not shut the record out of later passes.
TEST_F(ReindexTest, WithoutTheDeleteOption_OnlyTheKeyLineAndTheRecordStays) {
  Text first = DirLikeRecord("C:\\X", "C:\\X");
  Text second = DirLikeRecord("C:\\X", "C:\\Y");
  BuildDatabase(*store, {first, second});
  Restructure();
  Reindex(TestKeyBuilder, 0);
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(host.Contents(kMsg), "Key:<C:\\X> KeyNr: 1 Ref: 2 not added\r\n");
  EXPECT_EQ(LiveRecords(host.Contents(kDat)), (std::vector<Text>{first, second}));
  EXPECT_EQ(WalkKey(host, 2), (EntryList{{"C:\\X", 1}, {"C:\\Y", 2}}));
}

// With no duplicate the message file must be absent afterwards, not merely empty, and
// errorsWritten must be false even though an old file was there before the call.
TEST_F(ReindexTest, NoDuplicates_OldMessageFileIsRemovedAndDataFileSurvives) {
  std::vector<Text> records = {DirLikeRecord("C:\\B", "C:\\B"), DirLikeRecord("C:\\A", "C:\\A")};
  BuildDatabase(*store, records);
  host.AddFile(kMsg, "from an earlier run");
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_FALSE(errorsWritten);
  EXPECT_FALSE(host.FileExists(kMsg));
  EXPECT_EQ(LiveRecords(host.Contents(kDat)), records);
  // Entries come in key order while the numbers remain slot numbers, so slot 2 stands first.
  EXPECT_EQ(WalkKey(host, 1), (EntryList{{"C:\\A", 2}, {"C:\\B", 1}}));
  ExpectCleanDatabase();
}

TEST_F(ReindexTest, EmptyDatabase_EmptyIndex) {
  BuildDatabase(*store, {});
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  // LargeIndex below divides the index size by this same number and subtracts one to count rows;
  // by that count the empty index has 21154 / 21154 - 1 = 0 rows.
  EXPECT_EQ(host.Contents(kIx).size(), 21154u);
  EXPECT_TRUE(WalkKey(host, 1).empty());
  ExpectCleanDatabase();
}

TEST_F(ReindexTest, EmptyKeyIsAddedLikeAnyOther) {
  BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), DirLikeRecord("", "C:\\E")});
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(WalkKey(host, 1), (EntryList{{"", 2}, {"C:\\A", 1}}));
}

// Restructure is left out on purpose of the check: the index from BuildDatabase is still there, so
// the test can see that a refused run leaves it alone.
TEST_F(ReindexTest, InconsistentDataFile_Gives10215AndChangesNothing) {
  // Each case damages a fresh image of three records in one way. The header fields are patched by
  // byte offset: 0 is the head of the free chain, 8 the highest record and 12 the record length.
  struct Case {
    const char* what;
    std::function<void(Text*)> damage;
  } cases[] = {
      {"record length 0", [](Text* d) { PutI32(reinterpret_cast<uint8_t*>(d->data()) + 12, 0); }},
      {"length not a multiple", [](Text* d) { *d += "12345"; }},
      {"highest record too high",
       [](Text* d) { PutI32(reinterpret_cast<uint8_t*>(d->data()) + 8, 4); }},
      {"free chain head past the end",
       [](Text* d) { PutI32(reinterpret_cast<uint8_t*>(d->data()) + 0, 9); }},
      {"free chain head on a live slot",
       [](Text* d) { PutI32(reinterpret_cast<uint8_t*>(d->data()) + 0, 2); }},
      {"shorter than its header", [](Text* d) { d->resize(10); }},
  };
  for (const Case& c : cases) {
    (void)host.DeleteFile(kIx);  // the last pass's, if any
    BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), DirLikeRecord("C:\\B", "C:\\B"),
                           DirLikeRecord("C:\\C", "C:\\C")});
    Text dat = host.Contents(kDat);
    c.damage(&dat);
    EXPECT_EQ(host.DeleteFile(kDat), platform::kDosOk);
    host.AddFile(kDat, dat);
    // The old message file has to survive too, which holds only if the consistency check comes
    // before the deletion of that file.
    host.AddFile(kMsg, "old");
    Text ix = host.Contents(kIx);
    Reindex();
    EXPECT_EQ(Error(), 10215) << c.what;
    // The whole image is compared, so even setting the UpdateMark before the check would fail
    // here.
    EXPECT_EQ(host.Contents(kDat), dat) << c.what;
    EXPECT_EQ(host.Contents(kIx), ix) << c.what;
    EXPECT_EQ(host.Contents(kMsg), "old") << c.what;
  }
}

// The builder's third call belongs to slot 3 in the pass for key number 1, so the keys of slots 1
// and 2 are the ones so far.
TEST_F(ReindexTest, KeyBuilderFailure_Gives10470WithTheKeysSoFarAndTheMarkSet) {
  BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), DirLikeRecord("C:\\B", "C:\\B"),
                         DirLikeRecord("C:\\C", "C:\\C")});
  Restructure();
  int calls = 0;
  auto failing = [&calls](std::span<const uint8_t> r, int k, StoreStatus& st) {
    // Failure is signalled through the status alone; a key is still returned and must not be
    // added.
    if (++calls == 3) st.Ok = false;
    return TestKeyBuilder(r, k, st);
  };
  Reindex(failing);
  EXPECT_EQ(Error(), 10470);
  EXPECT_EQ(Header().UpdateMark, 1);
  Text ix = host.Contents(kIx);
  EXPECT_EQ(KeyHeaderAt(ix, 0).entries, 2);
  // The next run rebuilds from what was left.
  ASSERT_TRUE(RunReorg(*store).Ok) << Error();
  // The data file kept all three records, so a new run can build every entry again; the partial
  // index is not needed for it.
  EXPECT_EQ(WalkKey(host, 1).size(), 3u);
}

// Call 4 is slot 4, after the twin in slot 2 was built. The duplicate must be reported and deleted
// although the pass never reaches its end, leaving the entries of slots 1 and 3.
TEST_F(ReindexTest, KeyBuilderFailureAfterADuplicate_TheDuplicateBeforeItIsHandled) {
  Text a = DirLikeRecord("C:\\A", "C:\\A"), twin = DirLikeRecord("C:\\A", "C:\\A2");
  BuildDatabase(*store,
                {a, twin, DirLikeRecord("C:\\B", "C:\\B"), DirLikeRecord("C:\\C", "C:\\C")});
  Restructure();
  int calls = 0;
  auto failing = [&calls](std::span<const uint8_t> r, int k, StoreStatus& st) {
    if (++calls == 4) st.Ok = false;
    return TestKeyBuilder(r, k, st);
  };
  Reindex(failing);
  EXPECT_EQ(Error(), 10470);
  EXPECT_TRUE(errorsWritten);
  EXPECT_EQ(host.Contents(kMsg),
            "Key:<C:\\A> KeyNr: 1 Ref: 2 not added\r\n"
            "Data record deleted - Dump follows\r\n" +
                twin + "\r\n\r\n");
  EXPECT_EQ(Header().freeHead, 2);
  Text ix = host.Contents(kIx);
  EXPECT_EQ(KeyHeaderAt(ix, 0).entries, 2);
}

// A file system on which the message file takes one entry and then reports
// a full disk.
class MessageFileFullAfterOne : public platform::FileSystem {
 public:
  // Keeps a reference only, so the base file system must outlive this object and the files it
  // hands out.
  explicit MessageFileFullAfterOne(platform::FileSystem& base) : base_(base) {}
  [[nodiscard]] platform::DosCode CreateFile(const Text& path,
                                             std::unique_ptr<platform::File>* out) override {
    platform::DosCode rc = base_.CreateFile(path, out);
    // Wraps the file only when its creation succeeded, as there is no file to wrap otherwise.
    // Other paths get the base's own file.
    if (rc == 0 && path == kMsg) *out = std::make_unique<OneWrite>(std::move(*out));
    return rc;
  }
  // Files opened rather than created are not limited, so the full disk shows only on a message
  // file made by CreateFile.
  [[nodiscard]] platform::DosCode OpenFile(const Text& path, platform::OpenMode mode,
                                           bool exclusive,
                                           std::unique_ptr<platform::File>* out) override {
    return base_.OpenFile(path, mode, exclusive, out);
  }
  [[nodiscard]] platform::DosCode DeleteFile(const Text& path) override {
    return base_.DeleteFile(path);
  }
  [[nodiscard]] platform::DosCode RenameFile(const Text& from, const Text& to) override {
    return base_.RenameFile(from, to);
  }
  bool FileExists(const Text& path) override { return base_.FileExists(path); }
  [[nodiscard]] platform::DosCode SyncDirectory(const Text& path) override {
    return base_.SyncDirectory(path);
  }

 private:
  class OneWrite : public platform::File {
   public:
    explicit OneWrite(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
    [[nodiscard]] platform::DosCode ReadAt(uint64_t o, void* b, size_t n, size_t* got) override {
      return f_->ReadAt(o, b, n, got);
    }
    [[nodiscard]] platform::DosCode WriteAt(uint64_t o, const void* b, size_t n,
                                            size_t* written) override {
      // Counts calls, not bytes: one entry gets through only as long as an entry is written with a
      // single WriteAt.
      if (++writes_ > 1) {
        *written = 0;
        // A full disk appears as success with 0 bytes written, so the caller notices it only by
        // comparing the count with what it asked for.
        return 0;
      }
      return f_->WriteAt(o, b, n, written);
    }
    [[nodiscard]] platform::DosCode Size(uint64_t* size) override { return f_->Size(size); }
    [[nodiscard]] platform::DosCode Truncate(uint64_t size) override { return f_->Truncate(size); }
    [[nodiscard]] platform::DosCode Sync() override { return f_->Sync(); }
    [[nodiscard]] platform::DosCode Close() override { return f_->Close(); }

   private:
    std::unique_ptr<platform::File> f_;
    int writes_ = 0;
  };
  platform::FileSystem& base_;
};

// Slots 2 and 4 are duplicates. The message for slot 2 uses up the one write, and the message for
// slot 4 then fails.
TEST_F(ReindexTest, MessageFileFull_StopsAtThatKeyWithTheEntriesBeforeIt) {
  BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), DirLikeRecord("C:\\A", "C:\\A2"),
                         DirLikeRecord("C:\\B", "C:\\B"), DirLikeRecord("C:\\B", "C:\\B2"),
                         DirLikeRecord("C:\\C", "C:\\C")});
  Restructure();
  MessageFileFullAfterOne full(host);
  // This second store sees the limited file system, so the status must be read from it and not
  // through Error(), while the files themselves can still be read from the host.
  auto s = StartedStore(full);
  ReindexFileblock(*s, kBase, 2, ProgramKeys(), 0, TestKeyBuilder, 1, &errorsWritten,
                   UnchangedRecord, 0);
  EXPECT_EQ(s->Status().ErrorNumber, 9601);
  EXPECT_TRUE(errorsWritten);
  // The first duplicate is reported and deleted; the pass stopped at the
  // second, so only the keys of slots 1 and 3 were added.
  EXPECT_EQ(Header().freeHead, 2);
  EXPECT_EQ(LiveRecords(host.Contents(kDat)).size(), 4u);
  Text ix = host.Contents(kIx);
  EXPECT_EQ(KeyHeaderAt(ix, 0).entries, 2);
  // The failure came in the first pass, so key number 2 was never started.
  EXPECT_EQ(KeyHeaderAt(ix, 16374).entries, 0);
}

TEST_F(ReindexTest, KeyLongerThanItsKeyNumberAllows_Gives10125) {
  BuildDatabase(*store, {DirLikeRecord("C:\\A", Text(60, 'S'))});
  Restructure();
  // A damaged short path of 69 characters.
  Text dat = host.Contents(kDat);
  Text record = DirLikeRecord("C:\\A", Text(69, 'S'));
  // Slot n starts at n * kRecordLength, with the header in slot 0, so this replaces record 1 in
  // place and leaves the header's counts valid. The consistency check must pass for the key length
  // to be reached.
  dat.replace(kRecordLength, kRecordLength, record);
  EXPECT_EQ(host.DeleteFile(kDat), platform::kDosOk);
  host.AddFile(kDat, dat);
  Reindex();
  EXPECT_EQ(Error(), 10125);
}

TEST_F(ReindexTest, MessageFileCannotBeCreated_Gives9500PlusTheResult) {
  BuildDatabase(*store, {DirLikeRecord("C:\\A", "C:\\A"), DirLikeRecord("C:\\A", "C:\\B")});
  Restructure();
  host.FailPath(kMsg, platform::kDosAccessDenied);
  Reindex();
  // 9500 plus the DOS code 5 for access denied; ErrorText turns the sum back into that code.
  EXPECT_EQ(Error(), 9505);
  EXPECT_EQ(ErrorText(Error()), "DOS error code <5>");
  EXPECT_FALSE(errorsWritten);
  // The duplicate is still live: a record whose message could not be written must not be deleted.
  EXPECT_EQ(LiveRecords(host.Contents(kDat)).size(), 2u);
}

// Equal keys are no duplicates here, so the delete option of 1 has nothing to act on. The three
// entries for C:\B must follow each other by record number: 1, 3, 4.
TEST_F(ReindexTest, KeyNumbersThatAllowDuplicates_KeepEveryRecordInRecordOrder) {
  BuildDatabase(*store, {DirLikeRecord("C:\\B", "1"), DirLikeRecord("C:\\A", "2"),
                         DirLikeRecord("C:\\B", "3"), DirLikeRecord("C:\\B", "4")});
  Restructure();
  KeyDefinitions keys{};
  keys[0] = {255, 1};
  ReindexFileblock(*store, kBase, 1, keys, 0, TestKeyBuilder, 1, &errorsWritten, UnchangedRecord,
                   0);
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_FALSE(errorsWritten);
  EXPECT_EQ(WalkKey(host, 1), (EntryList{{"C:\\A", 2}, {"C:\\B", 1}, {"C:\\B", 3}, {"C:\\B", 4}}));
}

TEST_F(ReindexTest, LargeIndex_PagesAreFilledAndEveryInvariantHolds) {
  std::vector<Text> records;
  const int n = 20000;
  // 7919 shares no factor with 20000, so i * 7919 % n takes each value from 0 to 19999 exactly
  // once. The long paths are thus unique but far from sorted, and the product stays near 158
  // million, within an int.
  for (int i = 0; i < n; ++i) {
    records.push_back(
        DirLikeRecord("C:\\DIR\\" + DecimalText(i * 7919 % n), "C:\\D" + DecimalText(i)));
  }
  BuildDatabase(*store, records);
  Restructure();
  Reindex();
  ASSERT_TRUE(store->Status().Ok) << Error();
  InvariantOptions options;
  options.oneEntryPerKey = true;
  InvariantReport report = CheckInvariants(host, kBase, options);
  ASSERT_TRUE(report.Ok()) << report.Summary();
  // Filled pages: no more rows than the entries need, plus the separators'.
  int32_t rows = static_cast<int32_t>(report.indexBytes / 21154) - 1;
  // For 20000 entries the bound is 322 + 3 = 325 rows; pages left partly empty would push the
  // count above it.
  EXPECT_LE(rows, n / 62 + 3);
  EXPECT_EQ(report.trees[0].entries, n);
  EXPECT_EQ(report.trees[1].entries, n);
}

// The keys sorted in many small runs spilled to a file give byte for byte
// the files of a sort in memory: the index, the data file with its deleted
// duplicates, and the message file, also for a pass stopped by the key
// builder and for key numbers that allow duplicates; no run file stays.
TEST_F(ReindexTest, KeysSortedInSpilledRunsGiveTheFilesOfASortInMemory) {
  std::mt19937 random(11);
  std::vector<Text> records;
  for (int i = 0; i < 6000; ++i) {
    records.push_back(DirLikeRecord("C:\\L" + DecimalText(static_cast<int32_t>(random() % 5000)),
                                    "C:\\S" + DecimalText(static_cast<int32_t>(random() % 5000))));
  }
  BuildDatabase(*store, records, {10, 200, 201, 5999});
  Restructure();
  const Text before = host.Contents(kDat);
  // Only key number 1 accepts equal keys in this variant; key number 2 still rejects them, so
  // messages and deletions occur here as well.
  KeyDefinitions duplicatesAllowed = ProgramKeys();
  duplicatesAllowed[0].AllowDuplicates = 1;
  struct Case {
    const char* name;
    KeyDefinitions keys;
    uint8_t deleteDuplicates;
    int failAtCall;  // the key builder fails at this call (0: never)
  } cases[] = {
      {"duplicates deleted", ProgramKeys(), 1, 0},
      {"duplicates kept", ProgramKeys(), 0, 0},
      {"first key allows duplicates", duplicatesAllowed, 1, 0},
      {"builder fails in the second pass", ProgramKeys(), 1, 9000},
  };
  // Everything a run leaves behind, copied out before the next run overwrites it, plus the number
  // of writes it took.
  struct Files {
    int16_t error;
    Text dat, ix, msg;
    uint64_t writes;
  };
  // No fault is set here; the wrapper serves only to count writes.
  platform::FaultInjectingFileSystem counted(host);
  // Puts the same data file back, reindexes it with the given run size and collects the result.
  // The call count starts again at 0 each time, so both run sizes fail at the same key.
  auto run = [&](const Case& c, size_t runBytes) {
    EXPECT_EQ(host.DeleteFile(kDat), platform::kDosOk);
    host.AddFile(kDat, before);
    auto s = StartedStore(counted);
    int calls = 0;
    auto builder = [&](std::span<const uint8_t> r, int k, StoreStatus& st) {
      // The count is raised before the comparison and so is at least 1, which is why 0 means
      // never. In the last case, one call for each of at most 6000 records cannot reach 9000 in
      // the first pass.
      if (++calls == c.failAtCall) st.Ok = false;
      return TestKeyBuilder(r, k, st);
    };
    const uint64_t writes = counted.Writes();
    ReindexFileblock(*s, kBase, 2, c.keys, 0, builder, c.deleteDuplicates, &errorsWritten,
                     UnchangedRecord, 0, runBytes);
    // Checked after the failing case too: the run files must go on every way out.
    EXPECT_FALSE(host.FileExists("/db/ZEV.S01"));
    EXPECT_FALSE(host.FileExists("/db/ZEV.S02"));
    return Files{s->Status().ErrorNumber, host.Contents(kDat), host.Contents(kIx),
                 host.FileExists(kMsg) ? host.Contents(kMsg) : Text(), counted.Writes() - writes};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files memory = run(c, kSortRunBytes);
    Files spilled = run(c, 4096);
    EXPECT_EQ(spilled.error, memory.error);
    // Also proves that call 9000 was reached; a builder called less often would end the run with
    // 0.
    EXPECT_EQ(memory.error, c.failAtCall != 0 ? kErrReorgKeyBuilder : 0);
    // Compared whole; the files are too large to print.
    EXPECT_TRUE(spilled.ix == memory.ix);
    EXPECT_TRUE(spilled.dat == memory.dat);
    EXPECT_TRUE(spilled.msg == memory.msg);
    EXPECT_FALSE(memory.msg.empty());
    // Dozens of runs went out (each at least one write of its own).
    EXPECT_GE(spilled.writes, memory.writes + 40);
  }
}

// REORG's two operations killed after any number of changes, then a REORG
// on what was left: it ends well with the same live records.
TEST_F(ReindexTest, ReorgKilledAtAnyPoint_NextReorgEndsWithTheSameRecords) {
  std::vector<Text> records;
  for (int i = 0; i < 200; ++i) {
    // Long paths repeat from i = 150 on, so the reorganisation being killed has duplicates to
    // report and delete; short paths are all different.
    records.push_back(DirLikeRecord("C:\\L" + DecimalText(i % 150), "C:\\S" + DecimalText(i)));
  }
  BuildDatabase(*store, records, {4, 5, 180});
  Text dat = host.Contents(kDat), ix = host.Contents(kIx);
  ASSERT_TRUE(RunReorg(*store).Ok);
  // The result of an undisturbed run is the yardstick for each recovery below.
  std::vector<Text> live = LiveRecords(host.Contents(kDat));
  Text msg = host.Contents(kMsg);
  // The loop has no condition of its own: n, the number of changes allowed, grows until a run
  // finishes without being killed.
  for (uint64_t n = 0;; ++n) {
    for (const char* f : {kDat, kIx, kSav, kNew, kMsg})
      (void)host.DeleteFile(f);  // whatever the last pass left
    host.AddFile(kDat, dat);
    host.AddFile(kIx, ix);
    CrashingFileSystem crashing(host, n);
    {
      auto s = StartedStore(crashing);
      // The result is ignored, since a killed process reports nothing. The scope destroys this
      // store before the host's files are examined.
      RunReorg(*s);
    }
    bool crashed = crashing.Crashed();
    // Files the run changed and left looking clean (UpdateMark 0) must be a
    // whole, consistent database; anything else must be marked. (The files
    // it started from hold duplicates without entries.)
    bool untouched = host.Contents(kDat) == dat && host.Contents(kIx) == ix;
    // The data file may be missing, as the kill can fall while the records are under the save or
    // the new name, so its existence is tested before its mark is read.
    if (host.FileExists(kDat) && host.Contents(kDat)[kUpdateMarkOffset] == 0 && !untouched) {
      InvariantOptions options;
      options.oneEntryPerKey = true;
      InvariantReport report = CheckInvariants(host, kBase, options);
      EXPECT_TRUE(report.Ok()) << n << ": " << report.Summary();
      // A clean file must already declare both key numbers; a restructured file still waiting for
      // its index would not.
      EXPECT_EQ(report.trees.size(), 2u) << n;
    }
    bool written = false;
    ASSERT_TRUE(RunReorg(*store, &written).Ok) << n << ": " << Error();
    EXPECT_EQ(LiveRecords(host.Contents(kDat)), live) << n;
    ExpectCleanDatabase();
    // Placed after the checks, so the first run that was not killed is verified as well.
    if (!crashed) break;
    // Stops the test if the runs never get past their last change.
    ASSERT_LT(n, 200u);
  }
}

// Unlike a kill, a failed write lets the run carry on into its own error handling, so this covers
// the state after its cleanup.
TEST_F(ReindexTest, FailedWriteAtAnyPoint_NextReorgEndsWithTheSameRecords) {
  std::vector<Text> records;
  for (int i = 0; i < 100; ++i) {
    records.push_back(DirLikeRecord("C:\\L" + DecimalText(i % 90), "C:\\S" + DecimalText(i)));
  }
  BuildDatabase(*store, records, {7});
  Text dat = host.Contents(kDat), ix = host.Contents(kIx);
  ASSERT_TRUE(RunReorg(*store).Ok);
  std::vector<Text> live = LiveRecords(host.Contents(kDat));
  for (uint64_t n = 1;; ++n) {
    for (const char* f : {kDat, kIx, kSav, kNew, kMsg})
      (void)host.DeleteFile(f);  // whatever the last pass left
    host.AddFile(kDat, dat);
    host.AddFile(kIx, ix);
    platform::FaultInjectingFileSystem faults(host);
    faults.FailWrite(n, platform::kDosAccessDenied);
    {
      auto s = StartedStore(faults);
      // The first n at which the run succeeds ends the loop, so the loop goes on only while the
      // failed write is reported as an error.
      if (RunReorg(*s).Ok) break;
    }
    ASSERT_TRUE(RunReorg(*store).Ok) << n << ": " << Error();
    EXPECT_EQ(LiveRecords(host.Contents(kDat)), live) << n;
    ExpectCleanDatabase();
    ASSERT_LT(n, 200u);
  }
}

}  // namespace
}  // namespace zev::isam
