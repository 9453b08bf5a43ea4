// The list for scripts against the pick list: on random databases, in key
// order and in the ranked order, `--list TEXT` gives exactly the pick list's
// items (each directory once), and where the pick list stops at 1000 its
// items stand in the list in the same order.
#include "commands/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/cd_walk.h"
#include "commands/match_table.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/run_testutil.h"
#include "database/use_counts.h"

namespace zev {
namespace {

const std::vector<std::string> kPieces = {"tools", "TOOLS", "tuls",   "bin",    "a b", "lib",
                                          "src",   "x.y",   "Robert", "Rupert", "doc", "A"};

class ListTest : public RunFixture<> {
 protected:
  ListTest() {
    host.AddDirectory("/c/ZEVDB");
    host.AddDirectory("/home/u");
    host.SetCurrentDirectoryPath("/c");
    Environment(false);
    settings.LongNameMode = true;
    settings.DatabaseBaseName = "C:\\ZEVDB\\ZEV";
    settings.CaseMap = CaseMapTable::BuiltIn();
    BuildRun();
  }

  void Environment(bool ranked) {
    std::vector<Text> env = {"ZEVDRIVES=C=/c", "HOME=/home/u"};
    if (ranked) env.push_back("ZEVORDER=use");
    host.SetEnvironment(env);
  }

  template <typename F>
  void Run(F f) {
    RunOutcome out = RunToEnd([&] {
      f();
      TerminateWithMessage("");
    });
    ASSERT_EQ(out.exitCode, 0) << out.message;
  }

  std::string Name(std::mt19937& rng) {
    std::string name;
    int pieces = 1 + static_cast<int>(rng() % 2);
    for (int i = 0; i < pieces; ++i) name += kPieces[rng() % kPieces.size()];
    return name;
  }

  // About `n` random records and a use file for some of them.
  std::vector<Text> MakeRandomDatabase(std::mt19937& rng, int n) {
    std::vector<Text> added;
    Run([&] {
      database->StartStore();
      database->CreateDatabase();
      database->OpenDatabase();
      for (int i = 0; i < n; ++i) {
        DirRecord r;
        r.LongPath = "C:";
        int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) r.LongPath += "\\" + Name(rng);
        r.ShortPath = "C:\\S" + std::to_string(i);
        if (rng() % 4 == 0) r.Description = CutText(Name(rng), kMaxDescription);
        if (database->AddDirectory(r)) added.push_back(r.LongPath);
      }
      database->CloseDatabase();
      database->StopStore();
    });
    UseCounts uses;
    for (const Text& p : added) {
      if (rng() % 3 == 0) {
        uses.Set(p, UseEntry{static_cast<double>(1 + rng() % 3),
                             host.UnixTimeSeconds() - static_cast<int64_t>(rng() % 1000000)});
      }
    }
    EXPECT_TRUE(UseFile::ForDatabase(*dos, settings).Write(uses));
    return added;
  }

  // The pick list's items as CD makes them, each record once.
  std::vector<Text> PickListItems(const Text& argument, size_t* count) {
    settings.CdArgument = argument;
    std::vector<Text> items;
    Run([&] {
      DatabaseLock reading = database->BeginReading();
      database->StartStore();
      database->OpenDatabaseForReading();
      MatchTable table;
      (void)FindCandidates(*database, *dos, settings, &table);
      std::vector<CandidateCopy> copies = CopyCandidates(*database, table);
      std::unordered_set<RecordRef> seen;
      for (uint16_t i = 1; i <= table.MatchCount(); ++i) {
        if (seen.insert(table.RecordAt(i)).second) items.push_back(CandidateItemText(copies, i));
      }
      *count = table.MatchCount();
      database->CloseDatabase();
      database->StopStore();
    });
    return items;
  }

