// The DOS services and the drive classes on a host with drive letters of its
// own (Windows), played by the in-memory host: the letters are the system's
// and ZEVDRIVES is not read, every drive but the current one starts in the
// directory the system keeps for it, each kind has its class, and paths
// below roots such as "C:/" are neither doubled nor left off their drive.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/settings.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

// Builds one entry of the system's letter table. An empty `current` falls back to the root, so
// Letter('E', kCdrom) keeps "E:/" as its directory.
SystemDrive Letter(char letter, SystemDriveKind kind, Text current = "", Text target = "") {
  SystemDrive d;
  d.letter = letter;
  d.root = Text(1, letter) + ":/";
  d.kind = kind;
  d.target = std::move(target);
  // Reads d.root, so the root has to be set before this line.
  d.currentDirectory = current.empty() ? d.root : std::move(current);
  return d;
}

// C: fixed (the process stands in C:/Users/me), D: fixed whose current
// directory is D:/data, a letter of every other kind, S: a SUBST of
// C:/work. The environment holds a ZEVDRIVES that would be refused.
class SystemDrivesTest : public ::testing::Test {
 protected:
  // Only fills the host and the letter table. The services are built in Start, so that a test can
  // first change what they will find.
  SystemDrivesTest() {
    for (const char* d :
         {"C:/Users/me", "C:/work/sub", "C:/Windows", "C:/src/.git/objects", "D:/data/sub",
          "D:/other", "E:/", "F:/", "N:/", "R:/", "S:/sub", "U:/", "V:/"}) {
      host.AddDirectory(d);
    }
    // A mount table that would make C:/Windows a system directory and C:
    // a RAM disk, were it read.
    host.AddMount({"C:/", "tmpfs", 0, 40, "tmpfs"});
    host.AddMount({"C:/Windows", "proc", 0, 21, "proc"});
    // Tests reach entries by index (letters[1] is D:, letters[2] is E:), and one expects the
    // drives in this order, so new letters belong at the end.
    letters = {
        Letter('C', SystemDriveKind::kFixed, "C:/Users/me"),
        Letter('D', SystemDriveKind::kFixed, "D:/data"),
        Letter('E', SystemDriveKind::kCdrom),
        Letter('F', SystemDriveKind::kRemovable),
        Letter('N', SystemDriveKind::kRemote),
        Letter('R', SystemDriveKind::kRamDisk),
        Letter('S', SystemDriveKind::kSubstituted, "", "C:/work"),
        Letter('U', SystemDriveKind::kUnknown),
        Letter('V', SystemDriveKind::kNoRootDirectory),
    };
    host.SetEnvironment({"ZEVDRIVES=C=relative;C=/twice"});
    host.SetCurrentDirectoryPath("C:/Users/me");
  }

  // Every test calls this once its host and letters are as it wants them, since the host must know
  // the letters before DosServices is constructed on it. Drives is built from *dos, so it goes
  // first and comes back last.
  void Start() {
    drives.reset();
    dos.reset();
    host.SetSystemDrives(letters);
    dos = std::make_unique<DosServices>(host);
    drives = std::make_unique<Drives>(*dos, settings);
  }

  // Drives are numbered as DOS does it: 0 is the current drive, 1 is A:, so C: is 3 and D: is 4.
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value; on an error the caller gets whatever `out` holds.
  Text LongCurrent(uint8_t drive) {
    Text out;
    EXPECT_EQ(dos->LongGetCurrentDirectory(drive, &out), kDosOk) << int{drive};
    return out;
  }

  // Members are destroyed in reverse order of declaration, so `drives` goes before `dos`, and both
  // before the settings and the host they were built from. Keep this order.
  MemoryHost host;
  Settings settings;
  std::vector<SystemDrive> letters;
  std::unique_ptr<DosServices> dos;
  std::unique_ptr<Drives> drives;
};

