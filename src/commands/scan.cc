#include "commands/scan.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/banner.h"
#include "core/dos_limits.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/short_alias.h"
#include "platform/dos/tree_lister.h"

namespace zev {
namespace {

// The character that begins every progress line.
constexpr char kSquare = '\xFE';
// Every name, and the entries DOS returns for it: read-only, hidden and
// directory ones. Entries with the system attribute are not returned.
constexpr char kEverything[] = "*.*";
constexpr uint8_t kScanMask =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrDirectory;

// The description file of a directory.
constexpr std::string_view kDescriptionName = "ZEV.DES";
// What is read of it: a first line of at most 255 characters and its end.
constexpr size_t kDescriptionHead = 256;

// No limit on the length of a current directory read: the directories SCAN
// changes back to are kept whole.
constexpr size_t kNoLengthLimit = SIZE_MAX;

// Whether an entry of a listing could be what ZEV.DES names: its name,
// upper-cased, or its alias is ZEV.DES (only ASCII letters upper-case to
// ASCII letters). Every file is listed whatever its attributes.
bool CouldBeDescription(std::string_view name, std::string_view alias) {
  return alias == kDescriptionName || platform::AsciiUpper(name) == kDescriptionName;
}

// Whether a failure to enter or list a directory only leaves it out: it
// may not be entered (5), or it vanished or changed while the walk ran (2,
// 3: also a directory swapped for a link). A listing without entries (18)
// is no failure.
bool Skippable(platform::DosCode code) {
  return code == platform::kDosOk || code == platform::kDosNoMoreFiles ||
         code == platform::kDosFileNotFound || code == platform::kDosPathNotFound ||
         code == platform::kDosAccessDenied;
}

// Any other failure (no descriptors or memory left, an I/O error) ends the
// scan: a database with directories missing is never taken for whole. The
// database in place is not touched.
[[noreturn]] void EndUnreadable(const Settings& settings, const Text& longForm,
                                const Text& shortForm, platform::DosCode code) {
  const Text& path = settings.LongNameMode ? longForm : shortForm;
  TerminateWithMessage(Text(1, kSquare) + " Unable to read " + path + ": " +
                       platform::DosCodeReason(code) + ", add it to ZEVSKIP to leave it out");
}

// Whether a subdirectory at `level` (the root is 1) with these paths is
// recorded and walked: it lies within the walk's levels, and the path its
// record keeps fits (with long names a short form that does not fit its
// field is recorded in its condensed form; without them the path is the
// short form). What lies below one that is not lies deeper or is longer
// still, so it is not walked either.
bool MayRecord(bool longNames, int level, const Text& longForm, const Text& shortForm) {
  if (level > kSearchLevels) return false;
  return longNames ? longForm.size() <= kMaxRecordedLongForm : shortForm.size() <= kMaxShortPath;
}

// Changes back to `saved` (X:\PATH): that drive becomes current and stands
// at that directory again. A path longer than the DOS services take is set
// through the long-name service, which takes it whole. Errors are ignored.
void ChangeBack(platform::DosServices& dos, const Text& saved) {
  if (dos.ChangeDirectory(saved) == platform::kDosOk || saved.size() < 2) return;
  (void)dos.ChangeDirectory(saved.substr(0, 2));
  (void)dos.LongChangeDirectory(saved);
}

// One drive's depth-first walk. The walk's position is the current directory
// of the current drive: it changes into each subdirectory it finds and back
// to the parent when that subdirectory's search ends.
class DriveWalk {
 public:
  DriveWalk(TreeRun& run, char letter) : run_(run), stack_(kSearchLevels), paths_(kSearchLevels) {
    paths_[0].shortForm = Text(1, letter) + ":\\";
    paths_[0].longForm = paths_[0].shortForm;
  }

  // The directories the walk stopped at because they were too long or too
  // deep to record.
  int32_t Skipped() const { return skipped_; }

  void Walk() {
    platform::DosServices& dos = run_.dos;
    int depth = 1;
    bool first = true;
    while (depth > 0) {
      platform::SearchState& state = stack_[depth - 1];
      platform::DosCode code =
          first ? dos.FindFirst(kEverything, kScanMask, &state) : dos.FindNext(&state);
      if (first && depth > 1) RecordEntered(depth, state);
      if (first && !Skippable(code)) Unreadable(paths_[depth - 1], code);
      first = false;
      if (code != platform::kDosOk) {
        // No further entry, or any other error: this level is done.
        if (depth > 1) (void)dos.WalkStep("..");  // up from a directory it entered
        --depth;
        continue;
      }
      const platform::FoundEntry& entry = state.found;
      if ((entry.attributes & platform::kAttrDirectory) == 0) continue;
      if (entry.shortName == "." || entry.shortName == "..") continue;
      if (Enter(depth, entry)) {
        ++depth;
        first = true;
      }
    }
  }

