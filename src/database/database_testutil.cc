/*
 * Sets up the in-memory host and run for the database tests and looks at the results. Records and
 * Lookup ask the store directly, not the Database methods under test, so an error in those methods
 * cannot hide itself.
 */
#include "database/database_testutil.h"

#include <span>

namespace zev {

Ending EndingOf(const std::function<void()>& f) {
  Ending e;
  try {
    f();
  } catch (const RunEnded& ended) {
    // Other exceptions pass through and fail the test.
    e.ended = true;
    e.run = ended;
  }
  return e;
}

DirRecord RecordOf(const Text& path) { return RecordOf(path, path); }

DirRecord RecordOf(const Text& longPath, const Text& shortPath) {
  DirRecord r;
  r.LongPath = longPath;
  r.ShortPath = shortPath;
  return r;
}

DatabaseTest::DatabaseTest() {
  host.AddDirectory("/c");
  host.AddDirectory("/c/db");
  host.SetEnvironment({"ZEVDRIVES=C=/c"});
  host.SetCurrentDirectoryPath("/c");
  settings.DatabaseBaseName = "C:\\DB\\ZEV";
  BuildRun();
}

void DatabaseTest::CreateAndOpen() {
  db->StartStore();
  db->CreateDatabase();
  db->OpenDatabase();
}

std::vector<DirRecord> DatabaseTest::Records() {
  std::vector<DirRecord> out;
  isam::FileblockHandle h = db->DatabaseHandle();
  isam::RecordRef ref = 0;
  Text key;
  // Before the first entry: the search for the empty key stops there.
  store->FindKey(h, LongPathKey, &ref, "");
  for (;;) {
    store->NextKey(h, LongPathKey, &ref, &key);
    if (!store->Status().Ok) break;
    Text bytes;
    store->ReadRecord(h, ref, &bytes);
    EXPECT_TRUE(store->Status().Ok);
    // Brings a slot of another length to exactly the size the fixed-length span below requires.
    bytes.resize(kDirRecordSize, '\0');
    auto span = std::span<const uint8_t, kDirRecordSize>(
        reinterpret_cast<const uint8_t*>(bytes.data()), kDirRecordSize);
    EXPECT_FALSE(IsDeletedRecord(span)) << key;
    out.push_back(DecodeDirRecord(span));
  }
  // The loop stops at any failure, so this separates the normal end of the index from a real
  // error.
  EXPECT_EQ(store->Status().ErrorNumber, isam::kErrNoLargerKey);
  return out;
}

isam::RecordRef DatabaseTest::Lookup(int keyNumber, const Text& key) {
  isam::RecordRef ref = 0;
  store->FindKey(db->DatabaseHandle(), keyNumber, &ref, key);
  // Record numbers start at 1, so 0 is free to mean not found.
  return store->Status().Ok ? ref : 0;
}

}  // namespace zev
