/*
 * Keeps a host's file system in memory as a tree of nodes under one root. The file and directory
 * calls resolve their path with Walk, which applies set failures, links and permissions and gives
 * back the node, its parent and its name; they then check type, holds and rights before changing
 * the tree. The calls that add entries or set owner and mode use Ensure, which builds missing
 * parts and checks nothing. File contents live in a FileData shared by the node and its handles,
 * so a handle keeps working after its name is deleted or replaced.
 */
#include "platform/memory/memory_host.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <set>

namespace zev::platform {

// Shared and not owned by the node alone: two LockFile objects opened on one path find each
// other's locks here, and the last owner to go frees it.
struct MemoryHost::FileData {
  FileData() : ino(++lastIno) {}
  std::string bytes;
  bool held = false;  // an exclusive handle is open
  // The file's identity: its own number, and a count of the changes made to
  // it that stands for both of its times.
  uint64_t ino;
  int64_t changes = 0;
  // The owner and permission bits of the file's node, kept in step with it,
  // for what an open file tells of itself.
  uint32_t uid = 0;
  uint32_t mode = 0644;
  static inline uint64_t lastIno = 0;
  // The locks of a lock file, per byte: the holder of the exclusive lock (0
  // for none) and the holders of shared ones, by the id of their LockFile.
  std::array<int, 3> exclusiveHolder{};
  std::array<std::set<int>, 3> sharedHolders;
  // Ids start at 1 because 0 in exclusiveHolder means that nobody holds the lock.
  int nextHolder = 1;
};

// One entry of the tree. A directory owns its children, so erasing an entry frees everything below
// it and leaves Node pointers into it dangling. For a file data must be set, as Open and others
// read it without a test once type is kFile.
struct MemoryHost::Node {
  EntryType type = EntryType::kDirectory;
  uint32_t uid = 0;
  uint32_t mode = 0755;
  uint64_t ino = 0;
  int64_t mtime = 0;
  Text shortName;                                  // the file system's own 8.3 name
  uint8_t attributes = 0;                          // the file system's own DOS bits
  Text target;                                     // symbolic links
  std::shared_ptr<FileData> data;                  // files
  std::map<Text, std::unique_ptr<Node>> children;  // directories
};

namespace {

constexpr uint32_t kExecute = 1;
constexpr uint32_t kWrite = 2;
constexpr uint32_t kRead = 4;

Text AsciiUpperCopy(std::string_view s) {
  Text out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::deque<Text> Components(std::string_view path) {
  std::deque<Text> parts;
  for (std::string_view part : SplitWords(path, "/")) parts.emplace_back(part);
  return parts;
}

// The top directory of a drive of a system with drive letters ("D:").
bool IsDriveName(std::string_view name) {
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// An absolute path: "/..." or, on a system with drive letters, "D:/...".
bool IsAbsolute(std::string_view path) {
  return (!path.empty() && path[0] == '/') ||
         (path.size() >= 3 && IsDriveName(path.substr(0, 2)) && path[2] == '/');
}

// An open handle. data_ doubles as the open state: Close empties it, and calls on a null data_
// answer kDosInvalidHandle.
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryHost::FileData> data, bool writable, bool exclusive);
  // A file still open when dropped is closed; nothing is left to report to.
  ~MemoryFile() override { (void)Close(); }
  [[nodiscard]] DosCode ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override;
  [[nodiscard]] DosCode WriteAt(uint64_t offset, const void* buf, size_t n,
                                size_t* written) override;
  [[nodiscard]] DosCode Size(uint64_t* size) override;
  [[nodiscard]] DosCode Truncate(uint64_t size) override;
  [[nodiscard]] DosCode Sync() override { return data_ ? kDosOk : kDosInvalidHandle; }
  [[nodiscard]] DosCode Close() override;
  [[nodiscard]] DosCode Identify(FileIdentity* out) override;
  [[nodiscard]] DosCode Ownership(uint32_t* uid, uint32_t* mode) override {
    *uid = data_ ? data_->uid : 0;
    *mode = data_ ? data_->mode : 0;
    return data_ ? kDosOk : kDosInvalidHandle;
  }

 private:
  std::shared_ptr<MemoryHost::FileData> data_;
  bool writable_;
  bool exclusive_;
};

// A lock file of the in-memory host. Nothing else runs while a test waits,
// so a lock another holder keeps is refused at once, whatever the wait.
class MemoryLockFile : public LockFile {
 public:
  // data_ is declared before id_ and so is set first, which lets id_ draw the next number from it.
  MemoryLockFile(std::shared_ptr<MemoryHost::FileData> data, bool writable)
      : data_(std::move(data)), writable_(writable), id_(data_->nextHolder++) {}
  ~MemoryLockFile() override {
    for (LockByte b : {LockByte::kWriter, LockByte::kAccess, LockByte::kTurnstile}) Unlock(b);
  }

