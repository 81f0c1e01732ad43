// "research.openMany" of a links file of 50 addresses, from the call to its answer, on the
// main thread of a real window model over real WebKit engines (target: well under 1 s).
// Every round starts from a fresh window of one tab. Needs a display:
//   xvfb-run -a dbus-run-session build/bench/WindowResearchBenchmarks --benchmark_repetitions=5

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>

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

void BM_ResearchOpenManyOfFifty(benchmark::State& state)
{
    const auto& home = temporaryHome();
    if (!testing::initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    // Nothing listens on the discard port: every page fails fast, off the clock.
    const auto links = home.path() / "links.json";
    {
        std::ofstream file(links);
        file << "[";
        for (int index = 0; index < sources; ++index) {
            file << (index ? "," : "") << "\"http://127.0.0.1:9/source-" << index << "\"";
        }
        file << "]";
    }
    const BrowserAgentRequest request{
        "bench", "research.openMany", {{"file", links.string()}, {"group", "Bench"}}, std::nullopt};
    const auto profile = WebKitBrowserProfile::incognito();
    BrowserAgentService service;

    for (auto _ : state) {
        state.PauseTiming();
        auto scheduler = std::make_shared<testing::FakeScheduler>();
        auto window = std::make_unique<testing::WindowHarness>(testing::WindowHarnessOptions{
            .withLibrary = false,
            .customize =
                [&](BrowserViewModel::Parameters& parameters) {
                    parameters.tabRegistry = std::make_shared<TabRegistry>(profile, scheduler);
                }});
        std::optional<BrowserAgentResponse> answer;
        state.ResumeTiming();

        service.handle(request, {window->model}, "", [&](BrowserAgentResponse response) {
            answer = std::move(response);
        });
        MainQueue::runUntil([&] { return answer.has_value(); }, 60);

        state.PauseTiming();
        if (!answer || !answer->ok) {
            state.SkipWithError("research.openMany did not answer ok");
            break;
        }
        window.reset();
        MainQueue::runUntil([] { return false; }, 0.05);
        state.ResumeTiming();
    }
}

} // namespace
} // namespace tavrin

BENCHMARK(tavrin::BM_ResearchOpenManyOfFifty)->Iterations(5)->Unit(benchmark::kMillisecond);
