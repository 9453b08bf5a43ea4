// The key operations one behaviour at a time: the key order, walks and their
// ends, FindKey's position, re-finding after a change, duplicates, the tree
// growing and shrinking, page reuse, page fill, and pages read per walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "isam/errors.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "isam/store_testutil.h"

namespace zev::isam {
namespace {

// Fixture for key numbers 1 and 2. The tests change the trees through Add and DeleteKey, then
// compare what Walk returns or what Check finds in the closed files.
class KeysTest : public StoreTest {
 protected:
  // Records 1 to 6000 exist, so that every entry names a live record.
  KeysTest() {
    CreateAndOpen();
    for (int i = 0; i < 6000; ++i) {
      RecordRef ref = 0;
      store->AddRecord(fb, &ref, MakeRecord(""));
    }
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  void Add(int k, RecordRef ref, const Text& key) {
    store->AddKey(fb, k, ref, key);
    ASSERT_TRUE(store->Status().Ok) << Error() << " adding " << key;
  }
  // The whole walk of key number k from the start.
  std::vector<Text> Walk(int k) {
    std::vector<Text> keys;
    Text key;
    RecordRef ref = 0;
    for (;;) {
      // The walk begins at the first key only if the cursor has no position, as after opening or
      // after a walk that reached its end. Walk itself runs to the end, so it can be called again,
      // even with changes in between.
      store->NextKey(fb, k, &ref, &key);
      if (!store->Status().Ok) break;
      keys.push_back(key);
    }
    // Tells the normal end of a walk from one that broke off with another error.
    EXPECT_EQ(Error(), kErrNoLargerKey);
    return keys;
  }
  InvariantReport Check() {
    // The check reads the files directly and reports an UpdateMark that is still set, so the
    // fileblock must be closed first. It is opened again so that the test can go on.
    store->CloseFileblock(&fb);
    InvariantReport r = CheckInvariants(host, kBase);
    store->OpenFileblock(&fb, kBase);
    return r;
  }
};

TEST_F(KeysTest, OrderIsUnsignedBytesWithTheShorterPrefixFirst) {
  // Compared as signed bytes, \x80 to \xff would come before "A". The empty key is a valid key and
  // the smallest.
  const std::vector<Text> sorted = {"",     "A",    "AB",       "ABC", "AB\\C" /* '\\' > 'C' */,
                                    "B",    "Z",    "a",        "ab",  "z",
                                    "\x7f", "\x80", "\x9a\x81", "\xff"};
  std::vector<Text> shuffled = sorted;
  std::sort(shuffled.begin(), shuffled.end());  // std::string orders as unsigned bytes too
  ASSERT_EQ(shuffled, sorted);
  std::mt19937 rng(3);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (size_t i = 0; i < shuffled.size(); ++i) Add(2, static_cast<RecordRef>(i + 1), shuffled[i]);
  EXPECT_EQ(Walk(2), sorted);
}

TEST_F(KeysTest, EmptyKeyNumberEndsAtOnceAndAWalkStartsOverAfterItsEnd) {
  Text key;
  RecordRef ref = 0;
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(Error(), kErrNoLargerKey);
  Add(1, 5, "C:\\ONE");
  Add(1, 6, "C:\\TWO");
  EXPECT_EQ(Walk(1), (std::vector<Text>{"C:\\ONE", "C:\\TWO"}));
  store->NextKey(fb, 1, &ref, &key);
  ExpectOk();
  EXPECT_EQ(key, "C:\\ONE");
  EXPECT_EQ(ref, 5);
}

TEST_F(KeysTest, KeyLengthsUpToMaxKeyLenAreTaken) {
  Add(1, 1, Text(255, 'L'));
  Add(2, 1, Text(68, 'S'));
  // One byte more than the limit of each key number, 255 and 68. AddKey compares the length before
  // it begins a change, so the tree stays as it was.
  store->AddKey(fb, 1, 2, Text(256, 'L'));
  EXPECT_EQ(Error(), kErrKeyTooLong);
  store->AddKey(fb, 2, 2, Text(69, 'S'));
  EXPECT_EQ(Error(), kErrKeyTooLong);
  EXPECT_EQ(Walk(1), std::vector<Text>{Text(255, 'L')});
}

TEST_F(KeysTest, DuplicateKeyLeavesTheIndexUnchanged) {
  for (int i = 0; i < 200; ++i) Add(1, i + 1, "C:\\D" + DecimalText(i));
  std::vector<Text> before = Walk(1);
  // The new record number does not make the pair a different one: without duplicates the key alone
  // decides. The entry keeps number 78, as "C:\\D77" was added with i = 77.
  store->AddKey(fb, 1, 999, "C:\\D77");
  EXPECT_EQ(Error(), kErrDuplicateKey);
  EXPECT_EQ(Walk(1), before);
  RecordRef ref = 0;
  store->FindKey(fb, 1, &ref, "C:\\D77");
  EXPECT_EQ(ref, 78);
}

TEST_F(KeysTest, DeleteKeyOfAMissingKeyIs10220) {
  Add(1, 1, "C:\\A");
  store->DeleteKey(fb, 1, 1, "C:\\B");
  EXPECT_EQ(Error(), kErrKeyToDeleteNotFound);
  store->DeleteKey(fb, 1, 42, "C:\\A");  // without duplicates the number does not matter
  ExpectOk();
  EXPECT_TRUE(Walk(1).empty());
}

TEST_F(KeysTest, FindKeyOfAMissingKeyLeavesTheCursorBeforeTheNextGreater) {
  // The keys are the even numbers K1000 to K1598, so an odd number such as K1101 falls between two
  // entries.
  for (int i = 0; i < 300; ++i) Add(1, i + 1, "K" + DecimalText(1000 + 2 * i));
  RecordRef ref = 0;
  Text key;
  store->FindKey(fb, 1, &ref, "K1101");
  EXPECT_EQ(Error(), kErrNoMatchingKey);
  store->NextKey(fb, 1, &ref, &key);
  ExpectOk();
  EXPECT_EQ(key, "K1102");
  store->FindKey(fb, 1, &ref, "A");  // before every key
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(key, "K1000");
  store->FindKey(fb, 1, &ref, "Z");  // after every key
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(Error(), kErrNoLargerKey);
  store->FindKey(fb, 1, &ref, "K1200");
  ExpectOk();
  // K1200 is 1000 + 2 * 100, added with i = 100 as record 101.
  EXPECT_EQ(ref, 101);
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(key, "K1202");
}

TEST_F(KeysTest, KeyExistsDoesNotDisturbAWalk) {
  for (int i = 0; i < 100; ++i) Add(2, i + 1, "K" + DecimalText(100 + i));
  Text key;
  RecordRef ref = 0;
  // 50 steps from K100 end on K149, so the walk must go on with K150. KeyExists searches with a
  // cursor of its own.
  for (int i = 0; i < 50; ++i) store->NextKey(fb, 2, &ref, &key);
  EXPECT_TRUE(store->KeyExists(fb, 2, 0, "K110"));
  EXPECT_FALSE(store->KeyExists(fb, 2, 0, "K1100"));
  // For KeyExists a missing key is a plain false and sets no error.
  ExpectOk();
  store->NextKey(fb, 2, &ref, &key);
  EXPECT_EQ(key, "K150");
}

TEST_F(KeysTest, ChangesDuringAWalkContinueAfterThePairPassedIn) {
  for (int i = 0; i < 400; ++i) Add(1, i + 1, "K" + DecimalText(1000 + 2 * i));
  Text key;
  RecordRef ref = 0;
  // Step 150 reaches i = 149, which is K1298.
  for (int i = 0; i < 150; ++i) store->NextKey(fb, 1, &ref, &key);
  ASSERT_EQ(key, "K1298");
  // Enough changes to split and merge pages under the cursor.
  for (int i = 0; i < 60; ++i) store->DeleteKey(fb, 1, 0, "K" + DecimalText(1300 + 2 * i));
  // These keys extend K1298, so they sort after it and before K1300, just where the walk stands.
  // The deletes above took K1300 to K1418.
  for (int i = 0; i < 100; ++i) Add(1, 900 + i, "K1298" + DecimalText(i));
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(key, "K12980");
  // Even when the passed pair itself is gone.
  store->DeleteKey(fb, 1, 0, "K12980");
  store->DeleteKey(fb, 1, 0, "K12981");
  key = "K12980";
  store->NextKey(fb, 1, &ref, &key);
  // In byte order K12980 is followed by K12981, then K129810. With the first two deleted, the
  // search for K12980 finds nothing, and the next greater key is K129810.
  EXPECT_EQ(key, "K129810");
}

TEST_F(KeysTest, TreeGrowsAndShrinksAndReusesItsPages) {
  std::vector<int> order(5000);
  for (int i = 0; i < 5000; ++i) order[static_cast<size_t>(i)] = i;
  std::mt19937 rng(9);
  std::shuffle(order.begin(), order.end(), rng);
  // Adding to 100000 gives all numbers six digits, so that byte order and number order agree.
  for (int i : order) Add(2, i + 1, "C:\\" + DecimalText(100000 + i));
  InvariantReport grown = Check();
  ASSERT_TRUE(grown.Ok()) << grown.Summary();
  // With 62 entries a page, two levels hold at most 63 * 63 - 1 = 3968 entries, too few for 5000.
  // Four levels at the minimum fill of 31 would need 2 * 32 * 32 * 32 - 1 = 65535.
  EXPECT_EQ(grown.trees[1].height, 3);
  int32_t pages = grown.trees[1].livePages;
  std::shuffle(order.begin(), order.end(), rng);
  for (int i : order) {
    store->DeleteKey(fb, 2, i + 1, "C:\\" + DecimalText(100000 + i));
    ASSERT_TRUE(store->Status().Ok) << Error();
  }
  InvariantReport empty = Check();
  ASSERT_TRUE(empty.Ok()) << empty.Summary();
  EXPECT_EQ(empty.trees[1].height, 0);
  EXPECT_EQ(empty.trees[1].livePages, 0);
  // The pages of the emptied tree all went to the FreeChain, and the deletes took no new ones.
  EXPECT_EQ(empty.trees[1].freePages, pages);
  for (int i : order) Add(2, i + 1, "C:\\" + DecimalText(100000 + i));
  InvariantReport again = Check();
  ASSERT_TRUE(again.Ok()) << again.Summary();
  // Live and free pages together are the highest page number, since Check has found every page to
  // be one or the other. Without reuse the sum would come near twice `pages`; the small allowance
  // is there because the keys arrive in another order.
  EXPECT_LE(again.trees[1].livePages + again.trees[1].freePages, pages + 2);
}

TEST_F(KeysTest, PassingEntriesOnKeepsPagesFull) {
  // Ascending keys, as a scan of a sorted tree adds them.
  for (int i = 0; i < 3000; ++i) Add(1, i + 1, "C:\\" + DecimalText(100000 + i));
  // Random keys.
  std::mt19937 rng(5);
  // The cast makes about half the numbers negative, so the keys differ in sign and length too. The
  // fixed seed gives the same keys in every run, so a repeated one cannot turn up by chance.
  for (int i = 0; i < 3000; ++i) Add(2, i + 1, "C:\\" + DecimalText(static_cast<int32_t>(rng())));
  InvariantReport r = Check();
  ASSERT_TRUE(r.Ok()) << r.Summary();
  // Entries in the leaves divided by the room in them. The levels are listed from the root down,
  // so back() is the leaf level. Splitting full pages in halves would leave ascending keys at
  // about 0.5.
  auto leafFill = [](const TreeFacts& t) {
    return static_cast<double>(t.entriesPerLevel.back()) /
           (static_cast<double>(t.pagesPerLevel.back()) * t.PageSize);
  };
  EXPECT_GT(leafFill(r.trees[0]), 0.95) << leafFill(r.trees[0]);
  EXPECT_GT(leafFill(r.trees[1]), 0.75) << leafFill(r.trees[1]);
}

TEST_F(KeysTest, WalkReadsEachPageOnce) {
  for (int i = 0; i < 4000; ++i) Add(1, i + 1, "C:\\" + Text(100, 'W') + DecimalText(i));
  InvariantReport r = Check();  // closes and opens: the cache starts empty
  // Taken after Check has opened the fileblock again, so that only the reads of the walk are
  // counted.
  uint64_t before = store->PageReads();
  EXPECT_EQ(Walk(1).size(), 4000u);
  // Each page once, but for an ancestor that had to leave the 8 buffers
  // while its subtree was walked.
  uint64_t reads = store->PageReads() - before;
  EXPECT_GE(reads, static_cast<uint64_t>(r.trees[0].livePages));
  EXPECT_LT(reads, static_cast<uint64_t>(r.trees[0].livePages + r.trees[0].height));
}

// Fixture for one key number that takes equal keys with different record numbers. It adds no
// records, so the entries name none that exist, and CheckInvariants would report them as not live.
class DuplicateKeysTest : public StoreTest {
 protected:
  DuplicateKeysTest() {
    KeyDefinitions keys{};
    keys[0] = {20, 1};
    store->CreateFileblock(kBase, kRecordLength, 1, keys);
    store->OpenFileblock(&fb, kBase);
  }
};

TEST_F(DuplicateKeysTest, EqualKeysAreOrderedByRecordNumber) {
  for (RecordRef ref : {7, 3, 9, 1}) store->AddKey(fb, 1, ref, "SAME");
  store->AddKey(fb, 1, 5, "OTHER");
  store->AddKey(fb, 1, 3, "SAME");
  EXPECT_EQ(Error(), kErrDuplicateKey);  // the same key and record number
  RecordRef ref = 0;
  // FindKey searches for (SAME, 0), which lies before all entries of the key, and steps on once to
  // (SAME, 1). The walk below therefore starts with record 3.
  store->FindKey(fb, 1, &ref, "SAME");
  ExpectOk();
  EXPECT_EQ(ref, 1);  // the first entry of the key
  Text key = "SAME";
  std::vector<RecordRef> refs;
  for (;;) {
    store->NextKey(fb, 1, &ref, &key);
    if (!store->Status().Ok) break;
    refs.push_back(ref);
  }
  EXPECT_EQ(refs, (std::vector<RecordRef>{3, 7, 9}));
  // Record number 0 asks for the key alone; any other number must match the entry too.
  EXPECT_TRUE(store->KeyExists(fb, 1, 0, "SAME"));
  EXPECT_TRUE(store->KeyExists(fb, 1, 9, "SAME"));
  EXPECT_FALSE(store->KeyExists(fb, 1, 8, "SAME"));
  // With duplicates the record number is part of the pair, so a wrong one removes none of the
  // other entries of SAME.
  store->DeleteKey(fb, 1, 8, "SAME");
  EXPECT_EQ(Error(), kErrKeyToDeleteNotFound);
  store->DeleteKey(fb, 1, 7, "SAME");
  ExpectOk();
  EXPECT_FALSE(store->KeyExists(fb, 1, 7, "SAME"));
}

TEST_F(DuplicateKeysTest, FindKeyOfAMissingKeyStandsOnTheNextEntry) {
  for (RecordRef ref : {1, 2, 3}) store->AddKey(fb, 1, ref, "B");
  store->AddKey(fb, 1, 4, "C");
  RecordRef ref = 0;
  Text key;
  // Unlike in a key number without duplicates, a walk after a failed FindKey does not return the
  // next greater entry, here (B, 1), but the one after it.
  store->FindKey(fb, 1, &ref, "A");
  EXPECT_EQ(Error(), kErrNoMatchingKey);
  // The search went on one step to (B, 1); the walk continues after it.
  store->NextKey(fb, 1, &ref, &key);
  EXPECT_EQ(ref, 2);
}

}  // namespace
}  // namespace zev::isam
