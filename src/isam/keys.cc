// The key operations and the KeyCursor that carries a walk from one NextKey
// to the next. Each operation works on one key number through a Btree; a
// tree change that fails half way leaves the index marked damaged, so that
// nothing more is written into it and REORG must rebuild it.
#include <cassert>

#include "isam/btree.h"
#include "isam/fileblock.h"
#include "isam/operation.h"
#include "isam/store.h"

namespace zev::isam {

namespace {

void SetLast(KeyCursor& c, std::string_view key, int32_t ref) {
  c.haveLast = true;
  c.lastKey.assign(key.data(), key.size());
  c.lastRef = ref;
  c.lastPage = 0;
}

// The key number of a key operation, or null with the outcome set.
KeyDescriptor* KeyOf(StoreOperation& op, int keyNumber) {
  if (op.fb() == nullptr) return nullptr;
  KeyDescriptor* kd = op.Key(keyNumber);
  if (kd != nullptr && op.fb()->indexDamaged) {
    op.Fail(kErrConsistency);
    return nullptr;
  }
  return kd;
}

// Ends a tree change: a failure after the change began leaves the tree in
// memory half changed.
void EndChange(StoreOperation& op, const Btree& tree, int16_t error) {
  if (error == 0) return;
  if (tree.Modified()) {
    op.fb()->NoteDamage(true, "a change of the tree broke off with error " + DecimalText(error));
  }
  op.Fail(error);
}

}  // namespace

void Store::AddKey(FileblockHandle handle, int keyNumber, RecordRef ref, std::string_view key) {
  StoreOperation op(*this, handle);
  KeyDescriptor* kd = KeyOf(op, keyNumber);
  if (kd == nullptr) return;
  if (key.size() > static_cast<size_t>(kd->maxKeyLen)) {
    op.Fail(kErrKeyTooLong);
    return;
  }
  if (!op.BeginChange()) return;
  assert(op.fb()->updateMarkWritten);
  kd->cursor.positioned = false;
  Btree tree(op.Cache(), *op.fb(), keyNumber);
  EndChange(op, tree, tree.Insert(key, ref));
}

void Store::DeleteKey(FileblockHandle handle, int keyNumber, RecordRef ref, std::string_view key) {
  StoreOperation op(*this, handle);
  KeyDescriptor* kd = KeyOf(op, keyNumber);
  if (kd == nullptr) return;
  if (!op.BeginChange()) return;
  assert(op.fb()->updateMarkWritten);
  kd->cursor.positioned = false;
  Btree tree(op.Cache(), *op.fb(), keyNumber);
  EndChange(op, tree, tree.Remove(key, ref));
}

void Store::FindKey(FileblockHandle handle, int keyNumber, RecordRef* ref, std::string_view key) {
  StoreOperation op(*this, handle);
  KeyDescriptor* kd = KeyOf(op, keyNumber);
  if (kd == nullptr) return;
  KeyCursor& c = kd->cursor;
  Btree tree(op.Cache(), *op.fb(), keyNumber);
  bool found = false;
  int32_t foundRef = 0;
  c.haveLast = false;
  if (int16_t e = tree.Search(key, 0, kd->AllowDuplicates, &c, &found, &foundRef)) {
    c.depth = 0;
    op.Fail(e);
    return;
  }
  c.positioned = true;
  if (found) {
    SetLast(c, key, foundRef);
    *ref = foundRef;
    return;
  }
  SetLast(c, key, 0);
  if (kd->AllowDuplicates) {
    // The first entry of a duplicated key lies just after (key, 0).
    IndexEntry entry;
    bool end = false;
    if (int16_t e = tree.Next(&c, &entry, &end)) {
      op.Fail(e);
      return;
    }
    if (!end) {
      SetLast(c, entry.Key(), entry.recordRef);
      if (entry.Key() == key) {
        *ref = entry.recordRef;
        return;
      }
    }
  }
  op.Answer(kErrNoMatchingKey);
}

void Store::NextKey(FileblockHandle handle, int keyNumber, RecordRef* ref, Text* key) {
  StoreOperation op(*this, handle);
  KeyDescriptor* kd = KeyOf(op, keyNumber);
  if (kd == nullptr) return;
  KeyCursor& c = kd->cursor;
  Btree tree(op.Cache(), *op.fb(), keyNumber);
  if (c.depth == 0) {
    c.positioned = true;
    c.haveLast = false;
  } else if (!c.positioned) {
    // The tree changed since the cursor was set: stand again at the pair
    // the caller passes; not finding it is no error.
    bool found = false;
    int32_t foundRef = 0;
    if (int16_t e = tree.Search(*key, *ref, kd->AllowDuplicates, &c, &found, &foundRef)) {
      c.depth = 0;
      op.Fail(e);
      return;
    }
    c.positioned = true;
    SetLast(c, *key, *ref);
  }
  PageRef held;  // pins the page `entry` lies in
  const IndexEntry* entry = nullptr;
  bool end = false;
  if (int16_t e = tree.Next(&c, &held, &entry, &end)) {
    c.depth = 0;
    op.Fail(e);
    return;
  }
  if (end) {
    c.haveLast = false;
    op.Answer(kErrNoLargerKey);
    return;
  }
  // The entry lies in the page `held` pins, where the cursor stands.
  assert(held && c.depth >= 1 && c.depth <= kMaxHeight);
  const KeyCursor::Level& at = c.path[static_cast<size_t>(c.depth - 1)];
  assert(at.page == held.Number() && at.pos >= 1 && at.pos <= held->count);
  assert(entry == &held->At(at.pos));
  if (c.haveLast) {
    std::string_view lastKey = c.lastKey;
    int32_t lastRef = c.lastRef;
    // The pair left in the leaf by the previous step must lie just before
    // this entry; a cursor standing anywhere else counts as out of order.
    bool inOrder = c.lastPage == 0 || (c.lastPage == at.page && c.lastPos == at.pos - 1);
    if (inOrder && c.lastPage != 0) {
      assert(at.pos >= 2);
      const IndexEntry& before = held->At(at.pos - 1);
      lastKey = before.Key();
      lastRef = before.recordRef;
    }
    if (!inOrder ||
        ComparePairs(entry->Key(), entry->recordRef, lastKey, lastRef, kd->AllowDuplicates) <= 0) {
      c.depth = 0;
      op.fb()->NoteDamage(true, "key " + DecimalText(keyNumber) +
                                    ": the walk met an entry out of order (a page linked twice)");
      op.Fail(kErrConsistency);
      return;
    }
  }
  if (held->IsLeaf() && at.pos < held->count) {
    c.haveLast = true;
    c.lastPage = at.page;
    c.lastPos = at.pos;
  } else {
    SetLast(c, entry->Key(), entry->recordRef);
  }
  key->assign(entry->Key());
  *ref = entry->recordRef;
}

bool Store::KeyExists(FileblockHandle handle, int keyNumber, RecordRef ref, std::string_view key) {
  StoreOperation op(*this, handle);
  KeyDescriptor* kd = KeyOf(op, keyNumber);
  if (kd == nullptr) return false;
  Btree tree(op.Cache(), *op.fb(), keyNumber);
  KeyCursor scratch;
  bool found = false;
  int32_t foundRef = 0;
  bool useRefs = ref != 0 && kd->AllowDuplicates;
  if (int16_t e = tree.Search(key, ref, useRefs, &scratch, &found, &foundRef)) {
    op.Fail(e);
    return false;
  }
  return found;
}

}  // namespace zev::isam
