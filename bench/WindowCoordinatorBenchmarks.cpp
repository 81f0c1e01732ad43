// The window coordinator with fake engines: restoring 8 windows x 4 split groups x 20
// tabs, one workspace write of those 640 tabs to the session file, and a burst of 1,000
// window changes in one turn of the main loop (one write).
//   build/bench/WindowCoordinatorBenchmarks --benchmark_repetitions=5

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

// Builds the same 640 tabs (8 x 4 x 20) for each benchmark here, so their figures describe one
// load.
BrowserWorkspace largeWorkspace()
{
    BrowserWorkspace workspace;
    for (int w = 0; w < 8; ++w) {
        workspace.windows.push_back(WindowHarness::windowWithGroups(4, 20));
    }
    return workspace;
}

void BM_RestoreEightWindowsOfFourGroupsOfTwentyTabs(benchmark::State& state)
{
    const BrowserWorkspace workspace = largeWorkspace();
    std::size_t engines = 0;
    for (auto _ : state) {
        CoordinatorHarness app({.storedWorkspace = workspace});
        benchmark::DoNotOptimize(app->windows().data());
        // Overwritten every round, so the counter reports the last round's engines, not a sum.
        engines = app->tabRegistry()->controllerCount();
        state.PauseTiming();
        {
            // Moving the harness into this inner scope tears it down while the clock is stopped.
            // Left in `app`, it would be torn down at the end of the loop body, after timing has
            // resumed.
            CoordinatorHarness discard = std::move(app);
        }
        state.ResumeTiming();
    }
    state.counters["windows"] = 8;
    state.counters["engines"] = static_cast<double>(engines);
}
BENCHMARK(BM_RestoreEightWindowsOfFourGroupsOfTwentyTabs)->Unit(benchmark::kMillisecond);

void BM_WriteTheWorkspaceOf640Tabs(benchmark::State& state)
{
    // Declared before `app`, so the folder is still there while the coordinator is being
    // destroyed.
    TemporaryDirectory directory;
    auto file = std::make_shared<JSONFileSessionStore>(directory / "session.json");
    CoordinatorHarness app({
        .initialWorkspace = largeWorkspace(),
        .customize =
            [&](BrowserAppCoordinator::Parameters& parameters) {
                parameters.sessionService = std::make_shared<SessionService>(file);
            },
    });
    for (auto _ : state) {
        app->flushWorkspace();
    }
    // Counted from the live workspace, so the counter shows what was really held: 640 if no tab
    // was lost.
    std::size_t tabs = 0;
    for (const auto& window : app->workspace().windows) {
        tabs += window.allTabs().size();
    }
    state.counters["tabs"] = static_cast<double>(tabs);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file->fileURL()));
}
BENCHMARK(BM_WriteTheWorkspaceOf640Tabs)->Unit(benchmark::kMillisecond);

void BM_ThousandChangesInOneTurn(benchmark::State& state)
{
    CoordinatorHarness app({.storedWorkspace = largeWorkspace()});
    const UUID windowID = app.window(0)->id();
    // Saves made while starting up are left out of the count by subtracting this.
    const int before = app.sessionStore->saveCount;
    for (auto _ : state) {
        for (int change = 0; change < 1000; ++change) {
            app->noteWindowStateChanged(windowID);
        }
        // The turn ends only here, after all 1,000 notes, and inside the timing, so the write is
        // measured too. One write per turn gives a counter of 1; a write per change would give
        // 1,000.
        app.settle();
    }
    state.counters["writesPerTurn"] = static_cast<double>(app.sessionStore->saveCount - before) /
                                      static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThousandChangesInOneTurn)->Unit(benchmark::kMillisecond);

} // namespace
