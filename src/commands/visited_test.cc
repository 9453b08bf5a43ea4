// --visited records the current directory exactly where the walk of its
// drive would: a table of directories (made after the database, inside a
// RAM-disk mount, below ZEVSKIP patterns, on a drive SCAN leaves out, too
// deep) against what the database holds afterwards; the writer lock held
// elsewhere skips it; the search file stays current.
#include "commands/visited.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/cd_search.h"
#include "commands/cd_walk.h"
#include "commands/md_rd_testutil.h"
#include "database/use_counts.h"
#include "platform/dos/drives.h"
#include "platform/lock_file.h"

namespace zev {
namespace {

using mdrd_test::kBase;
using mdrd_test::Records;
using mdrd_test::With;

class VisitedTest : public mdrd_test::MdRdTest {
 protected:
  void SetUp() override {
    MdRdTest::SetUp();
    // A /tmp-like tree inside C: a RAM disk mounted at C:\tmp.
    host.AddDirectory("/c/tmp/x");
    host.AddMount({"/c/tmp", "tmpfs", 0, 31, "tmpfs"});
    host.AddDirectory("/c/WORK/proj/.git/refs");
    host.AddDirectory("/c/WORK/proj/src");
    host.AddDirectory("/c/WORK/cache/deep/er");
    host.AddDirectory("/c/WORK/build/tmp/o");
    host.AddDirectory("/d/data");
    host.AddDirectory("/tmp/x");
    host.AddDirectory("/var/x");
  }

