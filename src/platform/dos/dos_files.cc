// DosServices: the store's file services and the other file operations on
// DOS paths, delegated to the host once the path is resolved.
#include <algorithm>

#include "platform/dos/dos_internal.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {

namespace {

// Carries out file operations on DOS paths in one of two ways. When the directory part of a path
// is the one pinned by HoldFilesDirectory, HeldFor yields that directory and the bare name, and
// the held directory does the work. Otherwise Resolve turns the path into a host path for host_.
// On that second way, operations that can add or remove a name also drop the cached listing of its
// directory through ForgetTable, so later lookups read it afresh.
constexpr size_t kMaxFileHead = 256;

Text Joined(const Text& dir, const Text& name) { return JoinHostPath(dir, name); }

}  // namespace

// Codes without a phrase here, such as kDosSharingViolation, come out as "DOS error" and their
// number.
Text DosCodeReason(DosCode code) {
  switch (code) {
    case kDosFileNotFound:
      return "No such file or directory";
    case kDosPathNotFound:
      return "No such directory";
    case kDosTooManyOpenFiles:
      return "Too many open files";
    case kDosAccessDenied:
      return "Permission denied";
    case kDosInvalidHandle:
      return "Bad file descriptor";
    case kDosInsufficientMemory:
      return "Cannot allocate memory";
    case kDosDriveNotReady:
      return "Input/output error";
    default:
      return "DOS error " + DecimalText(code);
  }
}

// The old hold is released first, so any failure leaves nothing held and paths go through Resolve
// again. The text of dosDir is kept exactly as given, because HeldFor compares against it.
DosCode DosServices::HoldFilesDirectory(const Text& dosDir) {
  held_.reset();
  heldDir_.clear();
  Resolved r;
  if (DosCode code = Resolve(dosDir, false, &r)) return code;
  if (r.type != EntryType::kDirectory) return kDosPathNotFound;
  if (DosCode code = host_.OpenFilesDirectory(r.hostPath, &held_)) return code;
  heldDir_ = dosDir;
  return kDosOk;
}

DosCode DosServices::LstatHeld(const Text& name, HostStat* out) {
  if (held_ == nullptr) return kDosInvalidHandle;
  return held_->Lstat(name, out);
}

// Null means the caller must resolve the path itself. The directory part must equal heldDir_
// character for character: with "C:\DATA" held, "C:\DATA\ZEV.DAT" gives the name "ZEV.DAT", while
// "c:\data\ZEV.DAT" does not match. The pointer still belongs to held_ and ends with the next
// HoldFilesDirectory.
FilesDirectory* DosServices::HeldFor(const Text& path, Text* name) {
  if (held_ == nullptr) return nullptr;
  size_t last = path.find_last_of("\\/");
  Text dir;
  if (last != Text::npos) {
    // The separator stays after a drive or at the start ("C:\\", "\\").
    bool keep = last == 0 || (last == 2 && path[1] == ':');
    // "C:\ZEV.DAT" has its last separator at 2 and gives "C:\"; "C:\DATA\ZEV.DAT" has it at 7 and
    // gives "C:\DATA".
    dir = path.substr(0, keep ? last + 1 : last);
  }
  if (dir != heldDir_) return nullptr;
  *name = last == Text::npos ? path : path.substr(last + 1);
  if (name->empty()) return nullptr;
  return held_.get();
}

Text UnableToReadLine(const Text& what, DosCode code) {
  return "\xFE Unable to read " + what + ": " + DosCodeReason(code);
}

// Resolve may leave the last name missing, with hostPath and parts standing at its directory; the
// name is then appended to both. On success parts therefore ends in the file's name whether or not
// it exists, and callers may pop it to get the directory.
DosCode DosServices::ResolveFileForCreate(const Text& path, Resolved* out) {
  if (DosCode code = Resolve(path, true, out)) return code;
  if (out->exists) {
    if (out->type == EntryType::kDirectory) return kDosAccessDenied;
    return kDosOk;
  }
  if (!IsListableName(out->lastName)) return kDosPathNotFound;
  out->hostPath = Joined(out->hostPath, out->lastName);
  out->parts.push_back(out->lastName);
  return kDosOk;
}

