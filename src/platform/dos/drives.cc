#include "platform/dos/drives.h"

#include <cstdint>

#include "platform/dos/short_alias.h"

namespace zev::platform {
namespace {

int LetterIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper - 'A';
}

uint64_t DeviceKey(uint32_t major, uint32_t minor) { return (uint64_t{major} << 32) | minor; }

}  // namespace

Drives::Drives(DosServices& dos, const Settings& settings) : dos_(dos), settings_(settings) {
  dos_.SetSystemDirectoryTest([this](const Text& hostPath) { return IsSystemDirectory(hostPath); });
}

Drives::~Drives() { dos_.SetSystemDirectoryTest(nullptr); }

DosCode Drives::LoadFacts(Text* what) {
  if (DosCode code = dos_.DriveMapFailure(what)) return code;
  const HostFacts& facts = Facts();
  *what = facts.what;
  return facts.code;
}

const Drives::HostFacts& Drives::Facts() {
  MutexLock lock(&mutex_);
  if (facts_) return *facts_;
  HostFacts f;
  Host& host = dos_.host();
  // The system's own letters carry their kinds (DriveMapping::systemKind):
  // there is no mount table to read.
  if (host.HasSystemDrives()) {
    facts_ = std::move(f);
    return *facts_;
  }
  f.code = host.ReadMounts(&f.mounts);
  if (f.code != kDosOk) f.what = "the mount table";
  for (size_t k = 0; f.code == kDosOk && k < f.mounts.size(); ++k) {
    const MountEntry& m = f.mounts[k];
    uint64_t key = DeviceKey(m.major, m.minor);
    if (KindOfFileSystem(m.fsType) != FileSystemKind::kDisk || f.removable.count(key) != 0) {
      continue;
    }
    bool removable = false;
    f.code = host.ReadRemovable(m.major, m.minor, &removable);
    if (f.code != kDosOk) {
      f.what =
          "the removable flag of device " + std::to_string(m.major) + ":" + std::to_string(m.minor);
    }
    f.removable[key] = removable;
  }
  if (f.code != kDosOk) {
    f.mounts.clear();
    f.removable.clear();
  }
  for (size_t k = 0; k < f.mounts.size(); ++k) f.mountPoints[f.mounts[k].mountPoint] = k;
  facts_ = std::move(f);
  return *facts_;
}

const SkipList& Drives::Skip() {
  MutexLock lock(&mutex_);
  if (!skip_) {
    skip_.emplace(SkipList::OfVariable(dos_.EnvironmentHas("ZEVSKIP"),
                                       dos_.EnvironmentValue("ZEVSKIP"),
                                       dos_.host().Naming().driveLetterPaths));
  }
  return *skip_;
}

RemovableTest Drives::KnownRemovable(const HostFacts& facts) {
  return [&facts](uint32_t major, uint32_t minor, bool* out) {
    auto found = facts.removable.find(DeviceKey(major, minor));
    *out = found != facts.removable.end() && found->second;
    return kDosOk;
  };
}

DriveClass Drives::ClassifyDrive(char letter) {
  if (!IsDriveLetter(letter)) return DriveClass::NoSuchDrive;
  const HostFacts& host = Facts();
  if (host.code != kDosOk) return DriveClass::NoSuchDrive;
  // No drive letter is a phantom here: each maps one host directory.
  DriveFacts facts;
  if (FactsOfDrive(letter, dos_.Drives(), host.mounts, dos_.host(), KnownRemovable(host), &facts) !=
      kDosOk) {
    return DriveClass::NoSuchDrive;
  }
  facts.cdromExtensionsPresent = CdromExtensionsPresent();
  return platform::ClassifyDrive(letter, facts);
}

bool Drives::CdromExtensionsPresent() {
  for (const DriveMapping& d : dos_.Drives()) {
    if (IsCdromDrive(d.letter)) return true;
  }
  return false;
}

bool Drives::IsCdromDrive(char letter) {
  const HostFacts& host = Facts();
  if (host.code != kDosOk) return false;
  DriveFacts facts;
  return FactsOfDrive(letter, dos_.Drives(), host.mounts, dos_.host(), KnownRemovable(host),
                      &facts) == kDosOk &&
         facts.cdromLetter;
}

