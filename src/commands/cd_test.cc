// CD inside the test: drives on the in-memory host, the database built
// through the Database layer, the pick list on the in-memory screen. Every
// case runs with long names on and off.
#include "commands/cd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/cd_walk.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/run_testutil.h"
#include "database/use_counts.h"
#include "platform/dos/dos.h"
#include "platform/dos/handoff.h"
#include "platform/memory/memory_host.h"
#include "ui/pick_list_colours.h"
#include "ui/pick_list_memory_view.h"

namespace zev {
namespace {

using ui::Key;
using ui::KeyName;

// The one path serves twice: Build puts it in ZEVCWD, and HandedOff() reads the same file back on
// the in-memory host.
constexpr char kHandOff[] = "/run/handoff";

// Keeps the item rows of the list as they stood when the first key was read.
class RecordingView : public ui::MemoryPickListView {
 public:
  using MemoryPickListView::MemoryPickListView;
  ui::Key ReadKey() override {
    if (!seen_) {
      seen_ = true;
      header_ = RowText(1);
      for (int row = 2; row <= 25; ++row) {
        if (CharAt(1, row) != 0xB3) {  // the bottom frame row
          footer_ = RowText(row);
          break;
        }
        std::string text = RowText(row, 3, 79);
        text.erase(text.find_last_not_of(' ') + 1);
        items_.push_back(text);
      }
    }
    if (whileShown_) std::exchange(whileShown_, nullptr)();
    return MemoryPickListView::ReadKey();
  }
  // Runs `f` once, when the list first waits for a key.
  void WhileShown(std::function<void()> f) { whileShown_ = std::move(f); }
  bool seen() const { return seen_; }
  const std::vector<std::string>& items() const { return items_; }
  const std::string& header() const { return header_; }
  const std::string& footer() const { return footer_; }

 private:
  bool seen_ = false;
  std::vector<std::string> items_;
  std::string header_;
  std::string footer_;
  std::function<void()> whileShown_;
};

using Outcome = RunOutcome;

class CdTest : public RunFixture<::testing::TestWithParam<bool>> {
 protected:
  // Both drive roots and the directory of the database exist before any run is built. The hand-off
  // file starts empty, so a test that expects HandedOff() to be "" proves that CD wrote nothing.
  CdTest() {
    host.AddDirectory("/c");
    host.AddDirectory("/d");
    host.AddDirectory("/c/ZEVDB");
    host.AddFile(kHandOff);
    host.SetCurrentDirectoryPath("/c");
  }

  bool LongNames() const { return GetParam(); }

  // Builds the run once the tree and environment are set up.
  void Build(const std::vector<Text>& extraEnv = {}) {
    // Drive C: stands for /c and D: for /d, so C:\TOOLS in a record is /c/TOOLS on the host. DOS
    // forms are compared through Current(), host forms through HandedOff().
    std::vector<Text> env = {"ZEVDRIVES=C=/c;D=/d", Text("ZEVCWD=") + kHandOff};
    if (!LongNames()) env.push_back("ZEVLFN=0");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    host.SetEnvironment(env);
    // The setting has to agree with the ZEVLFN entry above, and everything here is filled in
    // before BuildRun.
    settings.LongNameMode = LongNames();
    settings.DatabaseBaseName = "C:\\ZEVDB\\ZEV";
    settings.PickListColours = ui::KitDefaultColours();
    settings.CaseMap = CaseMapTable::BuiltIn();
    BuildRun();
  }

  // Creates the database with one record per directory: `paths` are DOS
  // paths of the long form; the short form is asked of the DOS services when
  // the directory exists, else it is the path itself.
  void MakeDatabase(const std::vector<Text>& paths) {
    // The work is wrapped in Ended because a database failure ends the run from inside a call; the
    // closing TerminateWithMessage gives the good path an end as well, which Ended insists on.
    Ended([&] {
      database->StartStore();
      database->CreateDatabase();
      database->OpenDatabase();
      for (const Text& p : paths) {
        DirRecord r;
        r.ShortPath = p;
        (void)dos->ShortPathName(true, p, &r.ShortPath);  // a path on no drive keeps its text
        // With long names off both fields hold the same short text, so either one gives the same
        // last component to CD's tests.
        r.LongPath = LongNames() ? p : r.ShortPath;
        EXPECT_TRUE(database->AddDirectory(r)) << p;
      }
      database->CloseDatabase();
      database->StopStore();
      TerminateWithMessage("");
    });
    // What building the database printed is dropped, so that a later look at Stdout() sees only
    // what CD itself wrote.
    host.ClearOutput();
  }

