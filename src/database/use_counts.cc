#include "database/use_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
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

// A score as the file holds it: enough digits that aging and reading back
// keep it to a thousandth.
Text ScoreText(double score) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", score);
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

bool IsControl(char c) {
  auto b = static_cast<uint8_t>(c);
  return b < 32 || b == 127;
}

}  // namespace

double Frecency(const UseEntry& entry, int64_t now) {
  int64_t age = now - entry.lastVisit;
  if (age < kHour) return entry.score * 4;
  if (age < kDay) return entry.score * 2;
  if (age < kWeek) return entry.score / 2;
  return entry.score / 4;
}

UseCounts UseCounts::Decode(std::string_view bytes) {
  UseCounts counts;
  if (bytes.size() > kMaxUseFileSize || bytes.substr(0, kHeader.size()) != kHeader) return counts;
  std::string_view rest = bytes.substr(kHeader.size());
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
        path.size() > kMaxLongPath || std::any_of(path.begin(), path.end(), IsControl) ||
        counts.Find(path) != nullptr) {
      return UseCounts();
    }
    counts.Set(path, e);
  }
  return counts;
}

Text UseCounts::Encode() const {
  std::vector<const std::pair<const Text, UseEntry>*> sorted;
  sorted.reserve(entries_.size());
  for (const auto& kv : entries_) sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Text out(kHeader);
  for (const auto* kv : sorted) {
    out += ScoreText(kv->second.score);
    out += '\t';
    out += std::to_string(kv->second.lastVisit);
    out += '\t';
    out += kv->first;
    out += '\n';
  }
  return out;
}

void UseCounts::Visit(std::string_view longPath, int64_t now) {
  // The counts are aged before the visit is counted, so that the directory
  // just visited is never dropped by the aging its own visit set off.
  if (TotalScore() + 1 > kUseScoreLimit) Age();
  auto it = entries_.find(longPath);
  if (it == entries_.end()) {
    Set(longPath, UseEntry{1, now});
  } else {
    it->second.score += 1;
    it->second.lastVisit = now;
  }
}

bool UseCounts::Forget(std::string_view longPath) {
  auto it = entries_.find(longPath);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  RebuildFilter();
  return true;
}

void UseCounts::Set(std::string_view longPath, const UseEntry& entry) {
  entries_.insert_or_assign(Text(longPath), entry);
  uint32_t slot = FilterSlot(longPath);
  filter_[slot / 64] |= uint64_t{1} << (slot % 64);
}

const UseEntry* UseCounts::Find(std::string_view longPath) const {
  uint32_t slot = FilterSlot(longPath);
  if ((filter_[slot / 64] & (uint64_t{1} << (slot % 64))) == 0) return nullptr;
  auto it = entries_.find(longPath);
  return it == entries_.end() ? nullptr : &it->second;
}

double UseCounts::TotalScore() const {
  double sum = 0;
  for (const auto& kv : entries_) sum += kv.second.score;
  return sum;
}

// A few bytes of the path, taken without a pass over it: its length and the
// bytes at its end and middle, where paths of one tree differ most.
uint32_t UseCounts::FilterSlot(std::string_view path) {
  size_t n = path.size();
  if (n == 0) return 0;
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(path[i])); };
  uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u;
  h ^= at(n - 1) * 0x85EBCA77u;
  h ^= (n >= 2 ? at(n - 2) : 0) * 0xC2B2AE3Du;
  h ^= at(n / 2) * 0x27D4EB2Fu;
  h ^= (n >= 3 ? at(n - 3) : 0) * 0x165667B1u;
  h ^= h >> 15;
  return h % (1024 * 64);
}

void UseCounts::Age() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it->second.score *= kUseAgingFactor;
    it = it->second.score < 1 ? entries_.erase(it) : std::next(it);
  }
  RebuildFilter();
}

void UseCounts::RebuildFilter() {
  filter_.fill(0);
  for (const auto& kv : entries_) {
    uint32_t slot = FilterSlot(kv.first);
    filter_[slot / 64] |= uint64_t{1} << (slot % 64);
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
  bool read = file->ReadAt(0, bytes.data(), bytes.size(), &got) == platform::kDosOk &&
              got == bytes.size();
  (void)file->Close();  // read-only: nothing to lose
  return read ? UseCounts::Decode(bytes) : UseCounts();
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
