// Shared helpers of the store's tests.
#include "isam/store_testutil.h"

namespace zev::isam {

KeyDefinitions ProgramKeys() {
  KeyDefinitions keys{};
  keys[0] = {255, 0};
  keys[1] = {68, 0};
  return keys;
}

Text MakeRecord(std::string_view text) {
  Text r(4, '\0');
  r += text;
  r.resize(kRecordLength, '\0');
  return r;
}

std::unique_ptr<Store> StartedStore(platform::FileSystem& files) {
  auto store = std::make_unique<Store>(files);
  store->InitStore(0, kMinimumCacheRequest, 0);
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
  ASSERT_TRUE(store->Status().Ok) << Error();
  store->OpenFileblock(&fb, kBase);
  ASSERT_TRUE(store->Status().Ok) << Error();
}

}  // namespace zev::isam
