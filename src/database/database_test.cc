#include "database/database.h"

#include <gtest/gtest.h>

#include <span>

#include "database/database_testutil.h"
#include "isam/errors.h"
#include "isam/reorg.h"

namespace zev {
namespace {

TEST(StoreErrorLineTest, NumberThenTextOfTheError) {
  EXPECT_EQ(StoreErrorLine(10230), "Btree error 10230 : Cannot add duplicate key");
  // The text comes from isam::ErrorText, so this line checks how number and text are joined and
  // does not pin the store's wording.
  EXPECT_EQ(StoreErrorLine(10010), "Btree error 10010 : " + isam::ErrorText(10010));
  // A number without a text ends with " : "; the number keeps its sign.
  EXPECT_EQ(StoreErrorLine(12345), "Btree error 12345 : ");
  EXPECT_EQ(StoreErrorLine(-2), "Btree error -2 : ");
}

TEST_F(DatabaseTest, StartAndStopFollowTheStoreState) {
  EXPECT_FALSE(db->StoreStarted());
  // Stopping a store that was not started must be harmless, because an ending run may stop it
  // whatever state it reached.
  db->StopStore();  // nothing to stop
  db->StartStore();
  EXPECT_TRUE(db->StoreStarted());
  EXPECT_TRUE(store->Started());
  db->StopStore();
  EXPECT_FALSE(db->StoreStarted());
  EXPECT_FALSE(store->Started());
}

TEST_F(DatabaseTest, StartStoreWithoutMemoryForEightBuffersEnds10000) {
  // The Database was built on the old store, so it is destroyed before that store is replaced,
  // then built again on the new one.
  db.reset();
  // Seven buffers of 16424 bytes make 114968; eight would need 131392, so the budget is one buffer
  // short.
  store = std::make_unique<isam::Store>(*faults, /*memoryBudget=*/7 * 16424);
  db = std::make_unique<Database>(settings, *dos, *console, *store);
  Ending e = EndingOf([&] { db->StartStore(); });
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.run.message, StoreErrorLine(10000));
  EXPECT_EQ(e.run.exitCode, kExitMessage);
  // A start that failed must not leave the store marked as started.
  EXPECT_FALSE(db->StoreStarted());
}

TEST_F(DatabaseTest, OpenWithoutDatabaseEndsWithItsOwnLine) {
  db->StartStore();
  Ending e = EndingOf([&] { db->OpenDatabase(); });
  ASSERT_TRUE(e.ended);
  // Written out in full because this message has its own form: a comma and advice follow the
  // number, where StoreErrorLine would put " : " and the error's text.
  EXPECT_EQ(e.run.message, "Btree error 9903, database not found, use ZEV SCAN to create");
  EXPECT_FALSE(db->DatabaseOpen());
}

TEST_F(DatabaseTest, CreateLeavesTheDatabaseClosedAndOpenOpensIt) {
  db->StartStore();
  db->CreateDatabase();
  // Creating writes both files but leaves no open handle, so callers must follow CreateDatabase
  // with OpenDatabase before they touch records.
  EXPECT_FALSE(db->DatabaseOpen());
  EXPECT_TRUE(host.FileExists("/c/db/ZEV.DAT"));
  EXPECT_TRUE(host.FileExists("/c/db/ZEV.IX"));
  db->OpenDatabase();
  EXPECT_TRUE(db->DatabaseOpen());
  EXPECT_FALSE(db->DatabaseHandle().Empty());
  db->CloseDatabase();
  EXPECT_FALSE(db->DatabaseOpen());
  db->CloseDatabase();  // nothing to close
}

TEST_F(DatabaseTest, AddingTheSameDirectoryTwiceAddsItOnce) {
  CreateAndOpen();
  // The host has no C:\TOOLS yet. A directory that cannot be found is still recorded, with an
  // empty description.
  EXPECT_TRUE(db->AddDirectory(RecordOf("C:\\TOOLS")));
  EXPECT_EQ(db->TotalAddCount(), 1);
  EXPECT_EQ(db->DriveAddCount(), 1);
  // The directory and its description file appear after the first add. The refused second add must
  // not go back and fill in the stored record, so the description checked below is still empty.
  host.AddDirectory("/c/TOOLS");
  host.AddFile("/c/TOOLS/ZEV.DES", "later");
  EXPECT_FALSE(db->AddDirectory(RecordOf("C:\\TOOLS")));
  EXPECT_EQ(db->TotalAddCount(), 1);
  EXPECT_EQ(db->DriveAddCount(), 1);
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Description, "");
}

