// Shared helpers of the reorganisation's tests: records laid out as the
// program's, the program's key builder on them, databases built with the
// store directly, the files read back without the store, and a file system
// that simulates a crash after any number of changes.
#ifndef ZEV_ISAM_REORG_TESTUTIL_H_
#define ZEV_ISAM_REORG_TESTUTIL_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "isam/reorg.h"
#include "isam/store.h"
#include "isam/store_testutil.h"
#include "platform/file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {

inline constexpr char kSav[] = "/db/ZEV.SAV";
inline constexpr char kMsg[] = "/db/ZEV.MSG";
inline constexpr char kNew[] = "/db/ZEV.NEW";

// 359 bytes: four zero bytes, the long path at 4 and the short path at 260
// (each a length byte and its characters), the description at 328.
Text DirLikeRecord(std::string_view longPath, std::string_view shortPath,
                   std::string_view description = "");

// Key number 1 the long path, 2 the short path; any other fails.
Text TestKeyBuilder(std::span<const uint8_t> record, int keyNumber, StoreStatus& status);

// Creates the database at kBase, adds `records` in order (each with both
// keys unless a key is already present) and then deletes the records in
// `deleted` (record and keys), in that order, and closes it.
void BuildDatabase(Store& store, const std::vector<Text>& records,
                   const std::vector<RecordRef>& deleted = {});

// The live slots of a data file read straight from the file: (slot, bytes).
using SlotList = std::vector<std::pair<RecordRef, Text>>;
SlotList LiveSlots(const Text& dataFile);
// Only the bytes of the live records, in slot order.
std::vector<Text> LiveRecords(const Text& dataFile);

// Every entry of key number `key`, walked with NextKey on a store opened on
// `files` (the database must open cleanly): (key, record number).
using EntryList = std::vector<std::pair<Text, RecordRef>>;
EntryList WalkKey(platform::FileSystem& files, int key, const Text& base = kBase);

// RestructureDataFile and then, if it succeeded, ReindexFileblock, with the
// arguments REORG passes. Returns the final status.
StoreStatus RunReorg(Store& store, bool* errorsWritten = nullptr);

// A file system whose changes (writes, creates, deletes, renames) pass
// until `limit` of them were made; every later change is dropped while
// reporting success, as if the process had been killed at that point.
class CrashingFileSystem : public platform::FileSystem {
 public:
  CrashingFileSystem(platform::FileSystem& base, uint64_t limit) : base_(base), limit_(limit) {}
  uint64_t Changes() const { return changes_; }
  bool Crashed() const { return changes_ > limit_; }
  // True when the change about to be made still reaches the disk.
  bool Pass() { return ++changes_ <= limit_; }

  [[nodiscard]] platform::DosCode CreateFile(const Text& path,
                                             std::unique_ptr<platform::File>* out) override;
  [[nodiscard]] platform::DosCode OpenFile(const Text& path, platform::OpenMode mode,
                                           bool exclusive,
                                           std::unique_ptr<platform::File>* out) override;
  [[nodiscard]] platform::DosCode DeleteFile(const Text& path) override;
  [[nodiscard]] platform::DosCode RenameFile(const Text& from, const Text& to) override;
  [[nodiscard]] bool FileExists(const Text& path) override { return base_.FileExists(path); }
  [[nodiscard]] platform::DosCode SyncDirectory(const Text& path) override {
    if (Crashed()) return platform::kDosOk;
    return base_.SyncDirectory(path);
  }

 private:
  platform::FileSystem& base_;
  uint64_t limit_;
  uint64_t changes_ = 0;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_REORG_TESTUTIL_H_
