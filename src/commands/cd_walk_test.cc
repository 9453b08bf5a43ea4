// CD's walks through the search file against the same walks through the
// keys: random databases (names with blanks, UTF-8, case twins, dots, long
// and short forms, descriptions, deleted slots) and random arguments must
// give the same MatchTable either way, and a search file that is stale or
// damaged must never be what the walk reads.
#include "commands/cd_walk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/cd_search.h"
#include "commands/match_table.h"
#include "commands/match_table_rank.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/run_testutil.h"
#include "database/use_counts.h"
#include "isam/store.h"

namespace zev {
namespace {

constexpr char kBase[] = "C:\\ZEVDB\\ZEV";
constexpr char kSearchHostPath[] = "/c/ZEVDB/ZEV.SRC";

// Name pieces: case twins, blanks inside and at the ends, UTF-8 letters of
// both cases, dots, characters that sound alike.
const std::vector<std::string> kPieces = {
    "tools", "TOOLS",  "Tools",    "tuls",     "bin",      "BIN",      "a b",
    " lead", "trail ", "\xc3\xbc", "\xc3\x9c", "\xd1\x8f", "\xd0\xaf", "\xe6\x97\xa5\xe6\x9c\xac",
    "x.y",   "~1",     "_",        "src",      "Robert",   "Rupert",   "doc",
    "A",     "a",      "0"};

struct Walked {
  MatchTable table;
  bool fromSearchFile = false;
};

class CdWalkTest : public RunFixture<> {
 protected:
  CdWalkTest() {
    host.AddDirectory("/c");
    host.AddDirectory("/c/ZEVDB");
    host.SetEnvironment({"ZEVDRIVES=C=/c"});
    host.SetCurrentDirectoryPath("/c");
    settings.LongNameMode = true;
    settings.DatabaseBaseName = kBase;
    settings.CaseMap = CaseMapTable::BuiltIn();
    BuildRun();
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
    int pieces = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < pieces; ++i) name += kPieces[rng() % kPieces.size()];
    return name;
  }

  // A database of about `n` random records, some of them deleted again.
  void MakeRandomDatabase(std::mt19937& rng, int n) {
    Run([&] {
      database->StartStore();
      database->CreateDatabase();
      database->OpenDatabase();
      std::vector<DirRecord> added;
      for (int i = 0; i < n; ++i) {
        DirRecord r;
        r.LongPath = "C:\\";
        r.ShortPath = "C:\\";
        int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) {
          if (d > 0) {
            r.LongPath += "\\";
            r.ShortPath += "\\";
          }
          r.LongPath += Name(rng);
          r.ShortPath += "S" + std::to_string(rng() % 100000) + "~" + std::to_string(d);
        }
        if (rng() % 3 == 0) r.Description = CutText(Name(rng) + " " + Name(rng), kMaxDescription);
        if (database->AddDirectory(r)) added.push_back(r);
      }
      // Deleted slots stay in the data file; their entries are gone.
      for (const DirRecord& r : added) {
        if (rng() % 7 == 0) {
          EXPECT_TRUE(database->DeleteDirectory(r));
        }
      }
      database->CloseDatabase();
      database->StopStore();
    });
  }

  // An argument as CD gets it: upper-cased, never empty.
  Text Argument(std::mt19937& rng) {
    std::string a;
    switch (rng() % 5) {
      case 0:
        a = kPieces[rng() % kPieces.size()];
        break;
      case 1:
        a = Name(rng);
        break;
      case 2:
        a = Name(rng).substr(0, 2);
        break;
      case 3:
        a = "x\\" + Name(rng);
        break;
      default:
        a = "zz" + std::to_string(rng() % 10);  // matches nothing: the fallback list
    }
    if (a.empty()) a = "A";
    return UpperText(a, settings.CaseMap);
  }

