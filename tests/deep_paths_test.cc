// Every directory of a Linux tree that a record can hold is reachable: deep
// project trees whose short forms pass 67 characters (stored condensed),
// long typed paths, letters of any case in a UTF-8 locale, the database in
// the user's data directory, the directory printed for `cd "$(zev cd X)"`,
// records of vanished directories dropped, and ZEVSKIP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database_check_util.h"
#include "e2e_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecordSize = 359;
const std::string kSquare = "\xE2\x96\xA0";

using Records = std::map<std::string, std::string>;  // LongPath -> ShortPath

Records ReadRecords(const fs::path& dataFile) {
  std::string bytes = ReadWholeFile(dataFile);
  Records records;
  for (size_t at = kRecordSize; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    const char* slot = bytes.data() + at;
    if (slot[0] != 0 || slot[1] != 0 || slot[2] != 0 || slot[3] != 0) continue;
    records[std::string(slot + 5, static_cast<uint8_t>(slot[4]))] =
        std::string(slot + 261, static_cast<uint8_t>(slot[260]));
  }
  return records;
}

bool IsCondensed(const std::string& shortPath) {
  return shortPath.size() > 15 && shortPath.compare(1, 3, ":\\~") == 0 && shortPath[14] == '\\';
}

// Lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class DeepPathsTest : public ::testing::Test {
 protected:
  DeepPathsTest() {
    c_ = tree_.MakeDirs("c");
    db_ = tree_.MakeDirs("db");
  }

  std::vector<std::string> Env(const std::vector<std::string>& more = {}) const {
    return WithEntries({"ZEVDRIVES=C=" + c_.string(), "ZEVDIR=" + db_.string(), "LC_ALL=C.UTF-8",
                        "PATH=/usr/bin:/bin"},
                       more);
  }

  ZevResult Zev(const std::vector<std::string>& args, const std::vector<std::string>& more = {},
                const fs::path& cwd = {}) const {
    return RunZev({args, Env(more), cwd.empty() ? c_ : cwd});
  }

  void Scan(const std::vector<std::string>& more = {}) {
    ZevResult r = Zev({"scan", "C"}, more);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    scanOut_ = r.out;
  }

  Records Stored() const { return ReadRecords(db_ / "ZEV.DAT"); }

  // The store's invariant check, and the checker program on the same files.
  void ExpectDatabaseSound() const {
    EXPECT_EQ(e2e::ExpectDatabaseSound(db_ / "ZEV"), static_cast<int32_t>(Stored().size()));
  }

  // The DOS long form of a host directory below c_.
  std::string Dos(const fs::path& host) const {
    std::string rel = fs::relative(host, c_).string();
    if (rel == ".") return "C:\\";
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return "C:\\" + rel;
  }

  // What SCAN must record of the tree below c_, as a find-like walk sees it:
  // every directory whose long form fits 254 characters and that lies at
  // most 31 levels deep, below directories that are recorded. `stopped`
  // counts the directories the walk stops at; `skip` leaves out trees.
  std::set<std::string> Expected(size_t* stopped,
                                 const std::function<bool(const fs::path&)>& skip = {}) const {
    std::set<std::string> out = {"C:\\"};
    *stopped = 0;
    for (auto it = fs::recursive_directory_iterator(c_); it != fs::end(it); ++it) {
      if (!it->is_directory() || it->is_symlink()) continue;
      const fs::path& p = it->path();
      if (skip && skip(p)) {
        it.disable_recursion_pending();
        continue;
      }
      std::string dos = Dos(p);
      int depth = static_cast<int>(std::count(dos.begin(), dos.end(), '\\'));
      if (dos.size() > 254 || depth > 31) {
        ++*stopped;
        it.disable_recursion_pending();
        continue;
      }
      out.insert(dos);
    }
    return out;
  }

  // A tree of `count` directories or so: deep project trees, package caches,
  // documents with blanks and UTF-8 names, and a few paths over 255 bytes.
  void MakeGeneratedTree(int projects) {
    const std::vector<std::string> deep = {"src",     "main",    "java", "com",
                                           "example", "service", "impl", "internal",
                                           "util",    "helpers", "more", "deeper"};
    for (int p = 0; p < projects; ++p) {
      std::string path = "c/projects/client-project-" + std::to_string(p);
      for (const std::string& part : deep) {
        path += "/" + part + (p % 3 == 0 ? " dir" : "");
        tree_.MakeDirs(path);
        tree_.MakeDirs(path + "/side-" + std::to_string(p));
      }
      tree_.MakeDirs("c/cache/pkg-" + std::to_string(p) +
                     "/node_modules/@scope/library-name/dist/esm");
      tree_.MakeDirs("c/Dokumente/M\xC3\xBCller Akten " + std::to_string(p) +
                     "/\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x95\xD0\x9A\xD0\xA2\xD0\xAB/2024 Q1");
    }
    // Paths over 255 bytes: 60-character names, five levels.
    std::string longPath = "c/long";
    for (int i = 0; i < 5; ++i) {
      longPath += "/" + std::string(59, static_cast<char>('a' + i)) + std::to_string(i);
      tree_.MakeDirs(longPath);
    }
    // Deeper than 31 levels.
    std::string deepest = "c/depth";
    for (int i = 0; i < 35; ++i) deepest += "/d";
    tree_.MakeDirs(deepest);
  }

  FixtureTree tree_;
  fs::path c_, db_;
  std::string scanOut_;
};

