#include "database/use_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/dir_record.h"
#include "platform/dos/dos.h"
#include "platform/memory/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev {
namespace {

constexpr int64_t kNow = 1800000000;

TEST(UseCountsTest, FrecencyWeighsTheScoreByTheLastVisit) {
  const struct {
    int64_t age;
    double expected;
  } cases[] = {
      {0, 40},     {3599, 40},    {3600, 20},       {86399, 20}, {86400, 5},
      {604799, 5}, {604800, 2.5}, {100000000, 2.5}, {-10, 40},  // a visit "in the future" (a clock
                                                                // set back) counts as recent
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Frecency(UseEntry{10, kNow - c.age}, kNow), c.expected) << c.age;
  }
}

TEST(UseCountsTest, EncodeAndDecodeKeepEveryEntry) {
  UseCounts counts;
  counts.Set("C:\\USR\\LIB", UseEntry{12.5, 1700000001});
  counts.Set("C:\\home\\a b\\\xc3\xbc", UseEntry{1, 1700000002});
  counts.Set("D:\\", UseEntry{9000.25, 5});
  UseCounts back = UseCounts::Decode(counts.Encode());
  ASSERT_EQ(back.Size(), 3u);
  for (const char* p : {"C:\\USR\\LIB", "C:\\home\\a b\\\xc3\xbc", "D:\\"}) {
    ASSERT_NE(back.Find(p), nullptr) << p;
    EXPECT_DOUBLE_EQ(back.Find(p)->score, counts.Find(p)->score) << p;
    EXPECT_EQ(back.Find(p)->lastVisit, counts.Find(p)->lastVisit) << p;
  }
  EXPECT_EQ(back.Find("C:\\USR"), nullptr);
  EXPECT_TRUE(back.CheckInvariants());
  // The binary layout: the header, a table of 32-byte entries and the paths
  // front-coded, all in the paths' byte order (not the order recorded).
  const Text bytes = counts.Encode();
  const std::string paths = std::string(
                                "\0\x0a"
                                "C:\\USR\\LIB",
                                12) +
                            std::string(
                                "\x03\x0b"
                                "home\\a b\\\xc3\xbc",
                                13) +
                            std::string(
                                "\0\x03"
                                "D:\\",
                                5);
  ASSERT_EQ(bytes.size(), 24u + 3 * 32 + paths.size());
  EXPECT_EQ(bytes.substr(0, 24), std::string("zev-uses 2\n\0\x03\0\0\0\x1e\0\0\0\0\0\0\0", 24));
  EXPECT_EQ(bytes.substr(24 + 3 * 32), paths);
  auto le64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  const struct {
    double score;
    int64_t lastVisit;
  } table[] = {{12.5, 1700000001}, {1, 1700000002}, {9000.25, 5}};
  for (size_t i = 0; i < 3; ++i) {
    double score;
    uint64_t bits = le64(24 + i * 32 + 16);
    std::memcpy(&score, &bits, 8);
    EXPECT_EQ(score, table[i].score) << i;
    EXPECT_EQ(static_cast<int64_t>(le64(24 + i * 32 + 24)), table[i].lastVisit) << i;
  }
  // The file written by the first versions, text, is read as it was.
  UseCounts text = UseCounts::Decode(
      "zev-uses 1\n12.500\t1700000001\tC:\\USR\\LIB\n"
      "1.000\t1700000002\tC:\\home\\a b\\\xc3\xbc\n"
      "9000.250\t5\tD:\\\n");
  ASSERT_EQ(text.Size(), 3u);
  EXPECT_EQ(text.Encode(), bytes);
}