  // The search and, when it found nothing, the fallback walk, as CD runs them.
  Walked Walk(const Text& argument, bool soundAlike) {
    Walked w;
    Run([&] {
      database->StartStore();
      database->OpenDatabaseForReading();
      SearchArgument a = PrepareSearchArgument(argument, soundAlike, settings.CaseMap);
      w.fromSearchFile = SearchWalk(*database, a, settings.CaseMap, &w.table);
      if (w.table.MatchCount() == 0) {
        w.fromSearchFile = FallbackWalk(*database, &w.table) && w.fromSearchFile;
      }
      database->CloseDatabase();
      database->StopStore();
    });
    return w;
  }

  // The search and the fallback walk through the keys alone, as SearchWalk
  // and FallbackWalk run them without a search file.
  Walked KeyWalk(const Text& argument, bool soundAlike) {
    Walked w;
    Run([&] {
      database->StartStore();
      database->OpenDatabaseForReading();
      SearchArgument a = PrepareSearchArgument(argument, soundAlike, settings.CaseMap);
      LiveRecordWalk walk(*database);
      while (walk.Next()) {
        TestRecord(ViewDirRecordTexts(walk.Bytes()), walk.Ref(), a, settings.CaseMap, &w.table);
      }
      if (w.table.MatchCount() == 0) {
        LiveRecordWalk all(*database);
        while (all.Next()) {
          w.table.EnterCandidate(all.Ref(), false, ViewDirRecordTexts(all.Bytes()).LongPath);
          if (w.table.Full()) break;
        }
      }
      database->CloseDatabase();
      database->StopStore();
    });
    return w;
  }

  // One run of a writer that keeps the search file in step (as MD, RD and
  // CD's update do): `adds` random directories added, `deletes` of the
  // database's directories removed.
  void ChangeInStep(std::mt19937& rng, int adds, int deletes) {
    Run([&] {
      DatabaseLock writer = database->LockForWriting();
      DatabaseLock change = database->BeginChange();
      database->StartStore();
      database->OpenDatabase();
      std::vector<DirRecord> present;
      {
        LiveRecordWalk walk(*database);
        while (walk.Next()) present.push_back(DecodeDirRecord(walk.Bytes()));
      }
      database->KeepSearchFileInStep();
      for (int i = 0; i < deletes && !present.empty(); ++i) {
        size_t at = rng() % present.size();
        EXPECT_TRUE(database->DeleteDirectory(present[at]));
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
      }
      for (int i = 0; i < adds; ++i) {
        DirRecord r;
        r.LongPath = "C:\\new" + std::to_string(rng() % 1000) + "\\" + Name(rng);
        r.ShortPath = "C:\\N" + std::to_string(rng() % 100000) + "\\S" + std::to_string(i);
        if (rng() % 2 == 0) r.Description = CutText(Name(rng), kMaxDescription);
        // Some taken back in the same run.
        if (database->AddDirectory(r) && rng() % 5 == 0) {
          EXPECT_TRUE(database->DeleteDirectory(r));
        }
      }
      database->CloseDatabase();
      database->FinishSearchFileInStep();
      database->StopStore();
    });
  }

  void WriteSearchFile() {
    Run([&] {
      database->StartStore();
      EXPECT_TRUE(database->WriteSearchFile());
      database->StopStore();
    });
  }

  void CompareWalksOnRandomDatabases(uint32_t firstSeed, uint32_t lastSeed);

  static void ExpectSameTable(const MatchTable& fast, const MatchTable& slow, const Text& what) {
    ASSERT_EQ(fast.MatchCount(), slow.MatchCount()) << what;
    EXPECT_EQ(fast.ExactMatchCount(), slow.ExactMatchCount()) << what;
    EXPECT_EQ(fast.ExactMatchIndex(), slow.ExactMatchIndex()) << what;
    for (int i = 1; i <= slow.MatchCount(); ++i) {
      EXPECT_EQ(fast.RecordAt(i), slow.RecordAt(i)) << what << " entry " << i;
      EXPECT_EQ(fast.IsExact(i), slow.IsExact(i)) << what << " entry " << i;
    }
  }
};

