// The seed corpus of the store fuzz target, made by the store itself: a new
// database, small and larger ones, one with free chains, one with a deep tree
// of four entries per page and duplicates, one left with its UpdateMark, and
// the small one with hostile headers (counts and numbers at their limits),
// and the small one with headers that disagree with its files or with ZEV's
// layout ("refused-*", which the replay requires to be refused with 10010
// with the files unchanged).
#ifndef ZEV_FUZZ_STORE_SEEDS_H_
#define ZEV_FUZZ_STORE_SEEDS_H_

#include <string>

namespace zev::fuzz {

// Writes one file per seed into `dir`; returns how many.
int WriteStoreSeeds(const std::string& dir);

}  // namespace zev::fuzz

#endif  // ZEV_FUZZ_STORE_SEEDS_H_