  // Runs `f` as the top of the program does; the run must end.
  template <typename F>
  Outcome Ended(F f) {
    // A run that fails to end is reported without stopping the test, so the caller still gets an
    // outcome to compare.
    Outcome out = RunToEnd(f);
    EXPECT_TRUE(out.ended) << "the run did not end";
    return out;
  }

  Outcome Cd(const Text& typed) {
    settings.CommandCode = kCdCommand;
    settings.CdTypedArgument = typed;
    settings.CdArgument = UpperText(typed, settings.CaseMap);
    // Each CD is a run of its own: the hand-off file is opened as it starts.
    platform::HandOff handOff(host);
    CdRun run{settings, *dos, *console, *database, *viewInUse_, handOff};
    return Ended([&] { CdCommand(run); });
  }

  // Where the shell would land: the hand-off file's contents.
  Text HandedOff() { return host.Contents(kHandOff); }
  // Drive 0 means the current drive, so the answer also shows a change from one drive to another:
  // D:\TOOLS after starting in C:\A.
  Text Current() { return dos->GetCurrentDirectory(0); }
  Text CurrentLong() {
    Text out;
    (void)dos->LongGetCurrentDirectory(0, &out);  // X:\ alone on failure, as compared
    return out;
  }

  // The long paths of the database's live records, in key order.
  std::vector<Text> Keys() {
    std::vector<Text> keys;
    Ended([&] {
      database->StartStore();
      database->OpenDatabase();
      LiveRecordWalk walk(*database);
      while (walk.Next()) keys.emplace_back(ViewDirRecordTexts(walk.Bytes()).LongPath);
      TerminateWithMessage("");
    });
    return keys;
  }

  RecordingView view_;
  // A pointer, so that a test can put another screen in place of view_ before it calls Cd.
  ui::PickListView* viewInUse_ = &view_;
};

INSTANTIATE_TEST_SUITE_P(BothModes, CdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "LongNames" : "ShortNames";
                         });

TEST_P(CdTest, RootAndParentChangeWithoutTouchingTheDatabase) {
  host.AddDirectory("/c/A/B");
  host.SetCurrentDirectoryPath("/c/A/B");
  Build();  // no database: opening it would end with 9903
  Outcome o = Cd("..");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(Current(), "C:\\A");
  EXPECT_EQ(HandedOff(), "/c/A");
  host.AddFile(kHandOff);  // the wrapper makes a new empty file each time
  o = Cd("\\");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(Current(), "C:\\");
  EXPECT_EQ(HandedOff(), "/c");
  EXPECT_EQ(host.Stdout(), "");
}

// A list left open on a screen holds no lock, also after CD wrote the search
// file again: another run may change the database at once (an MD, say).
TEST_P(CdTest, NoLockIsHeldWhileTheListIsOpenAfterTheSearchFileIsWritten) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/d/TOOLS");
  host.SetCurrentDirectoryPath("/c/ZEVDB");
  Build();
  MakeDatabase({"C:\\TOOLS", "D:\\TOOLS"});
  const Text searchFile = database->SearchFilePath();
  ASSERT_FALSE(dos->FileExists(searchFile)) << "the search walks the keys and writes it";
  bool couldChange = false;
  view_.WhileShown([&] {
    platform::DosServices otherDos(host);
    Store otherStore(otherDos);
    Database other(settings, otherDos, *console, otherStore);
    DatabaseLock writer = other.TryLockForWriting();
    couldChange = writer && other.TryBeginChange();
  });
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Outcome o = Cd("tools");
  EXPECT_EQ(o.message, "No choice was made");
  EXPECT_TRUE(view_.seen());
  EXPECT_TRUE(dos->FileExists(searchFile));
  EXPECT_TRUE(couldChange);
}

