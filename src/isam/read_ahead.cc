// The data file's read-ahead block: a hit is a request lying wholly inside
// the bytes the last fill got; anything else is a fresh read from the file.
#include "isam/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "isam/errors.h"
#include "isam/page_cache.h"

namespace zev::isam {

int16_t ReadAheadBlock::Fill(platform::File& file, uint64_t offset, size_t n,
                             std::span<const uint8_t>* bytes) {
  uint64_t start = offset - offset % kBlockBytes;
  size_t span = static_cast<size_t>(offset - start) + n;
  size_t want = (span + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  if (buffer_.size() < want) buffer_.resize(want);
  held_ = 0;
  size_t got = 0;
  platform::DosCode code = file.ReadAt(start, buffer_.data(), want, &got);
  ++fills_;
  // A short count is the end of the file, not an error: the block holds
  // what is there, and the request fails only if it reaches past it.
  if (code != platform::kDosOk) return TransferError(code, got, want, false);
  start_ = start;
  held_ = got;
  if (got < span) return kErrRead;
  *bytes = {buffer_.data() + (offset - start), n};
  return 0;
}

int16_t ReadAheadBlock::Write(platform::File& file, uint64_t offset, const void* buf, size_t n) {
  if (int16_t e = WriteExactly(file, offset, buf, n)) {
    held_ = 0;
    return e;
  }
  // Copy the part of the write that falls inside the held bytes.
  uint64_t from = std::max(offset, start_);
  uint64_t to = std::min(offset + n, start_ + held_);
  if (held_ > 0 && from < to) {
    std::memcpy(buffer_.data() + (from - start_),
                static_cast<const uint8_t*>(buf) + (from - offset), static_cast<size_t>(to - from));
  }
  return 0;
}

}  // namespace zev::isam
