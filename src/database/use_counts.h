// Personal use counts: how often and how lately the user changed to each
// directory, kept in the user's state directory ($XDG_STATE_HOME/zev, else
// $HOME/.local/state/zev; %LOCALAPPDATA%\zev on Windows), one file per
// database directory, never beside the database (which may be shared or
// read-only). They order CD's candidates when ZEVORDER=use. The file only
// helps: every failure to read or write it is silent and changes no output
// and no exit code.
//
// The use file (docs/file_format.md, "Use file") is binary: the magic
// line "zev-uses 2", the counts, a table of 32-byte entries (fingerprint
// and hash of the path, score, last visit) in the paths' byte order, then
// the paths front-coded. Ranking reads the scores and times and the paths
// as they are (merged with a walk in key order, InWalkOrder); a removal
// also checks that each path has the fingerprint and hash the table gives;
// a counted visit checks each path's fingerprint and writes the new file in
// the same pass (VisitEncoded). The text file of the first versions
// ("zev-uses 1", lines of score TAB last visit TAB long path) is still
// read. Anything malformed (a score that is not a positive finite number, a
// path twice, sizes that do not add up, a file over 16 MiB) makes the whole
// file read as empty.
//
// The file is written whole under a temporary name of its own and renamed
// into place, without fsync and without a lock: two runs at once never tear
// it, the later rename wins.
#ifndef ZEV_DATABASE_USE_COUNTS_H_
#define ZEV_DATABASE_USE_COUNTS_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "platform/file_system.h"

namespace zev {

namespace internal {
// Eight bytes as a little-endian number (the use file's hashes are the same
// on every machine).
inline uint64_t LoadLittle64(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
}  // namespace internal

namespace platform {
class DosServices;
class Host;
}  // namespace platform

// When the shell function's hook reports every directory the shell enters
// (to `zev --visited`), it sets this variable to "1" for the runs it starts,
// so that CD does not count its own change a second time.
inline constexpr char kHookCountsVariable[] = "ZEV_HOOK";

// ZEVORDER=use orders CD's candidates by their use.
inline constexpr char kOrderVariable[] = "ZEVORDER";

// Aging: when the scores add up to more than this, all are scaled by
// kUseAgingFactor and those below 1 dropped.
inline constexpr double kUseScoreLimit = 10000;
inline constexpr double kUseAgingFactor = 0.9;
// The largest use file read.
inline constexpr uint64_t kMaxUseFileSize = uint64_t{16} << 20;

struct UseEntry {
  double score = 0;
  int64_t lastVisit = 0;  // seconds since 1970
};

// The score weighted by the time since the last visit: within the hour x4,
// within the day x2, within the week /2, older /4.
double Frecency(const UseEntry& entry, int64_t now);

// The use entries in their paths' byte order (the order of a walk over the
// database's keys), for a walk to merge with: the paths front-coded, each
// two bytes (how many bytes it shares with the path before, how many
// follow) and the bytes that follow; entries[i] is the entry of the i-th.
// Not known (`known` false) for counts read for finding from a text file.
class UseCounts;
struct UseWalkOrder {
  bool known = false;
  size_t size = 0;  // how many entries
  std::string_view Coded() const { return codedIn != nullptr ? *codedIn : ownCoded; }
  // The entry of the i-th path. REQUIRES: i < size; the counts unchanged.
  const UseEntry* Entry(size_t i) const;

