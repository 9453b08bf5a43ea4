#include "database/use_counts.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "database/dir_record.h"
#include "platform/dos/dos.h"
#include "platform/dos/user_folders.h"
#include "platform/host.h"

namespace zev {
namespace {

// The text layout the first versions wrote (read, never written).
constexpr std::string_view kHeader = "zev-uses 1\n";
// The binary layout (docs/file_format.md): a header, a table of fixed
// entries, the paths front-coded in byte order.
constexpr std::string_view kMagic2 = "zev-uses 2\n";
constexpr size_t kHeader2Size = 24;
constexpr size_t kEntry2Size = 32;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kWeek = 7 * kDay;
// No score that a file can hold beyond this is taken.
constexpr double kMaxScore = 1e9;

Text WithoutTrailingSlashes(const Text& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  return p.substr(0, end);
}

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

Text Hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// A score as the file writes it: digits, then optionally a point and up to
// six digits (no sign, no exponent). Read by hand: the general parser costs
// more than the rest of a line.
bool ParseScore(std::string_view t, double* out) {
  size_t i = 0;
  uint64_t whole = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i < 10) whole = whole * 10 + (t[i++] - '0');
  if (i == 0) return false;
  uint64_t fraction = 0;
  uint64_t scale = 1;
  if (i < t.size() && t[i] == '.') {
    size_t first = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - first < 6) {
      fraction = fraction * 10 + (t[i++] - '0');
      scale *= 10;
    }
    if (i == first) return false;
  }
  if (i != t.size()) return false;
  *out = static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
  return *out > 0 && *out <= kMaxScore;
}

bool ParseTime(std::string_view t, int64_t* out) {
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && end == t.data() + t.size();
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLetters = kOnes * 'A';

// Not 0 when one of the eight bytes of `w` is a control character (below
// 32, or 127): a byte below 32 borrows into its top bit, 127 is a zero byte
// after the xor (both tests are exact for whether any byte is one).
inline uint64_t ControlBytes(uint64_t w) {
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  uint64_t d = w ^ (kOnes * 127);
  return (((w - kOnes * 32) & ~w) | ((d - kOnes) & ~d)) & kTops;
}

// Whether `s` holds a control character, eight bytes a step.
bool HasControl(std::string_view s) {
  auto bad = ControlBytes;
  size_t i = 0;
  uint64_t found = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    found |= bad(w);
  }
  if (i < s.size()) {
    uint64_t w = kLetters;  // bytes past the end: harmless
    std::memcpy(&w, s.data() + i, s.size() - i);
    found |= bad(w);
  }
  return found != 0;
}

void StoreLe32(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

uint32_t LoadLe32(const char* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(at[i])} << (8 * i);
  return v;
}

void StoreLe64(char* at, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(at, &v, 8);
}

uint64_t LoadLe64(const char* at) { return internal::LoadLittle64(at); }

// A score as the file may hold it: positive, finite, at most kMaxScore.
bool ScoreTaken(double score) { return score > 0 && score <= kMaxScore; }

// One entry of the binary table.
struct TableEntry {
  uint64_t fingerprint;
  uint64_t hash;
  UseEntry entry;
};

TableEntry LoadTableEntry(const char* at) {
  TableEntry t;
  t.fingerprint = LoadLe64(at);
  t.hash = LoadLe64(at + 8);
  uint64_t bits = LoadLe64(at + 16);
  std::memcpy(&t.entry.score, &bits, 8);
  t.entry.lastVisit = static_cast<int64_t>(LoadLe64(at + 24));
  return t;
}

// The header's counts when `header` (kHeader2Size bytes) is one of a file
// of `size` bytes; false otherwise.
bool ParseHeader2(const char* header, uint64_t size, uint32_t* entries, uint32_t* pathBytes) {
  if (std::string_view(header, kMagic2.size()) != kMagic2 || header[11] != 0 ||
      LoadLe32(header + 20) != 0) {
    return false;
  }
  *entries = LoadLe32(header + 12);
  *pathBytes = LoadLe32(header + 16);
  // Every path takes at least three bytes of the path section.
  return uint64_t{*pathBytes} >= uint64_t{*entries} * 3 &&
         kHeader2Size + uint64_t{*entries} * kEntry2Size + *pathBytes == size;
}

}  // namespace

double Frecency(const UseEntry& entry, int64_t now) {
  int64_t age = now - entry.lastVisit;
  if (age < kHour) return entry.score * 4;
  if (age < kDay) return entry.score * 2;
  if (age < kWeek) return entry.score / 2;
  return entry.score / 4;
}

bool UseCounts::ParseLine(std::string_view line, std::string_view* path, UseEntry* entry) {
  size_t tab1 = line.find('\t');
  size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return false;
  *path = line.substr(tab2 + 1);
  return ParseScore(line.substr(0, tab1), &entry->score) &&
         ParseTime(line.substr(tab1 + 1, tab2 - tab1 - 1), &entry->lastVisit) && !path->empty() &&
         path->size() <= kMaxLongPath && !HasControl(*path);
}

bool UseCounts::FinishDecoding() {
  live_ = slots_.size();
  Reindex();
  // A path twice: Reindex keeps one slot of each, so the counts disagree.
  size_t indexed = 0;
  for (const IndexEntry& e : index_) indexed += e.slot != 0;
  return indexed == live_;
}