// Every way a binary file can be spoilt reads as empty, read whole or read
// for finding (which reads the table only, and so checks only what the
// table holds).
TEST(UseCountsTest, AMalformedBinaryFileReadsAsEmpty) {
  UseCounts counts;
  counts.Set("C:\\A", UseEntry{2, 10});
  counts.Set("C:\\AB", UseEntry{3, 20});
  counts.Set("C:\\B", UseEntry{4, 30});
  const Text good = counts.Encode();
  const size_t table = 24;
  const size_t paths = table + 3 * 32;
  // "\0\x04C:\A" "\x04\x01B" "\x03\x01B"
  ASSERT_EQ(good.substr(paths), std::string("\0\x04"
                                            "C:\\A"
                                            "\x04\x01"
                                            "B"
                                            "\x03\x01"
                                            "B",
                                            12));
  auto with = [&](size_t at, std::string bytes) {
    Text t = good;
    t.replace(at, bytes.size(), bytes);
    return t;
  };
  auto score = [&](size_t entry, double v) {
    std::string b(8, '\0');
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(bits >> (8 * i));
    return with(table + entry * 32 + 16, b);
  };
  const struct {
    const char* what;
    Text bytes;
    bool finding;  // the read for finding refuses it too (it checks the table and the
                   // paths' order, not each path against its fingerprint and hash)
  } cases[] = {
      {"cut in the header", good.substr(0, 20), true},
      {"cut in the table", good.substr(0, 60), true},
      {"cut in the paths", good.substr(0, good.size() - 1), true},
      {"a byte more", good + "B", true},
      {"the magic line's end", with(11, std::string(1, '\x01')), true},
      {"the reserved word", with(20, std::string(1, '\x01')), true},
      {"one entry more counted", with(12, std::string(1, '\x04')), true},
      {"the path bytes", with(16, std::string(1, '\x1d')), true},
      {"a score not positive", score(1, 0), true},
      {"a negative score", score(1, -2), true},
      {"a score not a number", score(1, std::nan("")), true},
      {"a score too large", score(1, 1e300), true},
      {"a hash twice", with(table + 32, good.substr(table, 16)), false},
      {"a fingerprint that is not the path's", with(table + 32, std::string(1, '\x55')), false},
      {"a hash that is not the path's", with(table + 40, std::string(1, '\x55')), false},
      {"a path changed", with(paths + 2, "D"), false},
      {"more shared than the path before has", with(paths + 6, std::string(1, '\x05')), true},
      {"nothing following the shared bytes", with(paths + 7, std::string(1, '\0')), true},
      {"out of byte order", with(paths + 11, "A"), true},
      {"a control character", with(paths + 5, "\t"), false},
  };
  // Two entries swapped, table and paths, each with its own path's
  // fingerprint and hash: only the order is wrong.
  UseCounts two;
  two.Set("C:\\A", UseEntry{2, 10});
  two.Set("C:\\B", UseEntry{3, 20});
  const Text ordered = two.Encode();
  ASSERT_EQ(ordered.substr(table + 64), std::string("\0\x04"
                                                    "C:\\A"
                                                    "\x03\x01"
                                                    "B",
                                                    9));
  const Text swapped = ordered.substr(0, table) + ordered.substr(table + 32, 32) +
                       ordered.substr(table, 32) +
                       std::string(
                           "\0\x04"
                           "C:\\B"
                           "\x03\x01"
                           "A",
                           9);
  EXPECT_TRUE(UseCounts::Decode(swapped).Empty());
  platform::MemoryHost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(UseCounts::Decode(c.bytes).Empty());
    host.AddFile("/f", c.bytes);
    std::unique_ptr<platform::File> file;
    ASSERT_EQ(host.OpenFile("/f", platform::OpenMode::kReadOnly, false, &file), platform::kDosOk);
    UseCounts finding = UseCounts::DecodeForFinding(*file, c.bytes.size());
    (void)file->Close();
    EXPECT_EQ(finding.Empty(), c.finding);
  }
  EXPECT_EQ(UseCounts::Decode(good).Size(), 3u);
  EXPECT_EQ(UseCounts::Decode(UseCounts().Encode()).Size(), 0u);
  EXPECT_EQ(UseCounts().Encode(), std::string("zev-uses 2\n", 11) + std::string(13, '\0'));

  // A visit counted on the bytes refuses them too (and takes the long way,
  // which reads them as empty), but for a hash that is not its path's: the
  // table's hashes are carried as they stand.
  std::unique_ptr<char[]> visited;
  size_t size = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(UseCounts::VisitEncoded(c.bytes, "C:\\Q", kNow, &visited, &size),
              std::string(c.what) == "a hash that is not the path's")
        << c.what;
  }
  EXPECT_FALSE(UseCounts::VisitEncoded(swapped, "C:\\Q", kNow, &visited, &size));
  EXPECT_TRUE(UseCounts::VisitEncoded(good, "C:\\Q", kNow, &visited, &size));
}

