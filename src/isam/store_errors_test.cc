// Every error number the store raises, provoked one by one from a table, and
// the rule that a failure (not an answer) leaves the UpdateMark set.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "isam/errors.h"
#include "isam/format.h"
#include "isam/store.h"
#include "isam/store_testutil.h"

namespace zev::isam {
namespace {

// The four bytes PutI32 writes for a header or link field, so that a patch has the same layout the
// store reads. The length is explicit because most values used here contain zero bytes.
Text I32(int32_t v) {
  Text t(4, '\0');
  PutI32(reinterpret_cast<uint8_t*>(t.data()), v);
  return t;
}

// Each case starts with the program's database created and open in `fb`
// (ten records with keys on both key numbers) and ends with `expect`.
struct ErrorCase {
  // Becomes the last part of the generated test's name: letters, digits and underscores only, and
  // unique within the table.
  const char* name;
  int16_t expect;
  // Every store operation resets the status, so only the last call in here decides the number that
  // is compared; errors of earlier calls go unseen.
  std::function<void(StoreTest&, Store&, FileblockHandle&, platform::MemoryHost&)> provoke;
};

// Shown in test names and failures by its name.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The close has to come first. It rewrites the whole DataHeader and any changed KeyHeaders, so
// bytes patched before it could be overwritten. It also clears `fb`, which the case then opens
// again.
void CloseAndPatch(Store& s, FileblockHandle& fb, platform::MemoryHost& host, const Text& path,
                   uint64_t offset, const Text& bytes) {
  s.CloseFileblock(&fb);
  Patch(host, path, offset, bytes);
}

const ErrorCase kCases[] = {
    {"NoDataFile", kErrFileNotFound,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.CloseFileblock(&fb);
       s.OpenFileblock(&fb, "/db/NONE");
     }},
    {"NameLongerThan255", kErrInvalidPath,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.OpenFileblock(&fb, "/db/" + Text(260, 'N'));
     }},
    {"NoIndexFile", kErrFileDefect,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       s.CloseFileblock(&fb);
       // The data file stays, so the open gets past the 9903 check and trips over the missing
       // index file.
       EXPECT_EQ(host.DeleteFile(kIx), platform::kDosOk);
       s.OpenFileblock(&fb, kBase);
     }},
    {"UpdateMarkSet", kErrFileDefect,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // The close has just stored a 0 here; the 1 imitates a run that ended between its first
       // change and its close.
       CloseAndPatch(s, fb, host, kDat, kUpdateMarkOffset, Text(1, '\1'));
       s.OpenFileblock(&fb, kBase);
     }},
    {"HeaderCountsOutOfRange", kErrFileDefect,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       CloseAndPatch(s, fb, host, kIx, 16, I32(99));  // root beyond the highest page
       s.OpenFileblock(&fb, kBase);
     }},
    {"RecordLengthBelow21", kErrRecordLength,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       s.CreateFileblock("/db/SMALL", 20, 2, ProgramKeys());
     }},
    {"ElevenKeys", kErrKeyCount,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       // KeyDefinitions has room for ten entries, so the count must be refused before an eleventh
       // definition is looked up.
       s.CreateFileblock("/db/MANY", kRecordLength, 11, ProgramKeys());
     }},
    {"BothRefusalsTheLastWins", kErrKeyCount,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       // Record length 5 alone would give 10020 and eleven keys alone 10050. Expecting the second
       // pins down which number survives when both are wrong.
       s.CreateFileblock("/db/MANY", 5, 11, ProgramKeys());
     }},
    {"MaxKeyLenZero", kErrKeyTooLongAtCreate,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       KeyDefinitions keys = ProgramKeys();
       // The array counts from 0 and key numbers from 1, so this is key number 2.
       keys[1].MaxKeyLen = 0;
       s.CreateFileblock("/db/ZERO", kRecordLength, 2, keys);
     }},
    {"KeyCountAbove10", kErrTooManyKeys,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // Byte 16 of the DataHeader is the key count; 0x0b makes it 11, one above the limit.
       CloseAndPatch(s, fb, host, kDat, 16, Text(1, '\x0b'));
       s.OpenFileblock(&fb, kBase);
     }},
    {"ReadPastTheEnd", kErrRead,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       Text r;
       // Ten records exist, so slot 11 is the first one past the end.
       s.ReadRecord(fb, 11, &r);
     }},
    {"CloseTwice", kErrNotOpen,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       // The first close empties `fb`, and an empty handle would give the invalid-Fileblock
       // number. The copy keeps the old id, which was handed out once but is no longer open, and
       // so reaches 10060.
       FileblockHandle copy = fb;
       s.CloseFileblock(&fb);
       s.CloseFileblock(&copy);
     }},
    {"PageSizeNotWhole", kErrPageSizeIncompatible,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // A page takes 6 + 62 * (MaxKeyLen + 9) bytes. Key 1 (255) needs 16374, so the header of
       // key 2 starts there, with its page size in bytes at offset 12. Key 2 (68) needs 4780; 4781
       // leaves a remainder of 1 when divided by 62 entries.
       CloseAndPatch(s, fb, host, kIx, 16374 + 12, I32(4781));
       s.OpenFileblock(&fb, kBase);
     }},
    {"MaxKeyLenZeroOnDisk", kErrMaxKeyLenTooSmall,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // The open works MaxKeyLen out from the page size in bytes: 564 - 6 = 558, 558 / 62 = 9,
       // and 9 - 9 gives a length of 0.
       CloseAndPatch(s, fb, host, kIx, 12, I32(6 + 62 * 9));
       s.OpenFileblock(&fb, kBase);
     }},
    {"MaxKeyLen256OnDisk", kErrMaxKeyLenTooSmall,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // The same sum from the other end: 16436 - 6 = 16430, 16430 / 62 = 265, and 265 - 9 = 256,
       // one more than a key may have.
       CloseAndPatch(s, fb, host, kIx, 12, I32(6 + 62 * 265));
       s.OpenFileblock(&fb, kBase);
     }},
    {"PageSize63", kErrMaxPageSizeTooSmall,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // PageSize is a two-byte field with the low byte first, here 63 instead of 62. The explicit
       // length keeps the zero byte, at which a plain literal would end.
       CloseAndPatch(s, fb, host, kIx, 26, Text("\x3f\x00", 2));
       s.OpenFileblock(&fb, kBase);
     }},
    {"KeyLongerThanMaxKeyLen", kErrKeyTooLong,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       // Key number 2 takes at most 68 bytes, so 69 is the shortest key that is refused.
       s.AddKey(fb, 2, 1, Text(69, 'K'));
     }},
    {"DeleteRecordZero", kErrRecordZero,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.DeleteRecord(fb, 0);
     }},
    {"DeleteRecordPastHighest", kErrRecordZero,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.DeleteRecord(fb, 11);
     }},
    {"KeyNumberZero", kErrKeyNumber,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       RecordRef r = 0;
       s.FindKey(fb, 0, &r, "A");
     }},
    {"KeyNumberThree", kErrKeyNumber,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.AddKey(fb, 3, 1, "A");
     }},
    {"RecordFreeChainLinkZero", kErrConsistency,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // The deleted slot becomes the head of the free chain and holds the link to the next one.
       // Slot 0 is the DataHeader's, so record 4 starts at 4 * kRecordLength. The open does not
       // follow the chain; AddRecord does when it reuses the slot, and meets the 0.
       s.DeleteRecord(fb, 4);
       CloseAndPatch(s, fb, host, kDat, 4 * kRecordLength, I32(0));
       s.OpenFileblock(&fb, kBase);
       RecordRef r = 0;
       s.AddRecord(fb, &r, MakeRecord("x"));
     }},
    {"LeafWithAChildLink", kErrConsistency,
     [](StoreTest& t, Store& s, FileblockHandle& fb, platform::MemoryHost& host) {
       // Root page 1 of key 1 is a leaf; a leftmost child link there does
       // not fit the entries' child fields of 0.
       CloseAndPatch(s, fb, host, kIx, 21154 + 2, I32(7));
       s.OpenFileblock(&fb, kBase);
       RecordRef r = 0;
       Text k;
       // A freshly opened Fileblock has no cursor position, so this call starts at the root and
       // reads the patched page.
       s.NextKey(fb, 1, &r, &k);
       (void)t;
     }},
    {"MissingKey", kErrNoMatchingKey,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       RecordRef r = 0;
       s.FindKey(fb, 1, &r, "C:\\NONE");
     }},
    {"DeleteMissingKey", kErrKeyToDeleteNotFound,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.DeleteKey(fb, 1, 1, "C:\\NONE");
     }},
    {"DuplicateKey", kErrDuplicateKey,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       // DIR3 already belongs to record 3. Key number 1 allows no duplicates, so the different
       // record number does not make this a new entry.
       s.AddKey(fb, 1, 77, "C:\\DIR3");
     }},
    {"EndOfWalk", kErrNoLargerKey,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       RecordRef r = 0;
       Text k;
       // 0xff sorts above every stored key. FindKey fails with 10200 but leaves the cursor behind
       // the last entry, from where NextKey can only report the end.
       s.FindKey(fb, 2, &r, "\xff");
       s.NextKey(fb, 2, &r, &k);
     }},
    {"EmptyHandle", kErrInvalidFileblock,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       s.AddKey(FileblockHandle{}, 1, 1, "A");
     }},
    {"HandleNeverGiven", kErrInvalidFileblock,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       // No handle with this id has been given out yet, which sets the case apart from CloseTwice:
       // ids from nextHandle_ upwards are invalid, lower ones merely not open.
       FileblockHandle made{99};
       s.CloseFileblock(&made);
     }},
    {"InitTwice", kErrAlreadyStarted,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       s.InitStore(kMinimumCacheRequest);
     }},
    {"AfterExitStore", kErrNotStarted,
     [](StoreTest&, Store& s, FileblockHandle& fb, platform::MemoryHost&) {
       s.ExitStore();
       s.OpenFileblock(&fb, kBase);
     }},
    {"ExitStoreTwice", kErrNotStarted,
     [](StoreTest&, Store& s, FileblockHandle&, platform::MemoryHost&) {
       s.ExitStore();
       s.ExitStore();
     }},
};

