/*
 * Runs Drives and DosServices together over an in-memory host and checks drive classes,
 * eligibility, system directories and what a walk leaves out. Drives installs its system directory
 * test into DosServices when constructed, so directory searches made through DosServices show its
 * answers as well. Mount facts and the skip list are read at the first question and then kept, so
 * a test that changes them afterwards has to call Build for new objects. The floppy and CD-ROM
 * options are read at each question and can be changed in place.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

// Drives on an in-memory host: C a fixed disk with mounts inside it, D a
// removable disk, E a CD-ROM, F a network share, G a RAM disk, H proc, I the
// same directory as C.
class DrivesTest : public ::testing::Test {
 protected:
  // The mounts under /c repeat the kinds of the drives D to H, so the same file systems can be
  // tested both as drives and as directories inside a drive.
  DrivesTest() {
    for (const char* d : {"/c", "/c/work", "/c/proc", "/c/ram", "/c/usb", "/c/cd", "/c/net",
                          "/c/data", "/c/odd", "/d", "/e", "/f", "/g", "/h"}) {
      host.AddDirectory(d);
    }
    host.AddMount({"/", "ext4", 254, 0, "/dev/vda"});
    host.AddMount({"/c/proc", "proc", 0, 21, "proc"});
    host.AddMount({"/c/ram", "tmpfs", 0, 40, "tmpfs"});
    host.AddMount({"/c/usb", "vfat", 8, 17, "/dev/sdb1"});
    host.AddMount({"/c/cd", "iso9660", 11, 0, "/dev/sr0"});
    host.AddMount({"/c/net", "nfs", 0, 50, "srv:/x"});
    host.AddMount({"/c/data", "xfs", 8, 33, "/dev/sdc1"});
    host.AddMount({"/c/odd", "weirdfs", 0, 60, "odd"});
    host.AddMount({"/d", "vfat", 8, 17, "/dev/sdb1"});
    host.AddMount({"/e", "udf", 11, 0, "/dev/sr0"});
    host.AddMount({"/f", "cifs", 0, 51, "//srv/share"});
    host.AddMount({"/g", "ramfs", 0, 41, "ramfs"});
    host.AddMount({"/h", "proc", 0, 22, "proc"});
    // Device 8:17 is mounted at /c/usb and at /d, so this one flag makes both of them removable.
    host.SetRemovable(8, 17, true);
    host.SetCurrentDirectoryPath("/c/work");
    Build("C=/c;D=/d;E=/e;F=/f;G=/g;H=/h;I=/c", {});
  }

  // Replaces both objects under a new drive map, with `more` as further environment entries in
  // NAME=value form.
  void Build(const Text& driveMap, std::vector<Text> more) {
    // Drives goes first: its destructor calls into the DosServices it refers to, which must still
    // exist then.
    drives.reset();
    dos.reset();
    more.push_back("ZEVDRIVES=" + driveMap);
    host.SetEnvironment(more);
    // Eligibility tests move the current directory, and the tests expect a fresh start in C:\WORK.
    host.SetCurrentDirectoryPath("/c/work");
    dos = std::make_unique<DosServices>(host);
    drives = std::make_unique<Drives>(*dos, settings);
  }

  int Class(char letter) { return static_cast<int>(drives->ClassifyDrive(letter)); }

  // The names FindFirst/FindNext give for `dir` with SCAN's mask.
  std::vector<Text> Listed(const Text& dir) {
    std::vector<Text> names;
    SearchState s;
    // The mask 0x13 has the directory, hidden and read-only bits but not the system bit 0x04, so
    // system entries are left out. The loop ends at any code but kDosOk, so a failed search shows
    // up as a short list.
    for (DosCode c = dos->FindFirst(dir + "\\*.*", 0x13, &s); c == kDosOk; c = dos->FindNext(&s)) {
      names.push_back(s.found.longName);
    }
    return names;
  }

  // The order of these members matters: they are destroyed from last to first, so drives goes
  // before the dos, settings and host it depends on.
  MemoryHost host;
  Settings settings;
  std::unique_ptr<DosServices> dos;
  std::unique_ptr<Drives> drives;
};

TEST_F(DrivesTest, ClassifyDriveReadsTheFileSystemOfEachRoot) {
  struct {
    char letter;
    int expected;
  } cases[] = {{'C', 6}, {'c', 6},  {'D', 4},  {'E', 12}, {'F', 11}, {'G', 7},  {'H', 9},
               {'I', 8}, {'J', 10}, {'A', 10}, {'1', 10}, {'[', 10}, {':', 10}, {'@', 10}};
  for (const auto& c : cases) EXPECT_EQ(Class(c.letter), c.expected) << c.letter;
}

TEST_F(DrivesTest, TheLetterThatMapsTheHostRootForNoOtherIsAnAlias) {
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(dos->Drives().empty());
  const DriveMapping& last = dos->Drives().back();
  ASSERT_TRUE(last.substituted);
  EXPECT_EQ(last.hostRoot, "/");
  EXPECT_EQ(Class(last.letter), 8);
}

TEST_F(DrivesTest, CdromQuestionsArePerLetter) {
  EXPECT_TRUE(drives->CdromExtensionsPresent());
  EXPECT_TRUE(drives->IsCdromDrive('E'));
  EXPECT_TRUE(drives->IsCdromDrive('e'));
  EXPECT_FALSE(drives->IsCdromDrive('C'));
  EXPECT_FALSE(drives->IsCdromDrive('D'));
  // The facts belong to the old object's map, so dropping E from the drives takes a new Build.
  // With no CD-ROM letter left, the extensions are gone too.
  Build("C=/c;D=/d", {});
  EXPECT_FALSE(drives->CdromExtensionsPresent());
}

TEST_F(DrivesTest, AFixedDiskIsEligibleAndLeftCurrentAtItsRoot) {
  // Starting on D shows that the saved directory is that of the drive asked about and not of the
  // current one.
  ASSERT_EQ(dos->ChangeDirectory("D:\\"), kDosOk);  // another drive current
  Text saved = "unset";
  EXPECT_TRUE(drives->DriveIsEligible('c', &saved));
  EXPECT_EQ(saved, "C:\\WORK");
  // Drives count from 1 here, so C is 3; number 0 in the next call stands for the current drive.
  EXPECT_EQ(dos->CurrentDrive(), 3);
  EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\");
}

// The value is searched as single characters after upper-casing, so separators carry no meaning:
// "E;c" excludes C just as "c" does, and "E F" leaves it alone.
TEST_F(DrivesTest, ZevremExcludesItsLettersInAnyCase) {
  struct {
    const char* zevrem;
    char letter;
    bool eligible;
  } cases[] = {
      {"c", 'C', false}, {"C", 'c', false}, {"E F", 'C', true},  {"E;c", 'C', false},
      {"EF", 'C', true}, {"", 'C', true},   {"xyz1", 'C', true},
  };
  for (const auto& c : cases) {
    Build("C=/c;D=/d", {Text("ZEVREM=") + c.zevrem});
    // A marker that is no directory, so a refused drive can be shown to have left the output
    // unwritten.
    Text saved = "unset";
    EXPECT_EQ(drives->DriveIsEligible(c.letter, &saved), c.eligible) << c.zevrem;
    if (!c.eligible) {
      EXPECT_EQ(saved, "unset");
      EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\WORK") << "touched";
    }
  }
}

// Each option opens one class: floppy lets D (4) in and CD-ROM lets E (12) in, and neither helps
// the other. F to J stay out with both set, and C needs neither.
TEST_F(DrivesTest, DrivesOfOtherClassesNeedTheirOptions) {
  struct {
    char letter;
    bool floppy;
    bool cdrom;
    bool eligible;
  } cases[] = {
      {'D', false, false, false}, {'D', true, false, true}, {'D', false, true, false},
      {'E', false, false, false}, {'E', false, true, true}, {'E', true, false, false},
      {'F', true, true, false},   {'G', true, true, false}, {'H', true, true, false},
      {'I', true, true, false},   {'J', true, true, false}, {'C', false, false, true},
  };
  for (const auto& c : cases) {
    settings.IncludeFloppyDrives = c.floppy;
    settings.IncludeCdromDrives = c.cdrom;
    // An accepted drive is left current at its root, so each case has to start again from C:\WORK
    // for the check of an untouched directory to mean anything.
    ASSERT_EQ(dos->ChangeDirectory("C:\\WORK"), kDosOk);
    Text saved = "unset";
    EXPECT_EQ(drives->DriveIsEligible(c.letter, &saved), c.eligible)
        << c.letter << " floppy " << c.floppy << " cdrom " << c.cdrom;
    if (!c.eligible) {
      // Classified only: neither read nor changed.
      EXPECT_EQ(saved, "unset") << c.letter;
      EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\WORK") << c.letter;
    } else {
      // The letter gives the drive number counted from 1: 'D' - 'A' + 1 is 4.
      EXPECT_EQ(dos->CurrentDrive(), c.letter - 'A' + 1);
    }
  }
}

TEST_F(DrivesTest, ADriveThatIsNotReadyIsNotEligible) {
  ASSERT_EQ(dos->ChangeDirectory("C:\\WORK"), kDosOk);
  // The class still comes out as a fixed disk, so the refusal comes from the change to the root.
  // The current directory is stored before that change is tried, which is why `saved` is filled
  // although the answer is false.
  host.FailPath("/c", 21);
  Text saved;
  EXPECT_FALSE(drives->DriveIsEligible('C', &saved));
  EXPECT_EQ(saved, "C:\\WORK");
}

// A mount point is judged as a drive of its own would be: /c/ram (7), /c/net (11) and /c/odd (9)
// stay system directories with both options set. /c/data is a fixed disk and is not marked,
// /c/work is no mount point, and "/" is one but holds ext4, which SCAN takes.
TEST_F(DrivesTest, MountPointsOfDrivesNotTakenCarryTheSystemAttribute) {
  struct {
    const char* path;
    bool floppy;
    bool cdrom;
    bool system;
  } cases[] = {
      {"/c/proc", false, false, true},  {"/c/ram", true, true, true},
      {"/c/net", true, true, true},     {"/c/odd", true, true, true},
      {"/c/usb", false, false, true},   {"/c/usb", true, false, false},
      {"/c/cd", false, false, true},    {"/c/cd", false, true, false},
      {"/c/data", false, false, false}, {"/c/work", false, false, false},
      {"/c", false, false, false},      {"/", false, false, false},
  };
  for (const auto& c : cases) {
    // No Build is needed between cases, as the options are read again for each question.
    settings.IncludeFloppyDrives = c.floppy;
    settings.IncludeCdromDrives = c.cdrom;
    EXPECT_EQ(drives->IsSystemDirectory(c.path), c.system)
        << c.path << " floppy " << c.floppy << " cdrom " << c.cdrom;
  }
}

TEST_F(DrivesTest, TheSearchOfScanLeavesSystemDirectoriesOut) {
  // Of the eight directories in /c, six are mount points of file systems not taken by default; the
  // two options bring back usb and cd.
  EXPECT_EQ(Listed("C:"), (std::vector<Text>{"data", "work"}));
  settings.IncludeCdromDrives = true;
  settings.IncludeFloppyDrives = true;
  EXPECT_EQ(Listed("C:"), (std::vector<Text>{"cd", "data", "usb", "work"}));
  // A search that asks for system entries sees them all.
  SearchState s;
  // The mask 0x17 adds the system bit 0x04 to SCAN's 0x13.
  std::vector<Text> all;
  for (DosCode c = dos->FindFirst("C:\\*.*", 0x17, &s); c == kDosOk; c = dos->FindNext(&s)) {
    all.push_back(s.found.longName);
  }
  EXPECT_EQ(all.size(), 8u);
}

// WalkSkips answers what SCAN's walk would leave out, for a directory
// recorded outside SCAN.
TEST_F(DrivesTest, WalkSkipsWhatTheWalkLeavesOut) {
  for (const char* d : {"/c/work/p/.git/refs", "/c/work/p/src", "/c/proc/1", "/c/ram/x",
                        "/c/data/x", "/c/bound/x", "/c/work/skipme/deep", "/h/1"}) {
    host.AddDirectory(d);
  }
  // Has to be added before the first question, which reads the mount table for good. /c/data shows
  // the whole of device 8:33, so a second mount showing its /x repeats part of that tree and
  // counts as a bind.
  host.AddMount({"/c/bound", "xfs", 8, 33, "/dev/sdc1", "/x"});  // a bind of /c/data/x
  struct Case {
    const char* path;
    bool skipped;
  } cases[] = {
      {"/c/work", false},
      {"/c", false},  // a drive's root
      {"/c/work/p/src", false},
      {"/c/work/p/.git", true},       // the default list
      {"/c/work/p/.git/refs", true},  // below it
      {"/c/proc", true},              // a file system SCAN does not take
      {"/c/proc/1", true},
      {"/c/ram/x", true},
      {"/c/data/x", false},
      {"/c/bound/x", true},  // the same tree a second time
      {"/c/work/skipme/deep", false},
      {"/e/x", true},        // a CD-ROM drive, taken only with /CDROM
      {"/h/1", true},        // a drive SCAN does not take
      {"/elsewhere", true},  // on no drive but the substituted one
      {"/c/work/a\\b", true},
      {"relative", true},
  };
  // Some of these paths were never created on the host: a backslash inside a name, or a path on no
  // drive, is refused from the text alone.
  for (const Case& c : cases) EXPECT_EQ(drives->WalkSkips(c.path), c.skipped) << c.path;
  // The skip list is kept after its first use, so a new ZEVSKIP needs new objects. A bare name
  // matches a directory at any depth, while an entry with a path matches whole components:
  // /c/work/p covers /c/work/p/src but not /c/work/p2.
  Build("C=/c;D=/d", {"ZEVSKIP=skipme;/c/work/p"});
  EXPECT_TRUE(drives->WalkSkips("/c/work/skipme/deep"));
  EXPECT_TRUE(drives->WalkSkips("/c/work/p/src"));
  EXPECT_FALSE(drives->WalkSkips("/c/work/p2"));
  EXPECT_FALSE(drives->WalkSkips("/c/work/.git")) << "ZEVSKIP set: no default list";
  Build("C=/c;D=/d", {"ZEVREM=C"});
  EXPECT_TRUE(drives->WalkSkips("/c/work"));
  // Set before Build, because an object that had already read its facts would go on answering from
  // them.
  host.FailMounts(kDosTooManyOpenFiles);
  Build("C=/c;D=/d", {});
  Text what;
  EXPECT_EQ(drives->LoadFacts(&what), kDosTooManyOpenFiles);
  EXPECT_EQ(what, "the mount table");
  EXPECT_TRUE(drives->WalkSkips("/c/work")) << "nothing is known";
}

// A file system that keeps its own attributes (as Windows does): hidden,
// system and read-only are those, whatever the names, permissions and
// mounts; ZEVSKIP still makes system directories.
TEST_F(DrivesTest, OnAFileSystemWithAttributesOfItsOwnTheyAreTheDosAttributes) {
  host.AddDirectory("/c/.dot");
  host.AddDirectory("/c/locked", 0555);
  host.AddFile("/c/file.txt", "x");
  host.AddFile("/c/.hidden.txt", "x");
  host.SetOwnAttributes("/c/work", kAttrHidden);
  host.SetOwnAttributes("/c/data", kAttrSystem | kAttrHidden);
  host.SetOwnAttributes("/c/odd", kAttrReadOnly);
  host.SetOwnAttributes("/c/file.txt", kAttrReadOnly | kAttrHidden | kAttrSystem);
  host.SetUserId(1000);  // so that the permission of "locked" would count
  // The second flag is ownAttributes and the third driveLetterPaths. With the second set,
  // IsSystemDirectory stops after the skip list and does not look at mount points.
  host.SetNaming({false, true, false});
  Build("C=/c;D=/d", {"ZEVSKIP=usb"});
  struct Found {
    Text name;
    int attributes;
    bool operator==(const Found&) const = default;
  };
  std::vector<Found> found;
  SearchState s;
  for (DosCode c = dos->FindFirst("C:\\*.*", 0x17, &s); c == kDosOk; c = dos->FindNext(&s)) {
    found.push_back({s.found.longName, s.found.attributes});
  }
  // The values are sums of DOS attribute bits: data is directory 0x10 + system 0x04 + hidden 0x02
  // = 0x16, and file.txt is archive 0x20 + 0x04 + 0x02 + read-only 0x01 = 0x27.
  std::vector<Found> want = {
      {".dot", 0x10},         // no dot-name rule
      {".hidden.txt", 0x20},  //
      {"cd", 0x10},           // no mount-point rule
      {"data", 0x16},         // the file system's system and hidden
      {"file.txt", 0x27},     //
      {"locked", 0x10},       // read-only is the attribute, not the permission
      {"net", 0x10},          //
      {"odd", 0x11},          //
      {"proc", 0x10},         //
      {"ram", 0x10},          //
      {"usb", 0x14},          // ZEVSKIP
      {"work", 0x12},         //
  };
  // Fatal, because the loop below indexes `found` by the size of `want`.
  ASSERT_EQ(found.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(found[i].name, want[i].name);
    EXPECT_EQ(found[i].attributes, want[i].attributes) << found[i].name;
  }
  EXPECT_FALSE(drives->IsSystemDirectory("/c/proc")) << "no mount-point rule";
  // The skip list is asked before the file system's own attributes are considered, so usb is still
  // marked here while proc is not.
  EXPECT_TRUE(drives->IsSystemDirectory("/c/usb"));
  // What lies below a directory the file system marks system is left out
  // of the walk, so nothing outside SCAN records it either.
  host.AddDirectory("/c/data/deep");
  // The directory itself has no system attribute; the walk checks each component from the drive's
  // root down and stops at data.
  EXPECT_TRUE(drives->WalkSkips("/c/data/deep"));
  EXPECT_TRUE(drives->WalkSkips("/c/data"));
  EXPECT_FALSE(drives->WalkSkips("/c/work")) << "hidden is walked";
  EXPECT_FALSE(drives->WalkSkips("/c/proc"));
  // SCAN's search leaves the system entries out (and shows the hidden).
  EXPECT_EQ(Listed("C:"), (std::vector<Text>{".dot", ".hidden.txt", "cd", "locked", "net", "odd",
                                             "proc", "ram", "work"}));
}

// With drive letter paths, ZEVSKIP entries are matched without regard to case and may use
// backslashes; otherwise case counts, so build/tmp does not match Build/Tmp.
TEST_F(DrivesTest, ZevskipTakesTheFormOfTheHostsPaths) {
  host.AddDirectory("/c/work/p/.GIT");
  host.AddDirectory("/c/work/Build/Tmp");
  struct Case {
    const char* zevskip;  // null: unset
    bool driveLetterPaths;
    const char* path;
    bool skipped;
  } cases[] = {
      {nullptr, false, "/c/work/p/.GIT", false},  // case-sensitive
      {nullptr, true, "/c/work/p/.GIT", true},    // case-blind
      {"build/tmp", false, "/c/work/Build/Tmp", false},
      {"build\\tmp", true, "/c/work/Build/Tmp", true},
      {"", true, "/c/work/p/.GIT", false},  // set and empty: nothing
  };
  for (const Case& c : cases) {
    // The path form is fixed when the skip list is first built, so it has to be set before the new
    // objects are asked anything.
    host.SetNaming({false, false, c.driveLetterPaths});
    std::vector<Text> environment;
    // A null case leaves the variable out, which brings in the default list; an empty string sets
    // it to nothing, which gives an empty list.
    if (c.zevskip != nullptr) environment.push_back(Text("ZEVSKIP=") + c.zevskip);
    Build("C=/c;D=/d", environment);
    EXPECT_EQ(drives->IsSystemDirectory(c.path), c.skipped)
        << (c.zevskip ? c.zevskip : "unset") << " " << c.driveLetterPaths << " " << c.path;
  }
}

TEST_F(DrivesTest, TheTestIsRemovedWithTheDrives) {
  // DosServices outlives Drives here. The destructor takes the test out again, so the search
  // neither calls into a destroyed object nor leaves any of the eight directories out.
  drives.reset();
  EXPECT_EQ(Listed("C:").size(), 8u);
}

}  // namespace
}  // namespace zev::platform
