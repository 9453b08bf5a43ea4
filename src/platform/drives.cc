/*
 * Turns drive letters and host directories into a drive class by way of the file system behind
 * them, then tests that class against the run's options. The mount table and the ZEVSKIP patterns
 * are loaded on first use under one mutex and kept, while ZEVREM and the drive map are fetched at
 * each call. The constructor registers a callback with the DOS services, through which they ask
 * about system directories.
 */
#include "platform/drives.h"

#include <cstdint>

namespace zev::platform {
namespace {

int LetterIndex(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper - 'A';
}

}  // namespace

Drives::Drives(DosServices& dos, const Settings& settings) : dos_(dos), settings_(settings) {
  // The callback holds a bare `this`, so the destructor has to take it out again, and `dos` must
  // outlive this object.
  dos_.SetSystemDirectoryTest([this](const Text& hostPath) { return IsSystemDirectory(hostPath); });
}

Drives::~Drives() { dos_.SetSystemDirectoryTest(nullptr); }

const std::vector<MountEntry>& Drives::Mounts() {
  // Read once; never changed afterwards, so the reference stays good.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!mounts_) {
    mounts_ = dos_.host().Mounts();
    for (size_t k = 0; k < mounts_->size(); ++k) mountPoints_[(*mounts_)[k].mountPoint] = k;
  }
  return *mounts_;
}

DriveClass Drives::ClassifyDrive(char letter) {
  if (!IsDriveLetter(letter)) return DriveClass::NoSuchDrive;
  // No drive letter is a phantom here: each maps one host directory.
  DriveFacts facts = FactsOfDrive(letter, dos_.Drives(), Mounts(), dos_.host());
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
  return FactsOfDrive(letter, dos_.Drives(), Mounts(), dos_.host()).cdromLetter;
}

bool Drives::DriveIsEligible(char letter, Text* saved) {
  uint8_t upper = UpperChar(static_cast<uint8_t>(letter), settings_.CaseMap);
  char l = static_cast<char>(upper);
  // Position does not matter: a value of "DE" refuses both D and E.
  Text excluded = UpperText(dos_.EnvironmentValue("ZEVREM"), settings_.CaseMap);
  if (!excluded.empty() && excluded.find(l) != Text::npos) return false;

  DriveClass c = ClassifyDrive(l);
  if (!DriveClassTaken(c, settings_.IncludeFloppyDrives, settings_.IncludeCdromDrives)) {
    return false;
  }
  // Kept whole: this is the directory the caller changes back to.
  *saved = dos_.GetCurrentDirectory(static_cast<uint8_t>(LetterIndex(l) + 1), SIZE_MAX);
  Text root = Text(1, l) + ":\\";
  return dos_.ChangeDirectory(root) == kDosOk;
}

bool Drives::IsSystemDirectory(const Text& hostPath) {
  {
    // The lock ends with this block because Mounts() below takes the same non-recursive mutex;
    // still holding it there would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!skip_) skip_.emplace(dos_.EnvironmentValue("ZEVSKIP"));
  }
  if (!skip_->Empty() && skip_->Skips(hostPath)) {
    bool driveRoot = false;
    for (const DriveMapping& d : dos_.Drives()) driveRoot = driveRoot || d.hostRoot == hostPath;
    // A pattern that matches a drive's own root decides nothing; the mount test below still does.
    if (!driveRoot) return true;
  }
  const std::vector<MountEntry>& mounts = Mounts();
  auto it = mountPoints_.find(hostPath);
  if (it == mountPoints_.end()) return false;
  const MountEntry& m = mounts[it->second];
  FileSystemKind kind = KindOfFileSystem(m.fsType);
  bool removable = kind == FileSystemKind::kDisk && dos_.host().IsRemovable(m.major, m.minor);
  // Classified as the root of a drive of its own would be.
  DriveFacts facts = FactsOfFileSystem('A', kind, removable);
  // One file system is judged alone here, so its own CD-ROM flag stands in for the scan over all
  // drives.
  facts.cdromExtensionsPresent = facts.cdromLetter;
  DriveClass c = platform::ClassifyDrive('A', facts);
  return !DriveClassTaken(c, settings_.IncludeFloppyDrives, settings_.IncludeCdromDrives);
}

}  // namespace zev::platform
