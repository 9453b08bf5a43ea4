// What the program trusts of the database directory, end to end: headers
// that disagree with the files are refused before anything changes, a close
// that changes nothing leaves the files and their times alone, the names of
// the database are never looked at through a link, and a relative ZEVDIR
// keeps naming the same directory while SCAN walks elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

const char kDefect[] = "Btree error 10010 : File defect, that can be corrected by reindexing";
const char k9903[] = "Btree error 9903, database not found, use ZEV SCAN to create";

class DatabaseTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = tree_.MakeDirs("c");
    db_ = tree_.MakeDirs("db");
    tree_.MakeDirs("c/a01/b03/c07");
    tree_.MakeDirs("c/a02/b01");
    tree_.MakeDirs("c/WORK");
  }

  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"ZEVDRIVES=C=" + c_.string(), "ZEVDIR=" + db_.string(),
                                    "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  ZevResult Zev(std::vector<std::string> args, const fs::path& cwd,
                const std::vector<std::string>& more = {}) const {
    return RunZev({std::move(args), Env(more), cwd});
  }
  void Scan() const {
    ZevResult r = Zev({"scan", "C"}, c_);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  FixtureTree tree_;
  fs::path c_, db_;
};

void PutI32(std::string* file, size_t offset, int32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*file)[offset + static_cast<size_t>(i)] =
        static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Header fields written over as a damaged disk or another program could leave
// them; each makes the headers disagree with the files. Offsets: ZEV.DAT 8
// highest record, 12 record length, 16 key count; ZEV.IX key 1's header at 0
// and key 2's at 16,374 (12 page size, 20 AllowDuplicates).
struct Mutation {
  const char* name;
  bool inIndex;
  size_t offset;
  int32_t value;  // -2: the highest record one beyond the file; -3: one short
  size_t width = 4;
};

const Mutation kMutations[] = {
    {"RecordLength34", false, 12, 34},
    {"RecordLength400", false, 12, 400},
    {"HighestRecordBeyondTheEnd", false, 8, -2},
    {"HighestRecordShortOfTheEnd", false, 8, -3},
    {"HighestRecordAtTheLimit", false, 8, INT32_MAX},
    {"OneKeyNumber", false, 16, 1, 1},
    {"Key1OfAnotherLength", true, 12, 6 + 62 * (200 + 9)},
    {"Key2AllowsDuplicates", true, 16374 + 20, 1, 1},
};

class HeaderMutationTest : public DatabaseTrustTest,
                           public ::testing::WithParamInterface<Mutation> {};

// MD and RD over files whose headers disagree with them: the defect line,
// exit 16, and both files as they were, byte for byte (no "Updating
// database" for a change that is not in the files, no mark cleared).
TEST_P(HeaderMutationTest, MdAndRdEndWithTheDefectLineAndChangeNothing) {
  const Mutation& m = GetParam();
  Scan();
  fs::path dat = db_ / "ZEV.DAT";
  fs::path ix = db_ / "ZEV.IX";
  std::string file = ReadWholeFile(m.inIndex ? ix : dat);
  int32_t highest = static_cast<int32_t>(fs::file_size(dat) / 359) - 1;
  int32_t value = m.value == -2 ? highest + 1 : m.value == -3 ? highest - 1 : m.value;
  if (m.width == 1) {
    file[m.offset] = static_cast<char>(value);
  } else {
    PutI32(&file, m.offset, value);
  }
  WriteWholeFile(m.inIndex ? ix : dat, file);
  const std::string datBefore = ReadWholeFile(dat);
  const std::string ixBefore = ReadWholeFile(ix);
  const std::vector<std::pair<std::vector<std::string>, fs::path>> commands = {
      {{"rd", "C:\\a01\\b03\\c07"}, c_},
      {{"md", "C:\\WORK\\NEW"}, c_},
      {{"rd", "c07"}, c_ / "a01/b03"},
      {{"md", "NEW"}, c_ / "WORK"}};
  for (const auto& [args, cwd] : commands) {
    // The directory acted on is there (or not) again: only the database's
    // refusal is under test.
    fs::create_directories(c_ / "a01/b03/c07");
    fs::remove(c_ / "WORK/NEW");
    ZevResult r = Zev(args, cwd);
    EXPECT_EQ(r.exitCode, 16) << args[0] << " " << args[1] << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(kDefect), std::string::npos) << args[1] << ": " << r.out;
    EXPECT_EQ(r.out.find("Database updated"), std::string::npos) << r.out;
    EXPECT_EQ(ReadWholeFile(dat), datBefore) << args[1];
    EXPECT_EQ(ReadWholeFile(ix), ixBefore) << args[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderMutationTest, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation>& param) {
                           return std::string(param.param.name);
                         });

