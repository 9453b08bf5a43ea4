// Creating a new, empty pair of files and opening an existing pair with every
// check of its headers. The headers are trusted for nothing: each field that
// later steps use as a count, a length or a page or record number is checked
// against the others here, and a pair that fails is refused.
#include <algorithm>
#include <vector>

#include "isam/fileblock.h"
#include "isam/format.h"
#include "isam/operation.h"
#include "isam/page_cache.h"
#include "isam/store.h"

namespace zev::isam {

namespace {

[[nodiscard]] int16_t WriteZeroSlot(platform::File& f, uint64_t n) {
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(n, 65536)));
  uint64_t offset = 0;
  while (offset < n) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(n - offset, zeros.size()));
    if (int16_t e = WriteExactly(f, offset, zeros.data(), part)) return e;
    offset += part;
  }
  return 0;
}

// The data file of a new Fileblock: slot 0 of zeros with the DataHeader.
[[nodiscard]] int16_t WriteNewDataFile(platform::File& f, int32_t recordLength, int keyCount) {
  if (int16_t e = WriteZeroSlot(f, static_cast<uint64_t>(recordLength))) return e;
  DataHeader h;
  h.recordLength = recordLength;
  h.keyCount = keyCount;
  uint8_t image[kDataHeaderSize];
  h.EncodeTo(image);
  return WriteExactly(f, 0, image, sizeof image);
}

// A header field that must lie in [lo, hi].
bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The checks of a FreeChain head and count against the highest number in use.
bool ChainFits(int32_t head, int32_t count, int32_t highest) {
  if (head == kEndOfChain) return count == 0;
  return Within(head, 1, highest) && Within(count, 1, highest);
}

}  // namespace

void Store::CreateFileblock(const Text& path, int32_t recordLength, int keyCount,
                            const KeyDefinitions& keys) {
  StoreOperation op(*this);
  if (!op.Ok()) return;
  int16_t refusal = 0;
  if (recordLength < kDataHeaderSize) refusal = kErrRecordLength;
  if (keyCount < 0 || keyCount > kMaxKeys) refusal = kErrKeyCount;
  if (refusal != 0) {
    op.Fail(refusal);
    return;
  }
  FileNames names;
  if (int16_t e = FormFileNames(path, &names)) {
    op.Fail(e);
    return;
  }
  // Any of them may be absent; one that stays is refused by the create
  // that follows (the dialog file is read by nothing).
  (void)files_.DeleteFile(names.index);
  (void)files_.DeleteFile(names.dialog);
  (void)files_.DeleteFile(names.data);

  std::unique_ptr<platform::File> data;
  if (platform::DosCode code = files_.CreateFile(names.data, &data)) {
    op.Fail(MapDosError(FileOperation::kCreate, code));
    return;
  }
  int16_t e = WriteNewDataFile(*data, recordLength, keyCount);
  platform::DosCode closeCode = data->Close();
  if (e == 0 && closeCode != platform::kDosOk) e = kErrNotClosed;
  if (e == 0 && keyCount > 0) {
    std::vector<uint8_t> row0;
    for (int i = 0; i < keyCount && e == 0; ++i) {
      const KeyDefinition& def = keys[static_cast<size_t>(i)];
      if (def.MaxKeyLen == 0) {
        e = kErrKeyTooLongAtCreate;
        break;
      }
      KeyHeader h;
      h.pageBytes = PageBytes(kPageSize, def.MaxKeyLen);
      h.AllowDuplicates = def.AllowDuplicates != 0;
      size_t offset = row0.size();
      row0.resize(offset + static_cast<size_t>(h.pageBytes), 0);
      h.EncodeTo(row0.data() + offset);
    }
    std::unique_ptr<platform::File> index;
    if (e == 0) {
      if (platform::DosCode code = files_.CreateFile(names.index, &index)) {
        e = MapDosError(FileOperation::kCreate, code);
      } else {
        e = WriteExactly(*index, 0, row0.data(), row0.size());
        platform::DosCode c = index->Close();
        if (e == 0 && c != platform::kDosOk) e = kErrNotClosed;
        if (e != 0) (void)files_.DeleteFile(names.index);  // undoing; `e` is the outcome
      }
    }
  }
  if (e != 0) {
    (void)files_.DeleteFile(names.data);  // undoing; `e` is the outcome
    op.Fail(e);
  }
}

