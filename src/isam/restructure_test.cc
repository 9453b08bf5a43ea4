// RestructureDataFile: live records copied in slot order and renumbered, the
// save file's checks and recovery, undo on failure, and a run killed at any
// point followed by one that completes.
#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/reorg.h"
#include "isam/reorg_testutil.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"

namespace zev::isam {
namespace {

class RestructureTest : public StoreTest {
 protected:
  void Restructure(Store& s, const RecordRestructurer& r = DefaultRestructurer) {
    RestructureDataFile(s, kBase, kRecordLength, kRecordLength, 0, 0, r, UnchangedRecord, 0);
  }
  void Restructure() { Restructure(*store); }
  DataHeader Header() {
    Text dat = host.Contents(kDat);
    EXPECT_GE(dat.size(), 21u);
    DataHeader h;
    h.DecodeFrom(reinterpret_cast<const uint8_t*>(dat.data()));
    return h;
  }
  std::vector<Text> Records(int n) {
    std::vector<Text> out;
    for (int i = 1; i <= n; ++i) {
      out.push_back(DirLikeRecord("C:\\DIR" + DecimalText(i), "C:\\D" + DecimalText(i)));
    }
    return out;
  }
};

TEST_F(RestructureTest, NoDeletedRecords_KeepsEveryRecordUnderItsNumber) {
  BuildDatabase(*store, Records(5));
  SlotList before = LiveSlots(host.Contents(kDat));
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(LiveSlots(host.Contents(kDat)), before);
  EXPECT_EQ(host.Contents(kDat).size(), 6u * kRecordLength);
  DataHeader h = Header();
  EXPECT_EQ(h.freeHead, -1);
  EXPECT_EQ(h.freeCount, 0);
  EXPECT_EQ(h.highestRecord, 5);
  EXPECT_EQ(h.recordLength, kRecordLength);
  EXPECT_EQ(h.keyCount, 0);
  // The index is gone: the data file stays marked until it is rebuilt.
  EXPECT_EQ(h.UpdateMark, 1);
  for (const char* gone : {kIx, kSav, kNew}) EXPECT_FALSE(host.FileExists(gone)) << gone;
}

// The new file stays marked while an index must still be built for it: the
// old file declared keys, or was marked itself (as a REORG killed between
// its two operations leaves the data file: no keys, marked).
TEST_F(RestructureTest, UpdateMarkOfTheNewFile) {
  struct Case {
    int32_t keyCount;
    uint8_t mark;
    uint8_t expect;
  } cases[] = {{2, 0, 1}, {2, 1, 1}, {0, 1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    for (const char* f : {kDat, kIx, kSav, kNew})
      (void)host.DeleteFile(f);  // whatever the last pass left
    Text dat(kRecordLength, '\0');
    DataHeader h;
    h.highestRecord = 1;
    h.recordLength = kRecordLength;
    h.keyCount = c.keyCount;
    h.UpdateMark = c.mark;
    h.EncodeTo(reinterpret_cast<uint8_t*>(dat.data()));
    dat += DirLikeRecord("C:\\A", "C:\\A");
    host.AddFile(kDat, dat);
    Restructure();
    ASSERT_TRUE(store->Status().Ok) << Error();
    EXPECT_EQ(Header().UpdateMark, c.expect) << c.keyCount << " " << int{c.mark};
    EXPECT_EQ(Header().keyCount, 0);
  }
}

TEST_F(RestructureTest, DeletedSlotsAreDroppedAndRecordsRenumberedInOrder) {
  std::vector<Text> records = Records(9);
  BuildDatabase(*store, records, {1, 3, 4, 6, 7, 8});
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  SlotList after = LiveSlots(host.Contents(kDat));
  SlotList expect = {{1, records[1]}, {2, records[4]}, {3, records[8]}};
  EXPECT_EQ(after, expect);
  EXPECT_EQ(host.Contents(kDat).size(), 4u * kRecordLength);
  EXPECT_EQ(Header().highestRecord, 3);
}

// The store's own restructurer and converter take a shorter way (slots
// copied as they are); any other pair the general one. Both leave the same
// file, whatever the deleted slots hold.
TEST_F(RestructureTest, TheStoresOwnRestructurerLeavesTheFileAnyOtherWouldLeave) {
  // Short stretches of live slots between deleted ones and a stretch longer
  // than a quarter of the write buffer (which goes across without a copy).
  std::vector<Text> records = Records(3000);
  // A record whose first bytes are zero only in part, as a damaged slot.
  records[5][0] = '\x01';
  BuildDatabase(*store, records, {1, 2, 3, 17, 18, 40, 2999, 3000});
  Text before = host.Contents(kDat);
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  Text direct = host.Contents(kDat);

  host.AddFile(kDat, before);
  RecordRestructurer wrapped = [](std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord,
                                  int32_t* length, StoreStatus& status) {
    return DefaultRestructurer(oldRecord, newRecord, length, status);
  };
  Restructure(*store, wrapped);
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(host.Contents(kDat), direct);
  EXPECT_EQ(LiveSlots(direct).size(), 2991u);
}

TEST_F(RestructureTest, NoLiveRecords_LeavesOnlyTheHeaderSlot) {
  BuildDatabase(*store, Records(3), {1, 2, 3});
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  Text dat = host.Contents(kDat);
  ASSERT_EQ(dat.size(), static_cast<size_t>(kRecordLength));
  EXPECT_EQ(Header().highestRecord, 0);
  EXPECT_EQ(dat.substr(21), Text(kRecordLength - 21, '\0'));
}

TEST_F(RestructureTest, SaveBesideDataStopsBeforeAnythingChanges) {
  BuildDatabase(*store, Records(2));
  host.AddFile(kSav, "old save");
  Text dat = host.Contents(kDat), ix = host.Contents(kIx);
  Restructure();
  EXPECT_EQ(Error(), 10465);
  EXPECT_EQ(host.Contents(kDat), dat);
  EXPECT_EQ(host.Contents(kIx), ix);
  EXPECT_EQ(host.Contents(kSav), "old save");
}

TEST_F(RestructureTest, SaveAloneIsTakenAsTheSourceAndRemoved) {
  std::vector<Text> records = Records(4);
  BuildDatabase(*store, records, {2});
  ASSERT_EQ(host.RenameFile(kDat, kSav), 0);
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_FALSE(host.FileExists(kSav));
  EXPECT_FALSE(host.FileExists(kIx));
  EXPECT_EQ(LiveRecords(host.Contents(kDat)),
            (std::vector<Text>{records[0], records[2], records[3]}));
}

TEST_F(RestructureTest, NeitherDataNorSaveFile_Gives10410) {
  Restructure();
  EXPECT_EQ(Error(), 10410);
  for (const char* none : {kDat, kIx, kSav, kNew}) EXPECT_FALSE(host.FileExists(none)) << none;
}

TEST_F(RestructureTest, DataFileHeldByAnotherRun_Gives10399AndChangesNothing) {
  BuildDatabase(*store, Records(2));
  Text dat = host.Contents(kDat);
  std::unique_ptr<platform::File> held;
  ASSERT_EQ(host.OpenFile(kDat, platform::OpenMode::kReadWrite, true, &held), 0);
  Restructure();
  EXPECT_EQ(Error(), 10399);
  EXPECT_EQ(held->Close(), platform::kDosOk);
  EXPECT_EQ(host.Contents(kDat), dat);
  EXPECT_TRUE(host.FileExists(kIx));
  EXPECT_FALSE(host.FileExists(kSav));
}

TEST_F(RestructureTest, StaleHeaderAndTrailingPart_EverySlotWrittenIsCopied) {
  // As a run killed in the middle of SCAN leaves it: the header still says
  // no records, the slots are on the disk, the last one only in part.
  std::vector<Text> records = Records(3);
  Text dat(kRecordLength, '\0');
  DataHeader h;
  h.recordLength = kRecordLength;
  h.keyCount = 2;
  h.UpdateMark = 1;
  h.EncodeTo(reinterpret_cast<uint8_t*>(dat.data()));
  for (const Text& r : records) dat += r;
  dat += Text(100, '\0');
  host.AddFile(kDat, dat);
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(LiveRecords(host.Contents(kDat)), records);
  EXPECT_EQ(Header().highestRecord, 3);
}

TEST_F(RestructureTest, RestructurerFailure_Gives10475AndRestoresTheDataFile) {
  BuildDatabase(*store, Records(3));
  Text dat = host.Contents(kDat);
  int calls = 0;
  auto failing = [&calls](std::span<const uint8_t> o, std::span<uint8_t> n, int32_t* len,
                          StoreStatus& st) {
    if (++calls == 2) st.Ok = false;
    return DefaultRestructurer(o, n, len, st);
  };
  Restructure(*store, failing);
  EXPECT_EQ(Error(), 10475);
  EXPECT_EQ(host.Contents(kDat), dat);
  for (const char* gone : {kIx, kSav, kNew}) EXPECT_FALSE(host.FileExists(gone)) << gone;
}

TEST_F(RestructureTest, FailureWithSaveFileAtStart_KeepsTheSaveFile) {
  BuildDatabase(*store, Records(3));
  ASSERT_EQ(host.RenameFile(kDat, kSav), 0);
  Text sav = host.Contents(kSav);
  auto failing = [](std::span<const uint8_t>, std::span<uint8_t>, int32_t*, StoreStatus& st) {
    st.Ok = false;
    return false;
  };
  Restructure(*store, failing);
  EXPECT_EQ(Error(), 10475);
  EXPECT_EQ(host.Contents(kSav), sav);
  EXPECT_FALSE(host.FileExists(kDat));
}

TEST_F(RestructureTest, ArgumentChecks) {
  struct Case {
    int32_t newLength, oldLength;
    int16_t error;
  } cases[] = {{65536, 359, 10412}, {359, 65536, 10412}, {20, 359, 10020}, {359, 0, 10020}};
  BuildDatabase(*store, Records(1));
  Text dat = host.Contents(kDat);
  for (const Case& c : cases) {
    RestructureDataFile(*store, kBase, c.newLength, c.oldLength, 0, 0, DefaultRestructurer,
                        UnchangedRecord, 0);
    EXPECT_EQ(Error(), c.error) << c.newLength << " " << c.oldLength;
    EXPECT_EQ(host.Contents(kDat), dat);
  }
  Store stopped(host);
  Restructure(stopped);
  EXPECT_EQ(stopped.Status().ErrorNumber, 10455);
}

TEST_F(RestructureTest, NoHeapForTheRecordBuffers_Gives10411AndRestores) {
  BuildDatabase(*store, Records(2));
  Text dat = host.Contents(kDat);
  // Exactly the eight page buffers and nothing left over.
  Store tight(host, 8 * 16424);
  tight.InitStore(kMinimumCacheRequest);
  ASSERT_TRUE(tight.Status().Ok);
  Restructure(tight);
  EXPECT_EQ(tight.Status().ErrorNumber, 10411);
  EXPECT_EQ(host.Contents(kDat), dat);
}

TEST_F(RestructureTest, SmallHeap_ShrinksTheBuffersWithTheSameResult) {
  std::vector<Text> records = Records(40);
  BuildDatabase(*store, records, {5, 17});
  Store tight(host, 8 * 16424 + 2 * kRecordLength + 3 * kRecordLength);
  tight.InitStore(kMinimumCacheRequest);
  Restructure(tight);
  ASSERT_TRUE(tight.Status().Ok) << tight.Status().ErrorNumber;
  records.erase(records.begin() + 16);
  records.erase(records.begin() + 4);
  EXPECT_EQ(LiveRecords(host.Contents(kDat)), records);
}

// Every failed write, at every point: the run reports it and either the old
// data file is back or the save file alone is left, and the next run ends
// with the same live records.
TEST_F(RestructureTest, FailedWriteAtAnyPoint_NextRunCompletes) {
  std::vector<Text> records = Records(30);
  BuildDatabase(*store, records, {3, 10});
  Text dat = host.Contents(kDat);
  std::vector<Text> live = LiveRecords(dat);
  for (uint64_t n = 1;; ++n) {
    // Whatever the last pass left.
    (void)host.DeleteFile(kDat);
    (void)host.DeleteFile(kSav);
    (void)host.DeleteFile(kNew);
    host.AddFile(kDat, dat);
    platform::FaultInjectingFileSystem faults(host);
    auto s = StartedStore(faults);
    faults.FailWrite(n, platform::kDosAccessDenied);
    Restructure(*s);
    if (s->Status().Ok) break;  // past the last write
    EXPECT_FALSE(host.FileExists(kNew)) << n;
    EXPECT_NE(host.FileExists(kDat), host.FileExists(kSav)) << n;
    if (host.FileExists(kDat)) {
      EXPECT_EQ(host.Contents(kDat), dat) << n;
    }
    Restructure();
    ASSERT_TRUE(store->Status().Ok) << n << ": " << Error();
    EXPECT_EQ(LiveRecords(host.Contents(kDat)), live) << n;
    ASSERT_LT(n, 100u);
  }
}

// A run killed after any number of changes, then a run on what it left.
TEST_F(RestructureTest, KilledAtAnyPoint_NextRunCompletes) {
  std::vector<Text> records = Records(30);
  BuildDatabase(*store, records, {1, 30});
  Text dat = host.Contents(kDat);
  std::vector<Text> live = LiveRecords(dat);
  for (uint64_t n = 0;; ++n) {
    // Whatever the last pass left.
    (void)host.DeleteFile(kDat);
    (void)host.DeleteFile(kSav);
    (void)host.DeleteFile(kNew);
    host.AddFile(kDat, dat);
    CrashingFileSystem crashing(host, n);
    {
      auto s = StartedStore(crashing);
      Restructure(*s);
    }
    bool crashed = crashing.Crashed();
    Restructure();
    ASSERT_TRUE(store->Status().Ok) << n << ": " << Error();
    EXPECT_EQ(LiveRecords(host.Contents(kDat)), live) << n;
    EXPECT_FALSE(host.FileExists(kSav)) << n;
    EXPECT_FALSE(host.FileExists(kNew)) << n;
    if (!crashed) break;
    ASSERT_LT(n, 100u);
  }
}

TEST_F(RestructureTest, CompleteNewFileLeftAlone_IsTakenUp) {
  std::vector<Text> records = Records(3);
  BuildDatabase(*store, records, {2});
  Restructure();
  ASSERT_TRUE(store->Status().Ok);
  // The state between deleting the save file and the last rename.
  ASSERT_EQ(host.RenameFile(kDat, kNew), 0);
  Restructure();
  ASSERT_TRUE(store->Status().Ok) << Error();
  EXPECT_EQ(LiveRecords(host.Contents(kDat)), (std::vector<Text>{records[0], records[2]}));
  EXPECT_FALSE(host.FileExists(kNew));
}

TEST_F(RestructureTest, IncompleteNewFileLeftAlone_IsNotTakenForData) {
  host.AddFile(kNew, Text(kRecordLength + 10, '\0'));
  Restructure();
  EXPECT_EQ(Error(), 10410);
  EXPECT_FALSE(host.FileExists(kDat));
}

}  // namespace
}  // namespace zev::isam