TEST_F(DeepPathsTest, ScanRecordsExactlyTheDirectoriesWhoseLongFormFits) {
  MakeGeneratedTree(60);
  Scan();
  size_t stopped = 0;
  std::set<std::string> expected = Expected(&stopped);
  ASSERT_GT(expected.size(), 2000u);
  Records records = Stored();
  std::set<std::string> longPaths;
  std::set<std::string> shortPaths;
  size_t condensed = 0;
  for (const auto& [longPath, shortPath] : records) {
    longPaths.insert(longPath);
    shortPaths.insert(shortPath);
    EXPECT_LE(shortPath.size(), 67u) << longPath;
    if (IsCondensed(shortPath)) ++condensed;
  }
  EXPECT_EQ(longPaths, expected);
  EXPECT_EQ(shortPaths.size(), records.size()) << "short paths are unique";
  EXPECT_GT(condensed, 500u);
  // The third long level (over 254) and the 32nd level of the deep tree.
  EXPECT_EQ(stopped, 2u);
  std::vector<std::string> lines = Lines(scanOut_);
  auto skipped = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(" Skipped:") != std::string::npos;
  });
  ASSERT_NE(skipped, lines.end()) << scanOut_;
  EXPECT_EQ(*skipped, kSquare + " Skipped:" + std::string(14, ' ') + "2" +
                          " directories too long or too deep to record");
  EXPECT_NE((skipped - 1)->find(" Collected:"), std::string::npos);
  ExpectDatabaseSound();
}

TEST_F(DeepPathsTest, DeepDirectoriesAreFoundMadeRemovedAndKeptByReorg) {
  const fs::path deep = tree_.MakeDirs(
      "c/projects/alpha-service/src/main/java/com/example/billing/impl/internal/util/"
      "uniquehelperdir");
  Scan();
  Records records = Stored();
  ASSERT_TRUE(records.count(Dos(deep)));
  ASSERT_TRUE(IsCondensed(records[Dos(deep)])) << records[Dos(deep)];
  const std::string dosDeep = Dos(deep);
  EXPECT_EQ(std::count(dosDeep.begin(), dosDeep.end(), '\\'), 12);

  // By its name; the condensed form is reached by its long path, with long
  // names and without.
  for (std::string lfn : {"ZEVLFN=1", "ZEVLFN=0"}) {
    ZevResult r = Zev({"cd", "uniquehelper"}, {lfn});
    EXPECT_EQ(r.exitCode, 0) << lfn << r.err;
    EXPECT_EQ(r.out, deep.string() + "\n") << lfn;
  }

  // MD inside it, then CD to it, REORG, RD.
  ZevResult r = Zev({"md", "made below"}, {}, deep);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "\nUpdating database\n");
  ASSERT_TRUE(Stored().count(Dos(deep / "made below")));
  EXPECT_TRUE(IsCondensed(Stored()[Dos(deep / "made below")]));
  r = Zev({"cd", "made below"});
  EXPECT_EQ(r.out, (deep / "made below").string() + "\n") << r.err;
  ExpectDatabaseSound();

  Records before = Stored();
  r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Stored(), before);
  ExpectDatabaseSound();

  r = Zev({"rd", "made below"}, {}, deep);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "\nUpdating database\n");
  EXPECT_FALSE(fs::exists(deep / "made below"));
  EXPECT_FALSE(Stored().count(Dos(deep / "made below")));
  ExpectDatabaseSound();
}

