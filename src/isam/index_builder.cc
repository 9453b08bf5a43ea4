// Bulk building of the index: each level of a tree is cut into pages of as
// equal a fill as the entry count allows (at most PageSize entries; at least
// PageSize div 2 in every page but the root), the entry between two pages of
// a level going up as the separator of the level above.
#include "isam/index_builder.h"

#include <algorithm>
#include <cassert>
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

// One key number's tree as it is written: the pages in number order, the
// leaves taking the entries from the source one after the other, each level
// above taking the separators the level below passed up (held in memory:
// about one entry in PageSize + 1 of the level below).
class TreeWriter {
 public:
  explicit TreeWriter(const IndexSource& source) : source_(source) {
    sizes_ = TreeLevels(source.entries, kPageSize);
    starts_.resize(sizes_.size());
    queues_.resize(sizes_.size());
    for (size_t level = 0; level < sizes_.size(); ++level) {
      base_.push_back(totalPages_);
      totalPages_ += static_cast<int32_t>(sizes_[level].size());
      size_t pos = 0;
      for (int k : sizes_[level]) {
        starts_[level].push_back(pos);
        pos += static_cast<size_t>(k) + 1;
      }
    }
  }

  int32_t TotalPages() const { return totalPages_; }

  // Page `number`, the one after the page filled last (the first: 1),
  // encoded into `out` as IndexPage::EncodeTo encodes it; `out` holds the page
  // slot, all zeros.
  [[nodiscard]] int16_t FillPage(int32_t number, int maxKeyLen, uint8_t* out) {
    while (level_ + 1 < base_.size() && number > base_[level_ + 1]) ++level_;
    const size_t level = level_;
    const size_t p = static_cast<size_t>(number - base_[level] - 1);
    const size_t start = starts_[level][p];
    const int k = sizes_[level][p];
    // A page of level l > 0 with its first entry at position a of its level
    // has the pages a .. a + k of level l - 1 as children.
    auto child = [&](size_t lower) -> int32_t {
      return level == 0 ? 0 : base_[level - 1] + static_cast<int32_t>(lower) + 1;
    };
    PutU16(out, static_cast<uint16_t>(k));
    PutI32(out + 2, child(start));
    const size_t entryBytes = static_cast<size_t>(maxKeyLen) + kEntryHeaderSize;
    uint8_t* e = out + kPageHeaderSize;
    IndexItem item;
    for (int i = 0; i < k; ++i, e += entryBytes) {
      if (int16_t error = Take(level, &item); error != 0) return error;
      assert(item.key.size() <= static_cast<size_t>(maxKeyLen));
      const size_t length = std::min(item.key.size(), static_cast<size_t>(maxKeyLen));
      PutI32(e, item.ref);
      PutI32(e + 4, child(start + static_cast<size_t>(i) + 1));
      e[8] = static_cast<uint8_t>(length);
      // The rest of the key field stays zero, as IndexPage::EncodeTo leaves it.
      if (length > 0) std::memcpy(e + 9, item.key.data(), length);
    }
    if (p + 1 < sizes_[level].size()) {
      if (int16_t error = Take(level, &item); error != 0) return error;
      Queue& up = queues_[level + 1];
      up.items.push_back({up.arena.size(), static_cast<uint8_t>(item.key.size()), item.ref});
      up.arena.append(item.key);
    }
    if (level > 0 && p + 1 == sizes_[level].size()) queues_[level] = Queue{};  // all taken
    return 0;
  }

 private:
  struct Queue {
    struct Item {
      size_t offset;
      uint8_t length;
      RecordRef ref;
    };
    Text arena;
    std::vector<Item> items;
    size_t next = 0;
  };

  [[nodiscard]] int16_t Take(size_t level, IndexItem* item) {
    if (level == 0) {
      assert(taken_ < source_.entries);
      ++taken_;
      return source_.items->Next(item);
    }
    Queue& q = queues_[level];
    assert(q.next < q.items.size());
    const Queue::Item& it = q.items[q.next++];
    item->key = std::string_view(q.arena.data() + it.offset, it.length);
    item->ref = it.ref;
    return 0;
  }

