// The file part of both hosts behaves alike: contents, sizes, exclusive holds
// and the DOS codes of missing paths. Each test runs on the in-memory host
// and on the build's own host (MakeSystemHost) over a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/host_testutil.h"
#include "platform/memory/memory_host.h"

namespace zev::platform {
namespace {

enum class Backend { kMemory, kSystem };

// Each test gets a fresh host and a fresh root directory, so names such as a.dat can be used again
// without meeting a file left by another test.
class HostFileSystemTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The concrete pointer is kept until the directory is added, because host_ is a plain Host;
    // the in-memory host starts with only its root, so /work has to be made first.
    if (GetParam() == Backend::kMemory) {
      auto memory = std::make_unique<MemoryHost>();
      memory->AddDirectory("/work");
      root_ = "/work";
      host_ = std::move(memory);
    } else {
      tree_ = std::make_unique<TempTree>();
      root_ = tree_->Root();
      host_ = MakeSystemHost();
    }
  }

  // Absolute path of a name below the root: on the memory host P("a.dat") is /work/a.dat.
  Text P(const char* name) const { return root_ + "/" + name; }

  // Declared before host_ so that it is destroyed after it: members go in reverse order, and the
  // host is gone before the tree is removed from the disk.
  std::unique_ptr<TempTree> tree_;
  std::unique_ptr<Host> host_;
  Text root_;
};

// Reads by the size the file reports and then cuts the buffer to what came, so a short read shows
// up as a shorter string in the caller's comparison and not as trailing zeros.
Text ReadAll(File& file) {
  uint64_t size = 0;
  EXPECT_EQ(file.Size(&size), kDosOk);
  Text bytes(size, '\0');
  size_t got = 0;
  EXPECT_EQ(file.ReadAt(0, bytes.data(), bytes.size(), &got), kDosOk);
  bytes.resize(got);
  return bytes;
}

