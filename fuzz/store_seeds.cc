// Making the seed corpus with the store on an in-memory host.
#include "fuzz/store_seeds.h"

#include <climits>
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
  dh.EncodeTo(reinterpret_cast<uint8_t*>(dat.data()));
  host.AddFile("/db/ZEV.DAT", dat);
  Text ix;
  const uint8_t lengths[2] = {16, 6};
  for (int k = 0; k < 2; ++k) {
    isam::KeyHeader h;
    h.pageBytes = isam::PageBytes(pageSize, lengths[k]);
    h.AllowDuplicates = k == 1;
    h.PageSize = pageSize;
    size_t at = ix.size();
    ix.resize(at + static_cast<size_t>(h.pageBytes), '\0');
    h.EncodeTo(reinterpret_cast<uint8_t*>(ix.data() + at));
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

// A little-endian 32-bit field of a header written over.
void PutField(Text* file, size_t offset, int32_t value) {
  for (int i = 0; i < 4; ++i) {
    (*file)[offset + static_cast<size_t>(i)] =
        static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

// Headers as an attacker or a damaged disk could leave them, made from a
// sound small database: counts and numbers at the ends of their range, so
// that every arithmetic on a header field is checked before it can wrap.
// Offsets: data header 0 FreeChain head, 4 count, 8 highest record, 12 record
// length; key header (key 1 at 0 of the index file) 0 FreeChain head, 4
// count, 8 highest page, 12 page bytes, 16 root, 22 entries.
struct HostileField {
  bool inIndex;
  size_t offset;
  int32_t value;
};
struct HostileSeed {
  const char* name;
  std::vector<HostileField> fields;
};

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

const HostileSeed kHostileSeeds[] = {
    {"hostile-highest-record-max", {{false, 8, kMax}}},
    {"hostile-record-chain-max", {{false, 0, kMax}, {false, 4, kMax}, {false, 8, kMax}}},
    {"hostile-record-count-max", {{false, 0, 1}, {false, 4, kMax}, {false, 8, kMax}}},
    {"hostile-record-length-max", {{false, 12, kMax}}},
    {"hostile-record-negatives", {{false, 0, kMin}, {false, 4, kMin}, {false, 8, kMin}}},
    {"hostile-highest-page-max", {{true, 8, kMax}}},
    {"hostile-page-chain-max",
     {{true, 0, kMax}, {true, 4, kMax}, {true, 8, kMax}, {true, 16, 0}, {true, 22, 0}}},
    {"hostile-page-bytes-max", {{true, 12, kMax}}},
    {"hostile-entries-max", {{true, 22, kMax}}},
    {"hostile-root-max", {{true, 16, kMax}, {true, 8, kMax}}},
    {"hostile-page-negatives",
     {{true, 0, kMin}, {true, 4, kMin}, {true, 8, kMin}, {true, 16, kMin}}},
};

// Headers that disagree with the files or with ZEV's layout, made from the
// sound small database of ZEV's layout: the store must refuse each at open
// with 10010 and write nothing (the replay checks the files). -2 puts the
// highest record one beyond the data file's end, -3 one short of it.
// Offsets: data header 8 highest record, 12 record length, 16 key count (a
// byte); key 2's header at 16,374 of the index file, 20 AllowDuplicates (a
// byte), 26 PageSize (two bytes).
struct RefusedSeed {
  const char* name;
  bool inIndex;
  size_t offset;
  int32_t value;
  size_t width;
};

const RefusedSeed kRefusedSeeds[] = {
    {"refused-record-length-34", false, 12, 34, 4},
    {"refused-record-length-400", false, 12, 400, 4},
    {"refused-record-length-21", false, 12, 21, 4},
    {"refused-highest-record-beyond-end", false, 8, -2, 4},
    {"refused-highest-record-short-of-end", false, 8, -3, 4},
    {"refused-one-key-number", false, 16, 1, 1},
    {"refused-eleven-key-numbers", false, 16, 11, 1},
    {"refused-key1-max-key-length-200", true, 12, 6 + 62 * (200 + 9), 4},
    {"refused-key2-duplicates", true, 16374 + 20, 1, 1},
    {"refused-key2-page-size-31", true, 16374 + 26, 31, 2},
    {"refused-key1-page-size-63", true, 26, 63, 2},
};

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
    Text ix = host.Contents("/db/ZEV.IX");
    std::ofstream out(dir + "/" + s.name, std::ios::binary);
    Text input = EncodeStoreInput(dat, ix);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    ++written;
    if (std::string(s.name) != "small") continue;
    const int32_t highest = static_cast<int32_t>(dat.size() / 359) - 1;
    for (const RefusedSeed& refused : kRefusedSeeds) {
      Text refusedDat = dat;
      Text refusedIx = ix;
      Text* file = refused.inIndex ? &refusedIx : &refusedDat;
      int32_t value = refused.value == -2   ? highest + 1
                      : refused.value == -3 ? highest - 1
                                            : refused.value;
      for (size_t i = 0; i < refused.width; ++i) {
        (*file)[refused.offset + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
      }
      std::ofstream r(dir + "/" + refused.name, std::ios::binary);
      Text bytes = EncodeStoreInput(refusedDat, refusedIx);
      r.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ++written;
    }
    for (const HostileSeed& hostile : kHostileSeeds) {
      Text hostileDat = dat;
      Text hostileIx = ix;
      for (const HostileField& f : hostile.fields) {
        PutField(f.inIndex ? &hostileIx : &hostileDat, f.offset, f.value);
      }
      std::ofstream h(dir + "/" + hostile.name, std::ios::binary);
      Text bytes = EncodeStoreInput(hostileDat, hostileIx);
      h.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ++written;
    }
  }
  return written;
}

}  // namespace zev::fuzz
