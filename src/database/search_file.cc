#include "database/search_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/little_endian.h"

namespace zev {
namespace {

// The magic names the entry layout: a file of the earlier layout (magic
// ZEVSRCH) is not read, and is written anew by the next CD that walks.
constexpr char kMagic[8] = {'Z', 'E', 'V', 'S', 'R', 'C', '2', '\x1a'};
constexpr size_t kIdentityOffset = 24;
constexpr size_t kIdentitySize = 40;
constexpr size_t kChecksumOffset = 104;
// An entry's fixed part: the four lengths, where the long name lies, the
// record number.
constexpr size_t kEntryHead = 10;
// The longest entry: the fixed part, a whole long path, the longest short
// name and description.
constexpr size_t kMaxEntry = kEntryHead + kMaxLongPath + kMaxShortPath + kMaxDescription;

}  // namespace

void PutIdentity(uint8_t* p, const platform::FileIdentity& id) {
  Put64(p, id.dev);
  Put64(p + 8, id.ino);
  Put64(p + 16, id.size);
  Put64(p + 24, static_cast<uint64_t>(id.mtimeNs));
  Put64(p + 32, static_cast<uint64_t>(id.ctimeNs));
}

platform::FileIdentity GetIdentity(const uint8_t* p) {
  platform::FileIdentity id;
  id.dev = Get64(p);
  id.ino = Get64(p + 8);
  id.size = Get64(p + 16);
  id.mtimeNs = static_cast<int64_t>(Get64(p + 24));
  id.ctimeNs = static_cast<int64_t>(Get64(p + 32));
  return id;
}

namespace {

// The last component as CD's tests take it (see LastComponentView): the last
// run of characters other than the backslash.
std::string_view LastPart(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '\\') --end;
  size_t first = end;
  while (first > 0 && path[first - 1] != '\\') --first;
  return path.substr(first, end - first);
}

}  // namespace

void SearchChecksum::Add(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  // Four words at a time, the same sums without waiting on each step: after
  // w1..w4, a gains w1 + w2 + w3 + w4 and b gains 4a + 4w1 + 3w2 + 2w3 + w4.
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, bytes + i, 32);
    b_ += 4 * a_ + 4 * w[0] + 3 * w[1] + 2 * w[2] + w[3];
    a_ += w[0] + w[1] + w[2] + w[3];
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    a_ += w;
    b_ += a_;
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, bytes + i, n - i);
    a_ += w;
    b_ += a_;
  }
}

namespace {

bool WriteAll(platform::File& f, uint64_t offset, const void* bytes, size_t n) {
  size_t written = 0;
  return f.WriteAt(offset, bytes, n, &written) == platform::kDosOk && written == n;
}

}  // namespace

SearchFileWriter::SearchFileWriter(platform::FileSystem& files, Text path, Text tempPath)
    : files_(files), path_(std::move(path)), tempPath_(std::move(tempPath)) {}

SearchFileWriter::~SearchFileWriter() {
  if (file_ != nullptr) Abandon();
}

bool SearchFileWriter::Begin() {
  // A leftover of a run that was killed while it wrote goes first.
  (void)files_.DeleteFile(tempPath_);
  // Written by no one else: a file group or others may write is not read.
  if (files_.CreateFile(tempPath_, &file_) != platform::kDosOk ||
      file_->DenyOthersWrite() != platform::kDosOk) {
    if (file_ != nullptr) Abandon();
    file_.reset();
    return false;
  }
  buffer_.reserve(kSearchBufferSize);
  return true;
}

