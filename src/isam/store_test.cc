// The store as a whole: the new files byte for byte, the life cycle of the
// store and of a Fileblock, record numbers and the UpdateMark on the disk.
#include "isam/store.h"

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/invariants.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"

namespace zev::isam {
namespace {

TEST_F(StoreTest, CreateFileblock_WritesTheNewDatabaseByteForByte) {
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  ExpectOk();
  Text dat = host.Contents(kDat);
  // The expected header is five four-byte little-endian fields and the mark byte, 21 bytes in all.
  // The fourth field, 67 01 00 00, is 0x167 = 359, the record length, and the fifth is the key
  // count. The 338 zeros fill the header up to one record length, because slot 0 of the data file
  // belongs to the header.
  Text expectDat = Text("\xFF\xFF\xFF\xFF", 4) + Text(4, '\0') + Text(4, '\0') +
                   Text("\x67\x01\x00\x00", 4) + Text("\x02\x00\x00\x00", 4) + Text(1, '\0') +
                   Text(338, '\0');
  ASSERT_EQ(dat.size(), 359u);
  EXPECT_EQ(dat, expectDat);

  Text ix = host.Contents(kIx);
  ASSERT_EQ(ix.size(), 21154u);
  // Each key number has a 28-byte header, and the two differ only in the page size passed in.
  auto header = [](const char* pageBytes) {
    return Text("\xFF\xFF\xFF\xFF", 4) + Text(4, '\0') + Text(4, '\0') + Text(pageBytes, 4) +
           Text(4, '\0') + Text(1, '\0') + Text(1, '\0') + Text(4, '\0') + Text("\x3E\x00", 2);
  };
  // 0x3FF6 is 16374, which is also where the second header starts: the first key number's area,
  // its header included, is as long as one of its pages. The second page size is 0x12AC = 4780,
  // and 16374 + 4780 gives the file size of 21154.
  Text expectIx = header("\xF6\x3F\x00\x00");
  expectIx.resize(16374, '\0');
  expectIx += header("\xAC\x12\x00\x00");
  expectIx.resize(21154, '\0');
  EXPECT_EQ(ix, expectIx);
  EXPECT_FALSE(store->FindOpen(FileblockHandle{1}));
}

TEST_F(StoreTest, OpenAndClose_UnchangedLeavesTheFilesAsTheyWere) {
  CreateAndOpen();
  Text dat = host.Contents(kDat);
  Text ix = host.Contents(kIx);
  store->CloseFileblock(&fb);
  ExpectOk();
  EXPECT_TRUE(fb.Empty());
  EXPECT_EQ(host.Contents(kDat), dat);
  EXPECT_EQ(host.Contents(kIx), ix);
}

// A close after reads, searches and walks that changed nothing writes
// nothing at all, so neither file's time moves (what is derived from them,
// the search file, stays current); the first change makes the close write.
TEST_F(StoreTest, CloseAfterNoChange_WritesNothingAndKeepsTheTimes) {
  // The wrapper passes everything on to the host and counts writes, which shows a write even where
  // the bytes would come out the same.
  platform::FaultInjectingFileSystem files(host);
  std::unique_ptr<Store> s = StartedStore(files);
  s->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  s->OpenFileblock(&fb, kBase);
  for (int i = 1; i <= 30; ++i) {
    RecordRef ref = 0;
    s->AddRecord(fb, &ref, MakeRecord("r"));
    s->AddKey(fb, 1, ref, "K" + DecimalText(i));
    s->AddKey(fb, 2, ref, "S" + DecimalText(i));
  }
  s->CloseFileblock(&fb);
  ASSERT_TRUE(s->Status().Ok);
  for (bool change : {false, true}) {
    platform::FileIdentity datBefore;
    platform::FileIdentity ixBefore;
    s->OpenFileblock(&fb, kBase);
    ASSERT_TRUE(s->IdentifyFiles(fb, &datBefore, &ixBefore));
    // Counting starts after the open, so the comparison below covers the reads, the walk and the
    // close.
    const uint64_t writes = files.Writes();
    RecordRef ref = 0;
    Text key;
    Text record;
    s->FindKey(fb, 1, &ref, "K7");
    s->ReadRecord(fb, ref, &record);
    s->FindKey(fb, 2, &ref, "NONE");  // 10200: the answer a search expects
    // NONE sorts before S1, so the failed search leaves the cursor ahead of the whole tree and the
    // walk passes all 30 entries until 10250 ends it. Neither 10200 nor 10250 may set the
    // Fileblock's failed flag: CloseOne would then no longer take it for untouched and would write
    // the header.
    while (s->NextKey(fb, 2, &ref, &key), s->Status().Ok) {
    }
    (void)s->KeyExists(fb, 1, 0, "K9");
    // Records were added to an empty file, so the i-th one got number i and S9 belongs to record
    // 9.
    if (change) s->DeleteKey(fb, 2, 9, "S9");
    platform::FileIdentity dat;
    platform::FileIdentity ix;
    // Identities can be asked for only while the Fileblock is open, so this comes before the
    // close; the write count is compared after it.
    ASSERT_TRUE(s->IdentifyFiles(fb, &dat, &ix));
    s->CloseFileblock(&fb);
    ASSERT_TRUE(s->Status().Ok) << s->Status().ErrorNumber;
    if (change) {
      EXPECT_GT(files.Writes(), writes);
      continue;
    }
    EXPECT_EQ(files.Writes(), writes) << "a close that changed nothing wrote";
    EXPECT_EQ(dat, datBefore);
    EXPECT_EQ(ix, ixBefore);
  }
}

TEST_F(StoreTest, FirstChange_WritesTheUpdateMarkAndCloseClearsIt) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("one"));
  ExpectOk();
  EXPECT_EQ(ref, 1);
  // BeginChange puts the mark on the disk and syncs it before the change goes on, so a run that
  // stops here leaves files that the next open refuses with 10010.
  EXPECT_EQ(host.Contents(kDat)[kUpdateMarkOffset], 1);
  // The header on disk is out of date until the close.
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(host.Contents(kDat).data()) + 8), 0);
  store->CloseFileblock(&fb);
  ExpectOk();
  Text dat = host.Contents(kDat);
  EXPECT_EQ(dat[kUpdateMarkOffset], 0);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(dat.data()) + 8), 1);
  // Record n starts at n x 359. The header's slot and record 1 make 718 bytes.
  EXPECT_EQ(dat.size(), 2u * kRecordLength);
}

