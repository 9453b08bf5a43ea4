// The fixture of the MD and RD tests: the run's parts (RunFixture) over an
// in-memory host with drives C and D on a disk and T on a RAM disk, a
// database seeded through the Database layer and read back along key 1, and
// the command run to its end as the top of the program ends it.
#ifndef ZEV_COMMANDS_MD_RD_TESTUTIL_H_
#define ZEV_COMMANDS_MD_RD_TESTUTIL_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <vector>

#include "commands/md_rd.h"
#include "core/settings.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/run_testutil.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "platform/dos/dos.h"

namespace zev::mdrd_test {

using Outcome = RunOutcome;

using Records = std::map<Text, Text>;  // LongPath -> ShortPath

class MdRdTest : public RunFixture<> {
 protected:
  // Drives C (/c), D (/d) on a disk and T (/t) on a RAM disk; the run stands
  // in C:\WORK. The database lives in C:\DB.
  void SetUp() override {
    host.AddDirectory("/c/WORK");
    host.AddDirectory("/c/DB");
    host.AddDirectory("/d");
    host.AddDirectory("/t");
    host.AddMount({"/", "ext4", 8, 1, "/dev/sda1"});
    host.AddMount({"/t", "tmpfs", 0, 30, "tmpfs"});
    host.SetCurrentDirectoryPath("/c/WORK");
  }

  // Builds the run; `env` adds to ZEVDRIVES.
  void Start(bool longNames = true, std::vector<Text> env = {}) {
    env.push_back("ZEVDRIVES=C=/c;D=/d;T=/t");
    if (!longNames) env.push_back("ZEVLFN=0");
    host.SetEnvironment(env);
    settings = Settings();
    BuildRun();
    settings.CaseMap = dos->CaseMap();
    settings.LongNameMode = dos->WindowsRunning() && dos->WindowsEnhanced();
    settings.DatabaseBaseName = "C:\\DB\\ZEV";
  }

  // Creates the database holding `records`.
  void Seed(const Records& records) {
    Database& db = *database;
    db.StartStore();
    db.CreateDatabase();
    db.OpenDatabase();
    for (const auto& [longPath, shortPath] : records) {
      DirRecord r;
      r.LongPath = longPath;
      r.ShortPath = shortPath;
      EXPECT_TRUE(db.AddDirectory(r)) << longPath;
    }
    db.CloseDatabase();
    db.StopStore();
  }

  // The live records, walked along key 1.
  Records Stored() {
    isam::FileblockHandle handle;
    EXPECT_EQ(store->InitStore(isam::kMinimumCacheRequest), 8u);
    store->OpenFileblock(&handle, settings.DatabaseBaseName);
    EXPECT_TRUE(store->Status().Ok) << store->Status().ErrorNumber;
    Records records;
    isam::RecordRef ref = 0;
    Text key;
    for (;;) {
      store->NextKey(handle, LongPathKey, &ref, &key);
      if (!store->Status().Ok) break;
      Text bytes;
      store->ReadRecord(handle, ref, &bytes);
      EXPECT_EQ(bytes.size(), kDirRecordSize);
      DirRecord r = DecodeDirRecord(std::span<const uint8_t, kDirRecordSize>(
          reinterpret_cast<const uint8_t*>(bytes.data()), kDirRecordSize));
      records[r.LongPath] = r.ShortPath;
    }
    EXPECT_EQ(store->Status().ErrorNumber, isam::kErrNoLargerKey);
    store->CloseFileblock(&handle);
    store->ExitStore();
    return records;
  }

  // The database's files pass the store's checks, with one entry per key for
  // every live record.
  void ExpectInvariants() {
    isam::InvariantOptions options;
    options.oneEntryPerKey = true;
    isam::InvariantReport report = isam::CheckInvariants(*dos, settings.DatabaseBaseName, options);
    EXPECT_TRUE(report.Ok()) << report.Summary();
  }

  // Runs MD or RD and ends the run as the top of the program does.
  Outcome Run(uint8_t command, const Text& argument) {
    settings.CommandCode = command;
    (command == kMdCommand ? settings.MdArgument : settings.RdArgument) = argument;
    TreeRun run{settings, *dos, *console, *drives, *database};
    host.ClearOutput();
    return RunToEnd([&] {
      if (command == kMdCommand) MakeDirectoryCommand(run);
      RemoveDirectoryCommand(run);
    });
  }
  Outcome Md(const Text& argument) { return Run(kMdCommand, argument); }
  Outcome Rd(const Text& argument) { return Run(kRdCommand, argument); }

  bool IsDirectory(const Text& hostPath) {
    platform::HostStat st;
    return host.Lstat(hostPath, &st) == platform::kDosOk &&
           st.type == platform::EntryType::kDirectory;
  }
  Text Current(uint8_t drive) { return dos->GetCurrentDirectory(drive, 255); }
  Text LongCurrent(uint8_t drive) {
    Text out;
    (void)dos->LongGetCurrentDirectory(drive, &out);  // X:\ alone on failure, as compared
    return out;
  }
  Text ShortOf(const Text& path) {
    Text out;
    EXPECT_EQ(dos->ShortPathName(true, path, &out), platform::kDosOk) << path;
    return out;
  }

  static constexpr char kUpdated[] = "\nUpdating database\n";
  static constexpr char kNotUpdated[] = "\nDatabase not updated\n";
  static constexpr char kNotFound[] = "\nUpdating database - not found in database\n";
};

inline const Records kBase = {
    {"C:\\", "C:\\"}, {"C:\\WORK", "C:\\WORK"}, {"C:\\DB", "C:\\DB"}, {"D:\\", "D:\\"}};

inline Records With(Records r, const Records& more) {
  for (const auto& [k, v] : more) r[k] = v;
  return r;
}

}  // namespace zev::mdrd_test

#endif  // ZEV_COMMANDS_MD_RD_TESTUTIL_H_
