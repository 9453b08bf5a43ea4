// The Win32 host's drive letters (under Wine in the windows build): the
// letters of the test prefix with their kinds (C: fixed, N: typed network
// and R: typed CD-ROM in the prefix's registry), a SUBST letter made with
// DefineDosDeviceW and its target, the current directory kept in "=X:", and
// the classes and current directories the DOS services take from them.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/host_testutil.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_text.h"

namespace zev::platform {
namespace {

const SystemDrive* Find(const std::vector<SystemDrive>& drives, char letter) {
  for (const SystemDrive& d : drives) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

// A letter no drive of the prefix has, from Y: down (Z: stays free: the
// tests that run beside this one look for it missing); 0 when none is free.
char FreeLetter() {
  DWORD used = GetLogicalDrives();
  for (int i = 24; i >= 3; --i) {
    if ((used & (DWORD{1} << i)) == 0) return static_cast<char>('A' + i);
  }
  return 0;
}

// Sets the environment variable `name` for the test's length, then gives
// it back the value it had.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(name, old, MAX_PATH);
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(Win32DrivesTest, SubstTargetsComeFromTheDeviceName) {
  struct {
    const wchar_t* device;
    const char* target;
  } cases[] = {
      {L"\\??\\C:\\dir\\sub", "C:/dir/sub"},
      {L"\\??\\D:\\", "D:/"},
      {L"\\??\\UNC\\server\\share\\x", "//server/share/x"},
      {L"\\Device\\HarddiskVolume2", ""},
      {L"\\Device\\CdRom0", ""},
      {L"\\??\\Volume{1234}", ""},
      {L"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubstTargetOfDevice(c.device), c.target) << WideToUtf8(c.device);
  }
}

TEST(Win32DrivesTest, EachDriveTypeHasItsKind) {
  struct {
    UINT type;
    SystemDriveKind kind;
  } cases[] = {
      {DRIVE_FIXED, SystemDriveKind::kFixed},
      {DRIVE_REMOVABLE, SystemDriveKind::kRemovable},
      {DRIVE_CDROM, SystemDriveKind::kCdrom},
      {DRIVE_REMOTE, SystemDriveKind::kRemote},
      {DRIVE_RAMDISK, SystemDriveKind::kRamDisk},
      {DRIVE_NO_ROOT_DIR, SystemDriveKind::kNoRootDirectory},
      {DRIVE_UNKNOWN, SystemDriveKind::kUnknown},
      {77, SystemDriveKind::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(KindOfDriveType(c.type)), static_cast<int>(c.kind)) << c.type;
  }
}

TEST(Win32DrivesTest, TheLettersOfThePrefixWithTheirKinds) {
  Win32Host host;
  EXPECT_TRUE(host.HasSystemDrives());
  std::vector<SystemDrive> drives;
  ASSERT_EQ(host.ReadSystemDrives(&drives), kDosOk);
  Text letters;
  for (const SystemDrive& d : drives) {
    letters += d.letter;
    EXPECT_EQ(d.root, Text(1, d.letter) + ":/");
  }
  for (char wanted : {'C', 'N', 'R', 'S', 'T'}) {
    EXPECT_NE(letters.find(wanted), Text::npos) << wanted << " in " << letters;
  }
  EXPECT_EQ(letters.find('Z'), Text::npos) << "the prefix has no letter for the host's /";
  struct {
    char letter;
    SystemDriveKind kind;
  } cases[] = {
      {'C', SystemDriveKind::kFixed},
      {'N', SystemDriveKind::kRemote},
      {'R', SystemDriveKind::kCdrom},
  };
  for (const auto& c : cases) {
    const SystemDrive* d = Find(drives, c.letter);
    ASSERT_NE(d, nullptr) << c.letter;
    EXPECT_EQ(static_cast<int>(d->kind), static_cast<int>(c.kind)) << c.letter;
    EXPECT_EQ(d->target, "") << c.letter;
  }
}

TEST(Win32DrivesTest, ADrivesCurrentDirectoryIsTheOneCmdKeeps) {
  Win32Host host;
  ScopedVariable kept(L"=S:", L"S:\\src\\platform");
  ScopedVariable none(L"=N:", nullptr);
  std::vector<SystemDrive> drives;
  ASSERT_EQ(host.ReadSystemDrives(&drives), kDosOk);
  const SystemDrive* s = Find(drives, 'S');
  const SystemDrive* n = Find(drives, 'N');
  ASSERT_NE(s, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(s->currentDirectory, "S:/src/platform");
  EXPECT_EQ(n->currentDirectory, "N:/") << "none kept: the root";

  // The DOS services take it: S:dos is below S:'s own directory, and the
  // current drive is the process's.
  DosServices dos(host);
  Text cwd;
  ASSERT_EQ(host.ReadCurrentDirectory(&cwd), kDosOk);
  ASSERT_GE(cwd.size(), 3u);
  EXPECT_EQ(dos.CurrentDrive(), (cwd[0] & 0xDF) - 'A' + 1) << cwd;
  if ((cwd[0] & 0xDF) != 'S') {
    Text out;
    ASSERT_EQ(dos.LongGetCurrentDirectory(19, &out), kDosOk);
    EXPECT_EQ(out, "S:\\src\\platform");
    ASSERT_EQ(dos.HostPathOf("S:dos", &out), kDosOk);
    EXPECT_EQ(out, "S:/src/platform/dos");
  }
}

TEST(Win32DrivesTest, TheClassesOfThePrefixsDrives) {
  Win32Host host;
  DosServices dos(host);
  EXPECT_TRUE(dos.DriveMapValid());
  Settings settings;
  Drives drives(dos, settings);
  Text what;
  ASSERT_EQ(drives.LoadFacts(&what), kDosOk) << what;
  EXPECT_EQ(static_cast<int>(drives.ClassifyDrive('C')), 6);
  EXPECT_EQ(static_cast<int>(drives.ClassifyDrive('N')), 11);
  EXPECT_EQ(static_cast<int>(drives.ClassifyDrive('R')), 12);
  EXPECT_EQ(static_cast<int>(drives.ClassifyDrive('Z')), 10);
  EXPECT_TRUE(drives.IsCdromDrive('R'));
  EXPECT_FALSE(drives.WalkSkips("C:/windows"));
  EXPECT_TRUE(drives.WalkSkips("N:/share")) << "a network drive is not walked";
}

TEST(Win32DrivesTest, ASubstLetterIsAnAliasWithItsTarget) {
  TempTree tree;
  tree.MakeDirectory("sub");
  char letter = FreeLetter();
  ASSERT_NE(letter, 0);
  const wchar_t device[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  std::wstring target;
  ASSERT_TRUE(Utf8ToWide(tree.Root(), &target));
  for (wchar_t& c : target) {
    if (c == L'/') c = L'\\';
  }
  ASSERT_TRUE(DefineDosDeviceW(0, device, target.c_str())) << GetLastError();
  Win32Host host;
  std::vector<SystemDrive> letters;
  DosCode read = host.ReadSystemDrives(&letters);
  {
    DosServices dos(host);
    Settings settings;
    Drives drives(dos, settings);
    Text what;
    EXPECT_EQ(drives.LoadFacts(&what), kDosOk);
    EXPECT_EQ(static_cast<int>(drives.ClassifyDrive(letter)), 8);
    EXPECT_TRUE(drives.WalkSkips(Text(1, letter) + ":/sub")) << "SCAN never walks it";
    // Wine's file system does not go through a letter DefineDosDeviceW
    // made (it answers 2 or 3 below it): the paths on such a letter are
    // the in-memory host's tests.
  }
  EXPECT_TRUE(
      DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device, target.c_str()))
      << GetLastError();
  ASSERT_EQ(read, kDosOk);
  const SystemDrive* d = Find(letters, letter);
  ASSERT_NE(d, nullptr) << letter << " is listed";
  EXPECT_EQ(static_cast<int>(d->kind), static_cast<int>(SystemDriveKind::kSubstituted));
  EXPECT_EQ(d->target, tree.Root());
}

}  // namespace
}  // namespace zev::platform
