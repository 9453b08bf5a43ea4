// The PageCache: a fixed number of page buffers shared by every open
// Fileblock, reused least recently used first. A changed page reaches the disk
// only when its buffer is reused or its Fileblock is flushed at close, and
// then only its used part. Pages in use by a tree operation are pinned so that
// reuse never takes them; an operation pins at most four pages at a time,
// and none is pinned between operations (both asserted where asserts are on;
// only such builds count the pinned buffers, off a key walk's every step).
#ifndef ZEV_ISAM_PAGE_CACHE_H_
#define ZEV_ISAM_PAGE_CACHE_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "isam/fileblock.h"
#include "isam/format.h"

namespace zev::isam {

class PageCache;

// A pinned page; unpinned when the PageRef goes away.
class PageRef {
 public:
  PageRef() = default;
  PageRef(PageCache* cache, int buffer) : cache_(cache), buffer_(buffer) {}
  PageRef(PageRef&& o) noexcept : cache_(o.cache_), buffer_(o.buffer_) { o.cache_ = nullptr; }
  inline PageRef& operator=(PageRef&& o) noexcept;
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;
  ~PageRef() { Release(); }

  explicit operator bool() const { return cache_ != nullptr; }
  inline IndexPage& operator*() const;
  IndexPage* operator->() const { return &**this; }
  inline int32_t Number() const;
  // The page's image differs from the disk's: write it when the buffer goes.
  inline void Changed() const;
  inline void Release();

 private:
  PageCache* cache_ = nullptr;
  int buffer_ = -1;
};

// What Get and Fresh give: the pinned page, or an empty one and the error
// number that kept it from being had. Never both, never neither.
struct [[nodiscard]] PageResult {
  PageRef page;
  int16_t error = 0;

  // Hands the page (empty on failure) to `*out` and gives the error.
  [[nodiscard]] int16_t MoveTo(PageRef* out) {
    *out = std::move(page);
    return error;
  }
};

enum class PageUse { kTree, kFree };

// The most pages one tree operation pins at a time (an underfull page, its
// parent and both neighbours); the least cache, kMaxHeight buffers, is twice
// that.
inline constexpr int kMaxPinnedPages = 4;

class PageCache {
 public:
  explicit PageCache(int buffers);
  int Buffers() const { return static_cast<int>(buffers_.size()); }

  // The page `page` of key number `keyNumber`, read from the index file if not
  // cached. A tree page is checked as it is decoded; a free page yields only
  // its link. The errors: 10070 short read, 10170 a page that fails its
  // checks or is asked for in the other use, a file error, or the write
  // error of the buffer it had to reuse.
  PageResult Get(Fileblock& fb, int keyNumber, int32_t page, PageUse use) {
    // A walk asks for the page it asked for last, which stands at the new
    // end of the ring; Touch would leave it there.
    if (head_ >= 0) {
      Buffer& b = buffers_[static_cast<size_t>(head_)];
      if (b.fb == &fb && b.keyNumber == keyNumber && b.page == page &&
          b.image->free == (use == PageUse::kFree) && page <= fb.Key(keyNumber).highestPage) {
        Pin(b);
        return {PageRef(this, head_), 0};
      }
    }
    return Find(fb, keyNumber, page, use);
  }
  // A buffer for a page that is being given out: empty leaf, changed, not read.
  PageResult Fresh(Fileblock& fb, int keyNumber, int32_t page);

  // Writes every changed page of `fb` and drops all its pages. Stops at the
  // first failed write, which it returns (the rest stay cached).
  [[nodiscard]] int16_t Flush(Fileblock& fb);
  // Drops every page of `fb` without writing (a damaged index file).
  void Drop(Fileblock& fb);

  // Page reads and writes done since the cache was made.
  uint64_t Reads() const { return reads_; }
  uint64_t Writes() const { return writes_; }
#ifndef NDEBUG
  // Buffers pinned now (0 between store operations).
  int Pinned() const { return pinned_; }
#endif

