// DosServices: find-first and find-next. A directory's listable entries come
// in byte order of their names, with DOS attributes made from host facts:
// directory (not a symbolic link, so no walk follows one), hidden (a name
// beginning with '.'), read-only (a directory the user may not write) and
// system (a mount point the drive classification would not take, or a
// directory ZEVSKIP names). On a host whose file system keeps attributes of
// its own (Windows) hidden, system and read-only are those attributes, and
// ZEVSKIP still makes system directories.
#include "platform/dos/dos_internal.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {

namespace {

// DOS wildcards: '*' any run, '?' any one character; "*.*" and "*" all.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Matches(const Text& pattern, const Text& longName, const Text& shortName) {
  if (pattern == "*.*" || pattern == "*") return true;
  Text upper = AsciiUpper(pattern);
  return WildcardMatch(upper, shortName) || WildcardMatch(upper, AsciiUpper(longName));
}

}  // namespace

DosCode DosServices::FindFirst(const Text& pattern, uint8_t attributeMask, SearchState* state) {
  state->entries.clear();
  state->next = 0;
  state->attributeMask = attributeMask;
  size_t split = pattern.find_last_of("\\/:");
  Text dirPart = split == Text::npos ? Text() : pattern.substr(0, split + 1);
  Text namePart = split == Text::npos ? pattern : pattern.substr(split + 1);
  if (namePart.empty()) namePart = "*.*";
  // "X:\" and "\" name a root; "X:" and "" the current directory; any other
  // directory part loses its trailing separator.
  Text dirPath = dirPart;
  bool root =
      dirPath == "\\" || dirPath == "/" ||
      (dirPath.size() == 3 && dirPath[1] == ':' && (dirPath[2] == '\\' || dirPath[2] == '/'));
  if (!root && !dirPath.empty() && (dirPath.back() == '\\' || dirPath.back() == '/')) {
    dirPath.pop_back();
  }
  Resolved r;
  if (dirPath.empty()) {
    // The current directory of the current drive, as "." resolves.
    r.drive = current_;
    r.hostPath = DriveHostPath(current_);
    r.type = EntryType::kDirectory;
  } else if (DosCode code = Resolve(dirPath, false, &r)) {
    return code == kDosInvalidDrive ? code : DosCode{kDosPathNotFound};
  }
  if (r.type != EntryType::kDirectory) return kDosPathNotFound;
  // Held while the attribute tests below run, which may list other
  // directories and so drop this table from the cache.
  std::shared_ptr<const DirectoryTable> table = TableOf(r.hostPath);
  // A directory that cannot be read (or that went away) has no entries; any
  // other failure to read it is reported.
  if (!table->listed) {
    DosCode code = table->listCode;
    bool none = code == kDosAccessDenied || code == kDosFileNotFound || code == kDosPathNotFound;
    return none ? DosCode{kDosNoMoreFiles} : code;
  }
  state->entries.reserve(table->entries.size());
  Text hostPath = r.hostPath;
  if (hostPath.back() != '/') hostPath += '/';
  const size_t dirLength = hostPath.size();
  const bool ownAttributes = host_.Naming().ownAttributes;
  for (size_t i = 0; i < table->entries.size(); ++i) {
    const HostEntry& entry = table->entries[i];
    const Text& alias = table->aliases[i];
    if (!Matches(namePart, entry.name, alias)) continue;
    if (IsOtherDriveRoot(r.drive, r.hostPath, entry.name)) continue;
    uint8_t attributes = 0;
    if (ownAttributes) {
      attributes = entry.attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem);
    }
    if (entry.type == EntryType::kDirectory) {
      attributes |= kAttrDirectory;
      hostPath.resize(dirLength);
      hostPath += entry.name;
      if (!ownAttributes && !host_.CanWrite(hostPath)) attributes |= kAttrReadOnly;
      // The skip list (and, on POSIX, the mount points) make system
      // directories beside those the file system marks.
      if (systemTest_ && systemTest_(hostPath)) attributes |= kAttrSystem;
    } else {
      attributes |= kAttrArchive;
    }
    if (!ownAttributes && entry.name[0] == '.') attributes |= kAttrHidden;
    // As DOS does: hidden, system and directory entries only when asked for.
    uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~attributeMask) != 0) continue;
    state->entries.push_back({entry.name, alias, attributes});
  }
  return FindNext(state);
}

DosCode DosServices::FindNext(SearchState* state) {
  if (state->next >= state->entries.size()) return kDosNoMoreFiles;
  state->found = state->entries[state->next++];
  return kDosOk;
}

}  // namespace zev::platform