  DosCode Lock(LockByte byte, LockKind kind, uint32_t /*waitMs*/) override {
    if (kind == LockKind::kExclusive && !writable_) return kDosAccessDenied;
    size_t b = static_cast<size_t>(byte);
    int& exclusive = data_->exclusiveHolder[b];
    std::set<int>& shared = data_->sharedHolders[b];
    // Past this test the exclusive lock is free or this object's own, so the code below may
    // overwrite it.
    if (exclusive != 0 && exclusive != id_) return kDosSharingViolation;
    if (kind == LockKind::kExclusive) {
      // Its own share does not count: with shares of 1 and 2, holder 1 compares 2 > 1 and is
      // refused; when only its own is left it compares 1 > 1 and converts. A refusal returns
      // before anything changes, so the share is kept.
      bool othersShare = shared.size() > (shared.count(id_) != 0 ? 1u : 0u);
      if (othersShare) return kDosSharingViolation;
      shared.erase(id_);
      exclusive = id_;
    } else {
      // Steps down from the exclusive lock, if held, so a holder is never in both tables.
      exclusive = 0;
      shared.insert(id_);
    }
    return kDosOk;
  }

  void Unlock(LockByte byte) override {
    size_t b = static_cast<size_t>(byte);
    if (data_->exclusiveHolder[b] == id_) data_->exclusiveHolder[b] = 0;
    data_->sharedHolders[b].erase(id_);
  }

 private:
  std::shared_ptr<MemoryHost::FileData> data_;
  bool writable_;
  int id_;
};

}  // namespace

// The file data type is private to the host but shared with its handles.
MemoryFile::MemoryFile(std::shared_ptr<MemoryHost::FileData> data, bool writable, bool exclusive)
    : data_(std::move(data)), writable_(writable), exclusive_(exclusive) {
  if (exclusive_) data_->held = true;
}

DosCode MemoryFile::ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) {
  *got = 0;
  if (!data_) return kDosInvalidHandle;
  const std::string& bytes = data_->bytes;
  // Reading at or past the end is success with 0 bytes; the test also keeps the subtraction below
  // from wrapping. With 9 bytes, offset 7 and n 8, min(8, 2) gives a read of 2.
  if (offset >= bytes.size()) return kDosOk;
  *got = std::min<uint64_t>(n, bytes.size() - offset);
  std::memcpy(buf, bytes.data() + offset, *got);
  return kDosOk;
}

DosCode MemoryFile::WriteAt(uint64_t offset, const void* buf, size_t n, size_t* written) {
  *written = 0;
  if (!data_) return kDosInvalidHandle;
  if (!writable_) return kDosAccessDenied;
  std::string& bytes = data_->bytes;
  // Grows only, and fills a gap with zeros: 5 bytes at offset 4 of an empty file give size 9 with
  // bytes 0 to 3 zero. A write inside the file keeps the tail.
  if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
  std::memcpy(bytes.data() + offset, buf, n);
  *written = n;
  ++data_->changes;
  return kDosOk;
}

DosCode MemoryFile::Identify(FileIdentity* out) {
  *out = FileIdentity();
  if (!data_) return kDosInvalidHandle;
  out->dev = 1;
  out->ino = data_->ino;
  out->size = data_->bytes.size();
  out->mtimeNs = data_->changes;
  out->ctimeNs = data_->changes;
  return kDosOk;
}

DosCode MemoryFile::Size(uint64_t* size) {
  if (!data_) return kDosInvalidHandle;
  *size = data_->bytes.size();
  return kDosOk;
}

DosCode MemoryFile::Truncate(uint64_t size) {
  if (!data_) return kDosInvalidHandle;
  if (!writable_) return kDosAccessDenied;
  data_->bytes.resize(size, '\0');
  ++data_->changes;
  return kDosOk;
}

