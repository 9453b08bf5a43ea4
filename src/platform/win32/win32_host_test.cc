// The Win32 host on the real file system (under Wine in the windows build):
// files shared for reading, writing and deleting, the lock file's byte locks
// between two handles, listings with reparse points as links, attributes,
// UTF-8 names and paths beyond 260 characters.
#include "platform/win32/win32_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/short_alias.h"
#include "platform/dos/tree_lister.h"
#include "platform/host_testutil.h"
#include "platform/win32/win32_testutil.h"
#include "platform/win32/win32_text.h"

#undef CreateFile
#undef DeleteFile
#undef RemoveDirectory
#undef SetFileAttributes

namespace zev::platform {
namespace {

// Each test gets a fresh fixture, so it starts with its own temporary tree and a host with no
// remembered directory. The current directory, the environment and the standard handles belong to
// the whole process, though, and a test that changes the directory or a handle must put it back
// itself.
class Win32HostTest : public ::testing::Test {
 protected:
  // Joins with a forward slash, the separator of host paths. `name` may hold several components,
  // as in "a/b", and nothing checks that they exist.
  Text P(const Text& name) const { return tree_.Root() + "/" + name; }

  // Makes a file through the host with `bytes` in it.
  void Write(const Text& path, const Text& bytes) {
    std::unique_ptr<File> file;
    // A failing ASSERT returns from this helper only. The calling test runs on, so the failure
    // shows here first and then in whatever needed the file.
    ASSERT_EQ(host_.CreateFile(path, &file), kDosOk) << path;
    size_t written = 0;
    ASSERT_EQ(file->WriteAt(0, bytes.data(), bytes.size(), &written), kDosOk);
    // A short write could still return kDosOk, so the count is compared as well.
    ASSERT_EQ(written, bytes.size());
    ASSERT_EQ(file->Close(), kDosOk);
  }

