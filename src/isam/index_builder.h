// Builds a whole index file at once from the entries of each key number, in
// key order: the pages of every level are filled in order, so every B-tree
// holds the same entries as one built by adding them one at a time, with
// fuller pages. The layout is the store's: row 0 with the KeyHeaders, page p
// of key number k at p * R + offset(k), no free pages.
#ifndef ZEV_ISAM_INDEX_BUILDER_H_
#define ZEV_ISAM_INDEX_BUILDER_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "isam/store.h"
#include "platform/file_system.h"

namespace zev::isam {

struct IndexItem {
  std::string_view key;  // at most the key number's MaxKeyLen
  RecordRef ref = 0;
};

// The entries of one key number. `items` must be in ascending order under
// the store's key comparison (unsigned bytes, shorter prefix first, then the
// record number where duplicates are allowed) with no two equal entries.
struct KeyItems {
  KeyDefinition definition;
  std::vector<IndexItem> items;
};

// Sorts `items` into the store's key order.
void SortIndexItems(std::vector<IndexItem>* items, bool allowDuplicates);

// How the pages of one tree are laid out (exposed for tests): for each level
// from the leaves up, the number of entries of each page. The root is the
// only page of the last level; an empty tree has no levels.
std::vector<std::vector<int>> TreeLevels(size_t entries, int pageSize);

// Writes the complete index file into `file` (which must be empty) from its
// start: 0 or the error number.
[[nodiscard]] int16_t WriteIndexFile(platform::File& file, std::span<const KeyItems> keys);

// The entries of one key number handed out one at a time, in the order
// KeyItems requires.
class IndexItemSource {
 public:
  virtual ~IndexItemSource() = default;
  // The next entry into `*item` (its key valid until the next call): 0, or
  // the error number of reading it.
  [[nodiscard]] virtual int16_t Next(IndexItem* item) = 0;
};

// One key number's `entries` entries, taken from `items` as its pages are
// written.
struct IndexSource {
  KeyDefinition definition;
  size_t entries = 0;
  IndexItemSource* items = nullptr;
};

// WriteIndexFile with each key number's entries read from a source as the
// pages are filled, in page order; only the separators of the levels above
// the leaves are held. The same bytes as WriteIndexFile of the same entries;
// a source is asked for exactly `entries` entries. The one writer of a whole
// index: REORG's rebuild and SCAN's bulk load both stream through it.
[[nodiscard]] int16_t WriteIndexFile(platform::File& file, std::span<const IndexSource> keys);

}  // namespace zev::isam

#endif  // ZEV_ISAM_INDEX_BUILDER_H_
