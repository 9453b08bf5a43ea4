// Shared helpers of the store's tests: a started Store over an in-memory host
// with a database directory, the program's key definitions, and records whose
// first four bytes are 0 as the program's live records are.
#ifndef ZEV_ISAM_STORE_TESTUTIL_H_
#define ZEV_ISAM_STORE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "core/text.h"
#include "isam/store.h"
#include "platform/file_system.h"
#include "platform/memory/memory_host.h"

namespace zev::isam {

inline constexpr int32_t kRecordLength = 359;
inline constexpr char kBase[] = "/db/ZEV";
inline constexpr char kDat[] = "/db/ZEV.DAT";
inline constexpr char kIx[] = "/db/ZEV.IX";

// (255, no duplicates), (68, no duplicates), as the program creates them.
KeyDefinitions ProgramKeys();

// A record of the record length: four zero bytes, then `text`, then zeros.
Text MakeRecord(std::string_view text);

// Writes a new, empty database as CreateFileblock would, but with `pageSize`
// entries per page in every key number (the store creates only 62; files
// with fewer come from elsewhere and make deep trees with few entries).
void CreateWithPageSize(platform::FileSystem& files, const Text& base, int32_t recordLength,
                        int keyCount, const KeyDefinitions& keys, int pageSize);

// Overwrites bytes of a file in place.
void Patch(platform::FileSystem& files, const Text& path, uint64_t offset, std::string_view bytes);

// The store as the program starts it (8 buffers) on `files`.
std::unique_ptr<Store> StartedStore(platform::FileSystem& files);

class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  // Creates the program's database at kBase and opens it into `fb`.
  void CreateAndOpen();
  void Reopen();
  // The status of the last operation, as text for assertions.
  [[nodiscard]] int16_t Error() const { return store->Status().ErrorNumber; }
  void ExpectOk() const { EXPECT_TRUE(store->Status().Ok) << Error(); }

  platform::MemoryHost host;
  std::unique_ptr<Store> store;
  FileblockHandle fb;
};

}  // namespace zev::isam

#endif  // ZEV_ISAM_STORE_TESTUTIL_H_
