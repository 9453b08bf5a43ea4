// The store under injected faults: DOS codes of failed opens, creates, reads,
// writes and closes become their error numbers; what survives each failure is
// what the store promises (an unchanged record chain, a Fileblock still open
// after a failed write-back, no files after a failed creation, and files that
// open only after REORG).
#include <gtest/gtest.h>

#include "isam/errors.h"
#include "isam/format.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {
namespace {

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() : faults(host) {
    host.AddDirectory("/db");
    store = StartedStore(faults);
    store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  }
  void Open() {
    store->OpenFileblock(&fb, kBase);
    ASSERT_TRUE(store->Status().Ok) << Error();
  }
  void AddDirectories(int from, int to) {
    for (int i = from; i <= to; ++i) {
      RecordRef ref = 0;
      Text key = "C:\\" + Text(200, 'P') + DecimalText(i);
      store->AddRecord(fb, &ref, MakeRecord(key));
      store->AddKey(fb, 1, ref, key);
      store->AddKey(fb, 2, ref, "C:\\S" + DecimalText(i));
      ASSERT_TRUE(store->Status().Ok) << Error() << " at " << i;
    }
  }
  [[nodiscard]] int16_t Error() const { return store->Status().ErrorNumber; }
  // Opens the files again on the host itself.
  [[nodiscard]] int16_t OpenOnHost() {
    Store s(host);
    s.InitStore(kMinimumCacheRequest);
    FileblockHandle h;
    s.OpenFileblock(&h, kBase);
    return s.Status().ErrorNumber;
  }

  platform::MemoryHost host;
  platform::FaultInjectingFileSystem faults;
  std::unique_ptr<Store> store;
  FileblockHandle fb;
};

TEST_F(FaultsTest, FailedOpenOfTheDataFileMapsItsDosCode) {
  struct Case {
    platform::DosCode code;
    int16_t expect;
  };
  for (Case c : {Case{3, 9900}, Case{4, 9901}, Case{12, 9908}, Case{21, 10110}, Case{32, 10140},
                 Case{5, 10140}}) {
    faults.FailOpen(1, c.code);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), c.expect) << "code " << c.code;
    EXPECT_TRUE(fb.Empty());
  }
}

TEST_F(FaultsTest, FailedOpenOfTheIndexFileIsADefectUnlessNotReadyOrTooMany) {
  struct Case {
    platform::DosCode code;
    int16_t expect;
  };
  for (Case c : {Case{4, 9901}, Case{21, 10110}, Case{2, 10010}, Case{3, 10010}, Case{32, 10010}}) {
    faults.FailOpen(2, c.code);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), c.expect) << "code " << c.code;
  }
  // Nothing was left held: the files open again.
  Open();
}

TEST_F(FaultsTest, FailedRecordWriteLeavesTheRecordChainAsItWas) {
  Open();
  AddDirectories(1, 3);
  store->DeleteRecord(fb, 2);
  faults.FailWrite(1, 6);
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("lost"));
  EXPECT_EQ(Error(), kErrInvalidHandle);
  faults.SetDiskFull(true);
  store->AddRecord(fb, &ref, MakeRecord("lost"));
  EXPECT_EQ(Error(), kErrWrite);
  faults.SetDiskFull(false);
  store->AddRecord(fb, &ref, MakeRecord("kept"));
  EXPECT_EQ(ref, 2);  // the deleted slot is still the head of the chain
  store->AddRecord(fb, &ref, MakeRecord("kept"));
  EXPECT_EQ(ref, 4);
  store->CloseFileblock(&fb);
  EXPECT_TRUE(store->Status().Ok);
  EXPECT_EQ(OpenOnHost(), kErrFileDefect);  // a failure happened in the session
}

TEST_F(FaultsTest, ShortWriteIsAWriteError) {
  Open();
  faults.ShortenWrite(2);  // the UpdateMark passes, the record is cut
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("cut"));
  EXPECT_EQ(Error(), kErrWrite);
}

