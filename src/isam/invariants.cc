// The invariant check over the raw files. It shares only the byte decoders
// and the key order with the store, so that a fault in the store's tree code
// is not repeated here.
#include "isam/invariants.h"

#include <map>
#include <memory>
#include <set>

#include "isam/btree.h"
#include "isam/file_names.h"
#include "isam/format.h"

namespace zev::isam {

namespace {

// Reads the file with one ReadAt. A read that gives fewer bytes than Size reported counts as a
// failure, so after true the caller can rely on out->size() being the real length. After false
// `out` may hold zeros or part of the file.
bool ReadWhole(platform::FileSystem& files, const Text& name, std::vector<uint8_t>* out) {
  std::unique_ptr<platform::File> f;
  if (files.OpenFile(name, platform::OpenMode::kReadOnly, false, &f) != platform::kDosOk) {
    return false;
  }
  uint64_t size = 0;
  bool ok = f->Size(&size) == platform::kDosOk;
  out->resize(static_cast<size_t>(size));
  size_t got = 0;
  ok = ok && f->ReadAt(0, out->data(), out->size(), &got) == platform::kDosOk && got == size;
  (void)f->Close();  // only read
  return ok;
}

// One side of the open interval in which a subtree's entries must lie. Without `present` there is
// no limit on that side, as for the root and along the outer edges of the tree.
struct Bound {
  bool present = false;
  Text key;
  int32_t ref = 0;
};

// Checks one key number's tree and page FreeChain against its KeyHeader. Both walks enter the
// pages they reach in seen_, so a second link to a page is caught wherever it comes from, and a
// ring of links cannot keep a walk going for ever. The counts and sets only grow, so an object
// serves for one Run. The index bytes, facts and problems belong to the caller and must outlive
// it.
class TreeCheck {
 public:
  TreeCheck(const std::vector<uint8_t>& ix, int keyNumber, int64_t rowBytes, int64_t rowOffset,
            const KeyHeader& h, TreeFacts* facts, std::vector<Text>* problems)
      : ix_(ix),
        key_(keyNumber),
        rowBytes_(rowBytes),
        rowOffset_(rowOffset),
        h_(h),
        facts_(facts),
        problems_(problems) {}

  // Walks the FreeChain and the tree; returns the record numbers of all entries.
  std::map<int32_t, int> Run() {
    // The FreeChain goes first, so that Visit finds the free pages in seen_ and reports a tree
    // link to one of them.
    WalkFreeChain();
    if (h_.root != 0) {
      Bound none;
      Visit(h_.root, 1, none, none);
    }
    if (facts_->entries != h_.entries) {
      Problem("header counts " + DecimalText(h_.entries) + " entries, the tree holds " +
              DecimalText(facts_->entries));
    }
    // A walk that broke off early also leaves pages unseen, so one bad link can bring many of
    // these messages.
    for (int32_t p = 1; p <= h_.highestPage; ++p) {
      if (!seen_.count(p)) Problem("page " + DecimalText(p) + " is neither live nor free");
    }
    return refs_;
  }

 private:
  // The limit of 100 counts the whole report, which the key numbers share, so a badly damaged tree
  // can use up the room of the trees after it.
  void Problem(const Text& what) {
    if (problems_->size() < 100) problems_->push_back("key " + DecimalText(key_) + ": " + what);
  }

  // Row p of the index file holds page p of each key number side by side. With pages of 1024 bytes
  // for key 1 and 512 for key 2, a row has 1536 bytes, and page 3 of key 2 starts at 3 * 1536 +
  // 1024 = 5632. Returns null for a page number outside 1..highestPage or a slot that passes the
  // end of the file.
  const uint8_t* Slot(int32_t page, size_t* n) {
    int64_t offset = page * rowBytes_ + rowOffset_;
    if (page < 1 || page > h_.highestPage || offset < 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(h_.pageBytes) > ix_.size()) {
      return nullptr;
    }
    *n = static_cast<size_t>(h_.pageBytes);
    return ix_.data() + offset;
  }

  void WalkFreeChain() {
    int32_t link = h_.freeHead;
    int32_t steps = 0;
    while (link != kEndOfChain) {
      size_t n = 0;
      const uint8_t* slot = Slot(link, &n);
      if (slot == nullptr || seen_.count(link)) {
        // The walk ends at a broken link: freePages stays 0 and the header's count is not
        // compared.
        Problem("page FreeChain reaches page " + DecimalText(link) + " out of range or twice");
        return;
      }
      seen_.insert(link);
      ++steps;
      link = GetI32(slot);
    }
    facts_->freePages = steps;
    if (steps != h_.freeCount) {
      Problem("page FreeChain holds " + DecimalText(steps) + " pages, header says " +
              DecimalText(h_.freeCount));
    }
  }