// Nanosecond times and bytes of a file: what a close that writes nothing
// must leave as it was.
struct FileState {
  std::string bytes;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  struct stat st {};
  FileState out;
  if (stat(path.c_str(), &st) != 0) return out;
  out.bytes = ReadWholeFile(path);
  out.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out.ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return out;
}

// A direct change to a directory already recorded runs the automatic update,
// which finds the record and changes nothing: its close writes nothing, so
// both files keep their bytes and times and the search file, made for
// exactly those, stays current for the next search.
TEST_F(DatabaseTrustTest, ADirectChangeToARecordedDirectoryWritesNothing) {
  Scan();
  const FileState dat = StateOf(db_ / "ZEV.DAT");
  const FileState ix = StateOf(db_ / "ZEV.IX");
  const FileState src = StateOf(db_ / "ZEV.SRC");
  ASSERT_FALSE(src.bytes.empty()) << "SCAN wrote no search file";
  for (const std::string& target : {(c_ / "a02/b01").string(), std::string("C:\\a01\\b03")}) {
    ZevResult r = Zev({"cd", target}, c_);
    EXPECT_EQ(r.exitCode, 0) << target << ": " << r.out << r.err;
    EXPECT_EQ(r.err.find("Database updated"), std::string::npos) << r.err;
    EXPECT_TRUE(StateOf(db_ / "ZEV.DAT") == dat) << target;
    EXPECT_TRUE(StateOf(db_ / "ZEV.IX") == ix) << target;
    EXPECT_TRUE(StateOf(db_ / "ZEV.SRC") == src) << target;
  }
  // A search after it is answered as before.
  ZevResult search = Zev({"cd", "c07"}, c_);
  EXPECT_EQ(search.exitCode, 0) << search.out << search.err;
  EXPECT_EQ(search.out, (c_ / "a01/b03/c07").string() + "\n");
  EXPECT_TRUE(StateOf(db_ / "ZEV.SRC") == src);
}

// The names of the database that a command may create, open, rename or
// remove; one held by anything but a regular file ends every command before
// it changes anything.
const char* const kDatabaseNames[] = {"ZEV.DAT", "ZEV.IX",  "ZEV~SCAN.DAT", "ZEV~SCAN.RUN",
                                      "ZEV.DIA", "ZEV.S01", "ZEV.NEW",      "ZEV.SAV",
                                      "ZEV.LCK", "ZEV.SRC"};

TEST_F(DatabaseTrustTest, ANameOfTheDatabaseThatIsNoRegularFileEndsEveryCommandFirst) {
  Scan();
  fs::path victim = tree_.MakeFile("victim", "victim bytes\n");
  struct Command {
    std::vector<std::string> args;
    fs::path cwd;
  };
  const std::vector<Command> commands = {{{"scan", "C"}, c_},
                                         {{"reorg"}, c_},
                                         {{"md", "NEW"}, c_ / "WORK"},
                                         {{"rd", "C:\\a01\\b03\\c07"}, c_},
                                         {{"cd", "b01"}, c_ / "WORK"}};
  for (const char* name : kDatabaseNames) {
    for (bool link : {false, true}) {
      fs::path planted = db_ / name;
      std::string saved;
      if (fs::exists(fs::symlink_status(planted))) {
        saved = ReadWholeFile(planted);
        fs::remove(planted);
      }
      if (link) {
        fs::create_symlink(victim, planted);
      } else {
        fs::create_directory(planted);
      }
      const std::string dat = ReadWholeFile(db_ / "ZEV.DAT");
      const std::string ix = ReadWholeFile(db_ / "ZEV.IX");
      for (const Command& c : commands) {
        ZevResult r = RunZev({c.args, Env({"LC_ALL=C.UTF-8"}), c.cwd});
        std::string what = std::string(name) + (link ? " link, " : " directory, ") + c.args[0];
        EXPECT_EQ(r.exitCode, 16) << what << ": " << r.out << r.err;
        EXPECT_NE((r.out + r.err)
                      .find("\u25A0 " + std::string(name) +
                            " in the database directory is not a regular file"),
                  std::string::npos)
            << what << ": " << r.out << r.err;
        EXPECT_EQ(ReadWholeFile(db_ / "ZEV.DAT"), dat) << what;
        EXPECT_EQ(ReadWholeFile(db_ / "ZEV.IX"), ix) << what;
        EXPECT_EQ(ReadWholeFile(victim), "victim bytes\n") << what;
        EXPECT_FALSE(fs::exists(c_ / "WORK/NEW")) << what;
        EXPECT_TRUE(fs::is_directory(c_ / "a01/b03/c07")) << what;
      }
      fs::remove(planted);
      if (!saved.empty()) WriteWholeFile(planted, saved);
    }
  }
  // With the names free again, every command works on the same database.
  ZevResult reorg = Zev({"reorg"}, c_);
  EXPECT_EQ(reorg.exitCode, 0) << reorg.out << reorg.err;
}

