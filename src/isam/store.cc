// Starting and stopping the store, and the life of a Fileblock: creation,
// opening with its checks, and closing with the write-back of pages and
// headers. The UpdateMark's life cycle:
//   clean (0) --BeginChange--> marked (1) --CloseOne, no failure--> clean
//   marked --CloseOne after a failure or damage--> stays marked (REORG mends)
#include "isam/store.h"

#include <algorithm>
#include <vector>

#include "isam/fileblock.h"
#include "isam/format.h"
#include "isam/operation.h"
#include "isam/page_cache.h"

namespace zev::isam {

namespace {

// What one page buffer and its bookkeeping take from the heap.
constexpr size_t kBufferCost = 16424;
constexpr size_t kBufferBlock = 16386;
constexpr int kUnlimitedBuffers = 65535;

[[nodiscard]] int16_t SyncError(platform::File& f) {
  platform::DosCode code = f.Sync();
  return code == platform::kDosOk ? int16_t{0} : MapDosError(FileOperation::kReadWrite, code);
}

}  // namespace

bool StoreOperation::BeginChange() {
  if (fb_->readOnly) {
    Fail(kErrReadOnly);
    return false;
  }
  if (fb_->updateMarkWritten) return true;
  const uint8_t mark = 1;
  int16_t e = fb_->dataBlock.Write(*fb_->dataFile, kUpdateMarkOffset, &mark, 1);
  if (e == 0) e = SyncError(*fb_->dataFile);
  if (e != 0) {
    Fail(e);
    return false;
  }
  fb_->updateMarkWritten = true;
  fb_->dataWrittenSinceSync = false;
  return true;
}

Store::Store(platform::FileSystem& files, size_t memoryBudget)
    : files_(files), memoryBudget_(memoryBudget) {}

Store::~Store() {
  if (Started()) CloseAll();
}

size_t Store::FreeHeap() const {
  if (!Started()) return 0;
  return memoryBudget_ - static_cast<size_t>(cache_->Buffers()) * kBufferCost;
}

uint64_t Store::PageReads() const { return Started() ? cache_->Reads() : 0; }
uint64_t Store::PageWrites() const { return Started() ? cache_->Writes() : 0; }

Fileblock* Store::FindOpen(FileblockHandle handle) {
  // Runs of operations on one Fileblock (a key walk) skip the map.
  if (recent_ != nullptr && recent_->id == handle.id) return recent_;
  auto it = open_.find(handle.id);
  if (it == open_.end()) return nullptr;
  recent_ = it->second.get();
  return recent_;
}

uint32_t Store::InitStore(int32_t keepFree) {
  status_ = StoreStatus{};
  if (Started()) {
    status_ = {false, kErrAlreadyStarted};
    return 0;
  }
  int64_t keep = std::max<int32_t>(keepFree, 0);
  int limit = kUnlimitedBuffers;
  if (keep >= kMinimumCacheRequest) {
    limit = kMaxHeight;
    keep -= kMinimumCacheRequest;
  }
  int count = 0;
  size_t freeHeap = memoryBudget_;
  while (freeHeap >= static_cast<size_t>(keep) + kBufferCost && freeHeap >= kBufferBlock &&
         count < limit) {
    freeHeap -= kBufferCost;
    ++count;
  }
  if (count < kMaxHeight) {
    status_ = {false, kErrBufferBelowMaxHeight};
    return 0;
  }
  cache_ = std::make_unique<PageCache>(count);
  return static_cast<uint32_t>(count);
}

int16_t Store::CloseOne(Fileblock& fb) {
  // Nothing changed and nothing found at fault: nothing is written, so both
  // files keep their bytes and their times (what is derived from them, the
  // search file, stays current).
  const bool untouched = !fb.updateMarkWritten && !fb.failed;
  if (!fb.readOnly && !untouched) {
    if (fb.indexDamaged) {
      cache_->Drop(fb);
    } else if (int16_t e = cache_->Flush(fb)) {
      return e;
    }
    if (!fb.indexDamaged && fb.indexFile != nullptr) {
      for (KeyDescriptor& kd : fb.keys) {
        if (!kd.headerChanged) continue;
        uint8_t image[kKeyHeaderSize];
        kd.EncodeTo(image);
        if (int16_t e = WriteExactly(*fb.indexFile, static_cast<uint64_t>(kd.rowOffset), image,
                                     sizeof image)) {
          fb.failed = true;
          return e;
        }
        kd.headerChanged = false;
      }
    }
    // The clean mark goes to the disk only after everything it vouches for:
    // the index, and what the data file took after the mark's own sync (a
    // change that only appended records, a visit's, wrote nothing more).
    if (fb.updateMarkWritten) {
      int16_t e = 0;
      if (fb.indexFile != nullptr && !fb.indexDamaged) e = SyncError(*fb.indexFile);
      if (e == 0 && fb.dataWrittenSinceSync) e = SyncError(*fb.dataFile);
      if (e != 0) {
        fb.failed = true;
        return e;
      }
    }
    fb.UpdateMark = fb.failed ? 1 : 0;
    int16_t e = 0;
    if (fb.dataDamaged) {
      e = fb.dataBlock.Write(*fb.dataFile, kUpdateMarkOffset, &fb.UpdateMark, 1);
    } else {
      uint8_t image[kDataHeaderSize];
      fb.EncodeTo(image);
      e = fb.dataBlock.Write(*fb.dataFile, 0, image, sizeof image);
    }
    if (e == 0 && fb.updateMarkWritten) e = SyncError(*fb.dataFile);
    if (e != 0) {
      fb.failed = true;
      return e;
    }
  } else {
    cache_->Drop(fb);
  }
  bool closed = fb.dataFile->Close() == platform::kDosOk;
  if (fb.indexFile != nullptr && fb.indexFile->Close() != platform::kDosOk) closed = false;
  fb.dataFile.reset();
  fb.indexFile.reset();
  Release(fb.id);
  return closed ? 0 : kErrNotClosed;
}

void Store::Release(uint32_t id) {
  recent_ = nullptr;
  open_.erase(id);
}

void Store::CloseAll() {
  std::vector<uint32_t> ids;
  for (auto& [id, fb] : open_) ids.push_back(id);
  for (uint32_t id : ids) {
    Fileblock* fb = FindOpen(FileblockHandle{id});
    if (fb != nullptr && CloseOne(*fb) != 0 && FindOpen(FileblockHandle{id}) != nullptr) {
      // At the end of the process a Fileblock whose write-back failed is
      // given up: its files are closed as they stand (the UpdateMark, once
      // written, stays set on the disk).
      cache_->Drop(*fb);
      Release(id);
    }
  }
}

void Store::ExitStore() {
  StoreOperation op(*this);
  if (!op.Ok()) return;
  int16_t first = 0;
  std::vector<uint32_t> ids;
  for (auto& [id, fb] : open_) ids.push_back(id);
  for (uint32_t id : ids) {
    int16_t e = CloseOne(*open_.at(id));
    if (first == 0) first = e;
  }
  if (first != 0) {
    op.Fail(first);  // the store stays started and keeps its buffers
    return;
  }
  cache_.reset();
}

void Store::CloseFileblock(FileblockHandle* handle) {
  StoreOperation op(*this);
  if (!op.Ok()) return;
  if (handle == nullptr || handle->Empty() || handle->id >= nextHandle_) {
    op.Fail(kErrInvalidFileblock);
    return;
  }
  Fileblock* fb = FindOpen(*handle);
  if (fb == nullptr) {
    op.Fail(kErrNotOpen);
    return;
  }
  int16_t e = CloseOne(*fb);
  if (FindOpen(*handle) == nullptr) *handle = FileblockHandle{};
  op.Fail(e);
}

}  // namespace zev::isam