// The search file's walk and the key walk over random databases made from
// `seeds`, each with 25 random arguments.
void CdWalkTest::CompareWalksOnRandomDatabases(uint32_t firstSeed, uint32_t lastSeed) {
  for (uint32_t seed = firstSeed; seed <= lastSeed; ++seed) {
    std::mt19937 rng(seed);
    // Some databases hold more than 1000 candidates for short arguments.
    MakeRandomDatabase(rng, seed % 4 == 0 ? 1600 : 40 + static_cast<int>(rng() % 300));
    struct Case {
      Text argument;
      bool soundAlike;
      Walked slow;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 25; ++i) {
      Text a = Argument(rng);
      bool sound = rng() % 2 == 0;
      cases.push_back({a, sound, Walk(a, sound)});
      ASSERT_FALSE(cases.back().slow.fromSearchFile) << "no search file was written yet";
    }
    WriteSearchFile();
    bool sawFull = false;
    for (const Case& c : cases) {
      Walked fast = Walk(c.argument, c.soundAlike);
      Text what = "seed " + std::to_string(seed) + " argument '" + c.argument + "'" +
                  (c.soundAlike ? " by sound" : "");
      EXPECT_TRUE(fast.fromSearchFile) << what;
      ExpectSameTable(fast.table, c.slow.table, what);
      sawFull = sawFull || c.slow.table.Full();
    }
    if (seed % 4 == 0) {
      EXPECT_TRUE(sawFull) << "seed " << seed << " never reached 1000 entries";
    }
  }
}

TEST_F(CdWalkTest, SearchFileGivesTheKeyWalksTablesOnRandomDatabases) {
  CompareWalksOnRandomDatabases(1, 12);
}

// In a UTF-8 locale names with multi-byte letters are upper-cased whole, and
// the search file's walk passes over entries by their bytes first.
uint32_t Utf8Upper(uint32_t cp) {
  switch (cp) {
    case 0xFC:  // u umlaut
      return 0xDC;
    case 0x44F:  // ya
      return 0x42F;
    default:
      return cp < 128 && cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
  }
}

TEST_F(CdWalkTest, SearchFileGivesTheKeyWalksTablesOnRandomDatabasesInUtf8) {
  settings.CaseMap.wideUpper = Utf8Upper;
  CompareWalksOnRandomDatabases(21, 28);
}

TEST_F(CdWalkTest, ChangedOrReplacedFilesAreNeverSearchedThroughTheOldSearchFile) {
  std::mt19937 rng(99);
  MakeRandomDatabase(rng, 200);
  Walked before = Walk("TOOLS", false);
  WriteSearchFile();
  ASSERT_TRUE(Walk("TOOLS", false).fromSearchFile);

  // A change made beside the database layer (an older program): a record
  // deleted through the store itself, so the search file stays.
  Run([&] {
    database->StartStore();
    database->OpenDatabase();
    isam::RecordRef ref = before.table.RecordAt(1);
    ASSERT_GT(ref, 0);
    store->DeleteRecord(database->DatabaseHandle(), ref);
    ASSERT_TRUE(store->Status().Ok);
    database->CloseDatabase();
    database->StopStore();
  });
  ASSERT_FALSE(host.Contents(kSearchHostPath).empty());
  EXPECT_FALSE(Walk("TOOLS", false).fromSearchFile);

  // The same bytes under a new file (a copy restored over the data file).
  WriteSearchFile();
  ASSERT_TRUE(Walk("TOOLS", false).fromSearchFile);
  Text data = host.Contents("/c/ZEVDB/ZEV.DAT");
  ASSERT_EQ(host.DeleteFile("/c/ZEVDB/ZEV.DAT"), platform::kDosOk);
  host.AddFile("/c/ZEVDB/ZEV.DAT", data);
  EXPECT_FALSE(Walk("TOOLS", false).fromSearchFile);
}

