// The data file's read-ahead block: what ReadRecord returns after writes into
// the block it holds, at the block's edges and past the end of the file, and
// the block alone against a byte-for-byte mirror of its file.
#include "isam/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "isam/errors.h"
#include "isam/fileblock.h"
#include "isam/format.h"
#include "isam/store_testutil.h"
#include "platform/memory/fault_injecting_file_system.h"

namespace zev::isam {
namespace {

constexpr size_t kBlock = ReadAheadBlock::kBlockBytes;

// A record whose every byte after the four zeros tells its number, so a slot
// served from the wrong place or from old bytes shows.
Text NumberedRecord(int n, char salt = 'a') {
  Text r(4, '\0');
  while (r.size() < static_cast<size_t>(kRecordLength)) {
    r += salt;
    r += std::to_string(n);
    r += ';';
  }
  r.resize(static_cast<size_t>(kRecordLength));
  return r;
}

// Slots 1 .. n hold NumberedRecord(1 .. n); the file then spans more than
// two blocks.
class ReadAheadStoreTest : public StoreTest {
 protected:
  static constexpr int kRecords = static_cast<int>(3 * kBlock / kRecordLength);

  void SetUp() override {
    CreateAndOpen();
    for (int i = 1; i <= kRecords; ++i) {
      RecordRef ref = 0;
      store->AddRecord(fb, &ref, NumberedRecord(i));
      ASSERT_TRUE(store->Status().Ok) << Error();
      ASSERT_EQ(ref, i);
    }
  }

  Text Read(RecordRef ref) {
    Text record;
    store->ReadRecord(fb, ref, &record);
    EXPECT_TRUE(store->Status().Ok) << "record " << ref << ": " << Error();
    return record;
  }

  const ReadAheadBlock& Block() { return store->FindOpen(fb)->dataBlock; }

  // The first slot that begins in one block and ends in the next.
  static RecordRef StraddlingSlot(size_t boundary) {
    RecordRef ref = static_cast<RecordRef>(boundary / kRecordLength);
    EXPECT_LT(static_cast<size_t>(ref) * kRecordLength, boundary);
    EXPECT_GT(static_cast<size_t>(ref + 1) * kRecordLength, boundary);
    return ref;
  }
};

TEST_F(ReadAheadStoreTest, ASlotRewrittenInTheHeldBlockIsReadWithItsNewBytes) {
  EXPECT_EQ(Read(10), NumberedRecord(10));
  EXPECT_EQ(Read(11), NumberedRecord(11));
  uint64_t fills = Block().Fills();

  // Deleting writes the FreeChain link into the slot's first four bytes.
  store->DeleteRecord(fb, 11);
  ExpectOk();
  Text deleted = Read(11);
  EXPECT_NE(deleted.substr(0, 4), Text(4, '\0'));
  EXPECT_EQ(deleted.substr(4), NumberedRecord(11).substr(4));

  // The slot is reused, last in first out, with new contents.
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, NumberedRecord(11, 'z'));
  ExpectOk();
  ASSERT_EQ(ref, 11);
  EXPECT_EQ(Read(11), NumberedRecord(11, 'z'));
  EXPECT_EQ(Read(10), NumberedRecord(10));
  EXPECT_EQ(Read(12), NumberedRecord(12));
  EXPECT_EQ(Block().Fills(), fills) << "the writes were taken into the held block";