  // --visited standing in `hostDir`, in a run built with `env`.
  Visit VisitIn(const Text& hostDir, std::vector<Text> env = {}) {
    host.SetCurrentDirectoryPath(hostDir);
    Start(true, env);
    VisitedRun run{settings, *dos, *drives, *database};
    Visit result = Visit::kNotRecordable;
    RunOutcome out = RunToEnd([&] {
      result = RecordVisitedDirectory(run);
      TerminateWithMessage("");
    });
    EXPECT_EQ(out.exitCode, 0) << out.message;
    return result;
  }
};

TEST_F(VisitedTest, RecordsOnlyWhereTheWalkWould) {
  struct Case {
    const char* hostDir;
    std::vector<Text> env;
    const char* recorded;  // the long path added, or null for nothing
  };
  const std::vector<Case> cases = {
      {"/c/WORK/proj/src", {}, "C:\\WORK\\proj\\src"},
      {"/c/WORK/proj", {"ZEVSKIP=.git"}, "C:\\WORK\\proj"},
      {"/c/WORK/proj/.git/refs", {"ZEVSKIP=.git"}, nullptr},
      {"/c/WORK/proj/.git", {"ZEVSKIP=.git"}, nullptr},
      {"/c/tmp/x", {}, nullptr},
      {"/c/tmp", {}, nullptr},
      {"/c/WORK/cache/deep/er", {"ZEVSKIP=/c/WORK/cache"}, nullptr},
      {"/c/WORK/cache/deep/er", {"ZEVSKIP=/c/WORK/cache/*"}, nullptr},
      {"/c/WORK/build/tmp/o", {"ZEVSKIP=build/tmp"}, nullptr},
      {"/c/WORK/build/tmp/o", {"ZEVSKIP=other;/elsewhere"}, "C:\\WORK\\build\\tmp\\o"},
      {"/d/data", {"ZEVREM=D"}, nullptr},
      {"/d/data", {}, "D:\\data"},
      {"/t", {}, nullptr},  // a drive of its own on a RAM disk
      // ZEVSKIP unset: the default list (version-control stores, /tmp).
      {"/c/WORK/proj/.git/refs", {}, nullptr},
      {"/c/WORK/proj/.git", {}, nullptr},
      {"/tmp/x", {"ZEVDRIVES=C=/c;D=/d;T=/t;E=/"}, nullptr},
      {"/var/x", {"ZEVDRIVES=C=/c;D=/d;T=/t;E=/"}, "E:\\var\\x"},
      // Set and empty: nothing more is left out.
      {"/c/WORK/proj/.git/refs", {"ZEVSKIP="}, "C:\\WORK\\proj\\.git\\refs"},
  };
  for (const Case& c : cases) {
    Start();
    Seed(kBase);
    Visit v = VisitIn(c.hostDir, c.env);
    std::string what = std::string(c.hostDir) + " with " + (c.env.empty() ? "" : c.env[0]);
    if (c.recorded == nullptr) {
      EXPECT_EQ(v, Visit::kNotRecordable) << what;
      EXPECT_EQ(Stored(), kBase) << what;
    } else {
      EXPECT_EQ(v, Visit::kAdded) << what;
      Records after = Stored();
      EXPECT_EQ(after.size(), kBase.size() + 1) << what;
      EXPECT_EQ(after.count(c.recorded), 1u) << what;
    }
    ExpectInvariants();
  }
}

TEST_F(VisitedTest, APresentDirectoryIsCountedAndNothingChanges) {
  Start();
  Seed(kBase);
  EXPECT_EQ(VisitIn("/c/WORK"), Visit::kPresent);
  EXPECT_EQ(Stored(), kBase);
  EXPECT_EQ(VisitIn("/c/WORK/proj"), Visit::kAdded);
  EXPECT_EQ(VisitIn("/c/WORK/proj"), Visit::kPresent);
  EXPECT_EQ(Stored(), With(kBase, {{"C:\\WORK\\proj", "C:\\WORK\\PROJ"}}));
}

TEST_F(VisitedTest, TooDeepOrUnnameableIsNotRecorded) {
  Text deep = "/c/WORK";
  for (int i = 0; i < 31; ++i) deep += "/d";
  host.AddDirectory(deep);
  host.AddDirectory("/c/WORK/a\\b");
  Start();
  Seed(kBase);
  EXPECT_EQ(VisitIn(deep), Visit::kNotRecordable);
  EXPECT_EQ(VisitIn("/c/WORK/a\\b"), Visit::kNotRecordable);
  EXPECT_EQ(Stored(), kBase);
}

TEST_F(VisitedTest, AWriterElsewhereSkipsTheVisitWithoutWaiting) {
  Start();
  Seed(kBase);
  std::unique_ptr<platform::LockFile> other;
  ASSERT_EQ(host.OpenLockFile("/c/DB/ZEV.LCK", &other), platform::kDosOk);
  ASSERT_EQ(other->Lock(platform::LockByte::kWriter, platform::LockKind::kExclusive, 0),
            platform::kDosOk);
  EXPECT_EQ(VisitIn("/c/WORK/proj"), Visit::kSkipped);
  other.reset();
  EXPECT_EQ(Stored(), kBase);
}

TEST_F(VisitedTest, TheSearchFileStaysCurrentAndFindsTheVisitedDirectory) {
  Start();
  Seed(kBase);
  Start();
  database->StartStore();
  ASSERT_TRUE(database->WriteSearchFile());
  database->StopStore();
  Text written = host.Contents("/c/DB/ZEV.SRC");
  EXPECT_EQ(VisitIn("/c/WORK/proj/src"), Visit::kAdded);
  EXPECT_EQ(host.Contents("/c/DB/ZEV.SRC"), written);

  Start();
  MatchTable table;
  bool fromSearchFile = false;
  RunOutcome out = RunToEnd([&] {
    database->StartStore();
    database->OpenDatabaseForReading();
    SearchArgument a = PrepareSearchArgument("SRC", false, settings.CaseMap);
    fromSearchFile = SearchWalk(*database, a, settings.CaseMap, &table);
    std::vector<CandidateCopy> copies = CopyCandidates(*database, table);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].record.LongPath, "C:\\WORK\\proj\\src");
    database->CloseDatabase();
    database->StopStore();
    TerminateWithMessage("");
  });
  EXPECT_EQ(out.exitCode, 0) << out.message;
  EXPECT_TRUE(fromSearchFile);
}