TEST_F(StoreTest, AddRecord_ReusesDeletedSlotsLastInFirstOut) {
  CreateAndOpen();
  for (int i = 1; i <= 10; ++i) {
    RecordRef ref = 0;
    store->AddRecord(fb, &ref, MakeRecord("r" + DecimalText(i)));
    ASSERT_EQ(ref, i);
  }
  store->DeleteRecord(fb, 5);
  store->DeleteRecord(fb, 9);
  ExpectOk();
  // Closing and opening again shows that the chain of deleted slots lives in the files: the header
  // leads to 9, slot 9 links to 5, and slot 5 ends the chain.
  Reopen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("a"));
  EXPECT_EQ(ref, 9);
  store->AddRecord(fb, &ref, MakeRecord("b"));
  EXPECT_EQ(ref, 5);
  // Both deleted slots are used up by now, so the record is appended after the highest number, 10.
  store->AddRecord(fb, &ref, MakeRecord("c"));
  EXPECT_EQ(ref, 11);
  Text record;
  store->ReadRecord(fb, 5, &record);
  EXPECT_EQ(record, MakeRecord("b"));
}

TEST_F(StoreTest, ReadRecord_DeletedSlotShowsItsNonZeroLink) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("first"));
  store->AddRecord(fb, &ref, MakeRecord("second"));
  store->DeleteRecord(fb, 1);
  store->DeleteRecord(fb, 2);
  Text record;
  store->ReadRecord(fb, 1, &record);
  ExpectOk();
  // Slot 1 was deleted first, when no other slot was free, so its link is the end value -1. Slot 2
  // links back to 1.
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(record.data())), -1);
  EXPECT_EQ(record.substr(4, 5), "first");  // the rest keeps the old bytes
  store->ReadRecord(fb, 2, &record);
  EXPECT_EQ(GetI32(reinterpret_cast<const uint8_t*>(record.data())), 1);
}

TEST_F(StoreTest, AddRecord_CutsOrPadsToTheRecordLength) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, Text(400, 'x'));
  store->AddRecord(fb, &ref, "short");
  Text record;
  store->ReadRecord(fb, 1, &record);
  EXPECT_EQ(record, Text(kRecordLength, 'x'));
  store->ReadRecord(fb, 2, &record);
  EXPECT_EQ(record, "short" + Text(kRecordLength - 5, '\0'));
}

TEST_F(StoreTest, ExitStore_ClosesOpenFileblocksAndStops) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("kept"));
  store->ExitStore();
  ExpectOk();
  EXPECT_FALSE(store->Started());
  EXPECT_EQ(host.Contents(kDat)[kUpdateMarkOffset], 0);
  // InitStore would fail with 10450 if ExitStore had kept the page cache.
  store->InitStore(kMinimumCacheRequest);
  ExpectOk();
}

TEST_F(StoreTest, Destructor_ClosesLikeTheEndOfTheProcess) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("kept"));
  store->AddKey(fb, 1, ref, "C:\\KEPT");
  store.reset();
  // A clear mark shows that the destructor went through the full write-back; a Fileblock given up
  // in CloseAll keeps its mark set.
  EXPECT_EQ(host.Contents(kDat)[kUpdateMarkOffset], 0);
  InvariantReport report = CheckInvariants(host, kBase);
  EXPECT_TRUE(report.Ok()) << report.Summary();
  EXPECT_EQ(report.trees[0].entries, 1);
}

