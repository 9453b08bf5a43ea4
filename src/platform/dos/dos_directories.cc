// DosServices: the directory services of DOS and of Windows 95's long-name
// interface, and the path queries. A path the DOS services would cut
// (longer than 127 characters) fails as a missing path, and a long form
// longer than 254 characters makes the long-name services fail, so that no
// service ever acts on a cut path.
#include <algorithm>

#include "platform/dos/dos_internal.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {

namespace {

// The drive whose unnameable directory `path` names (X:\:), or -1.
int UnnameableTextDrive(const Text& path) {
  if (path.size() != 4 || path[1] != ':' || path.compare(2, 2, kUnnameableDirectory) != 0) {
    return -1;
  }
  return DriveLetterIndex(path[0]);
}

Text UnnameableText(int drive) {
  return Text(1, static_cast<char>('A' + drive)) + ":" + kUnnameableDirectory;
}

}  // namespace

void DosServices::SyncHostDirectory() {
  // The host's current directory follows the current drive's. A directory
  // that went away leaves the drive at the nearest parent that still exists.
  DriveState& state = (*state_)[current_];
  if (state.unnameable && state.unnamedStart) {
    // No path leads back; the host's own hold does (a failure leaves the
    // host where it is, and the drive names nothing all the same).
    (void)host_.ReturnToUnnamedDirectory();
    return;
  }
  for (;;) {
    if (ChangeHostThroughLinks(DriveHostPath(current_)) == kDosOk || state.parts.empty()) break;
    state.parts.pop_back();
    state.hostPathKnown = false;
  }
  if (state.unnameable) {
    state.unnameable = !std::all_of(state.parts.begin(), state.parts.end(),
                                    [](const Text& name) { return IsListableName(name); });
  }
}

DosCode DosServices::ChangeHostThroughLinks(const Text& hostPath) {
  DosCode code = host_.ChangeDirectory(hostPath);
  if (code != kDosPathNotFound) return code;
  // The host does not follow a symbolic link in the last place (a walk is
  // never led off its tree by one); a path typed through one is entered by
  // the directory it leads to, whichever drive is current.
  Text real;
  if (host_.RealPath(hostPath, &real) != kDosOk || real == hostPath) return code;
  return host_.ChangeDirectory(real);
}

void DosServices::SelectDrive(int drive) {
  if (drive == current_) return;
  current_ = drive;
  SyncHostDirectory();
}

Text DosServices::CurrentHostDirectory() { return DriveHostPath(current_); }

bool DosServices::DirectoryIsGone(const Text& path) {
  Resolved r;
  if (Resolve(path, true, &r) != kDosOk) return false;
  if (r.exists) return r.type == EntryType::kFile;
  if (r.lastName.empty()) return false;
  const Text parent = HostPathOfParts(r.drive, r.parts);
  HostStat st;
  std::vector<HostEntry> entries;
  if (host_.Stat(parent, &st) != kDosOk || st.type != EntryType::kDirectory ||
      host_.ListDirectory(parent, &entries) != kDosOk || entries.empty()) {
    return false;
  }
  // The host itself says the name is missing (ENOENT) or not a directory on
  // the way (ENOTDIR).
  const DosCode own = host_.Lstat(JoinHostPath(parent, r.lastName), &st);
  return own == kDosFileNotFound || own == kDosPathNotFound;
}

DosCode DosServices::MakeHostDirectories(const Text& hostPath) {
  // Below "/" or a drive's root ("D:/").
  size_t rootLength = 0;
  if (!hostPath.empty() && hostPath[0] == '/') {
    rootLength = 1;
  } else if (hostPath.size() >= 3 && DriveLetterIndex(hostPath[0]) >= 0 && hostPath[1] == ':' &&
             hostPath[2] == '/') {
    rootLength = 3;
  } else {
    return kDosPathNotFound;
  }
  HostStat st;
  Text path = hostPath.substr(0, rootLength);
  for (std::string_view part : SplitWords(std::string_view(hostPath).substr(rootLength), "/")) {
    Text above = path;
    path = JoinHostPath(path, part);
    if (host_.Stat(path, &st) == kDosOk) {
      if (st.type != EntryType::kDirectory) return kDosPathNotFound;
      continue;
    }
    if (DosCode code = host_.MakePrivateDirectory(path)) return code;
    ForgetTable(above);
  }
  // Made by something else first (installing the shell functions makes the
  // same folder with the umask's mode): made private all the same.
  return host_.RestrictDirectoryToOwner(path);
}

