// "research.openMany" of a links file of 50 loopback addresses, on the main thread of a real
// window model over real WebKit engines: from the call until every source has loaded (what
// a person waits for), with the call's own answer beside it (target: well under 1 s).
// Every round starts from a fresh window of one tab. Needs a display:
//   scripts/run-bench build/bench/WindowResearchBenchmarks --benchmark_repetitions=5

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace tavrin {
namespace {

constexpr int sources = 50;

// Nothing of the run may reach the person's own folders: the web engine's caches and the
// content blocker's rules go to a temporary home.
testing::TemporaryDirectory& temporaryHome()
{
    static testing::TemporaryDirectory home;
    static const bool isSet = [] {
        const std::string path = home.path().string();
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        return true;
    }();
    (void)isSet;
    return home;
}

// Whether every source of the research group has loaded: each tab of the group other
// than the window's first has an address and reads not loading.
bool everySourceLoaded(const BrowserViewModel& model, const UUID& firstTab)
{
    int loaded = 0;
    for (const Tab& tab : model.windowState().allTabs()) {
        if (tab.id == firstTab) {
            continue;
        }
        if (tab.isLoading || !tab.url) {
            return false;
        }
        ++loaded;
    }
    return loaded == sources;
}

// Two figures per round: the call's own answer, and what a person waits for, every source
// loaded (served by a loopback server, each page a few hundred bytes, drawn by real WebKit
// engines). The sources behind the shown one start a few at a time on later turns of the
// main loop, so the round runs the window's scheduled work until the last has loaded.
void BM_ResearchOpenManyOfFifty(benchmark::State& state)
{
    const auto& home = temporaryHome();
    if (!testing::initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    testing::LocalHTTPServer server;
    for (int index = 0; index < sources; ++index) {
        const std::string path = "/source-" + std::to_string(index);
        server.route(path, {.body = "<!doctype html><title>Source " + std::to_string(index) +
                                    "</title><p>" + std::string(300, 'x') + "</p>"});
    }
    const auto links = home.path() / "links.json";
    {
        std::ofstream file(links);
        file << "[";
        for (int index = 0; index < sources; ++index) {
            file << (index ? "," : "") << "\"" << server.url("/source-" + std::to_string(index))
                 << "\"";
        }
        file << "]";
    }
    const BrowserAgentRequest request{
        "bench", "research.openMany", {{"file", links.string()}, {"group", "Bench"}}, std::nullopt};
    const auto profile = WebKitBrowserProfile::incognito();
    BrowserAgentService service;
    std::vector<double> answers;

    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<testing::WindowHarness>(testing::WindowHarnessOptions{
            .withLibrary = false,
            .customize =
                [&](BrowserViewModel::Parameters& parameters) {
                    parameters.tabRegistry =
                        std::make_shared<TabRegistry>(profile, parameters.scheduler);
                }});
        const UUID firstTab = window->focusedTab().id;
        std::optional<BrowserAgentResponse> answer;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        service.handle(request, {window->model}, "", [&](BrowserAgentResponse response) {
            answer = std::move(response);
        });
        window->settleUntil([&] { return answer.has_value(); }, 60);
        answers.push_back(std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count());
        const bool loaded = window->settleUntil(
            [&] { return everySourceLoaded(*window->model, firstTab); }, 300);

        state.PauseTiming();
        if (!answer || !answer->ok) {
            state.SkipWithError("research.openMany did not answer ok");
            break;
        }
        if (!loaded) {
            state.SkipWithError("not every source loaded within 300 s");
            break;
        }
        window.reset();
        MainQueue::runUntil([] { return false; }, 0.05);
        state.ResumeTiming();
    }
    // The iteration time is the wait for every source; the answer's own time beside it.
    std::sort(answers.begin(), answers.end());
    if (!answers.empty()) {
        state.counters["answer_ms"] = answers[answers.size() / 2];
    }
}

} // namespace
} // namespace tavrin

BENCHMARK(tavrin::BM_ResearchOpenManyOfFifty)->Iterations(5)->Unit(benchmark::kMillisecond);