 private:
  // The full paths of the directory searched at one level.
  struct Place {
    Text shortForm;
    Text longForm;
  };

  [[noreturn]] void Unreadable(const Place& place, platform::DosCode code) {
    EndUnreadable(run_.settings, place.longForm, place.shortForm, code);
  }

  // Changes into the subdirectory `entry` found at level `depth` and records
  // it. False, with the position unchanged and nothing recorded, when the
  // subdirectory lies deeper than a record is kept for (it would need a
  // search level beyond the last), has a path too long to record (what lies
  // below it is longer still, so it is not walked either; both are counted),
  // or cannot be entered.
  bool Enter(int depth, const platform::FoundEntry& entry) {
    if (depth >= kSearchLevels) {
      ++skipped_;
      return false;
    }
    // The paths of the subdirectory are its parent's and the entry's names:
    // what GetCurrentDirectory and the long-name service report once it is
    // entered (the names come from the same listing, and a walked drive is
    // never a substituted one), known here without resolving the path again.
    const Place& parent = paths_[depth - 1];
    const char* separator = depth == 1 ? "" : "\\";
    Place here{parent.shortForm + separator + entry.shortName,
               parent.longForm + separator + entry.longName};
    if (!MayRecord(run_.settings.LongNameMode, depth + 1, here.longForm, here.shortForm)) {
      ++skipped_;
      return false;
    }
    // Entered by its host name, which names the same entry as its alias and
    // is found without searching the listing; an alias where the host name
    // would pass what a DOS path may hold.
    const Text& name = entry.longName.size() <= kDosPathLimit ? entry.longName : entry.shortName;
    if (platform::DosCode code = run_.dos.WalkStep(name)) {
      if (!Skippable(code)) Unreadable(here, code);
      return false;
    }
    paths_[depth] = std::move(here);
    return true;
  }

  // Records the directory just entered at level `depth`, whose search has
  // just been started in `state`. The record is the same as one made before
  // the search; made after it, the listing tells whether a description file
  // can be there at all, so most directories need no further look-up.
  void RecordEntered(int depth, const platform::SearchState& state) {
    const Place& here = paths_[depth - 1];
    DirRecord r;
    r.ShortPath = RecordShortPath(here.shortForm);
    r.LongPath = run_.settings.LongNameMode ? here.longForm : here.shortForm;
    // A directory already recorded (reached again through another path) is
    // skipped: the counters count only what is added.
    (void)run_.database.AddCurrentDirectory(r, MayHoldDescription(state));
  }

  bool MayHoldDescription(const platform::SearchState& state) const {
    // A file system that marks files system itself (Windows) may hold a
    // ZEV.DES the search leaves out: it is looked for by its name.
    if (run_.dos.host().Naming().ownAttributes) return true;
    for (const platform::FoundEntry& e : state.entries) {
      if (CouldBeDescription(e.longName, e.shortName)) return true;
    }
    return false;
  }

  TreeRun& run_;
  // Directories not recorded (nor walked) because they are too long or too
  // deep.
  int32_t skipped_ = 0;
  // SearchStack: state d belongs to the directory searched at level d (1 is
  // the root); it is left untouched while deeper levels are searched.
  std::vector<platform::SearchState> stack_;
  // The paths of the directory searched at each level (index d - 1).
  std::vector<Place> paths_;
};

// One drive's walk over a tree listing: the directories come in the order
// the depth-first walk above enters them, with the same entries, listed
// ahead of it on worker threads; nothing is made current.
class ListedDriveWalk {
 public:
  ListedDriveWalk(TreeRun& run, char letter, unsigned threads)
      : run_(run), letter_(letter), threads_(threads) {}

  int32_t Skipped() const { return skipped_; }

  void Walk() {
    platform::DosServices& dos = run_.dos;
    const platform::DriveMapping* drive = dos.DriveOf(letter_);
    if (drive == nullptr) return;
    platform::TreeListing listing;
    listing.host = &dos.host();
    listing.letter = letter_;
    listing.hostRoot = drive->hostRoot;
    listing.otherRoots = dos.OtherRootsInside(letter_);
    listing.isSystem = dos.SystemTest();
    bool longNames = run_.settings.LongNameMode;
    listing.mayEnter = [longNames](int level, const Text& longForm, const Text& shortForm) {
      return MayRecord(longNames, level, longForm, shortForm);
    };
    listing.threads = threads_;
    listing.keepEntries = false;
    listing.descriptionName = Text(kDescriptionName);
    listing.descriptionBytes = kDescriptionHead;
    platform::TreeLister lister(std::move(listing));
    platform::ListedDirectory dir;
    while (lister.Next(&dir)) {
      if (dir.level > 1 && !dir.entered) {
        if (!Skippable(dir.code))
          EndUnreadable(run_.settings, dir.longForm, dir.shortForm, dir.code);
        continue;
      }
      skipped_ += dir.refused;
      // The root is recorded before the walk.
      if (dir.level > 1) Record(dir);
      if (!Skippable(dir.code)) EndUnreadable(run_.settings, dir.longForm, dir.shortForm, dir.code);
    }
  }

