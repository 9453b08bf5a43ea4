// The in-memory state of one open Fileblock, shared by the store's own units
// (store, records, keys, tree, cache, reorganisation). Callers outside the
// store see only a FileblockHandle. The descriptors mirror the headers on
// disk; the headers are written back at close.
#ifndef ZEV_ISAM_FILEBLOCK_H_
#define ZEV_ISAM_FILEBLOCK_H_

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/text.h"
#include "isam/file_names.h"
#include "isam/format.h"
#include "isam/read_ahead.h"
#include "platform/file_system.h"

namespace zev::isam {

// Where a key walk stands: one (page, position) per tree level from the root
// down; position 0 is before the first entry of that page. Depth 0 is at the
// start, before the first key.
struct KeyCursor {
  struct Level {
    int32_t page = 0;
    int pos = 0;
  };
  std::array<Level, kMaxHeight> path{};
  int depth = 0;
  bool positioned = true;  // cleared when the key number's tree changes
  // The pair the cursor stands on or after. A walk must hand out strictly
  // ascending pairs; one that does not has met a damaged tree (a page
  // reachable twice), which would otherwise be walked without end.
  bool haveLast = false;
  Text lastKey;
  int32_t lastRef = 0;
  // Instead of lastKey and lastRef, the pair may be entry lastPos of the leaf
  // lastPage (0: not so): a walk step inside one leaf leaves it so, as the
  // next step hands out entry lastPos + 1 of that same, unchanged page
  // (`positioned`), which then holds the pair without a copy of its key.
  int32_t lastPage = 0;
  int lastPos = 0;
};

// A key number's KeyHeader as the store keeps it (written back at close
// when headerChanged), with what the open derives from it.
struct KeyDescriptor : KeyHeader {
  int maxKeyLen = 0;
  int64_t rowOffset = 0;  // offset of this key number's slot in a row
  bool headerChanged = false;
  int height = -1;  // levels of the tree; -1 until first measured
  KeyCursor cursor;
  // The PageCache's own index: buffer + 1 holding page p at [p], 0 when the
  // page is not cached. Kept by the cache alone.
  std::vector<int32_t> bufferOf;

  int MinFill() const { return PageSize / 2; }
  int EntryBytes() const { return maxKeyLen + kEntryHeaderSize; }
};

// The DataHeader it derives from is the data file's, as it is written back at
// close (UpdateMark then says what the close leaves on the disk).
struct Fileblock : DataHeader {
  Fileblock() = default;
  Fileblock(const Fileblock&) = delete;
  Fileblock& operator=(const Fileblock&) = delete;
  // Files still held (an open that failed half way) are closed; that open's
  // own error is the outcome, so a failed close adds nothing.
  ~Fileblock() {
    if (indexFile != nullptr) (void)indexFile->Close();
    if (dataFile != nullptr) (void)dataFile->Close();
  }

  uint32_t id = 0;
  FileNames names;
  std::unique_ptr<platform::File> dataFile;
  // Slot reads of ReadRecord and every write into the open data file go
  // through this block, so it always holds the file's own bytes.
  ReadAheadBlock dataBlock;
  std::unique_ptr<platform::File> indexFile;  // absent without key numbers
  uint64_t dataBytes = 0;                     // the data file's length as far as the store knows
  std::vector<KeyDescriptor> keys;            // key number k is keys[k - 1]
  int64_t rowBytes = 0;                       // R, the sum of the page sizes
  int32_t rows = 0;                           // rows the index file holds after row 0
  bool readOnly = false;                      // OpenOptions::ReadOnly(): nothing is written, ever
  bool updateMarkWritten = false;
  // The data file was written after the UpdateMark's sync: the close syncs
  // it again before the clean mark goes (a new slot appended by a change's
  // first write goes before the mark, and the mark's sync covers it).
  bool dataWrittenSinceSync = false;
  // A store operation on this Fileblock failed: its close writes back what it
  // holds but leaves the UpdateMark set, so the files open only after REORG.
  bool failed = false;
  // Damage was found in a file: nothing more is written into that file at
  // close (the UpdateMark is still set so that REORG must rebuild).
  bool dataDamaged = false;
  bool indexDamaged = false;
  Text damage;  // what was wrong and where, for tools and debugging

  KeyDescriptor& Key(int keyNumber) { return keys[static_cast<size_t>(keyNumber - 1)]; }
  int64_t PageOffset(int keyNumber, int32_t page) const {
    return page * rowBytes + keys[static_cast<size_t>(keyNumber - 1)].rowOffset;
  }
  // Records damage found while reading; the first description is kept.
  void NoteDamage(bool inIndex, const Text& what) {
    (inIndex ? indexDamaged : dataDamaged) = true;
    failed = true;
    if (damage.empty()) damage = what;
  }
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_FILEBLOCK_H_
