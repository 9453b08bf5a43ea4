// Shared helpers of the database layer's tests: the run's parts
// (RunFixture) over an in-memory host whose drive C is /c, with the store's
// files reached through its fault-injecting wrapper.
#ifndef ZEV_DATABASE_DATABASE_TESTUTIL_H_
#define ZEV_DATABASE_DATABASE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/termination.h"
#include "database/database.h"
#include "database/dir_record.h"
#include "database/run_testutil.h"
#include "isam/store.h"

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

class DatabaseTest : public RunFixture<> {
 protected:
  DatabaseTest();
  // Starts the store, creates the database and opens it.
  void CreateAndOpen();
  // Closes the database and stops the store, as the end of a run does.
  void Finish() { EndRunWith(); }
  // The live records of the open database, in the order of key 1.
  std::vector<DirRecord> Records();
  // The record number key `keyNumber` holds for `key`, or 0.
  isam::RecordRef Lookup(int keyNumber, const Text& key);

  // The name these tests know the run's database by.
  std::unique_ptr<Database>& db = database;
};

}  // namespace zev

#endif  // ZEV_DATABASE_DATABASE_TESTUTIL_H_
