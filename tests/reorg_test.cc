// REORG end to end: the real binary on fixture drives under the build
// directory. The data file is read back and, where a test needs files SCAN
// cannot make (duplicates, a database of 40,000 directories), written
// straight in the store's format: slot 0 the header, slots of 359 bytes.
// Runs are killed with kill -9 where they stop themselves for the test
// (stop_point_util.h), at a given write or directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "isam/format.h"
#include "stop_point_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 359;
const std::string kErrorsLine = "\u25A0 There were errors during REORG, see message file\n";

std::string Record(const std::string& longPath, const std::string& shortPath) {
  std::string r(kRecord, '\0');
  r[4] = static_cast<char>(longPath.size());
  r.replace(5, longPath.size(), longPath);
  r[260] = static_cast<char>(shortPath.size());
  r.replace(261, shortPath.size(), shortPath);
  return r;
}

void PutI32(std::string* s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// A data file holding `records` in slots 1 and up, its header marked as a
// run that was not closed leaves it (no index beside it).
std::string DataFile(const std::vector<std::string>& records) {
  std::string dat(kRecord, '\0');
  PutI32(&dat, 0, -1);
  PutI32(&dat, 8, static_cast<int32_t>(records.size()));
  PutI32(&dat, 12, kRecord);
  PutI32(&dat, 16, 2);
  dat[isam::kUpdateMarkOffset] = 1;
  for (const std::string& r : records) dat += r;
  return dat;
}

// The live slots of a data file, in slot order; a slot whose first four
// bytes are not 0 is deleted.
std::vector<std::string> LiveRecords(const std::string& dat) {
  std::vector<std::string> out;
  for (size_t at = kRecord; at + kRecord <= dat.size(); at += kRecord) {
    if (dat.compare(at, 4, std::string(4, '\0')) != 0) continue;
    out.push_back(dat.substr(at, kRecord));
  }
  return out;
}

size_t Slots(const std::string& dat) { return dat.size() / kRecord - 1; }

class ReorgEndToEndTest : public ::testing::Test {
 protected:
  ReorgEndToEndTest() {
    tree.MakeDirs("c");
    tree.MakeDirs("db");
  }

  fs::path C() const { return tree.Root() / "c"; }
  fs::path Db(const std::string& name) const { return tree.Root() / "db" / name; }
  std::string Dat() const { return ReadWholeFile(Db("ZEV.DAT")); }

  std::vector<std::string> Env() const {
    return {"ZEVDRIVES=C=" + C().string(), "ZEVDIR=" + (tree.Root() / "db").string(),
            "ZEVCWD=" + (tree.Root() / "handoff").string(), "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  }
  ZevResult Zev(const std::vector<std::string>& args) { return RunZev({args, Env(), C()}); }

  void Scan() {
    ZevResult r = Zev({"scan", "C"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // Where CD of `name` changes to (the hand-off), or "" when it did not.
  std::string CdTarget(const std::string& name) {
    fs::remove(tree.Root() / "handoff");
    tree.MakeFile("handoff", "");
    ZevResult r = Zev({"cd", name});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.out << r.err;
    return ReadWholeFile(tree.Root() / "handoff");
  }

  void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  FixtureTree tree;
};

// A file-size limit (ulimit -f) while REORG writes: a write error with its
// line and exit code 16, never a death by SIGXFSZ with no message; REORG then
// runs to its end once the limit is gone.
TEST_F(ReorgEndToEndTest, FileSizeLimit_AWriteErrorWithItsLineNotASilentDeath) {
  for (int i = 0; i < 40; ++i) tree.MakeDirs("c/DIRECTORY" + std::to_string(i));
  Scan();
  std::vector<std::string> before = LiveRecords(Dat());
  // 16 blocks of 512 bytes: less than the data file's 42 slots of 359 bytes.
  ZevResult r = RunProcess(
      {"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\" reorg", ZevBinary().string()}, Env(), C());
  EXPECT_EQ(r.exitCode, 16) << r.out << r.err;
  EXPECT_NE(r.out.find("10075"), std::string::npos) << r.out << r.err;
  ZevResult again = Zev({"reorg"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(LiveRecords(Dat()), before);
}

TEST_F(ReorgEndToEndTest, NoDeletedRecords_SameRecordsUnderTheirNumbersNothingPrinted) {
  for (const char* d : {"c/TOOLS/BIN", "c/GAMES", "c/Long Name Here"}) tree.MakeDirs(d);
  Scan();
  std::string before = Dat();
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  std::string after = Dat();
  EXPECT_EQ(after.substr(kRecord), before.substr(kRecord));
  EXPECT_EQ(Slots(after), 5u);
  EXPECT_FALSE(fs::exists(Db("ZEV.MSG")));
  EXPECT_FALSE(fs::exists(Db("ZEV.SAV")));
}

TEST_F(ReorgEndToEndTest, AfterRd_RenumberedFromOneAndCdFindsTheSameDirectories) {
  for (const char* d : {"c/ALPHA", "c/BETA", "c/GAMMA/DELTA", "c/EPSILON", "c/ZETA"}) {
    tree.MakeDirs(d);
  }
  Scan();
  for (const char* gone : {"BETA", "EPSILON"}) {
    ZevResult r = Zev({"rd", gone});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  std::vector<std::string> live = LiveRecords(Dat());
  ASSERT_LT(live.size(), Slots(Dat()));
  std::vector<std::string> names = {"ALPHA", "GAMMA", "DELTA", "ZETA"};
  std::vector<std::string> targets;
  for (const std::string& n : names) targets.push_back(CdTarget(n));

  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LiveRecords(Dat()), live);
  EXPECT_EQ(Slots(Dat()), live.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(targets[i].empty());
    EXPECT_EQ(CdTarget(names[i]), targets[i]) << names[i];
  }
}

TEST_F(ReorgEndToEndTest, ReorgTwice_TheSecondChangesNothing) {
  for (const char* d : {"c/A", "c/B", "c/C"}) tree.MakeDirs(d);
  Scan();
  ASSERT_EQ(Zev({"rd", "B"}).exitCode, 0);
  ASSERT_EQ(Zev({"reorg"}).exitCode, 0);
  std::string dat = Dat(), ix = ReadWholeFile(Db("ZEV.IX"));
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Dat() == dat);
  EXPECT_TRUE(ReadWholeFile(Db("ZEV.IX")) == ix);
}

TEST_F(ReorgEndToEndTest, SaveBesideData_10465BeforeAnythingChanges) {
  tree.MakeDirs("c/A");
  Scan();
  std::string dat = Dat(), ix = ReadWholeFile(Db("ZEV.IX"));
  WriteFile(Db("ZEV.SAV"), "left behind");
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, MessageOutput("Btree error 10465 : Data and save file exist simultaneously"));
  EXPECT_TRUE(Dat() == dat);
  EXPECT_TRUE(ReadWholeFile(Db("ZEV.IX")) == ix);
  EXPECT_EQ(ReadWholeFile(Db("ZEV.SAV")), "left behind");
}

TEST_F(ReorgEndToEndTest, SaveAlone_TakenAsTheSourceAndRemoved) {
  for (const char* d : {"c/A", "c/B"}) tree.MakeDirs(d);
  Scan();
  std::vector<std::string> live = LiveRecords(Dat());
  fs::rename(Db("ZEV.DAT"), Db("ZEV.SAV"));
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(Db("ZEV.SAV")));
  EXPECT_EQ(LiveRecords(Dat()), live);
  EXPECT_EQ(CdTarget("B"), (C() / "B").string());
}

TEST_F(ReorgEndToEndTest, NeitherFile_10410) {
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.out, MessageOutput("Btree error 10410 : Data file not found"));
  EXPECT_FALSE(fs::exists(Db("ZEV.DAT")));
}

TEST_F(ReorgEndToEndTest, Duplicates_MessageFileExactlyAndTheLineThenRemovedByTheNextReorg) {
  std::string a = Record("C:\\TOOLS", "C:\\TOOLS");
  std::string longTwin = Record("C:\\TOOLS", "C:\\TOOLS2");
  std::string b = Record("C:\\PROGRAM FILES", "C:\\PROGRA~1");
  std::string shortTwin = Record("C:\\PROGRAMS", "C:\\PROGRA~1");
  WriteFile(Db("ZEV.DAT"), DataFile({a, longTwin, b, shortTwin}));
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kErrorsLine);
  std::string expect =
      "Key:<C:\\TOOLS> KeyNr: 1 Ref: 2 not added\r\n"
      "Data record deleted - Dump follows\r\n" +
      longTwin + "\r\n\r\n" +
      "Key:<C:\\PROGRA~1> KeyNr: 2 Ref: 4 not added\r\n"
      "Data record deleted - Dump follows\r\n" +
      shortTwin + "\r\n\r\n";
  EXPECT_TRUE(ReadWholeFile(Db("ZEV.MSG")) == expect) << ReadWholeFile(Db("ZEV.MSG")).size();
  EXPECT_EQ(LiveRecords(Dat()), (std::vector<std::string>{a, b}));

  ZevResult again = Zev({"reorg"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_FALSE(fs::exists(Db("ZEV.MSG")));
  EXPECT_EQ(LiveRecords(Dat()), (std::vector<std::string>{a, b}));
}

// SCAN killed at several points: the files are refused with 10010, and after
// REORG every record the killed run had written is there and CD works.
TEST_F(ReorgEndToEndTest, ScanKilled_ThePreviousDatabaseServesAndTheNextWriterRemovesTheBuild) {
  tree.MakeDirs("c/OLD");
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::string before = Dat();
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 50; ++j) {
      tree.MakeDirs("c/D" + std::to_string(i) + "/S" + std::to_string(j));
    }
  }
  // Every write of the new files before they replace the old ones: their
  // headers, the mark set before the walk, the records, the index, the
  // header and mark of the close; and a directory in the middle of the walk.
  const struct {
    const char* name;
    uint64_t n;
  } points[] = {{"ZEV~SCAN.DAT", 1}, {"ZEV~SCAN.DAT", 2}, {"ZEV~SCAN.IX", 1},
                {"ZEV~SCAN.DAT", 3}, {"S25", 20},         {"ZEV~SCAN.DAT", 4},
                {"ZEV~SCAN.IX", 2},  {"ZEV~SCAN.DAT", 5}, {"ZEV~SCAN.DAT", 6}};
  for (const auto& point : points) {
    const std::string where = std::string(point.name) + ":" + std::to_string(point.n);
    {
      StoppedRun run({{"scan", "C"}, Env(), C()}, point.name, point.n, tree.Root());
      ASSERT_TRUE(run.Stopped()) << where << ": the run ended first: " << run.Ended().out;
      run.Kill();
    }
    ASSERT_TRUE(fs::exists(Db("ZEV~SCAN.DAT"))) << where;
    EXPECT_EQ(Dat(), before) << where << ": the database in place is untouched";
    EXPECT_EQ(CdTarget("OLD"), (C() / "OLD").string()) << where;
  }
  ZevResult r = Zev({"reorg"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(Db("ZEV~SCAN.DAT")));
  EXPECT_FALSE(fs::exists(Db("ZEV~SCAN.IX")));
  EXPECT_EQ(LiveRecords(Dat()), LiveRecords(before));
}

// REORG killed at several points of both operations: the next REORG ends
// with exit code 0 and the same live records.
TEST_F(ReorgEndToEndTest, ReorgKilled_NextReorgEndsWellWithTheSameRecords) {
  std::vector<std::string> records;
  for (int i = 0; i < 40000; ++i) {
    std::string name = "C:\\DIRECTORY\\NUMBER" + std::to_string(i * 7 % 40000);
    records.push_back(Record(name, "C:\\D" + std::to_string(i)));
  }
  std::string original = DataFile(records);
  // Before writes of both operations: the copy into ZEV.NEW (its header,
  // the 1st, 3rd and 12th of its 14 blocks of records, the header of its
  // close), then the index's rebuild on the copy, now named ZEV.DAT (its
  // mark, the sort's run file, the index's 1st, 2nd, 9th and last block, the
  // data file's header at the end).
  const struct {
    const char* name;
    uint64_t n;
  } points[] = {{"ZEV.NEW", 1},  {"ZEV.NEW", 2}, {"ZEV.NEW", 4}, {"ZEV.NEW", 13},
                {"ZEV.NEW", 16}, {"ZEV.DAT", 1}, {"ZEV.S01", 1}, {"ZEV.IX", 1},
                {"ZEV.IX", 2},   {"ZEV.IX", 9},  {"ZEV.IX", 14}, {"ZEV.DAT", 2}};
  for (const auto& stop : points) {
    const std::string point = std::string(stop.name) + ":" + std::to_string(stop.n);
    for (const char* f : {"ZEV.DAT", "ZEV.IX", "ZEV.SAV", "ZEV.NEW", "ZEV.MSG"}) fs::remove(Db(f));
    WriteFile(Db("ZEV.DAT"), original);
    {
      StoppedRun run({{"reorg"}, Env(), C()}, stop.name, stop.n, tree.Root());
      ASSERT_TRUE(run.Stopped()) << point << ": the run ended first: " << run.Ended().out;
      run.Kill();
    }
    // What the killed run left must never look like a clean database unless
    // it was complete: the data file is marked, or the run had finished.
    std::string left = Dat();
    bool marked = left.size() > isam::kUpdateMarkOffset && left[isam::kUpdateMarkOffset] == 1;
    std::string leftIndex = ReadWholeFile(Db("ZEV.IX"));
    ZevResult r = Zev({"reorg"});
    EXPECT_EQ(r.exitCode, 0) << point << ": " << r.out << r.err;
    EXPECT_TRUE(LiveRecords(Dat()) == records) << point;
    EXPECT_FALSE(fs::exists(Db("ZEV.SAV"))) << point;
    EXPECT_FALSE(fs::exists(Db("ZEV.NEW"))) << point;
    if (!left.empty() && !marked) {
      EXPECT_TRUE(leftIndex == ReadWholeFile(Db("ZEV.IX"))) << point << ": clean but incomplete";
    }
  }
  // The rebuilt index takes the store's own changes: MD adds a directory.
  ZevResult md = Zev({"md", "NEWONE"});
  EXPECT_EQ(md.exitCode, 0) << md.out << md.err;
  EXPECT_EQ(LiveRecords(Dat()).size(), records.size() + 1);
  EXPECT_EQ(CdTarget("NEWONE"), (C() / "NEWONE").string());
}

}  // namespace
}  // namespace zev::e2e
