// The tree listing of a host without descriptors: an opened directory is its
// host path, and each question looks the whole path up again.
#include "platform/host.h"

namespace zev::platform {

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
