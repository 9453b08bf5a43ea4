// The ISAM store: a data file of fixed-length records and an index file with
// one B-tree per key number, opened together as a Fileblock. One Store object
// owns the page cache, the list of open Fileblocks and the StoreStatus; every
// operation resets the status first and leaves its own outcome there.
#ifndef ZEV_ISAM_STORE_H_
#define ZEV_ISAM_STORE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "core/text.h"
#include "isam/errors.h"
#include "platform/file_system.h"

namespace zev::isam {

class PageCache;
struct Fileblock;

// A record number; valid numbers start at 1.
using RecordRef = int32_t;

// The creation parameters of one key number.
struct KeyDefinition {
  uint8_t MaxKeyLen = 0;        // 1 to 255
  uint8_t AllowDuplicates = 0;  // 1: equal keys are kept, ordered by record number
};
using KeyDefinitions = std::array<KeyDefinition, 10>;

// The caller's handle variable for one open Fileblock. Handles are never
// reused within a Store, so a stale handle is recognised (10080 on close,
// 10445 elsewhere) instead of reaching another Fileblock.
struct FileblockHandle {
  uint32_t id = 0;  // 0: the empty handle
  bool Empty() const { return id == 0; }
};

// What a caller's records and keys are: the record length, the key count and
// each key number's definition the files were created with.
struct FileLayout {
  int32_t recordLength = 0;
  int keyCount = 0;
  KeyDefinitions keys{};
};

// How OpenFileblock opens the two files.
//   readOnly: both files are opened for reading only (O_RDONLY on the host);
//     AddRecord, DeleteRecord, AddKey and DeleteKey fail with 10065, and
//     nothing is ever written: not the UpdateMark, not a page, not a header
//     at close, and no leftover dialog file is removed.
//   shared: the files are not held exclusively, so that a reader can open
//     them while another process holds them. Implies readOnly: only a holder
//     of the files may change them.
//   layout: when set, files whose headers describe another layout (record
//     length, key count, a key number's MaxKeyLen or AllowDuplicates) are
//     refused with 10010, as a defect: records read with the wrong length
//     would be taken for other records. With a layout, every header check
//     that fails (10060, 10120 to 10122 too) is that defect. Null: any
//     layout the headers describe consistently.
struct OpenOptions {
  bool readOnly = false;
  bool shared = false;
  const FileLayout* layout = nullptr;
  bool ReadOnly() const { return readOnly || shared; }
};

// Free heap the store may use for page buffers unless the run says otherwise.
inline constexpr size_t kDefaultMemoryBudget = 4u << 20;
// The keep-free amount that asks for the minimum cache of 8 buffers.
inline constexpr int32_t kMinimumCacheRequest = 0x40000000;

class Store {
 public:
  // `memoryBudget` is the free heap InitStore sees; a budget below 8 page
  // buffers (8 x 16,424 bytes) makes InitStore fail with 10000.
  explicit Store(platform::FileSystem& files, size_t memoryBudget = kDefaultMemoryBudget);
  // The end-of-process close: if the store is still started, every open
  // Fileblock is closed as CloseFileblock does (outcomes are dropped), so a
  // run that ends on a fatal path still writes back cached pages and headers.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The outcome of the last operation.
  const StoreStatus& Status() const { return status_; }
  bool Started() const { return cache_ != nullptr; }
  // The budget left after the page buffers InitStore took; 0 when not started.
  size_t FreeHeap() const;
  // Index pages read from and written to the disk since InitStore.
  uint64_t PageReads() const;
  uint64_t PageWrites() const;

  // Takes page buffers while the budget, less `keepFree`, allows (at most 8
  // with a keep-free amount of kMinimumCacheRequest or more, else 65,535).
  // Fewer than 8: all are released and 10000. Already started: 10450.
  // Returns the buffer count.
  uint32_t InitStore(int32_t keepFree);
  // Closes every open Fileblock; the first error is kept. If any close failed
  // the store stays started with its buffers. Not started: 10455.
  void ExitStore();