TEST_F(DatabaseTest, EitherKeyPresentRefusesTheRecord) {
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\Program Files", "C:\\PROGRA~1")));
  // A new long path with a short path already stored; the next line is the reverse. One match is
  // enough to refuse the record.
  EXPECT_FALSE(db->AddDirectory(RecordOf("C:\\Programs New", "C:\\PROGRA~1")));
  EXPECT_FALSE(db->AddDirectory(RecordOf("C:\\Program Files", "C:\\PROGRA~2")));
  EXPECT_EQ(db->TotalAddCount(), 1);
  EXPECT_EQ(Records().size(), 1u);
  // The counters count what was added; SCAN resets the drive's before a drive.
  db->ResetDriveAddCount();
  // Uses the long path of the first refused record and the short path of the second. If either
  // refusal had left its new key in the index, this add would be refused too.
  EXPECT_TRUE(db->AddDirectory(RecordOf("C:\\Programs New", "C:\\PROGRA~2")));
  EXPECT_EQ(db->DriveAddCount(), 1);
  EXPECT_EQ(db->TotalAddCount(), 2);
}

TEST_F(DatabaseTest, KeysAreTrimmedWhileTheFieldKeepsItsBlanks) {
  CreateAndOpen();
  // The blanks differ in the two fields, but both trim to the key C:\X, so both keys lead to the
  // same record number.
  ASSERT_TRUE(db->AddDirectory(RecordOf(" C:\\X ", "C:\\X  ")));
  isam::RecordRef ref = Lookup(LongPathKey, "C:\\X");
  EXPECT_NE(ref, 0);
  EXPECT_EQ(Lookup(ShortPathKey, "C:\\X"), ref);
  // The index holds the trimmed text, so a search with the blanks finds nothing and Lookup gives
  // 0. Callers must trim before they search.
  EXPECT_EQ(Lookup(LongPathKey, " C:\\X "), 0);
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].LongPath, " C:\\X ");
  EXPECT_EQ(records[0].ShortPath, "C:\\X  ");
  // Keys compare as bytes: another case is another directory.
  EXPECT_TRUE(db->AddDirectory(RecordOf("C:\\x")));
}

// One description file and the description its directory should get. The `what` text is printed on
// failure, because the generated test names carry just an index.
struct DescriptionCase {
  const char* what;
  Text contents;
  Text expected;
};

class DescriptionTest : public DatabaseTest,
                        public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTest, FirstThirtyCharactersOfTheFirstLine) {
  host.AddDirectory("/c/DOCS");
  // The file has to exist before the add, since the description is read while the record is being
  // added.
  host.AddFile("/c/DOCS/ZEV.DES", GetParam().contents);
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\DOCS")));
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Description, GetParam().expected) << GetParam().what;
}

// The limit is 30 characters, blanks counted and kept: "Tools and  more tools for the " is exactly
// 30 with its last blank, and the second blank before "build" is cut. In the 300-character line,
// 29 a's and the b fill the field and no c gets in. The literal with \x1a is split in two because
// the hex escape would otherwise swallow the first letters of "after".
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    ::testing::Values(DescriptionCase{"short line", "Letters\r\nsecond", "Letters"},
                      DescriptionCase{"40 characters, blanks included",
                                      "Tools and  more tools for the  build ok!",
                                      "Tools and  more tools for the "},
                      DescriptionCase{"300-character first line",
                                      Text(29, 'a') + "b" + Text(270, 'c'), Text(29, 'a') + "b"},
                      DescriptionCase{"line feed ends the line", "Unix\nnext line", "Unix"},
                      DescriptionCase{"end-of-file mark ends it",
                                      "Old\x1a"
                                      "after",
                                      "Old"},
                      DescriptionCase{"carriage return alone", "Mac\rnext", "Mac"},
                      DescriptionCase{"no line end", "Only text", "Only text"},
                      DescriptionCase{"empty file", "", ""},
                      DescriptionCase{"empty first line", "\r\nsecond", ""},
                      DescriptionCase{"large file", Text(1 << 20, 'z'), Text(30, 'z')},
                      DescriptionCase{"high bytes kept", "Caf\xE9 \xFF", "Caf\xE9 \xFF"}),
    [](const ::testing::TestParamInfo<DescriptionCase>& param) {
      // Test names may not contain blanks or punctuation, so the index is used in place of the
      // `what` text.
      return "Case" + std::to_string(param.index);
    });