  // The counts' own coding (read for finding from a binary file), or one
  // made for this order.
  const Text* codedIn = nullptr;
  Text ownCoded;
  const UseCounts* counts = nullptr;
  std::vector<uint32_t> slots;  // the i-th path's slot; empty: slot i
};

// The counts of one database: long path to entry. The paths live one after
// another in one text and are found through an open-addressing index, so
// that reading a file of 10,000 entries makes no allocation per entry and a
// walk can ask for every record's path.
// Invariants:
//  1. every live slot's score is positive and finite; no path is live twice;
//  2. index_ holds every live slot once, at or after its fingerprint's
//     place, with that fingerprint;
//  3. presence_ has the bit of every live slot's fingerprint set.
// (Of counts read for finding from a binary file, 2 and 3 hold from the
// first look-up on: the index is made then, so that a walk that merges the
// entries with its records (InWalkOrder) never makes it.)
class UseCounts {
 public:
  // The counts a use file's bytes hold, in either layout; empty when they
  // are malformed.
  static UseCounts Decode(Text bytes);
  // The counts of the use file open in `file` (of `size` bytes), read in
  // pieces, for finding only: each entry is known by its fingerprint and a
  // 64-bit hash of its path (two paths that share both are one: the chance
  // is about 2^-64 a pair); of a binary file the paths are kept as the file
  // holds them, for InWalkOrder, checked for their order but not hashed.
  // Encode, Visit, Forget and Set must not be called on them. Empty when
  // the file is malformed (as far as these checks tell) or cannot be read.
  static UseCounts DecodeForFinding(platform::File& file, uint64_t size);
  // The bytes of the use file, in the binary layout (entries in their
  // paths' byte order).
  Text Encode() const;
  // A counted visit done on the bytes of a binary use file in one pass:
  // `*out` := the `*outSize` bytes that Decode, Visit(longPath, now) and
  // Encode give, without the index, the slots or a second pass. It checks
  // what it relies on to write a sound file (the header and sizes, the
  // scores, each path's two counts and the byte order), that no path holds
  // a control character, and the fingerprint of every path; the table's
  // hashes are carried as they stand. False, and `*out` unspecified, when
  // `bytes` is not so (the text layout, a file spoilt): the caller then
  // takes the long way, which reads such a file as empty.
  static bool VisitEncoded(std::string_view bytes, std::string_view longPath, int64_t now,
                           std::unique_ptr<char[]>* out, size_t* outSize);

  // One more visit to `longPath` at `now`: its score grows by 1, its last
  // visit becomes `now`. When that would take the scores past the limit,
  // they are aged first (so the visit itself is never dropped).
  void Visit(std::string_view longPath, int64_t now);
  // Removes the entry of `longPath`; false when there is none.
  bool Forget(std::string_view longPath);
  // Sets one entry as it stands (loading, tests). REQUIRES: score > 0.
  void Set(std::string_view longPath, const UseEntry& entry);

  // The entry of `longPath`, or null. Cheap for the many paths that have
  // none: the index is asked by a fingerprint taken from a few bytes of the
  // path, without a pass over it, and only a matching fingerprint has the
  // paths compared.
  const UseEntry* Find(std::string_view longPath) const {
    Index();
    if (index_.empty()) return nullptr;
    uint64_t fingerprint = Fingerprint(longPath);
    if (!Present(fingerprint)) return nullptr;
    const Slot* slot = FindPresent(longPath, fingerprint);
    return slot == nullptr ? nullptr : &slot->entry;
  }
  // The entry of `longPath` when `accept(entry)` takes it, else null: Find
  // for a caller that wants only some entries (the ranked order, only those
  // that would be kept). An entry `accept` turns away is never compared
  // with the path, so most paths that have one are never hashed whole.
  template <typename Accept>
  const UseEntry* FindAccepted(std::string_view longPath, Accept&& accept) const {
    Index();
    if (index_.empty()) return nullptr;
    uint64_t fingerprint = Fingerprint(longPath);
    if (!Present(fingerprint)) return nullptr;
    size_t mask = index_.size() - 1;
    uint64_t hash = 0;  // PathHash(longPath), taken when an entry is first accepted
    bool hashed = false;
    for (size_t at = IndexStart(fingerprint);; at = (at + 1) & mask) {
      const IndexEntry& e = index_[at];
      if (e.slot == 0) return nullptr;
      if (e.tag != static_cast<uint32_t>(fingerprint >> 32)) continue;
      const Slot& slot = slots_[e.slot - 1];
      if (!accept(slot.entry)) continue;
      if (pathsKept_) {
        if (PathOf(slot) == longPath) return &slot.entry;
        continue;
      }
      if (!hashed) {
        hash = PathHash(longPath);
        hashed = true;
      }
      if (slot.hash == hash) return &slot.entry;
    }
  }
  // False when `longPath` has no entry for certain (true: it may have one).
  // Cheaper than Find: the filter only.
  bool MayHave(std::string_view longPath) const {
    Index();
    return !index_.empty() && Present(Fingerprint(longPath));
  }
  // Frecency of `longPath`'s entry; 0 without one.
  double FrecencyOf(std::string_view longPath, int64_t now) const {
    const UseEntry* e = Find(longPath);
    return e == nullptr ? 0 : Frecency(*e, now);
  }
  // The entries in their paths' byte order, valid while these counts live
  // unchanged.
  UseWalkOrder InWalkOrder() const;
  size_t Size() const { return live_; }
  bool Empty() const { return live_ == 0; }
  double TotalScore() const;
  // Checks the invariants above; false when one is broken.
  bool CheckInvariants() const;

