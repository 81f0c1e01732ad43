// The tab operations of one window of 4 split groups x 50 tabs with fake engines (target:
// each well under 0.5 ms median). The window reports to a recording coordinator, so the
// workspace write (coalesced by the real coordinator) is not part of the figures.
//   build/bench/WindowTabsBenchmarks --benchmark_repetitions=5

#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

WindowHarness makeWindow()
{
    return WindowHarness({.windowState = WindowHarness::windowWithGroups(4, 50),
                          .withLibrary = false,
                          .withCoordinator = true});
}

// The coordinator recorder keeps every call: empty it now and then, off the clock.
void forgetCalls(benchmark::State& state, WindowHarness& window, std::int64_t round)
{
    if (round % 1024 == 0) {
        state.PauseTiming();
        window.coordinator->calls.clear();
        state.ResumeTiming();
    }
}

void BM_SelectLocal(benchmark::State& state)
{
    WindowHarness window = makeWindow();
    const auto& groups = window->windowState().groups;
    const std::vector<UUID> targets{groups[0].tabs[10].id, groups[3].tabs[40].id};
    std::int64_t round = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window->selectLocal(targets[round % 2], true));
        forgetCalls(state, window, ++round);
    }
}

void BM_NewTab(benchmark::State& state)
{
    WindowHarness window = makeWindow();
    std::int64_t round = 0;
    for (auto _ : state) {
        window->newTab(std::nullopt);
        state.PauseTiming();
        window->close(window.focusedTab().id, false); // back to 200 tabs
        window.coordinator->calls.clear();
        state.ResumeTiming();
        ++round;
    }
}

void BM_CloseThenReopen(benchmark::State& state)
{
    WindowHarness window = makeWindow();
    const UUID tab = window->windowState().groups[2].tabs[25].id;
    std::int64_t round = 0;
    for (auto _ : state) {
        window->close(tab, true);
        window->reopenClosedTab();
        forgetCalls(state, window, ++round);
    }
}

void BM_FocusGroup(benchmark::State& state)
{
    WindowHarness window = makeWindow();
    std::int64_t round = 0;
    for (auto _ : state) {
        window->focusGroup(round % 4);
        forgetCalls(state, window, ++round);
    }
}

void BM_StandardControlTabStep(benchmark::State& state)
{
    WindowHarness window = makeWindow();
    std::int64_t round = 0;
    for (auto _ : state) {
        window->handleControlTab(false);
        forgetCalls(state, window, ++round);
    }
}

} // namespace

BENCHMARK(BM_SelectLocal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewTab)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloseThenReopen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusGroup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandardControlTabStep)->Unit(benchmark::kMicrosecond);
