// REORG in process on an in-memory host: its output and exit codes, the
// records before and after, duplicates, the save file and marked files.
#include "commands/reorg.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/settings.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/run_testutil.h"
#include "isam/format.h"
#include "isam/store.h"
#include "platform/dos/console.h"

namespace zev {
namespace {

constexpr char kDat[] = "/db/ZEV.DAT";
constexpr char kIx[] = "/db/ZEV.IX";
constexpr char kSav[] = "/db/ZEV.SAV";
constexpr char kMsg[] = "/db/ZEV.MSG";

using Outcome = RunOutcome;

DirRecord Dir(const Text& longPath, const Text& shortPath) {
  DirRecord r;
  r.LongPath = longPath;
  r.ShortPath = shortPath;
  return r;
}

Text Bytes(const DirRecord& r) {
  DirRecordBytes b = EncodeDirRecord(r);
  return Text(reinterpret_cast<const char*>(b.data()), b.size());
}

class ReorgTest : public RunFixture<> {
 protected:
  ReorgTest() {
    host.AddDirectory("/c");
    host.AddDirectory("/db");
    host.SetCurrentDirectoryPath("/c");
    host.SetEnvironment({"ZEVDRIVES=C=/c;Y=/db"});
    settings.DatabaseBaseName = "Y:\\ZEV";
    settings.LongNameMode = true;
  }

  void Build() { BuildRun(); }

  // A database holding `dirs`, added as the commands add them.
  void Create(const std::vector<DirRecord>& dirs) {
    Build();
    database->StartStore();
    database->CreateDatabase();
    database->OpenDatabase();
    for (const DirRecord& d : dirs) EXPECT_TRUE(database->AddDirectory(d));
    database->CloseDatabase();
    database->StopStore();
  }

  // Adds raw records with the store directly, each with whichever of its
  // keys is not present yet, as damaged files may hold them.
  void AddRaw(const std::vector<DirRecord>& dirs) {
    Build();
    database->StartStore();
    database->OpenDatabase();
    isam::FileblockHandle h = database->DatabaseHandle();
    for (const DirRecord& d : dirs) {
      isam::RecordRef ref = 0;
      store->AddRecord(h, &ref, Bytes(d));
      ASSERT_TRUE(store->Status().Ok);
      if (!store->KeyExists(h, LongPathKey, 0, d.LongPath)) {
        store->AddKey(h, LongPathKey, ref, d.LongPath);
      }
      if (!store->KeyExists(h, ShortPathKey, 0, d.ShortPath)) {
        store->AddKey(h, ShortPathKey, ref, d.ShortPath);
      }
    }
    database->CloseDatabase();
    database->StopStore();
  }

  void Delete(const DirRecord& d) {
    Build();
    database->StartStore();
    database->OpenDatabase();
    EXPECT_TRUE(database->DeleteDirectory(d));
    database->CloseDatabase();
    database->StopStore();
  }

  // REORG as a run does it, ended as the top of the program ends it.
  Outcome Reorg() {
    Build();
    host.ClearOutput();
    ReorgRun run{settings, *console, *database};
    return RunToEnd([&] { ReorgCommand(run); });
  }

  // (record number, long path) of every entry of key 1, in key order.
  std::vector<std::pair<isam::RecordRef, Text>> Entries(int key = LongPathKey) {
    Build();
    std::vector<std::pair<isam::RecordRef, Text>> out;
    database->StartStore();
    database->OpenDatabase();
    isam::RecordRef ref = 0;
    Text k;
    for (;;) {
      store->NextKey(database->DatabaseHandle(), key, &ref, &k);
      if (!store->Status().Ok) break;
      out.emplace_back(ref, k);
    }
    database->CloseDatabase();
    database->StopStore();
    return out;
  }

