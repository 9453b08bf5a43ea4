// The short aliases of one directory whose names share their readable prefix
// and extension: 32,768 such names use every alias of the first level, one
// more moves on to the next level. The two times should stand close (their
// ratio near 1); before the levels the second never ended.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/short_alias.h"

namespace {

void SharedPrefixAliases(benchmark::State& state) {
  std::vector<zev::Text> names;
  for (int64_t i = 0; i < state.range(0); ++i)
    names.push_back("cur-" + std::to_string(i) + ".host");
  std::sort(names.begin(), names.end());
  for (auto _ : state) benchmark::DoNotOptimize(zev::platform::ShortAliases(names));
}

// The same names with the short names a volume keeps for them (S~0.HOS,
// S~1.HOS, ...), every one taken: against
// SharedPrefixAliases of the same count, the cost of reserving them first.
void SharedPrefixAliasesWithHostShortNames(benchmark::State& state) {
  std::vector<zev::Text> names;
  for (int64_t i = 0; i < state.range(0); ++i)
    names.push_back("cur-" + std::to_string(i) + ".host");
  std::sort(names.begin(), names.end());
  std::vector<zev::Text> hostShortNames;
  for (size_t i = 0; i < names.size(); ++i)
    hostShortNames.push_back("S~" + std::to_string(i) + ".HOS");
  for (auto _ : state) {
    benchmark::DoNotOptimize(zev::platform::ShortAliases(names, hostShortNames));
  }
}

}  // namespace

BENCHMARK(SharedPrefixAliasesWithHostShortNames)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SharedPrefixAliases)
    ->Arg(32768)
    ->Arg(32769)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