std::optional<DosCode> DosServices::ChangeDirectoryStep(const Text& path, bool throughLinks) {
  DriveState& state = (*state_)[current_];
  if (path == "..") {
    // Nothing to look up: the parent is the DOS path less its last name, and
    // changing there is all the whole resolution would do.
    if (state.parts.empty() || state.unnameable) return std::nullopt;
    const Text& root = state.hostRoot;
    Text parent = DriveHostPath(current_);
    parent.resize(parent.size() - state.parts.back().size());
    if (parent.size() > root.size()) parent.pop_back();
    // The DOS parent of a directory entered through a link may be the link.
    if (DosCode code =
            throughLinks ? ChangeHostThroughLinks(parent) : host_.ChangeDirectory(parent)) {
      return code;
    }
    state.parts.pop_back();
    state.hostPath = std::move(parent);
    return kDosOk;
  }
  if (state.unnameable) return std::nullopt;  // resolved whole, which fails with 3
  // One name: its exact form is what the resolution tries first, and when
  // the host enters it, it is an existing directory reached through that
  // name, which is all the resolution would have found.
  if (path.find_first_of("\\/:") != Text::npos || !IsListableName(path) ||
      path.find_first_not_of('.') == Text::npos) {
    return std::nullopt;
  }
  const Text& dir = DriveHostPath(current_);
  if (IsOtherDriveRoot(current_, dir, path)) return std::nullopt;
  // A file system that enters a name in any case (or by its 8.3 name) does
  // not say how the directory spells it: only a name it lists as it is
  // takes the short way.
  if (host_.Naming().caseBlind && !ListsExactly(dir, path)) return std::nullopt;
  Text hostPath = dir;
  if (hostPath.back() != '/') hostPath += '/';
  hostPath += path;
  if (host_.ChangeDirectory(hostPath) != kDosOk) return std::nullopt;
  state.parts.push_back(path);
  state.hostPath = std::move(hostPath);
  return kDosOk;
}

DosCode DosServices::ReturnToUnnameable(int drive) {
  // The commands note the current directory and change back to it: the
  // text of an unnameable one takes the drive back there, never to its root.
  DriveState& state = (*state_)[drive];
  if (state.present && state.unnamedStart) {
    if (drive == current_) {
      if (DosCode code = host_.ReturnToUnnamedDirectory()) return code;
    }
    state.parts.clear();
    state.unnameable = true;
    state.hostPathKnown = false;
    return kDosOk;
  }
  if (!state.present || state.unnameableStart.empty()) return kDosPathNotFound;
  Text hostPath = HostPathOfParts(drive, state.unnameableStart);
  if (drive == current_) {
    if (DosCode code = host_.ChangeDirectory(hostPath)) return code;
  } else if (!host_.CanEnter(hostPath)) {
    return kDosAccessDenied;
  }
  state.parts = state.unnameableStart;
  state.unnameable = true;
  state.hostPath = std::move(hostPath);
  state.hostPathKnown = true;
  return kDosOk;
}

DosCode DosServices::ChangeDirectoryOfDrive(const Text& path, bool longLimit, bool throughLinks) {
  if (int drive = UnnameableTextDrive(path); drive >= 0) return ReturnToUnnameable(drive);
  // The steps of a walk, one name down or ".." up on the current drive, are
  // taken without resolving the path (a failed step down is resolved whole,
  // which reports why).
  if (!longLimit) {
    if (std::optional<DosCode> step = ChangeDirectoryStep(path, throughLinks)) return *step;
  }
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) {
    return code == kDosFileNotFound ? DosCode{kDosPathNotFound} : code;
  }
  if (r.type != EntryType::kDirectory) return kDosPathNotFound;
  if (longLimit && DosForm(r.drive, r.parts, false).size() > kMaxLongForm) return kDosPathNotFound;
  if (r.drive == current_) {
    // Resolved as a directory through links: the host enters it so too (a
    // walk's step never follows a link).
    if (DosCode code =
            throughLinks ? ChangeHostThroughLinks(r.hostPath) : host_.ChangeDirectory(r.hostPath)) {
      return code;
    }
  } else if (!host_.CanEnter(r.hostPath)) {
    return kDosAccessDenied;
  }
  DriveState& state = (*state_)[r.drive];
  state.parts = std::move(r.parts);
  state.unnameable = false;
  state.hostPath = std::move(r.hostPath);
  state.hostPathKnown = true;
  return kDosOk;
}