// Each dot after the first goes up one level, so five dots ask for four levels where C:\A\B has
// only two. CD shortens the argument in the settings to three dots, which lead exactly to the
// root.
TEST_P(CdTest, FiveDotsUnderTwoLevelsBecomeThree) {
  host.AddDirectory("/c/A/B");
  host.SetCurrentDirectoryPath("/c/A/B");
  Build();
  Outcome o = Cd(".....");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(settings.CdArgument, "...");
  EXPECT_EQ(Current(), "C:\\");
  EXPECT_EQ(HandedOff(), "/c");
}

// The current directory is C:\, so "tools" is found there as a path. Both records on D: are exact
// matches and would have brought up the pick list had the search been made.
TEST_P(CdTest, ANameBelowTheCurrentDirectoryWinsOverTheDatabase) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/d/TOOLS");
  host.AddDirectory("/d/X/TOOLS");
  Build();
  MakeDatabase({"D:\\TOOLS", "D:\\X\\TOOLS"});
  Outcome o = Cd("tools");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(Current(), "C:\\TOOLS");
  EXPECT_EQ(HandedOff(), "/c/TOOLS");
  EXPECT_FALSE(view_.seen());
  // The automatic update recorded the directory changed to.
  EXPECT_NE(host.Stdout().find("Database updated"), Text::npos);
  std::vector<Text> keys = Keys();
  EXPECT_EQ(keys, (std::vector<Text>{"C:\\TOOLS", "D:\\TOOLS", "D:\\X\\TOOLS"}));
}

// The counterpart of the automatic update above: the directory is already a key, so no message is
// printed and the list of keys stays as it was.
TEST_P(CdTest, DirectChangeThatIsAlreadyRecordedAddsNothing) {
  host.AddDirectory("/c/TOOLS");
  Build();
  MakeDatabase({"C:\\TOOLS"});
  Outcome o = Cd("C:\\TOOLS");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(host.Stdout().find("Database updated"), Text::npos);
  EXPECT_EQ(Keys(), std::vector<Text>{"C:\\TOOLS"});
}

TEST_P(CdTest, OneExactMatchWinsOverPartialMatches) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/c/A");
  host.AddDirectory("/d/OLD/TOOLS2");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  // Both records contain TOOLS, which makes two candidates, but only C:\TOOLS equals it. TOOLS2 is
  // a partial match, so one exact match remains and no list is shown.
  MakeDatabase({"C:\\TOOLS", "D:\\OLD\\TOOLS2"});
  Outcome o = Cd("TOOLS");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_FALSE(view_.seen());
  EXPECT_EQ(Current(), "C:\\TOOLS");
  EXPECT_EQ(HandedOff(), "/c/TOOLS");
}

TEST_P(CdTest, TwoExactMatchesGoToThePickListAndTheChosenOneIsReached) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/d/TOOLS");
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  // The records go in with D: first, while the list is expected in key order with C: first. One
  // step down therefore lands on D:\TOOLS.
  MakeDatabase({"D:\\TOOLS", "C:\\TOOLS"});
  // Keys are queued ahead of the call because Cd returns only when the whole run is over.
  view_.QueueKey(Key::Named(KeyName::kDown));
  view_.QueueKey(Key::Char(ui::kEnterCode));
  Outcome o = Cd("tools");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\TOOLS", "D:\\TOOLS"}));
  EXPECT_EQ(Current(), "D:\\TOOLS");
  EXPECT_EQ(HandedOff(), "/d/TOOLS");
  // The frame's headers in their columns.
  EXPECT_EQ(view_.header().substr(1, 18), " Pick a directory ");
  // Offsets in the row text count from 0, so the 16 characters from offset 63 fill screen columns
  // 64 to 79.
  EXPECT_EQ(view_.header().substr(63, 16), " ZEV V  1.12    ");
  EXPECT_EQ(view_.footer().substr(52, 27), "   (c) ZEV contributors    ");
  EXPECT_EQ(view_.restoreCount(), 1);
}

// OOL occurs in SCHOOL and in TOOLS, but C:\TOOLS\BIN is left out because its last component is
// BIN. Two partial matches bring up the list, and Escape ends the run with a message and no change
// of directory.
TEST_P(CdTest, SubstringOfTheLastComponentOnly) {
  host.AddDirectory("/c/TOOLS/BIN");
  host.AddDirectory("/c/SCHOOL");
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  MakeDatabase({"C:\\TOOLS", "C:\\TOOLS\\BIN", "C:\\SCHOOL"});
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Outcome o = Cd("ool");
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\SCHOOL", "C:\\TOOLS"}));
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, "No choice was made");
  EXPECT_EQ(Current(), "C:\\A");
  EXPECT_EQ(HandedOff(), "");
}