TEST_F(CdWalkTest, DamagedSearchFileIsLeftForTheKeyWalk) {
  std::mt19937 rng(7);
  MakeRandomDatabase(rng, 300);
  Walked slow = Walk("A", false);
  Walked fallbackSlow = Walk("QQQ", false);
  WriteSearchFile();
  Text good = host.Contents(kSearchHostPath);
  ASSERT_GT(good.size(), kSearchHeaderSize + 100);

  // A length that points past the entry's field, a length byte near the end
  // that makes the file end early, and a record number 0.
  for (size_t back : {size_t{1}, size_t{5}, good.size() / 2}) {
    for (uint8_t value : {uint8_t{0}, uint8_t{0xff}, uint8_t{0x41}}) {
      Text bad = good;
      bad[bad.size() - back] = static_cast<char>(value);
      ASSERT_EQ(host.DeleteFile(kSearchHostPath), platform::kDosOk);
      host.AddFile(kSearchHostPath, bad);
      Text what = "byte " + std::to_string(back) + " from the end := " + std::to_string(value);
      // Whatever the damage, the walks give the key walk's tables.
      ExpectSameTable(Walk("A", false).table, slow.table, what);
      ExpectSameTable(Walk("QQQ", false).table, fallbackSlow.table, what);
    }
  }
  // Cut short: the body no longer has the length the header says.
  ASSERT_EQ(host.DeleteFile(kSearchHostPath), platform::kDosOk);
  host.AddFile(kSearchHostPath, good.substr(0, good.size() - 3));
  Walked cut = Walk("A", false);
  EXPECT_FALSE(cut.fromSearchFile);
  ExpectSameTable(cut.table, slow.table, "cut short");
}

TEST_F(CdWalkTest, ChangesThroughTheDatabaseRemoveTheSearchFileFirst) {
  std::mt19937 rng(3);
  MakeRandomDatabase(rng, 50);
  WriteSearchFile();
  ASSERT_FALSE(host.Contents(kSearchHostPath).empty());
  Run([&] {
    database->StartStore();
    database->OpenDatabase();
    EXPECT_TRUE(database->AddDirectory(DirRecord{0, "C:\\NEW ONE", "C:\\NEWONE", ""}));
    // Gone before the database's files are closed with the change.
    EXPECT_FALSE(host.FileExists(kSearchHostPath));
    database->CloseDatabase();
    database->StopStore();
  });
  EXPECT_FALSE(host.FileExists(kSearchHostPath));
}

// Adds and removals kept in step, a few at a time (the side file) and many
// at once (the search file written anew), over several runs: every search
// still reads the search file and gives the key walk's table.
TEST_F(CdWalkTest, ChangesKeptInStepGiveTheKeyWalksTablesThroughTheSearchFile) {
  constexpr char kChangesHostPath[] = "/c/ZEVDB/ZEV.SRD";
  for (uint32_t seed = 41; seed <= 46; ++seed) {
    std::mt19937 rng(seed);
    MakeRandomDatabase(rng, seed % 3 == 0 ? 1400 : 200);
    WriteSearchFile();
    Text written = host.Contents(kSearchHostPath);
    struct Round {
      int adds, deletes;
      bool rewrites;  // more changes than the side file takes
    };
    for (Round round : {Round{1, 0, false}, Round{0, 1, false}, Round{3, 4, false},
                        Round{1, 1, false}, Round{700, 30, true}, Round{2, 2, false}}) {
      ChangeInStep(rng, round.adds, round.deletes);
      Text what = "seed " + std::to_string(seed) + " after " + std::to_string(round.adds) +
                  " adds, " + std::to_string(round.deletes) + " removals";
      ASSERT_TRUE(host.FileExists(kSearchHostPath)) << what;
      if (round.rewrites) {
        EXPECT_FALSE(host.FileExists(kChangesHostPath)) << what;
        EXPECT_TRUE(host.Contents(kSearchHostPath) != written) << what << ": not rewritten";
        written = host.Contents(kSearchHostPath);
      } else {
        EXPECT_TRUE(host.FileExists(kChangesHostPath)) << what;
        EXPECT_TRUE(host.Contents(kSearchHostPath) == written) << what << ": rewritten";
      }
      for (int i = 0; i < 12; ++i) {
        Text a = i == 0 ? Text("NEW") : Argument(rng);
        bool sound = rng() % 2 == 0;
        Walked fast = Walk(a, sound);
        Text whatWalk = what + ", argument '" + a + "'" + (sound ? " by sound" : "");
        EXPECT_TRUE(fast.fromSearchFile) << whatWalk;
        ExpectSameTable(fast.table, KeyWalk(a, sound).table, whatWalk);
      }
    }
  }
}

