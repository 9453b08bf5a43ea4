#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "commands/md_rd.h"
#include "commands/md_rd_testutil.h"
#include "database/dir_record.h"

namespace zev::mdrd_test {
namespace {

// --- MD, long names -----------------------------------------------------------

TEST_F(MdRdTest, MakeDirectory_StoresLongAndShortPath) {
  Start();
  Seed(kBase);
  Outcome o = Md("NEW");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(o.out, kUpdated);
  EXPECT_TRUE(IsDirectory("/c/WORK/NEW"));
  // NEW already fits the 8.3 form, so the long path and the short path are the same text.
  EXPECT_EQ(Stored(), With(kBase, {{"C:\\WORK\\NEW", "C:\\WORK\\NEW"}}));
  // Drives count from 1 for A, so 3 is C; in Current, 0 stands for whichever drive is current.
  EXPECT_EQ(dos->CurrentDrive(), 3);
  EXPECT_EQ(Current(0), "C:\\WORK");
}

TEST_F(MdRdTest, MakeDirectory_LongNameStoresItsAliasAsShortPath) {
  host.SetCurrentDirectoryPath("/c");
  Start();
  Seed(kBase);
  Outcome o = Md("My Projects");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, kUpdated);
  ASSERT_TRUE(IsDirectory("/c/My Projects"));
  Text alias = ShortOf("C:\\My Projects");
  EXPECT_NE(alias, "C:\\My Projects");
  // The root "C:\" takes 3 characters and an 8.3 name at most 8 + 1 + 3 = 12.
  EXPECT_LE(alias.size(), 3u + 12u);
  EXPECT_EQ(Stored(), With(kBase, {{"C:\\My Projects", alias}}));
  EXPECT_EQ(Current(0), "C:\\");
}

TEST_F(MdRdTest, MakeDirectory_FormsAreCanonical) {
  // ..\X and a typed case that differs from the host's name both end up as
  // the names the system reports.
  host.AddDirectory("/c/Work Dir/sub");
  host.SetCurrentDirectoryPath("/c/Work Dir/sub");
  Start();
  Seed(kBase);
  EXPECT_EQ(Md("..\\X").out, kUpdated);
  EXPECT_EQ(Md("c:\\work dir\\Y").out, kUpdated);
  // "Work Dir" has a blank and so needs an alias, while X and Y are short names already. The
  // expected short paths are therefore the parent's alias with the plain name added.
  Text dir = ShortOf("C:\\Work Dir");
  EXPECT_EQ(Stored(),
            With(kBase, {{"C:\\Work Dir\\X", dir + "\\X"}, {"C:\\Work Dir\\Y", dir + "\\Y"}}));
  EXPECT_TRUE(IsDirectory("/c/Work Dir/X"));
  EXPECT_TRUE(IsDirectory("/c/Work Dir/Y"));
}

TEST_F(MdRdTest, MakeDirectory_NamePartIsCutTo64Characters) {
  Start();
  Seed(kBase);
  // Of the 70 letters the first 64 are kept and 6 are dropped without a message. The same cut name
  // must appear on the host and in the record, or CD would offer a directory that does not exist.
  Text name(70, 'n');
  EXPECT_EQ(Md(name).out, kUpdated);
  EXPECT_TRUE(IsDirectory("/c/WORK/" + name.substr(0, 64)));
  EXPECT_FALSE(IsDirectory("/c/WORK/" + name));
  EXPECT_EQ(Stored().count("C:\\WORK\\" + name.substr(0, 64)), 1u);
}

// The parent comes from the whole expanded argument, never from its first 67
// characters, which here would name a directory that does not exist.
TEST_F(MdRdTest, MakeDirectory_LongArgumentFormsParentFromWholePath) {
  const Text a = "A directory name that is long enough";
  const Text b = "And a second one of much the same length";
  host.AddDirectory("/c/" + a + "/" + b);
  Start();
  Seed(kBase);
  Text argument = "C:\\" + a + "\\" + b + "\\New";
  // The argument has 3 + 36 + 1 + 40 + 1 + 3 = 84 characters, so a cut at 67 would fall inside the
  // second name, after 27 of its 40 characters.
  ASSERT_GT(argument.size(), 67u);
  Outcome o = Md(argument);
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(o.out, kUpdated);
  EXPECT_TRUE(IsDirectory("/c/" + a + "/" + b + "/New"));
  Text longPath = "C:\\" + a + "\\" + b + "\\New";
  EXPECT_EQ(Stored(), With(kBase, {{longPath, ShortOf(longPath)}}));
}

// One refused argument and the message it ends with; the exit code and the empty console output
// are the same for all cases and are checked in the test body.
struct FailureCase {
  const char* argument;
  const char* message;
};

class MdFailureTest : public MdRdTest, public ::testing::WithParamInterface<FailureCase> {};

// Each ends with its message, touches neither the database nor the tree.
TEST_P(MdFailureTest, EndsWithMessage) {
  host.AddDirectory("/c/WORK/OLD");
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(With(kBase, {{"C:\\WORK\\OLD", "C:\\WORK\\OLD"}}));
    // Read back after seeding, so the later comparison shows that the refused MD changed no
    // record.
    Records before = Stored();
    Outcome o = Md(GetParam().argument);
    EXPECT_EQ(o.exitCode, 16) << longNames;
    EXPECT_EQ(o.message, GetParam().message) << longNames;
    // Not even "Updating database" appears, because that text belongs to the step after the
    // directory is made.
    EXPECT_EQ(o.out, "") << longNames;
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Current(0), "C:\\WORK");
  }
}

