// The search file's side file (extension SRD beside it): the records added
// and removed since the search file was written, so that a writer that adds
// or removes one directory keeps the search file current with a write of a
// few hundred bytes instead of deleting it. A reader merges the two as it
// reads (search_file.h). The side file is trusted only while it names the
// search file it applies to (that file's own identity: it is never changed
// in place, only replaced) and the data and index file exactly as they are.
//
//   Offset  Width  Field
//        0      8  magic "ZEVSRD1\x1a"
//        8      4  header length (160)
//       12      4  count of removed record numbers
//       16      4  count of added entries
//       20      4  zero
//       24      8  body length in bytes (the file is header + body)
//       32     40  the search file's identity: dev, ino, size, mtime ns, ctime ns
//       72     40  the data file's identity, the same five
//      112     40  the index file's identity, the same five
//      152      8  checksum of the body (as the search file's)
//      160         the removed record numbers, 4 bytes each, ascending
//                  the added entries, in key-1 order (of the long paths
//                  without their outer blanks), each: long path length
//                  (1), short name length (1), description length (1),
//                  record number (4), then the three texts
// All numbers little-endian; texts as recorded.
#ifndef ZEV_DATABASE_SEARCH_FILE_CHANGES_H_
#define ZEV_DATABASE_SEARCH_FILE_CHANGES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/file_system.h"

namespace zev {

inline constexpr char kSearchChangesExtension[] = "SRD";
// The name the side file is written under until it is complete.
inline constexpr char kSearchChangesTempExtension[] = "SRE";
inline constexpr size_t kSearchChangesHeaderSize = 160;
// More changes than this and the writer writes the search file anew (the
// merge stays a small part of a search).
inline constexpr size_t kMaxSearchChanges = 512;

// A record added since the search file was written: its long path whole,
// the last component of its short path, its description.
struct AddedSearchEntry {
  Text key;  // TrimBlanks of the long path, by which it is placed
  Text longPath;
  Text shortName;
  Text description;
  int32_t ref = 0;
};

// What changed since the search file was written.
// Invariants: `removed` ascending without repeats; `added` in ascending
// order of keys, none repeated; no number in both lists refers to the
// same record (a number removed and then reused by an addition is in both:
// the search file's entry of that number is gone, the addition is new).
class SearchFileChanges {
 public:
  // A record added under number `ref`. False (nothing changed) when a text
  // is longer than its field or its key is there already.
  [[nodiscard]] bool Add(std::string_view longPath, std::string_view shortPath,
                         std::string_view description, int32_t ref);
  // Record `ref` removed: an addition of it is taken back, else the search
  // file's entry of it is marked gone.
  void Remove(int32_t ref);
  size_t Count() const { return removed_.size() + added_.size(); }
  const std::vector<uint32_t>& Removed() const { return removed_; }
  const std::vector<AddedSearchEntry>& Added() const { return added_; }

  // Writes the side file under `tempPath` and renames it over `path`;
  // nothing is left under either name after a failure. Not synced: a file
  // a crash cut short fails its checksum or its length and is not read.
  [[nodiscard]] bool Write(platform::FileSystem& files, const Text& path, const Text& tempPath,
                           const platform::FileIdentity& search, const platform::FileIdentity& data,
                           const platform::FileIdentity& index) const;
  // Reads the side file at `path` into `*this`: true only when it is whole,
  // names exactly these identities, holds lists that keep the invariants,
  // and no one else may have written it (owned by `dataOwner` or `user`,
  // not writable by group or others: the search file's rule).
  [[nodiscard]] bool Read(platform::FileSystem& files, const Text& path,
                          const platform::FileIdentity& search, const platform::FileIdentity& data,
                          const platform::FileIdentity& index, uint32_t dataOwner, uint32_t user);

 private:
  std::vector<uint32_t> removed_;
  std::vector<AddedSearchEntry> added_;
};

}  // namespace zev

#endif  // ZEV_DATABASE_SEARCH_FILE_CHANGES_H_