  // Deletes and recreates the data file (and the index file when `keyCount`
  // > 0) as an empty database. Leaves no Fileblock open. Errors: 10020
  // (record length < 21), 10050 (keys outside 0..10), 10055 (MaxKeyLen 0),
  // file errors; on failure the files it created are deleted.
  void CreateFileblock(const Text& path, int32_t recordLength, int keyCount,
                       const KeyDefinitions& keys);
  // Opens data and index file, by default for reading and writing and held
  // exclusively (see OpenOptions). 9903: no data file; 10010: no index
  // file, UpdateMark set, header fields out of range (a highest record
  // beyond the data file's end among them) or another layout than
  // `options.layout`; nothing is written before the checks pass. 10060, 10120,
  // 10121, 10122: header checks; 10140: held by another process.
  void OpenFileblock(FileblockHandle* handle, const Text& path, OpenOptions options = {});
  // Writes back changed pages, changed KeyHeaders and the DataHeader (with
  // UpdateMark 0, or 1 after a failure or damage), closes both files and
  // clears `*handle`. A Fileblock that nothing changed and that met no
  // failure is closed without a write: both files keep their bytes and
  // times. A failed write-back leaves the Fileblock open.
  void CloseFileblock(FileblockHandle* handle);

  // Record operations. `record` is cut or zero-padded to the record length.
  // AddRecord reuses the most recently deleted slot first, else appends.
  void AddRecord(FileblockHandle handle, RecordRef* ref, std::string_view record);
  // Reads record-length bytes at slot `ref`, deleted slots as stored; at or
  // past the end of the file: 10070.
  void ReadRecord(FileblockHandle handle, RecordRef ref, Text* record, uint8_t flag = 1);
  // ReadRecord without the copy, for walks that look at every record:
  // `*record` views the slot's bytes and stays valid until the next store
  // operation. The same outcomes; on failure `*record` is left alone.
  void ReadRecordInPlace(FileblockHandle handle, RecordRef ref, std::string_view* record);
  // `ref` outside 1..highest record number: 10135.
  void DeleteRecord(FileblockHandle handle, RecordRef ref);

  // Key operations on key number `keyNumber` (1..key count, else 10164).
  // Keys compare as unsigned bytes, shorter prefix first, then by record
  // number where the key number allows duplicates.
  // 10125: key longer than MaxKeyLen; 10230: the entry exists (unchanged).
  void AddKey(FileblockHandle handle, int keyNumber, RecordRef ref, std::string_view key);
  // 10220: no such entry.
  void DeleteKey(FileblockHandle handle, int keyNumber, RecordRef ref, std::string_view key);
  // Exact match: `*ref` and the cursor on the entry. Else 10200 and the
  // cursor just before the first greater entry.
  void FindKey(FileblockHandle handle, int keyNumber, RecordRef* ref, std::string_view key);
  // The entry after the cursor; 10250 at the end (the cursor then starts
  // over). After a change of the tree the position is found again from the
  // pair passed in (normally the pair the previous call returned).
  void NextKey(FileblockHandle handle, int keyNumber, RecordRef* ref, Text* key);
  // True when an equal entry exists; leaves the cursor alone and Ok true.
  [[nodiscard]] bool KeyExists(FileblockHandle handle, int keyNumber, RecordRef ref,
                               std::string_view key);

  // The identities of the open Fileblock's data and index file as the system
  // reports them for the open files; false when the handle designates no
  // open Fileblock or a file cannot tell. Changes no status.
  [[nodiscard]] bool IdentifyFiles(FileblockHandle handle, platform::FileIdentity* data,
                                   platform::FileIdentity* index);
  // The owner of the open Fileblock's data file; false as IdentifyFiles.
  [[nodiscard]] bool DataFileOwner(FileblockHandle handle, uint32_t* uid);

  // For the store's own units (reorganisation, tools): the open Fileblock a
  // handle designates, or null; and the file system the store works on.
  Fileblock* FindOpen(FileblockHandle handle);
  platform::FileSystem& Files() { return files_; }
  StoreStatus& MutableStatus() { return status_; }

 private:
  friend class StoreOperation;
  // Writes back and closes one Fileblock; 0 or the error. A failed
  // write-back leaves it open; a failed file close releases it (10160).
  [[nodiscard]] int16_t CloseOne(Fileblock& fb);
  void CloseAll();
  // Forgets the open Fileblock `id` (its files already closed).
  void Release(uint32_t id);

  platform::FileSystem& files_;
  size_t memoryBudget_;
  StoreStatus status_;
  std::unique_ptr<PageCache> cache_;  // present while started
  std::map<uint32_t, std::unique_ptr<Fileblock>> open_;
  Fileblock* recent_ = nullptr;  // the last one FindOpen found, while open
  uint32_t nextHandle_ = 1;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_STORE_H_