// Most directories the shell enters are recorded already: the visit, and
// CD's automatic update of such a directory, leave the database's files and
// the search file exactly as they were, so the next CD reads the search
// file.
TEST_F(VisitedTest, ARecordedDirectoryLeavesTheFilesAndTheSearchFileAsTheyWere) {
  Start();
  Seed(kBase);
  Start();
  database->StartStore();
  ASSERT_TRUE(database->WriteSearchFile());
  database->StopStore();
  const std::vector<Text> files = {"/c/DB/ZEV.DAT", "/c/DB/ZEV.IX", "/c/DB/ZEV.SRC"};
  std::vector<Text> before;
  for (const Text& f : files) before.push_back(host.Contents(f));
  std::vector<platform::FileIdentity> identities;
  auto identify = [&] {
    std::vector<platform::FileIdentity> ids;
    for (const Text& f : files) {
      std::unique_ptr<platform::File> file;
      EXPECT_EQ(host.OpenFile(f, platform::OpenMode::kReadOnly, false, &file), platform::kDosOk);
      platform::FileIdentity id;
      EXPECT_EQ(file->Identify(&id), platform::kDosOk);
      ids.push_back(id);
    }
    return ids;
  };
  identities = identify();

  EXPECT_EQ(VisitIn("/c/WORK"), Visit::kPresent);
  host.SetCurrentDirectoryPath("/c/WORK");
  Start();
  settings.AutoUpdate = true;
  RunOutcome out = RunToEnd([&] {
    database->RecordCurrentDirectory();
    TerminateWithMessage("");
  });
  EXPECT_EQ(out.exitCode, 0) << out.message;
  EXPECT_EQ(host.Stdout(), "");

  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(host.Contents(files[i]) == before[i]) << files[i];
  }
  EXPECT_TRUE(identify() == identities);
  EXPECT_FALSE(host.FileExists("/c/DB/ZEV.SRD"));
}

// MD, RD and CD's drop of a vanished directory keep the search file current
// as --visited does: afterwards CD still reads it (with the side file) and
// finds the new directory, and no longer the removed ones.
TEST_F(VisitedTest, MdRdAndTheDropKeepTheSearchFileCurrent) {
  Start();
  host.AddDirectory("/c/OLD");
  Seed(With(kBase, {{"C:\\OLD", "C:\\OLD"}}));
  Start();
  database->StartStore();
  ASSERT_TRUE(database->WriteSearchFile());
  database->StopStore();
  Text written = host.Contents("/c/DB/ZEV.SRC");

  auto search = [&](const Text& upper, bool* fromSearchFile) {
    Start();
    MatchTable table;
    std::vector<Text> found;
    RunOutcome out = RunToEnd([&] {
      database->StartStore();
      database->OpenDatabaseForReading();
      SearchArgument a = PrepareSearchArgument(upper, false, settings.CaseMap);
      *fromSearchFile = SearchWalk(*database, a, settings.CaseMap, &table);
      for (const CandidateCopy& c : CopyCandidates(*database, table)) {
        found.push_back(c.record.LongPath);
      }
      database->CloseDatabase();
      database->StopStore();
      TerminateWithMessage("");
    });
    EXPECT_EQ(out.exitCode, 0) << out.message;
    return found;
  };

  Start();
  ASSERT_EQ(Md("C:\\WORK\\fresh one").exitCode, 0);
  EXPECT_TRUE(host.Contents("/c/DB/ZEV.SRC") == written);
  EXPECT_TRUE(host.FileExists("/c/DB/ZEV.SRD"));
  bool fromSearchFile = false;
  EXPECT_EQ(search("FRESH", &fromSearchFile), std::vector<Text>{"C:\\WORK\\fresh one"});
  EXPECT_TRUE(fromSearchFile);

  Start();
  ASSERT_EQ(Rd("C:\\WORK\\fresh one").exitCode, 0);
  EXPECT_EQ(search("FRESH", &fromSearchFile), std::vector<Text>{});
  EXPECT_TRUE(fromSearchFile);
  Start();
  ASSERT_EQ(search("OLD", &fromSearchFile), std::vector<Text>{"C:\\OLD"});
  Start();
  ASSERT_EQ(Rd("C:\\OLD").exitCode, 0);
  EXPECT_EQ(search("OLD", &fromSearchFile), std::vector<Text>{});
  EXPECT_TRUE(fromSearchFile);
  EXPECT_TRUE(host.Contents("/c/DB/ZEV.SRC") == written);

  // CD's drop of a directory found gone keeps it current too.
  host.AddDirectory("/c/GONE");
  Start();
  RunOutcome out = RunToEnd([&] {
    database->StartStore();
    database->OpenDatabase();
    EXPECT_TRUE(database->AddDirectory(DirRecord{0, "C:\\GONE", "C:\\GONE", ""}));
    database->CloseDatabase();
    database->StopStore();
    TerminateWithMessage("");
  });
  ASSERT_EQ(out.exitCode, 0) << out.message;
  Start();
  database->StartStore();
  ASSERT_TRUE(database->WriteSearchFile());
  database->StopStore();
  written = host.Contents("/c/DB/ZEV.SRC");
  ASSERT_EQ(search("GONE", &fromSearchFile), std::vector<Text>{"C:\\GONE"});
  Start();
  out = RunToEnd([&] {
    database->DropVanishedDirectory("C:\\GONE");
    TerminateWithMessage("");
  });
  ASSERT_EQ(out.exitCode, 0) << out.message;
  EXPECT_TRUE(host.Contents("/c/DB/ZEV.SRC") == written);
  EXPECT_EQ(search("GONE", &fromSearchFile), std::vector<Text>{});
  EXPECT_TRUE(fromSearchFile);
}

