// MD and RD end to end: the real binary on fixture drives under the build
// directory (C: and D: on the disk, E: an alias of C:, T: on a RAM disk when
// the machine has one), the database made by the program's own SCAN and read
// back from its data file, and checked by the database checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database_check_util.h"
#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecordSize = 359;

const char kUpdated[] = "\nUpdating database\n";
const char kNotUpdated[] = "\nDatabase not updated\n";
const char kNotFound[] = "\nUpdating database - not found in database\n";
const char k9903[] = "Btree error 9903, database not found, use ZEV SCAN to create";

using Records = std::map<std::string, std::string>;  // LongPath -> ShortPath

// The live records of a data file: slot 0 is the header, a slot whose first
// four bytes are not all 0 is on the free chain.
Records ReadRecords(const fs::path& dataFile) {
  std::string bytes = ReadWholeFile(dataFile);
  Records records;
  for (size_t at = kRecordSize; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    const char* slot = bytes.data() + at;
    if (slot[0] != 0 || slot[1] != 0 || slot[2] != 0 || slot[3] != 0) continue;
    std::string longPath(slot + 5, static_cast<uint8_t>(slot[4]));
    std::string shortPath(slot + 261, static_cast<uint8_t>(slot[260]));
    records[longPath] = shortPath;
  }
  return records;
}

class MdRdE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = tree_.MakeDirs("c");
    d_ = tree_.MakeDirs("d");
    db_ = tree_.MakeDirs("db");
    tree_.MakeDirs("c/WORK");
  }

  std::vector<std::string> Env(bool longNames, const std::vector<std::string>& more) const {
    std::vector<std::string> env = {"ZEVDRIVES=C=" + c_.string() + ";D=" + d_.string() + ";E=" +
                                        c_.string() + (ram_.empty() ? "" : ";T=" + ram_.string()),
                                    "ZEVDIR=" + db_.string(), "PATH=/usr/bin:/bin"};
    if (!longNames) env.push_back("ZEVLFN=0");
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // Runs zev with `args` standing in host directory `cwd`.
  ZevResult Zev(std::vector<std::string> args, const fs::path& cwd, bool longNames = true,
                const std::vector<std::string>& env = {}) const {
    return RunZev({std::move(args), Env(longNames, env), cwd});
  }

  // A fresh database of every directory of C and D.
  void Scan(bool longNames = true) const {
    ZevResult r = Zev({"scan", "CD"}, c_, longNames);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  Records Stored() const { return ReadRecords(db_ / "ZEV.DAT"); }

  // The database files pass the store's invariant check and zev-dbcheck, with
  // one index entry per key for every live record.
  void ExpectDatabaseSound() const {
    EXPECT_EQ(e2e::ExpectDatabaseSound(db_ / "ZEV"), static_cast<int32_t>(Stored().size()));
  }

  FixtureTree tree_;
  fs::path c_, d_, db_, ram_;
};

TEST_F(MdRdE2eTest, MakeDirectory_RecordsNewDirectoryInBothModes) {
  for (bool longNames : {true, false}) {
    Scan(longNames);
    std::string name = longNames ? "NEWL" : "NEWS";
    ZevResult r = Zev({"md", name}, c_ / "WORK", longNames);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, kUpdated);
    EXPECT_TRUE(fs::is_directory(c_ / "WORK" / name));
    Records stored = Stored();
    ASSERT_EQ(stored.count("C:\\WORK\\" + name), 1u) << longNames;
    EXPECT_EQ(stored["C:\\WORK\\" + name], "C:\\WORK\\" + name);
    ExpectDatabaseSound();
  }
}

TEST_F(MdRdE2eTest, MakeDirectory_LongNameIsFoundByCdAtOnce) {
  Scan();
  ZevResult r = Zev({"md", "My", "Projects"}, c_);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, kUpdated);
  ASSERT_TRUE(fs::is_directory(c_ / "My Projects"));
  Records stored = Stored();
  ASSERT_EQ(stored.count("C:\\My Projects"), 1u);
  const std::string& alias = stored["C:\\My Projects"];
  EXPECT_EQ(alias.substr(0, 3), "C:\\");
  EXPECT_EQ(alias.find(' '), std::string::npos) << alias;
  EXPECT_LE(alias.size(), 3u + 12u) << alias;
  // The alias names the same directory.
  ZevResult viaAlias = Zev({"cd", alias}, d_);
  EXPECT_EQ(viaAlias.exitCode, 0) << viaAlias.out;

  // From another drive, part of the name finds it in the database.
  fs::path handOff = tree_.MakeFile("handoff", "");
  ZevResult cd = Zev({"cd", "projects"}, d_, true, {"ZEVCWD=" + handOff.string()});
  EXPECT_EQ(cd.exitCode, 0) << cd.out << cd.err;
  EXPECT_EQ(ReadWholeFile(handOff), (c_ / "My Projects").string());
  ExpectDatabaseSound();
}