// Before the first SCAN the default database folder does not exist: every
// command but SCAN says so with the 9903 line, CD's automatic update after a
// direct change included (the change has happened), and MD and RD before
// they make or remove anything.
TEST_F(DatabaseTrustTest, BeforeTheFirstScanEveryCommandSaysTheDatabaseIsNotFound) {
  fs::path home = tree_.MakeDirs("home");
  const std::vector<std::string> env = {"ZEVDRIVES=C=" + c_.string(), "HOME=" + home.string(),
                                        "PATH=/usr/bin:/bin"};
  fs::path handOff = tree_.MakeFile("handoff", "");
  struct Case {
    std::vector<std::string> args;
    fs::path cwd;
    std::vector<std::string> more;
  };
  const std::vector<Case> cases = {
      {{"cd", "C:\\a02"}, c_, {"ZEVCWD=" + handOff.string()}},
      {{"cd", "b01"}, c_ / "WORK", {}},
      {{"md", "NEW"}, c_ / "WORK", {}},
      {{"rd", "C:\\a01\\b03\\c07"}, c_, {}},
      {{"reorg"}, c_, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> callEnv = env;
    callEnv.insert(callEnv.end(), c.more.begin(), c.more.end());
    ZevResult r = RunZev({c.args, callEnv, c.cwd});
    EXPECT_EQ(r.exitCode, 16) << c.args[0] << ": " << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(k9903), std::string::npos) << c.args[0] << ": " << r.out;
    EXPECT_EQ((r.out + r.err).find("9900"), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadWholeFile(handOff), (c_ / "a02").string()) << "the direct change happened";
  EXPECT_FALSE(fs::exists(c_ / "WORK/NEW"));
  EXPECT_TRUE(fs::is_directory(c_ / "a01/b03/c07"));
  EXPECT_FALSE(fs::exists(home / ".local/share/zev"));
  // SCAN makes the folder, and then the others work.
  ZevResult scan = RunZev({{"scan", "C"}, env, c_});
  EXPECT_EQ(scan.exitCode, 0) << scan.out << scan.err;
  ZevResult cd = RunZev({{"cd", "b01"}, env, c_ / "WORK"});
  EXPECT_EQ(cd.exitCode, 0) << cd.out << cd.err;
}

// Every file below `dir` whose name is `name`.
std::vector<fs::path> FilesNamed(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() == name) found.push_back(e.path());
  }
  return found;
}

