#include "database/dir_record.h"

#include <algorithm>
#include <cstring>

namespace zev {
namespace {

void PutText(DirRecordBytes* out, size_t offset, size_t max, const Text& t) {
  size_t n = std::min(t.size(), max);
  (*out)[offset] = static_cast<uint8_t>(n);
  std::memcpy(out->data() + offset + 1, t.data(), n);
}

std::string_view TextAt(std::span<const uint8_t, kDirRecordSize> in, size_t offset, size_t max) {
  size_t n = std::min<size_t>(in[offset], max);
  return {reinterpret_cast<const char*>(in.data() + offset + 1), n};
}

Text GetText(std::span<const uint8_t, kDirRecordSize> in, size_t offset, size_t max) {
  return Text(TextAt(in, offset, max));
}

}  // namespace

DirRecordBytes EncodeDirRecord(const DirRecord& r) {
  DirRecordBytes out{};
  uint32_t link = static_cast<uint32_t>(r.DeletedLink);
  for (int i = 0; i < 4; ++i) out[kDeletedLinkOffset + i] = static_cast<uint8_t>(link >> (8 * i));
  PutText(&out, kLongPathOffset, kMaxLongPath, r.LongPath);
  PutText(&out, kShortPathOffset, kMaxShortPath, r.ShortPath);
  PutText(&out, kDescriptionOffset, kMaxDescription, r.Description);
  return out;
}

DirRecord DecodeDirRecord(std::span<const uint8_t, kDirRecordSize> bytes) {
  DirRecord r;
  uint32_t link = 0;
  for (int i = 0; i < 4; ++i)
    link |= static_cast<uint32_t>(bytes[kDeletedLinkOffset + i]) << (8 * i);
  r.DeletedLink = static_cast<int32_t>(link);
  r.LongPath = GetText(bytes, kLongPathOffset, kMaxLongPath);
  r.ShortPath = GetText(bytes, kShortPathOffset, kMaxShortPath);
  r.Description = GetText(bytes, kDescriptionOffset, kMaxDescription);
  return r;
}

DirRecordTexts ViewDirRecordTexts(std::span<const uint8_t, kDirRecordSize> bytes) {
  return {TextAt(bytes, kLongPathOffset, kMaxLongPath),
          TextAt(bytes, kShortPathOffset, kMaxShortPath),
          TextAt(bytes, kDescriptionOffset, kMaxDescription)};
}

bool IsDeletedRecord(std::span<const uint8_t, kDirRecordSize> bytes) {
  return bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0;
}

}  // namespace zev