  std::vector<Text> Listed(const Text& argument) {
    settings.CdArgument = argument;
    std::vector<Text> paths;
    ListRun run{settings, *dos, *database};
    Run([&] { paths = ListCandidates(run); });
    return paths;
  }
};

TEST_F(ListTest, TheListGivesThePickListsItemsInBothOrders) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Text> added = MakeRandomDatabase(rng, seed % 4 == 0 ? 1400 : 60 + rng() % 200);
    for (bool ranked : {false, true}) {
      Environment(ranked);
      for (int i = 0; i < 20; ++i) {
        Text argument = UpperText(rng() % 4 == 0 ? kPieces[rng() % kPieces.size()].substr(0, 1)
                                                 : kPieces[rng() % kPieces.size()],
                                  settings.CaseMap);
        if (i == 0) argument.clear();  // every directory
        settings.SoundAlikeMatching = rng() % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + (ranked ? " ranked" : " key order") +
                     " argument '" + argument + "'" +
                     (settings.SoundAlikeMatching ? " by sound" : ""));
        size_t count = 0;
        std::vector<Text> items = PickListItems(argument, &count);
        std::vector<Text> listed = Listed(argument);
        if (argument.empty()) {
          EXPECT_EQ(listed.size(), added.size());
        }
        if (count < MatchTable::kMatchTableSize) {
          // Nothing matched: the pick list offers everything, the list nothing.
          if (!argument.empty() && listed.empty()) continue;
          EXPECT_EQ(listed, items);
          continue;
        }
        // The pick list's 1000 stand in the list in their order.
        size_t at = 0;
        for (const Text& item : items) {
          while (at < listed.size() && listed[at] != item) ++at;
          ASSERT_LT(at, listed.size()) << item << " is not in the list in its place";
        }
        EXPECT_GT(listed.size(), items.size());
      }
    }
  }
}

// A name that matches nothing offers the whole database: in the ranked
// order the pick list holds the first 1000 of the list of every directory,
// whether the use file holds fewer entries than that, more (the walk then
// leaves the directories without one out), or more of which most are no
// longer recorded (the walk must then be made again), from the search file
// (which tells how much each path shares with the one before) or without it.
TEST_F(ListTest, ANameThatMatchesNothingOffersTheFirstThousandOfTheWholeList) {
  Environment(true);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Text> added = MakeRandomDatabase(rng, 2600);
    ASSERT_GT(added.size(), 1500u);
    for (int uses : {0, 1, 2, 3}) {
      // 0: none; 1: fewer than 1000; 2: 1500, each recorded; 3: 1500, most
      // of them not recorded.
      UseCounts counts;
      size_t entries = uses == 0 ? 0 : uses == 1 ? 400 : 1500;
      for (size_t i = 0; i < entries; ++i) {
        Text p = added[rng() % added.size()];
        if (uses == 3 && rng() % 3 != 0) p += "\\GONE" + std::to_string(i);
        counts.Set(p, UseEntry{1.0 + rng() % 3,
                               host.UnixTimeSeconds() - static_cast<int64_t>(rng() % 3) * 500000});
      }
      ASSERT_TRUE(UseFile::ForDatabase(*dos, settings).Write(counts));
      for (bool searchFile : {false, true}) {
        if (searchFile) {
          Run([&] {
            database->StartStore();
            EXPECT_TRUE(database->WriteSearchFile());
            database->StopStore();
          });
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + " uses " + std::to_string(uses) +
                     (searchFile ? " from the search file" : ""));
        settings.SoundAlikeMatching = false;
        size_t count = 0;
        std::vector<Text> items = PickListItems("ZZ NOTHING", &count);
        std::vector<Text> listed = Listed("");
        ASSERT_EQ(count, MatchTable::kMatchTableSize);
        ASSERT_GT(listed.size(), items.size());
        listed.resize(items.size());
        EXPECT_EQ(items, listed);
      }
    }
  }
}