  // Sorted, because the order of a listing is the file system's own. The check is an EXPECT
  // because an ASSERT cannot stand in a function that returns a value.
  std::vector<Text> Names(const Text& path) {
    std::vector<HostEntry> entries;
    EXPECT_EQ(host_.ListDirectory(path, &entries), kDosOk);
    std::vector<Text> names;
    for (const HostEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the host, so it is destroyed after it.
  TempTree tree_;
  Win32Host host_;
};

TEST(Win32TextTest, ExtendedPathsAndBack) {
  std::wstring wide;
  // Windows does not resolve "." and ".." in a path with the extended prefix, so they must be gone
  // before the prefix is added: "." is dropped, ".." takes "b" with it, and a\c is left.
  ASSERT_TRUE(ExtendedPath("C:/a/./b/../c", &wide));
  EXPECT_EQ(wide, L"\\\\?\\C:\\a\\c");
  EXPECT_EQ(HostPathOf(wide), "C:/a/c");
  // The root keeps its slash: "C:" alone would mean the current directory of that drive, not its
  // root.
  EXPECT_EQ(HostPathOf(L"\\\\?\\C:\\"), "C:/");
  // The UNC form has a prefix of its own, which turns back into the two leading slashes of a
  // share's path.
  EXPECT_EQ(HostPathOf(L"\\\\?\\UNC\\server\\share\\x"), "//server/share/x");
  EXPECT_FALSE(ExtendedPath("C:/\xff", &wide)) << "not UTF-8";
  std::wstring e;
  ASSERT_TRUE(Utf8ToWide("\xc3\xa9t\xc3\xa9", &e));
  EXPECT_EQ(e, L"\u00e9t\u00e9");
  EXPECT_EQ(WideToUtf8(e), "\xc3\xa9t\xc3\xa9");
}

TEST_F(Win32HostTest, AnOpenFileIsSharedForReadingWritingAndDeleting) {
  Write(P("ZEV.DAT"), "old");
  std::unique_ptr<File> held;
  // The `true` asks for exclusive use, yet the second open with the same request succeeds too:
  // sharing at the file level does not depend on that argument.
  ASSERT_EQ(host_.OpenFile(P("ZEV.DAT"), OpenMode::kReadWrite, true, &held), kDosOk);
  std::unique_ptr<File> second;
  EXPECT_EQ(host_.OpenFile(P("ZEV.DAT"), OpenMode::kReadWrite, true, &second), kDosOk)
      << "only the lock file's locks exclude";
  // Renamed over while it is open: the system may refuse (5), and the old
  // file is then as it was; once closed, the rename replaces it.
  Write(P("ZEV.NEW"), "new");
  // Both outcomes are accepted, and `overOpen` decides which checks follow. On a refusal the
  // target must be untouched; on success the name already leads to the new file.
  DosCode overOpen = host_.RenameFile(P("ZEV.NEW"), P("ZEV.DAT"));
  Text head;
  if (overOpen != kDosOk) {
    EXPECT_EQ(overOpen, kDosAccessDenied);
    EXPECT_EQ(host_.ReadFileHead(P("ZEV.DAT"), 16, &head), kDosOk);
    EXPECT_EQ(head, "old");
  }
  char buf[8] = {};
  size_t got = 0;
  // Holds in both cases: the handle belongs to the file it opened, not to the name, so a rename
  // over the name does not change what it reads.
  EXPECT_EQ(held->ReadAt(0, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(Text(buf, got), "old") << "an open file reads what it held";
  EXPECT_EQ(held->Close(), kDosOk);
  EXPECT_EQ(second->Close(), kDosOk);
  // Retried only after a refusal. If the first rename went through, ZEV.NEW is already gone and a
  // second one would fail.
  if (overOpen != kDosOk) {
    EXPECT_EQ(host_.RenameFile(P("ZEV.NEW"), P("ZEV.DAT")), kDosOk);
  }
  EXPECT_FALSE(host_.FileExists(P("ZEV.NEW")));
  EXPECT_EQ(host_.ReadFileHead(P("ZEV.DAT"), 16, &head), kDosOk);
  EXPECT_EQ(head, "new");
  EXPECT_EQ(host_.DeleteFile(P("ZEV.DAT")), kDosOk);
  // The two codes tell a missing file in an existing directory from a missing directory on the way
  // to it.
  EXPECT_EQ(host_.DeleteFile(P("ZEV.DAT")), kDosFileNotFound);
  EXPECT_EQ(host_.DeleteFile(P("nodir/ZEV.DAT")), kDosPathNotFound);
}

TEST_F(Win32HostTest, FileIdentityChangesWithTheFile) {
  Write(P("a"), "one");
  std::unique_ptr<File> file;
  ASSERT_EQ(host_.OpenFile(P("a"), OpenMode::kReadWrite, false, &file), kDosOk);
  FileIdentity before;
  ASSERT_EQ(file->Identify(&before), kDosOk);
  size_t written = 0;
  // Written at offset 3, right behind "one", so the file grows from 3 to 6 bytes. The identities
  // therefore differ by size even when both writes fall within one tick of the file time.
  ASSERT_EQ(file->WriteAt(3, "two", 3, &written), kDosOk);
  FileIdentity after;
  ASSERT_EQ(file->Identify(&after), kDosOk);
  // The file number stays the same because the file was changed in place. A file renamed over the
  // name would bring its own number.
  EXPECT_EQ(after.ino, before.ino);
  EXPECT_EQ(after.size, 6u);
  EXPECT_NE(after, before);
  ASSERT_EQ(file->Truncate(1), kDosOk);
  uint64_t size = 0;
  ASSERT_EQ(file->Size(&size), kDosOk);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(file->Sync(), kDosOk);
}

TEST_F(Win32HostTest, LockBytesExcludeAnotherHandle) {
  std::unique_ptr<LockFile> first;
  std::unique_ptr<LockFile> second;
  // LockFileEx locks belong to the handle, so two handles in one process exclude each other just
  // as two runs of the program would.
  ASSERT_EQ(host_.OpenLockFile(P("ZEV.LCK"), &first), kDosOk);
  ASSERT_EQ(host_.OpenLockFile(P("ZEV.LCK"), &second), kDosOk);
  EXPECT_TRUE(host_.FileExists(P("ZEV.LCK")));
  // The writer lock is exclusive.
  ASSERT_EQ(first->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosOk);
  // A wait of 0 tries once and gives up. The wait of 30 below ends in the same code, so a caller
  // cannot tell the two apart by it.
  EXPECT_EQ(second->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosSharingViolation);
  EXPECT_EQ(second->Lock(LockByte::kWriter, LockKind::kExclusive, 30), kDosSharingViolation)
      << "a wait that ends before the holder lets go";
  // Another byte is another lock.
  EXPECT_EQ(second->Lock(LockByte::kTurnstile, LockKind::kExclusive, 0), kDosOk);
  // Readers share the access lock; a writer waits for all of them.
  ASSERT_EQ(first->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  ASSERT_EQ(second->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  // Locking a byte again in the kind already held does not stack: the single Unlock below gives it
  // up entirely. Were a second shared range left behind, the exclusive lock taken further down
  // would be refused by the handle's own leftover.
  ASSERT_EQ(first->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk) << "taken again: held";
  first->Unlock(LockByte::kAccess);
  // Refused because of the second handle's shared lock alone, since the first has just let go of
  // its own.
  EXPECT_EQ(first->Lock(LockByte::kAccess, LockKind::kExclusive, 0), kDosSharingViolation);
  second->Unlock(LockByte::kAccess);
  EXPECT_EQ(first->Lock(LockByte::kAccess, LockKind::kExclusive, 0), kDosOk);
  // The exclusive lock keeps out readers too, until the first handle converts it back to shared.
  EXPECT_EQ(second->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosSharingViolation);
  // Converted back to shared, the other may share it again.
  EXPECT_EQ(first->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  EXPECT_EQ(second->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  // Closing a handle releases its locks.
  first.reset();
  // The first handle never unlocked the writer byte, so this lock can only succeed because
  // destroying the LockFile released it.
  EXPECT_EQ(second->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosOk);
}

TEST_F(Win32HostTest, AReadOnlyLockFileGivesSharedLocksOnly) {
  Write(P("ZEV.LCK"), "");
  // The attribute has to be set before the file is opened, for it is checked when a handle is
  // opened and not on a handle already held.
  ASSERT_EQ(host_.SetFileAttributes(P("ZEV.LCK"), 0x01), kDosOk);
  std::unique_ptr<LockFile> lock;
  ASSERT_EQ(host_.OpenLockFile(P("ZEV.LCK"), &lock), kDosOk);
  EXPECT_EQ(lock->Lock(LockByte::kAccess, LockKind::kShared, 0), kDosOk);
  // Access denied, not a sharing violation: the file itself rules the lock out and no other holder
  // is in the way, so waiting would not help.
  EXPECT_EQ(lock->Lock(LockByte::kWriter, LockKind::kExclusive, 0), kDosAccessDenied);
  lock.reset();
  // Windows refuses to delete a file marked read-only, so the attribute is taken off before the
  // tree is cleaned up.
  ASSERT_EQ(host_.SetFileAttributes(P("ZEV.LCK"), 0), kDosOk);
}

TEST_F(Win32HostTest, ListingGivesNamesAndTypesAndLinksAsLinks) {
  ASSERT_EQ(host_.MakeDirectory(P("dir")), kDosOk);
  EXPECT_EQ(host_.MakeDirectory(P("dir")), kDosAccessDenied) << "already there";
  Write(P("file"), "x");
  ASSERT_EQ(host_.MakeDirectory(P("target")), kDosOk);
  std::wstring link;
  std::wstring target;
  ASSERT_TRUE(ExtendedPath(P("link"), &link));
  ASSERT_TRUE(ExtendedPath(P("target"), &target));
  // Making a symbolic link needs a privilege or developer mode, so it may fail here. The
  // attributes are read back as well, and without a working link the checks that depend on it are
  // left out.
  bool haveLink = CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                      SYMBOLIC_LINK_FLAG_DIRECTORY |
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
                  GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::vector<HostEntry> entries;
  ASSERT_EQ(host_.ListDirectory(tree_.Root(), &entries), kDosOk);
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  std::vector<std::pair<Text, EntryType>> got;
  for (const HostEntry& e : entries) got.emplace_back(e.name, e.type);
  std::vector<std::pair<Text, EntryType>> want = {{"dir", EntryType::kDirectory},
                                                  {"file", EntryType::kFile}};
  // Added between "file" and "target" because `got` is sorted by name and the vectors are compared
  // in order.
  if (haveLink) want.emplace_back("link", EntryType::kSymlink);
  want.emplace_back("target", EntryType::kDirectory);
  EXPECT_EQ(got, want);
  HostStat st;
  ASSERT_EQ(host_.Stat(P("dir"), &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  ASSERT_EQ(host_.Lstat(P("file"), &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kFile);
  EXPECT_EQ(st.size, 1u);
  if (haveLink) {
    ASSERT_EQ(host_.Lstat(P("link"), &st), kDosOk);
    EXPECT_EQ(st.type, EntryType::kSymlink);
    EXPECT_EQ(host_.ListDirectory(P("link"), &entries), kDosPathNotFound)
        << "a listing never goes through a link";
    // The link's target does exist, but it is a directory, and FileExists does not answer true for
    // it.
    EXPECT_FALSE(host_.FileExists(P("link")));
  }
  // A name that is not there gives file not found, while a name that is there but is no directory,
  // as below, gives path not found.
  EXPECT_EQ(host_.ListDirectory(P("missing"), &entries), kDosFileNotFound);
  EXPECT_EQ(host_.ListDirectory(P("file"), &entries), kDosPathNotFound);
  EXPECT_EQ(host_.RemoveDirectory(P("dir")), kDosOk);
  EXPECT_EQ(host_.RemoveDirectory(P("dir")), kDosFileNotFound);
}

TEST_F(Win32HostTest, AttributesAreTheFileSystemsOwn) {
  Write(P("f"), "x");
  ASSERT_EQ(host_.SetFileAttributes(P("f"), 0x01), kDosOk);
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(P("f"), &wide));
  // Asked of the system directly, so the host's setter is not checked by the host's own reader.
  EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  HostStat st;
  ASSERT_EQ(host_.Stat(P("f"), &st), kDosOk);
  // 0222 covers the write bits of owner, group and others. All three must be clear, not just the
  // owner's.
  EXPECT_EQ(st.mode & 0222, 0u) << "read-only has no write permission";
  EXPECT_FALSE(host_.CanWrite(P("f")));
  ASSERT_EQ(host_.SetFileAttributes(P("f"), 0), kDosOk);
  EXPECT_EQ(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(host_.CanWrite(P("f")));
  EXPECT_TRUE(host_.CanWrite(tree_.Root()));
  EXPECT_TRUE(host_.CanEnter(tree_.Root()));
  EXPECT_FALSE(host_.CanEnter(P("f")));
  EXPECT_EQ(host_.SetFileAttributes(P("missing"), 0x01), kDosFileNotFound);
}

// Goes to the system directly, so hidden and system can be set without the host's own setter. The
// call replaces the whole set: FILE_ATTRIBUTE_NORMAL clears what was there before.
void SetAttributes(const Text& path, DWORD attributes) {
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(path, &wide));
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), attributes)) << path;
}

TEST_F(Win32HostTest, TheNamingConventionsAreWindowss) {
  Host::NameRules rules = host_.Naming();
  EXPECT_TRUE(rules.caseBlind);
  EXPECT_TRUE(rules.ownAttributes);
  EXPECT_TRUE(rules.driveLetterPaths);
  // Why the DOS services must look a found name up in the listing: the file
  // system finds it in any case and by its short name.
  ASSERT_EQ(host_.MakeDirectory(P("Long Directory Name")), kDosOk);
  HostStat st;
  EXPECT_EQ(host_.Lstat(P("LONG DIRECTORY NAME"), &st), kDosOk);
  // Holds on a volume without 8.3 names too, provided ShortNameOf then gives the long name itself.
  EXPECT_EQ(host_.Lstat(P(ShortNameOf(P("Long Directory Name"))), &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
}

TEST_F(Win32HostTest, TheListingGivesTheVolumesShortNamesAndAttributes) {
  // All six are directories, "readme.txt" included. With the two files below, the listing must
  // have eight entries.
  for (const char* dir : {"Long Directory Name", "Program Files", "readme.txt", "Hidden Dir",
                          "System Dir", "plain"}) {
    ASSERT_EQ(host_.MakeDirectory(P(dir)), kDosOk);
  }
  Write(P("Another Long File.txt"), "x");
  Write(P("ro.dat"), "x");
  SetAttributes(P("Hidden Dir"), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(P("ro.dat"), FILE_ATTRIBUTE_READONLY);
  std::vector<HostEntry> entries;
  ASSERT_EQ(host_.ListDirectory(tree_.Root(), &entries), kDosOk);
  ASSERT_EQ(entries.size(), 8u);
  int shortNames = 0;
  for (const HostEntry& e : entries) {
    // What GetShortPathNameW answers flows through; a name that is its own
    // short form has none of its own.
    Text volumes = ShortNameOf(P(e.name));
    EXPECT_EQ(e.shortName, volumes == e.name ? Text() : volumes) << e.name;
    // Five of the eight names do not fit 8.3: the four with a space in them among the directories,
    // and "Another Long File.txt". The names "readme.txt", "plain" and "ro.dat" are their own
    // short forms and add nothing.
    shortNames += e.shortName.empty() ? 0 : 1;
  }
  std::map<Text, int> attributes;
  for (const HostEntry& e : entries) attributes[e.name] = e.attributes;
  // The DOS bits: 0x01 read-only, 0x02 hidden, 0x04 system, so hidden and system together give
  // 0x06.
  EXPECT_EQ(attributes["Hidden Dir"], 0x02);
  EXPECT_EQ(attributes["System Dir"], 0x06);
  EXPECT_EQ(attributes["ro.dat"], 0x01);
  // A directory, yet 0x00: the directory bit is not among the attributes, as the entry's type
  // already tells it.
  EXPECT_EQ(attributes["plain"], 0x00);
  EXPECT_EQ(attributes["readme.txt"], 0x00);
  // Cleared before the skip below, because GTEST_SKIP returns from the test at once.
  SetAttributes(P("ro.dat"), FILE_ATTRIBUTE_NORMAL);
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_NORMAL);
  if (shortNames == 0) GTEST_SKIP() << "the volume keeps no 8.3 names";
  // Wine gives every long name one; so does NTFS with 8.3 names on.
  EXPECT_EQ(shortNames, 5);
}

// SCAN's tree listing over the real file system: short forms from the
// volume's short names, directories marked system left out, ZEV.DES found
// in any case.
TEST_F(Win32HostTest, TheTreeListingTakesTheVolumesShortNamesAndLeavesSystemOut) {
  ASSERT_EQ(host_.MakeDirectory(P("Long Directory Name")), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(P("Long Directory Name/Sub")), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(P("System Dir")), kDosOk);
  // A directory below the system one, to show that the whole branch is left out and not just its
  // top.
  ASSERT_EQ(host_.MakeDirectory(P("System Dir/below")), kDosOk);
  Write(P("Long Directory Name/zev.des"), "Described\r\n");
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_SYSTEM);
  const Text longShort = ShortNameOf(P("Long Directory Name"));
  // The same listing in the same order is expected for either thread count, so worker threads must
  // not change the order in which Next hands directories out.
  for (unsigned threads : {0u, 2u}) {
    TreeListing listing;
    listing.host = &host_;
    // The letter only heads the DOS paths that come out; the files are found through `hostRoot`,
    // so no drive T: has to exist.
    listing.letter = 'T';
    listing.hostRoot = tree_.Root();
    listing.threads = threads;
    listing.descriptionName = "ZEV.DES";
    TreeLister lister(std::move(listing));
    std::vector<Text> shortForms;
    ListedDirectory dir;
    Text description;
    while (lister.Next(&dir)) {
      shortForms.push_back(dir.shortForm);
      if (dir.longForm == "T:\\Long Directory Name") description = dir.description;
    }
    // Short forms are in upper case: "Sub" has no separate short name and becomes "SUB". Parents
    // come before their children.
    std::vector<Text> want = {"T:\\", "T:\\" + AsciiUpper(longShort),
                              "T:\\" + AsciiUpper(longShort) + "\\SUB"};
    EXPECT_EQ(shortForms, want) << threads << " threads";
    EXPECT_EQ(description, "Described\r\n");
  }
  SetAttributes(P("System Dir"), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32RecallTest, TheDataOfOfflineAndRecalledFilesIsNotOnTheDisk) {
  // A single offline or recall bit is enough to rule a file out, also beside ordinary attributes.
  // The function works on the bits alone, so these cases need no file system that keeps them.
  struct Case {
    DWORD attributes;
    bool onTheDisk;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, true},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
      {FILE_ATTRIBUTE_OFFLINE, false},
      {0x00400000 /* RECALL_ON_DATA_ACCESS */ | FILE_ATTRIBUTE_ARCHIVE, false},
      {0x00040000 /* RECALL_ON_OPEN */, false},
      {0x00080000 /* PINNED */, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FileDataIsOnTheDisk(c.attributes), c.onTheDisk);
}

TEST(Win32RecallTest, AnOfflineDescriptionIsNotRead) {
  // Wine keeps none of these attributes, so only a system that keeps the
  // offline one shows the description left unread.
  TempTree tree;
  Win32Host host;
  std::unique_ptr<File> file;
  ASSERT_EQ(host.CreateFile(tree.Path("ZEV.DES"), &file), kDosOk);
  size_t written = 0;
  ASSERT_EQ(file->WriteAt(0, "away\r\n", 6, &written), kDosOk);
  ASSERT_EQ(file->Close(), kDosOk);
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(tree.Path("ZEV.DES"), &wide));
  (void)SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_OFFLINE);
  // Read back, because a file system may accept the call and still not keep the attribute.
  bool offline = (GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_OFFLINE) != 0;
  Text head;
  DosCode code = host.ReadFileHead(tree.Path("ZEV.DES"), 256, &head);
  // Put back before the skip and the checks, so that the file is an ordinary one again however the
  // test ends.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!offline) GTEST_SKIP() << "the file system keeps no offline attribute (Wine)";
  EXPECT_EQ(code, kDosAccessDenied);
  EXPECT_TRUE(head.empty());
}

// A current directory whose path no longer names it (an ancestor renamed:
// Wine allows that, as it does the removal of the directory from outside).
TEST_F(Win32HostTest, ACurrentDirectoryThatLostItsPathIsUnnamedAndReturnedTo) {
  EXPECT_EQ(host_.ReturnToUnnamedDirectory(), kDosPathNotFound) << "none yet";
  // The current directory belongs to the whole process, so it is noted here and restored on each
  // way out that the test foresees.
  Text before;
  ASSERT_EQ(host_.ReadCurrentDirectory(&before), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(P("a")), kDosOk);
  ASSERT_EQ(host_.MakeDirectory(P("a/b")), kDosOk);
  ASSERT_EQ(host_.ChangeDirectory(P("a/b")), kDosOk);
  std::wstring from;
  std::wstring to;
  ASSERT_TRUE(ExtendedPath(P("a"), &from));
  ASSERT_TRUE(ExtendedPath(P("moved"), &to));
  // The parent is renamed and not the current directory itself: the path stops leading there
  // although the directory still exists.
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
    (void)host_.ChangeDirectory(before);
    GTEST_SKIP() << "the system keeps the current directory's ancestors from being renamed";
  }
  Text named;
  // This failing read is what makes the host remember the old path, so it must come before the
  // calls that return to the unnamed directory. The path is given out along with the error.
  EXPECT_EQ(host_.ReadCurrentDirectory(&named), kDosFileNotFound);
  EXPECT_EQ(named, P("a/b")) << "the path it had";
  EXPECT_EQ(host_.ReturnToUnnamedDirectory(), kDosOk) << "still in it";
  // From here on the process is no longer in the lost directory, so a return has to go by the old
  // path, and that leads nowhere yet.
  ASSERT_EQ(host_.ChangeDirectory(tree_.Root()), kDosOk);
  EXPECT_EQ(host_.ReturnToUnnamedDirectory(), kDosPathNotFound) << "no path leads back";
  Text now;
  EXPECT_EQ(host_.ReadCurrentDirectory(&now), kDosOk);
  EXPECT_EQ(now, tree_.Root()) << "a failed return leaves the process where it is";
  // Its path names it again: the return takes it there.
  ASSERT_TRUE(MoveFileExW(to.c_str(), from.c_str(), 0));
  // Succeeds although ReadCurrentDirectory has succeeded in the meantime: a good read does not
  // make the host forget the unnamed path.
  EXPECT_EQ(host_.ReturnToUnnamedDirectory(), kDosOk);
  EXPECT_EQ(host_.ReadCurrentDirectory(&now), kDosOk);
  EXPECT_EQ(now, P("a/b"));
  ASSERT_EQ(host_.ChangeDirectory(before), kDosOk);
}

TEST_F(Win32HostTest, Utf8NamesAreTheWin32Names) {
  const Text name = "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";  // "été 日本"
  ASSERT_EQ(host_.MakeDirectory(P(name)), kDosOk);
  Write(P(name + "/ZEV.DES"), "description\r\n");
  EXPECT_EQ(Names(tree_.Root()), std::vector<Text>{name});
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(P(name), &wide));
  // Six UTF-16 units: three for the first word, one for the space and two for the last word. In
  // UTF-8 the same name takes twelve bytes.
  EXPECT_EQ(wide.substr(wide.size() - 6), L"\u00e9t\u00e9 \u65e5\u672c");
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  Text head;
  ASSERT_EQ(host_.ReadFileHead(P(name + "/ZEV.DES"), 256, &head), kDosOk);
  EXPECT_EQ(head, "description\r\n");
  // The current directory is told in the same bytes.
  Text before;
  ASSERT_EQ(host_.ReadCurrentDirectory(&before), kDosOk);
  ASSERT_EQ(host_.ChangeDirectory(P(name)), kDosOk);
  Text now;
  EXPECT_EQ(host_.ReadCurrentDirectory(&now), kDosOk);
  EXPECT_EQ(now, P(name));
  ASSERT_EQ(host_.ChangeDirectory(before), kDosOk);
  // ChangeDirectory gives path not found for a missing directory, where ListDirectory and
  // RemoveDirectory give file not found.
  EXPECT_EQ(host_.ChangeDirectory(P("missing")), kDosPathNotFound);
}

TEST_F(Win32HostTest, PathsBeyond260CharactersWork) {
  Text path = tree_.Root();
  const Text component(60, 'd');
  for (int i = 0; i < 6; ++i) {
    // Each level adds 62 characters: the slash, sixty letters and a digit. Five levels make 310,
    // so the limit of 260 is passed inside the loop whatever the length of the root.
    path += "/" + component + std::to_string(i);
    ASSERT_EQ(host_.MakeDirectory(path), kDosOk) << path.size();
  }
  ASSERT_GT(path.size(), 300u);
  Write(path + "/ZEV.DAT", "deep");
  EXPECT_TRUE(host_.FileExists(path + "/ZEV.DAT"));
  Text head;
  EXPECT_EQ(host_.ReadFileHead(path + "/ZEV.DAT", 16, &head), kDosOk);
  EXPECT_EQ(head, "deep");
  EXPECT_EQ(host_.RenameFile(path + "/ZEV.DAT", path + "/ZEV.IX"), kDosOk);
  EXPECT_EQ(Names(path), std::vector<Text>{"ZEV.IX"});
  std::unique_ptr<LockFile> lock;
  EXPECT_EQ(host_.OpenLockFile(path + "/ZEV.LCK", &lock), kDosOk);
  // The handle is closed before the file is deleted. A deleted name can stay until its last handle
  // closes, and the directory could then not be removed.
  lock.reset();
  HostStat st;
  EXPECT_EQ(host_.Stat(path, &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  Text real;
  EXPECT_EQ(host_.RealPath(path, &real), kDosOk);
  // Equal length shows that the extended prefix was taken off again and that no component came
  // back in its 8.3 form.
  EXPECT_EQ(real.size(), path.size());
  EXPECT_EQ(host_.DeleteFile(path + "/ZEV.IX"), kDosOk);
  EXPECT_EQ(host_.DeleteFile(path + "/ZEV.LCK"), kDosOk);
  // From the deepest level up, because a directory must be empty to be removed. Cutting at the
  // last slash gives the parent, and after six rounds the path is the root again.
  for (int i = 5; i >= 0; --i) {
    EXPECT_EQ(host_.RemoveDirectory(path), kDosOk);
    path.resize(path.rfind('/'));
  }
}

TEST_F(Win32HostTest, HandOffFileIsWrittenOnlyWhenEmptyAndRegular) {
  Write(P("empty"), "");
  std::unique_ptr<HandOffFile> file;
  // kWritten also stands for a successful open, before anything has been written.
  ASSERT_EQ(host_.OpenHandOffFile(P("empty"), &file), HandOffOutcome::kWritten);
  EXPECT_EQ(file->Write("C:\\dir\r\n"), HandOffOutcome::kWritten);
  Text head;
  // Read while the hand-off file object is still alive, so the bytes must be in the file as soon
  // as Write returns.
  ASSERT_EQ(host_.ReadFileHead(P("empty"), 64, &head), kDosOk);
  EXPECT_EQ(head, "C:\\dir\r\n");
  // The first write has filled the file, so the same path is now refused.
  EXPECT_EQ(host_.OpenHandOffFile(P("empty"), &file), HandOffOutcome::kNotEmpty);
  EXPECT_EQ(host_.OpenHandOffFile(P("missing"), &file), HandOffOutcome::kMissing);
  ASSERT_EQ(host_.MakeDirectory(P("dir")), kDosOk);
  EXPECT_EQ(host_.OpenHandOffFile(P("dir"), &file), HandOffOutcome::kNotRegular);
}

// What cmd.exe's line is made of: a code page holds a character as itself
// or not at all (no best-fit look-alike: Ω is no "O" in 1252), and the short
// form of a long name is an 8.3 name of the same directory.
TEST_F(Win32HostTest, TheHandOffLineIsEncodedExactlyOrNotAtAll) {
  const struct {
    uint32_t codePage;
    const char* utf8;
    bool held;
    const char* bytes;
  } cases[] = {
      {1252, "C:\\caf\xC3\xA9", true, "C:\\caf\xE9"},
      {437, "C:\\caf\xC3\xA9", true, "C:\\caf\x82"},
      {850, "C:\\\xC3\xA6", true, "C:\\\x91"},
      {1252, "C:\\\xCE\xA9mega", false, ""},
      {437, "C:\\\xC4\x81", false, ""},  // ā: 437's best fit would be "a"
      {65001, "C:\\\xCE\xA9mega", true, "C:\\\xCE\xA9mega"},
      {1252, "C:\\\xFF", false, ""},  // not UTF-8
      {1252, "", true, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that the comparison below also proves the output is emptied when the
    // text cannot be encoded.
    Text out = "left over";
    EXPECT_EQ(host_.EncodeInCodePage(c.codePage, c.utf8, &out), c.held)
        << c.codePage << " " << c.utf8;
    EXPECT_EQ(out, c.bytes) << c.codePage << " " << c.utf8;
  }
  const Host::HandOffCodePages pages = host_.ReadHandOffCodePages();
  EXPECT_NE(pages.ansi, 0u);
  EXPECT_EQ(pages.consoleInput, GetConsoleCP());

  const Text long_ = P("\xCE\xA9mega with a long name");
  ASSERT_EQ(host_.MakeDirectory(long_), kDosOk);
  Text shortForm;
  ASSERT_EQ(host_.ReadShortHostPath(long_, &shortForm), kDosOk);
  EXPECT_EQ(shortForm.find('\\'), Text::npos) << shortForm;
  const Text name = shortForm.substr(shortForm.rfind('/') + 1);
  EXPECT_NE(name, "\xCE\xA9mega with a long name");
  // Twelve is the longest 8.3 name: eight characters, a dot and three more.
  EXPECT_LE(name.size(), 12u) << name;
  HostStat a;
  HostStat b;
  ASSERT_EQ(host_.Stat(long_, &a), kDosOk);
  ASSERT_EQ(host_.Stat(shortForm, &b), kDosOk) << shortForm;
  // The same file number under both names shows that the short path leads to the same directory
  // and not merely to one that exists.
  EXPECT_EQ(a.ino, b.ino);
  EXPECT_NE(host_.ReadShortHostPath(P("missing"), &shortForm), kDosOk);
}

TEST_F(Win32HostTest, TheExecutableAndTheEnvironmentAreRead) {
  Text exe;
  ASSERT_EQ(host_.ReadExecutablePath(&exe), kDosOk);
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
  EXPECT_EQ(exe.find('\\'), Text::npos) << exe;
  // Set through the wide call, as neither the name nor the value is plain ASCII. The host must
  // give the pair as one "name=value" text in UTF-8.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZEV_TEST_\u00e9", L"\u65e5"));
  std::vector<Text> env = host_.Environment();
  EXPECT_NE(std::find(env.begin(), env.end(), "ZEV_TEST_\xc3\xa9=\xe6\x97\xa5"), env.end());
}

TEST_F(Win32HostTest, TheCaseMapLeavesHighBytesAndUpperCasesLetters) {
  LocaleFacts facts = host_.Locale();
  EXPECT_TRUE(facts.utf8);
  // The table starts at byte 128, so 0x82 is at index 2. It must map to itself: in UTF-8 a high
  // byte is only a part of a character, and changing it alone would break the text.
  EXPECT_EQ(facts.upper[0x82 - 128], 0x82);
  // An ASSERT, because the calls below go through this pointer.
  ASSERT_NE(facts.wideUpper, nullptr);
  EXPECT_EQ(facts.wideUpper(0xE9), 0xC9u);
  EXPECT_EQ(facts.wideUpper(0x3B1), 0x391u);
}

TEST_F(Win32HostTest, StdoutToAFileIsUtf8WithCrLfLineEnds) {
  std::wstring wide;
  ASSERT_TRUE(ExtendedPath(P("out.txt"), &wide));
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  // The host must pick up the handle in force at the time of the write, for it was constructed
  // before this swap.
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, file));
  EXPECT_FALSE(host_.StdoutIsTerminal());
  StreamWrite result = host_.WriteStdout("C:\\\xc3\xa9t\xc3\xa9\nsecond\r\nthird\n");
  // The handle is restored and the file closed before the result is checked, so a failing check
  // cannot leave the process writing to the test's file.
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(file);
  EXPECT_TRUE(result.ok) << result.reason;
  Text bytes;
  ASSERT_EQ(host_.ReadFileHead(P("out.txt"), 256, &bytes), kDosOk);
  // The lone line feeds after the first and third lines gained a carriage return, while the pair
  // after "second" stayed as it was and did not become two returns and a line feed.
  EXPECT_EQ(bytes, "C:\\\xc3\xa9t\xc3\xa9\r\nsecond\r\nthird\r\n");
}

TEST_F(Win32HostTest, AWriteThatFailsGivesTheSystemsReason) {
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  CloseHandle(readEnd);  // a closed pipe
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, writeEnd));
  // With the read end closed nobody can ever take the bytes, so the system fails the write at once
  // instead of blocking.
  StreamWrite result = host_.WriteStdout("line\n");
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(writeEnd);
  EXPECT_FALSE(result.ok);
  // Only the presence of a reason is checked, as its wording is the system's and may vary with its
  // language.
  EXPECT_FALSE(result.reason.empty());
}

}  // namespace
}  // namespace zev::platform
