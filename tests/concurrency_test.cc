// Runs of the real binary side by side: pairs of commands started with
// random offsets, CD loops beside writers, and SCAN and REORG killed at
// random moments. After each pair the database passes the store's invariant
// check and the zev-dbcheck program, and holds exactly the expected
// directories; no CD fails. ZEV_CONCURRENCY_PAIRS sets the pairs per kind (default 12,
// so that the test stays short; 100 for a full run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database_check_util.h"
#include "e2e_util.h"
#include "stop_point_util.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 359;

int Pairs() {
  const char* n = std::getenv("ZEV_CONCURRENCY_PAIRS");
  int pairs = n != nullptr ? std::atoi(n) : 0;
  return pairs > 0 ? pairs : 12;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  ConcurrencyTest() : random_(std::random_device()()) {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 4; ++j)
        tree.MakeDirs("c/D" + std::to_string(i) + "/leaf" + std::to_string(i * 4 + j));
    }
    tree.MakeDirs("db");
  }

  fs::path C() const { return tree.Root() / "c"; }
  fs::path Db(const std::string& name) const { return tree.Root() / "db" / name; }
  std::vector<std::string> Env() const {
    return {"ZEVDRIVES=C=" + C().string(), "ZEVDIR=" + (tree.Root() / "db").string(),
            "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  }
  ZevResult Zev(const std::vector<std::string>& args) { return RunZev({args, Env(), C()}); }

  // What a SCAN records of the tree now: every directory below c, as DOS paths.
  std::set<std::string> OnDisk() const {
    std::set<std::string> out{"C:\\"};
    for (const auto& e : fs::recursive_directory_iterator(C())) {
      if (!e.is_directory()) continue;
      std::string rel = fs::relative(e.path(), C()).string();
      for (char& ch : rel) ch = ch == '/' ? '\\' : ch;
      out.insert("C:\\" + rel);
    }
    return out;
  }

  // The long paths of the live records of ZEV.DAT.
  std::set<std::string> Recorded() const {
    std::string dat = ReadWholeFile(Db("ZEV.DAT"));
    std::set<std::string> out;
    for (size_t at = kRecord; at + kRecord <= dat.size(); at += kRecord) {
      if (dat.compare(at, 4, std::string(4, '\0')) != 0) continue;
      out.insert(dat.substr(at + 5, static_cast<uint8_t>(dat[at + 4])));
    }
    return out;
  }

  // The database is whole (data and index agree, nothing marked) and holds
  // exactly `expected`.
  void ExpectDatabase(const std::set<std::string>& expected, const std::string& what) {
    ExpectDatabaseSound(Db("ZEV"), what);
    EXPECT_EQ(Recorded(), expected) << what;
    EXPECT_FALSE(fs::exists(Db("ZEV.SAV"))) << what;
    EXPECT_FALSE(fs::exists(Db("ZEV.NEW"))) << what;
  }

  // Runs `a` and `b` at once, each after a random delay of up to 30 ms.
  void Together(const std::function<void()>& a, const std::function<void()>& b) {
    std::uniform_int_distribution<int> delay(0, 30);
    int da = delay(random_);
    int db = delay(random_);
    std::thread ta([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(da));
      a();
    });
    std::thread tb([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(db));
      b();
    });
    ta.join();
    tb.join();
  }

  // CD of a leaf by its name (no direct change: the search finds it).
  void ExpectCdReaches(int leaf) {
    ZevResult r = Zev({"cd", "leaf" + std::to_string(leaf)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string want =
        (C() / ("D" + std::to_string(leaf / 4)) / ("leaf" + std::to_string(leaf))).string();
    EXPECT_EQ(r.out, want + "\n") << r.err;
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(DbcheckBinary()))
        << "zev-dbcheck not found in the build directory (" << DbcheckBinary() << ")";
  }

  FixtureTree tree;
  std::mt19937 random_;
};

TEST_F(ConcurrencyTest, PairsOfWritersNeverLoseOrMixEachOthersFiles) {
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  std::set<std::string> expected = OnDisk();
  const int pairs = Pairs();
  struct Kind {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
  } kinds[] = {{"scan+scan", {"scan", "C"}, {"scan", "C"}},
               {"reorg+reorg", {"reorg"}, {"reorg"}},
               {"scan+reorg", {"scan", "C"}, {"reorg"}}};
  for (const Kind& k : kinds) {
    for (int i = 0; i < pairs; ++i) {
      ZevResult ra;
      ZevResult rb;
      Together([&] { ra = Zev(k.a); }, [&] { rb = Zev(k.b); });
      EXPECT_EQ(ra.exitCode, 0) << k.name << " " << i << ": " << ra.out << ra.err;
      EXPECT_EQ(rb.exitCode, 0) << k.name << " " << i << ": " << rb.out << rb.err;
      ExpectDatabase(expected, std::string(k.name) + " " + std::to_string(i));
      if (HasFailure()) return;
    }
  }
  // REORG beside MD, and MD beside RD: both changes are kept.
  for (int i = 0; i < pairs; ++i) {
    std::string made = "C:\\M" + std::to_string(i);
    ZevResult ra;
    ZevResult rb;
    Together([&] { ra = Zev({"reorg"}); }, [&] { rb = Zev({"md", made}); });
    EXPECT_EQ(ra.exitCode, 0) << "reorg+md " << i << ": " << ra.out << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << "reorg+md " << i << ": " << rb.out << rb.err;
    expected.insert(made);
    ExpectDatabase(expected, "reorg+md " + std::to_string(i));
    if (HasFailure()) return;
  }
  for (int i = 0; i < pairs; ++i) {
    std::string made = "C:\\N" + std::to_string(i);
    std::string removed = "C:\\M" + std::to_string(i);
    ZevResult ra;
    ZevResult rb;
    Together([&] { ra = Zev({"md", made}); }, [&] { rb = Zev({"rd", removed}); });
    EXPECT_EQ(ra.exitCode, 0) << "md+rd " << i << ": " << ra.out << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << "md+rd " << i << ": " << rb.out << rb.err;
    expected.insert(made);
    expected.erase(removed);
    ExpectDatabase(expected, "md+rd " + std::to_string(i));
    if (HasFailure()) return;
  }
}

