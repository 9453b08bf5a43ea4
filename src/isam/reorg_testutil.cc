// Shared helpers of the reorganisation's tests.
#include "isam/reorg_testutil.h"

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/store_testutil.h"

namespace zev::isam {

using platform::DosCode;
using platform::File;
using platform::kDosOk;

Text DirLikeRecord(std::string_view longPath, std::string_view shortPath,
                   std::string_view description) {
  // The zero fill makes the first four bytes 0, which LiveSlots and DefaultRestructurer take as a
  // live slot. It also fixes the bytes behind each text, so records can be compared whole.
  Text r(kRecordLength, '\0');
  auto put = [&r](size_t at, std::string_view s) {
    // "C:\DIR1" at 4 stores 7 there and its characters at 5 to 11. The long path has room for 255
    // characters before the next length byte at 260, the short path for 67, the description for
    // 30.
    r[at] = static_cast<char>(s.size());
    r.replace(at + 1, s.size(), s);
  };
  put(4, longPath);
  put(260, shortPath);
  put(328, description);
  return r;
}

Text TestKeyBuilder(std::span<const uint8_t> record, int keyNumber, StoreStatus& status) {
  // Offset 0 stands for an unknown key number, which works because neither key starts there.
  size_t at = keyNumber == 1 ? 4 : keyNumber == 2 ? 260 : 0;
  // `status` is written only on failure, so the caller must pass it in with Ok set.
  if (at == 0 || record.size() != static_cast<size_t>(kRecordLength)) {
    status.Ok = false;
    return Text();
  }
  return Text(reinterpret_cast<const char*>(record.data()) + at + 1, record[at]);
}

// A failed ASSERT returns from this function only; the calling test runs on.
void BuildDatabase(Store& store, const std::vector<Text>& records,
                   const std::vector<RecordRef>& deleted) {
  store.CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  FileblockHandle fb;
  store.OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  StoreStatus ignored;
  for (const Text& r : records) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    Text k1 = TestKeyBuilder(bytes, 1, ignored);
    Text k2 = TestKeyBuilder(bytes, 2, ignored);
    RecordRef ref = 0;
    store.AddRecord(fb, &ref, r);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
    // A path already in the index gets no second entry: the later record is stored, but a walk of
    // that key does not show it.
    if (!store.KeyExists(fb, 1, 0, k1)) store.AddKey(fb, 1, ref, k1);
    if (!store.KeyExists(fb, 2, 0, k2)) store.AddKey(fb, 2, ref, k2);
  }
  for (RecordRef ref : deleted) {
    Text r;
    // The keys to delete are rebuilt from the stored bytes, so the record is read before it is
    // deleted.
    store.ReadRecord(fb, ref, &r);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    store.DeleteKey(fb, 1, ref, TestKeyBuilder(bytes, 1, ignored));
    store.DeleteKey(fb, 2, ref, TestKeyBuilder(bytes, 2, ignored));
    store.DeleteRecord(fb, ref);
    ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
  }
  // Closed here because a data file still held open can make the restructure fail with 10399.
  store.CloseFileblock(&fb);
  ASSERT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
}

SlotList LiveSlots(const Text& dataFile) {
  SlotList out;
  if (dataFile.size() < static_cast<size_t>(kRecordLength)) return out;
  // Starts behind the header slot and never consults the header, so a stale record count does not
  // matter. With 1,177 bytes, slots 1 and 2 are read and the last 100 bytes are ignored.
  for (size_t at = kRecordLength; at + kRecordLength <= dataFile.size(); at += kRecordLength) {
    if (GetI32(reinterpret_cast<const uint8_t*>(dataFile.data()) + at) != 0) continue;
    out.emplace_back(static_cast<RecordRef>(at / kRecordLength),
                     dataFile.substr(at, kRecordLength));
  }
  return out;
}

// Without the slot numbers, lists from before and after a renumbering can be compared.
std::vector<Text> LiveRecords(const Text& dataFile) {
  std::vector<Text> out;
  for (auto& [slot, bytes] : LiveSlots(dataFile)) out.push_back(bytes);
  return out;
}