  Text ErrorsLine() {
    return Text(platform::GlyphText(platform::Glyph::kSquare, console->Utf8())) +
           " There were errors during REORG, see message file\n";
  }
};

TEST_F(ReorgTest, NoDeletedRecords_SameNumbersNothingPrintedExit0) {
  Create({Dir("C:\\B", "C:\\B"), Dir("C:\\A", "C:\\A"), Dir("C:\\C", "C:\\C")});
  auto before = Entries();
  Outcome o = Reorg();
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(Entries(), before);
  EXPECT_FALSE(host.FileExists(kMsg));
}

TEST_F(ReorgTest, AfterDeletions_RenumberedFromOneWithoutGaps) {
  Create(
      {Dir("C:\\A", "C:\\A"), Dir("C:\\B", "C:\\B"), Dir("C:\\C", "C:\\C"), Dir("C:\\D", "C:\\D")});
  Delete(Dir("C:\\A", "C:\\A"));
  Delete(Dir("C:\\C", "C:\\C"));
  EXPECT_EQ(Reorg().exitCode, 0);
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  EXPECT_EQ(Entries(), (E{{1, "C:\\B"}, {2, "C:\\D"}}));
  EXPECT_EQ(Entries(ShortPathKey), (E{{1, "C:\\B"}, {2, "C:\\D"}}));
  EXPECT_EQ(host.Contents(kDat).size(), 3u * kDirRecordSize);
}

TEST_F(ReorgTest, ReorgTwice_SecondChangesNothing) {
  Create({Dir("C:\\A", "C:\\A"), Dir("C:\\B", "C:\\B"), Dir("C:\\C", "C:\\C")});
  Delete(Dir("C:\\B", "C:\\B"));
  ASSERT_EQ(Reorg().exitCode, 0);
  Text dat = host.Contents(kDat), ix = host.Contents(kIx);
  Outcome o = Reorg();
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(host.Contents(kDat), dat);
  EXPECT_EQ(host.Contents(kIx), ix);
}

TEST_F(ReorgTest, DuplicateLongPath_MessageFileTheLineAndExit0ThenRemoved) {
  Create({Dir("C:\\TOOLS", "C:\\TOOLS")});
  DirRecord twin = Dir("C:\\TOOLS", "C:\\TOOLS~1");
  AddRaw({twin});
  Outcome o = Reorg();
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.out, ErrorsLine());
  EXPECT_EQ(host.Contents(kMsg),
            "Key:<C:\\TOOLS> KeyNr: 1 Ref: 2 not added\r\n"
            "Data record deleted - Dump follows\r\n" +
                Bytes(twin) + "\r\n\r\n");
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  EXPECT_EQ(Entries(), (E{{1, "C:\\TOOLS"}}));
  EXPECT_EQ(Entries(ShortPathKey), (E{{1, "C:\\TOOLS"}}));

  Outcome again = Reorg();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_FALSE(host.FileExists(kMsg));
}

TEST_F(ReorgTest, DuplicateShortPath_SecondRecordDeletedWithItsLongPathEntry) {
  Create({Dir("C:\\PROGRAM FILES", "C:\\PROGRA~1")});
  DirRecord twin = Dir("C:\\PROGRAMS", "C:\\PROGRA~1");
  AddRaw({twin});
  Outcome o = Reorg();
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, ErrorsLine());
  EXPECT_EQ(host.Contents(kMsg),
            "Key:<C:\\PROGRA~1> KeyNr: 2 Ref: 2 not added\r\n"
            "Data record deleted - Dump follows\r\n" +
                Bytes(twin) + "\r\n\r\n");
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  EXPECT_EQ(Entries(), (E{{1, "C:\\PROGRAM FILES"}}));
}

// REORG writes the search file as it writes the key-1 tree: the same bytes
// a walk of the finished keys writes, with the records deleted as duplicates
// (of either key) and the deleted slots left out.
TEST_F(ReorgTest, SearchFileWrittenWithTheIndexIsTheOneAWalkOfTheKeysWrites) {
  std::vector<DirRecord> dirs;
  for (int i = 0; i < 300; ++i) {
    DirRecord d = Dir("C:\\WORK\\PROJECT " + DecimalText(i * 7919 % 300) + "\\SRC",
                      "C:\\WORK\\PROJEC~" + DecimalText(i) + "\\SRC");
    d.Description = i % 3 == 0 ? "notes " + DecimalText(i) : "";
    dirs.push_back(d);
  }
  Create(dirs);
  for (int i = 0; i < 300; i += 11) Delete(dirs[static_cast<size_t>(i)]);
  // Twins of live records under either key: REORG deletes them.
  AddRaw({Dir(dirs[1].LongPath, "C:\\TWIN1"), Dir("C:\\TWIN2", dirs[2].ShortPath)});
  Outcome o = Reorg();
  ASSERT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, ErrorsLine());
  ASSERT_TRUE(host.FileExists("/db/ZEV.SRC"));
  Text written = host.Contents("/db/ZEV.SRC");
  EXPECT_EQ(SearchFileOfAKeyWalk("/db/ZEV.SRC"), written);
  EXPECT_FALSE(host.FileExists("/db/ZEV.SRN"));
}

TEST_F(ReorgTest, Failures_ErrorLineAndExit16) {
  struct Case {
    const char* what;
    bool database;
    bool save;
    Text line;
  } cases[] = {
      {"neither file", false, false, "Btree error 10410 : Data file not found"},
      {"save beside data", true, true,
       "Btree error 10465 : Data and save file exist simultaneously"},
  };
  for (const Case& c : cases) {
    for (const char* f : {kDat, kIx, kSav, kMsg}) (void)host.DeleteFile(f);  // some are absent
    if (c.database) Create({Dir("C:\\A", "C:\\A")});
    if (c.save) host.AddFile(kSav, "old");
    Text dat = host.Contents(kDat);
    Outcome o = Reorg();
    EXPECT_EQ(o.exitCode, 16) << c.what;
    EXPECT_EQ(o.message, c.line) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(host.Contents(kDat), dat) << c.what;
  }
}

