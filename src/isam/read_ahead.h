// The read-ahead block of a data file: ReadRecord's slot reads are served
// from one aligned block of the file, filled with a single read, so that a
// walk in key order (close to record order) costs one read per block instead
// of one per record. Every write to the data file goes through the block,
// which keeps its bytes equal to the file's: a block never serves stale bytes.
#ifndef ZEV_ISAM_READ_AHEAD_H_
#define ZEV_ISAM_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_system.h"

namespace zev::isam {

class ReadAheadBlock {
 public:
  // The block's alignment and its usual size. A fill starts at the boundary
  // at or below the requested bytes and reads whole blocks up to their end,
  // so a slot straddling a boundary is read in one fill of two blocks. Small
  // on purpose: a CD walk measured fastest with 8-16 KiB; 128 KiB and more
  // push the index pages out of the processor's caches.
  static constexpr size_t kBlockBytes = 16u << 10;

  // `*bytes` = the `n` bytes at `offset`, valid until the next call on the
  // block. Returns 0; 10070 when the file ends before `offset + n`; or the
  // mapped DOS error of the read (the block is then empty). A request the
  // block does not hold whole is read from the file, never answered from
  // what an earlier fill saw, so a file that grew since is read again.
  [[nodiscard]] int16_t Read(platform::File& file, uint64_t offset, size_t n,
                             std::span<const uint8_t>* bytes) {
    if (held_ > 0 && offset >= start_ && offset - start_ <= held_ &&
        n <= held_ - (offset - start_)) {
      ++hits_;
      *bytes = {buffer_.data() + (offset - start_), n};
      return 0;
    }
    return Fill(file, offset, n, bytes);
  }

  // Writes exactly `n` bytes at `offset` (as WriteExactly: 0, 10075 for a
  // short write, or the mapped DOS error) and keeps the block equal to the
  // file: the written bytes are copied into the part the block holds; a
  // failed or short write empties the block, since what reached the file is
  // then unknown.
  [[nodiscard]] int16_t Write(platform::File& file, uint64_t offset, const void* buf, size_t n);

  // Forgets the block's bytes.
  void Drop() { held_ = 0; }

  // Reads served from the block and fills made, since the block was made.
  uint64_t Hits() const { return hits_; }
  uint64_t Fills() const { return fills_; }

 private:
  // Read for a request the block does not hold: one read of the file.
  [[nodiscard]] int16_t Fill(platform::File& file, uint64_t offset, size_t n,
                             std::span<const uint8_t>* bytes);

  std::vector<uint8_t> buffer_;  // allocated at the first fill
  uint64_t start_ = 0;           // file offset of buffer_[0]
  size_t held_ = 0;              // bytes of the file held from start_ on
  uint64_t hits_ = 0;
  uint64_t fills_ = 0;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_READ_AHEAD_H_