UseCounts UseCounts::Decode(Text bytes) {
  if (bytes.size() > kMaxUseFileSize) return UseCounts();
  if (bytes.compare(0, kMagic2.size(), kMagic2) == 0) return DecodeBinary(bytes);
  return DecodeText(std::move(bytes));
}

UseCounts UseCounts::DecodeBinary(const Text& bytes) {
  UseCounts counts;
  uint32_t entries = 0;
  uint32_t pathBytes = 0;
  if (bytes.size() < kHeader2Size ||
      !ParseHeader2(bytes.data(), bytes.size(), &entries, &pathBytes)) {
    return counts;
  }
  const char* table = bytes.data() + kHeader2Size;
  const char* at = table + size_t{entries} * kEntry2Size;
  const char* end = bytes.data() + bytes.size();
  // Room for the entries and the paths whole, taken once (a look at each
  // path's two counts), and for one more: the visit that a read for a
  // change is usually followed by then moves nothing.
  counts.slots_.reserve(size_t{entries} + 1);
  size_t room = kMaxLongPath;
  for (size_t p = static_cast<size_t>(at - bytes.data()); p + 2 <= bytes.size();
       p += 2 + static_cast<uint8_t>(bytes[p + 1])) {
    room += static_cast<uint8_t>(bytes[p]) + static_cast<uint8_t>(bytes[p + 1]);
  }
  counts.paths_.reserve(std::min<size_t>(room, (size_t{entries} + 1) * kMaxLongPath));
  // The path before, whole: each path is its first `shared` bytes and those
  // that follow, and must come after it in byte order.
  char previous[kMaxLongPath];
  size_t previousLength = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    TableEntry t = LoadTableEntry(table + size_t{i} * kEntry2Size);
    if (end - at < 2) return UseCounts();
    size_t shared = static_cast<uint8_t>(at[0]);
    size_t rest = static_cast<uint8_t>(at[1]);
    at += 2;
    if (shared > previousLength || rest == 0 || shared + rest > kMaxLongPath ||
        static_cast<size_t>(end - at) < rest) {
      return UseCounts();
    }
    // Later in byte order: longer than a path it starts with, or greater at
    // the first byte that differs (the file shares no byte less).
    if (i > 0 && shared < previousLength &&
        static_cast<uint8_t>(at[0]) <= static_cast<uint8_t>(previous[shared])) {
      return UseCounts();
    }
    std::memcpy(previous + shared, at, rest);
    previousLength = shared + rest;
    at += rest;
    std::string_view path(previous, previousLength);
    if (!ScoreTaken(t.entry.score) || HasControl(path.substr(shared)) ||
        t.fingerprint != Fingerprint(path) || t.hash != PathHash(path)) {
      return UseCounts();
    }
    Slot slot;
    slot.entry = t.entry;
    slot.hash = t.hash;
    slot.fingerprint = t.fingerprint;
    slot.offset = static_cast<uint32_t>(counts.paths_.size());
    slot.length = static_cast<uint16_t>(path.size());
    slot.live = true;
    counts.paths_.append(path);
    counts.slots_.push_back(slot);
  }
  if (at != end) return UseCounts();
  return counts.FinishDecoding() ? std::move(counts) : UseCounts();
}

UseCounts UseCounts::DecodeText(Text bytes) {
  UseCounts counts;
  if (bytes.compare(0, kHeader.size(), kHeader) != 0) return counts;
  // The paths stay where the file's bytes put them.
  counts.paths_ = std::move(bytes);
  std::string_view all = counts.paths_;
  std::string_view rest = all.substr(kHeader.size());
  counts.slots_.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')));
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return UseCounts();  // the last line is cut
    std::string_view path;
    Slot slot;
    if (!ParseLine(rest.substr(0, eol), &path, &slot.entry)) return UseCounts();
    slot.hash = PathHash(path);
    slot.fingerprint = Fingerprint(path);
    rest.remove_prefix(eol + 1);
    slot.offset = static_cast<uint32_t>(path.data() - all.data());
    slot.length = static_cast<uint16_t>(path.size());
    slot.live = true;
    counts.slots_.push_back(slot);
  }
  return counts.FinishDecoding() ? std::move(counts) : UseCounts();
}

UseCounts UseCounts::DecodeForFinding(platform::File& file, uint64_t size) {
  if (size > kMaxUseFileSize) return UseCounts();
  char header[kHeader2Size];
  size_t got = 0;
  if (size >= kHeader2Size && file.ReadAt(0, header, kHeader2Size, &got) == platform::kDosOk &&
      got == kHeader2Size && std::string_view(header, kMagic2.size()) == kMagic2) {
    return DecodeBinaryForFinding(file, size, header);
  }
  return DecodeTextForFinding(file, size);
}