 private:
  friend class PageRef;
  struct Buffer {
    Fileblock* fb = nullptr;  // null: empty
    int keyNumber = 0;
    int32_t page = 0;
    bool changed = false;
    int pins = 0;
    int newer = -1;  // neighbours in the ring, most recently used at head_
    int older = -1;
    std::unique_ptr<IndexPage> image;
  };
  // The buffer holding a page, or -1; and the bookkeeping of that index.
  static int Lookup(Fileblock& fb, int keyNumber, int32_t page);
  static void Enter(Fileblock& fb, int keyNumber, int32_t page, int buffer);

  // Get for any page: the look-up, else a read into a buffer.
  PageResult Find(Fileblock& fb, int keyNumber, int32_t page, PageUse use);
  // A buffer to hold a new page: an empty one, else the least recently used
  // unpinned one, written back first if changed; or the error that stopped
  // it. Empty buffers stand at the old end of the ring, so they are taken
  // first.
  struct [[nodiscard]] TakenBuffer {
    int buffer = -1;
    int16_t error = 0;
  };
  TakenBuffer TakeBuffer();
  [[nodiscard]] int16_t WriteBack(Buffer& b);
  void Forget(int buffer);  // empties the buffer and moves it to the old end
  void Touch(int buffer);   // moves the buffer to the new end
  void Unlink(int buffer);
  void Pin(Buffer& b) {
    ++b.pins;
#ifndef NDEBUG
    if (b.pins == 1) ++pinned_;
    assert(pinned_ <= kMaxPinnedPages);
#endif
  }

  std::vector<Buffer> buffers_;
  std::vector<uint8_t> scratch_;  // one page slot, for reading and writing
  int head_ = -1;                 // most recently used
  int tail_ = -1;                 // least recently used
  int pinned_ = 0;                // buffers whose pins are above 0 (counted with asserts on)
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
};

// PageRef's members are inline: a key walk takes a page through them for
// every entry it hands out.
inline PageRef& PageRef::operator=(PageRef&& o) noexcept {
  if (this != &o) {
    Release();
    cache_ = o.cache_;
    buffer_ = o.buffer_;
    o.cache_ = nullptr;
  }
  return *this;
}

inline IndexPage& PageRef::operator*() const {
  assert(cache_ != nullptr && cache_->buffers_[static_cast<size_t>(buffer_)].pins > 0);
  return *cache_->buffers_[static_cast<size_t>(buffer_)].image;
}

inline int32_t PageRef::Number() const {
  assert(cache_ != nullptr && cache_->buffers_[static_cast<size_t>(buffer_)].pins > 0);
  return cache_->buffers_[static_cast<size_t>(buffer_)].page;
}

inline void PageRef::Changed() const {
  PageCache::Buffer& b = cache_->buffers_[static_cast<size_t>(buffer_)];
  // Only a pinned page of a Fileblock that may be written changes, and only
  // after its UpdateMark is on the disk.
  assert(b.pins > 0 && b.fb != nullptr && !b.fb->readOnly && b.fb->updateMarkWritten);
  b.changed = true;
}

inline void PageRef::Release() {
  if (cache_ != nullptr) {
    PageCache::Buffer& b = cache_->buffers_[static_cast<size_t>(buffer_)];
    assert(b.pins > 0);
    --b.pins;
#ifndef NDEBUG
    if (b.pins == 0) --cache_->pinned_;
#endif
    cache_ = nullptr;
  }
}

// The error number of a failed read or write of `n` bytes that moved `done`.
[[nodiscard]] int16_t TransferError(platform::DosCode code, size_t done, size_t n, bool writing);
// Reads or writes exactly `n` bytes at `offset`: 0, or 10070 / 10075 for a
// short transfer, or the mapped DOS error.
[[nodiscard]] int16_t ReadExactly(platform::File& f, uint64_t offset, void* buf, size_t n);
[[nodiscard]] int16_t WriteExactly(platform::File& f, uint64_t offset, const void* buf, size_t n);

}  // namespace zev::isam

#endif  // ZEV_ISAM_PAGE_CACHE_H_
