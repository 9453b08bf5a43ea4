// Damaged and hostile files: every count, key length, page number, child
// link and chain read from the disk is checked before use, walks end, damage
// is reported as 10170, 10070 or 10010, nothing is written into a file found
// damaged, and the UpdateMark stays set so that REORG must rebuild.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "isam/errors.h"
#include "isam/format.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "isam/store_testutil.h"

namespace zev::isam {
namespace {

Text I32(int32_t v) {
  Text t(4, '\0');
  PutI32(reinterpret_cast<uint8_t*>(t.data()), v);
  return t;
}

// A database of four entries per page (keys of 10 and 6): 120 records make
// trees of several levels in a small file.
class DamageTest : public StoreTest {
 protected:
  static constexpr int kPageSize = 4;
  DamageTest() {
    KeyDefinitions keys{};
    keys[0] = {10, 0};
    keys[1] = {6, 0};
    CreateWithPageSize(host, kBase, kRecordLength, 2, keys, kPageSize);
    store->OpenFileblock(&fb, kBase);
    for (int i = 1; i <= 120; ++i) {
      RecordRef ref = 0;
      store->AddRecord(fb, &ref, MakeRecord("r"));
      store->AddKey(fb, 1, ref, Key1(i));
      store->AddKey(fb, 2, ref, "S" + DecimalText(i));
    }
    // A few freed pages and slots for the chains.
    for (int i = 1; i <= 40; ++i) {
      store->DeleteKey(fb, 1, i, Key1(i));
      store->DeleteKey(fb, 2, i, "S" + DecimalText(i));
      store->DeleteRecord(fb, i);
    }
    store->CloseFileblock(&fb);
    EXPECT_TRUE(store->Status().Ok) << Error();
    InvariantReport r = CheckInvariants(host, kBase);
    EXPECT_TRUE(r.Ok()) << r.Summary();
    EXPECT_GE(r.trees[0].height, 3);
    EXPECT_GT(r.trees[0].freePages, 0);
  }
  static Text Key1(int i) { return "K" + DecimalText(1000 + i); }

  int64_t RowBytes() const { return PageBytes(kPageSize, 10) + PageBytes(kPageSize, 6); }
  uint64_t PageOffset(int32_t page) const { return static_cast<uint64_t>(page * RowBytes()); }
  KeyHeader Header1() {
    Text ix = host.Contents(kIx);
    KeyHeader h;
    h.DecodeFrom(reinterpret_cast<const uint8_t*>(ix.data()));
    return h;
  }
  IndexPage Page1(int32_t page) {
    Text ix = host.Contents(kIx);
    IndexPage p;
    const char* why = "";
    EXPECT_TRUE(p.DecodeFrom(reinterpret_cast<const uint8_t*>(ix.data()) + PageOffset(page),
                             static_cast<size_t>(PageBytes(kPageSize, 10)), kPageSize, 10, &why))
        << why;
    return p;
  }
  // Walks key 1 to its end; returns the final error number.
  [[nodiscard]] int16_t WalkKey1(int* steps) {
    RecordRef ref = 0;
    Text key;
    *steps = 0;
    for (;;) {
      store->NextKey(fb, 1, &ref, &key);
      if (!store->Status().Ok) return Error();
      ++*steps;
    }
  }
  // After damage: the index file is as it was, and the files are refused.
  void ExpectIndexUntouchedAndRefused(const Text& ixBefore) {
    store->CloseFileblock(&fb);
    EXPECT_TRUE(store->Status().Ok) << Error();
    EXPECT_EQ(host.Contents(kIx), ixBefore);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), kErrFileDefect);
  }
};

TEST_F(DamageTest, PageLinkedTwiceEndsTheWalkWith10170) {
  KeyHeader h = Header1();
  IndexPage root = Page1(h.root);
  ASSERT_GE(root.count, 1);
  // The root's second child becomes a second link to its first.
  Patch(host, kIx, PageOffset(h.root) + 6 + 4, I32(root.leftChild));
  Text ix = host.Contents(kIx);
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok);
  int steps = 0;
  EXPECT_EQ(WalkKey1(&steps), kErrConsistency);
  EXPECT_LT(steps, 80);
  // Changes refuse to go on over a damaged index, and nothing is written.
  store->AddKey(fb, 1, 200, "K0");
  EXPECT_EQ(Error(), kErrConsistency);
  ExpectIndexUntouchedAndRefused(ix);
}

TEST_F(DamageTest, EntriesOutOfOrderInsideALeafEndTheWalkThere) {
  KeyHeader h = Header1();
  int32_t page = h.root;
  for (IndexPage p = Page1(page); !p.IsLeaf(); p = Page1(page)) page = p.leftChild;
  IndexPage leaf = Page1(page);
  ASSERT_GE(leaf.count, 2);
  ASSERT_GT(leaf.At(1).Key(), "K0000");
  // The leaf's second key becomes smaller than its first (same length).
  Patch(host, kIx, PageOffset(page) + 6 + (10 + 9) + 9, "K0000");
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok);
  int steps = 0;
  EXPECT_EQ(WalkKey1(&steps), kErrConsistency);
  EXPECT_EQ(steps, 1);
}