DosCode DosServices::ChangeDirectory(const Text& path) {
  if (path.empty()) return kDosOk;
  if (path.size() >= 2 && path[1] == ':') {
    int drive = DriveIndexOf(path[0]);
    if (drive < 0) return kDosInvalidDrive;
    SelectDrive(drive);
    if (path.size() == 2) return kDosOk;
  }
  if (path.size() > kDosPathLimit) return kDosPathNotFound;
  return ChangeDirectoryOfDrive(path, false, true);
}

DosCode DosServices::LongChangeDirectory(const Text& path) {
  if (path.empty()) return kDosPathNotFound;
  return ChangeDirectoryOfDrive(path, true, true);
}

DosCode DosServices::WalkStep(const Text& name) {
  if (name.size() > kDosPathLimit) return kDosPathNotFound;
  return ChangeDirectoryOfDrive(name, false, false);
}

Text DosServices::GetCurrentDirectory(uint8_t drive, size_t maxLen) {
  int index = drive == 0 ? current_ : drive - 1;
  if (index < 0 || index >= 26 || !(*state_)[index].present) {
    return CutText(Text(1, static_cast<char>('A' + index)) + ":\\", maxLen);
  }
  if ((*state_)[index].unnameable) return CutText(UnnameableText(index), maxLen);
  return CutText(DosForm(index, (*state_)[index].parts, true), maxLen);
}

DosCode DosServices::LongGetCurrentDirectory(uint8_t drive, Text* out) {
  int index = drive == 0 ? current_ : drive - 1;
  *out = Text(1, static_cast<char>('A' + index)) + ":\\";
  if (index < 0 || index >= 26 || !(*state_)[index].present) return kDosInvalidDrive;
  if ((*state_)[index].unnameable) {
    *out = UnnameableText(index);
    return kDosOk;
  }
  Text form = DosForm(index, (*state_)[index].parts, false);
  if (form.size() > kMaxLongForm) return kDosPathNotFound;
  *out = std::move(form);
  return kDosOk;
}

DosCode DosServices::MakeDirectoryChecked(const Text& path, bool dosNames) {
  Resolved r;
  if (DosCode code = Resolve(path, true, &r)) return code;
  if (r.exists) return kDosAccessDenied;
  Text name = dosNames ? UpperSingleByteText(r.lastName, caseMap_) : r.lastName;
  if (!IsListableName(name) || (dosNames && !IsValid83(name))) return kDosPathNotFound;
  if (!dosNames) {
    Text form = DosForm(r.drive, r.parts, false);
    if (form.size() + (r.parts.empty() ? 0 : 1) + name.size() > kMaxLongForm) {
      return kDosPathNotFound;
    }
  }
  Text hostPath = JoinHostPath(r.hostPath, name);
  DosCode code = host_.MakeDirectory(hostPath);
  ForgetTable(r.hostPath);
  return code;
}

DosCode DosServices::MakeDirectory(const Text& path) {
  if (path.size() > kDosPathLimit) return kDosPathNotFound;
  return MakeDirectoryChecked(path, !longNames_);
}

DosCode DosServices::LongMakeDirectory(const Text& path) {
  return MakeDirectoryChecked(path, false);
}

