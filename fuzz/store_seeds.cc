// Making the seed corpus with the store on an in-memory host.
#include "fuzz/store_seeds.h"

#include <fstream>
#include <vector>

#include "fuzz/store_fuzz_input.h"
#include "isam/format.h"
#include "isam/store.h"
#include "platform/memory/memory_host.h"

namespace zev::fuzz {

namespace {

constexpr char kBase[] = "/db/ZEV";

// A new database whose key numbers hold `pageSize` entries per page.
void CreateSmallPages(platform::MemoryHost& host, int pageSize) {
  Text dat(359, '\0');
  isam::DataHeader dh;
  dh.recordLength = 359;
  dh.keyCount = 2;
  isam::EncodeDataHeader(dh, reinterpret_cast<uint8_t*>(dat.data()));
  host.AddFile("/db/ZEV.DAT", dat);
  Text ix;
  const uint8_t lengths[2] = {16, 6};
  for (int k = 0; k < 2; ++k) {
    isam::KeyHeader h;
    h.pageBytes = isam::PageBytes(pageSize, lengths[k]);
    h.AllowDuplicates = k == 1 ? 1 : 0;
    h.PageSize = static_cast<uint16_t>(pageSize);
    size_t at = ix.size();
    ix.resize(at + static_cast<size_t>(h.pageBytes), '\0');
    isam::EncodeKeyHeader(h, reinterpret_cast<uint8_t*>(ix.data() + at));
  }
  host.AddFile("/db/ZEV.IX", ix);
}

// Adds `n` records with two keys each and deletes every `deleteEvery`th.
void Fill(isam::Store& store, isam::FileblockHandle fb, int n, int deleteEvery, size_t maxKey2) {
  for (int i = 0; i < n; ++i) {
    Text key1 = "C:\\DIR" + DecimalText(i * 37 % 1000) + "\\SUB" + DecimalText(i);
    Text key2 = ("C:\\D" + DecimalText(i % 17)).substr(0, maxKey2);
    isam::RecordRef ref = 0;
    store.AddRecord(fb, &ref, Text(4, '\0') + key1);
    store.AddKey(fb, 1, ref, key1.substr(0, 16));
    store.AddKey(fb, 2, ref, maxKey2 < 10 ? key2 : key1.substr(0, maxKey2));
    if (deleteEvery > 0 && i % deleteEvery == 0) {
      store.DeleteKey(fb, 1, ref, key1.substr(0, 16));
      store.DeleteKey(fb, 2, ref, maxKey2 < 10 ? key2 : key1.substr(0, maxKey2));
      store.DeleteRecord(fb, ref);
    }
  }
}

struct Seed {
  const char* name;
  int pageSize;  // 62: made by CreateFileblock
  int records;
  int deleteEvery;
  bool leaveMarked;
};

}  // namespace

int WriteStoreSeeds(const std::string& dir) {
  const Seed seeds[] = {
      {"new", 62, 0, 0, false},          {"small", 62, 12, 0, false},
      {"free-chains", 62, 30, 3, false}, {"two-levels", 62, 70, 0, false},
      {"deep-pages4", 4, 150, 4, false}, {"marked", 4, 20, 0, true},
  };
  int written = 0;
  for (const Seed& s : seeds) {
    platform::MemoryHost host;
    host.AddDirectory("/db");
    isam::Store store(host);
    store.InitStore(isam::kMinimumCacheRequest);
    isam::KeyDefinitions keys{};
    keys[0] = {255, 0};
    keys[1] = {68, 0};
    if (s.pageSize == 62) {
      store.CreateFileblock(kBase, 359, 2, keys);
    } else {
      CreateSmallPages(host, s.pageSize);
    }
    isam::FileblockHandle fb;
    store.OpenFileblock(&fb, kBase);
    if (!store.Status().Ok) return 0;
    Fill(store, fb, s.records, s.deleteEvery, s.pageSize == 62 ? 68 : 6);
    if (!store.Status().Ok) return 0;
    store.CloseFileblock(&fb);
    Text dat = host.Contents("/db/ZEV.DAT");
    if (s.leaveMarked) dat[isam::kUpdateMarkOffset] = 1;
    std::ofstream out(dir + "/" + s.name, std::ios::binary);
    Text input = EncodeStoreInput(dat, host.Contents("/db/ZEV.IX"));
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    ++written;
  }
  return written;
}

}  // namespace zev::fuzz
