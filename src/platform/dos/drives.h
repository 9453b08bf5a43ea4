// The questions the commands ask about drives: what class a letter's drive
// is, whether SCAN and MD may take it (DriveIsEligible), and which host
// directories carry the system attribute (mount points of file systems SCAN
// would not take). On a host that ZEVDRIVES maps the drive facts come from
// the host's mount table: the file system that holds a drive's root decides
// its class; on one with drive letters of its own (Windows) the kind the
// system gives each letter does, and there is no mount table to read.
// One object per run; it reads the mount table once, when first asked. Host
// facts are answers or errors: a command that classifies drives calls
// LoadFacts first and ends with its line when the facts cannot be read.
#ifndef ZEV_PLATFORM_DOS_DRIVES_H_
#define ZEV_PLATFORM_DOS_DRIVES_H_

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/mutex.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/dos/dos.h"
#include "platform/dos/drive_class.h"
#include "platform/dos/drive_facts.h"
#include "platform/dos/skip_list.h"
#include "platform/host.h"

namespace zev::platform {

class Drives {
 public:
  // Installs the system-attribute test into `dos`. Reads the option flags
  // from `settings` whenever asked, so they may be set after construction.
  Drives(DosServices& dos, const Settings& settings);
  ~Drives();
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  // Reads the mount table and the removable flags of its disk mounts, once;
  // later calls answer as the first did. On failure `*what` names the fact
  // that could not be read ("the mount table", or a drive's directory that
  // could not be looked at: DosServices::DriveMapFailure) and every question
  // below answers as for no drive and no system directory.
  [[nodiscard]] DosCode LoadFacts(Text* what);

  // The class of the drive `letter` (any case) stands for (10 when the facts
  // cannot be read: see LoadFacts).
  DriveClass ClassifyDrive(char letter);
  // True when some drive's root lies on a CD-ROM file system.
  bool CdromExtensionsPresent();
  // True when the drive of `letter` (any case) is a CD-ROM drive.
  bool IsCdromDrive(char letter);

  // False, touching nothing, when ZEVREM (read afresh, upper-cased) holds the
  // letter or the drive's class is not taken with the run's options. Else
  // `*saved` := the drive's current directory (whole, so that it can be
  // restored); then the drive is made current at its root. False when that
  // fails (the drive may stay current); true otherwise.
  // `*failure` (when given) is set to the code of a change to the root that
  // failed for lack of descriptors or memory (4, 8), else 0: such a drive is
  // not out for its kind, and the caller ends with the code instead of
  // passing it over.
  bool DriveIsEligible(char letter, Text* saved, DosCode* failure = nullptr);

  // Whether host directory `hostPath` carries the system attribute: it is the
  // mount point of a file system that SCAN would not take as a drive with the
  // run's options (ZEVREM plays no part) or of a bind mount (IsBindMount),
  // or the skip list names it: ZEVSKIP (read once, at the first question),
  // or kDefaultSkipList when ZEVSKIP is unset (set and empty: nothing). A
  // drive's root is never a skipped or bind-mounted directory (one on a file
  // system SCAN would not take still carries it). On a host with drive
  // letters of its own there are no mount points, and on one whose file
  // system keeps its own attributes (Host::NameRules::ownAttributes) the
  // system attribute is the listing's to give: only the skip list names
  // one. Safe to ask from several threads at once
  // (a tree listing's workers ask it).
  bool IsSystemDirectory(const Text& hostPath);

  // Whether a walk of SCAN would leave out the directory at the canonical
  // host path `hostPath`, so that a directory is recorded outside SCAN only
  // where SCAN would record it: it lies on no drive, on a substituted drive,
  // on a drive that ZEVREM names or whose class SCAN does not take with the
  // run's options, or it or a directory above it (below its drive's root)
  // is a system directory (IsSystemDirectory) or has a name that cannot be
  // written as a DOS path. Lengths and depth are the caller's to check.
  // True when LoadFacts fails: nothing is known.
  bool WalkSkips(const Text& hostPath);

 private:
  // What LoadFacts reads from the host. A table that could not be read is
  // kept empty, with why.
  struct HostFacts {
    DosCode code = kDosOk;
    Text what;  // the fact that could not be read
    std::vector<MountEntry> mounts;
    // Mount point -> index of the last mount at that point.
    std::unordered_map<Text, size_t> mountPoints;
    // (major << 32 | minor) -> removable, for every disk mount's device.
    std::unordered_map<uint64_t, bool> removable;
  };

  // The host's facts and the skip list, read on the first call (under the
  // lock, so that workers of a tree listing may ask at once) and never
  // changed afterwards: what they return stays good and is read without
  // the lock.
  const HostFacts& Facts() EXCLUDES(mutex_);
  const SkipList& Skip() EXCLUDES(mutex_);
  // The removable flags of `facts`, so that no question after LoadFacts
  // reads the host again (or fails half way through a command).
  static RemovableTest KnownRemovable(const HostFacts& facts);

  DosServices& dos_;
  const Settings& settings_;
  Mutex mutex_;
  std::optional<HostFacts> facts_ GUARDED_BY(mutex_);
  std::optional<SkipList> skip_ GUARDED_BY(mutex_);
};

}  // namespace zev::platform

#endif  // ZEV_PLATFORM_DOS_DRIVES_H_