DosCode DosServices::RemoveDirectoryChecked(const Text& path, bool longLimit) {
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) {
    return code == kDosFileNotFound ? DosCode{kDosPathNotFound} : code;
  }
  HostStat st;
  if (DosCode code = host_.Lstat(r.hostPath, &st)) return code;
  if (st.type != EntryType::kDirectory) return kDosPathNotFound;
  if (r.parts.empty()) return kDosAccessDenied;
  if (longLimit && DosForm(r.drive, r.parts, false).size() > kMaxLongForm) return kDosPathNotFound;
  // As on DOS, the current directory of any drive cannot be removed.
  Text target;
  if (host_.RealPath(r.hostPath, &target) != kDosOk) target = r.hostPath;
  for (int drive = 0; drive < 26; ++drive) {
    const DriveState& state = (*state_)[drive];
    if (!state.present) continue;
    Text current;
    if (host_.RealPath(HostPathOfParts(drive, state.parts), &current) == kDosOk &&
        current == target) {
      return kDosAccessDenied;
    }
  }
  DosCode code = host_.RemoveDirectory(r.hostPath);
  std::vector<Text> parent(r.parts.begin(), r.parts.end() - 1);
  ForgetTable(HostPathOfParts(r.drive, parent));
  return code;
}

DosCode DosServices::RemoveDirectory(const Text& path) {
  if (path.size() > kDosPathLimit) return kDosPathNotFound;
  return RemoveDirectoryChecked(path, false);
}

DosCode DosServices::LongRemoveDirectory(const Text& path) {
  return RemoveDirectoryChecked(path, true);
}

DosCode DosServices::PathName(bool keepSubst, const Text& path, bool shortForm, Text* out) {
  if (path.empty()) return kDosPathNotFound;
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  int drive = r.drive;
  std::vector<Text> parts = std::move(r.parts);
  if (!keepSubst) {
    // The drive that truly holds the path: the owner of its host path (a
    // letter the system's SUBST made shows its target's paths as its own).
    Text hostPath = r.hostPath;
    const DriveState& state = (*state_)[drive];
    if (!state.substTarget.empty()) {
      hostPath = state.substTarget;
      for (const Text& part : parts) hostPath = JoinHostPath(hostPath, part);
    }
    size_t rootLength = 0;
    int owner = OwnerOf(hostPath, &rootLength);
    if (owner >= 0 && owner != drive) {
      drive = owner;
      parts = DosComponents(std::string_view(hostPath).substr(rootLength));
    }
  }
  Text form = DosForm(drive, parts, shortForm);
  if (form.size() > kMaxLongForm) return kDosPathNotFound;
  *out = std::move(form);
  return kDosOk;
}

DosCode DosServices::LongPathName(bool keepSubst, const Text& path, Text* out) {
  return PathName(keepSubst, path, false, out);
}

DosCode DosServices::ShortPathName(bool keepSubst, const Text& path, Text* out) {
  return PathName(keepSubst, path, true, out);
}

bool DosServices::FileExists(const Text& path) {
  if (path.empty() || path.size() > kLongPathLimit) return false;
  Text name;
  if (FilesDirectory* held = HeldFor(path, &name)) {
    HostStat st;
    return held->Lstat(name, &st) == kDosOk && st.type == EntryType::kFile;
  }
  Resolved r;
  if (Resolve(path, false, &r) != kDosOk || r.type != EntryType::kFile) return false;
  // The name itself, not what a link under it points to: a link planted
  // beside the database is no file of it.
  HostStat st;
  return host_.Lstat(r.hostPath, &st) == kDosOk && st.type == EntryType::kFile;
}

bool DosServices::DirectoryExists(const Text& path) {
  // Decided without changing anything, which leaves every drive and
  // directory as it was (the DOS way changes and changes back).
  if (path.empty()) return true;
  if (path.size() > kLongPathLimit) return false;
  if (path.size() >= 2 && path[1] == ':') {
    if (DriveIndexOf(path[0]) < 0) return false;
    if (path.size() == 2) return true;
  }
  Resolved r;
  return Resolve(path, false, &r) == kDosOk && r.type == EntryType::kDirectory &&
         host_.CanEnter(r.hostPath);
}

DosCode DosServices::HostPathOf(const Text& dosPath, Text* out) {
  Resolved r;
  if (DosCode code = Resolve(dosPath, false, &r)) return code;
  *out = r.hostPath;
  return kDosOk;
}

}  // namespace zev::platform