TEST_F(ConcurrencyTest, EveryCdSucceedsWhileOthersReadAndWrite) {
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  const int pairs = Pairs();
  for (int i = 0; i < pairs; ++i) {
    ZevResult scan;
    Together([&] { scan = Zev({"scan", "C"}); }, [&] { ExpectCdReaches(i % 24); });
    EXPECT_EQ(scan.exitCode, 0) << scan.out << scan.err;
    if (HasFailure()) return;
  }
  // Eight CD loops at once beside a writer that scans and reorganises.
  std::vector<std::thread> loops;
  for (int t = 0; t < 8; ++t) {
    loops.emplace_back([this, t, pairs] {
      for (int i = 0; i < pairs; ++i) ExpectCdReaches((t * 3 + i) % 24);
    });
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Zev({"scan", "C"}).exitCode, 0);
    EXPECT_EQ(Zev({"reorg"}).exitCode, 0);
  }
  for (std::thread& l : loops) l.join();
  ExpectDatabase(OnDisk(), "after the loops");
}

TEST_F(ConcurrencyTest, ScanOrReorgKilledAtARandomMomentLeavesADatabaseCdWorksOn) {
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  const int runs = Pairs();
  std::uniform_int_distribution<int> delay(0, 120);
  int marked = 0;
  for (int i = 0; i < 2 * runs; ++i) {
    const char* command = i % 2 == 0 ? "scan C" : "reorg";
    std::string script = "\"$0\" " + std::string(command) + " >/dev/null 2>&1 & p=$!; sleep 0." +
                         std::to_string(100 + delay(random_)).substr(1) +
                         "; kill -9 $p 2>/dev/null; wait $p; exit 0";
    ZevResult k = RunProcess({"/bin/sh", "-c", script, ZevBinary().string()}, Env(), C());
    ASSERT_EQ(k.exitCode, 0) << k.err;
    ZevResult cd = Zev({"cd", "leaf5"});
    if (cd.exitCode != 0) {
      // Only a REORG killed while it rewrites the files (or a SCAN between
      // its renames) leaves files that ask for REORG; REORG mends them.
      ++marked;
      EXPECT_NE((cd.out + cd.err).find("Btree error 10010"), std::string::npos)
          << command << ": " << cd.out << cd.err;
      ZevResult mend = Zev({"reorg"});
      ASSERT_EQ(mend.exitCode, 0) << mend.out << mend.err;
    }
    ExpectCdReaches(5);
    ExpectDatabase(OnDisk(), std::string(command) + " killed, run " + std::to_string(i));
    if (HasFailure()) return;
  }
  RecordProperty("RunsNeedingReorg", marked);
  std::cout << "[ killed   ] " << marked << " of " << 2 * runs
            << " killed runs left a state CD refused with 10010 (mended by REORG)\n";
}

// Two MDs, the first held in the middle of its update (before its first
// write to the data file, with the writer lock held): the second finds the
// lock taken (it stops at its first refused lock), waits while the first
// finishes, and then adds its own directory. Both records are kept.
TEST_F(ConcurrencyTest, AWriterHeldInItsUpdateKeepsTheNextWriterAtTheLock) {
  ASSERT_EQ(Zev({"scan", "C"}).exitCode, 0);
  const fs::path scratchA = tree.MakeDirs("run-a");
  const fs::path scratchB = tree.MakeDirs("run-b");
  StoppedRun a({{"md", "C:\\FIRST"}, Env(), C()}, "ZEV.DAT", 1, scratchA);
  ASSERT_TRUE(a.Stopped()) << a.Ended().out << a.Ended().err;
  StoppedRun b({{"md", "C:\\SECOND"}, Env(), C()}, "ZEV.LCK", 1, scratchB);
  ASSERT_TRUE(b.Stopped()) << "the second MD was never refused a lock: " << b.Ended().out
                           << b.Ended().err;
  b.Resume();
  ZevResult first = a.Continue();
  ZevResult second = b.Continue();
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  std::set<std::string> expected = OnDisk();
  EXPECT_EQ(expected.count("C:\\FIRST") + expected.count("C:\\SECOND"), 2u);
  ExpectDatabase(expected, "after both MDs");
  ExpectCdReaches(5);
}

}  // namespace
}  // namespace zev::e2e
