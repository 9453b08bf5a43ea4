// The B-tree of one key number: search, the successor step of a walk,
// insertion and deletion with the tree kept balanced, and the pages' FreeChain.
// Invariants kept (and relied on when reading): 1. every page holds 1 to
// PageSize entries, every page but the root at least PageSize div 2; 2.
// entries ascend within a page and between subtrees; 3. all leaves lie at the
// same depth (the height), and leaves carry child 0 everywhere.
#ifndef ZEV_ISAM_BTREE_H_
#define ZEV_ISAM_BTREE_H_

#include <cstdint>
#include <string_view>

#include "isam/fileblock.h"
#include "isam/page_cache.h"

namespace zev::isam {

// The key order: unsigned bytes up to the shorter length, then the shorter
// key first. Returns <0, 0 or >0.
int CompareKeys(std::string_view a, std::string_view b);
// The pair order: keys first, then (when `useRefs`) record numbers as signed.
int ComparePairs(std::string_view a, int32_t refA, std::string_view b, int32_t refB, bool useRefs);

// Works on one key number of an open Fileblock through the cache. Every
// operation returns 0 or an error number; damage found is noted in the
// Fileblock. Made per operation; holds no state between calls.
class Btree {
 public:
  Btree(PageCache& cache, Fileblock& fb, int keyNumber);

  // Inserts (key, ref). 10230 when an equal entry exists (nothing changed).
  [[nodiscard]] int16_t Insert(std::string_view key, int32_t ref);
  // Removes the entry equal to (key, ref). 10220 when there is none.
  [[nodiscard]] int16_t Remove(std::string_view key, int32_t ref);
  // Searches (key, ref) from the root. On a match the cursor stands on the
  // entry and `*found` is true; else it stands just before the first greater
  // entry (trailing levels at position 0 dropped).
  [[nodiscard]] int16_t Search(std::string_view key, int32_t ref, bool useRefs, KeyCursor* cursor,
                               bool* found, int32_t* foundRef);
  // Moves the cursor to the next entry and copies it to `*entry`; at the end
  // `*end` is true and the cursor is back at the start.
  [[nodiscard]] int16_t Next(KeyCursor* cursor, IndexEntry* entry, bool* end);
  // The same step without the copy: `*entry` points into the page `*held`
  // pins, valid while `*held` is.
  [[nodiscard]] int16_t Next(KeyCursor* cursor, PageRef* held, const IndexEntry** entry, bool* end);

  // True once Insert or Remove has begun to change the tree; a failure after
  // that leaves the tree in memory half changed.
  bool Modified() const { return modified_; }

 private:
  struct PathLevel {
    int32_t page = 0;
    int pos = 0;  // the child position taken at this level
  };

  // The tree's height, measured once and then kept in the descriptor.
  [[nodiscard]] int16_t Height(int* height) {
    if (kd_.height < 0) return MeasureHeight(height);
    *height = kd_.height;
    return 0;
  }
  [[nodiscard]] int16_t MeasureHeight(int* height);
  // The tree page `page` at `level` (1 = root); checks that it is a leaf
  // exactly at the tree's height.
  PageResult Load(int32_t page, int level) {
    PageResult r = cache_.Get(fb_, keyNumber_, page, PageUse::kTree);
    if (r.page && r.page->IsLeaf() != (level == kd_.height)) {
      return {PageRef(), WrongLevel(page, level, r.page->IsLeaf())};
    }
    return r;
  }
  // Notes a page found at the wrong level as damage; returns 10170.
  [[nodiscard]] int16_t WrongLevel(int32_t page, int level, bool leaf);
  [[nodiscard]] int16_t Damage(const Text& what);
  [[nodiscard]] int16_t AllocatePage(PageRef* out);
  void FreePage(const PageRef& page);
  [[nodiscard]] int16_t AppendRow();
  // Mends an overfull page at `level` of `path` (insertion) or an underfull
  // one (deletion), moving up as far as needed.
  // The neighbour of `node` on `side` (-1 left, +1 right) under `parent`,
  // whose position `i` leads to `node`; *out stays empty when there is none.
  // A neighbour that is the node itself or its parent is damage (10170).
  [[nodiscard]] int16_t LoadNeighbour(const PageRef& parent, const PageRef& node, int i, int side,
                                      int level, PageRef* out);
  [[nodiscard]] int16_t FixOverflow(PathLevel* path, int level);
  [[nodiscard]] int16_t FixUnderflow(PathLevel* path, int level);

  PageCache& cache_;
  Fileblock& fb_;
  int keyNumber_;
  KeyDescriptor& kd_;
  bool modified_ = false;
};

// Moving entries between two neighbouring pages through the separator entry
// `sep` of their parent (left = parent child sep - 1, right = child sep).
void MoveLeft(IndexPage& parent, int sep, IndexPage& left, IndexPage& right, int32_t rightPage,
              int k);
void MoveRight(IndexPage& parent, int sep, IndexPage& left, IndexPage& right, int32_t rightPage,
               int k);

}  // namespace zev::isam

#endif  // ZEV_ISAM_BTREE_H_