TEST_F(FaultsTest, FailedWriteBackAtCloseKeepsTheFileblockOpen) {
  Open();
  AddDirectories(1, 20);
  faults.FailWrite(1, 6);
  store->CloseFileblock(&fb);
  EXPECT_EQ(Error(), kErrInvalidHandle);
  EXPECT_FALSE(fb.Empty());
  ASSERT_NE(store->FindOpen(fb), nullptr);
  // The next close writes the rest, but the failure keeps the UpdateMark.
  store->CloseFileblock(&fb);
  EXPECT_TRUE(store->Status().Ok) << Error();
  EXPECT_TRUE(fb.Empty());
  EXPECT_EQ(OpenOnHost(), kErrFileDefect);
  Patch(host, kDat, kUpdateMarkOffset, Text(1, '\0'));
  InvariantReport report = CheckInvariants(host, kBase);
  EXPECT_TRUE(report.Ok()) << report.Summary();
  EXPECT_EQ(report.trees[0].entries, 20);
}

TEST_F(FaultsTest, FailedWriteOfAnEvictedPageFailsTheOperationThatNeededTheBuffer) {
  Open();
  AddDirectories(1, 400);  // more changed pages than the 8 buffers hold
  int16_t seen = 0;
  for (int i = 401; i <= 600 && seen == 0; ++i) {
    RecordRef ref = 0;
    Text key = "C:\\" + Text(200, 'P') + DecimalText(i);
    store->AddRecord(fb, &ref, MakeRecord(key));
    faults.FailWrite(1, 6);  // the key's only write is a page leaving its buffer
    store->AddKey(fb, 1, ref, key);
    if (!store->Status().Ok) seen = Error();
    faults.FailWrite(0, 0);
  }
  EXPECT_EQ(seen, kErrInvalidHandle);
}

TEST_F(FaultsTest, FailedReadOfAPageReportsItsNumber) {
  Open();
  AddDirectories(1, 5);
  store->CloseFileblock(&fb);
  Open();
  faults.FailRead(1, 21);
  RecordRef ref = 0;
  store->FindKey(fb, 1, &ref, "C:\\X");
  EXPECT_EQ(Error(), kErrDriveNotReady);
  faults.FailRead(1, 0);  // a short read
  store->FindKey(fb, 2, &ref, "C:\\X");
  EXPECT_EQ(Error(), kErrRead);
}

TEST_F(FaultsTest, FailedFileCloseReleasesTheFileblockWith10160) {
  Open();
  faults.FailCloses(6);
  store->CloseFileblock(&fb);
  EXPECT_EQ(Error(), kErrNotClosed);
  EXPECT_TRUE(fb.Empty());
  faults.FailCloses(0);
  Open();
}

TEST_F(FaultsTest, FailedCreationLeavesNoFiles) {
  faults.FailOpen(1, 3);
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  EXPECT_EQ(Error(), kErrInvalidPath);
  EXPECT_FALSE(host.FileExists(kDat));
  faults.FailOpen(2, 4);
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  EXPECT_EQ(Error(), kErrTooManyOpenFiles);
  EXPECT_FALSE(host.FileExists(kDat));
  EXPECT_FALSE(host.FileExists(kIx));
  faults.SetDiskFull(true);
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  EXPECT_EQ(Error(), kErrWrite);
  EXPECT_FALSE(host.FileExists(kDat));
  EXPECT_FALSE(host.FileExists(kIx));
}

TEST_F(FaultsTest, ExitStoreStaysStartedWhenACloseFails) {
  Open();
  AddDirectories(1, 3);
  faults.FailWrite(1, 6);
  store->ExitStore();
  EXPECT_EQ(Error(), kErrInvalidHandle);
  EXPECT_TRUE(store->Started());
  store->ExitStore();
  EXPECT_TRUE(store->Status().Ok);
  EXPECT_FALSE(store->Started());
}

TEST_F(FaultsTest, DriveNotReadyOnTheHostIs10110) {
  Open();
  store->CloseFileblock(&fb);
  host.FailPath("/db", 21);
  store->OpenFileblock(&fb, kBase);
  EXPECT_EQ(Error(), kErrDriveNotReady);
}

}  // namespace
}  // namespace zev::isam