TEST_F(MdRdE2eTest, MakeDirectory_DotsAndNamePart) {
  Scan();
  ZevResult up = Zev({"md", "..\\X"}, c_ / "WORK");
  EXPECT_EQ(up.out, kUpdated);
  EXPECT_TRUE(fs::is_directory(c_ / "X"));
  EXPECT_EQ(Stored().count("C:\\X"), 1u);

  std::string name(70, 'q');
  ZevResult longName = Zev({"md", name}, c_ / "WORK");
  EXPECT_EQ(longName.out, kUpdated);
  EXPECT_TRUE(fs::is_directory(c_ / "WORK" / name.substr(0, 64)));
  EXPECT_EQ(Stored().count("C:\\WORK\\" + name.substr(0, 64)), 1u);

  // Without long names the expanded path is stored as formed.
  ZevResult dos = Zev({"md", "..\\Y"}, c_ / "WORK", false);
  EXPECT_EQ(dos.out, kUpdated);
  EXPECT_TRUE(fs::is_directory(c_ / "Y"));
  EXPECT_EQ(Stored().count("C:\\WORK\\..\\Y"), 1u);
  ExpectDatabaseSound();
}

// A path in host syntax names the same directory as its DOS form.
TEST_F(MdRdE2eTest, HostSyntaxArgumentsNameDosPaths) {
  Scan();
  fs::path made = c_ / "WORK" / "Host Made";
  ZevResult md = Zev({"md", made.string()}, d_);
  EXPECT_EQ(md.exitCode, 0) << md.out;
  EXPECT_EQ(md.out, kUpdated);
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(Stored().count("C:\\WORK\\Host Made"), 1u);
  ZevResult rd = Zev({"rd", made.string()}, d_);
  EXPECT_EQ(rd.exitCode, 0) << rd.out;
  EXPECT_EQ(rd.out, kUpdated);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(Stored().count("C:\\WORK\\Host Made"), 0u);
  ExpectDatabaseSound();
}

// Started in a directory whose name cannot be written as a DOS path (before,
// its drive's root stood in for it), or given a host path with '\\' or ':'
// inside a name (before, read as two names): MD and RD end with their
// message, and nothing is made or removed anywhere, nor dropped from the
// database.
TEST_F(MdRdE2eTest, NamesThatCannotBeWrittenMakeAndRemoveNothingElse) {
  for (const char* dir : {"c/SUB", "c/WORK/SUB", "c/WORK/p/q"}) tree_.MakeDirs(dir);
  // The host paths are typed through a short link to C's root: the fixture's
  // own path would make the command line too long.
  std::string shortRoot = "/tmp/zev-md-rd-XXXXXX";
  ASSERT_NE(mkdtemp(shortRoot.data()), nullptr);
  fs::create_directory_symlink(c_, fs::path(shortRoot) / "c");
  for (bool longNames : {true, false}) {
    for (const char* odd : {"WORK/p\\q", "WORK/a:b", "WORK/c\x01d"}) {
      fs::path start = tree_.MakeDirs(std::string("c/") + odd + "/deep");
      tree_.MakeDirs(std::string("c/") + odd + "/deep/SUB");
      Scan(longNames);
      Records before = Stored();
      ZevResult md = Zev({"md", "NEW"}, start, longNames);
      EXPECT_EQ(md.out, MessageOutput("Parent directory does not exist")) << odd;
      EXPECT_EQ(md.exitCode, 16);
      ZevResult rd = Zev({"rd", "SUB"}, start, longNames);
      EXPECT_EQ(rd.out, MessageOutput("Directory does not exist")) << odd;
      EXPECT_EQ(rd.exitCode, 16);
      ZevResult rdHost = Zev({"rd", shortRoot + "/c/" + odd}, c_, longNames);
      EXPECT_EQ(rdHost.out, MessageOutput("Directory does not exist")) << odd;
      ZevResult mdHost = Zev({"md", shortRoot + "/c/" + odd + "/NEW"}, c_, longNames);
      EXPECT_EQ(mdHost.out, MessageOutput("Parent directory does not exist")) << odd;
      for (const char* kept : {"SUB", "WORK/SUB", "WORK/p/q"}) {
        EXPECT_TRUE(fs::is_directory(c_ / kept)) << odd << " " << kept;
      }
      EXPECT_TRUE(fs::is_directory(start / "SUB"));
      for (const fs::path& made : {c_ / "NEW", c_ / "WORK" / "NEW", start / "NEW"}) {
        EXPECT_FALSE(fs::exists(made)) << made;
      }
      EXPECT_EQ(Stored(), before) << odd;
      ExpectDatabaseSound();
      fs::remove_all(c_ / odd);
    }
  }
  fs::remove_all(shortRoot);
}