DosCode MemoryFile::Close() {
  if (!data_) return kDosInvalidHandle;
  // The flag is cleared only while data_ is set, so a second Close cannot lift the hold of a
  // handle opened since.
  if (exclusive_) data_->held = false;
  data_.reset();
  return kDosOk;
}

MemoryHost::MemoryHost() : root_(std::make_unique<Node>()) {
  root_->ino = 1;
  locale_.utf8 = true;
}

MemoryHost::~MemoryHost() = default;

// Finds a code set by FailPath for this path or a directory above it: a prefix /a matches /a and
// /a/b but not /ab. The path is compared as the caller spelled it, before links, dots or the
// current directory are resolved.
DosCode MemoryHost::Failure(const Text& path) const {
  for (const auto& [prefix, code] : failures_) {
    if (path == prefix ||
        (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         (prefix.back() == '/' || path[prefix.size()] == '/'))) {
      return code;
    }
  }
  return kDosOk;
}

// User 0 passes every test. Otherwise the owner's bits are shifted down by 6 and everyone else
// gets the lowest three; the group's bits are not used. With mode 0644 the owner has 6 and may
// write, another user has 4 and may not.
bool MemoryHost::Allowed(const Node& node, uint32_t bit) const {
  if (uid_ == 0) return true;
  uint32_t bits = node.uid == uid_ ? (node.mode >> 6) : node.mode;
  return (bits & bit) != 0;
}

void MemoryHost::Touch(Node* directory) { directory->mtime = ++clock_; }

DosCode MemoryHost::Walk(const Text& path, bool followLast, Node** node, Node** parent, Text* name,
                         Text* canonical) {
  *node = nullptr;
  if (DosCode failed = Failure(path)) return failed;
  if (path.empty()) return kDosFileNotFound;
  std::deque<Text> todo = Components(path);
  // A relative path is resolved as if written after cwd_, so links and permissions along the
  // current directory are checked again each time.
  if (!IsAbsolute(path)) {
    std::deque<Text> base = Components(cwd_);
    base.insert(base.end(), todo.begin(), todo.end());
    todo = std::move(base);
  }
  std::vector<std::pair<Text, Node*>> stack;  // resolved components below the root
  int links = 0;
  auto current = [&]() { return stack.empty() ? root_.get() : stack.back().second; };
  // A drive's top directory is written as its root ("D:/"), and the paths
  // below it without a '/' in front ("D:/dir").
  auto joined = [&]() {
    Text out;
    for (const auto& entry : stack) {
      if (!out.empty() || !IsDriveName(entry.first)) out += "/";
      out += entry.first;
    }
    if (stack.size() == 1 && IsDriveName(stack[0].first)) out += "/";
    return out.empty() ? Text("/") : out;
  };
  while (!todo.empty()) {
    Text part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    // Works on the nodes reached, not on the text: if /a/link points to /b/c, then /a/link/.. is
    // /b.
    if (part == "..") {
      // ".." of a drive's root is the root, as on such a system.
      if (!stack.empty() && !(stack.size() == 1 && IsDriveName(stack[0].first))) stack.pop_back();
      continue;
    }
    Node* dir = current();
    if (dir->type != EntryType::kDirectory) return kDosPathNotFound;
    if (!Allowed(*dir, kExecute)) return kDosAccessDenied;
    // The exact spelling goes first, so in a case-blind tree holding both a and A each can still
    // be reached.
    auto found = dir->children.find(part);
    if (found == dir->children.end() && naming_.caseBlind) {
      // As Windows finds a name: in any case, or by its short name.
      Text upper = AsciiUpperCopy(part);
      found = std::find_if(dir->children.begin(), dir->children.end(), [&](const auto& child) {
        return AsciiUpperCopy(child.first) == upper ||
               (!child.second->shortName.empty() &&
                AsciiUpperCopy(child.second->shortName) == upper);
      });
      // Takes the stored spelling, so that name can be used as a key of children and canonical
      // shows the real name.
      if (found != dir->children.end()) part = found->first;
    }
    bool last = todo.empty();
    if (found == dir->children.end()) {
      if (!last) return kDosPathNotFound;
      if (parent) *parent = dir;
      if (name) *name = part;
      if (canonical) {
        *canonical = joined();
        if (canonical->back() != '/') *canonical += '/';
        *canonical += part;
      }
      return kDosFileNotFound;
    }
    Node* child = found->second.get();
    if (child->type == EntryType::kSymlink && (!last || followLast)) {
      // Stops links that point at each other: 40 are followed for one path, the next ends the
      // walk.
      if (++links > 40) return kDosPathNotFound;
      std::deque<Text> target = Components(child->target);
      // The target's parts go in front of what is left. The link itself is not put on stack, so a
      // relative target starts from the directory holding the link, while an absolute one starts
      // again from the root.
      todo.insert(todo.begin(), target.begin(), target.end());
      if (IsAbsolute(child->target)) stack.clear();
      continue;
    }
    stack.emplace_back(part, child);
  }
  *node = current();
  // The root has no parent and stands in for its own, with an empty name.
  if (parent) *parent = stack.size() >= 2 ? stack[stack.size() - 2].second : root_.get();
  if (name) *name = stack.empty() ? Text() : stack.back().first;
  if (canonical) *canonical = joined();
  return kDosOk;
}