TEST_F(DatabaseTest, TheRootsDescriptionComesFromTheRootsFile) {
  // The root's path already ends in a backslash, unlike those of other directories, so the file
  // name is joined to it differently.
  host.AddFile("/c/ZEV.DES", "Drive C");
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\")));
  EXPECT_EQ(Records()[0].Description, "Drive C");
}

TEST_F(DatabaseTest, DescriptionFileThatIsNoFileGivesNoDescription) {
  host.AddDirectory("/c/A/ZEV.DES");  // a directory
  host.AddDirectory("/c/B");
  host.AddSpecial("/c/B/ZEV.DES");  // a FIFO: never read, never waited on
  host.AddDirectory("/c/C");
  host.AddFile("/c/C/ZEV.DES", "unreadable");
  // Makes access to an otherwise ordinary file fail, as opposed to the file being missing or of
  // the wrong kind.
  host.FailPath("/c/C/ZEV.DES", 5);
  host.AddDirectory("/c/D");
  host.AddSymlink("/c/D/ZEV.DES", "/c/nowhere");
  CreateAndOpen();
  // C:\E was not created on the host, so a missing directory is covered too. In each of the five
  // cases the add must succeed, as a description is optional.
  for (const char* p : {"C:\\A", "C:\\B", "C:\\C", "C:\\D", "C:\\E"}) {
    ASSERT_TRUE(db->AddDirectory(RecordOf(p))) << p;
  }
  for (const DirRecord& r : Records()) EXPECT_EQ(r.Description, "") << r.ShortPath;
}

TEST_F(DatabaseTest, WithoutADescriptionFileTheCallersDescriptionStays) {
  host.AddDirectory("/c/X");
  CreateAndOpen();
  DirRecord r = RecordOf("C:\\X");
  // C:\X has no ZEV.DES, so nothing replaces the text the caller passed in.
  r.Description = "given";
  ASSERT_TRUE(db->AddDirectory(r));
  EXPECT_EQ(Records()[0].Description, "given");
}

TEST_F(DatabaseTest, TheDescriptionIsReadFromTheShortPathsDirectory) {
  host.AddDirectory("/c/Long Name");
  host.AddFile("/c/Long Name/ZEV.DES", "from the short path");
  CreateAndOpen();
  // Drive 3 is C, counting A as 1. The check makes sure the drive mapping works before the alias
  // is asked for.
  Text shortForm = dos->GetCurrentDirectory(3);  // C:\ while we are at the root
  ASSERT_EQ(shortForm, "C:\\");
  Text alias;
  // The alias is taken from the host instead of being written out, so the test does not depend on
  // how aliases are numbered.
  ASSERT_EQ(dos->ShortPathName(true, "C:\\Long Name", &alias), platform::kDosOk);
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\Long Name", alias)));
  EXPECT_EQ(Records()[0].Description, "from the short path");
  // A long path naming a directory with a description does not count.
  host.AddDirectory("/c/OTHER");
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\Long Name\\..", "C:\\OTHER")));
  // Records come in long path order. "C:\Long Name" is the beginning of "C:\Long Name\..", so it
  // sorts first and the new record is at index 1.
  EXPECT_EQ(Records()[1].Description, "");
}