void Store::OpenFileblock(FileblockHandle* handle, const Text& path, OpenOptions options) {
  StoreOperation op(*this);
  if (!op.Ok()) return;
  if (handle == nullptr) {
    op.Fail(kErrInvalidFileblock);
    return;
  }
  *handle = FileblockHandle{};
  auto fb = std::make_unique<Fileblock>();
  if (int16_t e = FormFileNames(path, &fb->names)) {
    op.Fail(e);
    return;
  }
  fb->readOnly = options.ReadOnly();
  // There is no save mode whose dialog could be replayed; a leftover dialog
  // file is removed, by a writer only (one left is read by nothing).
  if (!fb->readOnly && files_.FileExists(fb->names.dialog)) {
    (void)files_.DeleteFile(fb->names.dialog);
  }

  const bool exclusive = !options.shared;
  platform::OpenMode mode =
      fb->readOnly ? platform::OpenMode::kReadOnly : platform::OpenMode::kReadWrite;
  if (platform::DosCode code = files_.OpenFile(fb->names.data, mode, exclusive, &fb->dataFile)) {
    op.Fail(MapDosError(FileOperation::kOpen, code));
    return;
  }
  // From here on a failure closes what was opened (the File objects close
  // themselves when `fb` goes).
  uint8_t dh[kDataHeaderSize];
  if (int16_t e = ReadExactly(*fb->dataFile, 0, dh, sizeof dh)) {
    op.Fail(e);
    return;
  }
  fb->DecodeFrom(dh);
  // For a caller that names its layout, a header that cannot describe it is
  // the defect REORG mends, whatever check it fails.
  auto headerError = [&options](int16_t e) {
    return options.layout != nullptr ? int16_t{kErrFileDefect} : e;
  };
  if (fb->keyCount > kMaxKeys) {
    op.Fail(headerError(kErrTooManyKeys));
    return;
  }
  // A marked data file was left by a change that did not finish (a REORG
  // killed while it rebuilt the index, say): whatever the index holds now,
  // even too few bytes for its headers, the answer is the defect that REORG
  // mends, not the read error the index would give.
  if (fb->UpdateMark != 0) {
    op.Fail(kErrFileDefect);
    return;
  }
  fb->keys.resize(static_cast<size_t>(fb->keyCount));
  if (fb->keyCount > 0) {
    platform::DosCode code = files_.OpenFile(fb->names.index, mode, exclusive, &fb->indexFile);
    if (code != platform::kDosOk) {
      int16_t e = MapDosError(FileOperation::kOpen, code);
      op.Fail(e == kErrTooManyOpenFiles || e == kErrDriveNotReady ? e : int16_t{kErrFileDefect});
      return;
    }
  }
  int64_t offset = 0;
  for (int k = 1; k <= fb->keyCount; ++k) {
    KeyDescriptor& kd = fb->Key(k);
    uint8_t kh[kKeyHeaderSize];
    if (int16_t e = ReadExactly(*fb->indexFile, static_cast<uint64_t>(offset), kh, sizeof kh)) {
      op.Fail(e);
      return;
    }
    kd.DecodeFrom(kh);
    DerivedKeyLength derived = DeriveMaxKeyLen(kd.pageBytes, kd.PageSize);
    if (derived.error != 0) {
      op.Fail(headerError(derived.error));
      return;
    }
    kd.maxKeyLen = derived.maxKeyLen;
    kd.rowOffset = offset;
    offset += kd.pageBytes;
    fb->rows = std::max(fb->rows, kd.highestPage);
  }
  fb->rowBytes = offset;
  // Fields that the operations use as bounds must agree with each other and
  // with the files; a pair that does not is refused as a defect for REORG to
  // mend, before anything is written. A clean data file holds exactly the
  // slots up to the highest record: slots are only appended, and a change
  // that appended and did not close left the UpdateMark set. A highest record
  // beyond the end would be read as missing, one short of it would have the
  // next record written over a live one.
  uint64_t dataSize = 0;
  bool sound =
      fb->dataFile->Size(&dataSize) == platform::kDosOk &&
      Within(fb->recordLength, kDataHeaderSize, static_cast<int64_t>(dataSize)) &&
      fb->highestRecord >= 0 &&
      (int64_t{fb->highestRecord} + 1) * fb->recordLength == static_cast<int64_t>(dataSize) &&
      ChainFits(fb->freeHead, fb->freeCount, fb->highestRecord);
  if (const FileLayout* layout = options.layout) {
    sound = sound && fb->recordLength == layout->recordLength && fb->keyCount == layout->keyCount;
    for (int k = 1; sound && k <= fb->keyCount; ++k) {
      const KeyDescriptor& kd = fb->Key(k);
      const KeyDefinition& def = layout->keys[static_cast<size_t>(k - 1)];
      sound = kd.maxKeyLen == def.MaxKeyLen && kd.AllowDuplicates == (def.AllowDuplicates != 0);
    }
  }
  for (const KeyDescriptor& kd : fb->keys) {
    sound =
        sound && kd.highestPage >= 0 && Within(kd.root, 0, kd.highestPage) &&
        ChainFits(kd.freeHead, kd.freeCount, kd.highestPage) &&
        Within(kd.entries, 0, static_cast<int64_t>(kd.highestPage - kd.freeCount) * kd.PageSize) &&
        (kd.root == 0) == (kd.entries == 0) &&
        kd.freeCount < int64_t{kd.highestPage} + (kd.root == 0);
  }
  // The index file must hold every row the headers count: a row is added
  // only by appending the next one.
  uint64_t indexSize = 0;
  if (fb->indexFile != nullptr) {
    sound = sound && fb->indexFile->Size(&indexSize) == platform::kDosOk &&
            indexSize >= static_cast<uint64_t>((static_cast<int64_t>(fb->rows) + 1) * offset);
  }
  if (!sound) {
    op.Fail(kErrFileDefect);
    return;
  }
  fb->dataBytes = dataSize;
  fb->id = nextHandle_++;
  handle->id = fb->id;
  open_.emplace(fb->id, std::move(fb));
}

bool Store::IdentifyFiles(FileblockHandle handle, platform::FileIdentity* data,
                          platform::FileIdentity* index) {
  Fileblock* fb = FindOpen(handle);
  if (fb == nullptr || fb->dataFile == nullptr || fb->indexFile == nullptr) return false;
  return fb->dataFile->Identify(data) == platform::kDosOk &&
         fb->indexFile->Identify(index) == platform::kDosOk;
}

bool Store::DataFileOwner(FileblockHandle handle, uint32_t* uid) {
  Fileblock* fb = FindOpen(handle);
  uint32_t mode = 0;
  return fb != nullptr && fb->dataFile != nullptr &&
         fb->dataFile->Ownership(uid, &mode) == platform::kDosOk;
}

}  // namespace zev::isam