  // Checks a page, then its subtrees depth first. `lo` and `hi` are the nearest separators in the
  // pages above. A page that cannot be read ends this branch only; its siblings are still visited.
  void Visit(int32_t page, int level, const Bound& lo, const Bound& hi) {
    size_t n = 0;
    const uint8_t* slot = Slot(page, &n);
    if (slot == nullptr || seen_.count(page)) {
      Problem("link to page " + DecimalText(page) + " out of range, free, or seen before");
      return;
    }
    // Entered before decoding, so that an unreadable page is not reported a second time as neither
    // live nor free.
    seen_.insert(page);
    if (level > kMaxHeight) {
      Problem("tree deeper than MaxHeight");
      return;
    }
    IndexPage p;
    const char* why = "";
    if (!p.DecodeFrom(slot, n, facts_->PageSize, facts_->maxKeyLen, &why)) {
      Problem("page " + DecimalText(page) + ": " + why);
      return;
    }
    ++facts_->livePages;
    if (static_cast<int>(facts_->pagesPerLevel.size()) < level) {
      facts_->pagesPerLevel.resize(static_cast<size_t>(level));
      facts_->entriesPerLevel.resize(static_cast<size_t>(level));
    }
    ++facts_->pagesPerLevel[static_cast<size_t>(level - 1)];
    facts_->entriesPerLevel[static_cast<size_t>(level - 1)] += p.count;
    facts_->entries += p.count;
    // The root, at level 1, may hold fewer. With a PageSize of 62 the other pages need at least
    // 31.
    if (level > 1 && p.count < facts_->PageSize / 2) {
      Problem("page " + DecimalText(page) + " holds " + DecimalText(p.count) +
              " entries, below the minimum fill");
    }
    bool dups = h_.AllowDuplicates;
    // Starting from `lo` compares the first entry with the parent's separator too. An equal pair
    // is also out of order, because a separator is an entry of its own and not a copy of one in a
    // leaf.
    Bound prev = lo;
    for (int i = 1; i <= p.count; ++i) {
      const IndexEntry& e = p.At(i);
      if (prev.present && ComparePairs(prev.key, prev.ref, e.Key(), e.recordRef, dups) >= 0) {
        Problem("page " + DecimalText(page) + " entry " + DecimalText(i) + " out of order");
      }
      prev = {true, Text(e.Key()), e.recordRef};
      ++refs_[e.recordRef];
    }
    if (hi.present && prev.present && ComparePairs(prev.key, prev.ref, hi.key, hi.ref, dups) >= 0) {
      Problem("page " + DecimalText(page) + " reaches past its parent's separator");
    }
    if (p.IsLeaf()) {
      // The first leaf reached sets the depth that the later ones must match; 0 means none was
      // reached yet.
      if (leafDepth_ == 0) leafDepth_ = level;
      if (leafDepth_ != level)
        Problem("leaves at depths " + DecimalText(leafDepth_) + " and " + DecimalText(level));
      facts_->height = leafDepth_;
      return;
    }
    // A page of n entries has n + 1 children, and Child(pos) lies between entries pos and pos + 1.
    // With 2 entries the intervals are lo to entry 1, entry 1 to entry 2, and entry 2 to hi.
    for (int pos = 0; pos <= p.count; ++pos) {
      Bound childLo = pos == 0 ? lo : Bound{true, Text(p.At(pos).Key()), p.At(pos).recordRef};
      Bound childHi =
          pos == p.count ? hi : Bound{true, Text(p.At(pos + 1).Key()), p.At(pos + 1).recordRef};
      Visit(p.Child(pos), level + 1, childLo, childHi);
    }
  }

