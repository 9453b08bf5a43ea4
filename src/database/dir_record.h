// The record that describes one directory in the database, and its byte form:
// the data file's fixed-length record, so the offsets below are binding.
//
//   Offset  Width  Field         Content
//        0      4  DeletedLink   signed 32-bit little-endian; 0 in every record
//                                written, the store's free-chain link once deleted
//        4    256  LongPath      length byte (0-255) + characters
//      260     68  ShortPath     length byte (0-67) + characters
//      328     31  Description   length byte (0-30) + characters
//
// The bytes after a text's last character are 0. A record is encoded from
// zero bytes, so two records with equal fields have equal bytes.
#ifndef ZEV_DATABASE_DIR_RECORD_H_
#define ZEV_DATABASE_DIR_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/dos_limits.h"
#include "core/text.h"

namespace zev {

inline constexpr size_t kDirRecordSize = 359;
inline constexpr size_t kDeletedLinkOffset = 0;
inline constexpr size_t kLongPathOffset = 4;
inline constexpr size_t kShortPathOffset = 260;
inline constexpr size_t kDescriptionOffset = 328;
inline constexpr size_t kMaxLongPath = kLongPathLimit;
inline constexpr size_t kMaxShortPath = 67;
inline constexpr size_t kMaxDescription = 30;

using DirRecordBytes = std::array<uint8_t, kDirRecordSize>;

// One directory: its full path in long and in short form (the root of a
// drive as C:\, others without a trailing backslash) and its description.
struct DirRecord {
  int32_t DeletedLink = 0;
  Text LongPath;
  Text ShortPath;
  Text Description;
};

// The record's bytes; texts longer than their field are cut to its maximum.
DirRecordBytes EncodeDirRecord(const DirRecord& r);

// The record held in `bytes`. A length byte larger than its field's maximum
// (possible only in a damaged file) is taken as the maximum.
DirRecord DecodeDirRecord(std::span<const uint8_t, kDirRecordSize> bytes);

// The three texts of the record held in `bytes`, viewed in place (valid while
// `bytes` is), cut as DecodeDirRecord cuts them: for a walk that looks at
// every record and keeps few.
struct DirRecordTexts {
  std::string_view LongPath;
  std::string_view ShortPath;
  std::string_view Description;
};
DirRecordTexts ViewDirRecordTexts(std::span<const uint8_t, kDirRecordSize> bytes);

// The deepest level below its drive's root at which a directory is
// recorded, and the longest long form recorded (what the long-name services
// reach, so every recorded directory can be changed to).
inline constexpr int kMaxRecordedDepth = 31;
inline constexpr size_t kMaxRecordedLongForm = 254;

// The number of components of `path` below its drive's root: 0 for X:\,
// 2 for X:\A\B.
int PathDepth(std::string_view path);

// Whether a directory with the long form `longForm` is recorded at all: its
// long form fits kMaxRecordedLongForm and it lies at most kMaxRecordedDepth
// levels below its drive's root.
bool FitsRecordLimits(std::string_view longForm);

// The text a record's ShortPath holds for the short form `shortForm` (drive,
// colon, backslash, aliases): the form itself when it fits 67 characters;
// else its condensed form: the drive and colon, "\~", ten characters 0-9 and
// A-V of the low 50 bits of the FNV-1a 64 hash of the whole form's bytes (most
// significant first), "\", and the longest run of the form's last
// components that keeps the text within 67 characters (at least the last
// one). The condensed form is part of the database format: it is fixed by
// the test vectors of dir_record_test.cc. It names no directory: it is a key,
// and its last component is the directory's own alias.
Text RecordShortPath(std::string_view shortForm);

// Whether `shortPath` is a condensed short form (X:\~HHHHHHHHHH\...): "~" and
// ten characters is no valid 8.3 name, so no real short form is one.
bool IsCondensedShortPath(std::string_view shortPath);

// True when the record's first four bytes are not all 0: the store has put
// its free-chain link there, so the slot holds no live record.
bool IsDeletedRecord(std::span<const uint8_t, kDirRecordSize> bytes);

}  // namespace zev

#endif  // ZEV_DATABASE_DIR_RECORD_H_