bool SearchFileWriter::Flush(bool last) {
  // Whole words only until the last piece, so that the checksum's words are
  // those of the body wherever the pieces end.
  size_t n = last ? buffer_.size() : buffer_.size() / 8 * 8;
  if (n == 0) return true;
  if (!WriteAll(*file_, kSearchHeaderSize + written_, buffer_.data(), n)) {
    failed_ = true;
    return false;
  }
  checksum_.Add(buffer_.data(), n);
  written_ += n;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

bool SearchFileWriter::Add(std::string_view longPath, std::string_view shortPath,
                           std::string_view description, int32_t ref) {
  if (file_ == nullptr || failed_) return false;
  std::string_view shortName = LastPart(shortPath);
  if (longPath.size() > kMaxLongPath || shortName.size() > kMaxShortPath ||
      description.size() > kMaxDescription || count_ == UINT32_MAX) {
    failed_ = true;
    return false;
  }
  if (buffer_.size() + kMaxEntry > kSearchBufferSize && !Flush(false)) return false;
  size_t shared = SharedPrefixLength(previous_, longPath);
  std::string_view suffix = longPath.substr(shared);
  std::string_view longName = LastPart(longPath);
  // The entry's bytes in place at the end of the buffer (an entry is written
  // for every directory: no growth of the vector a field).
  size_t at = buffer_.size();
  buffer_.resize(at + kEntryHead + suffix.size() + shortName.size() + description.size());
  uint8_t* out = buffer_.data() + at;
  out[0] = static_cast<uint8_t>(shared);
  out[1] = static_cast<uint8_t>(suffix.size());
  out[2] = static_cast<uint8_t>(shortName.size());
  out[3] = static_cast<uint8_t>(description.size());
  out[4] = static_cast<uint8_t>(longName.data() - longPath.data());
  out[5] = static_cast<uint8_t>(longName.size());
  Put32(out + 6, static_cast<uint32_t>(ref));
  out += kEntryHead;
  for (std::string_view text : {suffix, shortName, description}) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  previous_.replace(shared, Text::npos, suffix);
  ++count_;
  return true;
}

bool SearchFileWriter::Finish(const platform::FileIdentity& data,
                              const platform::FileIdentity& index) {
  if (file_ == nullptr || failed_ || !Flush(true)) {
    Abandon();
    return false;
  }
  uint8_t header[kSearchHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  Put32(header + 8, static_cast<uint32_t>(kSearchHeaderSize));
  Put32(header + 12, count_);
  Put64(header + 16, written_);
  Put64(header + kChecksumOffset, checksum_.Value());
  PutIdentity(header + kIdentityOffset, data);
  PutIdentity(header + kIdentityOffset + kIdentitySize, index);
  bool ok = WriteAll(*file_, 0, header, sizeof header) && file_->Sync() == platform::kDosOk;
  ok = file_->Close() == platform::kDosOk && ok;
  file_.reset();
  if (!ok || files_.RenameFile(tempPath_, path_) != platform::kDosOk) {
    (void)files_.DeleteFile(tempPath_);
    return false;
  }
  return true;
}

void SearchFileWriter::Abandon() {
  if (file_ != nullptr) {
    (void)file_->Close();
    file_.reset();
  }
  (void)files_.DeleteFile(tempPath_);
  failed_ = true;
}

bool SearchFileReader::OpenFile(platform::FileSystem& files, const Text& path,
                                const SearchFileTrust* trust) {
  file_.reset();
  damaged_ = false;
  merging_ = false;
  if (files.OpenFile(path, platform::OpenMode::kReadOnly, false, &file_) != platform::kDosOk) {
    file_.reset();
    return false;
  }
  // Its identity fields can be read by anyone who may look at the database
  // files, and its checksum has no key: only who may have written it tells a
  // planted file from one of the program's own. Asked of the open file.
  uint32_t owner = 0;
  uint32_t mode = 0;
  if (trust != nullptr &&
      (file_->Ownership(&owner, &mode) != platform::kDosOk || (mode & 022) != 0 ||
       (owner != trust->dataOwner && owner != trust->user))) {
    file_.reset();
    return false;
  }
  uint8_t header[kSearchHeaderSize];
  size_t got = 0;
  uint64_t size = 0;
  if (file_->ReadAt(0, header, sizeof header, &got) != platform::kDosOk || got != sizeof header ||
      file_->Size(&size) != platform::kDosOk || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
      Get32(header + 8) != kSearchHeaderSize || Get64(header + 16) != size - kSearchHeaderSize) {
    file_.reset();
    return false;
  }
  headerData_ = GetIdentity(header + kIdentityOffset);
  headerIndex_ = GetIdentity(header + kIdentityOffset + kIdentitySize);
  left_ = Get32(header + 12);
  expected_ = Get64(header + kChecksumOffset);
  checksum_ = SearchChecksum();
  fileEnd_ = size;
  offset_ = kSearchHeaderSize;
  // Not cleared: only bytes read from the file are ever looked at.
  if (buffer_ == nullptr) buffer_.reset(new uint8_t[kSearchReadSize + kCopySlack]);
  begin_ = end_ = 0;
  longLength_ = 0;
  shared_ = 0;
  return true;
}

bool SearchFileReader::Open(platform::FileSystem& files, const Text& path,
                            const platform::FileIdentity& data, const platform::FileIdentity& index,
                            const SearchFileTrust& trust, const Text& changesPath) {
  ownChanges_ = SearchFileChanges();
  changes_ = &ownChanges_;
  if (!OpenFile(files, path, &trust)) return false;
  if (file_->Identify(&self_) != platform::kDosOk) self_ = platform::FileIdentity();
  if (headerData_ == data && headerIndex_ == index) return true;
  // Made from earlier files: current only with the changes made since, in a
  // side file trusted as the search file is.
  if (changesPath.empty() || self_ == platform::FileIdentity() ||
      !ownChanges_.Read(files, changesPath, self_, data, index, trust.dataOwner, trust.user)) {
    file_.reset();
    return false;
  }
  return OpenWithChanges(files, path, self_, ownChanges_);
}

bool SearchFileReader::OpenWithChanges(platform::FileSystem& files, const Text& path,
                                       const platform::FileIdentity& self,
                                       const SearchFileChanges& changes) {
  if (&changes != &ownChanges_) {
    // The file a trusted open identified: its identity tells it.
    if (!OpenFile(files, path, nullptr)) return false;
    platform::FileIdentity now;
    if (file_->Identify(&now) != platform::kDosOk || !(now == self)) {
      file_.reset();
      return false;
    }
    self_ = now;
  }
  changes_ = &changes;
  merging_ = true;
  removed_.assign(changes.Removed().empty() ? 0 : changes.Removed().back() + 1, 0);
  for (uint32_t n : changes.Removed()) removed_[n] = 1;
  nextAdded_ = 0;
  addsLeft_ = !changes.Added().empty();
  ownPending_ = false;
  // Before the first entry the file's "entry read last" is the empty text,
  // which every long path comes after.
  addedShared_ = 0;
  addedFirst_ = false;
  return true;
}

bool SearchFileReader::ReadToEnd() {
  if (file_ == nullptr) return !damaged_;
  // The entries not looked at are read only for the checksum.
  while (offset_ < fileEnd_) {
    begin_ = end_;
    if (!Fill(kSearchReadSize)) return Fail();
  }
  if (checksum_.Value() != expected_) return Fail();
  file_.reset();
  return true;
}

bool SearchFileReader::Fail() {
  damaged_ = true;
  file_.reset();
  return false;
}

// Makes at least `need` unread bytes present, or all the file has left when
// that is less; false when a read fails.
bool SearchFileReader::Fill(size_t need) {
  if (end_ - begin_ >= need) return true;
  std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  while (end_ < need && offset_ < fileEnd_) {
    // Whole words but at the end of the file, as the checksum takes them.
    size_t room = (kSearchReadSize - end_) / 8 * 8;
    size_t want = static_cast<size_t>(std::min<uint64_t>(room, fileEnd_ - offset_));
    size_t got = 0;
    if (file_->ReadAt(offset_, buffer_.get() + end_, want, &got) != platform::kDosOk ||
        got != want) {
      return false;
    }
    checksum_.Add(buffer_.get() + end_, got);
    end_ += got;
    offset_ += got;
  }
  return true;
}

// The file's entries are in the order of their keys, the long paths without
// their outer blanks; their texts are in the same order (a blank is the
// smallest byte a name holds, and a path begins with its drive), and an
// added path's key compares with an entry's text as with its key.
void SearchFileReader::CompareAddedFrom(size_t from) {
  std::string_view a = changes_->Added()[nextAdded_].key;
  // The file's entry read last: its long path stays in longPath_ until the
  // next is read.
  std::string_view p(longPath_.data(), longLength_);
  size_t i = from;
  while (i < a.size() && i < p.size() && a[i] == p[i]) ++i;
  addedShared_ = i;
  addedFirst_ =
      i == a.size() || (i < p.size() && static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(p[i]));
}

// The file's entries come in ascending order and each shares shared_ bytes
// with the one before: when those are more than the added path shares with
// the one before, the new entry agrees with it wherever the added path was
// compared; when fewer, the new entry has the larger byte where the added
// path still agreed with the one before, so the added path comes first. Only
// a tie compares bytes, so the merge costs about one test an entry.
inline void SearchFileReader::PlaceAdded() {
  if (shared_ > addedShared_) return;
  if (shared_ < addedShared_) {
    addedShared_ = shared_;
    addedFirst_ = true;
    return;
  }
  CompareAddedFrom(shared_);
}

// Gives the next added entry; own_ (when pending) keeps the file's entry
// it comes before.
void SearchFileReader::GiveAdded() {
  const std::vector<AddedSearchEntry>& added = changes_->Added();
  const AddedSearchEntry& a = added[nextAdded_];
  entry_.texts = DirRecordTexts{a.longPath, a.shortName, a.description};
  entry_.longName = LastPart(a.longPath);
  entry_.ref = a.ref;
  ++nextAdded_;
  addsLeft_ = nextAdded_ < added.size();
  if (addsLeft_ && ownPending_) CompareAddedFrom(0);
}

// Inlined into both of its callers (below).
[[gnu::always_inline]] inline bool SearchFileReader::NextOwn(SearchEntry* out) {
  if (file_ == nullptr) return false;
  if (left_ == 0) {
    // Every entry read: the body must end exactly here.
    if (offset_ != fileEnd_ || begin_ != end_ || checksum_.Value() != expected_) return Fail();
    file_.reset();
    return false;
  }
  // One refill for the whole entry: after it the buffer holds the longest
  // entry there can be, or the rest of the file, and every length below is
  // checked against what it holds.
  if (end_ - begin_ < kMaxEntry && !Fill(kMaxEntry)) return Fail();
  // All lengths are in the fixed part, so that the next entry's place is
  // known after one look.
  const uint8_t* p = buffer_.get() + begin_;
  size_t held = end_ - begin_;
  if (held < kEntryHead) return Fail();
  size_t shared = p[0];
  size_t suffix = p[1];
  size_t shortLength = p[2];
  size_t descriptionLength = p[3];
  size_t nameAt = p[4];
  size_t nameLength = p[5];
  auto ref = static_cast<int32_t>(Get32(p + 6));
  size_t length = shared + suffix;
  size_t size = kEntryHead + suffix + shortLength + descriptionLength;
  if (shared > longLength_ || length > kMaxLongPath || shortLength > kMaxShortPath ||
      descriptionLength > kMaxDescription || nameAt + nameLength > length || ref < 1 ||
      held < size) {
    return Fail();
  }
  const uint8_t* suffixBytes = p + kEntryHead;
  // In whole pieces of 16 (longPath_ and buffer_ have room past their ends
  // for the last): a copy of a length known only now is slow for so few.
  for (size_t i = 0; i < suffix; i += 16) {
    std::memcpy(longPath_.data() + shared + i, suffixBytes + i, 16);
  }
  longLength_ = length;
  shared_ = shared;
  const auto* text = reinterpret_cast<const char*>(suffixBytes);
  out->texts = DirRecordTexts{std::string_view(longPath_.data(), length),
                              std::string_view(text + suffix, shortLength),
                              std::string_view(text + suffix + shortLength, descriptionLength)};
  out->longName = std::string_view(longPath_.data() + nameAt, nameLength);
  out->ref = ref;
  begin_ += size;
  --left_;
  return true;
}

// NextOwn is inlined into both: the walk of a file without changes is as it
// was, and the merge adds a few tests an entry.
bool SearchFileReader::NextPlain() { return NextOwn(&entry_); }

bool SearchFileReader::NextMerged() {
  if (ownPending_) return GivePending();
  for (;;) {
    if (!NextOwn(&entry_)) {
      if (damaged_ || !addsLeft_) return false;
      GiveAdded();
      return true;
    }
    if (addsLeft_) PlaceAdded();
    if (IsRemoved(entry_.ref)) continue;
    if (addsLeft_ && addedFirst_) {
      own_ = entry_;
      ownPending_ = true;
      GiveAdded();
    }
    return true;
  }
}

// The file's entry an added one came before: the rest of the added ones that
// come before it, then it.
bool SearchFileReader::GivePending() {
  if (addsLeft_ && addedFirst_) {
    GiveAdded();
    return true;
  }
  entry_ = own_;
  ownPending_ = false;
  return true;
}

}  // namespace zev