  const IndexSource& source_;
  std::vector<std::vector<int>> sizes_;      // entries per page, per level
  std::vector<std::vector<size_t>> starts_;  // position of each page's first entry in its level
  std::vector<int32_t> base_;                // page numbers of a level start after base
  std::vector<Queue> queues_;                // the separators each level above the leaves takes
  int32_t totalPages_ = 0;
  size_t level_ = 0;  // the level of the page filled last
  size_t taken_ = 0;  // entries taken from the source
};

// The entries of a KeyItems, as a source.
class VectorSource : public IndexItemSource {
 public:
  explicit VectorSource(const std::vector<IndexItem>& items) : items_(items) {}
  int16_t Next(IndexItem* item) override {
    *item = items_[next_++];
    return 0;
  }

 private:
  const std::vector<IndexItem>& items_;
  size_t next_ = 0;
};

}  // namespace

[[nodiscard]] int16_t WriteIndexFile(platform::File& file, std::span<const KeyItems> keys) {
  std::vector<VectorSource> vectors;
  vectors.reserve(keys.size());
  std::vector<IndexSource> sources;
  for (const KeyItems& key : keys) {
    vectors.emplace_back(key.items);
    sources.push_back({key.definition, key.items.size(), &vectors.back()});
  }
  return WriteIndexFile(file, std::span<const IndexSource>(sources));
}

[[nodiscard]] int16_t WriteIndexFile(platform::File& file, std::span<const IndexSource> keys) {
  std::vector<std::unique_ptr<TreeWriter>> trees;
  std::vector<int32_t> pageBytes;
  std::vector<size_t> offsets;
  size_t rowBytes = 0;
  int32_t rows = 0;
  for (const IndexSource& key : keys) {
    trees.push_back(std::make_unique<TreeWriter>(key));
    pageBytes.push_back(PageBytes(kPageSize, key.definition.MaxKeyLen));
    offsets.push_back(rowBytes);
    rowBytes += static_cast<size_t>(pageBytes.back());
    rows = std::max(rows, trees.back()->TotalPages());
  }
  if (keys.empty()) return 0;

  const size_t rowsPerBlock = std::max<size_t>(1, kReorgBufferBytes / rowBytes);
  std::vector<uint8_t> block(rowsPerBlock * rowBytes);
  uint64_t offset = 0;
  for (int32_t first = 0; first <= rows; first += static_cast<int32_t>(rowsPerBlock)) {
    int32_t last = std::min<int32_t>(rows, first + static_cast<int32_t>(rowsPerBlock) - 1);
    size_t n = static_cast<size_t>(last - first + 1) * rowBytes;
    std::memset(block.data(), 0, n);
    for (int32_t row = first; row <= last; ++row) {
      uint8_t* at = block.data() + static_cast<size_t>(row - first) * rowBytes;
      for (size_t k = 0; k < keys.size(); ++k) {
        TreeWriter& t = *trees[k];
        if (row == 0) {
          KeyHeader h;
          h.freeHead = kEndOfChain;
          h.freeCount = 0;
          h.highestPage = t.TotalPages();
          h.pageBytes = pageBytes[k];
          h.root = t.TotalPages();  // the root is written last; 0 for an empty tree
          h.AllowDuplicates = keys[k].definition.AllowDuplicates != 0;
          h.entries = static_cast<int32_t>(keys[k].entries);
          h.PageSize = kPageSize;
          h.EncodeTo(at + offsets[k]);
        } else if (row <= t.TotalPages()) {
          if (int16_t error = t.FillPage(row, keys[k].definition.MaxKeyLen, at + offsets[k]);
              error != 0) {
            return error;
          }
        }
      }
    }
    if (int16_t error = WriteExactly(file, offset, block.data(), n); error != 0) return error;
    offset += n;
  }
  return 0;
}

}  // namespace zev::isam