UseCounts UseCounts::DecodeBinaryForFinding(platform::File& file, uint64_t size,
                                            const char* header) {
  UseCounts counts;
  counts.pathsKept_ = false;
  uint32_t entries = 0;
  uint32_t pathBytes = 0;
  if (!ParseHeader2(header, size, &entries, &pathBytes)) return counts;
  // The table is read in pieces of whole entries, and only the entries are
  // kept (the slots, with the hashes, are made from the paths at the first
  // look-up: a walk that merges the entries with its records needs none).
  constexpr size_t kPieceEntries = 2048;
  std::unique_ptr<char[]> buffer(new char[kPieceEntries * kEntry2Size]);
  counts.findingEntries_.reserve(entries);
  for (uint32_t first = 0; first < entries;) {
    size_t n = std::min<size_t>(kPieceEntries, entries - first);
    size_t got = 0;
    if (file.ReadAt(kHeader2Size + uint64_t{first} * kEntry2Size, buffer.get(), n * kEntry2Size,
                    &got) != platform::kDosOk ||
        got != n * kEntry2Size) {
      return UseCounts();
    }
    for (size_t i = 0; i < n; ++i) {
      TableEntry t = LoadTableEntry(buffer.get() + i * kEntry2Size);
      if (!ScoreTaken(t.entry.score)) return UseCounts();
      counts.findingEntries_.push_back(t.entry);
    }
    first += static_cast<uint32_t>(n);
  }
  // The paths as they are, front-coded, for a walk in key order to merge
  // with (InWalkOrder): checked as Decode checks them, but not hashed.
  counts.codedPaths_.resize(pathBytes);
  size_t got = 0;
  if (file.ReadAt(kHeader2Size + uint64_t{entries} * kEntry2Size, counts.codedPaths_.data(),
                  pathBytes, &got) != platform::kDosOk ||
      got != pathBytes || !CodedPathsInOrder(counts.codedPaths_, entries)) {
    return UseCounts();
  }
  // The paths come in strict byte order, so none is there twice; the index
  // is made at the first look-up.
  counts.live_ = counts.findingEntries_.size();
  counts.indexPending_ = true;
  return counts;
}

// Whether `coded` is `entries` front-coded paths (shared, rest, the rest's
// bytes), each after the one before in byte order, and nothing else.
bool UseCounts::CodedPathsInOrder(std::string_view coded, uint32_t entries) {
  char previous[kMaxLongPath];
  size_t previousLength = 0;
  size_t at = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (coded.size() - at < 2) return false;
    size_t shared = static_cast<uint8_t>(coded[at]);
    size_t rest = static_cast<uint8_t>(coded[at + 1]);
    at += 2;
    if (shared > previousLength || rest == 0 || shared + rest > kMaxLongPath ||
        coded.size() - at < rest) {
      return false;
    }
    if (i > 0 && shared < previousLength &&
        static_cast<uint8_t>(coded[at]) <= static_cast<uint8_t>(previous[shared])) {
      return false;
    }
    std::memcpy(previous + shared, coded.data() + at, rest);
    previousLength = shared + rest;
    at += rest;
  }
  return at == coded.size();
}

const UseEntry* UseWalkOrder::Entry(size_t i) const {
  if (codedIn != nullptr) return &counts->findingEntries_[i];
  return &counts->slots_[slots[i]].entry;
}

UseWalkOrder UseCounts::InWalkOrder() const {
  UseWalkOrder order;
  order.counts = this;
  if (!pathsKept_) {
    // Read for finding: a binary file's paths are in byte order already
    // (a text file's are not kept: no order).
    if (codedPaths_.empty() && live_ > 0) return order;
    order.known = true;
    order.size = findingEntries_.size();
    order.codedIn = &codedPaths_;
    return order;
  }
  std::vector<uint32_t> live;
  live.reserve(live_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].live) live.push_back(static_cast<uint32_t>(i));
  }
  std::sort(live.begin(), live.end(),
            [this](uint32_t a, uint32_t b) { return PathOf(slots_[a]) < PathOf(slots_[b]); });
  std::string_view previous;
  for (uint32_t i : live) {
    std::string_view path = PathOf(slots_[i]);
    if (path.size() > kMaxLongPath) return order;  // no path of a record: no order
    size_t shared = 0;
    while (shared < previous.size() && shared + 1 < path.size() &&
           previous[shared] == path[shared]) {
      ++shared;
    }
    order.ownCoded.push_back(static_cast<char>(shared));
    order.ownCoded.push_back(static_cast<char>(path.size() - shared));
    order.ownCoded.append(path.substr(shared));
    previous = path;
  }
  order.known = true;
  order.size = live.size();
  order.slots = std::move(live);
  return order;
}

UseCounts UseCounts::DecodeTextForFinding(platform::File& file, uint64_t size) {
  UseCounts counts;
  counts.pathsKept_ = false;
  // Pieces of 64 KiB; a line cut by a piece's end is carried into the next.
  constexpr size_t kPiece = size_t{1} << 16;
  std::unique_ptr<char[]> buffer(new char[kPiece + kMaxLongPath + 64]);
  // Room for as many entries as the file can hold lines (the shortest is 11
  // bytes): the slots are never moved, and the pages not used never touched.
  counts.slots_.reserve(static_cast<size_t>(size / 11) + 1);
  size_t carried = 0;
  uint64_t offset = 0;
  bool header = false;
  while (offset < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, size - offset));
    size_t got = 0;
    if (file.ReadAt(offset, buffer.get() + carried, want, &got) != platform::kDosOk ||
        got != want) {
      return UseCounts();
    }
    offset += got;
    std::string_view rest(buffer.get(), carried + got);
    if (!header) {
      if (rest.size() < kHeader.size() && offset < size) {
        carried = rest.size();
        continue;
      }
      if (rest.substr(0, kHeader.size()) != kHeader) return UseCounts();
      rest.remove_prefix(kHeader.size());
      header = true;
    }
    for (size_t eol; (eol = rest.find('\n')) != std::string_view::npos;) {
      std::string_view path;
      Slot slot;
      if (!ParseLine(rest.substr(0, eol), &path, &slot.entry)) return UseCounts();
      slot.hash = PathHash(path);
      slot.fingerprint = Fingerprint(path);
      rest.remove_prefix(eol + 1);
      slot.live = true;
      counts.slots_.push_back(slot);
    }
    // What is left is the start of a line, never longer than a line can be.
    if (rest.size() > kMaxLongPath + 48) return UseCounts();
    std::memmove(buffer.get(), rest.data(), rest.size());
    carried = rest.size();
  }
  if (!header || carried != 0) return UseCounts();  // no header, or the last line is cut
  return counts.FinishDecoding() ? std::move(counts) : UseCounts();
}