DosCode DosServices::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  Text name;
  if (FilesDirectory* held = HeldFor(path, &name)) return held->CreateFile(name, out);
  Resolved r;
  if (DosCode code = ResolveFileForCreate(path, &r)) return code;
  DosCode code = host_.CreateFile(r.hostPath, out);
  // Without its last name, parts names the containing directory. The listing is dropped even when
  // the host reports a failure.
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

DosCode DosServices::OpenFile(const Text& path, OpenMode mode, bool exclusive,
                              std::unique_ptr<File>* out) {
  Text name;
  if (FilesDirectory* held = HeldFor(path, &name)) {
    return held->OpenFile(name, mode, exclusive, out);
  }
  Resolved r;
  // The file must already exist, so no name is added and no listing needs dropping.
  if (DosCode code = Resolve(path, false, &r)) return code;
  if (r.type == EntryType::kDirectory) return kDosAccessDenied;
  return host_.OpenFile(r.hostPath, mode, exclusive, out);
}

DosCode DosServices::DeleteFile(const Text& path) {
  Text name;
  if (FilesDirectory* held = HeldFor(path, &name)) return held->DeleteFile(name);
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  // Empty parts mean the root of a drive, which has no name to delete; pop_back below also needs
  // at least one part.
  if (r.parts.empty()) return kDosAccessDenied;
  DosCode code = host_.DeleteFile(r.hostPath);
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

DosCode DosServices::RenameFile(const Text& from, const Text& to) {
  Text fromName;
  Text toName;
  FilesDirectory* held = HeldFor(from, &fromName);
  // Both names must lie in the held directory; if just one does, both paths are resolved.
  if (held != nullptr && HeldFor(to, &toName) == held) return held->RenameFile(fromName, toName);
  Resolved source;
  if (DosCode code = Resolve(from, false, &source)) return code;
  if (source.parts.empty()) return kDosAccessDenied;
  Resolved target;
  if (DosCode code = ResolveFileForCreate(to, &target)) return code;
  // DOS drives are compared, not host file systems, so two drives on one host file system still
  // refuse the rename.
  if (target.drive != source.drive) return kDosNotSameDevice;
  DosCode code = host_.RenameFile(source.hostPath, target.hostPath);
  source.parts.pop_back();
  target.parts.pop_back();
  ForgetTable(HostPathOfParts(source.drive, source.parts));
  ForgetTable(HostPathOfParts(target.drive, target.parts));
  return code;
}

DosCode DosServices::SyncDirectory(const Text& path) {
  if (held_ != nullptr && path == heldDir_) return held_->SyncDirectory();
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  if (r.type != EntryType::kDirectory) return kDosPathNotFound;
  return host_.SyncDirectory(r.hostPath);
}

DosCode DosServices::OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) {
  Text name;
  if (FilesDirectory* held = HeldFor(path, &name)) return held->OpenLockFile(name, out);
  Resolved r;
  // Resolved as for a create, since the lock file need not exist beforehand.
  if (DosCode code = ResolveFileForCreate(path, &r)) return code;
  DosCode code = host_.OpenLockFile(r.hostPath, out);
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

DosCode DosServices::ReadFileHead(const Text& dosPath, size_t maxBytes, Text* out) {
  // Cleared first, so a refusal below does not leave the text of an earlier call.
  out->clear();
  Resolved r;
  if (DosCode code = Resolve(dosPath, false, &r)) return code;
  // Refuses directories and special files before the host opens anything; reading a FIFO could
  // block.
  if (r.type != EntryType::kFile) return kDosAccessDenied;
  // A request for 1000 bytes is cut to 256, one for 10 stays 10.
  return host_.ReadFileHead(r.hostPath, std::min(maxBytes, kMaxFileHead), out);
}

DosCode DosServices::SetFileAttributes(const Text& dosPath, uint8_t attributes) {
  Resolved r;
  if (DosCode code = Resolve(dosPath, false, &r)) return code;
  return host_.SetFileAttributes(r.hostPath, attributes);
}

}  // namespace zev::platform