TEST_P(CdTest, ADescriptionMatchIsACandidate) {
  host.AddDirectory("/c/GAMES");
  // MakeDatabase sets no description, so the matching text comes from this file, which must exist
  // before the record is added. SAVED occurs in neither directory name, leaving the description as
  // the only way to the single candidate.
  host.AddFile("/c/GAMES/ZEV.DES", "Old saved positions\r\nmore");
  host.AddDirectory("/c/TOOLS");
  Build();
  MakeDatabase({"C:\\GAMES", "C:\\TOOLS"});
  Outcome o = Cd("saved");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(Current(), "C:\\GAMES");
  EXPECT_EQ(HandedOff(), "/c/GAMES");
}

TEST_P(CdTest, NoMatchOffersTheWholeDatabaseInKeyOrder) {
  for (const char* d : {"/c/B", "/c/A", "/d/C"}) host.AddDirectory(d);
  Build();
  MakeDatabase({"D:\\C", "C:\\B", "C:\\A"});
  view_.QueueKey(Key::Named(KeyName::kEnd));
  view_.QueueKey(Key::Char(ui::kEnterCode));
  Outcome o = Cd("XYZ");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\A", "C:\\B", "D:\\C"}));
  EXPECT_EQ(Current(), "D:\\C");
  EXPECT_EQ(HandedOff(), "/d/C");
}

// TULS is not part of TOOLS but has the same phonetic code. The long name and the short name are
// tested separately and each enters the record, so the one directory fills two rows and the list
// is shown although there is nothing else to choose.
TEST_P(CdTest, SoundAlikeOffersTheDirectoryOnceForEachSoundMatch) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/c/DATA");
  Build();
  MakeDatabase({"C:\\TOOLS", "C:\\DATA"});
  settings.SoundAlikeMatching = true;
  view_.QueueKey(Key::Char(ui::kEnterCode));
  Outcome o = Cd("TULS");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\TOOLS", "C:\\TOOLS"}));
  EXPECT_EQ(Current(), "C:\\TOOLS");
}

TEST_P(CdTest, WithoutSoundAlikeAMissOffersEverything) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/c/DATA");
  Build();
  MakeDatabase({"C:\\TOOLS", "C:\\DATA"});
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Cd("TULS");
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\DATA", "C:\\TOOLS"}));
}

// The match table holds 1000 entries and the walk stops at the first one that finds it full.
// Four-digit names keep key order equal to number order, so M1001 to M1005 are the ones left out
// and End lands on M1000.
TEST_P(CdTest, MoreThanAThousandMatchesOfferTheFirstThousand) {
  std::vector<Text> paths;
  for (int i = 1; i <= 1005; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d", i);
    host.AddDirectory(Text("/c/") + name);
    paths.push_back(Text("C:\\") + name);
  }
  Build();
  MakeDatabase(paths);
  view_.QueueKey(Key::Named(KeyName::kEnd));
  view_.QueueKey(Key::Char(ui::kEnterCode));
  Outcome o = Cd("M");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(view_.items().front(), "C:\\M0001");
  EXPECT_EQ(Current(), "C:\\M1000");
  EXPECT_EQ(HandedOff(), "/c/M1000");
}

// The one exact match lies behind 1,005 partial ones in key order: it is
// kept when the table is full, so it changes at once.
TEST_P(CdTest, AnExactMatchBehindAThousandPartialOnesChangesAtOnce) {
  std::vector<Text> paths;
  for (int i = 1; i <= 1005; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "XLIB%04d", i);
    host.AddDirectory(Text("/c/A/") + name);
    paths.push_back(Text("C:\\A\\") + name);
  }
  host.AddDirectory("/c/Z/LIB");
  paths.push_back("C:\\Z\\LIB");
  Build();
  MakeDatabase(paths);
  Outcome o = Cd("lib");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_FALSE(view_.seen());
  EXPECT_EQ(Current(), "C:\\Z\\LIB");
  EXPECT_EQ(HandedOff(), "/c/Z/LIB");
}