// Builds the path from the root, taking each part literally: dots, links, case and cwd_ play no
// part, and no permission is checked. Missing parts become directories, the last a file when
// directory is false. An entry already there is returned as it is, so the Add calls set its type
// themselves.
MemoryHost::Node* MemoryHost::Ensure(const Text& path, bool directory) {
  Node* dir = root_.get();
  std::deque<Text> parts = Components(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    auto& slot = dir->children[parts[i]];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->type = (last && !directory) ? EntryType::kFile : EntryType::kDirectory;
      slot->uid = uid_;
      slot->ino = nextIno_++;
      slot->mtime = ++clock_;
      Touch(dir);
    }
    dir = slot.get();
  }
  return dir;
}

void MemoryHost::AddDirectory(const Text& path, uint32_t mode) {
  Node* node = Ensure(path, true);
  node->type = EntryType::kDirectory;
  node->mode = mode;
}

void MemoryHost::AddFile(const Text& path, std::string_view contents, uint32_t mode) {
  Node* node = Ensure(path, false);
  node->type = EntryType::kFile;
  node->mode = mode;
  // A new FileData even for an existing file, so handles open on it keep the old contents.
  node->data = std::make_shared<FileData>();
  node->data->bytes = Text(contents);
  node->data->uid = node->uid;
  node->data->mode = mode;
}

void MemoryHost::AddSymlink(const Text& path, const Text& target) {
  Node* node = Ensure(path, false);
  node->type = EntryType::kSymlink;
  node->mode = 0777;
  node->target = target;
}

void MemoryHost::AddSpecial(const Text& path) {
  Node* node = Ensure(path, false);
  node->type = EntryType::kOther;
  node->mode = 0644;
}

void MemoryHost::SetOwner(const Text& path, uint32_t uid) {
  Node* node = Ensure(path, true);
  node->uid = uid;
  // Both copies are changed, since open files report the owner and mode from data.
  if (node->data) node->data->uid = uid;
}
void MemoryHost::SetMode(const Text& path, uint32_t mode) {
  Node* node = Ensure(path, true);
  node->mode = mode;
  if (node->data) node->data->mode = mode;
}

void MemoryHost::SetRemovable(uint32_t major, uint32_t minor, bool removable) {
  // Packs both numbers into one key, widened first so that the shift keeps major: 8 and 1 give
  // 0x800000001.
  removable_[(uint64_t{major} << 32) | minor] = removable;
}

DosCode MemoryHost::ReadRemovable(uint32_t major, uint32_t minor, bool* out) {
  *out = false;
  if (removableCode_ != kDosOk) return removableCode_;
  // A device that was never set counts as not removable and is not an error.
  auto found = removable_.find((uint64_t{major} << 32) | minor);
  *out = found != removable_.end() && found->second;
  return kDosOk;
}

DosCode MemoryHost::ReadSystemDrives(std::vector<SystemDrive>* out) {
  out->clear();
  if (!hasSystemDrives_) return kDosFileNotFound;
  if (systemDrivesCode_ != kDosOk) return systemDrivesCode_;
  *out = systemDrives_;
  return kDosOk;
}

DosCode MemoryHost::ReadMounts(std::vector<MountEntry>* out) {
  out->clear();
  if (mountsCode_ != kDosOk) return mountsCode_;
  *out = mounts_;
  return kDosOk;
}

DosCode MemoryHost::ReadExecutablePath(Text* out) {
  out->clear();
  if (executableCode_ != kDosOk) return executableCode_;
  *out = executable_;
  return kDosOk;
}

