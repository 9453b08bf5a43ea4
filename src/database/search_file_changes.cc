/*
 * Keeps two sorted lists of search file changes in memory and turns them into a side file and
 * back. Add and Remove edit the lists, and Write lays them out behind a fixed header that carries
 * three file identities and a checksum of the body. Read accepts nothing on faith: it checks
 * permissions, header and checksum before it parses, then rebuilds the additions through Add, so
 * that a loaded list meets the same limits as one built in memory. The layout is spelled out
 * separately in Write and Read, so a change to one needs the same change in the other.
 */
#include "database/search_file_changes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/little_endian.h"
#include "database/dir_record.h"
#include "database/search_file.h"

namespace zev {
namespace {

constexpr char kMagic[8] = {'Z', 'E', 'V', 'S', 'R', 'D', '1', '\x1a'};
// Three identities of 40 bytes follow one another: 32 + 40 = 72, 72 + 40 = 112, 112 + 40 = 152.
// The 8-byte checksum then ends at 160, the header size.
constexpr size_t kSearchAt = 32;
constexpr size_t kDataAt = 72;
constexpr size_t kIndexAt = 112;
constexpr size_t kChecksumAt = 152;
constexpr size_t kAddedHead = 7;
// A side file is small (kMaxSearchChanges entries of at most 360 bytes);
// one that claims more is not read.
constexpr uint64_t kMostBody =
    4 * (kMaxSearchChanges + 64) * (kAddedHead + kMaxLongPath + kMaxShortPath + kMaxDescription);

// The last run of characters other than the backslash.
std::string_view LastPart(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '\\') --end;
  size_t first = end;
  while (first > 0 && path[first - 1] != '\\') --first;
  return path.substr(first, end - first);
}

}  // namespace

bool SearchFileChanges::Add(std::string_view longPath, std::string_view shortPath,
                            std::string_view description, int32_t ref) {
  std::string_view shortName = LastPart(shortPath);
  Text key = TrimBlanks(longPath);
  // The limit applies to the long path with its blanks, since that is the text stored; only the
  // key is trimmed.
  if (key.empty() || longPath.size() > kMaxLongPath || shortName.size() > kMaxShortPath ||
      description.size() > kMaxDescription || ref < 1) {
    return false;
  }
  // One search serves both purposes: it finds an equal key if there is one, else the place that
  // keeps the list sorted.
  auto at = std::lower_bound(added_.begin(), added_.end(), key,
                             [](const AddedSearchEntry& e, const Text& k) { return e.key < k; });
  if (at != added_.end() && at->key == key) return false;
  added_.insert(at, AddedSearchEntry{std::move(key), Text(longPath), Text(shortName),
                                     Text(description), ref});
  return true;
}

void SearchFileChanges::Remove(int32_t ref) {
  // The additions are sorted by key, not by number, so this has to be a linear search.
  auto added = std::find_if(added_.begin(), added_.end(),
                            [ref](const AddedSearchEntry& e) { return e.ref == ref; });
  if (added != added_.end()) {
    // `removed_` stays as it is: after Remove(7), an Add under 7 and Remove(7) again, 7 must still
    // be marked gone for the search file's older entry.
    added_.erase(added);
    return;
  }
  auto n = static_cast<uint32_t>(ref);
  auto at = std::lower_bound(removed_.begin(), removed_.end(), n);
  if (at == removed_.end() || *at != n) removed_.insert(at, n);
}

bool SearchFileChanges::Write(platform::FileSystem& files, const Text& path, const Text& tempPath,
                              const platform::FileIdentity& search,
                              const platform::FileIdentity& data,
                              const platform::FileIdentity& index) const {
  std::vector<uint8_t> bytes(kSearchChangesHeaderSize);
  for (uint32_t n : removed_) {
    uint8_t b[4];
    Put32(b, n);
    bytes.insert(bytes.end(), b, b + 4);
  }
  for (const AddedSearchEntry& e : added_) {
    uint8_t head[kAddedHead];
    head[0] = static_cast<uint8_t>(e.longPath.size());
    head[1] = static_cast<uint8_t>(e.shortName.size());
    head[2] = static_cast<uint8_t>(e.description.size());
    Put32(head + 3, static_cast<uint32_t>(e.ref));
    bytes.insert(bytes.end(), head, head + kAddedHead);
    for (const Text* t : {&e.longPath, &e.shortName, &e.description}) {
      bytes.insert(bytes.end(), t->begin(), t->end());
    }
  }
  // Taken only after the body is complete, because the insertions above may move the vector's
  // storage.
  uint8_t* h = bytes.data();
  std::memcpy(h, kMagic, sizeof kMagic);
  Put32(h + 8, static_cast<uint32_t>(kSearchChangesHeaderSize));
  Put32(h + 12, static_cast<uint32_t>(removed_.size()));
  Put32(h + 16, static_cast<uint32_t>(added_.size()));
  Put64(h + 24, bytes.size() - kSearchChangesHeaderSize);
  PutIdentity(h + kSearchAt, search);
  PutIdentity(h + kDataAt, data);
  PutIdentity(h + kIndexAt, index);
  SearchChecksum sum;
  sum.Add(h + kSearchChangesHeaderSize, bytes.size() - kSearchChangesHeaderSize);
  Put64(h + kChecksumAt, sum.Value());

  (void)files.DeleteFile(tempPath);
  std::unique_ptr<platform::File> file;
  if (files.CreateFile(tempPath, &file) != platform::kDosOk) return false;
  size_t written = 0;
  bool ok = file->WriteAt(0, bytes.data(), bytes.size(), &written) == platform::kDosOk &&
            written == bytes.size();
  // Close comes first in the expression so that it runs even after a failed write, and its own
  // failure counts too.
  ok = file->Close() == platform::kDosOk && ok;
  if (!ok || files.RenameFile(tempPath, path) != platform::kDosOk) {
    (void)files.DeleteFile(tempPath);
    return false;
  }
  return true;
}