// One exact match before the limit and one after it: both are offered, in
// key order, and the partial entry entered last gave its place up.
TEST_P(CdTest, ExactMatchesBeforeAndAfterTheLimitAreBothOfferedInKeyOrder) {
  std::vector<Text> paths;
  host.AddDirectory("/c/B/LIB");
  paths.push_back("C:\\B\\LIB");
  for (int i = 1; i <= 1005; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "XLIB%04d", i);
    host.AddDirectory(Text("/c/C/") + name);
    paths.push_back(Text("C:\\C\\") + name);
  }
  host.AddDirectory("/c/Z/LIB");
  paths.push_back("C:\\Z\\LIB");
  Build();
  MakeDatabase(paths);
  view_.QueueKey(Key::Named(KeyName::kEnd));
  view_.QueueKey(Key::Char(ui::kEnterCode));
  Outcome o = Cd("lib");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  ASSERT_TRUE(view_.seen());
  EXPECT_EQ(view_.items().front(), "C:\\B\\LIB");
  // The list's last item is the later exact match; the one before it is the
  // 998th partial one (the 999th gave its place up).
  EXPECT_EQ(Current(), "C:\\Z\\LIB");
  EXPECT_EQ(HandedOff(), "/c/Z/LIB");
}

// --- Use counts and the ranked order --------------------------------------

// The use counts of the test's database, as a run of its own reads them.
UseCounts UsesOf(platform::DosServices& dos, const Settings& settings) {
  return UseFile::ForDatabase(dos, settings).Read();
}

TEST_P(CdTest, EveryChangeIsCountedOnceUnlessTheHookCountsIt) {
  for (const char* d : {"/c/TOOLS", "/c/A/TOOLSX", "/c/GAMES", "/home/u"}) host.AddDirectory(d);
  Build({"HOME=/home/u"});
  MakeDatabase({"C:\\TOOLS", "C:\\A\\TOOLSX", "C:\\GAMES"});
  // A candidate (the one exact match), then a direct change.
  host.SetCurrentDirectoryPath("/c/GAMES");
  EXPECT_EQ(Cd("TOOLS").exitCode, 0);
  host.AddFile(kHandOff);
  EXPECT_EQ(Cd("C:\\A\\TOOLSX").exitCode, 0);
  host.AddFile(kHandOff);
  EXPECT_EQ(Cd("TOOLS").exitCode, 0);
  UseCounts uses = UsesOf(*dos, settings);
  EXPECT_EQ(uses.Size(), 2u);
  ASSERT_NE(uses.Find("C:\\TOOLS"), nullptr);
  EXPECT_DOUBLE_EQ(uses.Find("C:\\TOOLS")->score, 2);
  ASSERT_NE(uses.Find("C:\\A\\TOOLSX"), nullptr);
  EXPECT_DOUBLE_EQ(uses.Find("C:\\A\\TOOLSX")->score, 1);
  // With the hook on, the shell function says so and the hook counts.
  host.SetEnvironment([&] {
    std::vector<Text> env = host.Environment();
    env.push_back("ZEV_HOOK=1");
    return env;
  }());
  host.AddFile(kHandOff);
  EXPECT_EQ(Cd("TOOLS").exitCode, 0);
  EXPECT_DOUBLE_EQ(UsesOf(*dos, settings).Find("C:\\TOOLS")->score, 2);
  // A failed change counts nothing.
  host.AddFile(kHandOff);
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  EXPECT_EQ(Cd("OOL").exitCode, kExitMessage);
  EXPECT_EQ(UsesOf(*dos, settings).Size(), 2u);
}