  // What the file holds is what was served.
  Reopen();
  EXPECT_EQ(Read(11), NumberedRecord(11, 'z'));
}

TEST_F(ReadAheadStoreTest, SlotsStraddlingABlockEdgeAreReadWhole) {
  for (size_t boundary : {kBlock, 2 * kBlock}) {
    RecordRef ref = StraddlingSlot(boundary);
    for (RecordRef r : {ref - 1, ref, ref + 1}) EXPECT_EQ(Read(r), NumberedRecord(r)) << r;
    // The same slot read first, with nothing of it held.
    Reopen();
    EXPECT_EQ(Read(ref), NumberedRecord(ref));
    EXPECT_EQ(Read(ref - 1), NumberedRecord(ref - 1));
    // A write across the edge reaches both parts of what is held.
    store->DeleteRecord(fb, ref);
    ExpectOk();
    RecordRef again = 0;
    store->AddRecord(fb, &again, NumberedRecord(ref, 'q'));
    ASSERT_EQ(again, ref);
    EXPECT_EQ(Read(ref), NumberedRecord(ref, 'q'));
  }
}

TEST_F(ReadAheadStoreTest, ReadingAtOrPastTheEndIs10070UntilTheSlotIsAppended) {
  EXPECT_EQ(Read(kRecords), NumberedRecord(kRecords));  // the last block is held
  Text record = "unchanged";
  for (RecordRef past : {kRecords + 1000000, kRecords + 2, kRecords + 1}) {
    store->ReadRecord(fb, past, &record);
    EXPECT_EQ(Error(), kErrRead) << past;
    EXPECT_EQ(record, "unchanged");
  }
  store->ReadRecord(fb, -1, &record);
  EXPECT_EQ(Error(), kErrRead);
  store->ReadRecord(fb, kRecords + 1, &record);  // the file's last bytes are held
  EXPECT_EQ(Error(), kErrRead);

  // An appended slot is read from the file, not refused from what the
  // block saw before the file grew.
  RecordRef ref = 0;
  store->AddRecord(fb, &ref, NumberedRecord(kRecords + 1));
  ASSERT_EQ(ref, kRecords + 1);
  EXPECT_EQ(Read(kRecords + 1), NumberedRecord(kRecords + 1));
  store->ReadRecord(fb, kRecords + 2, &record);
  EXPECT_EQ(Error(), kErrRead);
}

TEST_F(ReadAheadStoreTest, AWalkInRecordOrderReadsOneBlockAtATime) {
  Reopen();
  for (int i = 1; i <= kRecords; ++i) ASSERT_EQ(Read(i), NumberedRecord(i));
  const ReadAheadBlock& block = Block();
  EXPECT_EQ(block.Hits() + block.Fills(), static_cast<uint64_t>(kRecords));
  // A fill that meets a slot across an edge reads two blocks, so at most one
  // fill per block of the file.
  EXPECT_LE(block.Fills(), (static_cast<uint64_t>(kRecords + 1) * kRecordLength) / kBlock + 1);
}

TEST_F(ReadAheadStoreTest, InPlaceReadsGiveTheBytesAndOutcomesOfReadRecord) {
  RecordRef straddling = StraddlingSlot(kBlock);
  for (RecordRef r : {1, straddling, kRecords}) {
    std::string_view view;
    store->ReadRecordInPlace(fb, r, &view);
    ExpectOk();
    EXPECT_EQ(view, NumberedRecord(r)) << r;
  }
  std::string_view view = "unchanged";
  for (RecordRef r : {-1, kRecords + 1}) {
    store->ReadRecordInPlace(fb, r, &view);
    EXPECT_EQ(Error(), kErrRead) << r;
    EXPECT_EQ(view, "unchanged");
  }
  FileblockHandle stale{fb.id + 1};
  store->ReadRecordInPlace(stale, 1, &view);
  EXPECT_EQ(Error(), kErrInvalidFileblock);
}

TEST_F(ReadAheadStoreTest, TheUpdateMarkOfTheFirstChangeIsSeenInSlotZero) {
  Reopen();
  Text before = Read(0);
  EXPECT_EQ(before[kUpdateMarkOffset], 0);  // clean
  store->DeleteRecord(fb, 5);
  ExpectOk();
  Text marked = Read(0);
  EXPECT_EQ(marked[kUpdateMarkOffset], 1);
  EXPECT_EQ(marked.substr(21), before.substr(21));
}

// The block alone: every read must equal the mirror of the file, whatever
// mixture of reads and writes came before.
TEST(ReadAheadBlockTest, ReadsAlwaysEqualTheFileUnderRandomReadsAndWrites) {
  platform::MemoryHost host;
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(host.CreateFile("/f", &file), platform::kDosOk);
  std::string mirror;
  std::mt19937 random(20240601);
  auto write = [&](uint64_t offset, size_t n, ReadAheadBlock& block) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    ASSERT_EQ(block.Write(*file, offset, bytes.data(), n), 0);
    if (mirror.size() < offset + n) mirror.resize(offset + n, '\0');
    mirror.replace(offset, n, bytes);
  };
  ReadAheadBlock block;
  write(0, 2 * kBlock + 1000, block);
  for (int step = 0; step < 20000; ++step) {
    uint64_t limit = mirror.size() + 2000;
    uint64_t offset = random() % limit;
    size_t n = 1 + random() % (step % 50 == 0 ? 3 * kBlock : 600);
    if (random() % 4 == 0) {
      write(offset, n, block);
      continue;
    }
    std::span<const uint8_t> got;
    int16_t e = block.Read(*file, offset, n, &got);
    if (offset + n > mirror.size()) {
      EXPECT_EQ(e, kErrRead) << "step " << step;
      continue;
    }
    ASSERT_EQ(e, 0) << "step " << step;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()),
              mirror.substr(offset, n))
        << "step " << step << " offset " << offset << " n " << n;
  }
  EXPECT_GT(block.Hits(), 0u);
}

TEST(ReadAheadBlockTest, AFailedWriteDropsTheBlockAndAFailedReadIsReportedAsBefore) {
  platform::MemoryHost host;
  platform::FaultInjectingFileSystem faults(host);
  std::unique_ptr<platform::File> file;
  ASSERT_EQ(faults.CreateFile("/f", &file), platform::kDosOk);
  ReadAheadBlock block;
  std::string bytes(kBlock, 'a');
  ASSERT_EQ(block.Write(*file, 0, bytes.data(), bytes.size()), 0);
  std::span<const uint8_t> got;
  ASSERT_EQ(block.Read(*file, 100, 10, &got), 0);
  EXPECT_EQ(got[0], 'a');

  // A short write: half of it reached the file; the block must not keep
  // believing in either half.
  faults.ShortenWrite(1);
  EXPECT_EQ(block.Write(*file, 96, "bbbbbbbbbbbbbbbbbbbb", 20), kErrWrite);
  uint64_t fills = block.Fills();
  ASSERT_EQ(block.Read(*file, 96, 20, &got), 0);
  EXPECT_EQ(block.Fills(), fills + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()),
            std::string(10, 'b') + std::string(10, 'a'));

  // A read the drive refuses gives its error, and the next read tries again.
  block.Drop();
  faults.FailRead(1, 21);
  EXPECT_EQ(block.Read(*file, 0, 4, &got), kErrDriveNotReady);
  ASSERT_EQ(block.Read(*file, 0, 4, &got), 0);
  EXPECT_EQ(got[0], 'a');
}

}  // namespace
}  // namespace zev::isam