// The parent is judged before the name: "C:\NOPE\" has both a missing parent and an empty name and
// reports the parent, while "C:\WORK\" has a good parent and fails on the name. "old" meets the
// existing OLD because case does not count, and no drive Q is set up, so its root cannot be a
// parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdFailureTest,
    ::testing::Values(FailureCase{"C:\\WORK\\", "Unable to create directory"},
                      FailureCase{"C:\\NOPE\\", "Parent directory does not exist"},
                      FailureCase{"C:\\NOPE\\X", "Parent directory does not exist"},
                      FailureCase{"C:\\", "Unable to create directory"},
                      FailureCase{"OLD", "Unable to create directory"},
                      FailureCase{"old", "Unable to create directory"},
                      FailureCase{"Q:\\X", "Parent directory does not exist"}));

// The run stands in a directory whose name cannot be written as a DOS path:
// a relative MD ends with the message and makes nothing anywhere (before, the
// drive's root stood in for it), and an MD elsewhere leaves the drive in it.
TEST_F(MdRdTest, MakeDirectory_InADirectoryThatCannotBeNamedMakesNothingElse) {
  // A backslash, a colon and a control character: each is legal in a host name but has no place in
  // a DOS name.
  for (const Text& odd : {Text("p\\q"), Text("a:b"), Text("c\x01d")}) {
    for (bool longNames : {true, false}) {
      const Text start = "/c/WORK/" + odd;
      host.AddDirectory(start);
      host.SetCurrentDirectoryPath(start);
      Start(longNames);
      Seed(kBase);
      // All four forms need the current directory's name to be expanded, even "C:SUB", which
      // carries a drive but no leading backslash.
      for (const char* argument : {"SUB", "..\\SUB", "C:SUB", ".\\SUB"}) {
        Outcome o = Md(argument);
        EXPECT_EQ(o.exitCode, kExitMessage) << odd << " " << argument;
        EXPECT_EQ(o.message, "Parent directory does not exist") << odd << " " << argument;
      }
      // These are the places SUB could land: the real directory, the drive's root if it stood in
      // for the current one, and the parent.
      for (const Text& dir : {start + "/SUB", Text("/c/SUB"), Text("/c/WORK/SUB")}) {
        EXPECT_FALSE(IsDirectory(dir)) << dir;
      }
      Outcome made = Md("C:\\WORK\\NEW");
      EXPECT_EQ(made.exitCode, 0) << made.message;
      EXPECT_TRUE(IsDirectory("/c/WORK/NEW"));
      // "C:\:" is how this directory is reported, which keeps it distinct from the root "C:\".
      EXPECT_EQ(Current(0), "C:\\:") << "changed back to it, not to the root";
      EXPECT_EQ(host.CurrentDirectory(), start);
      EXPECT_EQ(Stored(), With(kBase, {{"C:\\WORK\\NEW", "C:\\WORK\\NEW"}}));
      // The host keeps its tree over all six passes, so NEW has to go or the next MD of it would
      // be refused as already existing.
      ASSERT_EQ(host.RemoveDirectory("/c/WORK/NEW"), platform::kDosOk);
    }
  }
}