Text UseCounts::Encode() const {
  // The live slots in the paths' byte order. Read from a file they are in
  // it already but for the paths added since, at the end: those are sorted
  // and merged in.
  std::vector<uint32_t> order;
  order.reserve(live_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].live) order.push_back(static_cast<uint32_t>(i));
  }
  auto before = [this](uint32_t a, uint32_t b) { return PathOf(slots_[a]) < PathOf(slots_[b]); };
  size_t sorted = 1;
  while (sorted < order.size() && before(order[sorted - 1], order[sorted])) ++sorted;
  if (sorted < order.size()) {
    std::sort(order.begin() + static_cast<ptrdiff_t>(sorted), order.end(), before);
    std::inplace_merge(order.begin(), order.begin() + static_cast<ptrdiff_t>(sorted), order.end(),
                       before);
  }

  // Sized for the paths whole, cut to what front-coding leaves of them.
  size_t pathRoom = 0;
  for (uint32_t i : order) pathRoom += 2 + slots_[i].length;
  const size_t tableEnd = kHeader2Size + order.size() * kEntry2Size;
  Text out(tableEnd + pathRoom, '\0');
  std::memcpy(out.data(), kMagic2.data(), kMagic2.size());
  StoreLe32(out.data() + 12, static_cast<uint32_t>(order.size()));
  char* entry = out.data() + kHeader2Size;
  char* at = out.data() + tableEnd;
  std::string_view previous;
  for (uint32_t i : order) {
    const Slot& slot = slots_[i];
    std::string_view path = PathOf(slot);
    StoreLe64(entry, slot.fingerprint);
    StoreLe64(entry + 8, slot.hash);
    uint64_t bits = 0;
    std::memcpy(&bits, &slot.entry.score, 8);
    StoreLe64(entry + 16, bits);
    StoreLe64(entry + 24, static_cast<uint64_t>(slot.entry.lastVisit));
    entry += kEntry2Size;
    // What the path shares with the one before (never the whole of it: at
    // least one byte follows), eight bytes a step.
    size_t most = std::min(previous.size(), path.size() - 1);
    size_t shared = 0;
    while (shared + 8 <= most && internal::LoadLittle64(previous.data() + shared) ==
                                     internal::LoadLittle64(path.data() + shared)) {
      shared += 8;
    }
    while (shared < most && previous[shared] == path[shared]) ++shared;
    size_t rest = path.size() - shared;
    at[0] = static_cast<char>(shared);
    at[1] = static_cast<char>(rest);
    std::memcpy(at + 2, path.data() + shared, rest);
    at += 2 + rest;
    previous = path;
  }
  out.resize(static_cast<size_t>(at - out.data()));
  StoreLe32(out.data() + 16,
            static_cast<uint32_t>(out.size() - kHeader2Size - order.size() * kEntry2Size));
  return out;
}