 private:
  friend struct UseWalkOrder;
  struct Slot {
    UseEntry entry;
    uint64_t hash = 0;         // PathHash of the path
    uint64_t fingerprint = 0;  // Fingerprint of the path
    uint32_t offset = 0;       // of the path in paths_ (when the paths are kept)
    uint16_t length = 0;       // at most kMaxLongPath
    bool live = false;
  };
  struct IndexEntry {
    uint32_t tag = 0;   // the fingerprint's high half
    uint32_t slot = 0;  // slot number + 1; 0: empty
  };

  std::string_view PathOf(const Slot& slot) const {
    return std::string_view(paths_).substr(slot.offset, slot.length);
  }
  // The file's bytes in the binary layout, and in the text layout.
  static UseCounts DecodeBinary(const Text& bytes);
  static UseCounts DecodeText(Text bytes);
  // DecodeForFinding of each layout (`header`: the binary file's first 24
  // bytes).
  static UseCounts DecodeBinaryForFinding(platform::File& file, uint64_t size, const char* header);
  static UseCounts DecodeTextForFinding(platform::File& file, uint64_t size);
  static bool CodedPathsInOrder(std::string_view coded, uint32_t entries);
  // The length and the last and middle eight bytes of the path (where the
  // paths of one tree differ most), mixed: two loads, no pass over the path.
  // Inline: a walk asks it of every record.
  static uint64_t Fingerprint(std::string_view path) {
    size_t n = path.size();
    uint64_t last = 0;
    uint64_t middle = 0;
    if (n >= 8) {
      last = internal::LoadLittle64(path.data() + n - 8);
      middle = internal::LoadLittle64(path.data() + (n - 8) / 2);
    } else {
      for (size_t i = 0; i < n; ++i) last |= uint64_t{static_cast<uint8_t>(path[i])} << (8 * i);
    }
    uint64_t h = (last ^ (middle * 0xC2B2AE3D27D4EB4FULL)) + n * 0x165667B19E3779F9ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return h;
  }
  static uint64_t PathHash(std::string_view path);
  // The index position where the probe for `fingerprint` begins.
  size_t IndexStart(uint64_t fingerprint) const {
    return static_cast<size_t>((fingerprint * 0x9E3779B97F4A7C15ULL) >> indexShift_);
  }
  // Parses one line of the file (without its LF); false when it is not one.
  static bool ParseLine(std::string_view line, std::string_view* path, UseEntry* entry);
  // The slots read, indexed; false when a path came twice.
  bool FinishDecoding();
  // The index position of `path`: its slot's, or the empty one it would take.
  size_t Probe(std::string_view path, uint64_t fingerprint) const;
  // The same for the path of `slot`.
  size_t ProbeSlot(const Slot& slot) const;
  const Slot* FindSlot(std::string_view path) const;
  bool Present(uint64_t fingerprint) const {
    uint64_t bit = fingerprint % kPresenceBits;
    return (presence_[bit / 64] & (uint64_t{1} << (bit % 64))) != 0;
  }
  // FindSlot for a path whose fingerprint's presence bit is set.
  const Slot* FindPresent(std::string_view path, uint64_t fingerprint) const;
  // Adds a new live slot. REQUIRES: `path` is not live.
  void Append(std::string_view path, const UseEntry& entry);
  void Age();
  // Makes the index when it is yet to be made.
  void Index() const {
    if (indexPending_) BuildIndex();
  }
  void BuildIndex() const;
  // Builds index_ anew from the live slots.
  void Reindex();

