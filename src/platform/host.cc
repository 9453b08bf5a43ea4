// The tree listing and the held files directory of a host without
// descriptors: an opened directory is its host path, and each question looks
// the whole path up again.
#include "platform/host.h"

namespace zev::platform {

namespace {

// A files directory held by its path: every name is looked up again below
// it, and one that is a symbolic link is never opened through.
class PathFilesDirectory : public FilesDirectory {
 public:
  PathFilesDirectory(Host& host, Text path) : host_(host), path_(std::move(path)) {}

  DosCode Lstat(const Text& name, HostStat* out) override { return host_.Lstat(At(name), out); }
  DosCode CreateFile(const Text& name, std::unique_ptr<File>* out) override {
    return host_.CreateFile(At(name), out);
  }
  DosCode OpenFile(const Text& name, OpenMode mode, bool exclusive,
                   std::unique_ptr<File>* out) override {
    if (DosCode code = NotALink(name)) return code;
    return host_.OpenFile(At(name), mode, exclusive, out);
  }
  DosCode DeleteFile(const Text& name) override { return host_.DeleteFile(At(name)); }
  DosCode RenameFile(const Text& from, const Text& to) override {
    return host_.RenameFile(At(from), At(to));
  }
  DosCode SyncDirectory() override { return host_.SyncDirectory(path_); }
  DosCode OpenLockFile(const Text& name, std::unique_ptr<LockFile>* out) override {
    if (DosCode code = NotALink(name)) return code;
    return host_.OpenLockFile(At(name), out);
  }

 private:
  // "/" and a drive's root ("D:/") end in their separator already.
  Text At(const Text& name) const {
    return path_.back() == '/' ? path_ + name : path_ + "/" + name;
  }
  // 5 for a name that is a symbolic link; else 0 (a missing name is the
  // caller's to report).
  DosCode NotALink(const Text& name) {
    HostStat st;
    return host_.Lstat(At(name), &st) == kDosOk && st.type == EntryType::kSymlink
               ? DosCode{kDosAccessDenied}
               : DosCode{kDosOk};
  }

  Host& host_;
  Text path_;
};

}  // namespace

DosCode Host::OpenFilesDirectory(const Text& path, std::unique_ptr<FilesDirectory>* out) {
  out->reset();
  HostStat st;
  if (DosCode code = Stat(path, &st)) return code;
  if (st.type != EntryType::kDirectory) return kDosPathNotFound;
  *out = std::make_unique<PathFilesDirectory>(*this, path);
  return kDosOk;
}

DosCode Host::OpenTreeDirectory(HostDirectory* parent, const Text& name,
                                std::unique_ptr<HostDirectory>* out, bool* enterable) {
  out->reset();
  *enterable = false;
  Text path = name;
  if (parent != nullptr) {
    path = parent->path();
    if (path.back() != '/') path += '/';
    path += name;
    // Never through a symbolic link below the parent.
    HostStat own;
    if (DosCode code = Lstat(path, &own)) return code;
    if (own.type != EntryType::kDirectory) return kDosPathNotFound;
  }
  if (!CanEnter(path)) return kDosAccessDenied;
  *enterable = true;
  *out = std::make_unique<HostDirectory>(std::move(path));
  return kDosOk;
}

DosCode Host::ReadTreeDirectory(HostDirectory& directory, std::vector<HostEntry>* out) {
  return ListDirectory(directory.path(), out);
}

DosCode Host::ReadTreeFileHead(HostDirectory& directory, const Text& name, size_t maxBytes,
                               Text* out) {
  Text path = directory.path();
  if (path.back() != '/') path += '/';
  return ReadFileHead(path + name, maxBytes, out);
}

}  // namespace zev::platform
