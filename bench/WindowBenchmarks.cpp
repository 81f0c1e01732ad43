// Building one window model over a restored window of 4 split groups x 20 tabs, with fake
// engines, with and without its library database (target: well under 10 ms).
//   build/bench/WindowBenchmarks --benchmark_repetitions=5

#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

void constructWindow(benchmark::State& state, bool withLibrary)
{
    const BrowserWindowState window = WindowHarness::windowWithGroups(4, 20);
    WindowHarness harness({.windowState = window, .withLibrary = withLibrary});
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh profile each round, so every round makes its engines anew.
        BrowserViewModel::Parameters parameters = harness.parameters();
        auto profile = std::make_shared<FakeBrowserProfile>();
        parameters.tabRegistry = std::make_shared<TabRegistry>(profile, harness.scheduler);
        state.ResumeTiming();

        auto model = BrowserViewModel::create(std::move(parameters));
        benchmark::DoNotOptimize(model);

        state.PauseTiming();
        if (profile->engineCount() != 4) {
            state.SkipWithError("expected one engine per pane");
        }
        model.reset();
        harness.scheduler->runUntilIdle();
        state.ResumeTiming();
    }
}

void BM_ConstructWindowOf80TabsWithLibrary(benchmark::State& state)
{
    constructWindow(state, true);
}

void BM_ConstructWindowOf80TabsWithoutLibrary(benchmark::State& state)
{
    constructWindow(state, false);
}

} // namespace

BENCHMARK(BM_ConstructWindowOf80TabsWithLibrary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConstructWindowOf80TabsWithoutLibrary)->Unit(benchmark::kMicrosecond);