bool Drives::DriveIsEligible(char letter, Text* saved, DosCode* failure) {
  if (failure != nullptr) *failure = kDosOk;
  uint8_t upper = UpperChar(static_cast<uint8_t>(letter), settings_.CaseMap);
  char l = static_cast<char>(upper);
  Text excluded = UpperText(dos_.EnvironmentValue("ZEVREM"), settings_.CaseMap);
  if (!excluded.empty() && excluded.find(l) != Text::npos) return false;

  DriveClass c = ClassifyDrive(l);
  if (!DriveClassTaken(c, settings_.IncludeFloppyDrives, settings_.IncludeCdromDrives)) {
    return false;
  }
  // Kept whole: this is the directory the caller changes back to.
  *saved = dos_.GetCurrentDirectory(static_cast<uint8_t>(LetterIndex(l) + 1), SIZE_MAX);
  Text root = Text(1, l) + ":\\";
  DosCode code = dos_.ChangeDirectory(root);
  if (failure != nullptr && (code == kDosTooManyOpenFiles || code == kDosInsufficientMemory)) {
    *failure = code;
  }
  return code == kDosOk;
}

bool Drives::IsSystemDirectory(const Text& hostPath) {
  // The user's choice of a drive's root outweighs the skip list's and the
  // bind mount's rule (another drive's root is left out of a walk anyway).
  bool driveRoot = false;
  for (const DriveMapping& d : dos_.Drives()) driveRoot = driveRoot || d.hostRoot == hostPath;
  const SkipList& skip = Skip();
  if (!driveRoot && !skip.Empty() && skip.Skips(hostPath)) return true;
  // A file system that marks its own system directories (Windows) has no
  // mount points for the rule below.
  if (dos_.host().Naming().ownAttributes) return false;
  const HostFacts& host = Facts();
  const std::vector<MountEntry>& mounts = host.mounts;
  auto it = host.mountPoints.find(hostPath);
  if (it == host.mountPoints.end()) return false;
  // The same tree shown a second time.
  if (!driveRoot && IsBindMount(mounts, it->second)) return true;
  const MountEntry& m = mounts[it->second];
  FileSystemKind kind = KindOfFileSystem(m.fsType);
  bool removable = false;
  if (kind == FileSystemKind::kDisk) (void)KnownRemovable(host)(m.major, m.minor, &removable);
  // Classified as the root of a drive of its own would be.
  DriveFacts facts = FactsOfFileSystem('A', kind, removable);
  facts.cdromExtensionsPresent = facts.cdromLetter;
  DriveClass c = platform::ClassifyDrive('A', facts);
  return !DriveClassTaken(c, settings_.IncludeFloppyDrives, settings_.IncludeCdromDrives);
}

bool Drives::WalkSkips(const Text& hostPath) {
  Text what;
  if (LoadFacts(&what) != kDosOk) return true;
  // The drive that holds it: the longest root that is a leading part of it.
  const DriveMapping* drive = nullptr;
  for (const DriveMapping& d : dos_.Drives()) {
    bool holds = HostPathIsUnder(d.hostRoot, hostPath);
    if (holds && (drive == nullptr || d.hostRoot.size() > drive->hostRoot.size())) drive = &d;
  }
  if (drive == nullptr || drive->substituted) return true;
  Text excluded = UpperText(dos_.EnvironmentValue("ZEVREM"), settings_.CaseMap);
  if (excluded.find(drive->letter) != Text::npos) return true;
  if (!DriveClassTaken(ClassifyDrive(drive->letter), settings_.IncludeFloppyDrives,
                       settings_.IncludeCdromDrives)) {
    return true;
  }
  // Every directory from the drive's root down to the path itself (and, on
  // a file system that marks them, the system directories its listing
  // leaves out).
  const bool ownAttributes = dos_.host().Naming().ownAttributes;
  size_t at = HostRootLength(drive->hostRoot);
  while (at < hostPath.size()) {
    size_t next = hostPath.find('/', at + 1);
    if (next == Text::npos) next = hostPath.size();
    std::string_view name = std::string_view(hostPath).substr(at + 1, next - at - 1);
    if (!name.empty()) {
      Text directory = hostPath.substr(0, next);
      if (!IsListableName(name) || IsSystemDirectory(directory)) return true;
      uint8_t attributes = 0;
      if (ownAttributes && dos_.host().ReadOwnAttributes(directory, &attributes) == kDosOk &&
          (attributes & kAttrSystem) != 0) {
        return true;
      }
    }
    at = next;
  }
  return false;
}

}  // namespace zev::platform