// Decodes each UTF-8 character and writes it in the code page; at the first one it cannot map it
// returns false with out left empty. Page 65001 copies the bytes, 1252 and 28591 take 0xA0 to 0xFF
// as one byte, and other pages take ASCII only. C3 A9 has length 2: 0xC3 & 0x1F is 3, and (3 << 6)
// | 0x29 is 0xE9.
bool MemoryHost::EncodeInCodePage(uint32_t codePage, std::string_view utf8, Text* out) {
  out->clear();
  Text bytes;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC2 ? 2
                                         : 0;
    if (length == 0 || lead > 0xF4 || i + length > utf8.size()) return false;
    uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool latin1 = codePage == 1252 || codePage == 28591;
    if (codePage == 65001) {
      bytes.append(utf8.substr(i, length));
    } else if (codePoint < 0x80 || (latin1 && codePoint >= 0xA0 && codePoint <= 0xFF)) {
      bytes += static_cast<char>(codePoint);
    } else {
      return false;
    }
    i += length;
  }
  *out = std::move(bytes);
  return true;
}

DosCode MemoryHost::ReadShortHostPath(const Text& path, Text* out) {
  out->clear();
  if (DosCode code = Failure(path)) return code;
  HostStat st;
  if (DosCode code = Lstat(path, &st)) return code;
  // Name by name, each by its entry's short name where it has one.
  size_t start = 0;
  while (true) {
    size_t end = std::min(path.find('/', start), path.size());
    Text name = path.substr(start, end - start);
    Node* node = nullptr;
    // Each prefix is walked anew without following its last link, so the entry named in the path
    // gives the short name and not the link's target. An empty name, as before the first slash, is
    // copied as it is.
    if (!name.empty() && Walk(path.substr(0, end), false, &node) == kDosOk &&
        !node->shortName.empty()) {
      name = node->shortName;
    }
    *out += name;
    if (end == path.size()) break;
    *out += '/';
    start = end + 1;
  }
  return kDosOk;
}

DosCode MemoryHost::ReadCurrentDirectory(Text* out) {
  out->clear();
  DosCode code = cwdCode_;
  Node* node = nullptr;
  // The directory may have been deleted since it was entered, so the path is resolved again.
  if (code == kDosOk && Walk(cwd_, true, &node) != kDosOk) code = kDosFileNotFound;
  if (code == kDosOk) {
    *out = cwd_;
    return kDosOk;
  }
  // A removed directory is still told by the path it had.
  if (cwdCode_ == kDosOk) *out = cwd_;
  // Kept so that ReturnToUnnamedDirectory can set it again after a change of directory; without a
  // failed read before it that call is refused.
  unnamed_ = cwd_;
  unnamedKnown_ = true;
  return code;
}

DosCode MemoryHost::ReturnToUnnamedDirectory() {
  if (!unnamedKnown_) return kDosPathNotFound;
  cwd_ = unnamed_;
  return kDosOk;
}

void MemoryHost::SetShortName(const Text& path, const Text& shortName) {
  Node* node;
  if (Walk(path, false, &node) == kDosOk) node->shortName = shortName;
}

DosCode MemoryHost::ReadOwnAttributes(const Text& path, uint8_t* out) {
  *out = 0;
  Node* node;
  if (DosCode code = Walk(path, false, &node)) return code;
  *out = node->attributes;
  return kDosOk;
}

void MemoryHost::SetOwnAttributes(const Text& path, uint8_t attributes) {
  Node* node;
  if (Walk(path, false, &node) == kDosOk) node->attributes = attributes;
}

void MemoryHost::FailPath(const Text& path, DosCode code) {
  if (code == kDosOk) {
    failures_.erase(path);
  } else {
    failures_[path] = code;
  }
}

Text MemoryHost::Contents(const Text& path) {
  Node* node;
  if (Walk(path, true, &node) != kDosOk || node->type != EntryType::kFile) return Text();
  return node->data->bytes;
}

