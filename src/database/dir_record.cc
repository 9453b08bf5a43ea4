/*
 * Turns a directory record into its fixed-length bytes and back, and makes the short path key that
 * goes into it. Encoding and decoding share the same offsets and limits, so they must change
 * together. RecordShortPath condenses a form that is too long for its field, and
 * IsCondensedShortPath recognises the result by its pattern alone.
 */
#include "database/dir_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zev {
namespace {

void PutText(DirRecordBytes* out, size_t offset, size_t max, const Text& t) {
  // The limits are at most 255, so the length fits its byte. The rest of the field is left as the
  // caller zeroed it.
  size_t n = std::min(t.size(), max);
  (*out)[offset] = static_cast<uint8_t>(n);
  std::memcpy(out->data() + offset + 1, t.data(), n);
}

std::string_view TextAt(std::span<const uint8_t, kDirRecordSize> in, size_t offset, size_t max) {
  // The view points into `in` and must not outlive it. Holding the length to the field keeps a
  // damaged byte from reaching into the next field or past the record.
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

int PathDepth(std::string_view path) {
  // Dropping the drive leaves "\" for a root, which splits into no components and gives 0.
  std::string_view rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  return static_cast<int>(SplitWords(rest, "\\").size());
}

bool FitsRecordLimits(std::string_view longForm) {
  return longForm.size() <= kMaxRecordedLongForm && PathDepth(longForm) <= kMaxRecordedDepth;
}

namespace {

// The digits of the condensed form's hash.
constexpr char kHashDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
constexpr size_t kHashLength = 10;
// "X:\~" + hash + "\".
constexpr size_t kCondensedPrefix = 4 + kHashLength + 1;

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // The cast matters where char is signed: a byte above 127 would be sign-extended, alter the
    // upper bits of the hash and change stored keys.
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

Text RecordShortPath(std::string_view shortForm) {
  if (shortForm.size() <= kMaxShortPath) return Text(shortForm);
  // Ten digits of five bits each hold exactly 50 bits.
  uint64_t h = Fnv1a64(shortForm) & ((uint64_t{1} << 50) - 1);
  Text out(shortForm.substr(0, 2));
  out += "\\~";
  for (int i = static_cast<int>(kHashLength) - 1; i >= 0; --i) {
    out += kHashDigits[(h >> (5 * i)) & 31];
  }
  out += '\\';
  std::vector<std::string_view> parts = SplitWords(shortForm.substr(2), "\\");
  // The longest run of last components that fits; at least the last one.
  size_t first = parts.size();
  size_t length = 0;
  while (first > 0) {
    size_t next = length + parts[first - 1].size() + (length == 0 ? 0 : 1);
    // The prefix takes 15 characters. With components of eight, five need 44 and give 59; a sixth
    // makes 53 and 68, over 67, so it stays out. The first test lets the last component in
    // whatever its length.
    if (first < parts.size() && kCondensedPrefix + next > kMaxShortPath) break;
    length = next;
    --first;
  }
  for (size_t i = first; i < parts.size(); ++i) {
    if (i > first) out += '\\';
    out += parts[i];
  }
  return out;
}

bool IsCondensedShortPath(std::string_view shortPath) {
  // The length is tested first, so the fixed positions read after it exist. At least one character
  // must follow the prefix.
  if (shortPath.size() < kCondensedPrefix + 1 || shortPath[1] != ':' ||
      shortPath.substr(2, 2) != "\\~" || shortPath[kCondensedPrefix - 1] != '\\') {
    return false;
  }
  for (size_t i = 4; i < 4 + kHashLength; ++i) {
    char c = shortPath[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'))) return false;
  }
  return true;
}

bool IsDeletedRecord(std::span<const uint8_t, kDirRecordSize> bytes) {
  return bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0;
}

}  // namespace zev