bool SearchFileChanges::Read(platform::FileSystem& files, const Text& path,
                             const platform::FileIdentity& search,
                             const platform::FileIdentity& data,
                             const platform::FileIdentity& index, uint32_t dataOwner,
                             uint32_t user) {
  // Cleared before the first check, so that every early refusal leaves no changes behind.
  removed_.clear();
  added_.clear();
  std::unique_ptr<platform::File> file;
  if (files.OpenFile(path, platform::OpenMode::kReadOnly, false, &file) != platform::kDosOk) {
    return false;
  }
  uint32_t owner = 0;
  uint32_t mode = 0;
  // Octal 022 is the write bit of group and of others: 0644 passes, 0664 leaves 020 and is
  // refused.
  if (file->Ownership(&owner, &mode) != platform::kDosOk || (mode & 022) != 0 ||
      (owner != dataOwner && owner != user)) {
    return false;
  }
  uint8_t h[kSearchChangesHeaderSize];
  size_t got = 0;
  uint64_t size = 0;
  // The order matters: the header must have been read in full before its fields are compared, and
  // the body length is bounded before memory is taken for it.
  if (file->ReadAt(0, h, sizeof h, &got) != platform::kDosOk || got != sizeof h ||
      file->Size(&size) != platform::kDosOk || std::memcmp(h, kMagic, sizeof kMagic) != 0 ||
      Get32(h + 8) != kSearchChangesHeaderSize || Get64(h + 24) != size - sizeof h ||
      Get64(h + 24) > kMostBody || !(GetIdentity(h + kSearchAt) == search) ||
      !(GetIdentity(h + kDataAt) == data) || !(GetIdentity(h + kIndexAt) == index)) {
    return false;
  }
  std::vector<uint8_t> body(static_cast<size_t>(size - sizeof h));
  if (!body.empty() &&
      (file->ReadAt(sizeof h, body.data(), body.size(), &got) != platform::kDosOk ||
       got != body.size())) {
    return false;
  }
  SearchChecksum sum;
  sum.Add(body.data(), body.size());
  if (sum.Value() != Get64(h + kChecksumAt)) return false;

  uint32_t removedCount = Get32(h + 12);
  uint32_t addedCount = Get32(h + 16);
  size_t at = 0;
  auto fail = [this] {
    removed_.clear();
    added_.clear();
    return false;
  };
  // Dividing avoids an overflow of count times 4, and lets the loop read without checking each
  // number: a body of 10 bytes allows at most 2.
  if (removedCount > body.size() / 4) return fail();
  for (uint32_t i = 0; i < removedCount; ++i, at += 4) {
    uint32_t n = Get32(body.data() + at);
    if (n == 0 || n > INT32_MAX || (!removed_.empty() && n <= removed_.back())) return fail();
    removed_.push_back(n);
  }
  for (uint32_t i = 0; i < addedCount; ++i) {
    // `at` never passes the end of the body, so these subtractions cannot wrap.
    if (body.size() - at < kAddedHead) return fail();
    const uint8_t* p = body.data() + at;
    size_t n = size_t{p[0]} + p[1] + p[2];
    if (body.size() - at - kAddedHead < n) return fail();
    const auto* text = reinterpret_cast<const char*>(p + kAddedHead);
    std::string_view longPath(text, p[0]);
    std::string_view shortName(text + p[0], p[1]);
    std::string_view description(text + p[0] + p[1], p[2]);
    auto ref = static_cast<int32_t>(Get32(p + 3));
    // In order, and each a text Add takes whole.
    if (!added_.empty() && !(added_.back().key < TrimBlanks(longPath))) return fail();
    size_t before = added_.size();
    // The key is greater than the last one, so Add puts the entry at the back. Add also cuts the
    // short name to its last part: a stored A\B would become B, and the comparison refuses it.
    if (!Add(longPath, shortName, description, ref) || added_.size() != before + 1 ||
        added_.back().shortName != shortName) {
      return fail();
    }
    at += kAddedHead + n;
  }
  // The checksum does not cover the header's counts; a count too small for the body shows up here
  // as bytes left over.
  if (at != body.size()) return fail();
  return true;
}

}  // namespace zev