TEST_F(DatabaseTest, DeleteOfAnAbsentDirectoryIsFalseAndChangesNothing) {
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\KEEP")));
  // LongNameMode decides which key the search uses: the long path when true, the short path when
  // false. An absent directory must give false by either route, and not end the run.
  for (bool longNames : {false, true}) {
    settings.LongNameMode = longNames;
    EXPECT_FALSE(db->DeleteDirectory(RecordOf("C:\\GONE")));
  }
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(DatabaseTest, DeleteRemovesTheRecordAndBothKeys) {
  for (bool longNames : {false, true}) {
    settings.LongNameMode = longNames;
    // The second pass needs an empty database: creating one replaces what the first pass left, or
    // the adds below would be refused as duplicates.
    CreateAndOpen();
    ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\Program Files", "C:\\PROGRA~1")));
    ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\KEEP")));
    // Taken after the adds and compared after the delete. The counter tells how many records were
    // added, so a delete must not lower it, and the comparison holds whatever the first pass left
    // in it.
    int32_t total = db->TotalAddCount();
    EXPECT_TRUE(db->DeleteDirectory(RecordOf("C:\\Program Files", "C:\\PROGRA~1")));
    // Both keys must go whichever one found the record. A key left behind would point at a freed
    // slot and would make the later add fail.
    EXPECT_EQ(Lookup(LongPathKey, "C:\\Program Files"), 0);
    EXPECT_EQ(Lookup(ShortPathKey, "C:\\PROGRA~1"), 0);
    std::vector<DirRecord> records = Records();
    ASSERT_EQ(records.size(), 1u) << longNames;
    EXPECT_EQ(records[0].ShortPath, "C:\\KEEP");
    EXPECT_EQ(db->TotalAddCount(), total);
    // The directory can be added again.
    EXPECT_TRUE(db->AddDirectory(RecordOf("C:\\Program Files", "C:\\PROGRA~1")));
    Finish();
  }
}

TEST_F(DatabaseTest, DeleteRemovesTheStoredKeysWhenTheCallersOtherFormDiffers) {
  // Found by one key; the caller's other text is not the stored one (a long
  // path stored in mixed case, or a short alias that has changed since).
  struct {
    bool longNames;
    DirRecord stored;
    DirRecord caller;
  } cases[] = {
      {false, RecordOf("C:\\Work", "C:\\WORK"), RecordOf("C:\\WORK", "C:\\WORK")},
      {true, RecordOf("C:\\Long Name", "C:\\LONGNA~1"), RecordOf("C:\\Long Name", "C:\\LONGNA~2")},
  };
  // In the first case the search by short path C:\WORK succeeds, but the stored long key is
  // C:\Work and the caller says C:\WORK. In the second the long path matches and the aliases
  // differ, ~1 against ~2. The key that was not searched for therefore has to be taken from the
  // stored record.
  for (const auto& c : cases) {
    settings.LongNameMode = c.longNames;
    CreateAndOpen();
    ASSERT_TRUE(db->AddDirectory(c.stored));
    EXPECT_TRUE(db->DeleteDirectory(c.caller));
    EXPECT_EQ(Lookup(LongPathKey, c.stored.LongPath), 0);
    EXPECT_EQ(Lookup(ShortPathKey, c.stored.ShortPath), 0);
    EXPECT_TRUE(Records().empty());
    Finish();
    // Nothing failed, so the database opens again.
    db->StartStore();
    // A database marked by an earlier store failure is refused on opening, so an open that does
    // not throw shows that neither removal hit an error.
    db->OpenDatabase();
    Finish();
  }
}

TEST_F(DatabaseTest, ASearchFailureOtherThanNotFoundEndsTheRun) {
  CreateAndOpen();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\D" + std::to_string(i))));
  }
  Finish();
  db->StartStore();
  db->OpenDatabase();
  faults->FailRead(1, 21);  // the drive is not ready when the index is read
  // The run ends inside: there is no result to look at.
  Ending e = EndingOf([&] { (void)db->DeleteDirectory(RecordOf("C:\\D7")); });
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.run.message, StoreErrorLine(isam::kErrDriveNotReady));
}

TEST_F(DatabaseTest, AStoreFailureEndsTheRunAndTheDatabaseStaysMarked) {
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\ONE")));
  faults->SetDiskFull(true);
  Ending e = EndingOf([&] { (void)db->AddDirectory(RecordOf("C:\\TWO")); });  // ends inside
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.run.message, StoreErrorLine(isam::kErrWrite));
  EXPECT_EQ(e.run.exitCode, kExitMessage);
  faults->SetDiskFull(false);
  Finish();
  EXPECT_FALSE(db->DatabaseOpen());
  db->StartStore();
  Ending reopen = EndingOf([&] { db->OpenDatabase(); });
  ASSERT_TRUE(reopen.ended);
  EXPECT_EQ(reopen.run.message, StoreErrorLine(isam::kErrFileDefect));
}

TEST_F(DatabaseTest, AFailedCloseIsAttemptedOnce) {
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\ONE")));
  faults->SetDiskFull(true);
  Ending e = EndingOf([&] { db->CloseDatabase(); });
  ASSERT_TRUE(e.ended);
  // rfind with position 0 tests whether the message starts with the prefix. The number is left
  // open, because the test is not about which write fails first.
  EXPECT_EQ(e.run.message.rfind("Btree error ", 0), 0u) << e.run.message;
  // The database counts as closed even though closing failed. Without this, the close at the end
  // of the run would fail again and throw a second time.
  EXPECT_FALSE(db->DatabaseOpen());
  // The close the end of the run makes does nothing now.
  EXPECT_FALSE(EndingOf([&] { db->CloseDatabase(); }).ended);
}