TEST_F(ReorgTest, FilesLeftMarked_UsableAgainAfterReorg) {
  Create({Dir("C:\\A", "C:\\A")});
  // A run that added a directory and was killed before its close.
  Build();
  database->StartStore();
  database->OpenDatabase();
  ASSERT_TRUE(database->AddDirectory(Dir("C:\\B", "C:\\B")));
  Text dat = host.Contents(kDat), ix = host.Contents(kIx);
  database->CloseDatabase();
  database->StopStore();
  EXPECT_EQ(host.DeleteFile(kDat), platform::kDosOk);
  EXPECT_EQ(host.DeleteFile(kIx), platform::kDosOk);
  host.AddFile(kDat, dat);
  host.AddFile(kIx, ix);
  ASSERT_EQ(static_cast<uint8_t>(host.Contents(kDat)[isam::kUpdateMarkOffset]), 1);

  EXPECT_EQ(Reorg().exitCode, 0);
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  EXPECT_EQ(Entries(), (E{{1, "C:\\A"}, {2, "C:\\B"}}));
}

// No file descriptor left at any open of REORG: the run ends at once with
// the store's line for too many open files, and the next REORG, with
// descriptors to spare, continues from what was left and loses nothing.
TEST_F(ReorgTest, NoDescriptorLeftAtAnyOpenEndsWithTooManyOpenFiles) {
  Create({Dir("C:\\A", "C:\\A"), Dir("C:\\B", "C:\\B"), Dir("C:\\C", "C:\\C")});
  Delete(Dir("C:\\B", "C:\\B"));
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  const E after{{1, "C:\\A"}, {2, "C:\\C"}};
  auto reorgFailingOpen = [&](uint64_t n) {
    Build();
    host.ClearOutput();
    if (n > 0) faults->FailOpen(n, platform::kDosTooManyOpenFiles);
    ReorgRun run{settings, *console, *database};
    Outcome o = RunToEnd([&] { ReorgCommand(run); });
    uint64_t opens = faults->Opens();
    return std::make_pair(o, opens);
  };
  // The lock file, opened before any database file.
  host.FailPath("/db/ZEV.LCK", platform::kDosTooManyOpenFiles);
  Outcome locked = Reorg();
  EXPECT_EQ(locked.exitCode, 16);
  EXPECT_EQ(locked.message, "Btree error 9901 : Too many open files");
  host.FailPath("/db/ZEV.LCK", 0);
  const uint64_t opens = reorgFailingOpen(0).second;
  ASSERT_GT(opens, 2u);
  ASSERT_EQ(Entries(), after);
  for (uint64_t n = 1; n <= opens; ++n) {
    Outcome o = reorgFailingOpen(n).first;
    if (o.exitCode == 0) {
      // Only the search file, which saves time and nothing else, is given up.
      EXPECT_FALSE(host.FileExists("/db/ZEV.SRC")) << n;
    } else {
      EXPECT_EQ(o.exitCode, 16) << n;
      EXPECT_EQ(o.message, "Btree error 9901 : Too many open files") << n;
    }
    Outcome again = Reorg();
    EXPECT_EQ(again.exitCode, 0) << n << ": " << again.message;
    EXPECT_EQ(Entries(), after) << n;
  }
}

// A symbolic link planted under the save file's name is no save file of the
// database: beside the data file or without one, REORG ends before it
// changes anything, the link and the file it points to as they were, so it
// never stops half way or rebuilds the database from what the link names.
TEST_F(ReorgTest, ALinkUnderTheSaveFilesNameEndsReorgBeforeAnythingChanges) {
  host.AddDirectory("/elsewhere");
  Create({Dir("C:\\A", "C:\\A"), Dir("C:\\B", "C:\\B")});
  using E = std::vector<std::pair<isam::RecordRef, Text>>;
  const E entries{{1, "C:\\A"}, {2, "C:\\B"}};
  const Text victim = "victim bytes";
  host.AddFile("/elsewhere/victim", victim);
  host.AddSymlink(kSav, "/elsewhere/victim");
  const Text dat = host.Contents(kDat);
  Outcome o = Reorg();
  EXPECT_EQ(o.exitCode, 16);
  EXPECT_EQ(o.message, "\xFE ZEV.SAV in the database directory is not a regular file");
  EXPECT_EQ(host.Contents("/elsewhere/victim"), victim);
  EXPECT_EQ(host.Contents(kDat), dat);
  platform::HostStat st;
  ASSERT_EQ(host.Lstat(kSav, &st), platform::kDosOk);
  EXPECT_EQ(st.type, platform::EntryType::kSymlink);
  ASSERT_EQ(host.DeleteFile(kSav), platform::kDosOk);
  EXPECT_EQ(Entries(), entries);

  // A link to a whole data file, with no data file of the database's own.
  host.AddFile("/elsewhere/ZEV.DAT", dat);
  ASSERT_EQ(host.DeleteFile(kDat), platform::kDosOk);
  host.AddSymlink(kSav, "/elsewhere/ZEV.DAT");
  o = Reorg();
  EXPECT_EQ(o.exitCode, 16);
  EXPECT_EQ(o.message, "\xFE ZEV.SAV in the database directory is not a regular file");
  EXPECT_FALSE(host.FileExists(kDat));
  EXPECT_EQ(host.Contents("/elsewhere/ZEV.DAT"), dat);
}

}  // namespace
}  // namespace zev