namespace {

// The bytes two texts share from their start.
size_t SharedPrefix(const char* a, size_t an, const char* b, size_t bn) {
  size_t most = std::min(an, bn);
  size_t n = 0;
  while (n + 8 <= most && internal::LoadLittle64(a + n) == internal::LoadLittle64(b + n)) n += 8;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

bool UseCounts::VisitEncoded(std::string_view bytes, std::string_view longPath, int64_t now,
                             std::unique_ptr<char[]>* out, size_t* outSize) {
  uint32_t entries = 0;
  uint32_t pathBytes = 0;
  if (longPath.empty() || longPath.size() > kMaxLongPath || HasControl(longPath) ||
      bytes.size() < kHeader2Size ||
      !ParseHeader2(bytes.data(), bytes.size(), &entries, &pathBytes)) {
    return false;
  }
  const char* const table = bytes.data() + kHeader2Size;
  auto scoreAt = [table](uint32_t i) {
    double score;
    uint64_t bits = LoadLe64(table + size_t{i} * kEntry2Size + 16);
    std::memcpy(&score, &bits, 8);
    return score;
  };
  // The total first, in the table's order (as TotalScore adds it): whether
  // the visit ages the counts before it is counted. With it, how many
  // entries the new file holds, from the table (the visited path known by
  // its fingerprint and hash, as ranking knows it), so that the paths are
  // written in their place; were the guess wrong (a table whose hashes are
  // not its paths'), they are moved there at the end, or the file refused.
  const uint64_t newFingerprint = Fingerprint(longPath);
  const uint64_t newHash = PathHash(longPath);
  double total = 0;
  size_t survivors = 0;  // of the aging
  bool listed = false;
  bool listedSurvives = false;
  for (uint32_t i = 0; i < entries; ++i) {
    const char* entry = table + size_t{i} * kEntry2Size;
    double score = scoreAt(i);
    if (!ScoreTaken(score)) return false;
    total += score;
    bool survives = !(score * kUseAgingFactor < 1);
    survivors += survives;
    if (LoadLe64(entry) == newFingerprint && LoadLe64(entry + 8) == newHash) {
      listed = true;
      listedSurvives = survives;
    }
  }
  const bool aging = total + 1 > kUseScoreLimit;
  const size_t kept =
      (aging ? survivors : size_t{entries}) + 1 - (listed && (!aging || listedSurvives) ? 1 : 0);

  // Room for the paths: never more than the file's and the new one's (a
  // path coded anew after dropped ones takes at most the bytes they held).
  const size_t tableRoom = std::max<size_t>(kept, size_t{entries} + 1) * kEntry2Size;
  const size_t room = kHeader2Size + tableRoom + pathBytes + 2 + longPath.size();
  out->reset(new char[room]);
  char* const outTable = out->get() + kHeader2Size;
  char* const outPaths = outTable + kept * kEntry2Size;
  char* entryOut = outTable;
  char* pathOut = outPaths;
  // False when the table has no room left: the guess above was short, the
  // visited path's hash standing in the table for another path.
  auto putEntry = [&entryOut, outPaths](const char* hashes, double score, int64_t lastVisit) {
    if (outPaths - entryOut < static_cast<ptrdiff_t>(kEntry2Size)) return false;
    std::memcpy(entryOut, hashes, 16);
    uint64_t bits;
    std::memcpy(&bits, &score, 8);
    StoreLe64(entryOut + 16, bits);
    StoreLe64(entryOut + 24, static_cast<uint64_t>(lastVisit));
    entryOut += kEntry2Size;
    return true;
  };
  // Paths coded as they were are copied in runs: `run` is where the
  // current one starts in the file (null: none).
  const char* run = nullptr;
  const char* runEnd = nullptr;
  auto endRun = [&] {
    if (run == nullptr) return;
    std::memcpy(pathOut, run, static_cast<size_t>(runEnd - run));
    pathOut += runEnd - run;
    run = nullptr;
  };
  auto putPath = [&](size_t shared, const char* path, size_t length) {
    endRun();
    pathOut[0] = static_cast<char>(shared);
    pathOut[1] = static_cast<char>(length - shared);
    std::memcpy(pathOut + 2, path + shared, length - shared);
    pathOut += 2 + length - shared;
  };
  char newHashes[16];
  StoreLe64(newHashes, newFingerprint);
  StoreLe64(newHashes + 8, newHash);
  auto putVisited = [&](size_t shared) {
    if (!putEntry(newHashes, 1, now)) return false;
    putPath(shared, longPath.data(), longPath.size());
    return true;
  };

  // `path` is the file's path i, whole (with room for whole words past
  // it); `gap` what the last path written shares with it (kWritten: it is
  // the last one written). While the visited path is not placed, `shared`
  // is what it shares with the path before, which comes before it.
  constexpr size_t kWritten = kMaxLongPath + 1;
  char path[kMaxLongPath + 8];
  size_t length = 0;
  size_t gap = 0;
  size_t shared = 0;
  bool placed = false;
  // Not 0 once a path held a control character or had another fingerprint
  // than the table's (told after the pass: until then the output is only
  // kept within its room).
  uint64_t spoilt = 0;
  const char* at = table + size_t{entries} * kEntry2Size;
  const char* const end = bytes.data() + bytes.size();
  for (uint32_t i = 0; i < entries; ++i) {
    if (end - at < 2) return false;
    const char* const coded = at;
    const size_t s = static_cast<uint8_t>(at[0]);
    const size_t r = static_cast<uint8_t>(at[1]);
    at += 2;
    if (s > length || r == 0 || s + r > kMaxLongPath || static_cast<size_t>(end - at) < r) {
      return false;
    }
    // After the path before in byte order, sharing exactly `s` bytes.
    if (i > 0 && s < length && static_cast<uint8_t>(at[0]) <= static_cast<uint8_t>(path[s])) {
      return false;
    }
    // The bytes that follow, eight at a time where the file has them (the
    // words past the path's end land in `path`'s spare room); none may be a
    // control character (the bytes past the end are taken as letters).
    if (static_cast<size_t>(end - at) >= r + 8) {
      size_t k = 0;
      for (; k + 8 <= r; k += 8) {
        std::memcpy(path + s + k, at + k, 8);
        spoilt |= ControlBytes(internal::LoadLittle64(at + k));
      }
      if (k < r) {
        std::memcpy(path + s + k, at + k, 8);
        uint64_t inside = ~uint64_t{0} >> (8 * (8 - (r - k)));
        uint64_t w = internal::LoadLittle64(at + k);
        spoilt |= ControlBytes((w & inside) | (kLetters & ~inside));
      }
    } else {
      std::memcpy(path + s, at, r);
      spoilt |= HasControl(std::string_view(path + s, r));
    }
    length = s + r;
    at += r;
    const char* const entry = table + size_t{i} * kEntry2Size;
    spoilt |= LoadLe64(entry) ^ Fingerprint(std::string_view(path, length));

    // Where the visited path stands against this one.
    int order = -1;  // this path comes before it
    size_t common = shared;
    if (!placed) {
      if (s < shared) {
        common = s;
        order = 1;
      } else if (s == shared) {
        common = s + SharedPrefix(path + s, length - s, longPath.data() + s, longPath.size() - s);
        if (common < length && common < longPath.size()) {
          order =
              static_cast<uint8_t>(path[common]) < static_cast<uint8_t>(longPath[common]) ? -1 : 1;
        } else {
          order = length < longPath.size() ? -1 : length == longPath.size() ? 0 : 1;
        }
      }
    }
    // What the last path written shares with this one.
    size_t toLast = std::min(gap, s);
    if (!placed && order > 0) {
      // The visited path is new and goes before this one.
      if (!putVisited(std::min(gap, shared))) return false;
      placed = true;
      toLast = common;
    }
    double score = scoreAt(i);
    int64_t lastVisit = static_cast<int64_t>(LoadLe64(entry + 24));
    if (aging) score *= kUseAgingFactor;
    const char* hashes = entry;
    if (order == 0) {
      // The visited path: counted (when aging dropped it, anew).
      score = aging && score < 1 ? 1 : score + 1;
      lastVisit = now;
      hashes = newHashes;
      placed = true;
    } else if (aging && score < 1) {
      gap = toLast;  // dropped
      if (!placed) shared = common;
      continue;
    }
    if (!putEntry(hashes, score, lastVisit)) return false;
    if (toLast == s) {
      if (run != nullptr && runEnd != coded) endRun();  // one dropped between
      if (run == nullptr) run = coded;                  // coded as it was
      runEnd = at;
    } else {
      putPath(toLast, path, length);
    }
    gap = kWritten;
    if (!placed) shared = common;
  }
  if (at != end || spoilt != 0) return false;
  if (!placed && !putVisited(std::min(gap, shared))) return false;
  endRun();

  const size_t written = static_cast<size_t>(entryOut - outTable) / kEntry2Size;
  const size_t pathsSize = static_cast<size_t>(pathOut - outPaths);
  if (written != kept) std::memmove(entryOut, outPaths, pathsSize);
  char* header = out->get();
  std::memset(header, 0, kHeader2Size);
  std::memcpy(header, kMagic2.data(), kMagic2.size());
  StoreLe32(header + 12, static_cast<uint32_t>(written));
  StoreLe32(header + 16, static_cast<uint32_t>(pathsSize));
  *outSize = kHeader2Size + written * kEntry2Size + pathsSize;
  return true;
}

void UseCounts::Visit(std::string_view longPath, int64_t now) {
  // The counts are aged before the visit is counted, so that the directory
  // just visited is never dropped by the aging its own visit set off.
  if (TotalScore() + 1 > kUseScoreLimit) Age();
  const Slot* found = FindSlot(longPath);
  if (found == nullptr) {
    Append(longPath, UseEntry{1, now});
    return;
  }
  Slot& slot = slots_[static_cast<size_t>(found - slots_.data())];
  slot.entry.score += 1;
  slot.entry.lastVisit = now;
}

bool UseCounts::Forget(std::string_view longPath) {
  const Slot* found = FindSlot(longPath);
  if (found == nullptr) return false;
  slots_[static_cast<size_t>(found - slots_.data())].live = false;
  --live_;
  Reindex();
  return true;
}

void UseCounts::Set(std::string_view longPath, const UseEntry& entry) {
  assert(entry.score > 0);
  const Slot* found = FindSlot(longPath);
  if (found == nullptr) {
    Append(longPath, entry);
  } else {
    slots_[static_cast<size_t>(found - slots_.data())].entry = entry;
  }
}

const UseCounts::Slot* UseCounts::FindSlot(std::string_view path) const {
  Index();
  if (index_.empty()) return nullptr;
  uint64_t fingerprint = Fingerprint(path);
  uint64_t bit = fingerprint % kPresenceBits;
  if ((presence_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return nullptr;
  return FindPresent(path, fingerprint);
}

const UseCounts::Slot* UseCounts::FindPresent(std::string_view path, uint64_t fingerprint) const {
  uint32_t n = index_[Probe(path, fingerprint)].slot;
  return n == 0 ? nullptr : &slots_[n - 1];
}

// A hash of the whole path, eight bytes a step, the same on every machine
// (the binary file keeps it).
uint64_t UseCounts::PathHash(std::string_view path) {
  const char* p = path.data();
  size_t n = path.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xFF51AFD7ED558CCDULL);
  auto mix = [&h](uint64_t w) {
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 31;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) mix(internal::LoadLittle64(p + i));
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    mix(w ^ 0x0100000000000000ULL);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

size_t UseCounts::Probe(std::string_view path, uint64_t fingerprint) const {
  size_t mask = index_.size() - 1;
  uint64_t hash = 0;  // PathHash(path), taken when a tag first matches
  bool hashed = false;
  for (size_t at = IndexStart(fingerprint);; at = (at + 1) & mask) {
    const IndexEntry& e = index_[at];
    if (e.slot == 0) return at;
    if (e.tag != static_cast<uint32_t>(fingerprint >> 32)) continue;
    const Slot& slot = slots_[e.slot - 1];
    if (pathsKept_) {
      if (PathOf(slot) == path) return at;
      continue;
    }
    if (!hashed) {
      hash = PathHash(path);
      hashed = true;
    }
    if (slot.hash == hash) return at;
  }
}

size_t UseCounts::ProbeSlot(const Slot& slot) const {
  size_t mask = index_.size() - 1;
  for (size_t at = IndexStart(slot.fingerprint);; at = (at + 1) & mask) {
    const IndexEntry& e = index_[at];
    if (e.slot == 0) return at;
    if (e.tag != static_cast<uint32_t>(slot.fingerprint >> 32)) continue;
    const Slot& other = slots_[e.slot - 1];
    if (pathsKept_ ? PathOf(other) == PathOf(slot) : other.hash == slot.hash) return at;
  }
}

void UseCounts::Append(std::string_view path, const UseEntry& entry) {
  assert(pathsKept_);
  assert(FindSlot(path) == nullptr);
  Slot slot;
  slot.hash = PathHash(path);
  slot.fingerprint = Fingerprint(path);
  slot.offset = static_cast<uint32_t>(paths_.size());
  slot.length = static_cast<uint16_t>(path.size());
  slot.entry = entry;
  slot.live = true;
  paths_.append(path);
  slots_.push_back(slot);
  ++live_;
  if (index_.size() < 2 * live_ + 2) {
    Reindex();
    return;
  }
  uint64_t fingerprint = slot.fingerprint;
  index_[Probe(path, fingerprint)] = {static_cast<uint32_t>(fingerprint >> 32),
                                      static_cast<uint32_t>(slots_.size())};
  uint64_t bit = fingerprint % kPresenceBits;
  presence_[bit / 64] |= uint64_t{1} << (bit % 64);
}

double UseCounts::TotalScore() const {
  Index();
  double sum = 0;
  for (const Slot& slot : slots_) {
    if (slot.live) sum += slot.entry.score;
  }
  return sum;
}

bool UseCounts::CheckInvariants() const {
  Index();
  size_t live = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (!slot.live) continue;
    ++live;
    if (!(slot.entry.score > 0) || !std::isfinite(slot.entry.score)) return false;
    size_t at = ProbeSlot(slot);
    if (index_[at].slot != i + 1) return false;
    uint64_t bit = slot.fingerprint % kPresenceBits;
    if ((presence_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return false;
    if (pathsKept_ && FindSlot(PathOf(slot)) != &slot) return false;
  }
  return live == live_;
}

void UseCounts::Age() {
  for (Slot& slot : slots_) {
    if (!slot.live) continue;
    slot.entry.score *= kUseAgingFactor;
    if (slot.entry.score < 1) {
      slot.live = false;
      --live_;
    }
  }
  Reindex();
}

void UseCounts::Reindex() { BuildIndex(); }

void UseCounts::BuildIndex() const {
  indexPending_ = false;
  if (slots_.empty() && !findingEntries_.empty()) {
    // Read for finding from a binary file: the slots of its paths.
    slots_.reserve(findingEntries_.size());
    char path[kMaxLongPath];
    size_t at = 0;
    for (const UseEntry& entry : findingEntries_) {
      auto shared = static_cast<uint8_t>(codedPaths_[at]);
      auto rest = static_cast<uint8_t>(codedPaths_[at + 1]);
      std::memcpy(path + shared, codedPaths_.data() + at + 2, rest);
      at += 2 + size_t{rest};
      std::string_view p(path, size_t{shared} + rest);
      Slot slot;
      slot.entry = entry;
      slot.hash = PathHash(p);
      slot.fingerprint = Fingerprint(p);
      slot.live = true;
      slots_.push_back(slot);
    }
  }
  size_t size = 16;
  int shift = 60;
  while (size < 2 * live_ + 2) {
    size *= 2;
    --shift;
  }
  index_.assign(size, IndexEntry());
  indexShift_ = shift;
  presence_.assign(kPresenceBits / 64, 0);
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (!slot.live) continue;
    uint64_t fingerprint = slot.fingerprint;
    size_t at = ProbeSlot(slot);
    if (index_[at].slot != 0) continue;  // a path twice (Decode tells)
    index_[at] = {static_cast<uint32_t>(fingerprint >> 32), static_cast<uint32_t>(i + 1)};
    uint64_t bit = fingerprint % kPresenceBits;
    presence_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

UseFile::UseFile(platform::Host& host, platform::FileSystem& files, Text path)
    : host_(host), files_(files), path_(std::move(path)) {}

Text UserStateDirectory(platform::DosServices& dos) {
  if (dos.host().WindowsConventions()) {
    return platform::WindowsUserFolder(dos.EnvironmentValue("LOCALAPPDATA"));
  }
  const Text xdg = dos.EnvironmentValue("XDG_STATE_HOME");
  if (!xdg.empty() && xdg[0] == '/') return WithoutTrailingSlashes(xdg) + "/zev";
  const Text home = dos.EnvironmentValue("HOME");
  if (!home.empty() && home[0] == '/') return WithoutTrailingSlashes(home) + "/.local/state/zev";
  return Text();
}

UseFile UseFile::ForDatabase(platform::DosServices& dos, const Settings& settings) {
  platform::Host& host = dos.host();
  Text state = UserStateDirectory(dos);
  Text directory = settings.DatabaseHostDirectory;
  if (directory.empty()) {
    Text dosDirectory = DirPart(settings.DatabaseBaseName);
    // DirPart keeps the backslash; only a root is named with one.
    if (dosDirectory.size() > 3 && dosDirectory.back() == '\\') dosDirectory.pop_back();
    if (dos.HostPathOf(dosDirectory, &directory) != platform::kDosOk) directory.clear();
  }
  if (state.empty() || directory.empty()) return UseFile(host, host, Text());
  directory = WithoutTrailingSlashes(directory);
  return UseFile(host, host, state + "/uses-" + Hex64(Fnv1a64(directory)));
}

// Opens the use file for reading when it is a regular file of the user's,
// not too large; null otherwise. `*size` is its size.
std::unique_ptr<platform::File> UseFile::Open(uint64_t* size) {
  if (path_.empty()) return nullptr;
  platform::HostStat st;
  if (host_.Lstat(path_, &st) != platform::kDosOk || st.type != platform::EntryType::kFile ||
      st.uid != host_.UserId() || st.size > kMaxUseFileSize) {
    return nullptr;
  }
  std::unique_ptr<platform::File> file;
  if (files_.OpenFile(path_, platform::OpenMode::kReadOnly, false, &file) != platform::kDosOk) {
    return nullptr;
  }
  if (file->Size(size) != platform::kDosOk || *size > kMaxUseFileSize) {
    (void)file->Close();  // read-only: nothing to lose
    return nullptr;
  }
  return file;
}

UseCounts UseFile::Read() {
  uint64_t size = 0;
  std::unique_ptr<platform::File> file = Open(&size);
  if (file == nullptr) return UseCounts();
  Text bytes;
  bytes.resize(size);
  size_t got = 0;
  bool read =
      file->ReadAt(0, bytes.data(), bytes.size(), &got) == platform::kDosOk && got == bytes.size();
  (void)file->Close();  // read-only: nothing to lose
  return read ? UseCounts::Decode(std::move(bytes)) : UseCounts();
}

UseCounts UseFile::ReadForFinding() {
  uint64_t size = 0;
  std::unique_ptr<platform::File> file = Open(&size);
  if (file == nullptr) return UseCounts();
  UseCounts counts = UseCounts::DecodeForFinding(*file, size);
  (void)file->Close();  // read-only: nothing to lose
  return counts;
}

bool UseFile::ReadBytes(std::unique_ptr<char[]>* bytes, size_t* size) {
  uint64_t fileSize = 0;
  std::unique_ptr<platform::File> file = Open(&fileSize);
  if (file == nullptr) return false;
  *size = static_cast<size_t>(fileSize);
  // Not cleared first: the read fills it.
  bytes->reset(new char[*size + 8]);
  size_t got = 0;
  bool read = file->ReadAt(0, bytes->get(), *size, &got) == platform::kDosOk && got == *size;
  (void)file->Close();  // read-only: nothing to lose
  return read;
}

bool UseFile::Write(const UseCounts& counts) { return WriteBytes(counts.Encode()); }

bool UseFile::WriteBytes(std::string_view bytes) {
  if (path_.empty()) return false;
  size_t slash = path_.rfind('/');
  Text directory = path_.substr(0, slash == 0 ? 1 : slash);
  platform::HostStat st;
  if (host_.Stat(directory, &st) != platform::kDosOk) {
    // The directories that are missing are made, private to the user.
    for (size_t next = directory.find('/', 1);; next = directory.find('/', next + 1)) {
      Text part = directory.substr(0, next);
      platform::HostStat partStat;
      if (host_.Stat(part, &partStat) != platform::kDosOk &&
          host_.MakePrivateDirectory(part) != platform::kDosOk) {
        return false;
      }
      if (next == Text::npos) break;
    }
    if (host_.Stat(directory, &st) != platform::kDosOk) return false;
  }
  if (st.type != platform::EntryType::kDirectory || st.uid != host_.UserId()) return false;
  platform::HostStat old;
  if (host_.Lstat(path_, &old) == platform::kDosOk &&
      (old.type != platform::EntryType::kFile || old.uid != host_.UserId())) {
    return false;
  }

  // A name no other run uses: two runs writing at once each rename a whole
  // file of their own.
  std::random_device random;
  uint64_t tag = (uint64_t{random()} << 32) ^ random();
  Text temp = path_ + ".tmp-" + Hex64(tag);
  std::unique_ptr<platform::File> file;
  if (files_.CreateFile(temp, &file) != platform::kDosOk) return false;
  size_t written = 0;
  bool ok = file->WriteAt(0, bytes.data(), bytes.size(), &written) == platform::kDosOk &&
            written == bytes.size();
  ok = file->Close() == platform::kDosOk && ok;
  ok = ok && files_.RenameFile(temp, path_) == platform::kDosOk;
  if (!ok) (void)files_.DeleteFile(temp);  // what is left of it, if anything
  return ok;
}

void RecordVisit(platform::DosServices& dos, const Settings& settings, const Text& longPath) {
  UseFile file = UseFile::ForDatabase(dos, settings);
  if (file.Path().empty() || longPath.empty()) return;
  const int64_t now = dos.host().UnixTimeSeconds();
  // The file is read once; a binary one is counted in one pass over its
  // bytes. Anything else (missing, the text layout, spoilt) goes through
  // the counts, which read it as empty when it is not sound.
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  const bool read = file.ReadBytes(&bytes, &size);
  std::unique_ptr<char[]> visited;
  size_t visitedSize = 0;
  if (read && UseCounts::VisitEncoded(std::string_view(bytes.get(), size), longPath, now, &visited,
                                      &visitedSize)) {
    (void)file.WriteBytes(std::string_view(visited.get(), visitedSize));  // silent, as below
    return;
  }
  UseCounts counts = read ? UseCounts::Decode(Text(bytes.get(), size)) : UseCounts();
  counts.Visit(longPath, now);
  (void)file.Write(counts);  // silent: the counts only help
}

void ForgetPath(platform::DosServices& dos, const Settings& settings, const Text& longPath) {
  UseFile file = UseFile::ForDatabase(dos, settings);
  if (file.Path().empty()) return;
  UseCounts counts = file.Read();
  if (counts.Forget(longPath)) (void)file.Write(counts);  // silent: the counts only help
}

}  // namespace zev