// Another run's view of the locks: whether it could take the writer lock
// and then the access lock exclusively now, without waiting.
struct OtherRun {
  explicit OtherRun(platform::Host& host, const Settings& settings, platform::Console& console)
      : dos(host), store(dos), database(settings, dos, console, store) {}
  bool CouldChange() {
    DatabaseLock writer = database.TryLockForWriting();
    return writer && database.TryBeginChange();
  }
  bool CouldRead() {
    return !EndingOf([&] { DatabaseLock reading = database.BeginReading(); }).ended;
  }
  platform::DosServices dos;
  Store store;
  Database database;
};

// Every lock is held by a scope object: it goes with the object (or its
// Release), nested holds of one kind keep it to the last, and a run that
// unwinds with its files open for writing keeps it until they are closed.
TEST_F(DatabaseTest, EachLockGoesWithItsScopeObject) {
  OtherRun other(host, settings, *console);
  {
    DatabaseLock writer = db->LockForWriting();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(other.CouldChange());
    EXPECT_TRUE(other.CouldRead()) << "the writer lock alone keeps no reader out";
    {
      DatabaseLock again = db->TryLockForWriting();
      EXPECT_TRUE(again) << "a nested hold of the run's own lock";
    }
    EXPECT_FALSE(other.CouldChange()) << "the outer hold keeps it";
    DatabaseLock change = db->BeginChange();
    EXPECT_FALSE(other.CouldRead());
    change.Release();
    EXPECT_TRUE(other.CouldRead());
  }
  EXPECT_TRUE(other.CouldChange());
  {
    DatabaseLock reading = db->BeginReading();
    EXPECT_FALSE(other.CouldChange());
  }
  EXPECT_TRUE(other.CouldChange());
  // A change that fails half way: its locks' objects go as the run unwinds,
  // with the files still open; they stay taken until the close at the end
  // of the run has written the files back.
  Ending failed = EndingOf([&] {
    DatabaseLock writer = db->LockForWriting();
    DatabaseLock change = db->BeginChange();
    CreateAndOpen();
    TerminateWithMessage("failed");
  });
  ASSERT_TRUE(failed.ended);
  EXPECT_TRUE(db->DatabaseOpen());
  EXPECT_FALSE(other.CouldRead());
  EXPECT_FALSE(other.CouldChange());
  Finish();
  EXPECT_TRUE(other.CouldRead());
  EXPECT_TRUE(other.CouldChange());
}

// The records a LiveRecordWalk of the open database steps to: (number, long
// path) in the order of the walk.
std::vector<std::pair<RecordRef, Text>> Walked(Database& db) {
  std::vector<std::pair<RecordRef, Text>> out;
  // Next must have returned true before Ref and Bytes are used, and the bytes are decoded at once
  // into a text of their own.
  LiveRecordWalk walk(db);
  while (walk.Next()) out.emplace_back(walk.Ref(), DecodeDirRecord(walk.Bytes()).LongPath);
  return out;
}

TEST_F(DatabaseTest, TheWalkStepsToTheLiveRecordsInLongPathOrder) {
  CreateAndOpen();
  // Records are numbered from 1 in the order added: B is 1, A is 2, GONE is 3, D is 4 and FREED is
  // 5. The walk should give A, B, D, so its numbers run 2, 1, 4.
  for (const char* p : {"C:\\B", "C:\\A", "C:\\GONE", "C:\\D", "C:\\FREED"}) {
    ASSERT_TRUE(db->AddDirectory(RecordOf(p)));
  }
  // Deleted through key 2, so that key 1's cursor stays where the open left it.
  ASSERT_TRUE(db->DeleteDirectory(RecordOf("C:\\GONE")));
  // A slot freed behind the index's back: its entries still lead there.
  RecordRef freed = Lookup(LongPathKey, "C:\\FREED");
  // Goes past DeleteDirectory to the store, which frees the slot and leaves the keys alone. The
  // walk must notice the deleted slot and step over it.
  store->DeleteRecord(db->DatabaseHandle(), freed);
  ASSERT_TRUE(store->Status().Ok);
  Finish();
  db->StartStore();
  db->OpenDatabase();
  using W = std::vector<std::pair<RecordRef, Text>>;
  // GONE is missing because its keys were removed, FREED because its slot is no longer live
  // although a key still leads to it.
  EXPECT_EQ(Walked(*db), (W{{2, "C:\\A"}, {1, "C:\\B"}, {4, "C:\\D"}}));
  // At the end the cursor starts over: a second walk sees the same.
  EXPECT_EQ(Walked(*db), (W{{2, "C:\\A"}, {1, "C:\\B"}, {4, "C:\\D"}}));
  Finish();
}

