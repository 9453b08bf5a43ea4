// DosServices: resolving DOS paths against the host. Each component is
// matched in its host directory by the exact name first, then by a name equal
// under UpperText, then by a short alias; of several candidates the first in
// byte order wins. "." and ".." apply to the DOS path itself, so no path
// leaves its drive's root, and n dots go n - 1 levels up. On a file system
// that finds names in any case and by their 8.3 names (Windows) the exact
// name counts only where the listing holds it as typed, so that a path is
// always named as the directory spells it; the aliases prefer the volume's
// own short names.
#include <algorithm>

#include "platform/dos/dos_internal.h"
#include "platform/dos/short_alias.h"

namespace zev::platform {

namespace {

bool OnlyDots(std::string_view s) {
  return !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
}

bool SameIdentity(const HostStat& a, const HostStat& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs;
}

}  // namespace

std::shared_ptr<DosServices::DirectoryTable> DosServices::TableOf(const Text& hostDir) {
  auto found = tableIndex_.find(hostDir);
  if (found != tableIndex_.end()) {
    TableList::iterator it = found->second;
    HostStat now;
    if ((*it)->listed && host_.Stat(hostDir, &now) == kDosOk && SameIdentity((*it)->stat, now)) {
      tables_.splice(tables_.begin(), tables_, it);
      return tables_.front();
    }
    tableIndex_.erase(found);
    tables_.erase(it);
  }
  auto table = std::make_shared<DirectoryTable>();
  table->hostDir = hostDir;
  std::vector<HostEntry> all;
  // The identity is taken as the listing starts, so that any later change
  // of the directory makes the table stale.
  table->listCode = host_.ListDirectoryAndStat(hostDir, &all, &table->stat);
  if (table->listCode == kDosOk) {
    table->listed = true;
    table->entries.reserve(all.size());
    for (HostEntry& entry : all) {
      if (IsListableName(entry.name)) table->entries.push_back(std::move(entry));
    }
    std::sort(table->entries.begin(), table->entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    if (!table->entries.empty()) {
      std::vector<Text> names;
      std::vector<Text> hostShortNames;
      names.reserve(table->entries.size());
      hostShortNames.reserve(table->entries.size());
      for (const HostEntry& entry : table->entries) {
        names.push_back(entry.name);
        hostShortNames.push_back(entry.shortName);
      }
      table->aliases = ShortAliases(names, hostShortNames);
    }
  }
  tables_.push_front(std::move(table));
  tableIndex_[hostDir] = tables_.begin();
  if (tables_.size() > kMaxTables) {
    tableIndex_.erase(tables_.back()->hostDir);
    tables_.pop_back();
  }
  return tables_.front();
}

void DosServices::IndexTable(DirectoryTable& table) {
  if (table.indexed) return;
  table.indexed = true;
  table.upper.reserve(table.entries.size());
  for (size_t i = 0; i < table.entries.size(); ++i) {
    table.upper.push_back(UpperText(table.entries[i].name, caseMap_));
    table.byUpper.emplace(table.upper[i], i);
    table.byAlias.emplace(table.aliases[i], i);
  }
}

void DosServices::ForgetTable(const Text& hostDir) {
  auto found = tableIndex_.find(hostDir);
  if (found == tableIndex_.end()) return;
  tables_.erase(found->second);
  tableIndex_.erase(found);
}

Text DosServices::AliasOf(const Text& hostDir, const Text& name) {
  std::shared_ptr<const DirectoryTable> table = TableOf(hostDir);
  auto it = std::lower_bound(table->entries.begin(), table->entries.end(), name,
                             [](const HostEntry& entry, const Text& n) { return entry.name < n; });
  if (it != table->entries.end() && it->name == name) {
    return table->aliases[static_cast<size_t>(it - table->entries.begin())];
  }
  // Not listed (it went away, or cannot be read): the name made from it alone.
  Text upper = AsciiUpper(name);
  return IsValid83(upper) ? upper : GeneratedAlias(name);
}

bool DosServices::ListsExactly(const Text& hostDir, const Text& name) {
  std::shared_ptr<const DirectoryTable> table = TableOf(hostDir);
  auto it = std::lower_bound(table->entries.begin(), table->entries.end(), name,
                             [](const HostEntry& entry, const Text& n) { return entry.name < n; });
  return it != table->entries.end() && it->name == name;
}

DosCode DosServices::MatchComponent(int drive, const Text& hostDir, const Text& component,
                                    Text* name, EntryType* ownType) {
  // What is known of the match's own type: a symbolic link stands for "look
  // at it through links" (a name found in the listing is not looked at here).
  *ownType = EntryType::kSymlink;
  if (!IsListableName(component)) return kDosFileNotFound;
  auto reachable = [&](const Text& candidate) {
    return !IsOtherDriveRoot(drive, hostDir, candidate);
  };
  // The exact name needs no listing (the walk enters every directory so).
  HostStat st;
  Text exact = JoinHostPath(hostDir, component);
  DosCode code = host_.Lstat(exact, &st);
  const bool caseBlind = host_.Naming().caseBlind;
  if (code == kDosOk && reachable(component) && !caseBlind) {
    *name = component;
    *ownType = st.type;
    return kDosOk;
  }
  // A drive that is not ready says so; other failures mean "not found".
  if (code == kDosDriveNotReady) return code;
  std::shared_ptr<DirectoryTable> table = TableOf(hostDir);
  if (caseBlind && code == kDosOk) {
    // Found in some case or by its 8.3 name: the name is the listing's
    // spelling, the exact one first.
    if (ListsExactly(hostDir, component) && reachable(component)) {
      *name = component;
      *ownType = st.type;
      return kDosOk;
    }
    // One the directory does not list to the user (it cannot be read): as
    // typed, which the file system takes for it.
    if (!table->listed && reachable(component)) {
      *name = component;
      *ownType = st.type;
      return kDosOk;
    }
  }
  if (!table->listed) return kDosFileNotFound;
  IndexTable(*table);
  Text upper = UpperText(component, caseMap_);
  Text alias = AsciiUpper(upper);
  auto first = [&](const std::unordered_map<Text, size_t>& index, const std::vector<Text>& forms,
                   const Text& wanted) {
    auto found = index.find(wanted);
    if (found == index.end()) return false;
    // The first one in byte order, unless it is another drive's root.
    for (size_t i = found->second; i < forms.size(); ++i) {
      if (forms[i] == wanted && reachable(table->entries[i].name)) {
        *name = table->entries[i].name;
        return true;
      }
    }
    return false;
  };
  if (first(table->byUpper, table->upper, upper) || first(table->byAlias, table->aliases, alias)) {
    return kDosOk;
  }
  if (caseBlind && code == kDosOk && reachable(component)) {
    // The file system folds case beyond what UpperText does: it names it.
    *name = component;
    *ownType = st.type;
    return kDosOk;
  }
  return kDosFileNotFound;
}

DosCode DosServices::Resolve(const Text& path, bool wantParent, Resolved* out) {
  size_t restAt = 0;
  int drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    drive = DriveIndexOf(path[0]);
    if (drive < 0) return kDosInvalidDrive;
    restAt = 2;
  }
  std::string_view rest = std::string_view(path).substr(restAt);
  out->drive = drive;
  out->exists = true;
  out->lastName.clear();
  out->parts.clear();
  // The host path of out->parts, kept in step with them.
  Text hostDir;
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
    // Nothing relative to a directory that cannot be named is reachable.
    if ((*state_)[drive].unnameable) return kDosPathNotFound;
    out->parts = (*state_)[drive].parts;
    hostDir = DriveHostPath(drive);
  } else {
    hostDir = (*state_)[drive].hostRoot;
  }
  std::vector<Text> components = DosComponents(rest);
  EntryType type = EntryType::kDirectory;
  for (size_t i = 0; i < components.size(); ++i) {
    const Text& component = components[i];
    bool last = i + 1 == components.size();
    if (OnlyDots(component)) {
      size_t up = component.size() - 1;
      if (up > out->parts.size()) return kDosPathNotFound;
      const Text& root = (*state_)[drive].hostRoot;
      for (; up > 0; --up) {
        // Each name was appended after a '/' unless it followed the root "/".
        hostDir.resize(hostDir.size() - out->parts.back().size());
        if (hostDir.size() > root.size()) hostDir.pop_back();
        out->parts.pop_back();
      }
      type = EntryType::kDirectory;
      continue;
    }
    // A name that cannot be written (X:\\: and the marks of host paths
    // that cannot be reached hold ':') is a missing path wherever it stands.
    if (!IsListableName(component)) return kDosPathNotFound;
    Text name;
    EntryType ownType;
    DosCode code = MatchComponent(drive, hostDir, component, &name, &ownType);
    if (code == kDosDriveNotReady) return code;
    if (code != kDosOk) {
      if (!last) return kDosPathNotFound;
      if (!wantParent) return kDosFileNotFound;
      out->exists = false;
      out->lastName = component;
      out->hostPath = std::move(hostDir);
      return kDosOk;
    }
    if (hostDir.back() != '/') hostDir += '/';
    hostDir += name;
    out->parts.push_back(std::move(name));
    if (ownType != EntryType::kSymlink) {
      // Not a link: what it is itself is what it is through links.
      type = ownType;
    } else {
      HostStat st;
      code = host_.Stat(hostDir, &st);
      if (code != kDosOk) {
        // A dangling symbolic link, or a path that cannot be looked at.
        if (code == kDosFileNotFound || code == kDosPathNotFound) {
          if (!last) return kDosPathNotFound;
          type = EntryType::kOther;
          continue;
        }
        return code;
      }
      type = st.type;
    }
    if (!last && type != EntryType::kDirectory) return kDosPathNotFound;
  }
  out->type = type;
  out->hostPath = std::move(hostDir);
  return kDosOk;
}

}  // namespace zev::platform
