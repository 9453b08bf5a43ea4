// The store fuzz target's run over one input, on an in-memory host.
#include "fuzz/store_fuzz_input.h"

#include <algorithm>
#include <cstdlib>

#include "isam/store.h"
#include "platform/memory/memory_host.h"

namespace zev::fuzz {

namespace {

constexpr char kBase[] = "/db/ZEV";

const isam::FileLayout kZevLayout{359, 2, {{{255, 0}, {68, 0}}}};

// The two files of an input on a fresh in-memory host.
void PlaceFiles(platform::MemoryHost& host, const uint8_t* data, size_t size) {
  uint32_t n = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
               static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  size_t datLen = std::min<size_t>(n, size - 4);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
  host.AddDirectory("/db");
  host.AddFile("/db/ZEV.DAT", bytes.substr(0, datLen));
  host.AddFile("/db/ZEV.IX", bytes.substr(datLen));
}

// Opens with ZEV's layout and closes everything: the open's error number
// (0 when it opened), and whether a refused open left both files as they
// were.
int16_t OpenWithLayout(platform::MemoryHost& host, bool* unchangedIfRefused) {
  const Text dat = host.Contents("/db/ZEV.DAT");
  const Text ix = host.Contents("/db/ZEV.IX");
  int16_t error = 0;
  {
    isam::Store store(host);
    store.InitStore(isam::kMinimumCacheRequest);
    isam::FileblockHandle fb;
    store.OpenFileblock(&fb, kBase, isam::OpenOptions{.layout = &kZevLayout});
    error = store.Status().Ok ? 0 : store.Status().ErrorNumber;
    if (error == 0) store.CloseFileblock(&fb);
  }
  *unchangedIfRefused =
      error == 0 || (host.Contents("/db/ZEV.DAT") == dat && host.Contents("/db/ZEV.IX") == ix);
  return error;
}

// Walks a key number to its end (or the first error), reading each record.
int Walk(isam::Store& store, isam::FileblockHandle fb, int keyNumber, bool read) {
  int walked = 0;
  Text key;
  isam::RecordRef ref = 0;
  Text record;
  for (;;) {
    store.NextKey(fb, keyNumber, &ref, &key);
    if (!store.Status().Ok) break;
    ++walked;
    if (read) store.ReadRecord(fb, ref, &record);
  }
  return walked;
}

}  // namespace

Text EncodeStoreInput(std::string_view dat, std::string_view ix) {
  Text out(4, '\0');
  uint32_t n = static_cast<uint32_t>(dat.size());
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
  out += dat;
  out += ix;
  return out;
}

bool RefusedAsDefectUnchanged(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  platform::MemoryHost host;
  PlaceFiles(host, data, size);
  bool unchanged = false;
  return OpenWithLayout(host, &unchanged) == isam::kErrFileDefect && unchanged;
}

int RunStoreInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  platform::MemoryHost host;
  PlaceFiles(host, data, size);
  // Headers that do not describe ZEV's files are refused before anything
  // is written; an open with a layout opens and closes the files as they
  // are, or changes nothing.
  bool unchanged = true;
  (void)OpenWithLayout(host, &unchanged);
  if (!unchanged) std::abort();
  isam::Store store(host);
  store.InitStore(isam::kMinimumCacheRequest);
  isam::FileblockHandle fb;
  store.OpenFileblock(&fb, kBase);
  if (!store.Status().Ok) return 0;
  int walked = Walk(store, fb, 1, true);
  walked += Walk(store, fb, 2, false);
  // Changes over whatever the files hold: the tree code must stay inside
  // its pages however the pages lie.
  isam::RecordRef ref = 0;
  Text record;
  for (int i = 0; i < 40; ++i) {
    Text key = "K" + DecimalText(i * 7919 % 1000);
    store.AddRecord(fb, &ref, Text(4, '\0') + key);
    store.AddKey(fb, 1, ref, key);
    store.AddKey(fb, 2, ref, key);
    if (i % 3 == 0) {
      store.DeleteKey(fb, 1, ref, "K" + DecimalText(i * 31 % 1000));
      store.DeleteRecord(fb, ref);
    }
    store.FindKey(fb, 1, &ref, key);
    store.NextKey(fb, 1, &ref, &key);
    (void)store.KeyExists(fb, 2, 0, key);  // run for the pages it reads, not its answer
  }
  store.CloseFileblock(&fb);
  if (!store.Status().Ok) return walked;
  // What a close wrote must open again or be refused, never crash.
  store.OpenFileblock(&fb, kBase);
  if (store.Status().Ok) {
    walked += Walk(store, fb, 1, true);
    store.CloseFileblock(&fb);
  }
  return walked;
}

}  // namespace zev::fuzz