// Files made with another record length or other keys would have their
// records read as other records: they are refused at open as the defect
// REORG reports, for reading and for writing, and nothing is written.
TEST_F(DatabaseTest, FilesOfAnotherLayoutAreRefusedAtOpenUnchanged) {
  struct Layout {
    int32_t recordLength;
    int keyCount;
    isam::KeyDefinitions keys;
  };
  const isam::KeyDefinitions shorterKey1 = {{{200, 0}, {kMaxShortPath + 1, 0}}};
  const isam::KeyDefinitions duplicates = {{{kMaxLongPath, 0}, {kMaxShortPath + 1, 1}}};
  const Layout layouts[] = {
      {300, kDirRecordKeyCount, DirRecordKeys},
      {400, kDirRecordKeyCount, DirRecordKeys},
      {static_cast<int32_t>(kDirRecordSize), 1, DirRecordKeys},
      {static_cast<int32_t>(kDirRecordSize), kDirRecordKeyCount, shorterKey1},
      {static_cast<int32_t>(kDirRecordSize), kDirRecordKeyCount, duplicates},
  };
  for (const Layout& l : layouts) {
    for (bool forReading : {false, true}) {
      db->StartStore();
      store->CreateFileblock(settings.DatabaseBaseName, l.recordLength, l.keyCount, l.keys);
      ASSERT_TRUE(store->Status().Ok);
      const Text dat = host.Contents("/c/db/ZEV.DAT");
      const Text ix = host.Contents("/c/db/ZEV.IX");
      Ending e = EndingOf([&] { forReading ? db->OpenDatabaseForReading() : db->OpenDatabase(); });
      ASSERT_TRUE(e.ended) << l.recordLength << " " << l.keyCount;
      EXPECT_EQ(e.run.message, StoreErrorLine(isam::kErrFileDefect));
      EXPECT_FALSE(db->DatabaseOpen());
      EXPECT_EQ(host.Contents("/c/db/ZEV.DAT"), dat);
      EXPECT_EQ(host.Contents("/c/db/ZEV.IX"), ix);
      Finish();
    }
  }
}

// An entry that leads to a slot holding another text, or a live record that
// is not indexed under both of its texts: the files disagree, and RD's delete
// ends with the defect line before it changes anything (never "deleted" for
// a change that would not be in the files).
TEST_F(DatabaseTest, DeletingWhereTheIndexAndTheRecordDisagreeEndsWithTheDefectUnchanged) {
  for (int damage : {0, 1}) {
    CreateAndOpen();
    ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\A")));
    ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\B")));
    if (damage == 1) {
      // Record 1 loses its key-1 entry (RD finds it by key 2 here).
      store->DeleteKey(db->DatabaseHandle(), LongPathKey, 1, "C:\\A");
      ASSERT_TRUE(store->Status().Ok);
    }
    Finish();
    if (damage == 0) {
      // Record 1's slot now holds another short path than its entry.
      Text dat = host.Contents("/c/db/ZEV.DAT");
      dat[kDirRecordSize + 260 + 4] = 'Z';
      host.AddFile("/c/db/ZEV.DAT", dat);
    }
    const Text dat = host.Contents("/c/db/ZEV.DAT");
    const Text ix = host.Contents("/c/db/ZEV.IX");
    db->StartStore();
    db->OpenDatabase();
    Ending e = EndingOf([&] { (void)db->DeleteDirectory(RecordOf("C:\\A")); });
    ASSERT_TRUE(e.ended) << damage;
    EXPECT_EQ(e.run.message, StoreErrorLine(isam::kErrFileDefect)) << damage;
    Finish();
    EXPECT_EQ(host.Contents("/c/db/ZEV.DAT"), dat) << damage;
    EXPECT_EQ(host.Contents("/c/db/ZEV.IX"), ix) << damage;
  }
}