class StoreErrors : public StoreTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StoreErrors, OperationReportsItsNumber) {
  CreateAndOpen();
  for (int i = 1; i <= 10; ++i) {
    RecordRef ref = 0;
    store->AddRecord(fb, &ref, MakeRecord("r"));
    store->AddKey(fb, 1, ref, "C:\\DIR" + DecimalText(i));
    store->AddKey(fb, 2, ref, "C:\\D" + DecimalText(i));
  }
  // Covers only the last AddKey, since each call replaces the status.
  ASSERT_TRUE(store->Status().Ok);
  // Each case thus starts from files closed cleanly, with an UpdateMark of 0 and nothing cached
  // from the setup.
  Reopen();
  GetParam().provoke(*this, *store, fb, host);
  EXPECT_FALSE(store->Status().Ok);
  EXPECT_EQ(store->Status().ErrorNumber, GetParam().expect);
  EXPECT_FALSE(ErrorText(GetParam().expect).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, StoreErrors, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& p) {
                           return Text(p.param.name);
                         });

TEST_F(StoreTest, InitStore_BelowEightBuffersFailsAndHoldsNothing) {
  // One byte short of eight buffers: seven are taken, 16,423 bytes remain, and the count of 7 is
  // below the minimum.
  Store small(host, 8 * 16424 - 1);
  small.InitStore(kMinimumCacheRequest);
  EXPECT_EQ(small.Status().ErrorNumber, kErrBufferBelowMaxHeight);
  EXPECT_FALSE(small.Started());
  EXPECT_EQ(small.FreeHeap(), 0u);
  small.OpenFileblock(&fb, kBase);
  EXPECT_EQ(small.Status().ErrorNumber, kErrNotStarted);
  // The keep-free amount counts against the budget too.
  Store kept(host, 9 * 16424);
  // Nine buffers would fit, but two buffers' worth must stay free. The loop stops after the
  // seventh, again one too few.
  kept.InitStore(2 * 16424);
  EXPECT_EQ(kept.Status().ErrorNumber, kErrBufferBelowMaxHeight);
}

