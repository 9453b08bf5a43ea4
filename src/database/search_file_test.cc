// The search file's writer and reader on the in-memory host: entries come
// back as written (shared prefixes, the longest texts, the last component of
// the short path), and a file is read only under the identities it names.
#include "database/search_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/memory_host.h"

namespace zev {
namespace {

// The in-memory host's user and the owner of what it creates: 0.
constexpr SearchFileTrust kOwnTrust{0, 0};

struct Written {
  std::string longPath, shortPath, description;
  int32_t ref;
};

class SearchFileTest : public ::testing::Test {
 protected:
  SearchFileTest() { host.AddDirectory("/db"); }

  bool Write(const std::vector<Written>& entries) {
    SearchFileWriter w(host, "/db/ZEV.SRC", "/db/ZEV.SRN");
    if (!w.Begin()) return false;
    for (const Written& e : entries) {
      if (!w.Add(e.longPath, e.shortPath, e.description, e.ref)) return false;
    }
    return w.Finish(data, index);
  }

  platform::MemoryHost host;
  platform::FileIdentity data{1, 10, 1000, 5, 6};
  platform::FileIdentity index{1, 11, 2000, 7, 8};
};

// The last run of characters other than the backslash, written out plainly.
std::string LastRun(const std::string& path) {
  size_t end = path.find_last_not_of('\\');
  if (end == std::string::npos) return "";
  size_t first = path.find_last_of('\\', end);
  return path.substr(first == std::string::npos ? 0 : first + 1,
                     first == std::string::npos ? end + 1 : end - first);
}

TEST_F(SearchFileTest, EntriesComeBackAsWritten) {
  std::vector<Written> entries = {
      {"C:\\", "C:\\", "", 1},
      {"C:\\TOOLS", "C:\\TOOLS", "the tools", 7},
      {"C:\\TOOLS\\BIN", "C:\\TOOLS\\BIN", "", 3},
      {"C:\\TOOLS\\BIN\\x y ", "C:\\TOOLS\\BIN\\XY~1", "trailing blank ", 499999},
      {"C:\\Tools2", "C:\\TOOLS2", "", 2},
      {"C:\\" + std::string(252, 'z'), "C:\\~0123456789\\" + std::string(52, 'Q'),
       std::string(30, 'd'), 2147483647},
      {"D:\\\xc3\xbc", "D:\\U~1", "", 12}};
  // Many entries, so that reads and writes cross the 1 MiB pieces.
  for (int i = 0; i < 20000; ++i) {
    entries.push_back({"E:\\DIR" + std::to_string(100000 + i) + "\\" + std::string(40, 'x'),
                       "E:\\D" + std::to_string(i), "n" + std::to_string(i), 100 + i});
  }
  ASSERT_TRUE(Write(entries));
  EXPECT_FALSE(host.FileExists("/db/ZEV.SRN"));

  SearchFileReader r;
  ASSERT_TRUE(r.Open(host, "/db/ZEV.SRC", data, index, kOwnTrust));
  for (const Written& e : entries) {
    ASSERT_TRUE(r.Next()) << e.longPath;
    const SearchEntry& got = r.Entry();
    EXPECT_EQ(got.texts.LongPath, e.longPath);
    EXPECT_EQ(got.longName, LastRun(e.longPath));
    std::string shortName =
        e.shortPath.substr(e.shortPath.find_last_of('\\', e.shortPath.size() - 2) + 1);
    if (shortName.ends_with("\\")) shortName.pop_back();
    EXPECT_EQ(got.texts.ShortPath, shortName) << e.shortPath;
    EXPECT_EQ(got.texts.Description, e.description);
    EXPECT_EQ(got.ref, e.ref);
  }
  EXPECT_FALSE(r.Next());
  EXPECT_FALSE(r.Damaged());
}

TEST_F(SearchFileTest, LongNameIsTheLastComponentOfEveryLongPath) {
  // Paths that share parts of their last components, names of 1 to 30
  // characters (across the eight-byte steps), paths that go up and down
  // levels between entries, trailing and repeated backslashes, paths without
  // any backslash and the root.
  const std::string alphabet = "aab\\";
  std::mt19937 random(11);
  std::vector<std::string> paths = {"C:\\", "C:",       "\\",
                                    "\\\\", "x\\\\y\\", "C:\\" + std::string(30, 'n')};
  for (int i = 0; i < 3000; ++i) {
    std::string p = random() % 4 == 0 ? "" : "C:\\";
    size_t n = random() % 40;
    for (size_t j = 0; j < n; ++j) {
      p += random() % 6 == 0 ? std::string(random() % 20, 'q')
                             : std::string(1, alphabet[random() % alphabet.size()]);
    }
    paths.push_back(p.substr(0, kMaxLongPath));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<Written> entries;
  for (const std::string& p : paths) entries.push_back({p, "C:\\S", "", 1});
  // Unsorted as well: the reader does not rely on the order.
  for (int i = 0; i < 500; ++i) entries.push_back({paths[random() % paths.size()], "C:\\S", "", 2});
  ASSERT_TRUE(Write(entries));
  SearchFileReader r;
  ASSERT_TRUE(r.Open(host, "/db/ZEV.SRC", data, index, kOwnTrust));
  for (const Written& e : entries) {
    ASSERT_TRUE(r.Next()) << e.longPath;
    EXPECT_EQ(r.Entry().texts.LongPath, e.longPath);
    EXPECT_EQ(r.Entry().longName, LastRun(e.longPath)) << e.longPath;
  }
  EXPECT_FALSE(r.Next());
  EXPECT_FALSE(r.Damaged());
}

TEST_F(SearchFileTest, OtherIdentitiesLayoutsOrTextsTooLongAreRefused) {
  ASSERT_TRUE(Write({{"C:\\A", "C:\\A", "", 1}}));
  SearchFileReader r;
  EXPECT_TRUE(r.Open(host, "/db/ZEV.SRC", data, index, kOwnTrust));
  for (int field = 0; field < 10; ++field) {
    platform::FileIdentity d = data;
    platform::FileIdentity x = index;
    platform::FileIdentity& id = field < 5 ? d : x;
    switch (field % 5) {
      case 0:
        ++id.dev;
        break;
      case 1:
        ++id.ino;
        break;
      case 2:
        ++id.size;
        break;
      case 3:
        ++id.mtimeNs;
        break;
      default:
        ++id.ctimeNs;
        break;
    }
    EXPECT_FALSE(r.Open(host, "/db/ZEV.SRC", d, x, kOwnTrust)) << "field " << field;
  }

  // A file of the earlier entry layout is not read.
  std::string earlier = host.Contents("/db/ZEV.SRC");
  earlier[6] = 'H';
  host.AddFile("/db/ZEV.SRC", earlier);
  EXPECT_FALSE(r.Open(host, "/db/ZEV.SRC", data, index, kOwnTrust));

  // A text longer than its field makes no file at all.
  EXPECT_FALSE(Write({{"C:\\A", "C:\\A", std::string(31, 'd'), 1}}));
  EXPECT_FALSE(Write({{"C:\\" + std::string(253, 'a'), "C:\\A", "", 1}}));
  EXPECT_FALSE(host.FileExists("/db/ZEV.SRN"));
}

TEST(SearchChecksumTest, IsTheSumOfSumsOfLittleEndianWordsInAnyPieces) {
  std::mt19937 random(5);
  for (size_t n : {0, 1, 7, 8, 9, 31, 32, 33, 64, 100, 1000, 4099}) {
    std::vector<uint8_t> body(n);
    for (uint8_t& b : body) b = static_cast<uint8_t>(random());
    // The definition, one word at a time, the last padded with zeros.
    uint64_t a = 0;
    uint64_t want = 0;
    for (size_t i = 0; i < n; i += 8) {
      uint64_t w = 0;
      for (size_t k = 0; k < 8 && i + k < n; ++k) w |= uint64_t{body[i + k]} << (8 * k);
      a += w;
      want += a;
    }
    SearchChecksum whole;
    whole.Add(body.data(), n);
    EXPECT_EQ(whole.Value(), want) << n << " bytes";
    // In pieces of whole words of random lengths, as the reader and the
    // writer take them.
    SearchChecksum pieces;
    size_t at = 0;
    while (at < n) {
      size_t piece = std::min<size_t>(n - at, 8 * (random() % 6));
      if (piece == 0 && n - at < 8) piece = n - at;
      pieces.Add(body.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(pieces.Value(), want) << n << " bytes in pieces";
  }
}

TEST_F(SearchFileTest, AnyChangedByteOfTheBodyIsDamage) {
  ASSERT_TRUE(Write({{"C:\\A", "C:\\A", "x", 1}, {"C:\\AB", "C:\\AB", "", 2}}));
  std::string good = host.Contents("/db/ZEV.SRC");
  for (size_t at = kSearchHeaderSize; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x20);
    host.AddFile("/db/ZEV.SRC", bad);
    SearchFileReader r;
    ASSERT_TRUE(r.Open(host, "/db/ZEV.SRC", data, index, kOwnTrust));
    while (r.Next()) {
    }
    EXPECT_TRUE(r.Damaged()) << "byte " << at;
  }
}

// A search file is believed only when no one else may have written it: its
// owner is the data file's or the running user, and neither group nor others
// may write it. The identities and the checksum alone are no proof: anyone
// who can look at the database files can copy them into a planted file.
TEST_F(SearchFileTest, OnlyAFileOfTheDatabasesOwnerOrTheUserThatNoOneElseMayWriteIsUsed) {
  ASSERT_TRUE(Write({{"C:\\A", "C:\\A", "", 1}}));
  struct Case {
    uint32_t owner;
    uint32_t mode;
    SearchFileTrust trust;
    bool used;
  };
  const Case cases[] = {
      {0, 0644, {0, 0}, true},            // the user's own, the data file's owner too
      {1000, 0644, {1000, 0}, true},      // the data file's owner, another user running
      {0, 0600, {1000, 0}, true},         // the running user's own
      {65534, 0644, {0, 0}, false},       // planted by another user
      {65534, 0644, {1000, 0}, false},    // the same, another data file owner
      {0, 0664, {0, 0}, false},           // group may write
      {0, 0646, {0, 0}, false},           // others may write
      {1000, 0660, {1000, 1000}, false},  // the owner's, but group may write
  };
  for (const Case& c : cases) {
    host.SetOwner("/db/ZEV.SRC", c.owner);
    host.SetMode("/db/ZEV.SRC", c.mode);
    SearchFileReader r;
    EXPECT_EQ(r.Open(host, "/db/ZEV.SRC", data, index, c.trust), c.used)
        << "owner " << c.owner << " mode " << std::oct << c.mode << std::dec << " data owner "
        << c.trust.dataOwner << " user " << c.trust.user;
  }
}

}  // namespace
}  // namespace zev