// The side file is read only with the search file and the database files it
// names: after a change made beside it, or with a byte of it changed, the
// walk reads the keys; a change not kept in step removes both files.
TEST_F(CdWalkTest, SideFileOfOtherFilesOrDamagedIsNeverRead) {
  constexpr char kChangesHostPath[] = "/c/ZEVDB/ZEV.SRD";
  std::mt19937 rng(5);
  MakeRandomDatabase(rng, 200);
  WriteSearchFile();
  ChangeInStep(rng, 2, 2);
  Text changes = host.Contents(kChangesHostPath);
  ASSERT_GT(changes.size(), kSearchChangesHeaderSize);
  ASSERT_TRUE(Walk("NEW", false).fromSearchFile);

  for (size_t at : {size_t{40}, size_t{80}, size_t{120}, size_t{155}, changes.size() - 1}) {
    Text bad = changes;
    bad[at] = static_cast<char>(bad[at] ^ 0x20);
    ASSERT_EQ(host.DeleteFile(kChangesHostPath), platform::kDosOk);
    host.AddFile(kChangesHostPath, bad);
    EXPECT_FALSE(Walk("NEW", false).fromSearchFile) << "byte " << at;
    ExpectSameTable(Walk("NEW", false).table, KeyWalk("NEW", false).table, "damaged");
  }
  ASSERT_EQ(host.DeleteFile(kChangesHostPath), platform::kDosOk);
  host.AddFile(kChangesHostPath, changes);
  ASSERT_TRUE(Walk("NEW", false).fromSearchFile);

  // A search file written anew (its identity changes) leaves the side file
  // naming one that is gone.
  Text search = host.Contents(kSearchHostPath);
  ASSERT_EQ(host.DeleteFile(kSearchHostPath), platform::kDosOk);
  host.AddFile(kSearchHostPath, search);
  EXPECT_FALSE(Walk("NEW", false).fromSearchFile);

  // A change of the database not kept in step takes both away.
  WriteSearchFile();
  ChangeInStep(rng, 1, 1);
  ASSERT_TRUE(host.FileExists(kChangesHostPath));
  Run([&] {
    database->StartStore();
    database->OpenDatabase();
    EXPECT_TRUE(database->AddDirectory(DirRecord{0, "C:\\NOT IN STEP", "C:\\NOTINS~1", ""}));
    database->CloseDatabase();
    database->StopStore();
  });
  EXPECT_FALSE(host.FileExists(kSearchHostPath));
  EXPECT_FALSE(host.FileExists(kChangesHostPath));
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// Both walks keep the exact matches a full table meets: the exact match
// before the limit, the 998 partial ones after it, and the exact match
// behind the 1,005 partial ones, in key order.
TEST_F(CdWalkTest, BothWalksKeepExactMatchesBehindTheLimitInKeyOrder) {
  Run([&] {
    database->StartStore();
    database->CreateDatabase();
    database->OpenDatabase();
    auto add = [&](const Text& path) {
      DirRecord r;
      r.LongPath = path;
      r.ShortPath = path;
      EXPECT_TRUE(database->AddDirectory(r)) << path;
    };
    add("C:\\B\\LIB");
    for (int i = 1; i <= 1005; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "XLIB%04d", i);
      add(Text("C:\\C\\") + name);
    }
    add("C:\\Z\\LIB");
    database->CloseDatabase();
    database->StopStore();
  });
  Walked slow = Walk("LIB", false);
  ASSERT_FALSE(slow.fromSearchFile);
  WriteSearchFile();
  Walked fast = Walk("LIB", false);
  ASSERT_TRUE(fast.fromSearchFile);
  ExpectSameTable(fast.table, slow.table, "LIB");
  const MatchTable& t = slow.table;
  ASSERT_EQ(t.MatchCount(), 1000);
  EXPECT_EQ(t.ExactMatchCount(), 2);
  EXPECT_EQ(t.ExactMatchIndex(), 1000);
  EXPECT_TRUE(t.IsExact(1));
  EXPECT_TRUE(t.IsExact(1000));
  EXPECT_TRUE(t.CheckInvariants());
  Run([&] {
    database->StartStore();
    database->OpenDatabaseForReading();
    EXPECT_EQ(CdItemText(*database, t, 1), "C:\\B\\LIB");
    EXPECT_EQ(CdItemText(*database, t, 999), "C:\\C\\XLIB0998");
    EXPECT_EQ(CdItemText(*database, t, 1000), "C:\\Z\\LIB");
    database->CloseDatabase();
    database->StopStore();
  });
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// The fallback's candidates gathered while nothing matches are what the
// fallback walk gives, through the search file and through the keys; a
// match gives them up.
TEST_F(CdWalkTest, TheFallbackGatheredInTheSearchWalkIsTheFallbackWalks) {
  std::mt19937 rng(11);
  MakeRandomDatabase(rng, 400);
  UseCounts uses;
  Run([&] {
    database->StartStore();
    database->OpenDatabaseForReading();
    LiveRecordWalk walk(*database);
    while (walk.Next()) {
      if (rng() % 3 == 0) {
        uses.Set(ViewDirRecordTexts(walk.Bytes()).LongPath, UseEntry{1.0 + rng() % 5, 1});
      }
    }
    database->CloseDatabase();
    database->StopStore();
  });
  for (bool withSearchFile : {false, true}) {
    if (withSearchFile) WriteSearchFile();
    for (const char* argument : {"ZZ NOTHING", "A"}) {
      SCOPED_TRACE(std::string(argument) + (withSearchFile ? " from the search file" : ""));
      std::vector<RecordRef> gathered;
      std::vector<RecordRef> walked;
      bool matched = false;
      Run([&] {
        database->StartStore();
        database->OpenDatabaseForReading();
        SearchArgument a = PrepareSearchArgument(argument, false, settings.CaseMap);
        RankedCandidates found(uses, 10, 0);
        RankedCandidates everything(uses, 10, 0);
        EXPECT_EQ(SearchWalk(*database, a, settings.CaseMap, &found, &everything), withSearchFile);
        matched = !found.Empty();
        for (const RankedCandidate& c : everything.Best()) gathered.push_back(c.ref);
        RankedCandidates fallback(uses, 10, 0);
        (void)FallbackWalk(*database, &fallback);
        for (const RankedCandidate& c : fallback.Best()) walked.push_back(c.ref);
        database->CloseDatabase();
        database->StopStore();
      });
      if (matched) {
        EXPECT_TRUE(gathered.empty());
      } else {
        EXPECT_GT(walked.size(), 300u);
        EXPECT_EQ(gathered, walked);
      }
    }
  }
}

#ifndef NDEBUG
// The walks' contracts are asserted: a sink that already holds a candidate,
// and an argument prepared with another case map than the one it is tested
// with, end the process.
TEST_F(CdWalkTest, WalksRefuseAFilledSinkAndAnArgumentOfAnotherMap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::mt19937 rng(7);
  MakeRandomDatabase(rng, 20);
  Run([&] {
    database->StartStore();
    database->OpenDatabaseForReading();
    SearchArgument a = PrepareSearchArgument("A", true, settings.CaseMap);
    MatchTable filled;
    filled.EnterCandidate(1, false, "C:\\A");
    EXPECT_DEATH((void)SearchWalk(*database, a, settings.CaseMap, &filled), "Empty");
    EXPECT_DEATH((void)FallbackWalk(*database, &filled), "Empty");
    MatchTable empty;
    MatchTable untilFirstMatch;
    untilFirstMatch.EnterCandidate(1, false, "C:\\A");
    EXPECT_DEATH((void)SearchWalk(*database, a, settings.CaseMap, &empty, &untilFirstMatch),
                 "Empty");
    CaseMapTable other = settings.CaseMap;
    other.image[0] = 'X';
    EXPECT_DEATH((void)SearchWalk(*database, a, other, &empty), "image");
    (void)SearchWalk(*database, a, settings.CaseMap, &empty);
    EXPECT_GT(empty.MatchCount(), 0);
    database->CloseDatabase();
    database->StopStore();
  });
}
#endif

}  // namespace
}  // namespace zev