TEST_F(DeepPathsTest, ATypedHostPathOf230CharactersIsChangedTo) {
  fs::path target = c_;
  while (target.string().size() < 230 - 21) target /= "segment-of-twenty";
  std::string last(230 - target.string().size() - 1, 'z');
  target /= last;
  fs::create_directories(target);
  ASSERT_EQ(target.string().size(), 230u);
  Scan();
  ZevResult r = Zev({"cd", target.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, target.string() + "\n");
}

TEST_F(DeepPathsTest, LettersOfAUtf8LocaleMatchInAnyCase) {
  const fs::path mueller = tree_.MakeDirs("c/M\xC3\xBCller Akten");
  const fs::path aangstroem = tree_.MakeDirs("c/\xC3\x85NGSTR\xC3\x96M");
  const fs::path projekte =
      tree_.MakeDirs("c/\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x95\xD0\x9A\xD0\xA2\xD0\xAB");
  tree_.MakeDirs("c/other");
  Scan();
  struct Case {
    const char* typed;
    fs::path found;
  } cases[] = {
      {"M\xC3\x9CLLER", mueller},
      {"\xC3\xA5ngstr\xC3\xB6m", aangstroem},
      {"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82\xD1\x8B", projekte},
  };
  for (const Case& c : cases) {
    ZevResult r = Zev({"cd", c.typed});
    EXPECT_EQ(r.exitCode, 0) << c.typed << r.err;
    EXPECT_EQ(r.out, c.found.string() + "\n") << c.typed;
  }
  // In the C locale bytes above 127 stay as they are: only the same bytes
  // match.
  ZevResult r = Zev({"cd", "m\xC3\xBCller"}, {"LC_ALL=C"});
  EXPECT_EQ(r.out, mueller.string() + "\n") << r.err;
  r = Zev({"cd", "M\xC3\x9CLLER"}, {"LC_ALL=C"});
  EXPECT_NE(r.out, mueller.string() + "\n");
  EXPECT_NE(r.exitCode, 0);
}

TEST_F(DeepPathsTest, WithoutZevdirTheDatabaseIsInTheUsersDataDirectory) {
  tree_.MakeDirs("c/somewhere");
  const fs::path data = tree_.Root() / "xdg";
  const fs::path beside = ZevBinary().parent_path() / "ZEV.DAT";
  const bool besideBefore = fs::exists(beside);
  std::vector<std::string> env = {"ZEVDRIVES=C=" + tree_.Root().string(),
                                  "XDG_DATA_HOME=" + data.string(), "PATH=/usr/bin:/bin"};
  ZevResult r = RunZev({{"scan", "C"}, env, c_});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_regular_file(data / "zev" / "ZEV.DAT"));
  EXPECT_TRUE(fs::is_regular_file(data / "zev" / "ZEV.IX"));
  struct stat st;
  ASSERT_EQ(stat((data / "zev").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::exists(beside), besideBefore) << "nothing beside the executable";
  r = RunZev({{"cd", "somewhere"}, env, c_});
  EXPECT_EQ(r.out, (c_ / "somewhere").string() + "\n") << r.err;
}

TEST_F(DeepPathsTest, BashChangesToThePrintedDirectoryWithoutTheFunction) {
  const fs::path target = tree_.MakeDirs("c/a dir/with blanks  twice");
  Scan();
  std::vector<std::string> env = Env({"ZEV=" + ZevBinary().string()});
  ZevResult r = RunProcess({"bash", "-c", "cd \"$(\"$ZEV\" cd twice)\" && pwd"}, env, c_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, target.string() + "\n");
  // The run's own lines go to standard error.
  r = Zev({"cd", "\\"});
  EXPECT_EQ(r.out, c_.string() + "\n");
}

TEST_F(DeepPathsTest, ARecordOfAVanishedDirectoryIsDroppedOnce) {
  const fs::path gone = tree_.MakeDirs("c/parent/vanishing");
  tree_.MakeDirs("c/parent/stays");
  const fs::path emptyParentChild = tree_.MakeDirs("c/mount/elsewhere");
  Scan();
  ASSERT_TRUE(Stored().count(Dos(gone)));
  fs::remove(gone);
  ZevResult r = Zev({"cd", "vanishing"});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err).back(), "Unable to ChDir") << r.err;
  EXPECT_FALSE(Stored().count(Dos(gone)));
  ExpectDatabaseSound();

  // A parent that is empty now may be a mount point whose file system is
  // away: the record stays.
  fs::remove(emptyParentChild);
  r = Zev({"cd", "elsewhere"});
  EXPECT_EQ(Lines(r.err).back(), "Unable to ChDir") << r.err;
  EXPECT_TRUE(Stored().count(Dos(emptyParentChild)));
}

TEST_F(DeepPathsTest, ZevskipLeavesOutTheNamedTreesAndNothingElse) {
  MakeGeneratedTree(8);
  tree_.MakeDirs("c/projects/client-project-1/.git/objects/ab");
  tree_.MakeDirs("c/x/tmp/build/out");
  tree_.MakeDirs("c/x/tmpfiles");
  tree_.MakeDirs("c/.github/workflows");
  const std::string tmp = (c_ / "x" / "tmp").string();
  Scan({"ZEVSKIP=.git;node_modules;" + tmp + "/*"});
  size_t stopped = 0;
  std::set<std::string> expected = Expected(&stopped, [&](const fs::path& p) {
    const std::string name = p.filename().string();
    return name == ".git" || name == "node_modules" || p.string().rfind(tmp + "/", 0) == 0;
  });
  std::set<std::string> longPaths;
  for (const auto& [longPath, shortPath] : Stored()) longPaths.insert(longPath);
  EXPECT_EQ(longPaths, expected);
  EXPECT_TRUE(longPaths.count("C:\\x\\tmp"));
  EXPECT_TRUE(longPaths.count("C:\\.github\\workflows"));
  for (const std::string& p : longPaths) {
    EXPECT_EQ(p.find(".git\\"), std::string::npos) << p;
    EXPECT_EQ(p.find("node_modules"), std::string::npos) << p;
  }
}

}  // namespace
}  // namespace zev::e2e