TEST_F(DamageTest, ChildLinkBackToTheRootIsCaughtByTheLeafDepth) {
  KeyHeader h = Header1();
  IndexPage root = Page1(h.root);
  IndexPage inner = Page1(root.leftChild);
  ASSERT_FALSE(inner.IsLeaf());
  Patch(host, kIx, PageOffset(root.leftChild) + 2, I32(h.root));
  Text ix = host.Contents(kIx);
  store->OpenFileblock(&fb, kBase);
  int steps = 0;
  EXPECT_EQ(WalkKey1(&steps), kErrConsistency);
  EXPECT_EQ(steps, 0);
  ExpectIndexUntouchedAndRefused(ix);
}

struct PagePatch {
  const char* name;
  uint64_t offsetInPage;  // within the first leaf on the leftmost path
  std::function<Text(const IndexPage&)> bytes;
};

// Shown in test names and failures by its name.
void PrintTo(const PagePatch& c, std::ostream* os) { *os << c.name; }

class DamagedLeaf : public DamageTest, public ::testing::WithParamInterface<PagePatch> {};

TEST_P(DamagedLeaf, IsRefusedWith10170WhenRead) {
  KeyHeader h = Header1();
  int32_t page = h.root;
  for (IndexPage p = Page1(page); !p.IsLeaf(); p = Page1(page)) page = p.leftChild;
  Patch(host, kIx, PageOffset(page) + GetParam().offsetInPage, GetParam().bytes(Page1(page)));
  Text ix = host.Contents(kIx);
  store->OpenFileblock(&fb, kBase);
  int steps = 0;
  EXPECT_EQ(WalkKey1(&steps), kErrConsistency);
  RecordRef ref = 0;
  store->FindKey(fb, 1, &ref, Key1(41));
  EXPECT_EQ(Error(), kErrConsistency);
  ExpectIndexUntouchedAndRefused(ix);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedLeaf,
    ::testing::Values(
        PagePatch{"CountAbovePageSize", 0, [](const IndexPage&) { return Text("\x05\x00", 2); }},
        PagePatch{"CountZero", 0, [](const IndexPage&) { return Text("\x00\x00", 2); }},
        PagePatch{"CountHuge", 0, [](const IndexPage&) { return Text("\xff\xff", 2); }},
        PagePatch{"KeyLongerThanMaxKeyLen", 6 + 8, [](const IndexPage&) { return Text(1, 11); }},
        PagePatch{"ChildLinkInALeaf", 6 + 4, [](const IndexPage&) { return I32(3); }}),
    [](const ::testing::TestParamInfo<PagePatch>& p) { return Text(p.param.name); });

TEST_F(DamageTest, ChildLinkBeyondTheHighestPageIs10170) {
  KeyHeader h = Header1();
  Patch(host, kIx, PageOffset(h.root) + 2, I32(h.highestPage + 1));
  store->OpenFileblock(&fb, kBase);
  RecordRef ref = 0;
  store->FindKey(fb, 1, &ref, Key1(41));
  EXPECT_EQ(Error(), kErrConsistency);
  EXPECT_FALSE(store->KeyExists(fb, 1, 0, Key1(41)));
  EXPECT_EQ(Error(), kErrConsistency);
}

TEST_F(DamageTest, PageFreeChainIntoTheTreeIs10170) {
  KeyHeader h = Header1();
  Patch(host, kIx, 0, I32(h.root));  // the free chain's head is the live root
  Text ix = host.Contents(kIx);
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok);
  // Enough insertions to need a page: the first taken is the root itself.
  int16_t seen = 0;
  for (int i = 200; i < 260 && seen == 0; ++i) {
    store->AddKey(fb, 1, i, Key1(i));
    if (!store->Status().Ok) seen = Error();
  }
  EXPECT_EQ(seen, kErrConsistency);
  ExpectIndexUntouchedAndRefused(ix);
}

TEST_F(DamageTest, PageFreeChainLinkOutOfRangeIs10170) {
  KeyHeader h = Header1();
  Patch(host, kIx, PageOffset(h.freeHead), I32(h.highestPage + 5));
  store->OpenFileblock(&fb, kBase);
  int16_t seen = 0;
  for (int i = 200; i < 260 && seen == 0; ++i) {
    store->AddKey(fb, 1, i, Key1(i));
    if (!store->Status().Ok) seen = Error();
  }
  EXPECT_EQ(seen, kErrConsistency);
}

