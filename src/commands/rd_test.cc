/*
 * Runs RD to its end and compares the host tree and the stored records with what should be left,
 * then mixes MD and RD in a long random sequence checked against a model. The directory must be on
 * the host before Rd, and Start must come before Seed and before any path is converted through the
 * run's DOS services. RD removes the directory first and looks for its record afterwards, so a
 * missing record or database still leaves the directory gone, while a refused removal leaves the
 * records as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "commands/md_rd.h"
#include "commands/md_rd_testutil.h"

namespace zev::mdrd_test {
namespace {

// --- RD -------------------------------------------------------------------------

TEST_F(MdRdTest, RemoveDirectory_DeletesItsRecord) {
  host.AddDirectory("/c/WORK/My Old Stuff");
  Start();
  // The alias is read from the host, so this has to follow Start, which builds the DOS services,
  // and come before RD, after which there is no directory to ask about.
  Text alias = ShortOf("C:\\WORK\\My Old Stuff");
  Seed(With(kBase, {{"C:\\WORK\\My Old Stuff", alias}}));
  Outcome o = Rd("my old stuff");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(o.out, kUpdated);
  EXPECT_FALSE(IsDirectory("/c/WORK/My Old Stuff"));
  EXPECT_EQ(Stored(), kBase);
}

// RD of a relative name in a directory whose name cannot be written as a DOS
// path, or of a host path with '\\' or ':' inside a name, ends with the
// message: the directory of that name elsewhere (the root's, or P\\Q read as
// two names) is neither removed nor dropped from the database.
TEST_F(MdRdTest, RemoveDirectory_ANameThatCannotBeWrittenRemovesNothingElse) {
  const Text start = "/c/WORK/p\\q";
  for (const Text& dir : {start + "/SUB", Text("/c/SUB"), Text("/c/WORK/SUB"), Text("/c/WORK/p/q"),
                          Text("/c/WORK/a:b")}) {
    host.AddDirectory(dir);
  }
  // Each record is one that a wrong reading of the arguments would hit: SUB taken from the root or
  // from the parent, and the name p\q split in two, in the typed case and in capitals.
  const Records records = With(kBase, {{"C:\\SUB", "C:\\SUB"},
                                       {"C:\\WORK\\SUB", "C:\\WORK\\SUB"},
                                       {"C:\\WORK\\P\\Q", "C:\\WORK\\P\\Q"},
                                       {"C:\\WORK\\p\\q", "C:\\WORK\\p\\q"}});
  for (bool longNames : {true, false}) {
    host.SetCurrentDirectoryPath(start);
    Start(longNames);
    Seed(records);
    // "..\SUB" and "..\..\SUB" would reach directories that do exist, but the expansion starts
    // from a current directory that has no DOS name, so they are refused as well.
    std::vector<Text> arguments = {"SUB", "..\\SUB", "C:SUB", "..\\..\\SUB"};
    for (const char* hostPath : {"/c/WORK/p\\q", "/c/WORK/p\\q/SUB", "/c/WORK/a:b"}) {
      // The translation is done by this pass's DOS services, so the list is built anew after each
      // Start.
      arguments.push_back(dos->TranslateHostSyntax(hostPath));
    }
    for (const Text& argument : arguments) {
      Outcome o = Rd(argument);
      EXPECT_EQ(o.exitCode, kExitMessage) << longNames << " " << argument;
      EXPECT_EQ(o.message, "Directory does not exist") << longNames << " " << argument;
    }
    for (const Text& dir : {start + "/SUB", Text("/c/SUB"), Text("/c/WORK/SUB"),
                            Text("/c/WORK/p/q"), Text("/c/WORK/a:b")}) {
      EXPECT_TRUE(IsDirectory(dir)) << longNames << " " << dir;
    }
    EXPECT_EQ(Stored(), records);
  }
}

TEST_F(MdRdTest, RemoveDirectory_DosModeDeletesByShortPath) {
  host.AddDirectory("/c/WORK/OLD");
  Start(false);
  Seed(With(kBase, {{"C:\\WORK\\OLD", "C:\\WORK\\OLD"}}));
  // The typed "old" becomes C:\WORK\OLD, which equals the stored short path.
  EXPECT_EQ(Rd("old").out, kUpdated);
  EXPECT_FALSE(IsDirectory("/c/WORK/OLD"));
  EXPECT_EQ(Stored(), kBase);
}

TEST_F(MdRdTest, RemoveDirectory_NotRecordedIsReported) {
  host.AddDirectory("/c/WORK/OLD");
  host.AddDirectory("/d/OLD");
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(kBase);
    // A directory can be removed only once and the host tree outlasts the pass, so each mode gets
    // its own; the second also covers a drive other than the current one.
    EXPECT_EQ(Rd(longNames ? "OLD" : "D:\\OLD").out, kNotFound);
    EXPECT_EQ(Stored(), kBase);
  }
  EXPECT_FALSE(IsDirectory("/c/WORK/OLD"));
  EXPECT_FALSE(IsDirectory("/d/OLD"));
}

// Without long names the path is upper-cased before the lookup, so a record
// MD stored in small letters is not found, and it stays.
TEST_F(MdRdTest, RemoveDirectory_DosModeMissesRecordInSmallLetters) {
  Start(false);
  Seed(kBase);
  ASSERT_EQ(Md("low").out, kUpdated);
  // The lookup is for C:\WORK\LOW while the record says C:\WORK\low; the host directory itself is
  // LOW and is removed.
  EXPECT_EQ(Rd("low").out, kNotFound);
  EXPECT_FALSE(IsDirectory("/c/WORK/LOW"));
  EXPECT_EQ(Stored(), With(kBase, {{"C:\\WORK\\low", "C:\\WORK\\low"}}));
}

TEST_F(MdRdTest, RemoveDirectory_RefusedLeavesDatabaseAsItWas) {
  host.AddDirectory("/c/WORK/FULL/INNER");
  host.AddDirectory("/d/HERE");
  const Records seeded = With(kBase, {{"C:\\WORK\\FULL", "C:\\WORK\\FULL"},
                                      {"C:\\WORK\\FULL\\INNER", "C:\\WORK\\FULL\\INNER"},
                                      {"D:\\HERE", "D:\\HERE"}});
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(seeded);
    // Leaves D standing in HERE and the run in C:\WORK, which makes both of them current
    // directories that RD has to refuse.
    ASSERT_EQ(dos->ChangeDirectory("D:\\HERE"), 0);
    ASSERT_EQ(dos->ChangeDirectory("C:\\WORK"), 0);
    for (const char* argument : {"FULL", "C:\\WORK", "D:\\HERE", "C:\\"}) {
      Outcome o = Rd(argument);
      EXPECT_EQ(o.exitCode, 16) << argument;
      EXPECT_EQ(o.message, "Unable to remove directory") << argument;
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Rd("NOPE").message, "Directory does not exist");
    EXPECT_EQ(Stored(), seeded);
    EXPECT_TRUE(IsDirectory("/c/WORK/FULL"));
    EXPECT_EQ(Current(4), "D:\\HERE");
  }
}

TEST_F(MdRdTest, RemoveDirectory_WithoutDatabaseRemovesThenEnds9903) {
  host.AddDirectory("/c/WORK/OLD");
  Start();
  Outcome o = Rd("OLD");
  EXPECT_EQ(o.exitCode, 16);
  EXPECT_EQ(o.message, kDatabaseNotFoundLine);
  // The text stops before its newline because the run ends while opening the database, after the
  // directory has been removed.
  EXPECT_EQ(o.out, "\nUpdating database");
  EXPECT_FALSE(IsDirectory("/c/WORK/OLD"));
}

TEST_F(MdRdTest, RemoveDirectory_FormTooLongForRecordIsNotFound) {
  const Text deep = "/c/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG";
  for (bool longNames : {true, false}) {
    // Made again for each mode, since the RD of the pass before has removed it.
    host.AddDirectory(deep + "/GONE");
    Start(longNames);
    Seed(kBase);
    // The path has 65 + 4 = 69 characters, past the 67 of a short path. No record was seeded for
    // it, and a record that is not found does not turn the exit code into an error.
    Outcome o = Rd("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\GONE");
    EXPECT_EQ(o.exitCode, 0) << o.message;
    EXPECT_EQ(o.out, kNotFound);
    EXPECT_FALSE(IsDirectory(deep + "/GONE"));
    EXPECT_EQ(Stored(), kBase);
  }
}

// --- Sequences --------------------------------------------------------------

// Whatever MD and RD do, the database holds exactly the directories that
// exist (long names, every drive taken).
TEST_F(MdRdTest, RandomSequence_DatabaseFollowsTheTree) {
  // The fixed seed gives the same commands on every run, so a failing step can be repeated.
  std::mt19937 rng(20240611);
  Start();
  // Seeded once only: each later Start builds a new run over the same database files, and the
  // records carry over from step to step.
  Seed(kBase);
  Records expected = kBase;
  std::vector<Text> names = {"a", "B", "Long Name", "x y z", "Some rather long directory name"};
  for (int step = 0; step < 300; ++step) {
    // Each command is a run of its own: every drive but the current one
    // starts at its root.
    Start();
    std::vector<Text> dirs;
    for (const auto& [longPath, shortPath] : expected) dirs.push_back(longPath);
    // This refers to the copy in dirs and not to a key of expected, so it stays valid when that
    // entry is erased below.
    const Text& dir = dirs[rng() % dirs.size()];
    // Shallow enough that every form fits a record.
    bool shallow = std::count(dir.begin(), dir.end(), '\\') < 4;
    // A parent has at most three backslashes, so a new directory is at most four levels deep and
    // its short form takes at most 3 + 4 * 12 + 3 = 54 characters. Deeper directories go to RD.
    if (shallow && rng() % 2 == 0) {
      Text path = (dir.back() == '\\' ? dir : dir + "\\") + names[rng() % names.size()];
      Outcome o = Md(path);
      bool existed = expected.count(path) != 0;
      EXPECT_EQ(o.exitCode, existed ? 16 : 0) << path;
      // The alias exists only once MD has made the directory, so it is asked for here and not
      // before the command.
      if (!existed) expected[path] = ShortOf(path);
    } else {
      Outcome o = Rd(dir);
      // Roots have just 3 characters and cannot be removed, C:\WORK is the current directory, and
      // C:\DB holds the database files and so is not empty.
      bool leaf = dir.size() > 3 && dir != "C:\\WORK" && dir != "C:\\DB";
      for (const auto& [longPath, shortPath] : expected) {
        // The backslash is part of the comparison, so C:\DB would not count as the parent of a
        // C:\DBX.
        if (longPath.size() > dir.size() && longPath.compare(0, dir.size() + 1, dir + "\\") == 0) {
          leaf = false;
        }
      }
      EXPECT_EQ(o.exitCode, leaf ? 0 : 16) << dir << ": " << o.message;
      if (leaf) {
        EXPECT_EQ(o.out, kUpdated) << dir;
        expected.erase(dir);
      }
    }
    // Reading everything back at each step would be slow work for 300 steps; a difference is still
    // pinned down to the last 25, and the check after the loop covers steps 276 to 299.
    if (step % 25 == 0) {
      ASSERT_EQ(Stored(), expected) << "step " << step;
      ExpectInvariants();
    }
  }
  EXPECT_EQ(Stored(), expected);
  ExpectInvariants();
}

}  // namespace
}  // namespace zev::mdrd_test