// The visit counts when the directory is in the database afterwards: added
// now or recorded before; not where the walk would not record it, nor when
// another run holds the writer lock and it was not added.
TEST_F(VisitedTest, TheVisitCountsWhenTheDirectoryIsInTheDatabase) {
  host.AddDirectory("/home/u");
  Start();
  Seed(kBase);
  const std::vector<Text> env = {"HOME=/home/u"};
  auto score = [&](const Text& longPath) {
    UseCounts counts = UseFile::ForDatabase(*dos, settings).Read();
    const UseEntry* e = counts.Find(longPath);
    return e == nullptr ? 0.0 : e->score;
  };
  EXPECT_EQ(VisitIn("/c/WORK/proj/src", env), Visit::kAdded);
  EXPECT_EQ(score("C:\\WORK\\proj\\src"), 1.0);
  EXPECT_EQ(VisitIn("/c/WORK/proj/src", env), Visit::kPresent);
  EXPECT_EQ(score("C:\\WORK\\proj\\src"), 2.0);
  EXPECT_EQ(VisitIn("/c/WORK", env), Visit::kPresent);
  EXPECT_EQ(score("C:\\WORK"), 1.0);

  EXPECT_EQ(VisitIn("/c/tmp/x", env), Visit::kNotRecordable);
  EXPECT_EQ(score("C:\\tmp\\x"), 0.0);
  std::unique_ptr<platform::LockFile> other;
  ASSERT_EQ(host.OpenLockFile("/c/DB/ZEV.LCK", &other), platform::kDosOk);
  ASSERT_EQ(other->Lock(platform::LockByte::kWriter, platform::LockKind::kExclusive, 0),
            platform::kDosOk);
  EXPECT_EQ(VisitIn("/c/WORK/proj", env), Visit::kSkipped);
  EXPECT_EQ(score("C:\\WORK\\proj"), 0.0);
  // Recorded already: counted although another run holds the lock.
  EXPECT_EQ(VisitIn("/c/WORK", env), Visit::kPresent);
  EXPECT_EQ(score("C:\\WORK"), 2.0);
}

}  // namespace
}  // namespace zev
