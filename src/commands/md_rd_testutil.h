// The fixture of the MD and RD tests: every part a run owns, built over an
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
#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "isam/invariants.h"
#include "isam/store.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/memory/memory_host.h"

namespace zev::mdrd_test {

using platform::MemoryHost;

// Everything a run owns, over the test's host, in the order the program
// builds it.
struct World {
  explicit World(MemoryHost& host)
      : console(host),
        dos(host),
        drives(dos, settings),
        store(dos),
        database(settings, dos, console, store) {
    settings.CaseMap = dos.CaseMap();
    settings.LongNameMode = dos.WindowsRunning() && dos.WindowsEnhanced();
    settings.DatabaseBaseName = "C:\\DB\\ZEV";
  }
  platform::Console console;
  platform::DosServices dos;
  Settings settings;
  platform::Drives drives;
  isam::Store store;
  Database database;
};

struct Outcome {
  int exitCode = -1;
  Text message;
  Text out;  // what the command printed itself
};

using Records = std::map<Text, Text>;  // LongPath -> ShortPath

class MdRdTest : public ::testing::Test {
 protected:
  // Drives C (/c), D (/d) on a disk and T (/t) on a RAM disk; the run stands
  // in C:\WORK. The database lives in C:\DB.
  void SetUp() override {
    host_.AddDirectory("/c/WORK");
    host_.AddDirectory("/c/DB");
    host_.AddDirectory("/d");
    host_.AddDirectory("/t");
    host_.AddMount({"/", "ext4", 8, 1, "/dev/sda1"});
    host_.AddMount({"/t", "tmpfs", 0, 30, "tmpfs"});
    host_.SetCurrentDirectoryPath("/c/WORK");
  }

  // Builds the run; `env` adds to ZEVDRIVES.
  void Start(bool longNames = true, std::vector<Text> env = {}) {
    env.push_back("ZEVDRIVES=C=/c;D=/d;T=/t");
    if (!longNames) env.push_back("ZEVLFN=0");
    host_.SetEnvironment(env);
    world_ = std::make_unique<World>(host_);
  }

  // Creates the database holding `records`.
  void Seed(const Records& records) {
    Database& db = world_->database;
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
    isam::Store& store = world_->store;
    isam::FileblockHandle handle;
    EXPECT_EQ(store.InitStore(isam::kMinimumCacheRequest), 8u);
    store.OpenFileblock(&handle, world_->settings.DatabaseBaseName);
    EXPECT_TRUE(store.Status().Ok) << store.Status().ErrorNumber;
    Records records;
    isam::RecordRef ref = 0;
    Text key;
    for (;;) {
      store.NextKey(handle, LongPathKey, &ref, &key);
      if (!store.Status().Ok) break;
      Text bytes;
      store.ReadRecord(handle, ref, &bytes);
      EXPECT_EQ(bytes.size(), kDirRecordSize);
      DirRecord r = DecodeDirRecord(std::span<const uint8_t, kDirRecordSize>(
          reinterpret_cast<const uint8_t*>(bytes.data()), kDirRecordSize));
      records[r.LongPath] = r.ShortPath;
    }
    EXPECT_EQ(store.Status().ErrorNumber, isam::kErrNoLargerKey);
    store.CloseFileblock(&handle);
    store.ExitStore();
    return records;
  }

  // The database's files pass the store's checks, with one entry per key for
  // every live record.
  void ExpectInvariants() {
    isam::InvariantOptions options;
    options.oneEntryPerKey = true;
    isam::InvariantReport report =
        isam::CheckInvariants(world_->dos, world_->settings.DatabaseBaseName, options);
    EXPECT_TRUE(report.Ok()) << report.Summary();
  }

  // Runs MD or RD and ends the run as the top of the program does.
  Outcome Run(uint8_t command, const Text& argument) {
    Settings& s = world_->settings;
    s.CommandCode = command;
    (command == kMdCommand ? s.MdArgument : s.RdArgument) = argument;
    MdRdRun run{s, world_->dos, world_->console, world_->drives, world_->database};
    host_.ClearOutput();
    Outcome outcome;
    try {
      if (command == kMdCommand) MakeDirectoryCommand(run);
      RemoveDirectoryCommand(run);
    } catch (const RunEnded& ended) {
      outcome.exitCode = ended.exitCode;
      outcome.message = ended.message;
    }
    outcome.out = host_.Stdout();
    try {
      world_->database.CloseDatabase();
    } catch (const RunEnded& ended) {
      outcome.message = ended.message;
      outcome.exitCode = ended.exitCode;
    }
    world_->database.StopStore();
    return outcome;
  }
  Outcome Md(const Text& argument) { return Run(kMdCommand, argument); }
  Outcome Rd(const Text& argument) { return Run(kRdCommand, argument); }

  bool IsDirectory(const Text& hostPath) {
    platform::HostStat st;
    return host_.Lstat(hostPath, &st) == platform::kDosOk &&
           st.type == platform::EntryType::kDirectory;
  }
  Text Current(uint8_t drive) { return world_->dos.GetCurrentDirectory(drive, 255); }
  Text LongCurrent(uint8_t drive) {
    Text out;
    (void)world_->dos.LongGetCurrentDirectory(drive, &out);  // X:\ alone on failure, as compared
    return out;
  }
  Text ShortOf(const Text& path) {
    Text out;
    EXPECT_EQ(world_->dos.ShortPathName(true, path, &out), platform::kDosOk) << path;
    return out;
  }

  static constexpr char kUpdated[] = "\nUpdating database\n";
  static constexpr char kNotUpdated[] = "\nDatabase not updated\n";
  static constexpr char kNotFound[] = "\nUpdating database - not found in database\n";

  MemoryHost host_;
  std::unique_ptr<World> world_;
};

inline const Records kBase = {
    {"C:\\", "C:\\"}, {"C:\\WORK", "C:\\WORK"}, {"C:\\DB", "C:\\DB"}, {"D:\\", "D:\\"}};

inline Records With(Records r, const Records& more) {
  for (const auto& [k, v] : more) r[k] = v;
  return r;
}

}  // namespace zev::mdrd_test

#endif  // ZEV_COMMANDS_MD_RD_TESTUTIL_H_