// Does the work of CreateFile, OpenFile and the first making of a lock file. A create unlinks what
// is at the name, then falls into the branch that makes a new node, so the checks of the hold and
// the parent's write bit have to come before the erase: a refused create leaves the old file
// whole.
DosCode MemoryHost::Open(const Text& path, bool create, OpenMode mode, bool exclusive,
                         std::unique_ptr<File>* out) {
  Node* node;
  Node* parent = nullptr;
  Text name;
  // A file is created in place of whatever name was there, never through a
  // symbolic link; an open follows one.
  DosCode code = Walk(path, !create, &node, &parent, &name);
  if (code == kDosOk && create && node->type != EntryType::kDirectory) {
    if (node->type == EntryType::kFile && node->data->held) return kDosSharingViolation;
    if (!Allowed(*parent, kWrite)) return kDosAccessDenied;
    parent->children.erase(name);
    code = kDosFileNotFound;
  }
  if (code == kDosFileNotFound && create) {
    if (!Allowed(*parent, kWrite)) return kDosAccessDenied;
    auto fresh = std::make_unique<Node>();
    fresh->type = EntryType::kFile;
    fresh->uid = uid_;
    fresh->mode = 0644;
    fresh->ino = nextIno_++;
    fresh->data = std::make_shared<FileData>();
    fresh->data->uid = uid_;
    node = fresh.get();
    parent->children[name] = std::move(fresh);
    Touch(parent);
  } else if (code != kDosOk) {
    return code;
  }
  if (node->type != EntryType::kFile) return kDosAccessDenied;
  if ((exclusive || create) && node->data->held) return kDosSharingViolation;
  bool writable = create || mode == OpenMode::kReadWrite;
  if (!Allowed(*node, writable ? kWrite : kRead)) return kDosAccessDenied;
  if (create) {
    node->data->bytes.clear();
    ++node->data->changes;
  }
  *out = std::make_unique<MemoryFile>(node->data, writable, exclusive || create);
  return kDosOk;
}

DosCode MemoryHost::CreateFile(const Text& path, std::unique_ptr<File>* out) {
  return Open(path, true, OpenMode::kReadWrite, true, out);
}

DosCode MemoryHost::OpenFile(const Text& path, OpenMode mode, bool exclusive,
                             std::unique_ptr<File>* out) {
  return Open(path, false, mode, exclusive, out);
}

DosCode MemoryHost::DeleteFile(const Text& path) {
  Node* node;
  Node* parent = nullptr;
  Text name;
  if (DosCode code = Walk(path, false, &node, &parent, &name)) return code;
  if (node->type == EntryType::kDirectory) return kDosAccessDenied;
  if (node->data && node->data->held) return kDosSharingViolation;
  if (!Allowed(*parent, kWrite)) return kDosAccessDenied;
  parent->children.erase(name);
  Touch(parent);
  return kDosOk;
}

DosCode MemoryHost::RenameFile(const Text& from, const Text& to) {
  Node* node;
  Node* fromParent = nullptr;
  Text fromName;
  if (DosCode code = Walk(from, false, &node, &fromParent, &fromName)) return code;
  if (node->data && node->data->held) return kDosSharingViolation;
  Node* target;
  Node* toParent = nullptr;
  Text toName;
  DosCode code = Walk(to, false, &target, &toParent, &toName);
  if (code == kDosOk) {
    // A rename onto itself succeeds and changes nothing, not even the times.
    if (target == node) return kDosOk;
    if (target->type == EntryType::kDirectory) return kDosAccessDenied;
    if (target->data && target->data->held) return kDosSharingViolation;
  } else if (code != kDosFileNotFound) {
    return code;
  }
  // Both walks and all checks are done before the first change, so a refused rename leaves both
  // names as they were.
  if (!Allowed(*fromParent, kWrite) || !Allowed(*toParent, kWrite)) return kDosAccessDenied;
  if (node->data) ++node->data->changes;  // a rename changes the file's change time
  // Taken out before the erase, which would otherwise destroy the node. The assignment that
  // follows frees the node replaced at the target.
  std::unique_ptr<Node> moving = std::move(fromParent->children[fromName]);
  fromParent->children.erase(fromName);
  toParent->children[toName] = std::move(moving);
  Touch(fromParent);
  Touch(toParent);
  return kDosOk;
}

bool MemoryHost::FileExists(const Text& path) {
  Node* node;
  // Does not follow a link in the last place, so a link to a file is not a file here.
  return Walk(path, false, &node) == kDosOk && node->type == EntryType::kFile;
}

DosCode MemoryHost::SyncDirectory(const Text& path) {
  Node* node;
  if (DosCode code = Walk(path, true, &node)) return code;
  if (node->type != EntryType::kDirectory) return kDosPathNotFound;
  return directorySyncCode_;
}