TEST_P(HostFileSystemTest, WrittenBytesAreReadBackAtTheirOffsets) {
  std::unique_ptr<File> file;
  ASSERT_EQ(host_->CreateFile(P("a.dat"), &file), kDosOk);
  size_t written = 0;
  // Starts behind the end of an empty file: bytes 0 to 3 become zeros and the size 9. The later
  // write of two bytes at 0 leaves bytes 2 and 3 zero, which is why the expected text needs its
  // explicit length 9.
  ASSERT_EQ(file->WriteAt(4, "world", 5, &written), kDosOk);
  EXPECT_EQ(written, 5u);
  ASSERT_EQ(file->WriteAt(0, "hi", 2, &written), kDosOk);
  EXPECT_EQ(ReadAll(*file), Text("hi\0\0world", 9));
  char buf[8];
  size_t got = 99;
  EXPECT_EQ(file->ReadAt(7, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(got, 2u) << "a read past the end is short, not an error";
  ASSERT_EQ(file->Truncate(3), kDosOk);
  EXPECT_EQ(ReadAll(*file), Text("hi\0", 3));
  EXPECT_EQ(file->Sync(), kDosOk);
  EXPECT_EQ(file->Close(), kDosOk);
  EXPECT_EQ(file->Close(), kDosInvalidHandle);
  EXPECT_EQ(file->ReadAt(0, buf, 1, &got), kDosInvalidHandle);
  EXPECT_TRUE(host_->FileExists(P("a.dat")));
}

TEST_P(HostFileSystemTest, ExclusiveHoldRefusesASecondHolderUntilClosed) {
  if (GetParam() == Backend::kSystem) {
    GTEST_SKIP() << "the system host keeps runs apart by the database's lock file, not per file";
  }
  std::unique_ptr<File> first;
  ASSERT_EQ(host_->CreateFile(P("z.dat"), &first), kDosOk);
  size_t written = 0;
  ASSERT_EQ(first->WriteAt(0, "keep", 4, &written), kDosOk);
  std::unique_ptr<File> second;
  // z.dat is held by first, since CreateFile gives an exclusive handle on this host. Opening,
  // creating, deleting and renaming onto the name are tried against that hold.
  EXPECT_EQ(host_->OpenFile(P("z.dat"), OpenMode::kReadWrite, true, &second), kDosSharingViolation);
  EXPECT_EQ(host_->CreateFile(P("z.dat"), &second), kDosSharingViolation);
  EXPECT_EQ(host_->DeleteFile(P("z.dat")), kDosSharingViolation);
  std::unique_ptr<File> other;
  ASSERT_EQ(host_->CreateFile(P("y.dat"), &other), kDosOk);
  EXPECT_EQ(other->Close(), kDosOk);
  // y.dat is closed, so only the hold on the target can refuse this. It must survive the refusal,
  // because the same rename is repeated below once first is closed.
  EXPECT_EQ(host_->RenameFile(P("y.dat"), P("z.dat")), kDosSharingViolation);
  EXPECT_EQ(ReadAll(*first), "keep") << "a refused create must not empty the file";
  ASSERT_EQ(first->Close(), kDosOk);
  EXPECT_EQ(host_->OpenFile(P("z.dat"), OpenMode::kReadWrite, true, &second), kDosOk);
  EXPECT_EQ(second->Close(), kDosOk);
  EXPECT_EQ(host_->RenameFile(P("y.dat"), P("z.dat")), kDosOk);
  EXPECT_FALSE(host_->FileExists(P("y.dat")));
  EXPECT_EQ(host_->DeleteFile(P("z.dat")), kDosOk);
  EXPECT_FALSE(host_->FileExists(P("z.dat")));
}

TEST_P(HostFileSystemTest, LockFileLocksExcludeWhatTheyMustAndShareTheRest) {
  std::unique_ptr<LockFile> a;
  std::unique_ptr<LockFile> b;
  ASSERT_EQ(host_->OpenLockFile(P("ZEV.LCK"), &a), kDosOk);
  ASSERT_EQ(host_->OpenLockFile(P("ZEV.LCK"), &b), kDosOk);
  EXPECT_TRUE(host_->FileExists(P("ZEV.LCK")));
  // The steps build on each other: a lock granted in one row is still held in the next ones. In
  // the sixth row a is refused because b shares kAccess since the fourth.
  struct Step {
    LockFile* who;
    LockByte byte;
    LockKind kind;
    DosCode code;
  } steps[] = {
      {a.get(), LockByte::kWriter, LockKind::kExclusive, kDosOk},
      {b.get(), LockByte::kWriter, LockKind::kExclusive, kDosSharingViolation},
      {b.get(), LockByte::kWriter, LockKind::kShared, kDosSharingViolation},
      {b.get(), LockByte::kAccess, LockKind::kShared, kDosOk},
      {a.get(), LockByte::kAccess, LockKind::kShared, kDosOk},
      {a.get(), LockByte::kAccess, LockKind::kExclusive, kDosSharingViolation},
      {b.get(), LockByte::kTurnstile, LockKind::kExclusive, kDosOk},
      {a.get(), LockByte::kTurnstile, LockKind::kShared, kDosSharingViolation},
  };
  for (const Step& s : steps) {
    // A wait of 0 tries once, so an expected refusal does not hold up the test.
    EXPECT_EQ(s.who->Lock(s.byte, s.kind, 0), s.code)
        << (s.who == a.get() ? "a " : "b ") << static_cast<int>(s.byte);
  }
  // With b's share gone, a is the last holder of kAccess, and its shared lock can turn into the
  // exclusive one without an Unlock between.
  b->Unlock(LockByte::kAccess);
  EXPECT_EQ(a->Lock(LockByte::kAccess, LockKind::kExclusive, 0), kDosOk) << "converted";
  // b still holds kTurnstile from the table; destroying it must release that lock without an
  // Unlock.
  b.reset();
  EXPECT_EQ(a->Lock(LockByte::kTurnstile, LockKind::kExclusive, 0), kDosOk) << "gone with b";
}

TEST_P(HostFileSystemTest, MissingPathsGiveTheDosCodes) {
  struct Case {
    const char* name;
    DosCode open;
  } cases[] = {
      {"none.dat", kDosFileNotFound},
      {"nodir/none.dat", kDosPathNotFound},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> file;
    EXPECT_EQ(host_->OpenFile(P(c.name), OpenMode::kReadOnly, false, &file), c.open) << c.name;
    EXPECT_EQ(host_->DeleteFile(P(c.name)), c.open) << c.name;
    EXPECT_FALSE(host_->FileExists(P(c.name))) << c.name;
  }
  std::unique_ptr<File> file;
  EXPECT_EQ(host_->CreateFile(P("nodir/new.dat"), &file), kDosPathNotFound);
  ASSERT_EQ(host_->MakeDirectory(P("sub")), kDosOk);
  EXPECT_FALSE(host_->FileExists(P("sub"))) << "a directory is not a file";
  EXPECT_EQ(host_->OpenFile(P("sub"), OpenMode::kReadOnly, false, &file), kDosAccessDenied);
  EXPECT_EQ(host_->MakeDirectory(P("sub")), kDosAccessDenied);
}

// The database's directory held for its files: a link under a name is never
// opened or written through, a name is created, renamed and removed as
// itself, and on the POSIX host the held directory stays the one opened
// when its path is moved.
TEST_P(HostFileSystemTest, AHeldFilesDirectoryNeverGoesThroughALink) {
  ASSERT_EQ(host_->MakeDirectory(P("db")), kDosOk);
  std::unique_ptr<File> victim;
  ASSERT_EQ(host_->CreateFile(P("victim"), &victim), kDosOk);
  size_t written = 0;
  ASSERT_EQ(victim->WriteAt(0, "secret", 6, &written), kDosOk);
  ASSERT_EQ(victim->Close(), kDosOk);
  // Puts a link to the victim under db. False means the system refused to make it, reported
  // through the error code and not by an exception; the memory host takes it as given.
  auto link = [&](const char* name) {
    if (auto* memory = dynamic_cast<MemoryHost*>(host_.get())) {
      memory->AddSymlink(P("db/") + name, P("victim"));
      return true;
    }
    std::error_code made;
    std::filesystem::create_symlink(P("victim"), P("db/") + name, made);
    return !made;
  };
  std::unique_ptr<FilesDirectory> db;
  ASSERT_EQ(host_->OpenFilesDirectory(P("db"), &db), kDosOk);
  if (!link("ZEV.DAT")) GTEST_SKIP() << "the system makes no symbolic links here (Wine)";
  link("ZEV.LCK");
  link("ZEV.IX");
  HostStat st;
  ASSERT_EQ(db->Lstat("ZEV.DAT", &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kSymlink);
  EXPECT_EQ(db->Lstat("ZEV.NEW", &st), kDosFileNotFound);
  std::unique_ptr<File> file;
  EXPECT_NE(db->OpenFile("ZEV.DAT", OpenMode::kReadWrite, false, &file), kDosOk);
  std::unique_ptr<LockFile> lock;
  EXPECT_NE(db->OpenLockFile("ZEV.LCK", &lock), kDosOk);
  // Made in place of the link, not through it.
  ASSERT_EQ(db->CreateFile("ZEV.DAT", &file), kDosOk);
  ASSERT_EQ(file->WriteAt(0, "new", 3, &written), kDosOk);
  ASSERT_EQ(file->Close(), kDosOk);
  ASSERT_EQ(db->Lstat("ZEV.DAT", &st), kDosOk);
  EXPECT_EQ(st.type, EntryType::kFile);
  // Removes the link itself; that the victim is untouched is proved by reading it back further
  // down.
  EXPECT_EQ(db->DeleteFile("ZEV.IX"), kDosOk);
  EXPECT_EQ(db->Lstat("ZEV.IX", &st), kDosFileNotFound);
  EXPECT_EQ(db->RenameFile("ZEV.DAT", "ZEV.SAV"), kDosOk);
  ASSERT_EQ(db->OpenFile("ZEV.SAV", OpenMode::kReadOnly, false, &file), kDosOk);
  EXPECT_EQ(ReadAll(*file), "new");
  ASSERT_EQ(file->Close(), kDosOk);
  ASSERT_EQ(host_->OpenFile(P("victim"), OpenMode::kReadOnly, false, &victim), kDosOk);
  EXPECT_EQ(ReadAll(*victim), "secret");
  ASSERT_EQ(victim->Close(), kDosOk);
  EXPECT_EQ(db->SyncDirectory(), kDosOk);

  if (GetParam() != Backend::kSystem) return;
  // The path moved away and another directory put under it: the held one is
  // still the one the files go to.
  // A backend that cannot hold a directory through a rename refuses the
  // rename while the directory is held (the Win32 host).
  std::error_code moved;
  std::filesystem::rename(P("db"), P("moved"), moved);
  if (moved) {
    ASSERT_EQ(db->CreateFile("ZEV.NEW", &file), kDosOk);
    ASSERT_EQ(file->Close(), kDosOk);
    EXPECT_TRUE(host_->FileExists(P("db/ZEV.NEW")));
    return;
  }
  // A new directory now sits at the old path. A host that kept only the path would create ZEV.NEW
  // here, and the two checks at the end tell the cases apart.
  ASSERT_EQ(host_->MakeDirectory(P("db")), kDosOk);
  ASSERT_EQ(db->CreateFile("ZEV.NEW", &file), kDosOk);
  ASSERT_EQ(file->Close(), kDosOk);
  EXPECT_TRUE(host_->FileExists(P("moved/ZEV.NEW")));
  EXPECT_FALSE(host_->FileExists(P("db/ZEV.NEW")));
}

INSTANTIATE_TEST_SUITE_P(Backends, HostFileSystemTest,
                         ::testing::Values(Backend::kMemory, Backend::kSystem),
                         [](const auto& backend) {
                           // The text becomes the end of each test's name, so it may hold only
                           // letters, digits and underscores and must differ between backends.
                           return backend.param == Backend::kMemory ? "Memory" : "System";
                         });

}  // namespace
}  // namespace zev::platform