// The bytes of a small file, fingerprints and hashes included, as the
// layout in docs/file_format.md gives them (worked out apart from this
// code): files written by one build are read by the next.
TEST(UseCountsTest, TheBinaryFileIsTheDocumentedOne) {
  UseCounts counts;
  counts.Set("C:\\A", UseEntry{2, 10});
  counts.Set("C:\\home\\user\\projects\\zev\\build", UseEntry{3.5, 1700000000});
  const char* hex =
      "7a65762d7573657320320a00020000002400000000000000b10229c4b3593282"
      "53d24180e773ac5800000000000000400a000000000000007c26ebc0377ca251"
      "69b057f6b82507b60000000000000c4000f15365000000000004433a5c41031c"
      "686f6d655c757365725c70726f6a656374735c7a65765c6275696c64";
  Text expected;
  for (const char* h = hex; h[0] != 0; h += 2) {
    expected += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
  }
  EXPECT_EQ(counts.Encode(), expected);
  EXPECT_EQ(UseCounts::Decode(expected).Size(), 2u);
}

// The longest paths, paths that are prefixes of others and bytes above 127
// come back as they went.
TEST(UseCountsTest, TheBinaryFileKeepsEveryPath) {
  UseCounts counts;
  std::vector<std::string> paths = {"C:\\",
                                    "C:\\A",
                                    "C:\\A\\B",
                                    "C:\\\xff",
                                    "C:\\\x80x",
                                    "C:\\" + std::string(kMaxLongPath - 3, 'z'),
                                    "C:\\" + std::string(kMaxLongPath - 4, 'z'),
                                    "Z:\\Q"};
  for (size_t i = 0; i < paths.size(); ++i) {
    counts.Set(paths[i], UseEntry{1.0 + static_cast<double>(i) / 7, static_cast<int64_t>(i) - 3});
  }
  counts.Visit("C:\\A", 99);
  UseCounts back = UseCounts::Decode(counts.Encode());
  ASSERT_EQ(back.Size(), paths.size());
  EXPECT_TRUE(back.CheckInvariants());
  for (const std::string& p : paths) {
    ASSERT_NE(back.Find(p), nullptr) << p;
    EXPECT_EQ(back.Find(p)->score, counts.Find(p)->score) << p;
    EXPECT_EQ(back.Find(p)->lastVisit, counts.Find(p)->lastVisit) << p;
  }
  // Read again and written again, the bytes are the same.
  EXPECT_EQ(back.Encode(), counts.Encode());
}

