// DosServices: the store's file services and the other file operations on
// DOS paths, delegated to the host once the path is resolved.
#include <algorithm>

#include "platform/dos_internal.h"
#include "platform/short_alias.h"

namespace zev::platform {

namespace {

// Caps a head read whatever the caller asks for: a maxBytes of 4096 becomes 256, while 100 stays
// 100.
constexpr size_t kMaxFileHead = 256;

// The root already ends in its separator, so "/" and "a" give "/a" rather than "//a".
Text Joined(const Text& dir, const Text& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

// Codes without a case of their own, such as kDosNotSameDevice, come out as their decimal number.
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

Text UnableToReadLine(const Text& what, DosCode code) {
  return "\xFE Unable to read " + what + ": " + DosCodeReason(code);
}

// Accepts a path whose last name may not exist yet. For a new name, the host path from Resolve is
// still that of the parent directory, so the name is added to both hostPath and parts. On success
// the two therefore name the file itself, whether it exists or not, and callers can pop the last
// part to get its directory.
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
  Resolved r;
  if (DosCode code = ResolveFileForCreate(path, &r)) return code;
  DosCode code = host_.CreateFile(r.hostPath, out);
  // Without the file's own name, parts stands for the containing directory, whose table is dropped
  // even when the host call failed.
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

DosCode DosServices::OpenFile(const Text& path, OpenMode mode, bool exclusive,
                              std::unique_ptr<File>* out) {
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  if (r.type == EntryType::kDirectory) return kDosAccessDenied;
  return host_.OpenFile(r.hostPath, mode, exclusive, out);
}

DosCode DosServices::DeleteFile(const Text& path) {
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  // The root of a drive has no parts; refusing it here also keeps the pop_back below from running
  // on an empty list.
  if (r.parts.empty()) return kDosAccessDenied;
  DosCode code = host_.DeleteFile(r.hostPath);
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

// Both paths are resolved before the host is asked to change anything. An existing target file
// passes, leaving replacement to the host, but an existing target directory is refused.
DosCode DosServices::RenameFile(const Text& from, const Text& to) {
  Resolved source;
  if (DosCode code = Resolve(from, false, &source)) return code;
  if (source.parts.empty()) return kDosAccessDenied;
  Resolved target;
  if (DosCode code = ResolveFileForCreate(to, &target)) return code;
  if (target.drive != source.drive) return kDosNotSameDevice;
  DosCode code = host_.RenameFile(source.hostPath, target.hostPath);
  source.parts.pop_back();
  target.parts.pop_back();
  // A rename can take a name out of one directory and put it in another, so the tables of both are
  // dropped.
  ForgetTable(HostPathOfParts(source.drive, source.parts));
  ForgetTable(HostPathOfParts(target.drive, target.parts));
  return code;
}

DosCode DosServices::SyncDirectory(const Text& path) {
  Resolved r;
  if (DosCode code = Resolve(path, false, &r)) return code;
  if (r.type != EntryType::kDirectory) return kDosPathNotFound;
  return host_.SyncDirectory(r.hostPath);
}

DosCode DosServices::OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) {
  Resolved r;
  if (DosCode code = ResolveFileForCreate(path, &r)) return code;
  DosCode code = host_.OpenLockFile(r.hostPath, out);
  // The lock file may be new, so its directory's table is dropped as in CreateFile.
  r.parts.pop_back();
  ForgetTable(HostPathOfParts(r.drive, r.parts));
  return code;
}

DosCode DosServices::ReadFileHead(const Text& dosPath, size_t maxBytes, Text* out) {
  out->clear();
  Resolved r;
  if (DosCode code = Resolve(dosPath, false, &r)) return code;
  if (r.type != EntryType::kFile) return kDosAccessDenied;
  return host_.ReadFileHead(r.hostPath, std::min(maxBytes, kMaxFileHead), out);
}

// Takes the directory as a host path and resolves just the name within it; out is cleared first,
// so a failed lookup leaves no old bytes.
DosCode DosServices::ReadFileHeadIn(char letter, const Text& hostDir, const Text& name,
                                    size_t maxBytes, Text* out) {
  out->clear();
  int drive = DriveIndexOf(letter);
  if (drive < 0) return kDosInvalidDrive;
  Resolved r;
  if (DosCode code = ResolveNameIn(drive, hostDir, name, &r)) return code;
  if (r.type != EntryType::kFile) return kDosAccessDenied;
  return host_.ReadFileHead(r.hostPath, std::min(maxBytes, kMaxFileHead), out);
}

// The entry's type is not tested, so directories reach the host as well as files.
DosCode DosServices::SetFileAttributes(const Text& dosPath, uint8_t attributes) {
  Resolved r;
  if (DosCode code = Resolve(dosPath, false, &r)) return code;
  return host_.SetFileAttributes(r.hostPath, attributes);
}

}  // namespace zev::platform