  Text paths_;  // the use file's bytes as read, and the paths added since
  bool pathsKept_ = true;
  // Read for finding from a binary file: its path section as it is, and
  // its entries in that order (slots_ is made from both at the first
  // look-up).
  Text codedPaths_;
  std::vector<UseEntry> findingEntries_;
  mutable std::vector<Slot> slots_;  // made by Index (only) of counts read for finding
  // Made on first use (Index) when indexPending_.
  mutable bool indexPending_ = false;
  mutable std::vector<IndexEntry> index_;  // a power of two long, at most half full
  mutable int indexShift_ = 64;
  // One bit for each fingerprint's low bits in use: most paths without an
  // entry are turned away here, in a table small enough for the cache.
  static constexpr uint64_t kPresenceBits = uint64_t{1} << 19;
  mutable std::vector<uint64_t> presence_;
  size_t live_ = 0;
};

// The use file of one database on the host. Every operation is silent:
// what cannot be read reads as empty, what cannot be written is not.
class UseFile {
 public:
  // `path` empty: no use file (no state directory); nothing is read or
  // written. `files` does the reading and writing (the host itself, or a
  // wrapper that injects faults in tests).
  UseFile(platform::Host& host, platform::FileSystem& files, Text path);
  // The use file of the database of `settings`: in the state directory,
  // named "uses-" + 16 hex digits of the FNV-1a 64 hash of the database
  // directory's absolute host path.
  static UseFile ForDatabase(platform::DosServices& dos, const Settings& settings);

  const Text& Path() const { return path_; }
  // The counts in the file: empty when it is missing, malformed, too large,
  // not a regular file or not the user's.
  UseCounts Read();
  // As Read, for finding only (UseCounts::DecodeForFinding): what ranking
  // needs, read in pieces without keeping the paths.
  UseCounts ReadForFinding();
  // Replaces the file with `counts`, written whole under a temporary name
  // and renamed into place; the state directory is made (mode 0700) when
  // it is missing. Nothing is written over a name held by anything but a
  // regular file of the user's, or into a directory not the user's. False
  // when nothing was written (no temporary file is left).
  bool Write(const UseCounts& counts);

 private:
  friend void RecordVisit(platform::DosServices&, const Settings&, const Text&);
  std::unique_ptr<platform::File> Open(uint64_t* size);
  // The file's bytes (with 8 bytes to spare after them, uninitialised);
  // false when it cannot be read (as Read).
  bool ReadBytes(std::unique_ptr<char[]>* bytes, size_t* size);
  // Write with the bytes of the file.
  bool WriteBytes(std::string_view bytes);

  platform::Host& host_;
  platform::FileSystem& files_;
  Text path_;
};

// The user's state directory for the program, as a host path:
// $XDG_STATE_HOME/zev, or $HOME/.local/state/zev when XDG_STATE_HOME is not
// an absolute path; empty when neither is one. On Windows %LOCALAPPDATA%\zev
// (where the database also is, when ZEVDIR does not name another folder).
Text UserStateDirectory(platform::DosServices& dos);

// Counts one visit to the directory whose LongPath is `longPath` in the use
// file of the database of `settings` (read, change, write). Silent. Called
// after the hand-off, the last thing a run does.
void RecordVisit(platform::DosServices& dos, const Settings& settings, const Text& longPath);
// Removes `longPath`'s entry from that use file (RD, a vanished directory,
// --forget). Silent; the file is not written when it had no such entry.
void ForgetPath(platform::DosServices& dos, const Settings& settings, const Text& longPath);

}  // namespace zev

#endif  // ZEV_DATABASE_USE_COUNTS_H_