// ZEVORDER=use: the list in frecency order, then exact, then shallower, then
// key order; one exact match still changes at once.
TEST_P(CdTest, TheRankedOrderListsTheMostUsedFirst) {
  for (const char* d : {"/c/A/LIBX", "/c/B/LIBY", "/c/C/LIBZ", "/c/LIB", "/home/u"}) {
    host.AddDirectory(d);
  }
  Build({"HOME=/home/u", "ZEVORDER=use"});
  MakeDatabase({"C:\\A\\LIBX", "C:\\B\\LIBY", "C:\\C\\LIBZ", "C:\\LIB"});
  UseCounts uses;
  uses.Set("C:\\C\\LIBZ", UseEntry{3, host.UnixTimeSeconds() - 60});
  uses.Set("C:\\B\\LIBY", UseEntry{3, host.UnixTimeSeconds() - 3 * 86400});
  ASSERT_TRUE(UseFile::ForDatabase(*dos, settings).Write(uses));
  Outcome o = Cd("LIB");
  // The one exact match changes at once, however little it was used; the
  // change is counted (1 within the hour: 4).
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_FALSE(view_.seen());
  EXPECT_EQ(Current(), "C:\\LIB");
  host.SetCurrentDirectoryPath("/c/A");
  host.AddFile(kHandOff);
  Build({"HOME=/home/u", "ZEVORDER=use"});
  view_.QueueKey(Key::Char(ui::kEnterCode));
  o = Cd("IB");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  // 3 within the hour (12), 1 within the hour (4), 3 within the week (1.5),
  // never visited.
  EXPECT_EQ(view_.items(),
            (std::vector<std::string>{"C:\\C\\LIBZ", "C:\\LIB", "C:\\B\\LIBY", "C:\\A\\LIBX"}));
  EXPECT_EQ(Current(), "C:\\C\\LIBZ");
}

TEST_P(CdTest, WithoutTheSettingTheListStaysInKeyOrder) {
  for (const char* d : {"/c/A/LIBX", "/c/C/LIBZ", "/home/u"}) host.AddDirectory(d);
  Build({"HOME=/home/u", "ZEVORDER=used"});
  MakeDatabase({"C:\\A\\LIBX", "C:\\C\\LIBZ"});
  UseCounts uses;
  uses.Set("C:\\C\\LIBZ", UseEntry{30, host.UnixTimeSeconds()});
  ASSERT_TRUE(UseFile::ForDatabase(*dos, settings).Write(uses));
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Cd("LIB");
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\A\\LIBX", "C:\\C\\LIBZ"}));
}

// The drop of a vanished directory's record takes its use entry too.
TEST_P(CdTest, AVanishedDirectorysUseEntryGoesWithItsRecord) {
  for (const char* d : {"/c/GONE", "/c/KEEP", "/home/u"}) host.AddDirectory(d);
  Build({"HOME=/home/u"});
  MakeDatabase({"C:\\GONE", "C:\\KEEP"});
  UseCounts uses;
  uses.Set("C:\\GONE", UseEntry{3, 1});
  uses.Set("C:\\KEEP", UseEntry{3, 1});
  ASSERT_TRUE(UseFile::ForDatabase(*dos, settings).Write(uses));
  ASSERT_EQ(host.RemoveDirectory("/c/GONE"), platform::kDosOk);
  Outcome o = Cd("GONE");
  EXPECT_EQ(o.message, "Unable to ChDir");
  UseCounts after = UsesOf(*dos, settings);
  EXPECT_EQ(after.Find("C:\\GONE"), nullptr);
  EXPECT_NE(after.Find("C:\\KEEP"), nullptr);
}

// The order inside CD matters here: the change and the hand-off come before the database is opened
// for the automatic update. The run ends with the error line, yet the shell still gets the new
// directory.
TEST_P(CdTest, DirectChangeWithoutDatabaseChangesAndThenEndsWith9903) {
  host.AddDirectory("/c/GAMES");
  host.SetCurrentDirectoryPath("/d");
  Build();
  Outcome o = Cd("C:\\GAMES");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, kDatabaseNotFoundLine);
  EXPECT_EQ(Current(), "C:\\GAMES");
  EXPECT_EQ(HandedOff(), "/c/GAMES");
}

TEST_P(CdTest, SearchWithoutDatabaseEndsWith9903AndHandsNothingOff) {
  Build();
  Outcome o = Cd("NOWHERE");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, kDatabaseNotFoundLine);
  EXPECT_EQ(HandedOff(), "");
}

TEST_P(CdTest, ARecordedDirectoryThatIsGoneLeavesTheShellWhereItWas) {
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  // The directory does not exist, so the record keeps the given path as its short form too. It is
  // the only candidate, and CD tries to change to it without showing the list.
  MakeDatabase({"C:\\GONE"});
  Outcome o = Cd("GONE");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, "Unable to ChDir");
  EXPECT_EQ(HandedOff(), "");
  // With long names the drive is made current at its root before the long
  // change fails, as DOS does; nothing of that reaches the shell.
  EXPECT_EQ(Current(), LongNames() ? "C:\\" : "C:\\A");
}