// The list of every directory in the ranked order, beyond the pick list's
// 1000 too: the key order's list sorted plainly by the order's key (the
// use file's frecency, then fewer path components, then key order; no
// candidate is exact without a text), each directory once.
TEST_F(ListTest, EveryDirectoryInTheRankedOrderIsAPlainSortOfTheKeyOrdersList) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Text> added = MakeRandomDatabase(rng, seed % 2 == 0 ? 2600 : 300);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Environment(false);
    std::vector<Text> keyOrder = Listed("");
    ASSERT_EQ(keyOrder.size(), added.size());
    UseCounts uses;
    Run([&] { uses = UseFile::ForDatabase(*dos, settings).ReadForFinding(); });
    ASSERT_GT(uses.Size(), 0u);
    struct Expected {
      double frecency;
      size_t components;
      size_t order;
      Text path;
    };
    std::vector<Expected> expected;
    for (size_t i = 0; i < keyOrder.size(); ++i) {
      const Text& p = keyOrder[i];
      expected.push_back({uses.FrecencyOf(p, host.UnixTimeSeconds()),
                          static_cast<size_t>(std::count(p.begin(), p.end(), '\\')), i, p});
    }
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
      if (a.frecency != b.frecency) return a.frecency > b.frecency;
      if (a.components != b.components) return a.components < b.components;
      return a.order < b.order;
    });
    std::vector<Text> sorted;
    for (const Expected& e : expected) sorted.push_back(e.path);
    Environment(true);
    EXPECT_EQ(Listed(""), sorted);
  }
}

TEST_F(ListTest, NoCandidateEndsWithOneAndPrintsNothing) {
  std::mt19937 rng(3);
  MakeRandomDatabase(rng, 30);
  settings.CdArgument = "NOTHING MATCHES THIS";
  ListRun run{settings, *dos, *database};
  host.ClearOutput();
  RunOutcome out = RunToEnd([&] { ListCommand(run); });
  EXPECT_EQ(out.exitCode, kExitNoCandidate);
  EXPECT_EQ(host.Stdout(), "");
}

TEST_F(ListTest, WithoutADatabaseTheListEndsWith9903) {
  settings.CdArgument = "X";
  ListRun run{settings, *dos, *database};
  RunOutcome out = RunToEnd([&] { ListCommand(run); });
  EXPECT_EQ(out.exitCode, kExitMessage);
  EXPECT_EQ(out.message, kDatabaseNotFoundLine);
  EXPECT_EQ(host.Stdout().find("/c"), Text::npos);
}

// Raw bytes into a pipe; on a terminal no byte of a name reaches it as a
// control.
TEST_F(ListTest, HostPathsAreRawInAPipeAndShownSafelyOnATerminal) {
  const Text name =
      "a\xc2\x9b"
      "b\xff";  // a C1 control and a byte that is no UTF-8
  host.AddDirectory("/c/" + name);
  Run([&] {
    database->StartStore();
    database->CreateDatabase();
    database->OpenDatabase();
    DirRecord r;
    r.LongPath = "C:\\" + name;
    r.ShortPath = "C:\\AB~1";
    EXPECT_TRUE(database->AddDirectory(r));
    database->CloseDatabase();
    database->StopStore();
  });
  settings.CdArgument = "A";
  ListRun run{settings, *dos, *database};
  host.ClearOutput();
  EXPECT_EQ(RunToEnd([&] { ListCommand(run); }).exitCode, 0);
  EXPECT_EQ(host.Stdout(), "/c/" + name + "\n");
  host.SetStdoutIsTerminal(true);
  host.ClearOutput();
  EXPECT_EQ(RunToEnd([&] { ListCommand(run); }).exitCode, 0);
  EXPECT_EQ(host.Stdout(), "/c/a?b?\n");
}

// On Windows the paths go out in the form cmd.exe and PowerShell take, so
// `cd (zev --list src | fzf)` works there too.
TEST_F(ListTest, PathsAreInTheSystemsOwnFormOnWindows) {
  host.AddDirectory("/c/tools");
  Run([&] {
    database->StartStore();
    database->CreateDatabase();
    database->OpenDatabase();
    DirRecord r;
    r.LongPath = "C:\\tools";
    r.ShortPath = "C:\\TOOLS";
    EXPECT_TRUE(database->AddDirectory(r));
    database->CloseDatabase();
    database->StopStore();
  });
  settings.CdArgument = "TOOLS";
  ListRun run{settings, *dos, *database};
  host.SetWindowsConventions(true);
  host.ClearOutput();
  EXPECT_EQ(RunToEnd([&] { ListCommand(run); }).exitCode, 0);
  EXPECT_EQ(host.Stdout(), "\\c\\tools\n");
}

}  // namespace
}  // namespace zev
