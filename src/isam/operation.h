// The frame of one store operation: it resets the StoreStatus, refuses to run
// before InitStore (10455), finds the Fileblock a handle designates (10445),
// and on the way out marks that Fileblock failed when the outcome is neither
// success nor one of the answers callers expect, or when an exception (a
// failed allocation) leaves it halfway, so that its close leaves the
// UpdateMark set.
#ifndef ZEV_ISAM_OPERATION_H_
#define ZEV_ISAM_OPERATION_H_

#include <cassert>
#include <cstdint>
#include <exception>

#include "isam/errors.h"
#include "isam/fileblock.h"
#include "isam/page_cache.h"
#include "isam/store.h"

namespace zev::isam {

class StoreOperation {
 public:
  explicit StoreOperation(Store& store) : store_(store) {
    store_.status_ = StoreStatus{};
    if (!store_.Started()) Fail(kErrNotStarted);
  }
  // The operation on an open Fileblock: null (and 10455 or 10445) if not.
  StoreOperation(Store& store, FileblockHandle handle) : StoreOperation(store) {
    if (!Ok()) return;
    fb_ = store_.FindOpen(handle);
    if (fb_ == nullptr) Fail(kErrInvalidFileblock);
  }
  ~StoreOperation() {
    // Every page an operation pinned is let go by its end (its PageRefs,
    // made after it, are gone).
    assert(!store_.Started() || store_.cache_->Pinned() == 0);
    if (fb_ == nullptr) return;
    bool unwound = std::uncaught_exceptions() > exceptionsAtStart_;
    if (unwound || (!answered_ && !store_.status_.Ok)) fb_->failed = true;
  }
  StoreOperation(const StoreOperation&) = delete;
  StoreOperation& operator=(const StoreOperation&) = delete;

  bool Ok() const { return store_.status_.Ok; }
  Fileblock* fb() const { return fb_; }
  PageCache& Cache() const { return *store_.cache_; }
  platform::FileSystem& Files() const { return store_.files_; }

  // Leaves `error` as the outcome; 0 leaves success.
  void Fail(int16_t error) {
    if (error == 0) return;
    store_.status_.Ok = false;
    store_.status_.ErrorNumber = error;
  }
  // An outcome that is an answer, not a failure of the store.
  void Answer(int16_t error) {
    Fail(error);
    answered_ = true;
  }

  // The key descriptor of `keyNumber`, or null with 10164.
  KeyDescriptor* Key(int keyNumber) {
    if (keyNumber < 1 || keyNumber > fb_->keyCount) {
      Fail(kErrKeyNumber);
      return nullptr;
    }
    return &fb_->Key(keyNumber);
  }

  // Before the first change after the open: refuses a read-only Fileblock
  // (10065) and writes the UpdateMark, made durable before anything else
  // changes. False (with the error) on failure.
  [[nodiscard]] bool BeginChange();

 private:
  Store& store_;
  Fileblock* fb_ = nullptr;
  bool answered_ = false;
  int exceptionsAtStart_ = std::uncaught_exceptions();
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_OPERATION_H_