TEST_F(MdRdE2eTest, MakeDirectory_FailuresChangeNothing) {
  tree_.MakeDirs("c/WORK/OLD");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"md", "C:\\WORK\\"}, "Unable to create directory"},
      {{"md", "C:\\NOPE\\"}, "Parent directory does not exist"},
      {{"md", "C:\\"}, "Unable to create directory"},
      {{"md", "OLD"}, "Unable to create directory"},
      {{"rd", "C:\\WORK\\GONE"}, "Directory does not exist"},
  };
  for (bool longNames : {true, false}) {
    Scan(longNames);
    Records before = Stored();
    for (const Case& c : cases) {
      ZevResult r = Zev(c.args, c_ / "WORK", longNames);
      EXPECT_EQ(r.exitCode, 16) << c.args[1];
      EXPECT_EQ(r.out, MessageOutput(c.message)) << c.args[1];
    }
    EXPECT_EQ(Stored(), before);
    EXPECT_FALSE(fs::exists(c_ / "NOPE"));
  }
}

TEST_F(MdRdE2eTest, MakeDirectory_DriveNotTakenIsNotRecorded) {
  // A RAM disk of this machine as drive T, when it has one.
  fs::path ram = fs::path("/dev/shm") / ("zev-md-" + tree_.Root().filename().string());
  std::error_code error;
  if (fs::create_directory(ram, error)) ram_ = ram;
  Scan();
  Records before = Stored();
  struct Case {
    std::string argument;
    std::vector<std::string> env;
    fs::path made;
  };
  std::vector<Case> cases = {
      {"NEW1", {"ZEVREM=xc"}, c_ / "WORK" / "NEW1"},
      {"E:\\NEW2", {}, c_ / "NEW2"},  // E: is an alias of C:
  };
  if (!ram_.empty()) cases.push_back({"T:\\NEW3", {}, ram_ / "NEW3"});
  for (const Case& c : cases) {
    ZevResult r = Zev({"md", c.argument}, c_ / "WORK", true, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.argument;
    EXPECT_EQ(r.out, kNotUpdated) << c.argument;
    EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
  }
  EXPECT_EQ(Stored(), before);
  if (!ram_.empty()) fs::remove_all(ram_);
}

TEST_F(MdRdE2eTest, MakeDirectory_OnAnotherDriveRecordsIt) {
  Scan();
  ZevResult r = Zev({"md", "D:\\NEW"}, c_ / "WORK");
  EXPECT_EQ(r.out, kUpdated);
  EXPECT_TRUE(fs::is_directory(d_ / "NEW"));
  EXPECT_EQ(Stored().count("D:\\NEW"), 1u);
}

TEST_F(MdRdE2eTest, RemoveDirectory_Outcomes) {
  tree_.MakeDirs("c/WORK/FULL/INNER");
  tree_.MakeDirs("c/WORK/Old Stuff");
  Scan();
  Records before = Stored();
  ASSERT_EQ(before.count("C:\\WORK\\Old Stuff"), 1u);

  // Not empty, and the current directory of the current drive.
  for (const char* argument : {"FULL", "C:\\WORK"}) {
    ZevResult r = Zev({"rd", argument}, c_ / "WORK");
    EXPECT_EQ(r.exitCode, 16) << argument;
    EXPECT_EQ(r.out, MessageOutput("Unable to remove directory")) << argument;
  }
  EXPECT_EQ(Stored(), before);

  ZevResult removed = Zev({"rd", "old", "stuff"}, c_ / "WORK");
  EXPECT_EQ(removed.exitCode, 0) << removed.out;
  EXPECT_EQ(removed.out, kUpdated);
  EXPECT_FALSE(fs::exists(c_ / "WORK" / "Old Stuff"));
  before.erase("C:\\WORK\\Old Stuff");
  EXPECT_EQ(Stored(), before);

  // Made outside the program: never recorded.
  tree_.MakeDirs("d/LATER");
  ZevResult never = Zev({"rd", "D:\\LATER"}, c_ / "WORK");
  EXPECT_EQ(never.exitCode, 0);
  EXPECT_EQ(never.out, kNotFound);
  EXPECT_FALSE(fs::exists(d_ / "LATER"));
  EXPECT_EQ(Stored(), before);
  ExpectDatabaseSound();
}

TEST_F(MdRdE2eTest, RemoveDirectory_DosModeMissesRecordInSmallLetters) {
  Scan(false);
  ASSERT_EQ(Zev({"md", "low"}, c_ / "WORK", false).out, kUpdated);
  ASSERT_EQ(Stored().count("C:\\WORK\\low"), 1u);
  ZevResult r = Zev({"rd", "low"}, c_ / "WORK", false);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kNotFound);
  EXPECT_FALSE(fs::exists(c_ / "WORK" / "LOW"));
  EXPECT_EQ(Stored().count("C:\\WORK\\low"), 1u);
}

