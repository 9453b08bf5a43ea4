// The search file (extension SRC beside the data file): what CD's tests read
// of every live record, in key-1 (long path) order, so that a search reads
// about 20 bytes a directory (the long paths share their prefixes) instead
// of the record and its index entries.
// It is derived from the database and trusted only while the data and index
// file are exactly those it was made from: its header holds the identity
// (device, inode, size, modification and change time) of both, and a reader
// compares them with the files the store has open; a checksum of the body
// tells a damaged file. A writer that adds or removes a few records keeps it
// current through its side file (search_file_changes.h), which names it and
// the files as they are after the change; a reader merges the two. The
// layouts are in docs/file_format.md.
//
//   Offset  Width  Field
//        0      8  magic "ZEVSRC2\x1a"
//        8      4  header length (112)
//       12      4  entry count
//       16      8  body length in bytes (the file is header + body)
//       24     40  the data file's identity: dev, ino, size, mtime ns, ctime ns
//       64     40  the index file's identity, the same five
//      104      8  checksum of the body (below)
//      112         the entries
//
// One entry: a fixed part of 10 bytes, then its texts.
//   0  1  prefix length (shared with the previous entry's long path)
//   1  1  suffix length (the rest of the long path)
//   2  1  length of the short path's last component
//   3  1  length of the description
//   4  1  where the long path's last component begins in it
//   5  1  the last component's length
//   6  4  the record number
//  10     the suffix, the short path's last component, the description
// All lengths come first so that a reader finds the next entry with one look.
// All numbers little-endian; texts as recorded.
// The checksum runs over the body as 64-bit little-endian words (the last
// one padded with zeros): a += w; b += a, both modulo 2^64, from 0; the
// field holds b.
#ifndef ZEV_DATABASE_SEARCH_FILE_H_
#define ZEV_DATABASE_SEARCH_FILE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "database/dir_record.h"
#include "database/search_file_changes.h"
#include "platform/file_system.h"

namespace zev {

inline constexpr char kSearchFileExtension[] = "SRC";
// The name the search file is written under until it is complete.
inline constexpr char kSearchFileTempExtension[] = "SRN";

inline constexpr size_t kSearchHeaderSize = 112;
// Writes go in pieces of this size.
inline constexpr size_t kSearchBufferSize = size_t{1} << 20;
// Reads go in pieces of this size: small enough that the piece the kernel
// copies in is still in the processor's cache when the entries are tested,
// and that the buffer comes from the heap, not a mapping of its own.
inline constexpr size_t kSearchReadSize = size_t{1} << 16;

// The texts of one entry: LongPath whole, ShortPath only its last component
// (which is all the tests read of it), Description whole.
struct SearchEntry {
  DirRecordTexts texts;
  // The long path's last component: its last run of characters other than
  // the backslash (C:\\ gives C:), as CD's tests take it.
  std::string_view longName;
  int32_t ref = 0;
};

// The body's checksum, given the body in pieces of whole words (any length
// for the last one).
class SearchChecksum {
 public:
  void Add(const uint8_t* bytes, size_t n);
  uint64_t Value() const { return b_; }

 private:
  uint64_t a_ = 0;
  uint64_t b_ = 0;
};

// A file identity as the headers hold it: 40 bytes, dev, ino, size, mtime
// ns and ctime ns, each 8 bytes little-endian.
void PutIdentity(uint8_t* p, const platform::FileIdentity& id);
platform::FileIdentity GetIdentity(const uint8_t* p);

// Writes a search file under its temporary name and puts it in place when
// complete. Nothing is left under either name after a failure.
class SearchFileWriter {
 public:
  SearchFileWriter(platform::FileSystem& files, Text path, Text tempPath);
  ~SearchFileWriter();
  SearchFileWriter(const SearchFileWriter&) = delete;
  SearchFileWriter& operator=(const SearchFileWriter&) = delete;

  // Removes the old temporary file and creates it anew.
  [[nodiscard]] bool Begin();
  // Adds the next entry (keys in ascending order). `shortPath` may be the
  // whole short path: only its last component is kept. A text longer than
  // its record field fails.
  [[nodiscard]] bool Add(std::string_view longPath, std::string_view shortPath,
                         std::string_view description, int32_t ref);
  // Writes the header, syncs, closes and renames the file over `path`.
  [[nodiscard]] bool Finish(const platform::FileIdentity& data,
                            const platform::FileIdentity& index);
  // Closes and removes the temporary file (also done by the destructor of an
  // unfinished writer).
  void Abandon();

 private:
  bool Flush(bool last);

  platform::FileSystem& files_;
  Text path_;
  Text tempPath_;
  std::unique_ptr<platform::File> file_;
  std::vector<uint8_t> buffer_;
  uint64_t written_ = 0;  // body bytes gone to the file
  uint32_t count_ = 0;
  SearchChecksum checksum_;
  bool failed_ = false;
  Text previous_;  // the previous entry's long path
};

// Reads a search file made from the files of the given identities.
// Whose search file may be believed (see SearchFileReader::Open).
struct SearchFileTrust {
  uint32_t dataOwner = 0;
  uint32_t user = 0;
};

class SearchFileReader {
 public:
  SearchFileReader() = default;
  SearchFileReader(const SearchFileReader&) = delete;
  SearchFileReader& operator=(const SearchFileReader&) = delete;