TEST_F(StoreTest, InitStore_TakesEightBuffersWithTheMinimumCacheRequest) {
  Store s(host);
  // The default budget of 4 MiB has room for 255 buffers, so it is the request that limits the
  // count to 8.
  EXPECT_EQ(s.InitStore(kMinimumCacheRequest), 8u);
  Store t(host, 20 * 16424);
  // The budget is an exact multiple of the buffer cost, so the last buffer is taken with nothing
  // left over.
  EXPECT_EQ(t.InitStore(0), 20u);
  Store u(host, 20 * 16424);
  // The loop stops once less than the amount to keep plus one buffer is free: after 15 buffers
  // exactly 5 x 16424 bytes remain.
  EXPECT_EQ(u.InitStore(5 * 16424), 15u);
  EXPECT_EQ(u.FreeHeap(), 5u * 16424);
}

TEST_F(StoreTest, OpenFileblock_RemovesALeftoverDialogFile) {
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  // Added after the creation, so only the open can have removed it.
  host.AddFile("/db/ZEV.DIA", "left over");
  store->OpenFileblock(&fb, kBase);
  ExpectOk();
  EXPECT_FALSE(host.FileExists("/db/ZEV.DIA"));
}

TEST_F(StoreTest, FileblockWithoutKeys_HasNoIndexFile) {
  store->CreateFileblock("/db/PLAIN", 30, 0, KeyDefinitions{});
  ExpectOk();
  EXPECT_FALSE(host.FileExists("/db/PLAIN.IX"));
  // The 21 header bytes are padded to one record length here too.
  EXPECT_EQ(host.Contents("/db/PLAIN.DAT").size(), 30u);
  store->OpenFileblock(&fb, "/db/PLAIN");
  ExpectOk();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, "abc");
  store->CloseFileblock(&fb);
  ExpectOk();
  InvariantReport report = CheckInvariants(host, "/db/PLAIN");
  EXPECT_TRUE(report.Ok()) << report.Summary();
  EXPECT_EQ(report.liveRecords, 1);
}

TEST_F(StoreTest, ReadOnlyFileblock_RefusesChangesAndWritesNothing) {
  CreateAndOpen();
  store->CloseFileblock(&fb);
  Text dat = host.Contents(kDat);
  store->OpenFileblock(&fb, kBase, OpenOptions{.readOnly = true});
  ExpectOk();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("x"));
  EXPECT_EQ(Error(), kErrReadOnly);
  store->AddKey(fb, 1, 1, "X");
  EXPECT_EQ(Error(), kErrReadOnly);
  // For a read-only Fileblock CloseOne just drops the cached pages, whatever happened before.
  store->CloseFileblock(&fb);
  ExpectOk();
  EXPECT_EQ(host.Contents(kDat), dat);
}

// A reader opens the files for reading only: files it may not write open, a
// leftover dialog file stays for the writer to remove, and a shared open
// succeeds while another store holds the files exclusively.
TEST_F(StoreTest, ReadOnlyFileblock_OpensFilesForReadingOnlyAndRemovesNothing) {
  CreateAndOpen();
  store->CloseFileblock(&fb);
  host.AddFile("/db/ZEV.DIA", "left over");
  host.SetMode(kDat, 0444);
  host.SetMode(kIx, 0444);
  // Mode bits do not hold back user 0, so the test switches to an ordinary user to have the open
  // for writing refused.
  host.SetUserId(1000);
  store->OpenFileblock(&fb, kBase);
  EXPECT_FALSE(store->Status().Ok);
  store->OpenFileblock(&fb, kBase, OpenOptions{.readOnly = true});
  ExpectOk();
  RecordRef ref = 0;
  store->FindKey(fb, 1, &ref, "NONE");
  EXPECT_EQ(Error(), kErrNoMatchingKey);
  store->CloseFileblock(&fb);
  ExpectOk();
  EXPECT_TRUE(host.FileExists("/db/ZEV.DIA"));

  host.SetUserId(0);
  host.SetMode(kDat, 0644);
  host.SetMode(kIx, 0644);
  Store writer(host);
  writer.InitStore(kMinimumCacheRequest);
  FileblockHandle held;
  writer.OpenFileblock(&held, kBase);
  ASSERT_TRUE(writer.Status().Ok) << writer.Status().ErrorNumber;
  // Reading only is not enough beside a writer: without shared the open still wants the files
  // exclusively.
  store->OpenFileblock(&fb, kBase, OpenOptions{.readOnly = true});
  EXPECT_EQ(Error(), kErrAccess);
  store->OpenFileblock(&fb, kBase, OpenOptions{.shared = true});
  ExpectOk();
  // The shared option alone makes the Fileblock read-only, through OpenOptions::ReadOnly.
  store->AddKey(fb, 1, 1, "X");
  EXPECT_EQ(Error(), kErrReadOnly);
  store->CloseFileblock(&fb);
  ExpectOk();
  writer.CloseFileblock(&held);
  EXPECT_TRUE(writer.Status().Ok) << writer.Status().ErrorNumber;
}

}  // namespace
}  // namespace zev::isam