 private:
  void Record(const platform::ListedDirectory& dir) {
    DirRecord r;
    r.ShortPath = RecordShortPath(dir.shortForm);
    r.LongPath = run_.settings.LongNameMode ? dir.longForm : dir.shortForm;
    // As in RecordEntered: one already recorded is skipped.
    (void)run_.database.AddListedDirectory(r, dir.described ? &dir.description : nullptr);
  }

  TreeRun& run_;
  char letter_;
  unsigned threads_;
  int32_t skipped_ = 0;
};

// The listing threads ZEVSCANTHREADS asks for: 0 walks by find-first and
// find-next, changing into each directory; a count lists on that many
// threads. Unset or not a count: as many as the machine has cores.
unsigned ListingThreads(platform::DosServices& dos) {
  Text value = dos.EnvironmentValue("ZEVSCANTHREADS");
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != Text::npos) {
    return platform::DefaultListingThreads();
  }
  return static_cast<unsigned>(std::stoul(value));
}

}  // namespace

void ScanCommand(TreeRun& run) {
  platform::DosServices& dos = run.dos;
  platform::Console& console = run.console;
  Database& database = run.database;

  ShowBanner(console);
  // Drives that cannot be classified are not taken for drives of no kind:
  // the scan ends before anything is made, and the database stays.
  Text what;
  if (platform::DosCode code = run.drives.LoadFacts(&what)) {
    TerminateWithMessage(platform::UnableToReadLine(what, code));
  }
  // The user's data directory is made on the first SCAN; should that fail,
  // the lock file's creation below reports it.
  if (!run.settings.DatabaseHostDirectory.empty()) {
    (void)dos.MakeHostDirectories(run.settings.DatabaseHostDirectory);
  }
  // The new database is built under names of its own while the old one
  // serves every other run, and replaces it whole once it is complete: a
  // scan that fails or is killed leaves the old database as it was.
  DatabaseLock writer = database.LockForWriting();
  database.StartStore();
  database.CreateNewDatabase();

  Text startDir = dos.GetCurrentDirectory(0, kNoLengthLimit);
  int32_t skipped = 0;
  const unsigned threads = ListingThreads(dos);
  for (char letter : run.settings.ScanDriveLetters) {
    Text saved;
    platform::DosCode failure = platform::kDosOk;
    if (!run.drives.DriveIsEligible(letter, &saved, &failure)) {
      // A drive that could not be entered for lack of resources is no
      // drive of another kind: the scan ends and the database stays.
      if (failure != platform::kDosOk) {
        TerminateWithMessage(platform::UnableToReadLine(Text(1, letter) + ":\\", failure));
      }
      console.WriteLine(Text(1, kSquare) + " Drive " + letter +
                        " not processed (invalid drive-type)");
      continue;
    }
    console.Write(Text(1, kSquare) + " Accessing drive " + letter + " ");
    database.ResetDriveAddCount();

    DirRecord root;
    root.LongPath = Text(1, letter) + ":\\";
    root.ShortPath = root.LongPath;
    // A root already recorded (its letter named twice) is skipped; the
    // drive's count shows what is added.
    (void)database.AddDirectory(root);
    if (threads == 0) {
      DriveWalk walk(run, letter);
      walk.Walk();
      skipped += walk.Skipped();
    } else {
      ListedDriveWalk walk(run, letter, threads);
      walk.Walk();
      skipped += walk.Skipped();
    }
    // The drive's records are on the disk before its count is shown.
    database.FlushAdded();

    console.WriteLine(RightJustify(DecimalText(database.DriveAddCount()), 7) + " direcories found");
    ChangeBack(dos, saved);
  }
  ChangeBack(dos, startDir);

  database.FinishAdding();
  database.CloseDatabase();
  database.InstallNewDatabase();
  (void)database.WriteSearchFile();
  database.StopStore();
  console.WriteLine("");
  console.WriteLine(Text(1, kSquare) +
                    " Collected: " + RightJustify(DecimalText(database.TotalAddCount()), 12) +
                    " unique directories");
  if (skipped != 0) {
    console.WriteLine(Text(1, kSquare) + " Skipped:" + RightJustify(DecimalText(skipped), 15) +
                      " directories too long or too deep to record");
  }
  console.WriteLine(Text(1, kSquare) + " Done");
  TerminateWithMessage("");
}

}  // namespace zev