TEST_F(DatabaseTest, AFailedReadIsNoRecordAndLeavesTheRunGoing) {
  CreateAndOpen();
  ASSERT_TRUE(db->AddDirectory(RecordOf("C:\\ONE")));
  std::optional<DirRecord> read;
  // The database holds one record, so number 2 does not exist. ReadDirectory gives an empty
  // optional where other operations would end the run, and the caller decides what to do.
  Ending e = EndingOf([&] { read = db->ReadDirectory(2); });
  EXPECT_FALSE(e.ended);
  EXPECT_FALSE(read.has_value());
  EXPECT_EQ(db->StoreFailureLine(), StoreErrorLine(isam::kErrRead));
  // The earlier failure does not stick: the next read of a good record works.
  ASSERT_TRUE(db->ReadDirectory(1).has_value());
  EXPECT_EQ(db->ReadDirectory(1)->LongPath, "C:\\ONE");
}

TEST_F(DatabaseTest, TheFilesAreNamedAsTheStoreNamesThem) {
  // An extension in the base name is replaced, and a semicolon separates the place of the data
  // file from that of the index. The last base is 263 characters long, too long to name a file,
  // and gives two empty names.
  struct {
    Text base;
    Text data;
    Text index;
  } cases[] = {
      {"C:\\DB\\ZEV", "C:\\DB\\ZEV.DAT", "C:\\DB\\ZEV.IX"},
      {"C:\\DB\\ZEV.OLD", "C:\\DB\\ZEV.DAT", "C:\\DB\\ZEV.IX"},
      {"C:\\D;D:\\I", "C:\\D.DAT", "D:\\I.IX"},
      {"C:\\" + Text(260, 'A'), "", ""},
  };
  for (const auto& c : cases) {
    // The setting is changed after the Database was built and with the store stopped. Files works
    // from the current setting and needs no running store.
    settings.DatabaseBaseName = c.base;
    DatabaseFiles files = db->Files();
    EXPECT_EQ(files.data, c.data) << c.base;
    EXPECT_EQ(files.index, c.index) << c.base;
  }
}

TEST_F(DatabaseTest, AFailedReorganisationStepIsReportedWithoutEndingTheRun) {
  db->StartStore();  // and no database there
  // Starts as true, so that the false checked below must have come from the call.
  bool restructured = true;
  Ending e = EndingOf([&] { restructured = db->RestructureDatabase(); });
  EXPECT_FALSE(e.ended);
  EXPECT_FALSE(restructured);
  EXPECT_EQ(db->StoreFailureLine(), StoreErrorLine(isam::kErrReorgDataFileNotFound));
  IndexRebuild rebuilt;
  e = EndingOf([&] { rebuilt = db->RebuildIndex(); });
  EXPECT_FALSE(e.ended);
  EXPECT_FALSE(rebuilt.ok);
  // With no data file nothing was rebuilt, so there can be no report of duplicates either.
  EXPECT_FALSE(rebuilt.duplicatesReported);
  db->StopStore();
}

// Key 1 is the trimmed long path and key 2 the short path. The long path here ends in a blank that
// the key must lose, as it does when a record is added, or a rebuilt index would not match later
// searches.
TEST(BuildReorgKeyTest, Keys) {
  DirRecord r = RecordOf("C:\\NAME ENDS IN A BLANK ", "C:\\NAMEEN~1");
  DirRecordBytes b = EncodeDirRecord(r);
  struct Case {
    int keyNumber;
    size_t length;
    bool ok;
    Text key;
  } cases[] = {
      {1, kDirRecordSize, true, "C:\\NAME ENDS IN A BLANK"},
      {2, kDirRecordSize, true, "C:\\NAMEEN~1"},
      {3, kDirRecordSize, false, ""},
      {0, kDirRecordSize, false, ""},
      {1, kDirRecordSize - 1, false, ""},
  };
  // Key numbers 0 and 3 lie just outside the valid range, and 358 bytes is one short of a record.
  // Each must clear Ok and give an empty key, not a key made from partial data.
  for (const Case& c : cases) {
    isam::StoreStatus status;
    Text key = BuildReorgKey(std::span<const uint8_t>(b.data(), c.length), c.keyNumber, status);
    EXPECT_EQ(status.Ok, c.ok) << c.keyNumber;
    EXPECT_EQ(key, c.key) << c.keyNumber;
  }
}