TEST(UseCountsTest, AMalformedFileReadsAsEmpty) {
  const char* cases[] = {
      "",
      "zev-uses 2\n1\t2\tC:\\A\n",
      "zev-uses 1\n1\t2\tC:\\A",                 // the last line cut
      "zev-uses 1\n1\tC:\\A\n",                  // a field missing
      "zev-uses 1\nx\t2\tC:\\A\n",               // no number
      "zev-uses 1\n-1\t2\tC:\\A\n",              // not positive
      "zev-uses 1\nnan\t2\tC:\\A\n",             // not finite
      "zev-uses 1\ninf\t2\tC:\\A\n",             // not finite
      "zev-uses 1\n1e300\t2\tC:\\A\n",           // beyond any score
      "zev-uses 1\n2000000000\t2\tC:\\A\n",      // beyond any score
      "zev-uses 1\n0.000\t2\tC:\\A\n",           // not positive
      "zev-uses 1\n1.\t2\tC:\\A\n",              // a point without digits
      "zev-uses 1\n+1\t2\tC:\\A\n",              // a sign
      "zev-uses 1\n1.0000001\t2\tC:\\A\n",       // more digits than a score has
      "zev-uses 1\n1\t2x\tC:\\A\n",              // the time
      "zev-uses 1\n1\t2\t\n",                    // no path
      "zev-uses 1\n1\t2\tC:\\A\tB\n",            // a control character in the path
      "zev-uses 1\n1\t2\tC:\\A\n1\t3\tC:\\A\n",  // a path twice
      "zev-uses 1\n1\t2\tC:\\A\n\n",             // an empty line
  };
  for (const char* c : cases) EXPECT_TRUE(UseCounts::Decode(c).Empty()) << c;
  EXPECT_EQ(UseCounts::Decode("zev-uses 1\n1\t2\tC:\\A\n").Size(), 1u);
  EXPECT_EQ(UseCounts::Decode("zev-uses 1\n").Size(), 0u);
}

// A control character anywhere in a path (in its whole eight-byte words or
// in the bytes after them) makes the file malformed; every other byte is
// taken.
TEST(UseCountsTest, EveryControlCharacterIsRefusedWhereverItStands) {
  for (int b = 1; b < 256; ++b) {
    bool control = b < 32 || b == 127;
    for (size_t at = 3; at < 19; ++at) {
      std::string path = "C:\\" + std::string(16, 'Q');
      path[at] = static_cast<char>(b);
      UseCounts counts = UseCounts::Decode("zev-uses 1\n1\t2\t" + path + "\n");
      ASSERT_EQ(counts.Empty(), control) << "byte " << b << " at " << at;
    }
  }
}

TEST(UseCountsTest, AVisitCountsOneAndMovesTheLastVisit) {
  UseCounts counts;
  counts.Visit("C:\\A", 100);
  counts.Visit("C:\\A", 200);
  counts.Visit("C:\\B", 150);
  EXPECT_DOUBLE_EQ(counts.Find("C:\\A")->score, 2);
  EXPECT_EQ(counts.Find("C:\\A")->lastVisit, 200);
  EXPECT_DOUBLE_EQ(counts.Find("C:\\B")->score, 1);
  EXPECT_TRUE(counts.Forget("C:\\A"));
  EXPECT_FALSE(counts.Forget("C:\\A"));
  EXPECT_EQ(counts.Find("C:\\A"), nullptr);
  EXPECT_NE(counts.Find("C:\\B"), nullptr);
  counts.Visit("C:\\A", 300);  // back again after being forgotten
  EXPECT_DOUBLE_EQ(counts.Find("C:\\A")->score, 1);
  EXPECT_EQ(counts.Size(), 2u);
  EXPECT_TRUE(counts.CheckInvariants());
  EXPECT_EQ(UseCounts::Decode(counts.Encode()).Size(), 2u);
}

// Past 10,000 every score is scaled by 0.9 and those below 1 are dropped.
TEST(UseCountsTest, ScoresPastTheLimitAgeAndTheSmallestAreDropped) {
  UseCounts counts;
  counts.Set("C:\\BIG", UseEntry{9998, 1});
  counts.Set("C:\\SMALL", UseEntry{1.05, 1});
  counts.Set("C:\\EDGE", UseEntry{1.12, 1});  // 1.008 after aging: kept
  EXPECT_NEAR(counts.TotalScore(), 10000.17, 1e-9);
  counts.Visit("C:\\NEW", 2);
  EXPECT_NEAR(counts.Find("C:\\BIG")->score, 9998 * 0.9, 1e-9);
  ASSERT_NE(counts.Find("C:\\NEW"), nullptr);  // counted after the aging
  EXPECT_DOUBLE_EQ(counts.Find("C:\\NEW")->score, 1);
  EXPECT_EQ(counts.Find("C:\\SMALL"), nullptr);
  EXPECT_NE(counts.Find("C:\\EDGE"), nullptr);
  EXPECT_LE(counts.TotalScore(), kUseScoreLimit);
  EXPECT_TRUE(counts.CheckInvariants());
}