TEST_F(SystemDrivesTest, TheDrivesAreTheSystemsLettersAndZevdrivesIsNotRead) {
  Start();
  EXPECT_TRUE(dos->DriveMapValid()) << "ZEVDRIVES would be refused, were it read";
  Text what;
  EXPECT_EQ(dos->DriveMapFailure(&what), kDosOk);
  // Gathers the letters in the order Drives() gives them, so the comparison below checks the set
  // and the order at once.
  Text seen;
  for (const DriveMapping& d : dos->Drives()) {
    seen += d.letter;
    EXPECT_EQ(d.hostRoot, Text(1, d.letter) + ":/");
    EXPECT_EQ(d.substituted, d.letter == 'S') << d.letter;
  }
  EXPECT_EQ(seen, "CDEFNRSUV");
  EXPECT_EQ(dos->DriveOf('z'), nullptr) << "no letter beyond the system's, not even for /";
  EXPECT_EQ(dos->CurrentDrive(), 3);
  EXPECT_EQ(LongCurrent(0), "C:\\Users\\me");
  Text host_path;
  ASSERT_EQ(dos->HostPathOf("C:\\Users\\me", &host_path), kDosOk);
  EXPECT_EQ(host_path, "C:/Users/me");
  Text dos_path;
  ASSERT_EQ(dos->DosPathOfHost("C:/work/sub", &dos_path), kDosOk);
  EXPECT_EQ(dos_path, "C:\\work\\sub");
}

TEST_F(SystemDrivesTest, EveryOtherDriveStartsInTheDirectoryTheSystemKeepsForIt) {
  Start();
  EXPECT_EQ(LongCurrent(4), "D:\\data") << "the =D: value";
  EXPECT_EQ(LongCurrent(5), "E:\\") << "none kept: the root";
  // `D:sub` is relative to D:'s own current directory, not to its root.
  Text host_path;
  ASSERT_EQ(dos->HostPathOf("D:sub", &host_path), kDosOk);
  EXPECT_EQ(host_path, "D:/data/sub");
  EXPECT_TRUE(dos->DirectoryExists("D:sub"));
  EXPECT_FALSE(dos->DirectoryExists("C:sub"));
  // One call does two things: it selects D: and moves from D:/data to D:/data/sub.
  ASSERT_EQ(dos->ChangeDirectory("D:sub"), kDosOk);
  EXPECT_EQ(LongCurrent(4), "D:\\data\\sub");
  EXPECT_EQ(dos->CurrentDrive(), 4) << "a drive letter is selected first";
  EXPECT_EQ(host.CurrentDirectory(), "D:/data/sub");
  // Two steps up lead from D:/data/sub through D:/data to D:/; the third has no parent to go to
  // and must fail.
  ASSERT_EQ(dos->ChangeDirectory(".."), kDosOk);
  ASSERT_EQ(dos->ChangeDirectory(".."), kDosOk);
  EXPECT_EQ(host.CurrentDirectory(), "D:/") << "a drive's root as the host names it";
  EXPECT_EQ(dos->ChangeDirectory(".."), kDosPathNotFound) << "nothing above a root";
  // C: kept the process's directory when the run left it.
  EXPECT_EQ(LongCurrent(3), "C:\\Users\\me");
}

TEST_F(SystemDrivesTest, TheProcesssDriveIsCurrentWhateverItsKeptValueSays) {
  // D:'s entry still says D:/data, so the two sources disagree and the checks show which one wins
  // for the current drive and which for the others.
  host.SetCurrentDirectoryPath("D:/other");
  Start();
  EXPECT_EQ(dos->CurrentDrive(), 4);
  EXPECT_EQ(LongCurrent(0), "D:\\other") << "the process's directory, not =D:";
  EXPECT_EQ(LongCurrent(3), "C:\\Users\\me") << "the =C: value";
}

TEST_F(SystemDrivesTest, AKeptDirectoryOfAnotherDriveOrWithoutADosFormIsTheRoot) {
  letters[1].currentDirectory = "C:/Users/me";  // names another drive
  letters[2].currentDirectory = "E:/a\\b";      // no DOS path holds '\'
  Start();
  EXPECT_EQ(LongCurrent(4), "D:\\");
  EXPECT_EQ(LongCurrent(5), "E:\\");
}