TEST_F(DatabaseTest, RecordCurrentDirectoryAddsANewDirectoryOnce) {
  settings.LongNameMode = true;
  host.AddDirectory("/c/Long Name");
  CreateAndOpen();
  // RecordCurrentDirectory starts the store, opens the database and shuts both down again, so it
  // must find them closed.
  Finish();
  // The alias may be numbered differently on the host, so the long name is tried if the short one
  // fails. Either way the current directory ends up the same.
  ASSERT_EQ(dos->ChangeDirectory("C:\\LONGNA~1") == platform::kDosOk ||
                dos->LongChangeDirectory("C:\\Long Name") == platform::kDosOk,
            true);
  host.ClearOutput();
  db->RecordCurrentDirectory();
  EXPECT_EQ(host.Stdout(), "\nDatabase updated\n");
  EXPECT_FALSE(db->StoreStarted());
  EXPECT_FALSE(db->DatabaseOpen());
  host.ClearOutput();
  // The directory is already recorded, so nothing is added and the update message is not printed
  // again.
  db->RecordCurrentDirectory();
  EXPECT_EQ(host.Stdout(), "");

  db->StartStore();
  db->OpenDatabase();
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].LongPath, "C:\\Long Name");
  EXPECT_EQ(records[0].ShortPath, dos->GetCurrentDirectory(0));
  // Guards the two checks above: if both forms were equal, they could not show that each went into
  // its own field.
  EXPECT_NE(records[0].ShortPath, records[0].LongPath);
}

TEST_F(DatabaseTest, RecordCurrentDirectoryWithoutLongNamesStoresTheShortForm) {
  settings.LongNameMode = false;
  host.AddDirectory("/c/Long Name");
  CreateAndOpen();
  Finish();
  ASSERT_EQ(dos->LongChangeDirectory("C:\\Long Name"), platform::kDosOk);
  db->RecordCurrentDirectory();
  db->StartStore();
  db->OpenDatabase();
  std::vector<DirRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  // Without long names the short form fills both fields, even though the directory was entered by
  // its long name.
  EXPECT_EQ(records[0].LongPath, records[0].ShortPath);
  EXPECT_EQ(records[0].ShortPath, dos->GetCurrentDirectory(0));
}

TEST_F(DatabaseTest, RecordCurrentDirectoryWithoutDatabaseEnds9903) {
  host.AddDirectory("/c/TOOLS");
  ASSERT_EQ(dos->ChangeDirectory("C:\\TOOLS"), platform::kDosOk);
  Ending e = EndingOf([&] { db->RecordCurrentDirectory(); });
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.run.message, "Btree error 9903, database not found, use ZEV SCAN to create");
  EXPECT_EQ(e.run.exitCode, kExitMessage);
  // The directory change made before the call stays in effect although the run ended with an
  // error.
  EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\TOOLS");
}

TEST_F(DatabaseTest, RecordCurrentDirectoryWithAutoUpdateOffTouchesNothing) {
  settings.AutoUpdate = false;
  host.ClearOutput();
  // No database exists here, so an attempt to open one would end the run with error 9903. That the
  // run goes on shows the setting is looked at first.
  EXPECT_FALSE(EndingOf([&] { db->RecordCurrentDirectory(); }).ended);
  EXPECT_FALSE(db->StoreStarted());
  EXPECT_FALSE(store->Started());
  EXPECT_EQ(host.Stdout(), "");
}

TEST_F(DatabaseTest, RecordCurrentDirectoryLeavesATooLongPathUnrecorded) {
  settings.LongNameMode = false;
  Text path = "/c";
  for (int i = 0; i < 8; ++i) {
    // Each name has eight characters and serves as its own alias. Eight parts of nine characters
    // with their separators, plus the drive and colon, make 74, over the limit of 67.
    path += "/DIRNAME" + std::to_string(i);
    host.AddDirectory(path);
  }
  CreateAndOpen();
  Finish();
  ASSERT_EQ(dos->LongChangeDirectory("C:" + path.substr(2)), platform::kDosOk);
  // SIZE_MAX lifts the length limit of the query, so the full form is measured and the test is
  // sure to be past 67.
  ASSERT_GT(dos->GetCurrentDirectory(0, SIZE_MAX).size(), kMaxShortPath);
  host.ClearOutput();
  db->RecordCurrentDirectory();
  EXPECT_EQ(host.Stdout(), "");
  db->StartStore();
  db->OpenDatabase();
  // The path is passed over silently: no message, no ended run and no shortened record.
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace zev
