// The palette ranks the whole command table on every edit of its text, normalizing
// every field afresh each time. One call of `matching` per iteration, for queries of
// the kinds a person types.
//
//   build/bench/CommandPaletteBenchmarks --benchmark_repetitions=5

#include "Application/CommandBus.hpp"

#include <benchmark/benchmark.h>

using namespace tavrin;

namespace {

void matching(benchmark::State& state, const char* query)
{
    CommandBus bus(Command::defaults());
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.matching(query));
    }
}

BENCHMARK_CAPTURE(matching, emptyQuery, "");
BENCHMARK_CAPTURE(matching, oneLetter, "t");
BENCHMARK_CAPTURE(matching, twoWords, "new tab");
BENCHMARK_CAPTURE(matching, noMatch, "zzz");
BENCHMARK_CAPTURE(matching, longQuery, "open the developer tools of the active page");

} // namespace
