#include "database/use_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "database/dir_record.h"
#include "platform/dos.h"
#include "platform/host.h"

namespace zev {
namespace {

constexpr std::string_view kHeader = "zev-uses 1\n";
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

bool ParseScore(std::string_view t, double* out) {
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(*out) && *out > 0 &&
         *out <= kMaxScore;
}

bool ParseTime(std::string_view t, int64_t* out) {
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
  return ec == std::errc() && end == t.data() + t.size();
}

// Whether `s` holds a control character (below 32, or 127): one pass
// without a branch a byte, which the compiler turns into vector code.
bool HasControl(std::string_view s) {
  unsigned bad = 0;
  for (char c : s) {
    auto b = static_cast<uint8_t>(c);
    bad |= static_cast<unsigned>(b < 32) | static_cast<unsigned>(b == 127);
  }
  return bad != 0;
}

}  // namespace

double Frecency(const UseEntry& entry, int64_t now) {
  int64_t age = now - entry.lastVisit;
  if (age < kHour) return entry.score * 4;
  if (age < kDay) return entry.score * 2;
  if (age < kWeek) return entry.score / 2;
  return entry.score / 4;
}

UseCounts UseCounts::Decode(Text bytes) {
  UseCounts counts;
  if (bytes.size() > kMaxUseFileSize || bytes.compare(0, kHeader.size(), kHeader) != 0) {
    return counts;
  }
  // The paths stay where the file's bytes put them.
  counts.paths_ = std::move(bytes);
  std::string_view all = counts.paths_;
  std::string_view rest = all.substr(kHeader.size());
  counts.slots_.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')));
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return UseCounts();  // the last line is cut
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return UseCounts();
    std::string_view path = line.substr(tab2 + 1);
    UseEntry e;
    if (!ParseScore(line.substr(0, tab1), &e.score) ||
        !ParseTime(line.substr(tab1 + 1, tab2 - tab1 - 1), &e.lastVisit) || path.empty() ||
        path.size() > kMaxLongPath || HasControl(path)) {
      return UseCounts();
    }
    Slot slot;
    slot.offset = static_cast<uint32_t>(path.data() - all.data());
    slot.length = static_cast<uint16_t>(path.size());
    slot.entry = e;
    slot.live = true;
    counts.slots_.push_back(slot);
  }
  counts.live_ = counts.slots_.size();
  counts.Reindex();
  // A path twice: Reindex keeps one slot of each, so the counts disagree.
  size_t indexed = 0;
  for (const IndexEntry& e : counts.index_) indexed += e.slot != 0;
  if (indexed != counts.live_) return UseCounts();
  return counts;
}

Text UseCounts::Encode() const {
  Text out(kHeader);
  out.reserve(kHeader.size() + paths_.size() + live_ * 24);
  char number[64];
  for (const Slot& slot : slots_) {
    if (!slot.live) continue;
    auto [end, ec] = std::to_chars(number, number + sizeof number, slot.entry.score,
                                   std::chars_format::fixed, 3);
    if (ec != std::errc()) continue;  // a score is finite and below 1e9: never taken
    out.append(number, end);
    out += '\t';
    auto [end2, ec2] = std::to_chars(number, number + sizeof number, slot.entry.lastVisit);
    (void)ec2;  // 64 characters hold every 64-bit number
    out.append(number, end2);
    out += '\t';
    out.append(PathOf(slot));
    out += '\n';
  }
  return out;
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
  const Slot* found = FindSlot(longPath);
  if (found == nullptr) {
    Append(longPath, entry);
  } else {
    slots_[static_cast<size_t>(found - slots_.data())].entry = entry;
  }
}

const UseEntry* UseCounts::Find(std::string_view longPath) const {
  const Slot* slot = FindSlot(longPath);
  return slot == nullptr ? nullptr : &slot->entry;
}