EntryList WalkKey(platform::FileSystem& files, int key, const Text& base) {
  EntryList out;
  std::unique_ptr<Store> store = StartedStore(files);
  FileblockHandle fb;
  store->OpenFileblock(&fb, base);
  EXPECT_TRUE(store->Status().Ok) << store->Status().ErrorNumber;
  // ASSERT needs a void function, so a failed open is reported by EXPECT and gives an empty list.
  if (!store->Status().Ok) return out;
  RecordRef ref = 0;
  Text k;
  for (;;) {
    store->NextKey(fb, key, &ref, &k);
    if (!store->Status().Ok) break;
    out.emplace_back(k, ref);
  }
  // The loop stops on any error; this tells the normal end of the key from a real failure.
  EXPECT_EQ(store->Status().ErrorNumber, kErrNoLargerKey);
  store->CloseFileblock(&fb);
  return out;
}

StoreStatus RunReorg(Store& store, bool* errorsWritten) {
  RestructureDataFile(store, kBase, kRecordLength, kRecordLength, 0, 0, DefaultRestructurer,
                      UnchangedRecord, 0);
  // On this return `*errorsWritten` keeps the caller's value.
  if (!store.Status().Ok) return store.Status();
  bool written = false;
  ReindexFileblock(store, kBase, 2, ProgramKeys(), 0, TestKeyBuilder, 1, &written, UnchangedRecord,
                   0);
  if (errorsWritten != nullptr) *errorsWritten = written;
  return store.Status();
}

namespace {

// A file of the crashing file system: writes count as changes.
class CrashingFile : public File {
 public:
  // `base` is null for a file whose creation was dropped. The file refers to `fs`, which must
  // outlive it.
  CrashingFile(CrashingFileSystem& fs, std::unique_ptr<File> base)
      : fs_(fs), base_(std::move(base)) {}
  [[nodiscard]] DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    return base_ == nullptr ? DosCode{kDosOk} : base_->ReadAt(offset, buf, n, got);
  }
  [[nodiscard]] DosCode WriteAt(uint64_t offset, const void* buf, size_t n,
                                size_t* written) override {
    // Pass is asked only when there is a base, so writes to a dropped file are not counted. With a
    // limit of 2 the third change is dropped, yet reported as fully written.
    if (base_ == nullptr || !fs_.Pass()) {
      *written = n;
      return kDosOk;
    }
    return base_->WriteAt(offset, buf, n, written);
  }
  [[nodiscard]] DosCode Size(uint64_t* size) override {
    *size = 0;
    return base_ == nullptr ? DosCode{kDosOk} : base_->Size(size);
  }
  [[nodiscard]] DosCode Truncate(uint64_t size) override {
    if (base_ == nullptr || !fs_.Pass()) return kDosOk;
    return base_->Truncate(size);
  }
  [[nodiscard]] DosCode Sync() override {
    return base_ == nullptr ? DosCode{kDosOk} : base_->Sync();
  }
  // Closes the base even after the crash, so that the next run can open the file exclusively.
  [[nodiscard]] DosCode Close() override {
    if (base_ == nullptr) return kDosOk;
    DosCode rc = base_->Close();
    base_.reset();
    return rc;
  }

 private:
  CrashingFileSystem& fs_;
  std::unique_ptr<File> base_;
};

}  // namespace

// After the crash the caller still gets a working handle, but no file appears under `path`.
DosCode CrashingFileSystem::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  if (!Pass()) {
    *out = std::make_unique<CrashingFile>(*this, nullptr);
    return kDosOk;
  }
  std::unique_ptr<File> base;
  if (DosCode rc = base_.CreateFile(path, &base); rc != kDosOk) return rc;
  *out = std::make_unique<CrashingFile>(*this, std::move(base));
  return kDosOk;
}

// Opening is no change: it is not counted and still reaches the base after the crash.
DosCode CrashingFileSystem::OpenFile(const Text& path, platform::OpenMode mode, bool exclusive,
                                     std::unique_ptr<File>* out) {
  std::unique_ptr<File> base;
  if (DosCode rc = base_.OpenFile(path, mode, exclusive, &base); rc != kDosOk) return rc;
  *out = std::make_unique<CrashingFile>(*this, std::move(base));
  return kDosOk;
}

DosCode CrashingFileSystem::DeleteFile(const Text& path) {
  // A delete counts even when the base then fails it, for instance because the file is absent.
  return Pass() ? base_.DeleteFile(path) : DosCode{kDosOk};
}

DosCode CrashingFileSystem::RenameFile(const Text& from, const Text& to) {
  return Pass() ? base_.RenameFile(from, to) : DosCode{kDosOk};
}

}  // namespace zev::isam