// A visit counted on the file's bytes in one pass writes exactly what
// reading the counts, counting the visit and writing them writes: random
// files of paths that are often prefixes of each other, visits to paths in
// the file, new ones before, between and after them, with and without the
// aging, which drops runs of entries (so the paths after them are coded
// anew).
TEST(UseCountsTest, AVisitOnTheBytesWritesWhatTheCountsWrite) {
  const char* const parts[] = {"\\A", "\\AB", "\\B", "\\A B", "\\\xc3\xbc", "\\ABCDEFGHIJ", "\\Z"};
  std::mt19937 rng(21);
  auto randomPath = [&] {
    Text p = "C:";
    int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) p += parts[rng() % std::size(parts)];
    return p;
  };
  const double scores[] = {1, 1.05, 1.11, 1.12, 2, 7.5, 40};
  int aged = 0;
  int fresh = 0;
  for (int round = 0; round < 400; ++round) {
    UseCounts counts;
    const int entries = static_cast<int>(rng() % 60);
    // A third of the files are near the limit: the visit ages them.
    const bool nearLimit = round % 3 == 0;
    for (int i = 0; i < entries; ++i) {
      counts.Set(randomPath(), UseEntry{scores[rng() % std::size(scores)],
                                        1700000000 + static_cast<int64_t>(rng() % 1000)});
    }
    if (nearLimit) counts.Set("C:\\BIG", UseEntry{kUseScoreLimit - counts.TotalScore() + 0.5, 1});
    const Text before = counts.Encode();
    for (int v = 0; v < 6; ++v) {
      Text visited = v == 0 ? Text("C:") : v == 1 ? Text("D:\\") : randomPath();
      if (v == 2 && entries > 0) visited = "C:\\A";
      UseCounts expected = UseCounts::Decode(before);
      ASSERT_EQ(expected.Size(), counts.Size());
      fresh += expected.Find(visited) == nullptr;
      aged += expected.TotalScore() + 1 > kUseScoreLimit;
      expected.Visit(visited, kNow);
      std::unique_ptr<char[]> got;
      size_t size = 0;
      ASSERT_TRUE(UseCounts::VisitEncoded(before, visited, kNow, &got, &size))
          << round << " " << visited;
      ASSERT_EQ(Text(got.get(), size), expected.Encode()) << round << " " << visited;
    }
  }
  EXPECT_GT(aged, 300);
  EXPECT_GT(fresh, 300);
  // A table that gives another path the visited path's fingerprint and
  // hash (paths of one length that differ only where the fingerprint does
  // not look) says the visited path is there when it is not: refused, as
  // the long way refuses it, never a file written wrong.
  const Text visited = "C:\\A\\" + Text(20, 'x');
  const Text other = "C:\\B\\" + Text(20, 'x');
  UseCounts alone;
  alone.Set(visited, UseEntry{2, 10});
  UseCounts spoilt;
  spoilt.Set(other, UseEntry{2, 10});
  spoilt.Set("C:\\C", UseEntry{3, 10});
  Text forged = spoilt.Encode();
  ASSERT_EQ(forged.substr(24, 8), alone.Encode().substr(24, 8));  // the same fingerprint
  forged.replace(24 + 8, 8, alone.Encode().substr(24 + 8, 8));
  {
    std::unique_ptr<char[]> out;
    size_t size = 0;
    EXPECT_FALSE(UseCounts::VisitEncoded(forged, visited, kNow, &out, &size));
    EXPECT_TRUE(UseCounts::Decode(forged).Empty());
  }

  // The empty file, and the text layout (left to the long way).
  std::unique_ptr<char[]> got;
  size_t size = 0;
  ASSERT_TRUE(UseCounts::VisitEncoded(UseCounts().Encode(), "C:\\A", kNow, &got, &size));
  UseCounts one;
  one.Visit("C:\\A", kNow);
  EXPECT_EQ(Text(got.get(), size), one.Encode());
  EXPECT_FALSE(UseCounts::VisitEncoded("zev-uses 1\n1\t2\tC:\\A\n", "C:\\A", kNow, &got, &size));
}