const UseCounts::Slot* UseCounts::FindSlot(std::string_view path) const {
  if (index_.empty()) return nullptr;
  uint64_t fingerprint = Fingerprint(path);
  uint64_t bit = fingerprint % kPresenceBits;
  if ((presence_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return nullptr;
  uint32_t n = index_[Probe(path, fingerprint)].slot;
  return n == 0 ? nullptr : &slots_[n - 1];
}

size_t UseCounts::Probe(std::string_view path, uint64_t fingerprint) const {
  size_t mask = index_.size() - 1;
  for (size_t at = static_cast<size_t>((fingerprint * 0x9E3779B97F4A7C15ULL) >> indexShift_);;
       at = (at + 1) & mask) {
    const IndexEntry& e = index_[at];
    if (e.slot == 0 ||
        (e.tag == static_cast<uint32_t>(fingerprint >> 32) && PathOf(slots_[e.slot - 1]) == path)) {
      return at;
    }
  }
}

void UseCounts::Append(std::string_view path, const UseEntry& entry) {
  Slot slot;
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
  uint64_t fingerprint = Fingerprint(path);
  index_[Probe(path, fingerprint)] = {static_cast<uint32_t>(fingerprint >> 32),
                                      static_cast<uint32_t>(slots_.size())};
  uint64_t bit = fingerprint % kPresenceBits;
  presence_[bit / 64] |= uint64_t{1} << (bit % 64);
}

double UseCounts::TotalScore() const {
  double sum = 0;
  for (const Slot& slot : slots_) {
    if (slot.live) sum += slot.entry.score;
  }
  return sum;
}

bool UseCounts::CheckInvariants() const {
  size_t live = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (!slot.live) continue;
    ++live;
    if (!(slot.entry.score > 0) || !std::isfinite(slot.entry.score)) return false;
    if (FindSlot(PathOf(slot)) != &slot) return false;
  }
  return live == live_;
}

// The length and the last and middle eight bytes of the path (where the
// paths of one tree differ most), mixed: two loads, no pass over the path.
uint64_t UseCounts::Fingerprint(std::string_view path) {
  size_t n = path.size();
  uint64_t last = 0;
  uint64_t middle = 0;
  if (n >= 8) {
    std::memcpy(&last, path.data() + n - 8, 8);
    std::memcpy(&middle, path.data() + (n - 8) / 2, 8);
  } else {
    std::memcpy(&last, path.data(), n);
  }
  uint64_t h = (last ^ (middle * 0xC2B2AE3D27D4EB4FULL)) + n * 0x165667B19E3779F9ULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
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

void UseCounts::Reindex() {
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
    std::string_view path = PathOf(slot);
    uint64_t fingerprint = Fingerprint(path);
    size_t at = Probe(path, fingerprint);
    if (index_[at].slot != 0) continue;  // a path twice (Decode tells)
    index_[at] = {static_cast<uint32_t>(fingerprint >> 32), static_cast<uint32_t>(i + 1)};
    uint64_t bit = fingerprint % kPresenceBits;
    presence_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

UseFile::UseFile(platform::Host& host, platform::FileSystem& files, Text path)
    : host_(host), files_(files), path_(std::move(path)) {}

Text UserStateDirectory(platform::DosServices& dos) {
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

UseCounts UseFile::Read() {
  if (path_.empty()) return UseCounts();
  platform::HostStat st;
  if (host_.Lstat(path_, &st) != platform::kDosOk || st.type != platform::EntryType::kFile ||
      st.uid != host_.UserId() || st.size > kMaxUseFileSize) {
    return UseCounts();
  }
  std::unique_ptr<platform::File> file;
  if (files_.OpenFile(path_, platform::OpenMode::kReadOnly, false, &file) != platform::kDosOk) {
    return UseCounts();
  }
  Text bytes;
  uint64_t size = 0;
  if (file->Size(&size) != platform::kDosOk || size > kMaxUseFileSize) {
    (void)file->Close();  // read-only: nothing to lose
    return UseCounts();
  }
  bytes.resize(size);
  size_t got = 0;
  bool read =
      file->ReadAt(0, bytes.data(), bytes.size(), &got) == platform::kDosOk && got == bytes.size();
  (void)file->Close();  // read-only: nothing to lose
  return read ? UseCounts::Decode(std::move(bytes)) : UseCounts();
}

bool UseFile::Write(const UseCounts& counts) {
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
  Text bytes = counts.Encode();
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
  UseCounts counts = file.Read();
  counts.Visit(longPath, dos.host().UnixTimeSeconds());
  (void)file.Write(counts);  // silent: the counts only help
}

void ForgetPath(platform::DosServices& dos, const Settings& settings, const Text& longPath) {
  UseFile file = UseFile::ForDatabase(dos, settings);
  if (file.Path().empty()) return;
  UseCounts counts = file.Read();
  if (counts.Forget(longPath)) (void)file.Write(counts);  // silent: the counts only help
}

}  // namespace zev
