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

}  // namespace
}  // namespace zev::e2e
