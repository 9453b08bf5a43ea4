// Shared helpers of the database layer's tests: one run's Settings, DOS
// services, console, store and Database over an in-memory host whose drive C
// is /c, with the store's files reached through a fault-injecting wrapper.
#ifndef ZEV_DATABASE_DATABASE_TESTUTIL_H_
#define ZEV_DATABASE_DATABASE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "isam/store.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/memory/memory_host.h"

namespace zev {

// How a run ended, or that it did not.
struct Ending {
  bool ended = false;
  RunEnded run;
};

// Runs `f`, catching the RunEnded that ends a run.
Ending EndingOf(const std::function<void()>& f);

// A record with both paths set to `path` (as without long names).
DirRecord RecordOf(const Text& path);
DirRecord RecordOf(const Text& longPath, const Text& shortPath);

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest();
  // Builds the run's objects over `host` (call again after changing the
  // host's environment or drives).
  void Build();
  // Starts the store, creates the database and opens it.
  void CreateAndOpen();
  // Closes the database and stops the store, as the end of a run does.
  void Finish();
  // The live records of the open database, in the order of key 1.
  std::vector<DirRecord> Records();
  // The record number key `keyNumber` holds for `key`, or 0.
  isam::RecordRef Lookup(int keyNumber, const Text& key);

  platform::MemoryHost host;
  Settings settings;
  std::unique_ptr<platform::Console> console;
  std::unique_ptr<platform::DosServices> dos;
  std::unique_ptr<platform::FaultInjectingFileSystem> faults;
  std::unique_ptr<isam::Store> store;
  std::unique_ptr<Database> db;
};

}  // namespace zev

#endif  // ZEV_DATABASE_DATABASE_TESTUTIL_H_