// The filter in front of the table turns away only paths without an entry.
TEST(UseCountsTest, FindAnswersEveryEntryAmongManyOthers) {
  UseCounts counts;
  for (int i = 0; i < 10000; ++i) counts.Set("C:\\D" + std::to_string(i * 7), UseEntry{1, 1});
  int found = 0;
  for (int i = 0; i < 70000; ++i) {
    bool has = i % 7 == 0;
    bool got = counts.Find("C:\\D" + std::to_string(i)) != nullptr;
    ASSERT_EQ(got, has) << i;
    found += got;
  }
  EXPECT_EQ(found, 10000);
  EXPECT_TRUE(counts.CheckInvariants());
  // Forgetting every other one keeps the rest found.
  for (int i = 0; i < 10000; i += 2) ASSERT_TRUE(counts.Forget("C:\\D" + std::to_string(i * 7)));
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(counts.Find("C:\\D" + std::to_string(i * 7)) != nullptr, i % 2 == 1) << i;
  }
  EXPECT_TRUE(counts.CheckInvariants());
}

class UseFileTest : public ::testing::Test {
 protected:
  UseFileTest() {
    host.AddDirectory("/home/u");
    host.SetOwner("/home/u", 1000);
    host.SetUserId(1000);
  }
  platform::MemoryHost host;
};

TEST_F(UseFileTest, TheStateDirectoryIsMadeAndTheFileReadBack) {
  UseFile file(host, host, "/home/u/.local/state/zev/uses-x");
  UseCounts counts;
  counts.Visit("C:\\A", 5);
  ASSERT_TRUE(file.Write(counts));
  platform::HostStat st;
  ASSERT_EQ(host.Stat("/home/u/.local/state/zev", &st), platform::kDosOk);
  EXPECT_EQ(st.type, platform::EntryType::kDirectory);
  EXPECT_EQ(file.Read().Size(), 1u);
  // No temporary file is left beside it.
  std::vector<platform::HostEntry> names;
  ASSERT_EQ(host.ListDirectory("/home/u/.local/state/zev", &names), platform::kDosOk);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].name, "uses-x");
}