TEST_P(CdTest, ACandidateOnADriveThatIsNotReadyLeavesTheShellWhereItWas) {
  host.AddDirectory("/c/A");
  host.AddDirectory("/d/DATA");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  MakeDatabase({"D:\\DATA"});
  // The drive fails only after the record has been stored, so the failure meets the change of
  // directory and not the building of the database.
  host.FailPath("/d", platform::kDosDriveNotReady);
  Outcome o = Cd("DATA");
  EXPECT_EQ(o.exitCode, kExitMessage);
  if (LongNames()) {
    EXPECT_EQ(o.message, "Unable to ChDir, drive D: not ready");
  } else {
    EXPECT_EQ(o.message, "Unable to ChDir");
  }
  EXPECT_EQ(HandedOff(), "");
  host.FailPath("/d", 0);
  if (LongNames()) {
    EXPECT_EQ(Current(), "C:\\A");  // the drive was never touched
  }
}

// The host tells the two names apart by case, and the direct change uses the argument as typed.
// The upper-cased form would lead to /c/TOOLS both times.
TEST_P(CdTest, TheTypedCaseIsReachedOfTwoNamesDifferingInCase) {
  host.AddDirectory("/c/Tools");
  host.AddDirectory("/c/TOOLS");
  Build();
  Outcome o = Cd("Tools");
  EXPECT_EQ(o.exitCode, kExitMessage);  // reached, then no database: 9903
  EXPECT_EQ(HandedOff(), "/c/Tools");
  host.AddFile(kHandOff);
  Cd("C:\\");
  host.AddFile(kHandOff);
  o = Cd("TOOLS");
  EXPECT_EQ(HandedOff(), "/c/TOOLS");
}

TEST_P(CdTest, DeletedRecordsAreSkipped) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/c/TOOLS2");
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  // TOOLS3 has no directory on the host, yet it is listed below: the search goes by the records
  // and does not look whether a directory still exists.
  MakeDatabase({"C:\\TOOLS", "C:\\TOOLS2", "C:\\TOOLS3"});
  Ended([&] {
    database->StartStore();
    database->OpenDatabase();
    DirRecord r;
    r.LongPath = r.ShortPath = "C:\\TOOLS";
    EXPECT_TRUE(database->DeleteDirectory(r));
    database->CloseDatabase();
    TerminateWithMessage("");
  });
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Cd("OOL");
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\TOOLS2", "C:\\TOOLS3"}));
}

// Nothing matches, and offering the whole database gives no rows either. CD sounds one tone and
// ends as it does after Escape, without waiting for a key; none is queued here.
TEST_P(CdTest, AnEmptyDatabaseEndsWithoutAChoice) {
  Build();
  MakeDatabase({});
  Outcome o = Cd("X");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, "No choice was made");
  EXPECT_EQ(view_.tones(), 1);
}

TEST_P(CdTest, APickListThatDoesNotFitEndsWithItsStatus) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/d/TOOLS");
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  // Two exact matches are needed to force the pick list; with a single one CD would change
  // directory without using the screen at all.
  MakeDatabase({"C:\\TOOLS", "D:\\TOOLS"});
  // Narrower than the smallest screen the list is fitted to.
  ui::MemoryPickListView narrow(19, 25);
  viewInUse_ = &narrow;
  Outcome o = Cd("TOOLS");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, "Failed to init picklist, status 8100");
  EXPECT_EQ(HandedOff(), "");
  // The reason is told on a line of its own, apart from the message.
  EXPECT_EQ(host.Stderr(),
            "The terminal has 19 columns and 25 rows; the pick list needs at least 20 and 3\n");
}

TEST_P(CdTest, AStoreFailureOnOpenEndsWithItsErrorLine) {
  host.AddDirectory("/c/TOOLS");
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  MakeDatabase({"C:\\TOOLS"});
  // Only the index is removed and the data file stays, so the open ends with a store error and not
  // with the line for a database that was not found. Without the deletion the rest would prove
  // nothing, hence ASSERT.
  ASSERT_EQ(host.DeleteFile("/c/ZEVDB/ZEV.IX"), platform::kDosOk);
  Outcome o = Cd("TOOLS");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, StoreErrorLine(10010));  // the file is defect
  EXPECT_EQ(HandedOff(), "");
}