  const std::vector<uint8_t>& ix_;
  int key_;
  int64_t rowBytes_;
  int64_t rowOffset_;
  KeyHeader h_;
  TreeFacts* facts_;
  std::vector<Text>* problems_;
  std::set<int32_t> seen_;
  std::map<int32_t, int> refs_;
  int leafDepth_ = 0;
};

}  // namespace

Text InvariantReport::Summary() const {
  Text s;
  for (const Text& p : problems) s += p + "\n";
  return s;
}

InvariantReport CheckInvariants(platform::FileSystem& files, const Text& path,
                                const InvariantOptions& options) {
  InvariantReport r;
  FileNames names;
  if (FormFileNames(path, &names) != 0) {
    r.problems.push_back("path too long");
    return r;
  }
  std::vector<uint8_t> dat;
  if (!ReadWhole(files, names.data, &dat) || dat.size() < kDataHeaderSize) {
    r.problems.push_back("data file missing or shorter than its header");
    return r;
  }
  r.dataBytes = dat.size();
  DataHeader dh;
  dh.DecodeFrom(dat.data());
  r.recordLength = dh.recordLength;
  r.highestRecord = dh.highestRecord;
  if (dh.UpdateMark != 0) r.problems.push_back("UpdateMark set");
  if (dh.keyCount > kMaxKeys) r.problems.push_back("more than 10 key numbers");
  // Slot 0 holds the header, so a slot cannot be shorter than it. Returning here keeps zero and
  // negative values out of the unsigned arithmetic below.
  if (dh.recordLength < kDataHeaderSize || dh.highestRecord < 0) {
    r.problems.push_back("record length or highest record number out of range");
    return r;
  }
  uint64_t L = static_cast<uint64_t>(dh.recordLength);
  if (dat.size() != (static_cast<uint64_t>(dh.highestRecord) + 1) * L) {
    r.problems.push_back("data file of " + DecimalText(static_cast<int32_t>(dat.size())) +
                         " bytes does not hold highest record + 1 slots");
  }
  std::set<int32_t> freeRecords;
  for (int32_t link = dh.freeHead; link != kEndOfChain;) {
    // The last condition is needed because a file of the wrong size was only reported above: a
    // link may be within highestRecord and still lie past the end of the bytes read.
    if (link < 1 || link > dh.highestRecord || freeRecords.count(link) ||
        (static_cast<uint64_t>(link) + 1) * L > dat.size()) {
      r.problems.push_back("record FreeChain reaches " + DecimalText(link) +
                           " out of range or twice");
      break;
    }
    freeRecords.insert(link);
    link = GetI32(dat.data() + static_cast<uint64_t>(link) * L);
    // 0 is not kEndOfChain, so the next pass also reports it as out of range and ends the loop.
    if (link == 0) r.problems.push_back("record FreeChain link 0");
  }
  r.freeRecords = static_cast<int32_t>(freeRecords.size());
  // After a broken chain only the links reached count as free, so this number is then too high.
  r.liveRecords = dh.highestRecord - r.freeRecords;
  if (r.freeRecords != dh.freeCount) r.problems.push_back("record FreeChain count differs");
  if (dh.keyCount == 0 || dh.keyCount > kMaxKeys) return r;

  std::vector<uint8_t> ix;
  if (!ReadWhole(files, names.index, &ix)) {
    r.problems.push_back("index file missing");
    return r;
  }
  r.indexBytes = ix.size();
  std::vector<KeyHeader> headers;
  int64_t rowBytes = 0;
  int32_t rows = 0;
  // All headers are read before any tree, since a page's place depends on the row length, the sum
  // of all pageBytes. Until then rowBytes is the offset of header k in row 0. Filling r.trees here
  // also means that no push_back moves its elements while a TreeCheck points to one.
  for (int k = 1; k <= dh.keyCount; ++k) {
    if (rowBytes + kKeyHeaderSize > static_cast<int64_t>(ix.size())) {
      r.problems.push_back("index file shorter than its headers");
      return r;
    }
    KeyHeader h;
    h.DecodeFrom(ix.data() + rowBytes);
    DerivedKeyLength d = DeriveMaxKeyLen(h.pageBytes, h.PageSize);
    if (d.error != 0) {
      r.problems.push_back("key " + DecimalText(k) + ": page size does not fit its PageSize");
      return r;
    }
    TreeFacts facts;
    facts.maxKeyLen = d.maxKeyLen;
    facts.PageSize = h.PageSize;
    r.trees.push_back(facts);
    headers.push_back(h);
    rowBytes += h.pageBytes;
    rows = std::max(rows, h.highestPage);
  }
  // The key number with the most pages sets the number of rows. The others have slots in the last
  // rows that belong to none of their pages and are not checked.
  if (static_cast<uint64_t>(ix.size()) != (static_cast<uint64_t>(rows) + 1) * rowBytes) {
    r.problems.push_back("index file does not hold highest page + 1 rows");
  }
  int64_t offset = 0;
  for (int k = 1; k <= dh.keyCount; ++k) {
    const KeyHeader& h = headers[static_cast<size_t>(k - 1)];
    TreeCheck check(ix, k, rowBytes, offset, h, &r.trees[static_cast<size_t>(k - 1)], &r.problems);
    std::map<int32_t, int> refs = check.Run();
    offset += h.pageBytes;
    for (auto [ref, count] : refs) {
      if (ref < 1 || ref > dh.highestRecord || freeRecords.count(ref)) {
        r.problems.push_back("key " + DecimalText(k) + ": entry names record " + DecimalText(ref) +
                             ", which is not live");
      } else if (options.oneEntryPerKey && count != 1) {
        r.problems.push_back("key " + DecimalText(k) + ": record " + DecimalText(ref) + " has " +
                             DecimalText(count) + " entries");
      }
    }
    // refs has one element per record number, so together with the two checks above an equal size
    // means that no live record is left out.
    if (options.oneEntryPerKey && static_cast<int32_t>(refs.size()) != r.liveRecords) {
      r.problems.push_back("key " + DecimalText(k) + ": " + DecimalText(r.liveRecords) +
                           " live records, " + DecimalText(static_cast<int32_t>(refs.size())) +
                           " with entries");
    }
  }
  return r;
}

}  // namespace zev::isam