// `fb` is empty all along, so this also shows that the started check comes before the check of the
// handle.
TEST_F(StoreTest, BeforeInitStore_EveryOperationGives10455) {
  Store fresh(host);
  RecordRef ref = 0;
  Text text;
  std::vector<std::function<void()>> ops = {
      [&] { fresh.ExitStore(); },
      [&] { fresh.CreateFileblock(kBase, kRecordLength, 2, ProgramKeys()); },
      [&] { fresh.OpenFileblock(&fb, kBase); },
      [&] { fresh.CloseFileblock(&fb); },
      [&] { fresh.AddRecord(fb, &ref, "x"); },
      [&] { fresh.ReadRecord(fb, 1, &text); },
      [&] { fresh.DeleteRecord(fb, 1); },
      [&] { fresh.AddKey(fb, 1, 1, "x"); },
      [&] { fresh.DeleteKey(fb, 1, 1, "x"); },
      [&] { fresh.FindKey(fb, 1, &ref, "x"); },
      [&] { fresh.NextKey(fb, 1, &ref, &text); },
      [&] { (void)fresh.KeyExists(fb, 1, 0, "x"); },  // the status is what is checked
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    ops[i]();
    EXPECT_EQ(fresh.Status().ErrorNumber, kErrNotStarted) << "operation " << i;
  }
  // CreateFileblock must be refused before it touches the disk.
  EXPECT_FALSE(host.FileExists(kDat));
}