// A relative ZEVDIR names the directory it names where the run starts: SCAN
// on one thread, which walks by changing its current directory, builds and
// spills its sorted runs there all the same (the tree's long paths fill more
// than one run of 2 MiB), and leaves no file of its own in the scanned tree.
TEST_F(DatabaseTrustTest, ARelativeZevDirHoldsWhileOneThreadWalksATreeThatSpills) {
  // 30,000 directories with names of 40 characters: over 2.5 MB of long paths.
  const std::string pad(36, 'x');
  for (int i = 0; i < 100; ++i) {
    fs::path top = c_ / "big" / (pad + std::to_string(1000 + i));
    for (int j = 0; j < 300; ++j) fs::create_directories(top / (pad + std::to_string(1000 + j)));
  }
  for (const std::string& zevDir : {std::string("db"), std::string(".")}) {
    fs::path cwd = zevDir == "." ? db_ : tree_.Root();
    ZevResult r = RunZev({{"scan", "C"},
                          {"ZEVDRIVES=C=" + c_.string(), "ZEVDIR=" + zevDir, "ZEVSCANTHREADS=0",
                           "PATH=/usr/bin:/bin"},
                          cwd});
    EXPECT_EQ(r.exitCode, 0) << zevDir << ": " << r.out << r.err;
    // The tree, its 100 and 30,000 below big, and the six of the fixture.
    EXPECT_NE(r.out.find("30108 unique directories"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(db_ / "ZEV.DAT"), 359u * 30109) << zevDir;
    EXPECT_TRUE(FilesNamed(c_, "ZEV~SCAN.RUN").empty()) << zevDir;
    EXPECT_TRUE(FilesNamed(tree_.Root(), "ZEV~SCAN.DAT").empty()) << zevDir;
    EXPECT_TRUE(FilesNamed(tree_.Root(), "ZEV~SCAN.RUN").empty()) << zevDir;
    ZevResult cd =
        RunZev({{"cd", "C:\\big\\" + pad + "1042\\" + pad + "1299"},
                {"ZEVDRIVES=C=" + c_.string(), "ZEVDIR=" + (db_).string(), "PATH=/usr/bin:/bin"},
                c_ / "WORK"});
    EXPECT_EQ(cd.exitCode, 0) << cd.out << cd.err;
  }
}

void PutU64(std::string* file, size_t offset, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    (*file)[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
}

// The five identity fields of a search file's header for `path` (device,
// inode, size, modification and change time), as anyone who may stat the
// file can write them.
void PutIdentity(std::string* file, size_t offset, const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  PutU64(file, offset, st.st_dev);
  PutU64(file, offset + 8, st.st_ino);
  PutU64(file, offset + 16, static_cast<uint64_t>(st.st_size));
  PutU64(file, offset + 24,
         static_cast<uint64_t>(int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec));
  PutU64(file, offset + 32,
         static_cast<uint64_t>(int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec));
}

// What the program writes as the search file is writable by its user alone,
// whatever the umask: a file others may write is not believed.
TEST_F(DatabaseTrustTest, TheSearchFileIsWritableByItsOwnerAloneWhateverTheUmask) {
  ZevResult r =
      RunProcess({"/bin/sh", "-c", "umask 0; exec \"$0\" scan C", ZevBinary().string()}, Env(), c_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(stat((db_ / "ZEV.SRC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u) << std::oct << st.st_mode;
}

// A search file planted by another user in a database directory anyone may
// write, with the identities of root's files copied into it and an entry of
// the planter's choosing: root's CD does not believe it (it walks the keys,
// finds no such directory, and puts a search file of its own in place).
TEST_F(DatabaseTrustTest, ASearchFilePlantedByAnotherUserIsNotBelieved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root beside an unprivileged user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
  }
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  fs::permissions(tree_.Root(), fs::perms(0755));
  fs::permissions(db_, fs::perms(01777));
  fs::path chosen = tree_.MakeDirs("c/PUB/zzzq");
  ZevResult scan = Zev({"scan", "C"}, c_);
  ASSERT_EQ(scan.exitCode, 0) << scan.out;
  // A search file that holds the chosen directory, taken while it was
  // recorded; then the database is made again without it.
  const std::string withChosen = ReadWholeFile(db_ / "ZEV.SRC");
  ASSERT_NE(withChosen.find("zzzq"), std::string::npos);
  ZevResult again = Zev({"scan", "C"}, c_, {"ZEVSKIP=zzzq"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  std::string planted = withChosen;
  PutIdentity(&planted, 24, db_ / "ZEV.DAT");
  PutIdentity(&planted, 64, db_ / "ZEV.IX");
  fs::path staged = tree_.MakeFile("staged", planted);
  fs::permissions(staged, fs::perms(0644));
  std::vector<std::string> plant = asNobody;
  // Root's own removed, as every change through the program removes it.
  fs::remove(db_ / "ZEV.SRC");
  plant.insert(plant.end(), {"/bin/sh", "-c",
                             "cp '" + staged.string() + "' '" + (db_ / "ZEV.SRC").string() + "'"});
  ZevResult planter = RunProcess(plant, {"PATH=/usr/bin:/bin"}, tree_.Root());
  if (planter.exitCode != 0) GTEST_SKIP() << "the unprivileged user cannot reach the fixture here";
  struct stat st {};
  ASSERT_EQ(stat((db_ / "ZEV.SRC").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 65534u);

  fs::path handOff = tree_.MakeFile("handoff", "");
  ZevResult cd = Zev({"cd", "zzzq"}, c_ / "WORK", {"ZEVCWD=" + handOff.string()});
  EXPECT_NE(cd.exitCode, 0) << cd.out << cd.err;
  EXPECT_EQ(ReadWholeFile(handOff), "") << "went where the planted file said";
  // Replaced by root's own, which CD then believes.
  ASSERT_EQ(stat((db_ / "ZEV.SRC").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadWholeFile(db_ / "ZEV.SRC").find("zzzq"), std::string::npos);
}

}  // namespace
}  // namespace zev::e2e