// Whether the new directory is recorded depends on its drive's class: a
// host whose mount table or removable flags cannot be read ends MD with the
// line that says so before anything is made (before, "Database not updated"
// and exit 0, with the directory made and not recorded).
TEST_F(MdRdTest, MakeDirectory_UnreadableDriveFactsMakeNothing) {
  struct Case {
    bool mounts;  // else the removable flags
    platform::DosCode code;
    const char* message;
  } cases[] = {
      {true, platform::kDosTooManyOpenFiles,
       "\xFE Unable to read the mount table: Too many open files"},
      {true, platform::kDosFileNotFound,
       "\xFE Unable to read the mount table: No such file or directory"},
      {false, platform::kDosAccessDenied,
       "\xFE Unable to read the removable flag of device 8:1: Permission denied"},
  };
  for (const Case& c : cases) {
    Start();
    Seed(kBase);
    if (c.mounts) {
      host.FailMounts(c.code);
    } else {
      host.FailRemovable(c.code);
    }
    Outcome o = Md("NEW");
    EXPECT_EQ(o.exitCode, kExitMessage) << c.message;
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.out, "") << "no \"Database not updated\"";
    EXPECT_FALSE(IsDirectory("/c/WORK/NEW")) << c.message;
    host.FailMounts(platform::kDosOk);
    host.FailRemovable(platform::kDosOk);
    EXPECT_EQ(Stored(), kBase);
  }
}

// The run stands in a directory that was deleted: MD of a relative path
// ends with the message and makes nothing anywhere (before, the drive's
// root stood in for it).
TEST_F(MdRdTest, MakeDirectory_InADeletedDirectoryMakesNothingAnywhere) {
  for (bool longNames : {true, false}) {
    host.AddDirectory("/c/WORK/GONE");
    host.SetCurrentDirectoryPath("/c/WORK/GONE");
    ASSERT_EQ(host.RemoveDirectory("/c/WORK/GONE"), platform::kDosOk);
    Start(longNames);
    Seed(kBase);
    for (const char* argument : {"X", "..\\X", "C:X", ".\\X"}) {
      Outcome o = Md(argument);
      EXPECT_EQ(o.exitCode, kExitMessage) << argument;
      EXPECT_EQ(o.message, "Parent directory does not exist") << argument;
    }
    for (const char* dir : {"/c/X", "/c/WORK/X", "/X"}) EXPECT_FALSE(IsDirectory(dir)) << dir;
    EXPECT_EQ(Stored(), kBase);
  }
}

// RD of a relative path in a deleted directory removes nothing, where the
// drive's root used to stand in for it.
TEST_F(MdRdTest, RemoveDirectory_InADeletedDirectoryRemovesNothing) {
  for (bool longNames : {true, false}) {
    host.AddDirectory("/c/VICTIM");
    host.AddDirectory("/c/WORK/GONE");
    host.SetCurrentDirectoryPath("/c/WORK/GONE");
    ASSERT_EQ(host.RemoveDirectory("/c/WORK/GONE"), platform::kDosOk);
    Start(longNames);
    Seed(With(kBase, {{"C:\\VICTIM", "C:\\VICTIM"}}));
    for (const char* argument : {"VICTIM", "..\\..\\VICTIM", "C:VICTIM"}) {
      Outcome o = Rd(argument);
      EXPECT_EQ(o.exitCode, kExitMessage) << argument;
      EXPECT_EQ(o.message, "Directory does not exist") << argument;
    }
    EXPECT_TRUE(IsDirectory("/c/VICTIM"));
    EXPECT_EQ(Stored(), With(kBase, {{"C:\\VICTIM", "C:\\VICTIM"}}));
  }
}

TEST_F(MdRdTest, MakeDirectory_ExistingRecordAddsNothing) {
  // The directory was removed outside the program and is made again.
  Start();
  Seed(With(kBase, {{"C:\\WORK\\NEW", "C:\\WORK\\NEW"}}));
  // The console text is the same as for a new record; a record that is already there does not
  // count as a failed update.
  EXPECT_EQ(Md("NEW").out, kUpdated);
  EXPECT_EQ(Stored(), With(kBase, {{"C:\\WORK\\NEW", "C:\\WORK\\NEW"}}));
}

