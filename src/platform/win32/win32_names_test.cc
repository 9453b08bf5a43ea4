// The DOS services over the Win32 host (under Wine in the windows build):
// the names and attributes of the real file system as find-first gives
// them, paths typed in any case or by the volume's short names, and
// ZEVSKIP in Windows's form.
#include <gtest/gtest.h>
#include <windows.h>
// DosServices has a member of the API macro's name.
#undef GetCurrentDirectory

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "core/settings.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/short_alias.h"
#include "platform/host_testutil.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_testutil.h"
#include "platform/win32/win32_text.h"

namespace zev::platform {
namespace {

// The hidden, system and read-only bits of GetFileAttributesW's answer.
int DosBitsOfPath(const Text& path) {
  std::wstring wide;
  EXPECT_TRUE(ExtendedPath(path, &wide));
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return static_cast<int>(
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

void SetAttributes(const Text& path, DWORD attributes) {
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(path, &wide));
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), attributes)) << path;
}

// The DOS form of a host path: '\' for '/'.
Text DosFormOf(Text hostPath) {
  std::replace(hostPath.begin(), hostPath.end(), '/', '\\');
  return hostPath;
}

// The DOS services over the real file system, on the prefix's T: drive:
// entries carry the volume's short names and the file system's attributes,
// paths typed in any case or by short names are named as the directories
// spell them, and ZEVSKIP takes Windows's form.
TEST(Win32NamesTest, TheDosServicesNameAndMarkEntriesAsTheVolumeDoes) {
  TempTree tree_;
  Win32Host host_;
  auto P = [&](const Text& name) { return tree_.Root() + "/" + name; };
  for (const char* dir : {"Long Directory Name", "Long Directory Name/Sub Dir", ".config",
                          "Hidden Dir", "System Dir", "proj", "proj/.GIT", "Skipped Here"}) {
    ASSERT_EQ(host_.MakeDirectory(P(dir)), kDosOk) << dir;
  }
  tree_.WriteFile("ro.txt", "x");
  SetAttributes(P("Hidden Dir"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(P("ro.txt"), FILE_ATTRIBUTE_READONLY);
  Text before;
  ASSERT_EQ(host_.ReadCurrentDirectory(&before), kDosOk);
  const Text root = DosFormOf(tree_.Root());
  {
    SetEnvironmentVariableW(L"ZEVSKIP", L"skipped HERE;PROJ\\.git");
    DosServices dos(host_);
    Settings settings;
    Drives drives(dos, settings);
    std::map<Text, std::pair<Text, int>> found;
    SearchState search;
    for (DosCode code = dos.FindFirst(root + "\\*.*", 0x17, &search); code == kDosOk;
         code = dos.FindNext(&search)) {
      found[search.found.longName] = {search.found.shortName, search.found.attributes};
    }
    EXPECT_EQ(found["Long Directory Name"],
              std::make_pair(AsciiUpper(ShortNameOf(P("Long Directory Name"))), 0x10));
    // No dot-name rule: what the file system says (Wine itself marks a name
    // that begins with '.' hidden).
    EXPECT_EQ(found[".config"].second, 0x10 | DosBitsOfPath(P(".config")));
    EXPECT_EQ(found["Hidden Dir"].second, 0x12);
    EXPECT_EQ(found["System Dir"].second, 0x14);
    EXPECT_EQ(found["Skipped Here"].second, 0x14) << "ZEVSKIP, in any case";
    EXPECT_EQ(found["ro.txt"], std::make_pair(Text("RO.TXT"), 0x21));
    EXPECT_TRUE(drives.IsSystemDirectory(P("proj/.GIT")));
    EXPECT_FALSE(drives.IsSystemDirectory(P("proj")));
    SetEnvironmentVariableW(L"ZEVSKIP", nullptr);

    // In any case, and by the short names: named as the directories spell it.
    const Text longForm = root + "\\Long Directory Name\\Sub Dir";
    const Text parent = tree_.Root().substr(0, tree_.Root().rfind('/'));
    const Text shortForm =
        AsciiUpper(DosFormOf(tree_.Root().substr(0, 2)) + "\\" + ShortNameOf(parent) + "\\" +
                   ShortNameOf(tree_.Root()) + "\\" + ShortNameOf(P("Long Directory Name")) + "\\" +
                   ShortNameOf(P("Long Directory Name/Sub Dir")));
    for (const Text& typed : {AsciiUpper(longForm), shortForm, longForm}) {
      ASSERT_EQ(dos.ChangeDirectory(root), kDosOk);
      ASSERT_EQ(dos.ChangeDirectory(typed), kDosOk) << typed;
      Text reached;
      EXPECT_EQ(dos.LongGetCurrentDirectory(0, &reached), kDosOk);
      EXPECT_EQ(reached, longForm) << typed;
      EXPECT_EQ(dos.GetCurrentDirectory(0), shortForm) << typed;
    }
  }
  ASSERT_EQ(host_.ChangeDirectory(before), kDosOk);
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_NORMAL);
  SetAttributes(P("ro.txt"), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace zev::platform