  // Opens `path` and checks it and its header: true when it is a whole
  // search file made from a data and index file of exactly these identities,
  // and one no one else may have written: owned by `trust.dataOwner` (the
  // data file's owner) or `trust.user` (the user running the program), with
  // the write permission of group and others off. Otherwise it is not used.
  // A search file made from earlier files is used when the side file at
  // `changesPath` (search_file_changes.h), trusted alike, names it and these
  // identities: then its changes are merged into what Next gives.
  [[nodiscard]] bool Open(platform::FileSystem& files, const Text& path,
                          const platform::FileIdentity& data, const platform::FileIdentity& index,
                          const SearchFileTrust& trust, const Text& changesPath = Text());
  // Opens `path` as a file of identity `self` (its header's identities are
  // not looked at) with `changes` merged in: the search file a writer
  // brings up to date. REQUIRES: `changes` outlives the reading.
  [[nodiscard]] bool OpenWithChanges(platform::FileSystem& files, const Text& path,
                                     const platform::FileIdentity& self,
                                     const SearchFileChanges& changes);
  // After an Open that succeeded: the file's own identity, the identities
  // its header names, and the changes merged in (none when it was current).
  const platform::FileIdentity& OwnIdentity() const { return self_; }
  const platform::FileIdentity& HeaderData() const { return headerData_; }
  const platform::FileIdentity& HeaderIndex() const { return headerIndex_; }
  const SearchFileChanges& Changes() const { return *changes_; }
  // Steps to the next entry; false at the end or on damage (Damaged tells).
  [[nodiscard]] bool Next() { return merging_ ? NextMerged() : NextPlain(); }
  // For a walk that stopped early: reads the rest of the file for its
  // checksum; false when the file is damaged (nothing read may be used).
  [[nodiscard]] bool ReadToEnd();
  // The entry stepped to; its texts are valid until the next step.
  const SearchEntry& Entry() const { return entry_; }
  // How many first bytes of the entry's long path are known to be those of
  // the long path of the entry stepped to before (0 when not known: with
  // changes merged, an added entry has no prefix of its own).
  size_t SharedWithPrevious() const { return merging_ ? 0 : shared_; }
  // The file ended early, held an entry that cannot be, or could not be
  // read: what was read of it must not be used.
  bool Damaged() const { return damaged_; }

 private:
  // Opens the file and reads its header; false when it is no search file,
  // or (`trust` given) one that may not be believed.
  bool OpenFile(platform::FileSystem& files, const Text& path, const SearchFileTrust* trust);
  bool Fill(size_t need);
  bool Fail();
  // The next entry of the file itself into `*out`, and in `shared_` how much
  // of its long path it shares with the entry before it.
  bool NextOwn(SearchEntry* out);
  // Next without changes to merge.
  bool NextPlain();
  // Next with changes merged: the file's entries not removed, and the added
  // ones among them in key order.
  bool NextMerged();
  bool GivePending();
  // Compares the next added entry with the file's entry read last, knowing
  // only that it shares shared_ bytes with the one before it.
  void PlaceAdded();
  // Compares the next added entry with the file's entry read last from byte
  // `from` on.
  void CompareAddedFrom(size_t from);
  void GiveAdded();
  bool IsRemoved(int32_t ref) const {
    auto n = static_cast<uint32_t>(ref);
    return n < removed_.size() && removed_[n] != 0;
  }

  std::unique_ptr<platform::File> file_;
  std::unique_ptr<uint8_t[]> buffer_;  // kSearchReadSize bytes and kCopySlack
  size_t begin_ = 0;                   // the unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  uint64_t offset_ = 0;  // the file offset of buffer_[end_]
  uint64_t fileEnd_ = 0;
  uint32_t left_ = 0;  // entries not yet read
  SearchChecksum checksum_;
  uint64_t expected_ = 0;
  bool damaged_ = false;
  // What the copies of the suffixes may write or read past the end.
  static constexpr size_t kCopySlack = 16;
  std::array<char, kMaxLongPath + kCopySlack> longPath_{};
  size_t longLength_ = 0;
  size_t shared_ = 0;
  SearchEntry entry_;
  platform::FileIdentity self_;
  platform::FileIdentity headerData_;
  platform::FileIdentity headerIndex_;

  // The merge (only while merging_).
  bool merging_ = false;
  SearchFileChanges ownChanges_;  // read from the side file
  const SearchFileChanges* changes_ = &ownChanges_;
  std::vector<uint8_t> removed_;  // by record number: 1 when removed
  size_t nextAdded_ = 0;          // the first added entry not yet given
  bool addsLeft_ = false;         // nextAdded_ is not past the last
  SearchEntry own_;               // the file's entry an added one came before
  bool ownPending_ = false;       // own_ is read and not yet given
  // How many bytes the next added entry's long path shares with own_'s, and
  // whether it comes before it.
  size_t addedShared_ = 0;
  bool addedFirst_ = false;
};

}  // namespace zev

#endif  // ZEV_DATABASE_SEARCH_FILE_H_
