/*
 * Checks ForgetCommand end to end against a simulated host, once with long names and once without.
 * The fixture records three directories with a use entry apiece, and a test then forgets paths by
 * their typed form and reads back the records, the use file and standard output. Database steps
 * run inside RunToEnd, whose body finishes through TerminateWithMessage, so results leave it by
 * captured variables or the RunOutcome.
 */
#include "commands/forget.h"

#include <gtest/gtest.h>

#include <vector>

#include "commands/cd_search.h"
#include "commands/cd_walk.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/run_testutil.h"
#include "database/use_counts.h"

namespace zev {
namespace {

class ForgetTest : public RunFixture<::testing::TestWithParam<bool>> {
 protected:
  ForgetTest() {
    for (const char* d : {"/c/ZEVDB", "/c/A/TOOLS", "/c/B", "/home/u"}) host.AddDirectory(d);
    host.SetCurrentDirectoryPath("/c/A");
    std::vector<Text> env = {"ZEVDRIVES=C=/c", "HOME=/home/u"};
    // The environment and LongNameMode are set from the same parameter, so both describe the same
    // mode.
    if (!GetParam()) env.push_back("ZEVLFN=0");
    host.SetEnvironment(env);
    settings.LongNameMode = GetParam();
    settings.DatabaseBaseName = "C:\\ZEVDB\\ZEV";
    settings.CaseMap = CaseMapTable::BuiltIn();
    BuildRun();
    RunToEnd([&] {
      database->StartStore();
      database->CreateDatabase();
      database->OpenDatabase();
      // C:\GONE gets a record but no host directory, which gives the tests a path that exists only
      // in the database.
      for (const char* p : {"C:\\A\\TOOLS", "C:\\B", "C:\\GONE"}) {
        DirRecord r;
        r.LongPath = p;
        r.ShortPath = p;
        EXPECT_TRUE(database->AddDirectory(r)) << p;
      }
      database->CloseDatabase();
      database->StopStore();
      TerminateWithMessage("");
    });
    UseCounts uses;
    for (const char* p : {"C:\\A\\TOOLS", "C:\\B", "C:\\GONE"}) uses.Set(p, UseEntry{2, 1});
    EXPECT_TRUE(UseFile::ForDatabase(*dos, settings).Write(uses));
    // Drops whatever the setup printed, since the tests compare the whole of standard output.
    host.ClearOutput();
  }

  RunOutcome Forget(const Text& typed) {
    settings.CdTypedArgument = typed;
    // Upper-cased with the same case map the database settings use; the typed spelling is passed
    // beside it.
    settings.CdArgument = UpperText(typed, settings.CaseMap);
    ForgetRun run{settings, *dos, *console, *database};
    return RunToEnd([&] { ForgetCommand(run); });
  }

  // The recorded long paths in walk order, read in a run of its own so that they show what was
  // stored, not what Forget reported.
  std::vector<Text> Keys() {
    std::vector<Text> keys;
    RunToEnd([&] {
      database->StartStore();
      database->OpenDatabase();
      LiveRecordWalk walk(*database);
      while (walk.Next()) keys.emplace_back(ViewDirRecordTexts(walk.Bytes()).LongPath);
      TerminateWithMessage("");
    });
    return keys;
  }
};

INSTANTIATE_TEST_SUITE_P(BothModes, ForgetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "LongNames" : "ShortNames";
                         });

TEST_P(ForgetTest, ARelativePathIsForgottenAndTheDirectoryStays) {
  // With /c/A as the current directory, TOOLS stands for C:\A\TOOLS.
  RunOutcome o = Forget("TOOLS");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(host.Stdout(), "\nUpdating database\n");
  EXPECT_EQ(Keys(), (std::vector<Text>{"C:\\B", "C:\\GONE"}));
  platform::HostStat st;
  EXPECT_EQ(host.Stat("/c/A/TOOLS", &st), platform::kDosOk);
  UseCounts uses = UseFile::ForDatabase(*dos, settings).Read();
  EXPECT_EQ(uses.Find("C:\\A\\TOOLS"), nullptr);
  EXPECT_NE(uses.Find("C:\\B"), nullptr);
  // The current directory is where it was.
  EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\A");
}

TEST_P(ForgetTest, ADirectoryThatIsGoneIsForgottenByItsPath) {
  EXPECT_EQ(Forget("C:\\GONE").exitCode, 0);
  // No drive is typed: \B is taken from the root of the current drive and so means C:\B.
  EXPECT_EQ(Forget("\\B").exitCode, 0);
  EXPECT_EQ(Keys(), (std::vector<Text>{"C:\\A\\TOOLS"}));
  // Three use entries less the two forgotten leave one.
  EXPECT_EQ(UseFile::ForDatabase(*dos, settings).Read().Size(), 1u);
}

TEST_P(ForgetTest, ADirectoryNotInTheDatabaseSaysSo) {
  // C:\A exists on the host but was never recorded, so the run still ends with 0 and the three
  // records stay.
  RunOutcome o = Forget("C:\\A");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(host.Stdout(), "\nUpdating database - not found in database\n");
  EXPECT_EQ(Keys().size(), 3u);
}

// Forgetting keeps the search file current, as RD does: the next CD reads
// it (with its side file) and no longer finds the forgotten directory.
TEST_P(ForgetTest, TheSearchFileStaysCurrent) {
  RunToEnd([&] {
    database->StartStore();
    // Written before the forget, so that there is a search file to keep current.
    EXPECT_TRUE(database->WriteSearchFile());
    database->StopStore();
    TerminateWithMessage("");
  });
  ASSERT_TRUE(host.FileExists("/c/ZEVDB/ZEV.SRC"));
  ASSERT_EQ(Forget("C:\\B").exitCode, 0);
  EXPECT_TRUE(host.FileExists("/c/ZEVDB/ZEV.SRC"));

  auto search = [&](const Text& upper, bool* fromSearchFile) {
    std::vector<Text> found;
    RunOutcome out = RunToEnd([&] {
      database->StartStore();
      database->OpenDatabaseForReading();
      MatchTable table;
      SearchArgument a = PrepareSearchArgument(upper, false, settings.CaseMap);
      *fromSearchFile = SearchWalk(*database, a, settings.CaseMap, &table);
      // The candidates are copied while the database is still open, as the table holds only record
      // numbers.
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
  bool fromSearchFile = false;
  // An empty result alone could come from a walk of the database; the flag checked next ties it to
  // the search file.
  EXPECT_EQ(search("B", &fromSearchFile), std::vector<Text>{});
  EXPECT_TRUE(fromSearchFile);
  // A directory not forgotten is still found, so the empty result for B does not come from an
  // emptied search file.
  EXPECT_EQ(search("GONE", &fromSearchFile), std::vector<Text>{"C:\\GONE"});
  EXPECT_TRUE(fromSearchFile);
}

}  // namespace
}  // namespace zev