// Whatever stands at the name, reading is silent and gives nothing, and
// nothing is written over what is not the user's regular file.
TEST_F(UseFileTest, AHostileFileReadsAsEmptyAndIsNotWrittenOver) {
  const Text path = "/home/u/st/uses-x";
  UseCounts one;
  one.Visit("C:\\A", 5);
  const Text good = one.Encode();
  struct Case {
    const char* what;
    std::function<void(platform::MemoryHost&)> plant;
    bool written;
  };
  const Case cases[] = {
      {"a symbolic link",
       [&](platform::MemoryHost& h) {
         h.AddFile("/home/u/target", good);
         h.AddSymlink(path, "/home/u/target");
       },
       false},
      {"a FIFO", [&](platform::MemoryHost& h) { h.AddSpecial(path); }, false},
      {"a directory", [&](platform::MemoryHost& h) { h.AddDirectory(path); }, false},
      {"another user's file",
       [&](platform::MemoryHost& h) {
         h.AddFile(path, good);
         h.SetOwner(path, 0);
       },
       false},
      {"garbage",
       [&](platform::MemoryHost& h) {
         h.AddFile(path, "\x01\x02zev");
         h.SetOwner(path, 1000);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryHost h;
    h.AddDirectory("/home/u/st", 0700);
    h.SetOwner("/home/u", 1000);
    h.SetOwner("/home/u/st", 1000);
    h.SetUserId(1000);
    c.plant(h);
    UseFile file(h, h, path);
    EXPECT_TRUE(file.Read().Empty());
    EXPECT_EQ(file.Write(one), c.written);
    if (c.written) {
      EXPECT_EQ(file.Read().Size(), 1u);
    }
  }
}

TEST_F(UseFileTest, AFullDiskLeavesTheOldFileAndNoTemporaryOne) {
  const Text path = "/home/u/uses-x";
  UseCounts one;
  one.Visit("C:\\A", 5);
  ASSERT_TRUE(UseFile(host, host, path).Write(one));
  platform::FaultInjectingFileSystem faults(host);
  faults.SetDiskFull(true);
  UseCounts two = one;
  two.Visit("C:\\B", 6);
  UseFile file(host, faults, path);
  EXPECT_FALSE(file.Write(two));
  EXPECT_EQ(UseFile(host, host, path).Read().Size(), 1u);
  std::vector<platform::HostEntry> names;
  ASSERT_EQ(host.ListDirectory("/home/u", &names), platform::kDosOk);
  for (const auto& e : names) EXPECT_EQ(e.name.find(".tmp-"), Text::npos) << e.name;
}

TEST_F(UseFileTest, TheFileIsNamedByTheDatabaseDirectoryInTheStateDirectory) {
  host.AddDirectory("/c/db");
  host.AddDirectory("/c/other");
  host.SetEnvironment({"ZEVDRIVES=C=/c", "HOME=/home/u"});
  platform::DosServices dos(host);
  Settings s;
  s.DatabaseBaseName = "C:\\db\\ZEV";
  Text a = UseFile::ForDatabase(dos, s).Path();
  EXPECT_EQ(a.rfind("/home/u/.local/state/zev/uses-", 0), 0u) << a;
  EXPECT_EQ(a.size(), Text("/home/u/.local/state/zev/uses-").size() + 16);
  s.DatabaseBaseName = "C:\\other\\ZEV";
  EXPECT_NE(UseFile::ForDatabase(dos, s).Path(), a);
  s.DatabaseBaseName = "C:\\db\\ZEV";
  EXPECT_EQ(UseFile::ForDatabase(dos, s).Path(), a);  // stable
  host.SetEnvironment({"ZEVDRIVES=C=/c", "HOME=/home/u", "XDG_STATE_HOME=/x/state/"});
  platform::DosServices xdg(host);
  Text b = UseFile::ForDatabase(xdg, s).Path();
  EXPECT_EQ(b.rfind("/x/state/zev/uses-", 0), 0u) << b;
  EXPECT_EQ(b.substr(b.size() - 16), a.substr(a.size() - 16));
  host.SetEnvironment({"ZEVDRIVES=C=/c", "HOME=relative"});
  platform::DosServices none(host);
  EXPECT_EQ(UseFile::ForDatabase(none, s).Path(), "");
}

// On Windows the use counts are in %LOCALAPPDATA%\zev, one file per database
// as on Linux; XDG_STATE_HOME and HOME are not read there.
TEST(WindowsUseFileTest, TheUseFileIsInLocalAppData) {
  platform::MemoryHost host;
  host.SetWindowsConventions(true);
  Settings s;
  s.DatabaseHostDirectory = "C:/Users/u/AppData/Local/zev";
  host.SetEnvironment({"LOCALAPPDATA=C:\\Users\\u\\AppData\\Local", "XDG_STATE_HOME=/x/state"});
  platform::DosServices dos(host);
  const Text a = UseFile::ForDatabase(dos, s).Path();
  EXPECT_EQ(a.rfind("C:/Users/u/AppData/Local/zev/uses-", 0), 0u) << a;
  EXPECT_EQ(a.size(), Text("C:/Users/u/AppData/Local/zev/uses-").size() + 16);
  // Written there, the folders made on the way.
  RecordVisit(dos, s, "C:\\work");
  const UseCounts counts = UseFile::ForDatabase(dos, s).Read();
  ASSERT_NE(counts.Find("C:\\work"), nullptr);
  EXPECT_EQ(counts.Find("C:\\work")->score, 1.0);
  EXPECT_NE(host.Contents(a), "");
  s.DatabaseHostDirectory = "D:/shared/zev";
  EXPECT_NE(UseFile::ForDatabase(dos, s).Path(), a);
  host.SetEnvironment({"XDG_STATE_HOME=/x/state", "HOME=/home/u"});
  platform::DosServices none(host);
  EXPECT_EQ(UseFile::ForDatabase(none, s).Path(), "");
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// The counts read in pieces for finding answer as the whole file's do, on
// files whose lines straddle the pieces, and refuse what Decode refuses.
TEST(UseCountsTest, ReadingInPiecesForFindingAgreesWithReadingWhole) {
  platform::MemoryHost host;
  auto decodeInPieces = [&](const Text& bytes) {
    host.AddFile("/f", bytes);
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(host.OpenFile("/f", platform::OpenMode::kReadOnly, false, &file), platform::kDosOk);
    UseCounts counts = UseCounts::DecodeForFinding(*file, bytes.size());
    (void)file->Close();
    return counts;
  };
  UseCounts whole;
  for (int i = 0; i < 9000; ++i) {
    whole.Set("C:\\HOME\\PROJECTS\\" + std::string(i % 97, 'x') + "\\D" + std::to_string(i),
              UseEntry{1.0 + i % 13, 1700000000 + i});
  }
  const Text bytes = whole.Encode();
  ASSERT_GT(bytes.size(), 4u * 65536);
  UseCounts pieces = decodeInPieces(bytes);
  ASSERT_EQ(pieces.Size(), whole.Size());
  EXPECT_TRUE(pieces.CheckInvariants());
  for (int i = 0; i < 9100; ++i) {
    Text p = "C:\\HOME\\PROJECTS\\" + std::string(i % 97, 'x') + "\\D" + std::to_string(i);
    const UseEntry* a = whole.Find(p);
    const UseEntry* b = pieces.Find(p);
    ASSERT_EQ(a == nullptr, b == nullptr) << p;
    if (a != nullptr) {
      EXPECT_DOUBLE_EQ(a->score, b->score) << p;
      EXPECT_EQ(a->lastVisit, b->lastVisit) << p;
    }
  }
  EXPECT_DOUBLE_EQ(pieces.TotalScore(), whole.TotalScore());
  // The paths kept for a walk's merge are those the whole read holds, in
  // the same order with the same entries.
  UseWalkOrder kept = pieces.InWalkOrder();
  UseWalkOrder made = whole.InWalkOrder();
  ASSERT_TRUE(kept.known);
  ASSERT_TRUE(made.known);
  EXPECT_EQ(kept.Coded(), made.Coded());
  ASSERT_EQ(kept.size, made.size);
  for (size_t i = 0; i < kept.size; ++i) {
    ASSERT_DOUBLE_EQ(kept.Entry(i)->score, made.Entry(i)->score) << i;
    ASSERT_EQ(kept.Entry(i)->lastVisit, made.Entry(i)->lastVisit) << i;
  }
  for (const char* bad : {"", "zev-uses", "zev-uses 1\n1\t2\tC:\\A", "zev-uses 1\nx\t2\tC:\\A\n",
                          "zev-uses 1\n1\t2\tC:\\A\n1\t3\tC:\\A\n"}) {
    EXPECT_TRUE(decodeInPieces(bad).Empty()) << bad;
  }
  // A bad line far into the file, past the first pieces.
  EXPECT_TRUE(decodeInPieces(bytes + "1\t2\n").Empty());
  EXPECT_EQ(decodeInPieces("zev-uses 1\n").Size(), 0u);
}

}  // namespace
}  // namespace zev
