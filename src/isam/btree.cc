// The B-tree algorithms. Balancing policy: an overfull page first passes
// entries to a neighbour with room (half the difference), and is split in
// the middle only when both neighbours are full; an underfull page borrows
// half the difference from a neighbour above minimum fill, else merges with
// it. This keeps pages well filled, which matters at 264 bytes per entry.
#include "isam/btree.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "isam/errors.h"

namespace zev::isam {

// Keeps one ordered B-tree per key of a fileblock, in pages fetched through a cache, with entries
// held in inner pages as well as in leaves. Keys compare as unsigned bytes, and a key that is a
// prefix of another sorts first. Insert and Remove walk from the root to a leaf while noting the
// page and child position at each level, change the leaf, then hand that path to FixOverflow or
// FixUnderflow, which repair page sizes upwards. Search leaves a cursor from which Next continues
// in key order. Methods that can fail return 0 on success or an error code, and the key's root,
// height, counts and free-page chain are kept in `kd_`.
int CompareKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    int c = std::memcmp(a.data(), b.data(), n);  // compares as unsigned char
    if (c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// With `useRefs`, equal keys are ordered by record reference, so duplicates have a definite place
// in the tree. Without it, equal keys count as the same entry whatever their references.
int ComparePairs(std::string_view a, int32_t refA, std::string_view b, int32_t refB, bool useRefs) {
  int c = CompareKeys(a, b);
  if (c != 0 || !useRefs) return c;
  return refA < refB ? -1 : (refA > refB ? 1 : 0);
}

namespace {

// Copies the part of an entry that has meaning: the key bytes past its
// length are never read, so a walk step need not move all 255.
void CopyEntry(const IndexEntry& from, IndexEntry* to) {
  to->recordRef = from.recordRef;
  to->child = from.child;
  to->keyLength = from.keyLength;
  std::memcpy(to->key.data(), from.key.data(), from.keyLength);
}

struct PageSearch {
  bool found = false;
  int pos = 0;  // the matching entry, else the position before the first greater one
};

// The binary search of the store: the loop ends with l - r > 1 exactly when
// entry m equals the search value.
PageSearch SearchPage(const IndexPage& p, std::string_view key, int32_t ref, bool useRefs) {
  // With keys b, d, f, a search for d hits m = 2 and sets r = 1 and l = 3, a gap of 2. A search
  // for e ends with l = 3 and r = 2 and returns position 2, whose child lies between d and f. An
  // empty page skips the loop and gives position 0.
  int l = 1;
  int r = p.count;
  int m = 0;
  while (l <= r) {
    m = (l + r) / 2;
    int c = ComparePairs(key, ref, p.At(m).Key(), p.At(m).recordRef, useRefs);
    if (c <= 0) r = m - 1;
    if (c >= 0) l = m + 1;
  }
  if (l - r > 1) return {true, m};
  return {false, r};
}

// Splits an overfull page in the middle: `node` keeps the lower half, `right`
// (empty) gets the upper half; returns the separator entry, pointing at right.
IndexEntry Split(IndexPage& node, IndexPage& right, int32_t rightPage) {
  assert(node.count >= 3 && right.count == 0 && !right.free && rightPage > 0);
  int n = node.count;
  // For n = 63, 31 entries stay, entry 32 becomes the separator and 31 go right. For an even n the
  // right page gets one more than the left.
  int keep = (n - 1) / 2;
  IndexEntry up = node.At(keep + 1);
  // The separator's old child holds keys above the separator and below the next entry, so it
  // becomes the leftmost subtree of `right`. This must be read before `up.child` is redirected.
  right.leftChild = up.child;
  for (int i = keep + 2; i <= n; ++i) right.Append(node.At(i));
  node.RemoveLast(n - keep);
  assert(node.count >= 1 && right.count >= 1 && node.IsLeaf() == right.IsLeaf());
  up.child = rightPage;
  return up;
}

// Joins `right` and the separator into `left`; the separator leaves the parent.
void Merge(IndexPage& parent, int sep, IndexPage& left, const IndexPage& right) {
  assert(sep >= 1 && sep <= parent.count && left.IsLeaf() == right.IsLeaf());
  assert(left.count + 1 + right.count <= kMaxPageSize);
  IndexEntry s = parent.At(sep);
  // In the parent the separator pointed at `right` itself. Inside `left` it must point at the
  // subtree that began `right`, or that subtree would be lost. `right` is left as it was, and the
  // caller frees it.
  s.child = right.leftChild;
  left.Append(s);
  for (int i = 1; i <= right.count; ++i) left.Append(right.At(i));
  parent.RemoveAt(sep);
}

}  // namespace

// Rotates k entries through the parent: the separator comes down to the end of `left`, k - 1
// entries follow it, and the k-th entry of `right` goes up as the new separator. With 2 and 6
// entries and k = 2, both pages end with 4. `rightPage` is the number of `right`, needed for the
// link in the new separator.
void MoveLeft(IndexPage& parent, int sep, IndexPage& left, IndexPage& right, int32_t rightPage,
              int k) {
  // Right keeps at least one entry; left, with the separator, stays within
  // the spare slot.
  assert(sep >= 1 && sep <= parent.count && k >= 1 && k < right.count);
  assert(left.count + k <= kMaxPageSize + 1 && left.IsLeaf() == right.IsLeaf());
  IndexEntry s = parent.At(sep);
  s.child = right.leftChild;
  left.Append(s);
  for (int i = 1; i < k; ++i) left.Append(right.At(i));
  IndexEntry up = right.At(k);
  // The subtree of the entry going up sorts before what remains in `right`, so it becomes the new
  // leftmost child, replacing the one already handed to the old separator.
  right.leftChild = up.child;
  up.child = rightPage;
  parent.At(sep) = up;
  right.RemoveFirst(k);
}

// Mirror image of MoveLeft: the separator and the last k - 1 entries of `left` go to the front of
// `right`, and the entry before them becomes the separator. With 6 entries in `left` and k = 3,
// entries 5 and 6 and the old separator move right, entry 4 goes up and 3 remain.
void MoveRight(IndexPage& parent, int sep, IndexPage& left, IndexPage& right, int32_t rightPage,
               int k) {
  assert(sep >= 1 && sep <= parent.count && k >= 1 && k < left.count);
  assert(right.count + k <= kMaxPageSize + 1 && left.IsLeaf() == right.IsLeaf());
  IndexEntry s = parent.At(sep);
  s.child = right.leftChild;
  right.InsertAt(1, s);
  // The last k - 1 entries of left go in front, in their order.
  for (int i = left.count; i > left.count - k + 1; --i) right.InsertAt(1, left.At(i));
  IndexEntry up = left.At(left.count - k + 1);
  right.leftChild = up.child;
  up.child = rightPage;
  parent.At(sep) = up;
  left.RemoveLast(k);
}

Btree::Btree(PageCache& cache, Fileblock& fb, int keyNumber)
    : cache_(cache), fb_(fb), keyNumber_(keyNumber), kd_(fb.Key(keyNumber)) {}

// Records the damage with the key number and returns the consistency error, so a caller can report
// and leave in one statement.
int16_t Btree::Damage(const Text& what) {
  fb_.NoteDamage(true, "key " + DecimalText(keyNumber_) + ": " + what);
  return kErrConsistency;
}

// Counts levels along the leftmost links, which gives the height because leaves all lie on one
// level. An empty tree has height 0, and the limit also stops a walk through links that form a
// circle.
int16_t Btree::MeasureHeight(int* height) {
  int levels = 0;
  int32_t page = kd_.root;
  while (page != 0) {
    if (++levels > kMaxHeight) return Damage("tree deeper than MaxHeight");
    PageRef p;
    if (int16_t error = cache_.Get(fb_, keyNumber_, page, PageUse::kTree).MoveTo(&p)) return error;
    page = p->leftChild;
  }
  kd_.height = levels;
  *height = levels;
  return 0;
}

int16_t Btree::WrongLevel(int32_t page, int level, bool leaf) {
  return Damage("page " + DecimalText(page) + " at level " + DecimalText(level) +
                (leaf ? " is a leaf above the leaf level" : " is not a leaf"));
}

int16_t Btree::AppendRow() {
  std::vector<uint8_t> zeros(static_cast<size_t>(fb_.rowBytes));
  size_t written = 0;
  // Rows count from 1 and one row's length precedes the first, so with 4 rows the new one starts
  // at 5 * rowBytes. The product is formed in 64 bits because large files would overflow 32.
  uint64_t offset = static_cast<uint64_t>((static_cast<int64_t>(fb_.rows) + 1) * fb_.rowBytes);
  platform::DosCode code = fb_.indexFile->WriteAt(offset, zeros.data(), zeros.size(), &written);
  if (int16_t e = TransferError(code, written, zeros.size(), true)) return e;
  // Counted after the write succeeded, so a failed write leaves the row count unchanged.
  ++fb_.rows;
  return 0;
}

// Takes the head of the free chain if there is one, else the number after the highest page in use.
// On success `out` holds an empty page that is not yet linked into the tree; linking it is the
// caller's task.
int16_t Btree::AllocatePage(PageRef* out) {
  modified_ = true;
  int32_t page = 0;
  if (kd_.freeHead != kEndOfChain) {
    // Each reuse lowers the count, so this also ends the reuse of a chain that runs in a circle.
    if (kd_.freeCount <= 0) return Damage("page FreeChain longer than its count");
    page = kd_.freeHead;
    PageRef head;
    if (int16_t error = cache_.Get(fb_, keyNumber_, page, PageUse::kFree).MoveTo(&head))
      return error;
    // The link has to be read before Fresh hands the same page back empty.
    int32_t link = head->freeLink;
    if (link == 0 || link < kEndOfChain || link > kd_.highestPage || link == page) {
      return Damage("page FreeChain link " + DecimalText(link) + " in page " + DecimalText(page));
    }
    head.Release();
    if (int16_t error = cache_.Fresh(fb_, keyNumber_, page).MoveTo(out)) return error;
    // The header moves on once the page has been obtained, so a failure above leaves the page at
    // the head of the chain.
    kd_.freeHead = link;
    --kd_.freeCount;
  } else {
    if (kd_.highestPage == INT32_MAX) return Damage("no page number left");
    page = kd_.highestPage + 1;
    // The row count belongs to the fileblock and the highest page to this key, so the row may
    // already exist. That is also the case after an earlier call appended the row but failed to
    // get the page.
    if (page > fb_.rows) {
      if (int16_t e = AppendRow()) return e;
    }
    if (int16_t error = cache_.Fresh(fb_, keyNumber_, page).MoveTo(out)) return error;
    kd_.highestPage = page;
  }
  assert(*out && out->Number() == page && (*out)->count == 0 && !(*out)->free);
  assert(kd_.freeCount >= 0);
  kd_.headerChanged = true;
  return 0;
}

// Pushes the page on the front of the free chain, so the page freed last is reused first. The page
// must already be unlinked from the tree, and a root must have been replaced in `kd_.root`
// beforehand. Anything still needed from its entries has to be taken out before the call.
void Btree::FreePage(const PageRef& page) {
  assert(page && !page->free && page.Number() >= 1 && page.Number() <= kd_.highestPage);
  assert(page.Number() != kd_.root);
  page->free = true;
  page->count = 0;
  page->freeLink = kd_.freeHead;
  page.Changed();
  kd_.freeHead = page.Number();
  ++kd_.freeCount;
  kd_.headerChanged = true;
}

// On a match the cursor stands on that entry, which may be in an inner page. Without `useRefs` it
// is the first equal entry met on the way down, not necessarily the one with the lowest reference.
// Without a match the cursor stands on the last smaller entry, so that Next yields the first
// greater one, and `foundRef` is not set.
int16_t Btree::Search(std::string_view key, int32_t ref, bool useRefs, KeyCursor* cursor,
                      bool* found, int32_t* foundRef) {
  *found = false;
  cursor->depth = 0;
  int height = 0;
  if (int16_t e = Height(&height)) return e;
  int32_t page = kd_.root;
  for (int level = 1; level <= height; ++level) {
    PageRef p;
    if (int16_t error = Load(page, level).MoveTo(&p)) return error;
    PageSearch s = SearchPage(*p, key, ref, useRefs);
    cursor->path[static_cast<size_t>(level - 1)] = {page, s.pos};
    if (s.found) {
      cursor->depth = level;
      *found = true;
      *foundRef = p->At(s.pos).recordRef;
      return 0;
    }
    page = p->Child(s.pos);
  }
  assert(height <= kMaxHeight);
  cursor->depth = height;
  // Position 0 means the page has nothing smaller, so the last smaller entry is in an ancestor.
  // With m in the root and p, t in its right leaf, a search for n drops the leaf level and stands
  // on m. If no level remains, the cursor is before the first entry.
  while (cursor->depth > 0 && cursor->path[static_cast<size_t>(cursor->depth - 1)].pos == 0) {
    --cursor->depth;
  }
  return 0;
}

// Copies the entry while `held` still keeps its page, for callers that do not want to hold one.
// `entry` is untouched on an error or at the end.
int16_t Btree::Next(KeyCursor* cursor, IndexEntry* entry, bool* end) {
  PageRef held;
  const IndexEntry* found = nullptr;
  int16_t e = Next(cursor, &held, &found, end);
  if (e == 0 && !*end) CopyEntry(*found, entry);
  return e;
}

// Steps to the in-order successor: first down to the leftmost leaf after the current entry, then
// up past pages that are used up. `entry` points into the page, so it is valid only while the
// caller keeps `held`. On an error the cursor still stands where it did, since its depth and
// current position change only on the way out.
int16_t Btree::Next(KeyCursor* cursor, PageRef* held, const IndexEntry** entry, bool* end) {
  *end = false;
  int height = 0;
  if (int16_t e = Height(&height)) return e;
  int d = cursor->depth;
  if (d > height) return Damage("cursor deeper than the tree");
  // A cursor of depth 0 descends from the root and so yields the first entry.
  int32_t next = kd_.root;
  // `p` holds the page the cursor stands on at depth d, so that the usual
  // step (the next entry of the same leaf) looks the page up once.
  PageRef p;
  if (d > 0) {
    KeyCursor::Level& at = cursor->path[static_cast<size_t>(d - 1)];
    if (int16_t error = Load(at.page, d).MoveTo(&p)) return error;
    if (at.pos < 1 || at.pos > p->count) return Damage("cursor position outside its page");
    next = p->Child(at.pos);
  }
  while (next != 0) {
    if (d >= height) return Damage("child link below the leaf level");
    ++d;
    // Position 0 stands before the first entry; the upward loop below turns it into 1.
    cursor->path[static_cast<size_t>(d - 1)] = {next, 0};
    if (int16_t error = Load(next, d).MoveTo(&p)) return error;
    next = p->leftChild;
  }
  while (d > 0) {
    KeyCursor::Level& at = cursor->path[static_cast<size_t>(d - 1)];
    if (!p) {
      if (int16_t error = Load(at.page, d).MoveTo(&p)) return error;
    }
    if (at.pos > p->count) return Damage("cursor position outside its page");
    // In an inner page the position names the child just finished, so the entry after it is next
    // in order.
    if (at.pos < p->count) {
      ++at.pos;
      assert(d >= 1 && d <= height && at.page == p.Number());
      *entry = &p->At(at.pos);
      *held = std::move(p);
      cursor->depth = d;
      return 0;
    }
    if (d == 1) break;
    --d;
    p.Release();
  }
  // Depth 0 is also the starting state, so another call after the end begins again at the first
  // entry.
  cursor->depth = 0;
  *end = true;
  return 0;
}

int16_t Btree::Insert(std::string_view key, int32_t ref) {
  // A longer key would not fit its entry in the page slot.
  assert(key.size() <= static_cast<size_t>(kd_.maxKeyLen));
  // Where duplicates are allowed, only the same key with the same reference is refused; otherwise
  // the key alone must be new.
  bool useRefs = kd_.AllowDuplicates;
  IndexEntry e;
  e.recordRef = ref;
  e.child = 0;
  e.SetKey(key);
  // A header that already counts every entry a number can hold is damage.
  if (kd_.entries == INT32_MAX) return Damage("entry count full");
  if (kd_.root == 0) {
    PageRef p;
    if (int16_t a = AllocatePage(&p)) return a;
    p->InsertAt(1, e);
    kd_.root = p.Number();
    kd_.height = 1;
    ++kd_.entries;
    return 0;
  }
  int height = 0;
  if (int16_t h = Height(&height)) return h;
  // Levels count from 1, so element 0 stays unused.
  PathLevel path[kMaxHeight + 1];
  bool pathFull = true;
  int32_t page = kd_.root;
  for (int level = 1; level <= height; ++level) {
    PageRef p;
    if (int16_t error = Load(page, level).MoveTo(&p)) return error;
    PageSearch s = SearchPage(*p, key, ref, useRefs);
    if (s.found) return kErrDuplicateKey;
    path[level] = {page, s.pos};
    // A page with room on the path absorbs a split from below, so the tree can gain a level only
    // if every page on the path is full.
    if (p->count < kd_.PageSize) pathFull = false;
    page = p->Child(s.pos);
  }
  // The cursor holds MaxHeight levels; refuse the one insertion that could
  // grow the tree beyond them (unreachable with 62 entries per page).
  if (pathFull && height == kMaxHeight) return kErrConsistency;
  {
    // The block lets go of the leaf before FixOverflow loads it again.
    PageRef leaf;
    if (int16_t error = Load(path[height].page, height).MoveTo(&leaf)) return error;
    modified_ = true;
    assert(leaf->count <= kd_.PageSize && leaf->IsLeaf());
    // The search position is that of the last smaller entry, so the new one goes right after it.
    // The leaf may now hold one entry over PageSize, using the spare slot until FixOverflow has
    // dealt with it.
    leaf->InsertAt(path[height].pos + 1, e);
    leaf.Changed();
  }
  ++kd_.entries;
  kd_.headerChanged = true;
  return FixOverflow(path, height);
}

// Works upwards from `level`. In each round a page that is one over either passes entries to a
// neighbour, which ends the work, or is split, which adds an entry to the parent and may make that
// one overfull in turn.
int16_t Btree::FixOverflow(PathLevel* path, int level) {
  const int full = kd_.PageSize;
  PageRef node;
  if (int16_t error = Load(path[level].page, level).MoveTo(&node)) return error;
  while (node->count > full) {
    if (level == 1) {
      PageRef right;
      PageRef root;
      // Both pages are obtained before the split, because afterwards the upper half is reachable
      // only through the separator, which needs the new root to hold it.
      if (int16_t a = AllocatePage(&right)) return a;
      if (int16_t a = AllocatePage(&root)) return a;
      IndexEntry up = Split(*node, *right, right.Number());
      node.Changed();
      root->leftChild = node.Number();
      root->InsertAt(1, up);
      assert(node->count <= full && right->count <= full);
      kd_.root = root.Number();
      ++kd_.height;
      kd_.headerChanged = true;
      return 0;
    }
    PageRef parent;
    if (int16_t error = Load(path[level - 1].page, level - 1).MoveTo(&parent)) return error;
    // `i` is the child position of `node`: entry i separates it from its left neighbour and entry
    // i + 1 from its right one.
    int i = path[level - 1].pos;
    if (i > parent->count) return Damage("path position outside its page");
    for (int side : {-1, +1}) {
      PageRef s;
      if (int16_t e = LoadNeighbour(parent, node, i, side, level, &s)) return e;
      if (!s) continue;
      const int32_t sibling = s.Number();
      if (s->count >= full) continue;
      // With 63 entries here and 40 in the neighbour, k is 11 and they end with 52 and 51. The
      // node is one over and the neighbour at least one under full, so k is at least 1.
      int k = (node->count - s->count) / 2;
      if (side < 0) {
        MoveLeft(*parent, i, *s, *node, node.Number(), k);
      } else {
        MoveRight(*parent, i + 1, *node, *s, sibling, k);
      }
      assert(s->count <= full && node->count <= full && parent->count <= full + 1);
      s.Changed();
      node.Changed();
      parent.Changed();
      return 0;
    }
    PageRef right;
    if (int16_t a = AllocatePage(&right)) return a;
    IndexEntry up = Split(*node, *right, right.Number());
    assert(node->count <= full && right->count <= full && parent->count <= full);
    node.Changed();
    // The new page follows `node`, so its separator goes directly after position i.
    parent->InsertAt(i + 1, up);
    parent.Changed();
    node = std::move(parent);
    --level;
  }
  node.Changed();
  return 0;
}

// The entry is always taken out of a leaf. If the match is in an inner page, the walk goes on to
// the largest entry of the subtree before it, which then fills the gap. Where duplicates are
// allowed, the reference must match as well.
int16_t Btree::Remove(std::string_view key, int32_t ref) {
  if (kd_.root == 0) return kErrKeyToDeleteNotFound;
  bool useRefs = kd_.AllowDuplicates;
  int height = 0;
  if (int16_t h = Height(&height)) return h;
  PathLevel path[kMaxHeight + 1];
  int foundLevel = 0;
  int foundPos = 0;
  int32_t page = kd_.root;
  for (int level = 1; level <= height; ++level) {
    PageRef p;
    if (int16_t error = Load(page, level).MoveTo(&p)) return error;
    if (foundLevel == 0) {
      PageSearch s = SearchPage(*p, key, ref, useRefs);
      if (s.found) {
        foundLevel = level;
        foundPos = s.pos;
        path[level] = {page, s.pos - 1};  // on to the predecessor's subtree
      } else {
        path[level] = {page, s.pos};
      }
    } else {
      path[level] = {page, p->count};  // rightmost, down to the predecessor
    }
    page = p->Child(path[level].pos);
  }
  if (foundLevel == 0) return kErrKeyToDeleteNotFound;
  {
    PageRef leaf;
    if (int16_t error = Load(path[height].page, height).MoveTo(&leaf)) return error;
    modified_ = true;
    if (foundLevel == height) {
      leaf->RemoveAt(foundPos);
    } else {
      // An inner entry is replaced by its predecessor, taken from a leaf.
      IndexEntry pred = leaf->At(leaf->count);
      leaf->RemoveAt(leaf->count);
      PageRef inner;
      if (int16_t error = Load(path[foundLevel].page, foundLevel).MoveTo(&inner)) return error;
      IndexEntry& target = inner->At(foundPos);
      // The child link of the inner entry is kept, because the subtree behind it has not changed.
      target.recordRef = pred.recordRef;
      target.keyLength = pred.keyLength;
      target.key = pred.key;
      inner.Changed();
    }
    leaf.Changed();
  }
  --kd_.entries;
  kd_.headerChanged = true;
  return FixUnderflow(path, height);
}

// Returns 0 and leaves `out` empty when there is no neighbour on that side, so callers must test
// it. A sibling link naming the node or the parent itself is refused, since the callers would then
// move entries between two views of one page.
int16_t Btree::LoadNeighbour(const PageRef& parent, const PageRef& node, int i, int side, int level,
                             PageRef* out) {
  int pos = i + side;
  if (pos < 0 || pos > parent->count) return 0;
  int32_t sibling = parent->Child(pos);
  if (sibling == node.Number() || sibling == parent.Number()) {
    return Damage("page " + DecimalText(sibling) + " linked twice");
  }
  return Load(sibling, level).MoveTo(out);
}

// Works upwards while pages are below minimum fill. Borrowing keeps the parent's entry count and
// ends the work; merging takes an entry from the parent, which is then checked in turn. The root
// is exempt from the minimum.
int16_t Btree::FixUnderflow(PathLevel* path, int level) {
  const int minFill = kd_.MinFill();
  PageRef node;
  if (int16_t error = Load(path[level].page, level).MoveTo(&node)) return error;
  while (level > 1) {
    if (node->count >= minFill) return 0;
    PageRef parent;
    if (int16_t error = Load(path[level - 1].page, level - 1).MoveTo(&parent)) return error;
    int i = path[level - 1].pos;
    if (i > parent->count) return Damage("path position outside its page");
    PageRef left;
    PageRef right;
    for (int side : {-1, +1}) {
      PageRef s;
      if (int16_t e = LoadNeighbour(parent, node, i, side, level, &s)) return e;
      if (!s) continue;
      const int32_t sibling = s.Number();
      if (s->count > minFill) {
        // With 30 entries here and 41 in the neighbour, k is 5 and they end with 35 and 36.
        int k = (s->count - node->count) / 2;
        if (side < 0) {
          MoveRight(*parent, i, *s, *node, node.Number(), k);
        } else {
          MoveLeft(*parent, i + 1, *node, *s, sibling, k);
        }
        assert(node->count <= kd_.PageSize);
        s.Changed();
        node.Changed();
        parent.Changed();
        return 0;
      }
      (side < 0 ? left : right) = std::move(s);
    }
    // Entries are always joined into the page on the left and the one on the right is freed,
    // because the separator that leaves the parent carries the link to the right page.
    if (left) {
      Merge(*parent, i, *left, *node);
      assert(left->count <= kd_.PageSize);
      left.Changed();
      FreePage(node);
    } else if (right) {
      Merge(*parent, i + 1, *node, *right);
      assert(node->count <= kd_.PageSize);
      node.Changed();
      FreePage(right);
    } else {
      return Damage("inner page " + DecimalText(parent.Number()) + " without entries");
    }
    parent.Changed();
    node = std::move(parent);
    --level;
  }
  // The root: when it has lost its last entry, the tree shrinks.
  if (node->count == 0) {
    assert(node.Number() == kd_.root);
    // An empty root still has its leftmost child, which takes its place. For a leaf that link is
    // 0, so the tree becomes empty with height 0. The root has to change first, since FreePage
    // refuses the current one.
    kd_.root = node->leftChild;
    --kd_.height;
    assert((kd_.root == 0) == (kd_.height == 0));
    FreePage(node);
  }
  return 0;
}

}  // namespace zev::isam