TEST_F(MdRdTest, MakeDirectory_DriveNotTakenIsNotRecorded) {
  // ZEVREM takes drives out of the set that is recorded, in either letter case and with blanks
  // after the semicolon: "c" drops C, and "e; D" drops D. T is refused for being a RAM disk.
  struct Case {
    Text argument;
    Text zevrem;
    Text made;
  } cases[] = {
      {"NEW1", "ZEVREM=c", "/c/WORK/NEW1"},
      {"D:\\NEW2", "ZEVREM=e; D", "/d/NEW2"},
      {"T:\\NEW3", "", "/t/NEW3"},  // a RAM disk
  };
  for (const Case& c : cases) {
    Start(true, {c.zevrem});
    Seed(kBase);
    Outcome o = Md(c.argument);
    EXPECT_EQ(o.exitCode, 0) << c.argument;
    EXPECT_EQ(o.out, kNotUpdated) << c.argument;
    EXPECT_TRUE(IsDirectory(c.made));
    EXPECT_EQ(Stored(), kBase);
    EXPECT_EQ(dos->CurrentDrive(), 3);
    EXPECT_EQ(Current(0), "C:\\WORK");
  }
}

TEST_F(MdRdTest, MakeDirectory_OnAnotherDriveLeavesCurrentDriveAsItWas) {
  host.AddDirectory("/d/OLD");
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(kBase);
    // Gives D a directory other than its root and puts the run back in C:\WORK, so that a D left
    // alone can be told from one that was reset or moved.
    ASSERT_EQ(dos->ChangeDirectory("D:\\OLD"), 0);
    ASSERT_EQ(dos->ChangeDirectory("C:\\WORK"), 0);
    Text name = longNames ? "NEWL" : "NEWS";
    Outcome o = Md("D:\\" + name);
    EXPECT_EQ(o.out, kUpdated);
    EXPECT_EQ(dos->CurrentDrive(), 3);
    EXPECT_EQ(Current(0), "C:\\WORK");
    // Long names: the new directory's drive is left standing in it.
    EXPECT_EQ(Current(4), longNames ? "D:\\" + name : "D:\\OLD");
    EXPECT_EQ(Stored(), With(kBase, {{"D:\\" + name, "D:\\" + name}}));
    EXPECT_EQ(host.RemoveDirectory("/d/" + name), platform::kDosOk);
  }
}

// A directory whose short form passes 67 characters cannot be recorded: it is
// made, and the database is left alone.
TEST_F(MdRdTest, MakeDirectory_ShortFormTooLongIsCondensedWithLongNamesOnly) {
  const Text deep = "/c/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG";
  const Text dosForm = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\";
  host.AddDirectory(deep);
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(kBase);
    Text name = longNames ? "LONG" : "DOS";
    Text argument = dosForm + name;
    // The parent with its backslash takes 65 characters, so LONG gives 69 and DOS gives 68, both
    // past the limit of 67.
    ASSERT_GT(argument.size(), kMaxShortPath);
    Outcome o = Md(argument);
    EXPECT_EQ(o.exitCode, 0) << o.message;
    EXPECT_TRUE(IsDirectory(deep + "/" + name));
    EXPECT_EQ(Current(0), "C:\\WORK");
    if (!longNames) {
      EXPECT_EQ(o.out, kNotUpdated);
      EXPECT_EQ(Stored(), kBase);
      continue;
    }
    // The short form passes 67: it is stored condensed, and RD finds and
    // removes the record again.
    EXPECT_EQ(o.out, kUpdated);
    // The long path is kept in full as the key; only the short path is condensed, and
    // RecordShortPath gives the same form for the same path, so RD can match it.
    EXPECT_EQ(Stored(), With(kBase, {{argument, RecordShortPath(argument)}}));
    EXPECT_TRUE(IsCondensedShortPath(RecordShortPath(argument)));
    o = Rd(argument);
    EXPECT_EQ(o.exitCode, 0) << o.message;
    EXPECT_EQ(o.out, kUpdated);
    EXPECT_EQ(Stored(), kBase);
  }
}

