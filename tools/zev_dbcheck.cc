// zev-dbcheck: shows the headers and tree shapes of a ZEV database and checks
// every invariant of a cleanly closed pair of files. Exit code 0 when all
// hold, 1 when any fails, 2 for a usage error.
//
//   zev-dbcheck [--pages] [--one-entry-per-key] BASE
//
// BASE names the files as the store does (/home/u/ZEV gives ZEV.DAT and
// ZEV.IX). --pages lists every page of every tree with its first and last
// key. Bytes of keys that are not printable are shown as \xNN.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "isam/file_names.h"
#include "isam/format.h"
#include "isam/invariants.h"
#include "platform/host.h"

namespace {

using zev::Text;
namespace isam = zev::isam;

// Bytes 32 to 126 pass through as they are; the rest become four characters, so a zero byte in a
// key prints as \x00 and cannot cut a %s short.
Text Shown(std::string_view bytes) {
  Text out;
  // The unsigned type keeps bytes from 128 up positive: 0xE9 prints as \xE9 and not as a
  // sign-extended number.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Reads the whole file into memory. False when opening, sizing or reading fails; a failed open
// leaves *out as it was, while later failures leave only the bytes that ReadAt reported.
bool ReadFile(zev::platform::FileSystem& fs, const Text& name, Text* out) {
  std::unique_ptr<zev::platform::File> f;
  if (fs.OpenFile(name, zev::platform::OpenMode::kReadOnly, false, &f) != 0) return false;
  uint64_t size = 0;
  bool ok = f->Size(&size) == 0;
  out->resize(ok ? static_cast<size_t>(size) : 0);
  size_t got = 0;
  ok = ok && f->ReadAt(0, out->data(), out->size(), &got) == 0;
  (void)f->Close();  // only read
  // Cuts the buffer to what was really read, so callers can take out->size() as the bound for
  // decoding.
  out->resize(got);
  return ok;
}

// Lists the pages of one tree, depth first, bounded by the tree's height.
void ListPages(const Text& ix, int64_t rowBytes, int64_t rowOffset, const isam::KeyHeader& h,
               int maxKeyLen, int32_t page, int level) {
  // Page n of every tree lies in row n of the index, side by side with the others. With page sizes
  // 512 and 1024 a row is 1536 bytes, and page 3 of the second tree starts at 3 * 1536 + 512 =
  // 5120.
  int64_t offset = page * rowBytes + rowOffset;
  // Row 0 holds the key headers, so pages count from 1. The level limit ends the descent when
  // damaged child links form a loop, and the size test must come before the decoder gets a pointer
  // into ix.
  if (page < 1 || page > h.highestPage || level > isam::kMaxHeight ||
      offset + h.pageBytes > static_cast<int64_t>(ix.size())) {
    std::printf("%*spage %d: out of range\n", 2 * level, "", page);
    return;
  }
  isam::IndexPage p;
  const char* why = "";
  if (!p.DecodeFrom(reinterpret_cast<const uint8_t*>(ix.data()) + offset,
                    static_cast<size_t>(h.pageBytes), h.PageSize, maxKeyLen, &why)) {
    std::printf("%*spage %d: %s\n", 2 * level, "", page, why);
    return;
  }
  std::printf("%*spage %d: %d entries, %s, keys %s .. %s\n", 2 * level, "", page, p.count,
              p.IsLeaf() ? "leaf" : "inner", Shown(p.At(1).Key()).c_str(),
              Shown(p.At(p.count).Key()).c_str());
  if (p.IsLeaf()) return;
  // Entries count from 1 but children from 0: an inner page with 4 entries has the 5 children 0 to
  // 4.
  for (int pos = 0; pos <= p.count; ++pos) {
    ListPages(ix, rowBytes, rowOffset, h, maxKeyLen, p.Child(pos), level + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool pages = false;
  isam::InvariantOptions options;
  Text base;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0) {
      pages = true;
    } else if (std::strcmp(argv[i], "--one-entry-per-key") == 0) {
      options.oneEntryPerKey = true;
    } else if (base.empty() && argv[i][0] != '-') {
      base = argv[i];
    } else {
      // An unknown option or a second BASE empties base, which leads to the usage message below.
      base.clear();
      break;
    }
  }
  if (base.empty()) {
    std::fprintf(stderr, "usage: zev-dbcheck [--pages] [--one-entry-per-key] BASE\n");
    return 2;
  }
  std::unique_ptr<zev::platform::Host> system = zev::platform::MakeSystemHost();
  zev::platform::Host& host = *system;
  isam::FileNames names;
  if (isam::FormFileNames(base, &names) != 0) {
    std::fprintf(stderr, "zev-dbcheck: name too long\n");
    return 2;
  }
  Text dat;
  Text ix;
  if (!ReadFile(host, names.data, &dat) || dat.size() < isam::kDataHeaderSize) {
    std::printf("%s: missing or shorter than its header\n", Shown(names.data).c_str());
    return 1;
  }
  isam::DataHeader dh;
  dh.DecodeFrom(reinterpret_cast<const uint8_t*>(dat.data()));
  std::printf("%s: %zu bytes\n", Shown(names.data).c_str(), dat.size());
  std::printf(
      "  record length %d, highest record %d, free slots %d (head %d), keys %d, "
      "UpdateMark %d\n",
      dh.recordLength, dh.highestRecord, dh.freeCount, dh.freeHead, dh.keyCount, dh.UpdateMark);
  // The listing skips an index that cannot be read; CheckInvariants below is given the host and
  // base, not these buffers, and its report decides the final exit code.
  if (dh.keyCount > 0 && ReadFile(host, names.index, &ix)) {
    std::printf("%s: %zu bytes\n", Shown(names.index).c_str(), ix.size());
    int64_t rowBytes = 0;
    std::vector<isam::KeyHeader> headers;
    // Each header starts its own tree's page in row 0, so the next one is pageBytes further on.
    // The row length is known only after the last header, which is why listing pages needs a
    // second loop.
    for (int k = 1; k <= dh.keyCount && k <= isam::kMaxKeys; ++k) {
      if (rowBytes + isam::kKeyHeaderSize > static_cast<int64_t>(ix.size())) break;
      isam::KeyHeader h;
      h.DecodeFrom(reinterpret_cast<const uint8_t*>(ix.data()) + rowBytes);
      headers.push_back(h);
      rowBytes += h.pageBytes;
    }
    int64_t rowOffset = 0;
    for (size_t k = 0; k < headers.size(); ++k) {
      const isam::KeyHeader& h = headers[k];
      isam::DerivedKeyLength d = isam::DeriveMaxKeyLen(h.pageBytes, h.PageSize);
      std::printf(
          "  key %zu: MaxKeyLen %d, PageSize %d, page bytes %d, duplicates %d, "
          "entries %d, root %d, highest page %d, free pages %d (head %d)\n",
          k + 1, d.maxKeyLen, h.PageSize, h.pageBytes, h.AllowDuplicates, h.entries, h.root,
          h.highestPage, h.freeCount, h.freeHead);
      // A root of 0 means there is no page to list, and without a valid MaxKeyLen the pages cannot
      // be decoded.
      if (pages && d.error == 0 && h.root != 0) {
        ListPages(ix, rowBytes, rowOffset, h, d.maxKeyLen, h.root, 1);
      }
      // Moves on for unlisted trees too, since later trees' offsets include their page size.
      rowOffset += h.pageBytes;
    }
  }
  isam::InvariantReport report = isam::CheckInvariants(host, base, options);
  for (size_t k = 0; k < report.trees.size(); ++k) {
    const isam::TreeFacts& t = report.trees[k];
    std::printf("  key %zu tree: height %d, %d live pages, %d free pages", k + 1, t.height,
                t.livePages, t.freePages);
    for (size_t level = 0; level < t.pagesPerLevel.size(); ++level) {
      // Share of entry slots in use on this level: 24 entries on 3 pages with PageSize 10 give 24
      // / 30, shown as 80%.
      double fill = static_cast<double>(t.entriesPerLevel[level]) /
                    (static_cast<double>(t.pagesPerLevel[level]) * t.PageSize);
      std::printf("%s level %zu: %d pages %.0f%% full", level == 0 ? ";" : ",", level + 1,
                  t.pagesPerLevel[level], 100 * fill);
    }
    std::printf("\n");
  }
  if (report.Ok()) {
    std::printf("all invariants hold: %d live records, %d free\n", report.liveRecords,
                report.freeRecords);
    return 0;
  }
  for (const Text& p : report.problems) std::printf("PROBLEM: %s\n", Shown(p).c_str());
  return 1;
}
