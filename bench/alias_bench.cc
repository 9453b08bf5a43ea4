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

}  // namespace

BENCHMARK(SharedPrefixAliases)
    ->Arg(32768)
    ->Arg(32769)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
