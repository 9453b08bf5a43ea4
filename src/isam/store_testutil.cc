// Shared helpers of the store's tests.
#include "isam/store_testutil.h"

#include <vector>

#include "isam/file_names.h"
#include "isam/format.h"

namespace zev::isam {

// Supplies the store's tests with key definitions, fixed-length records, database files and a
// fixture whose constructor starts a store on an in-memory host. CreateWithPageSize and Patch
// write through the file system directly, not through a Store. In the fixture, CreateAndOpen comes
// before Reopen, which closes and opens the same handle.
KeyDefinitions ProgramKeys() {
  KeyDefinitions keys{};
  keys[0] = {255, 0};
  keys[1] = {68, 0};
  return keys;
}

Text MakeRecord(std::string_view text) {
  Text r(4, '\0');
  r += text;
  // Pads or cuts to exactly kRecordLength: 359 less the 4 leading zeros leaves 355 bytes for text,
  // and anything longer loses its end.
  r.resize(kRecordLength, '\0');
  return r;
}

void CreateWithPageSize(platform::FileSystem& files, const Text& base, int32_t recordLength,
                        int keyCount, const KeyDefinitions& keys, int pageSize) {
  std::unique_ptr<platform::File> f;
  // A failed ASSERT returns from this helper only; the calling test runs on unless it checks for
  // the failure itself.
  ASSERT_EQ(files.CreateFile(WithExtension(base, kDataExtension), &f), platform::kDosOk);
  // The header fills a whole record slot, zeros after its encoded fields.
  std::vector<uint8_t> slot(static_cast<size_t>(recordLength), 0);
  DataHeader dh;
  dh.recordLength = recordLength;
  dh.keyCount = keyCount;
  dh.EncodeTo(slot.data());
  size_t n = 0;
  ASSERT_EQ(f->WriteAt(0, slot.data(), slot.size(), &n), platform::kDosOk);
  EXPECT_EQ(f->Close(), platform::kDosOk);
  std::vector<uint8_t> row;
  for (int k = 0; k < keyCount; ++k) {
    KeyHeader h;
    h.pageBytes = PageBytes(pageSize, keys[static_cast<size_t>(k)].MaxKeyLen);
    h.AllowDuplicates = keys[static_cast<size_t>(k)].AllowDuplicates != 0;
    h.PageSize = pageSize;
    // Kept as an offset because resize may move the buffer. Key 0's page starts at 0, key 1's at
    // key 0's pageBytes.
    size_t at = row.size();
    row.resize(at + static_cast<size_t>(h.pageBytes), 0);
    h.EncodeTo(row.data() + at);
  }
  ASSERT_EQ(files.CreateFile(WithExtension(base, kIndexExtension), &f), platform::kDosOk);
  ASSERT_EQ(f->WriteAt(0, row.data(), row.size(), &n), platform::kDosOk);
  EXPECT_EQ(f->Close(), platform::kDosOk);
}

void Patch(platform::FileSystem& files, const Text& path, uint64_t offset, std::string_view bytes) {
  std::unique_ptr<platform::File> f;
  ASSERT_EQ(files.OpenFile(path, platform::OpenMode::kReadWrite, false, &f), platform::kDosOk);
  size_t n = 0;
  ASSERT_EQ(f->WriteAt(offset, bytes.data(), bytes.size(), &n), platform::kDosOk);
  EXPECT_EQ(f->Close(), platform::kDosOk);
}

std::unique_ptr<Store> StartedStore(platform::FileSystem& files) {
  auto store = std::make_unique<Store>(files);
  store->InitStore(kMinimumCacheRequest);
  return store;
}

StoreTest::StoreTest() {
  host.AddDirectory("/db");
  store = StartedStore(host);
}

void StoreTest::CreateAndOpen() {
  store->CreateFileblock(kBase, kRecordLength, 2, ProgramKeys());
  ASSERT_TRUE(store->Status().Ok) << Error();
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok) << Error();
}

void StoreTest::Reopen() {
  store->CloseFileblock(&fb);
  // Checked before the open, whose own status would replace this one.
  ASSERT_TRUE(store->Status().Ok) << Error();
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok) << Error();
}

}  // namespace zev::isam