TEST_F(DamageTest, RecordFreeChainDamageIs10170AndTheDataFileIsLeftAlone) {
  struct Case {
    const char* name;
    int32_t link;
  };
  Text dat = host.Contents(kDat);
  int32_t head = GetI32(reinterpret_cast<const uint8_t*>(dat.data()));
  ASSERT_EQ(head, 40);
  for (Case c : {Case{"zero", 0}, Case{"beyond", 500}, Case{"itself", 40}, Case{"below", -2}}) {
    SCOPED_TRACE(c.name);
    Patch(host, kDat, static_cast<uint64_t>(head) * kRecordLength, I32(c.link));
    Text before = host.Contents(kDat);
    store->OpenFileblock(&fb, kBase);
    ASSERT_TRUE(store->Status().Ok) << Error();
    RecordRef ref = 0;
    store->AddRecord(fb, &ref, MakeRecord("new"));
    EXPECT_EQ(Error(), kErrConsistency);
    store->DeleteRecord(fb, 50);
    EXPECT_EQ(Error(), kErrConsistency);
    store->CloseFileblock(&fb);
    EXPECT_TRUE(store->Status().Ok);
    Text after = host.Contents(kDat);
    EXPECT_EQ(after[kUpdateMarkOffset], 1);
    after[kUpdateMarkOffset] = before[kUpdateMarkOffset];
    EXPECT_EQ(after, before);  // only the UpdateMark was written
    Patch(host, kDat, kUpdateMarkOffset, Text(1, '\0'));
    Patch(host, kDat, static_cast<uint64_t>(head) * kRecordLength, I32(39));
  }
}

TEST_F(DamageTest, HeaderFieldsOutOfRangeAreRefusedAtOpen) {
  struct Case {
    const char* name;
    const char* file;
    uint64_t offset;
    Text bytes;
  };
  const Case cases[] = {
      {"RecordFreeHeadBeyondHighest", kDat, 0, I32(121)},
      {"RecordFreeCountNegative", kDat, 4, I32(-1)},
      {"HighestRecordNegative", kDat, 8, I32(-3)},
      {"RecordLengthBelowHeader", kDat, 12, I32(20)},
      {"RecordLengthBeyondTheFile", kDat, 12, I32(1 << 30)},
      {"PageFreeHeadBeyondHighest", kIx, 0, I32(10000)},
      {"PageFreeCountAboveHighest", kIx, 4, I32(10000)},
      {"HighestPageNegative", kIx, 8, I32(-1)},
      {"RootBeyondHighest", kIx, 16, I32(10000)},
      {"EntriesNegative", kIx, 22, I32(-1)},
      {"EntriesAboveWhatPagesHold", kIx, 22, I32(1 << 30)},
      {"EntriesWithoutARoot", kIx, 16, I32(0)},
      {"RowsBeyondTheIndexFile", kIx, 8, I32(5000)},
  };
  Text dat = host.Contents(kDat);
  Text ix = host.Contents(kIx);
  for (const Case& c : cases) {
    Patch(host, c.file, c.offset, c.bytes);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), kErrFileDefect) << c.name;
    host.AddFile(kDat, dat);
    host.AddFile(kIx, ix);
  }
  store->OpenFileblock(&fb, kBase);
  EXPECT_TRUE(store->Status().Ok);
}

// Every slot up to the highest record lies inside the data file; a data
// file cut short (or a header whose highest record lies beyond its end) is
// refused at open, before anything is written.
TEST_F(DamageTest, DataFileShorterThanItsHeaderIsRefusedAtOpenUnchanged) {
  const Text dat = host.Contents(kDat);
  const Text ix = host.Contents(kIx);
  for (size_t slots : {size_t{60}, size_t{120}}) {
    Text cut = dat.substr(0, slots * kRecordLength);
    host.AddFile(kDat, cut);
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), kErrFileDefect) << slots;
    EXPECT_EQ(host.Contents(kDat), cut) << slots;
    EXPECT_EQ(host.Contents(kIx), ix) << slots;
  }
  // The whole file opens: 120 records after the header slot.
  host.AddFile(kDat, dat);
  store->OpenFileblock(&fb, kBase);
  EXPECT_TRUE(store->Status().Ok) << Error();
  store->CloseFileblock(&fb);
}

// A REORG killed while it rebuilt the index leaves the marked data file
// beside an index that is empty or cut inside its headers: the open answers
// the defect that REORG mends, not a read error.
TEST_F(DamageTest, MarkedDataFileBesideACutIndexIsTheDefectReorgMends) {
  Text dat = host.Contents(kDat);
  dat[kUpdateMarkOffset] = 1;
  host.AddFile(kDat, dat);
  const Text ix = host.Contents(kIx);
  for (size_t keep : {size_t{0}, size_t{10}, ix.size() / 2}) {
    host.AddFile(kIx, ix.substr(0, keep));
    store->OpenFileblock(&fb, kBase);
    EXPECT_EQ(Error(), kErrFileDefect) << "index cut to " << keep << " bytes";
  }
}

}  // namespace
}  // namespace zev::isam
