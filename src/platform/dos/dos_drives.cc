// DosServices: the drive map (ZEVDRIVES), which drive holds a host path, the
// starting drive and directory, the environment, the program's own path and
// the host syntax of path arguments.
#include <algorithm>

#include "platform/dos/dos_internal.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {

namespace {

Text EnvironmentEntry(const std::vector<Text>& environment, const Text& name) {
  for (const Text& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return Text();
}

std::vector<Text> HostComponents(std::string_view path) {
  std::vector<Text> parts;
  for (std::string_view part : SplitWords(path, "/")) parts.emplace_back(part);
  return parts;
}

}  // namespace

std::vector<Text> DosComponents(std::string_view rest) {
  std::vector<Text> parts;
  for (std::string_view part : SplitWords(rest, "\\/")) parts.emplace_back(part);
  return parts;
}

int DriveLetterIndex(char letter) {
  int upper = static_cast<uint8_t>(letter) & 0xDF;
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

size_t HostRootLength(std::string_view root) {
  return !root.empty() && root.back() == '/' ? root.size() - 1 : root.size();
}

bool HostPathIsUnder(std::string_view root, std::string_view path) {
  size_t length = HostRootLength(root);
  if (path.empty() || path.size() < length) return false;
  if (path.size() > length && path[length] != '/') return false;
  // A drive root's letter in either case ("d:/x" is on "D:/").
  size_t from = 0;
  if (length >= 2 && root[1] == ':' && path[1] == ':') {
    if (DriveLetterIndex(root[0]) < 0 || DriveLetterIndex(root[0]) != DriveLetterIndex(path[0])) {
      return false;
    }
    from = 2;
  }
  return path.substr(from, length - from) == root.substr(from, length - from);
}

Text JoinHostPath(std::string_view dir, std::string_view name) {
  Text path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool ParseDriveMap(std::string_view value, std::vector<std::pair<char, Text>>* out) {
  out->clear();
  bool seen[26] = {};
  size_t i = 0;
  while (i <= value.size()) {
    size_t j = value.find(';', i);
    if (j == std::string_view::npos) j = value.size();
    std::string_view entry = value.substr(i, j - i);
    i = j + 1;
    if (entry.empty()) continue;
    int drive = entry.size() >= 3 && entry[1] == '=' ? DriveLetterIndex(entry[0]) : -1;
    bool letter = (entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z');
    if (drive < 0 || !letter || entry[2] != '/' || seen[drive]) {
      out->clear();
      return false;
    }
    seen[drive] = true;
    out->emplace_back(static_cast<char>('A' + drive), Text(entry.substr(2)));
  }
  return true;
}

CaseMapTable BuildCaseMapTable(Host& host) {
  LocaleFacts locale = host.Locale();
  CaseMapTable table = CaseMapTable::BuiltIn();
  if (locale.hasCaseMap) table.image = locale.upper;
  table.wideUpper = locale.utf8 ? locale.wideUpper : nullptr;
  return table;
}

DosServices::DosServices(Host& host)
    : host_(host),
      caseMap_(BuildCaseMapTable(host)),
      state_(std::make_unique<std::array<DriveState, 26>>()) {
  std::vector<Text> environment = host_.Environment();
  longNames_ = EnvironmentEntry(environment, "ZEVLFN") != "0";
  if (host_.HasSystemDrives()) {
    TakeSystemDrives();
  } else {
    MapDrivesOfEnvironment(environment);
  }
  PlaceOnHostCurrentDirectory();
}

DosServices::~DosServices() = default;

void DosServices::TakeSystemDrives() {
  std::vector<SystemDrive> letters;
  if (DosCode code = host_.ReadSystemDrives(&letters)) {
    driveMapCode_ = code;
    driveMapWhat_ = "the drive letters";
    letters.clear();
  }
  for (const SystemDrive& letter : letters) {
    int drive = DriveLetterIndex(letter.letter);
    if (drive < 0) continue;
    DriveState& state = (*state_)[drive];
    // Present whatever its medium: a drive that is not ready says so when
    // it is used (21), as a DOS drive does.
    state.present = true;
    state.hostRoot = letter.root;
    state.systemKind = letter.kind;
    state.substituted = letter.kind == SystemDriveKind::kSubstituted;
    if (state.substituted) state.substTarget = letter.target;
    // The current directory the system keeps for the drive, when it lies on
    // the drive and every name of it can be written as a DOS path; else the
    // root (the current drive's is the host's current directory).
    state.parts.clear();
    if (HostPathIsUnder(state.hostRoot, letter.currentDirectory)) {
      std::vector<Text> parts = HostComponents(
          std::string_view(letter.currentDirectory).substr(HostRootLength(state.hostRoot)));
      if (std::all_of(parts.begin(), parts.end(),
                      [](const Text& name) { return IsListableName(name); })) {
        state.parts = std::move(parts);
      }
    }
  }
  SetUpDrives();
}

void DosServices::MapDrivesOfEnvironment(const std::vector<Text>& environment) {
  std::vector<std::pair<char, Text>> map;
  if (!ParseDriveMap(EnvironmentEntry(environment, "ZEVDRIVES"), &map)) driveMapValid_ = false;
  if (map.empty()) map.emplace_back('C', "/");
  bool named[26] = {};
  for (const auto& [letter, dir] : map) {
    int drive = letter - 'A';
    named[drive] = true;
    DriveState& state = (*state_)[drive];
    HostStat st;
    DosCode code = host_.RealPath(dir, &state.hostRoot);
    if (code == kDosOk) code = host_.Stat(state.hostRoot, &st);
    if (code == kDosOk && st.type == EntryType::kDirectory) {
      state.present = true;
    } else {
      state.hostRoot.clear();
      // A directory that could not be looked at is not one that is missing.
      if ((code == kDosTooManyOpenFiles || code == kDosInsufficientMemory) &&
          driveMapCode_ == kDosOk) {
        driveMapCode_ = code;
        driveMapWhat_ = dir;
      }
    }
  }
  SetUpDrives();
  for (int pass = 0; pass < 2 && OwnerOf("/", nullptr) < 0; ++pass) {
    // As Wine does: the highest free letter maps the host root, so that every
    // host path has a DOS form.
    for (int drive = 25; drive >= 0; --drive) {
      DriveState& state = (*state_)[drive];
      if (!state.present && (pass == 1 || !named[drive])) {
        state.present = true;
        state.substituted = true;
        state.hostRoot = "/";
        break;
      }
    }
    SetUpDrives();
  }
  // Every letter maps an existing directory and none of them the host root:
  // no letter is left for it, and without it the program's own path, ZEVDIR
  // and the host paths a user types have no DOS form. The map is refused as
  // invalid, which names the cause, rather than failing later on a path.
  if (OwnerOf("/", nullptr) < 0) driveMapValid_ = false;
}

void DosServices::SetUpDrives() {
  drives_.clear();
  for (int drive = 0; drive < 26; ++drive) {
    DriveState& state = (*state_)[drive];
    state.longerRoots.clear();
    if (!state.present) continue;
    drives_.push_back(
        {static_cast<char>('A' + drive), state.hostRoot, state.substituted, state.systemKind});
    for (int other = 0; other < 26; ++other) {
      const DriveState& o = (*state_)[other];
      if (other != drive && o.present && o.hostRoot.size() > state.hostRoot.size()) {
        state.longerRoots.push_back(other);
      }
    }
  }
}

void DosServices::PlaceOnHostCurrentDirectory() {
  Text cwd;
  DosCode cwdCode = host_.ReadCurrentDirectory(&cwd);
  size_t rootLength = 0;
  int owner = cwd.empty() ? -1 : OwnerOf(cwd, &rootLength);
  // On a host with drive letters of its own a directory that no letter
  // holds (a share's, "//server/share/dir") has no DOS form either.
  bool onNoLetter = cwdCode == kDosOk && owner < 0 && host_.HasSystemDrives();
  if (cwdCode != kDosOk || onNoLetter) {
    // No path names it (deleted, or an ancestor unreadable): the drive that
    // held it (the first drive when the host cannot tell) has no nameable
    // current directory, and nothing relative to it is reached, never its
    // root. The host stays in it.
    if (owner < 0) owner = drives_.empty() ? 2 : drives_.front().letter - 'A';
    current_ = owner;
    DriveState& state = (*state_)[owner];
    state.parts.clear();
    state.hostPathKnown = false;
    state.unnameable = true;
    state.unnamedStart = true;
    return;
  }
  if (owner < 0) {
    owner = drives_.empty() ? 2 : drives_.front().letter - 'A';
    cwd.clear();
  }
  current_ = owner;
  DriveState& state = (*state_)[owner];
  state.hostPathKnown = false;
  state.parts = HostComponents(std::string_view(cwd).substr(std::min(rootLength, cwd.size())));
  // A directory with a name on the way that cannot be written as a DOS path
  // has no DOS form: the drive keeps it as its unnameable current directory
  // (the host stays in it), never its root or the part that can be named.
  state.unnameable = !std::all_of(state.parts.begin(), state.parts.end(),
                                  [](const Text& name) { return IsListableName(name); });
  if (state.unnameable) state.unnameableStart = state.parts;
  if (cwd.empty()) SyncHostDirectory();
}

const DriveMapping* DosServices::DriveOf(char letter) const {
  int drive = DriveLetterIndex(letter);
  for (const DriveMapping& mapping : drives_) {
    if (mapping.letter - 'A' == drive) return &mapping;
  }
  return nullptr;
}

int DosServices::DriveIndexOf(char letter) const {
  int drive = DriveLetterIndex(letter);
  return drive >= 0 && (*state_)[drive].present ? drive : -1;
}

int DosServices::OwnerOf(const Text& hostPath, size_t* rootLength) const {
  int owner = -1;
  size_t best = 0;
  for (int drive = 0; drive < 26; ++drive) {
    const DriveState& state = (*state_)[drive];
    if (!state.present || !HostPathIsUnder(state.hostRoot, hostPath)) continue;
    size_t length = HostRootLength(state.hostRoot);
    if (owner < 0 || length > best) {
      owner = drive;
      best = length;
    }
  }
  if (rootLength) *rootLength = best;
  return owner;
}

bool DosServices::IsOtherDriveRoot(int drive, std::string_view hostDir,
                                   std::string_view name) const {
  // Whether hostDir + '/' + name is another drive's root, deeper than this
  // drive's own, compared in place (asked for every entry a listing yields).
  size_t dirLength = HostRootLength(hostDir);
  size_t length = dirLength + 1 + name.size();
  for (int other : (*state_)[drive].longerRoots) {
    std::string_view candidate = (*state_)[other].hostRoot;
    if (candidate.size() != length) continue;
    if (candidate.substr(0, dirLength) == hostDir.substr(0, dirLength) &&
        candidate[dirLength] == '/' && candidate.substr(dirLength + 1) == name) {
      return true;
    }
  }
  return false;
}

std::vector<Text> DosServices::OtherRootsInside(char letter) const {
  std::vector<Text> roots;
  int drive = DriveIndexOf(letter);
  if (drive < 0) return roots;
  for (int other : (*state_)[drive].longerRoots) roots.push_back((*state_)[other].hostRoot);
  return roots;
}

Text DosServices::HostPathOfParts(int drive, const std::vector<Text>& parts) const {
  Text path = (*state_)[drive].hostRoot;
  for (const Text& part : parts) path = JoinHostPath(path, part);
  return path;
}

const Text& DosServices::DriveHostPath(int drive) {
  DriveState& state = (*state_)[drive];
  if (!state.hostPathKnown) {
    state.hostPath = HostPathOfParts(drive, state.parts);
    state.hostPathKnown = true;
  }
  return state.hostPath;
}

Text DosServices::DosForm(int drive, const std::vector<Text>& parts, bool shortForm) {
  Text form = Text(1, static_cast<char>('A' + drive)) + ":\\";
  std::vector<Text> walked;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) form += '\\';
    form += shortForm ? AliasOf(HostPathOfParts(drive, walked), parts[i]) : parts[i];
    walked.push_back(parts[i]);
  }
  return form;
}

DosCode DosServices::DosPathOfHost(const Text& hostPath, Text* out) {
  size_t rootLength = 0;
  int owner = OwnerOf(hostPath, &rootLength);
  if (owner < 0) return kDosPathNotFound;
  std::vector<Text> parts = HostComponents(std::string_view(hostPath).substr(rootLength));
  for (const Text& part : parts) {
    if (!IsListableName(part)) return kDosPathNotFound;
  }
  *out = DosForm(owner, parts, false);
  return kDosOk;
}

Text DosServices::EnvironmentValue(const Text& name) const {
  return EnvironmentEntry(host_.Environment(), UpperText(name, caseMap_));
}

bool DosServices::EnvironmentHas(const Text& name) const {
  Text wanted = UpperText(name, caseMap_);
  for (const Text& entry : host_.Environment()) {
    if (entry.size() > wanted.size() && entry.compare(0, wanted.size(), wanted) == 0 &&
        entry[wanted.size()] == '=') {
      return true;
    }
  }
  return false;
}

DosCode DosServices::ProgramPath(Text* out) {
  out->clear();
  Text host;
  if (DosCode code = host_.ReadExecutablePath(&host)) return code;
  // A path with a name no DOS path can hold has no DOS form: the text is
  // empty, as for a program started from nowhere.
  if (DosPathOfHost(host, out) != kDosOk) return kDosOk;
  // A path without an 8.3 form stays in its long form.
  if (!longNames_) (void)ShortPathName(true, *out, out);
  return kDosOk;
}

Text DosServices::TranslateHostSyntax(const Text& arg) {
  if (arg.empty() || arg[0] != '/') {
    Text out = arg;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  std::vector<Text> parts;
  for (Text& part : HostComponents(arg)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  // The longest prefix that exists is resolved through symbolic links; the
  // rest is appended as written.
  size_t existing = parts.size();
  Text real;
  for (;; --existing) {
    Text prefix;
    for (size_t i = 0; i < existing; ++i) prefix += "/" + parts[i];
    if (host_.RealPath(prefix.empty() ? Text("/") : prefix, &real) == kDosOk) break;
    if (existing == 0) {
      real = "/";
      break;
    }
  }
  size_t rootLength = 0;
  int owner = OwnerOf(real, &rootLength);
  if (owner < 0) owner = current_;
  std::vector<Text> dosParts = HostComponents(std::string_view(real).substr(rootLength));
  std::vector<Text> rest(parts.begin() + static_cast<std::ptrdiff_t>(existing), parts.end());
  // A host name that cannot be written as a DOS path (a '\' inside would
  // read as two names) becomes a mark that names nothing, so that the path
  // fails as a missing one (3) in every service instead of naming another.
  for (std::vector<Text>* names : {&dosParts, &rest}) {
    for (Text& name : *names) {
      if (!IsListableName(name)) name = kUnreachableName;
    }
  }
  Text out = DosForm(owner, dosParts, false);
  // A path without an 8.3 form stays in its long form.
  if (!longNames_) (void)ShortPathName(true, out, &out);
  for (const Text& name : rest) {
    if (out.back() != '\\') out += '\\';
    out += name;
  }
  return out;
}

}  // namespace zev::platform