TEST_F(SystemDrivesTest, EachKindHasItsClass) {
  Start();
  Text what;
  ASSERT_EQ(drives->LoadFacts(&what), kDosOk) << "no mount table is read";
  struct {
    char letter;
    DriveClass expected;
  } cases[] = {
      {'C', DriveClass::FixedDisk},    {'D', DriveClass::FixedDisk},
      {'E', DriveClass::CdromDrive},   {'F', DriveClass::DisketteOther},
      {'N', DriveClass::NetWareDrive}, {'R', DriveClass::SingleFatDrive},
      {'S', DriveClass::AliasDrive},   {'U', DriveClass::UnrecognisedDrive},
      {'V', DriveClass::NoSuchDrive},  {'G', DriveClass::NoSuchDrive},
      {'s', DriveClass::AliasDrive},
  };
  for (const auto& c : cases) {
    // The casts to int let gtest print a mismatch as two numbers.
    EXPECT_EQ(static_cast<int>(drives->ClassifyDrive(c.letter)), static_cast<int>(c.expected))
        << c.letter;
  }
  EXPECT_TRUE(drives->IsCdromDrive('E'));
  EXPECT_FALSE(drives->IsCdromDrive('C'));
  EXPECT_TRUE(drives->CdromExtensionsPresent());
  // The same class is asked about twice with only the second argument changed, so the different
  // answers come from that argument alone.
  EXPECT_TRUE(DriveClassTaken(drives->ClassifyDrive('F'), true, false)) << "with /FLOPPY";
  EXPECT_FALSE(DriveClassTaken(drives->ClassifyDrive('F'), false, false));
}

TEST_F(SystemDrivesTest, TheMountTableIsNeitherReadNorAsked) {
  // Both failures are set before Start, so a read of the mount table or a removable query, in
  // construction or in LoadFacts, would meet an error.
  host.FailMounts(kDosTooManyOpenFiles);
  host.FailRemovable(kDosTooManyOpenFiles);
  Start();
  Text what;
  EXPECT_EQ(drives->LoadFacts(&what), kDosOk) << what;
  // A mount point of the table is no system directory here; the skip list
  // still holds.
  EXPECT_FALSE(drives->IsSystemDirectory("C:/Windows"));
  // The environment sets no ZEVSKIP, so the default list for drive-letter hosts applies, and it
  // holds .git.
  EXPECT_TRUE(drives->IsSystemDirectory("C:/src/.git"));
  EXPECT_FALSE(drives->IsSystemDirectory("C:/"));
}

TEST_F(SystemDrivesTest, ASubstitutedLetterNamesItsTargetsDriveWhenAskedTo) {
  Start();
  Text out;
  ASSERT_EQ(dos->LongPathName(true, "S:\\sub", &out), kDosOk);
  EXPECT_EQ(out, "S:\\sub");
  ASSERT_EQ(dos->LongPathName(false, "S:\\sub", &out), kDosOk);
  EXPECT_EQ(out, "C:\\work\\sub");
  ASSERT_EQ(dos->LongPathName(false, "S:\\", &out), kDosOk);
  EXPECT_EQ(out, "C:\\work");
  ASSERT_EQ(dos->LongPathName(false, "D:\\data", &out), kDosOk);
  EXPECT_EQ(out, "D:\\data");
}

TEST_F(SystemDrivesTest, AWalkSkipsWhatScanWouldNotRecord) {
  Start();
  Text what;
  ASSERT_EQ(drives->LoadFacts(&what), kDosOk);
  // "C:/src/.git/x" is skipped though its own name matches no pattern: a directory above it does.
  // "Q:/x" and "/work" lie on no letter of the system.
  struct {
    const char* hostPath;
    bool skipped;
  } cases[] = {
      {"C:/work/sub", false}, {"C:/", false},  {"c:/work", false}, {"D:/data", false},
      {"S:/sub", true},       {"E:/", true},   {"N:/", true},      {"C:/src/.git/x", true},
      {"Q:/x", true},         {"/work", true},
  };
  for (const auto& c : cases) EXPECT_EQ(drives->WalkSkips(c.hostPath), c.skipped) << c.hostPath;
  // Set after Start and without a second LoadFacts, yet it must count: Drives has to consult this
  // settings object at each call.
  settings.IncludeCdromDrives = true;
  EXPECT_FALSE(drives->WalkSkips("E:/"));
}