TEST_F(MdRdTest, MakeDirectory_DeeperThan31LevelsIsNotRecorded) {
  Text deep = "/c";
  Text dosForm = "C:";
  for (int i = 0; i < 31; ++i) {
    deep += "/D";
    dosForm += "\\D";
  }
  host.AddDirectory(deep);
  for (bool longNames : {true, false}) {
    Start(longNames);
    Seed(kBase);
    // The new directory is level 32. The argument has 2 + 31 * 2 + 3 = 67 characters, which still
    // fits a record, so it is the depth and not the length that keeps it out.
    Text argument = dosForm + "\\N" + (longNames ? "L" : "S");
    Outcome o = Md(argument);
    EXPECT_EQ(o.exitCode, 0) << o.message;
    EXPECT_EQ(o.out, kNotUpdated);
    EXPECT_TRUE(IsDirectory(deep + "/N" + (longNames ? "L" : "S")));
    EXPECT_EQ(Stored(), kBase);
    o = Rd(argument);
    // RD still removes the directory and then reports the record that MD did not write.
    EXPECT_EQ(o.out, kNotFound);
  }
}

// Standing in a directory whose DOS form passes the 127 characters that the
// DOS change takes, MD still brings the drive back to it.
TEST_F(MdRdTest, MakeDirectory_RestoresDirectoryLongerThanDosChangeTakes) {
  Text hostDir = "/c";
  // Each of the 14 parts takes 9 characters with its separator, so the DOS form has 2 + 14 * 9 =
  // 128, one more than the DOS change takes.
  for (int i = 0; i < 14; ++i) hostDir += "/DIR" + std::to_string(10000 + i);
  host.AddDirectory(hostDir);
  host.SetCurrentDirectoryPath(hostDir);
  Start();
  Seed(kBase);
  Text before = Current(0);
  ASSERT_GT(before.size(), 127u);
  Outcome o = Md("NEW");
  EXPECT_EQ(o.exitCode, 0) << o.message;
  EXPECT_EQ(o.out, kUpdated);  // its short form is condensed
  EXPECT_TRUE(IsDirectory(hostDir + "/NEW"));
  EXPECT_EQ(dos->CurrentDrive(), 3);
  EXPECT_EQ(Current(0), before);
}

// --- MD without long names ------------------------------------------------

TEST_F(MdRdTest, MakeDirectory_DosModeStoresExpandedPathAsTyped) {
  // Without long names the record holds the expanded argument with ".." and small letters left in,
  // while the host gets the resolved, upper-cased name: "low" is stored as C:\WORK\low but made as
  // LOW.
  struct Case {
    Text argument;
    Text stored;
    Text made;
  } cases[] = {
      {"NEW", "C:\\WORK\\NEW", "/c/WORK/NEW"},
      {"low", "C:\\WORK\\low", "/c/WORK/LOW"},
      {"..\\X", "C:\\WORK\\..\\X", "/c/X"},
      {"C:Y", "C:\\WORK\\Y", "/c/WORK/Y"},
      {"\\Z", "C:\\Z", "/c/Z"},
  };
  Start(false);
  Seed(kBase);
  // The five commands share one database, so the expected records grow with each case and are
  // compared once at the end.
  Records expected = kBase;
  for (const Case& c : cases) {
    Outcome o = Md(c.argument);
    EXPECT_EQ(o.exitCode, 0) << c.argument << ": " << o.message;
    EXPECT_EQ(o.out, kUpdated) << c.argument;
    EXPECT_TRUE(IsDirectory(c.made)) << c.made;
    expected[c.stored] = c.stored;
  }
  EXPECT_EQ(Stored(), expected);
  EXPECT_EQ(Current(0), "C:\\WORK");
}

TEST_F(MdRdTest, MakeDirectory_DosModeRefusesNamesThatAreNot83) {
  Start(false);
  Seed(kBase);
  // The blank and the eleven characters without a dot both break the 8.3 form; the parent is fine,
  // so the message is about the directory itself.
  Outcome o = Md("My Projects");
  EXPECT_EQ(o.message, "Unable to create directory");
  EXPECT_EQ(Stored(), kBase);
}

TEST_F(MdRdTest, MakeDirectory_WithoutDatabaseMakesDirectoryThenEnds9903) {
  Start();
  // Seed is left out on purpose of the case: with no database to open, the run ends with an error
  // although the directory is made and stays.
  Outcome o = Md("NEW");
  EXPECT_EQ(o.exitCode, 16);
  EXPECT_EQ(o.message, kDatabaseNotFoundLine);
  // The line is left open without its newline, since the ending is written only once the outcome
  // of the update is known.
  EXPECT_EQ(o.out, "\nUpdating database");
  EXPECT_TRUE(IsDirectory("/c/WORK/NEW"));
}

}  // namespace
}  // namespace zev::mdrd_test
