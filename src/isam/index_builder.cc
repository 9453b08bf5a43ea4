// Bulk building of the index: each level of a tree is cut into pages of as
// equal a fill as the entry count allows (at most PageSize entries; at least
// PageSize div 2 in every page but the root), the entry between two pages of
// a level going up as the separator of the level above.
#include "isam/index_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "isam/format.h"
#include "isam/reorg_files.h"

namespace zev::isam {

void SortIndexItems(std::vector<IndexItem>* items, bool allowDuplicates) {
  // std::string_view compares as unsigned bytes, a shorter prefix first.
  std::sort(items->begin(), items->end(),
            [allowDuplicates](const IndexItem& a, const IndexItem& b) {
              int c = a.key.compare(b.key);
              if (c != 0) return c < 0;
              return allowDuplicates && a.ref < b.ref;
            });
}

std::vector<std::vector<int>> TreeLevels(size_t entries, int pageSize) {
  std::vector<std::vector<int>> levels;
  size_t m = entries;
  const size_t perPage = static_cast<size_t>(pageSize) + 1;  // entries + separator
  while (m > 0) {
    size_t pages = (m + 1 + perPage - 1) / perPage;
    std::vector<int> sizes;
    if (pages <= 1) {
      sizes.push_back(static_cast<int>(m));
      levels.push_back(std::move(sizes));
      break;
    }
    // m entries and pages - 1 separators: m + 1 slots shared out evenly.
    size_t slots = m + 1;
    for (size_t p = 0; p < pages; ++p) {
      size_t mine = slots * (p + 1) / pages - slots * p / pages;
      sizes.push_back(static_cast<int>(mine - 1));
    }
    levels.push_back(std::move(sizes));
    m = pages - 1;
  }
  return levels;
}

namespace {

// The page structure of one key number's tree.
struct TreeLayout {
  std::vector<std::vector<int>> sizes;      // entries per page, per level
  std::vector<std::vector<size_t>> starts;  // position of each page's first entry in its level
  std::vector<std::vector<int32_t>> seqs;   // item indices of each level (level 0: all)
  std::vector<int32_t> base;                // page numbers of a level start after base
  int32_t totalPages = 0;

  int32_t ItemAt(size_t level, size_t pos) const {
    return level == 0 ? static_cast<int32_t>(pos) : seqs[level][pos];
  }
};

TreeLayout LayOut(size_t entries) {
  TreeLayout t;
  t.sizes = TreeLevels(entries, kPageSize);
  t.seqs.resize(t.sizes.size());
  t.starts.resize(t.sizes.size());
  for (size_t level = 0; level < t.sizes.size(); ++level) {
    t.base.push_back(t.totalPages);
    t.totalPages += static_cast<int32_t>(t.sizes[level].size());
    size_t pos = 0;
    for (size_t p = 0; p < t.sizes[level].size(); ++p) {
      t.starts[level].push_back(pos);
      pos += static_cast<size_t>(t.sizes[level][p]);
      if (p + 1 < t.sizes[level].size()) {
        t.seqs[level + 1].push_back(t.ItemAt(level, pos));
        ++pos;
      }
    }
  }
  return t;
}

// Page `number` (from 1) of a tree: leaves first, then each level up, the
// root last.
void FillPage(const TreeLayout& t, const KeyItems& key, int32_t number, IndexPage* page) {
  size_t level = 0;
  while (level + 1 < t.base.size() && number > t.base[level + 1]) ++level;
  size_t p = static_cast<size_t>(number - t.base[level] - 1);
  size_t start = t.starts[level][p];
  int k = t.sizes[level][p];
  page->free = false;
  page->count = k;
  // A page of level l > 0 with its first entry at position a of its level
  // has the pages a .. a + k of level l - 1 as children.
  auto child = [&](size_t lower) -> int32_t {
    return level == 0 ? 0 : t.base[level - 1] + static_cast<int32_t>(lower) + 1;
  };
  page->leftChild = child(start);
  for (int i = 0; i < k; ++i) {
    const IndexItem& item = key.items[static_cast<size_t>(t.ItemAt(level, start + i))];
    IndexEntry& e = page->entries[static_cast<size_t>(i)];
    e.recordRef = item.ref;
    e.child = child(start + static_cast<size_t>(i) + 1);
    e.SetKey(item.key);
  }
}

}  // namespace

[[nodiscard]] int16_t WriteIndexFile(platform::File& file, std::span<const KeyItems> keys) {
  std::vector<TreeLayout> layouts;
  std::vector<int32_t> pageBytes;
  std::vector<size_t> offsets;
  size_t rowBytes = 0;
  int32_t rows = 0;
  for (const KeyItems& key : keys) {
    layouts.push_back(LayOut(key.items.size()));
    pageBytes.push_back(PageBytes(kPageSize, key.definition.MaxKeyLen));
    offsets.push_back(rowBytes);
    rowBytes += static_cast<size_t>(pageBytes.back());
    rows = std::max(rows, layouts.back().totalPages);
  }
  if (keys.empty()) return 0;

  const size_t rowsPerBlock = std::max<size_t>(1, kReorgBufferBytes / rowBytes);
  std::vector<uint8_t> block(rowsPerBlock * rowBytes);
  auto page = std::make_unique<IndexPage>();
  uint64_t offset = 0;
  for (int32_t first = 0; first <= rows; first += static_cast<int32_t>(rowsPerBlock)) {
    int32_t last = std::min<int32_t>(rows, first + static_cast<int32_t>(rowsPerBlock) - 1);
    size_t n = static_cast<size_t>(last - first + 1) * rowBytes;
    std::memset(block.data(), 0, n);
    for (int32_t row = first; row <= last; ++row) {
      uint8_t* at = block.data() + static_cast<size_t>(row - first) * rowBytes;
      for (size_t k = 0; k < keys.size(); ++k) {
        const TreeLayout& t = layouts[k];
        if (row == 0) {
          KeyHeader h;
          h.freeHead = kEndOfChain;
          h.freeCount = 0;
          h.highestPage = t.totalPages;
          h.pageBytes = pageBytes[k];
          h.root = t.totalPages;  // the root is written last; 0 for an empty tree
          h.AllowDuplicates = keys[k].definition.AllowDuplicates;
          h.entries = static_cast<int32_t>(keys[k].items.size());
          h.PageSize = kPageSize;
          EncodeKeyHeader(h, at + offsets[k]);
        } else if (row <= t.totalPages) {
          FillPage(t, keys[k], row, page.get());
          EncodeIndexPage(*page, keys[k].definition.MaxKeyLen, at + offsets[k]);
        }
      }
    }
    if (int16_t error = WriteExactly(file, offset, block.data(), n); error != 0) return error;
    offset += n;
  }
  return 0;
}

}  // namespace zev::isam