// After a failure the close writes back what it holds, but the files open
// again only after REORG; after an answer they open as usual.
struct AfterCase {
  const char* name;
  std::function<void(Store&, FileblockHandle)> op;
  // True where the operation counts as a failure: the close then stores an UpdateMark of 1 and the
  // next open gives 10010.
  bool refusedAfter;
};

// Shown in test names and failures by its name.
void PrintTo(const AfterCase& c, std::ostream* os) { *os << c.name; }

class StoreAfterFailure : public StoreTest, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(StoreAfterFailure, CloseLeavesTheUpdateMarkOnlyAfterAFailure) {
  CreateAndOpen();
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, MakeRecord("one"));
  store->AddKey(fb, 1, ref, "C:\\ONE");
  store->AddKey(fb, 2, ref, "C:\\ONE");
  // Closes cleanly after the setup, so a mark found later can come only from the operation under
  // test.
  Reopen();
  GetParam().op(*store, fb);
  EXPECT_FALSE(store->Status().Ok);
  store->CloseFileblock(&fb);
  // The close itself succeeds in both groups; a failure shows only in the mark it leaves on the
  // disk.
  ExpectOk();
  store->OpenFileblock(&fb, kBase);
  if (GetParam().refusedAfter) {
    EXPECT_EQ(Error(), kErrFileDefect);
  } else {
    ExpectOk();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreAfterFailure,
    ::testing::Values(
        AfterCase{"FindKeyMissing",
                  [](Store& s, FileblockHandle fb) {
                    RecordRef r = 0;
                    s.FindKey(fb, 1, &r, "C:\\TWO");
                  },
                  false},
        AfterCase{"NextKeyAtTheEnd",
                  [](Store& s, FileblockHandle fb) {
                    RecordRef r = 0;
                    Text k;
                    s.NextKey(fb, 1, &r, &k);
                    // The first call returns the only entry, the second runs off the end. That is
                    // an answer, not a failure.
                    s.NextKey(fb, 1, &r, &k);
                  },
                  false},
        AfterCase{"DuplicateKey",
                  [](Store& s, FileblockHandle fb) { s.AddKey(fb, 1, 2, "C:\\ONE"); }, true},
        AfterCase{"DeleteMissingKey",
                  [](Store& s, FileblockHandle fb) { s.DeleteKey(fb, 2, 1, "C:\\TWO"); }, true},
        AfterCase{"ReadPastTheEnd",
                  [](Store& s, FileblockHandle fb) {
                    Text r;
                    // Only record 1 exists. Nothing was changed, yet the mark is set, because the
                    // close writes the DataHeader of a writable Fileblock even when no change was
                    // begun.
                    s.ReadRecord(fb, 2, &r);
                  },
                  true},
        AfterCase{"InvalidKeyNumber",
                  [](Store& s, FileblockHandle fb) { (void)s.KeyExists(fb, 4, 0, "A"); }, true}),
    [](const ::testing::TestParamInfo<AfterCase>& p) { return Text(p.param.name); });

}  // namespace
}  // namespace zev::isam