DosCode MemoryHost::Lstat(const Text& path, HostStat* out) {
  Node* node;
  if (DosCode code = Walk(path, false, &node)) return code;
  *out = HostStat{node->type,  node->uid,  node->mode,
                  1,           node->ino,  node->data ? node->data->bytes.size() : uint64_t{0},
                  node->mtime, node->mtime};
  return kDosOk;
}

DosCode MemoryHost::Stat(const Text& path, HostStat* out) {
  Node* node;
  if (DosCode code = Walk(path, true, &node)) return code;
  *out = HostStat{node->type,  node->uid,  node->mode,
                  1,           node->ino,  node->data ? node->data->bytes.size() : uint64_t{0},
                  node->mtime, node->mtime};
  return kDosOk;
}

DosCode MemoryHost::ListDirectory(const Text& path, std::vector<HostEntry>* out) {
  Node* node;
  out->clear();
  if (DosCode code = Walk(path, true, &node)) return code;
  if (node->type != EntryType::kDirectory) return kDosPathNotFound;
  if (!Allowed(*node, kRead)) return kDosAccessDenied;
  for (const auto& [name, child] : node->children) {
    out->push_back({name, child->type, child->shortName, child->attributes});
  }
  return kDosOk;
}

DosCode MemoryHost::MakeDirectory(const Text& path) {
  Node* node;
  Node* parent = nullptr;
  Text name;
  DosCode code = Walk(path, false, &node, &parent, &name);
  if (code == kDosOk) return kDosAccessDenied;
  if (code != kDosFileNotFound) return code;
  if (!Allowed(*parent, kWrite)) return kDosAccessDenied;
  auto fresh = std::make_unique<Node>();
  fresh->uid = uid_;
  fresh->ino = nextIno_++;
  fresh->mtime = ++clock_;
  parent->children[name] = std::move(fresh);
  Touch(parent);
  return kDosOk;
}

DosCode MemoryHost::RemoveDirectory(const Text& path) {
  Node* node;
  Node* parent = nullptr;
  Text name;
  if (DosCode code = Walk(path, false, &node, &parent, &name)) return code;
  if (node->type != EntryType::kDirectory) return kDosPathNotFound;
  // The root has no entry in a parent that could be erased.
  if (node == root_.get() || !node->children.empty()) return kDosAccessDenied;
  if (!Allowed(*parent, kWrite)) return kDosAccessDenied;
  parent->children.erase(name);
  Touch(parent);
  return kDosOk;
}

DosCode MemoryHost::ChangeDirectory(const Text& path) {
  Node* node;
  Text canonical;
  // As the POSIX host: a symbolic link in the last place is not followed.
  if (DosCode code = Walk(path, false, &node, nullptr, nullptr, &canonical)) return code;
  if (node->type != EntryType::kDirectory) return kDosPathNotFound;
  if (!Allowed(*node, kExecute)) return kDosAccessDenied;
  // The resolved path is stored, so a relative name given later does not depend on the links or
  // case used to get here.
  cwd_ = canonical;
  return kDosOk;
}

DosCode MemoryHost::RealPath(const Text& path, Text* out) {
  Node* node;
  Text canonical;
  if (DosCode code = Walk(path, true, &node, nullptr, nullptr, &canonical)) return code;
  *out = canonical;
  return kDosOk;
}

bool MemoryHost::CanEnter(const Text& path) {
  Node* node;
  return Walk(path, true, &node) == kDosOk && node->type == EntryType::kDirectory &&
         Allowed(*node, kExecute);
}

bool MemoryHost::CanWrite(const Text& path) {
  Node* node;
  return Walk(path, true, &node) == kDosOk && Allowed(*node, kWrite);
}

DosCode MemoryHost::SetFileAttributes(const Text& path, uint8_t attributes) {
  Node* node;
  if (DosCode code = Walk(path, false, &node)) return code;
  if (node->type == EntryType::kSymlink) return kDosAccessDenied;
  if (uid_ != 0 && node->uid != uid_) return kDosAccessDenied;
  // Only bit 0x01 acts: set, it removes every write bit (0644 becomes 0444); clear, it gives the
  // owner's back (0444 becomes 0644). Group and others do not regain theirs.
  node->mode = (attributes & 0x01) ? (node->mode & ~0222u) : (node->mode | 0200u);
  if (node->data) node->data->mode = node->mode;
  return kDosOk;
}

