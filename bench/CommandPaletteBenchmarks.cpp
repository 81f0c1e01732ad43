// The palette ranks the whole command table on every edit of its text, normalizing
// every field afresh each time. One call of `matching` per iteration, for queries of
// the kinds a person types.
//
//   build/bench/CommandPaletteBenchmarks --benchmark_repetitions=5

#include "Application/CommandBus.hpp"

#include <benchmark/benchmark.h>

#include <string>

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

// Two megabytes pasted into the palette: words no command holds, a word many commands
// hold said again and again, and accented words.
std::string pasted(std::string_view piece)
{
    std::string text;
    while (text.size() < 2'000'000) {
        text += piece;
    }
    return text;
}

void matchingPasted(benchmark::State& state, const std::string& query)
{
    CommandBus bus(Command::defaults());
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.matching(query));
    }
}
BENCHMARK_CAPTURE(matchingPasted, words, pasted("word "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchingPasted, repeatedCommandWord, pasted("tab "))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchingPasted, accentedWords, pasted("\u00e9t\u00e9 "))
    ->Unit(benchmark::kMillisecond);

} // namespace