TEST_F(SystemDrivesTest, ADriveWithoutItsMediumIsADriveThatIsNotReady) {
  // The letter stays in the table and only access to its root fails, which keeps "no such drive"
  // apart from "not ready".
  host.FailPath("F:/", kDosDriveNotReady);
  Start();
  ASSERT_NE(dos->DriveOf('F'), nullptr) << "the letter is there, its medium is not";
  EXPECT_EQ(static_cast<int>(drives->ClassifyDrive('F')),
            static_cast<int>(DriveClass::DisketteOther));
  EXPECT_FALSE(dos->DirectoryExists("F:\\"));
  EXPECT_EQ(dos->ChangeDirectory("F:\\x"), kDosDriveNotReady);
  // Lets the diskette class through, so that the refusal below comes from the missing medium and
  // not from the class.
  settings.IncludeFloppyDrives = true;
  Text saved;
  DosCode failure = kDosOk;
  EXPECT_FALSE(drives->DriveIsEligible('F', &saved, &failure));
  EXPECT_EQ(failure, kDosOk) << "passed over, not a failure of the run";
}

TEST_F(SystemDrivesTest, LettersThatCannotBeReadAreTheDriveMapsFailure) {
  // Construction still completes. The error is kept and handed out by DriveMapFailure, then again
  // by LoadFacts, with the same code and text.
  host.FailSystemDrives(kDosInsufficientMemory);
  Start();
  Text what;
  EXPECT_EQ(dos->DriveMapFailure(&what), kDosInsufficientMemory);
  EXPECT_EQ(what, "the drive letters");
  EXPECT_TRUE(dos->Drives().empty());
  EXPECT_EQ(drives->LoadFacts(&what), kDosInsufficientMemory);
  EXPECT_EQ(what, "the drive letters");
}

TEST_F(SystemDrivesTest, DirectoriesAreMadeAndListedBelowADrivesRoot) {
  Start();
  // Three levels are missing below C:/Users/me (AppData, Local, zev), and one call makes them all.
  ASSERT_EQ(dos->MakeHostDirectories("C:/Users/me/AppData/Local/zev"), kDosOk);
  HostStat st;
  ASSERT_EQ(host.Stat("C:/Users/me/AppData/Local/zev", &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  EXPECT_EQ(dos->MakeHostDirectories("Users/me"), kDosPathNotFound) << "a relative path";
  ASSERT_EQ(dos->LongMakeDirectory("D:\\new"), kDosOk);
  ASSERT_EQ(host.Stat("D:/new", &st), kDosOk);
  SearchState s;
  std::vector<Text> names;
  // 0x10 is the DOS directory attribute, without which a search leaves directories out. FindFirst
  // sets up `s`, FindNext carries on from it, and the first code other than kDosOk ends the loop.
  for (DosCode c = dos->FindFirst("D:\\*.*", 0x10, &s); c == kDosOk; c = dos->FindNext(&s)) {
    names.push_back(s.found.longName);
  }
  EXPECT_EQ(names, (std::vector<Text>{"data", "new", "other"}));
}

TEST_F(SystemDrivesTest, ADirectoryOnNoLetterIsNeverTakenForADrivesRoot) {
  host.AddDirectory("//server/share/dir");
  host.SetCurrentDirectoryPath("//server/share/dir");
  Start();
  // A colon cannot stand in a DOS path component, so this text can never match a real directory,
  // whereas a plain "C:\" would pass for the root.
  EXPECT_EQ(dos->GetCurrentDirectory(0), "C:\\:") << "a text that names nothing";
  // A relative name needs a current directory with a DOS form, and here there is none, so both
  // calls refuse.
  EXPECT_EQ(dos->MakeDirectory("made"), kDosPathNotFound);
  EXPECT_EQ(dos->LongMakeDirectory("made"), kDosPathNotFound);
  HostStat st;
  EXPECT_NE(host.Stat("C:/made", &st), kDosOk) << "nothing is made at a root instead";
  EXPECT_EQ(host.CurrentDirectory(), "//server/share/dir") << "the host stays where it is";
  ASSERT_EQ(dos->ChangeDirectory("D:\\other"), kDosOk) << "every other drive as usual";
  EXPECT_EQ(host.CurrentDirectory(), "D:/other");
}

}  // namespace
}  // namespace zev::platform