TEST_F(MdRdE2eTest, WithoutDatabaseTheDirectoryChangesThen9903) {
  ZevResult md = Zev({"md", "NEW"}, c_ / "WORK");
  EXPECT_EQ(md.exitCode, 16);
  EXPECT_EQ(md.out, "\nUpdating database" + MessageOutput(k9903));
  EXPECT_TRUE(fs::is_directory(c_ / "WORK" / "NEW"));

  ZevResult rd = Zev({"rd", "NEW"}, c_ / "WORK");
  EXPECT_EQ(rd.exitCode, 16);
  EXPECT_EQ(rd.out, "\nUpdating database" + MessageOutput(k9903));
  EXPECT_FALSE(fs::exists(c_ / "WORK" / "NEW"));
}

// A short form of more than 67 characters does not fit a record: MD makes the
// directory without recording it, RD removes it and finds no record.
TEST_F(MdRdE2eTest, ShortFormsTooLongAreCondensedWithLongNamesOnly) {
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG";
  tree_.MakeDirs("c/" + deep);
  for (bool longNames : {true, false}) {
    SCOPED_TRACE(longNames ? "long names" : "DOS names");
    Scan(longNames);
    Records before = Stored();
    std::string argument =
        "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\NEW";
    ZevResult md = Zev({"md", argument}, c_, longNames);
    EXPECT_EQ(md.exitCode, 0) << md.out;
    EXPECT_EQ(md.out, longNames ? kUpdated : kNotUpdated);
    EXPECT_TRUE(fs::is_directory(c_ / deep / "NEW"));
    if (longNames) {
      Records after = Stored();
      ASSERT_EQ(after.size(), before.size() + 1);
      const std::string shortPath = after[argument];
      EXPECT_EQ(shortPath.rfind("C:\\~", 0), 0u) << shortPath;
      EXPECT_LE(shortPath.size(), 67u);
      EXPECT_EQ(shortPath.substr(shortPath.size() - 4), "\\NEW");
      ExpectDatabaseSound();
    }
    ZevResult rd = Zev({"rd", argument}, c_, longNames);
    EXPECT_EQ(rd.exitCode, 0) << rd.out;
    EXPECT_EQ(rd.out, longNames ? kUpdated : kNotFound);
    EXPECT_FALSE(fs::exists(c_ / deep / "NEW"));
    EXPECT_EQ(Stored(), before);
    ExpectDatabaseSound();
  }
}

// Whatever sequence of MD and RD runs, the database holds exactly the
// directories that exist and passes the checker.
TEST_F(MdRdE2eTest, RandomSequence_DatabaseFollowsTheTree) {
  Scan();
  std::mt19937 rng(6061);
  const std::vector<std::string> names = {"a", "B b", "Long Directory Name", "x.y", "c"};
  std::vector<fs::path> dirs = {c_ / "WORK", c_, d_};
  for (int step = 0; step < 60; ++step) {
    fs::path at = dirs[rng() % dirs.size()];
    if (rng() % 3 != 0) {
      Zev({"md", names[rng() % names.size()]}, at);
    } else if (at != c_ && at != d_ && at != c_ / "WORK") {
      Zev({"rd", at.filename().string()}, at.parent_path());
    }
    dirs.clear();
    for (const fs::path& root : {c_, d_}) {
      dirs.push_back(root);
      // Shallow enough that every form fits a record.
      for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        if (it->is_directory() && it.depth() < 3) dirs.push_back(it->path());
      }
    }
  }
  std::set<std::string> onDisk;
  for (const auto& [letter, root] : {std::pair{'C', c_}, std::pair{'D', d_}}) {
    onDisk.insert(std::string(1, letter) + ":\\");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_directory()) continue;
      std::string relative = fs::relative(e.path(), root).string();
      for (char& ch : relative) ch = ch == '/' ? '\\' : ch;
      onDisk.insert(std::string(1, letter) + ":\\" + relative);
    }
  }
  std::set<std::string> recorded;
  for (const auto& [longPath, shortPath] : Stored()) recorded.insert(longPath);
  EXPECT_EQ(recorded, onDisk);
  ExpectDatabaseSound();
}

}  // namespace
}  // namespace zev::e2e