TEST_P(CdTest, ADataFileCutShortEndsWithTheDefectLine) {
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  MakeDatabase({"C:\\X1", "C:\\X2"});
  // The data file loses its last slot; its header and key still count it.
  Text data = host.Contents("/c/ZEVDB/ZEV.DAT");
  host.AddFile("/c/ZEVDB/ZEV.DAT", data.substr(0, data.size() - kDirRecordSize));
  Outcome o = Cd("X");
  EXPECT_EQ(o.exitCode, kExitMessage);
  EXPECT_EQ(o.message, StoreErrorLine(10010));  // refused at open
  EXPECT_EQ(HandedOff(), "");
}

// A read of the database's files that fails once the files are open (the
// first read after what the open itself reads, so in the walk of the keys)
// ends the run with the store's line for it, and nothing is handed off.
TEST_P(CdTest, AFailedReadDuringTheWalkEndsWithItsErrorLine) {
  host.AddDirectory("/c/A");
  host.SetCurrentDirectoryPath("/c/A");
  Build();
  MakeDatabase({"C:\\X1", "C:\\X2"});
  struct Case {
    platform::DosCode code;  // 0: the read gives half its bytes
    int16_t error;
  } cases[] = {{platform::kDosDriveNotReady, isam::kErrDriveNotReady}, {0, isam::kErrRead}};
  for (const Case& c : cases) {
    uint64_t atOpen = 0;
    Ended([&] {
      uint64_t before = faults->Reads();
      database->StartStore();
      database->OpenDatabaseForReading();
      atOpen = faults->Reads() - before;
      TerminateWithMessage("");
    });
    ASSERT_GT(atOpen, 0u);
    faults->FailRead(atOpen + 1, c.code);
    Outcome o = Cd("X");
    EXPECT_EQ(o.exitCode, kExitMessage) << c.code;
    EXPECT_EQ(o.message, StoreErrorLine(c.error)) << c.code;
    EXPECT_EQ(HandedOff(), "") << c.code;
    EXPECT_FALSE(view_.seen()) << c.code << ": no list is shown";
  }
  // Without the fault the same CD lists both.
  view_.QueueKey(Key::Char(ui::kEscapeCode));
  Cd("X");
  EXPECT_EQ(view_.items(), (std::vector<std::string>{"C:\\X1", "C:\\X2"}));
}

TEST_P(CdTest, TheItemTextOfARecordThatCannotBeReadSaysSo) {
  host.AddDirectory("/c/TOOLS");
  Build();
  MakeDatabase({"C:\\TOOLS"});
  MatchTable table;
  table.Enter(1, false);
  // The database holds one record, so 9999 refers to none. Item numbers count from 1: item 1 gives
  // the path of record 1, and item 2 gives a fixed text in place of ending the run, so that one
  // bad entry does not cost the user the list.
  table.Enter(9999, true);
  Ended([&] {
    database->StartStore();
    database->OpenDatabase();
    EXPECT_EQ(CdItemText(*database, table, 1), "C:\\TOOLS");
    EXPECT_EQ(CdItemText(*database, table, 2), "< DO NOT SELECT, INTERNAL ERROR >");
    TerminateWithMessage("");
  });
}

// On a host with drive letters of its own each drive starts in the
// directory the system keeps for it: a path relative to another drive is
// taken from there, not from its root (where a directory of the same name
// waits to be taken by mistake).
TEST_P(CdTest, APathRelativeToAnotherDriveStartsInItsKeptDirectory) {
  for (const char* d : {"C:/ZEVDB", "D:/data/sub", "D:/sub"}) host.AddDirectory(d);
  platform::SystemDrive c;
  c.letter = 'C';
  c.root = "C:/";
  c.currentDirectory = "C:/";
  c.kind = platform::SystemDriveKind::kFixed;
  platform::SystemDrive d = c;
  d.letter = 'D';
  d.root = "D:/";
  d.currentDirectory = "D:/data";
  host.SetSystemDrives({c, d});
  host.SetCurrentDirectoryPath("C:/ZEVDB");
  Build();
  MakeDatabase({});
  Outcome o = Cd("D:sub");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(CurrentLong(), "D:\\data\\sub");
  EXPECT_EQ(Current(), "D:\\DATA\\SUB");
  EXPECT_EQ(HandedOff(), "D:/data/sub");
}

}  // namespace
}  // namespace zev