DosCode MemoryHost::ReadFileHead(const Text& path, size_t maxBytes, Text* out) {
  Node* node;
  out->clear();
  if (DosCode code = Walk(path, false, &node)) return code;
  if (node->type != EntryType::kFile) return kDosAccessDenied;
  if (!Allowed(*node, kRead)) return kDosAccessDenied;
  *out = node->data->bytes.substr(0, maxBytes);
  return kDosOk;
}

namespace {

// Holds the file's contents, as an open descriptor holds the file.
class MemoryHandOffFile : public HandOffFile {
 public:
  // Holds a reference to the flag, so a change made after the open still counts at the write, and
  // the host has to outlive this object.
  MemoryHandOffFile(std::shared_ptr<MemoryHost::FileData> data, const bool& writesFail)
      : data_(std::move(data)), writesFail_(writesFail) {}
  HandOffOutcome Write(std::string_view bytes) override {
    if (!data_) return HandOffOutcome::kWriteFailed;
    // The contents are looked at again below, as the file may have been filled since it was
    // opened.
    HandOffOutcome outcome = HandOffOutcome::kNotEmpty;
    if (writesFail_ && data_->bytes.empty()) {
      outcome = HandOffOutcome::kWriteFailed;
      failure_ = "No space left on device";
    } else if (data_->bytes.empty()) {
      data_->bytes = Text(bytes);
      outcome = HandOffOutcome::kWritten;
    }
    // One write per object: with data_ gone, a second call answers kWriteFailed.
    data_.reset();
    return outcome;
  }
  Text WriteFailure() const override { return failure_; }

 private:
  std::shared_ptr<MemoryHost::FileData> data_;
  const bool& writesFail_;  // the host's FailHandOffWrites
  Text failure_;
};

}  // namespace

StreamWrite MemoryHost::WriteStdout(std::string_view bytes) {
  if (stdoutFailure_.empty()) {
    stdout_.append(bytes);
    return StreamWrite{};
  }
  // With room 3, writing hello stores hel, leaves room 0 and returns the failure; a text that fits
  // succeeds and uses up its length.
  const size_t taken = std::min(bytes.size(), stdoutRoom_);
  stdout_.append(bytes.substr(0, taken));
  stdoutRoom_ -= taken;
  if (taken == bytes.size()) return StreamWrite{};
  return StreamWrite{false, stdoutFailure_};
}

HandOffOutcome MemoryHost::OpenHandOffFile(const Text& path, std::unique_ptr<HandOffFile>* out) {
  out->reset();
  Node* node;
  if (Walk(path, false, &node) != kDosOk) return HandOffOutcome::kMissing;
  if (node->type == EntryType::kSymlink) return HandOffOutcome::kSymlink;
  if (node->type != EntryType::kFile) return HandOffOutcome::kNotRegular;
  // Unlike Allowed, this makes no exception for user 0.
  if (node->uid != uid_) return HandOffOutcome::kNotOwned;
  if (!node->data->bytes.empty()) return HandOffOutcome::kNotEmpty;
  if (!Allowed(*node, kWrite)) return HandOffOutcome::kWriteFailed;
  *out = std::make_unique<MemoryHandOffFile>(node->data, handOffWritesFail_);
  // No bytes are written yet: here kWritten means that the file is open in out.
  return HandOffOutcome::kWritten;
}

DosCode MemoryHost::OpenLockFile(const Text& path, std::unique_ptr<LockFile>* out) {
  Node* node;
  Node* parent = nullptr;
  Text name;
  DosCode code = Walk(path, false, &node, &parent, &name);
  if (code == kDosFileNotFound) {
    std::unique_ptr<File> made;
    if (DosCode c = Open(path, true, OpenMode::kReadWrite, false, &made)) return c;
    (void)made->Close();  // an empty file in memory: its close cannot fail
    code = Walk(path, false, &node);
  }
  if (code != kDosOk) return code;
  if (node->type != EntryType::kFile) return kDosAccessDenied;
  // Without the write right the file still opens, but Lock then refuses exclusive locks.
  bool writable = Allowed(*node, kWrite);
  if (!writable && !Allowed(*node, kRead)) return kDosAccessDenied;
  *out = std::make_unique<MemoryLockFile>(node->data, writable);
  return kDosOk;
}

}  // namespace zev::platform
