// "research.openMany" of a links file of 50 loopback addresses, on the main thread of a real
// window model over real WebKit engines: from the call until every source has loaded (what
// a person waits for), with the call's own answer beside it (target: well under 1 s).
// Every round starts from a fresh window of one tab. Needs a display:
//   scripts/run-bench build/bench/WindowResearchBenchmarks --benchmark_filter=OfFifty
// BM_ResearchOpenManyAgainstBareEngine alternates, round by round, the same call with the
// bare engine loading the same 50 pages in 50 plain web views (an ephemeral network
// session, as the window's private profile has): all 50 at once, and as many at a time as
// the window loads behind its shown tab (6), so both meet the same load; medians of each
// and the load average at the start and the end:
//   scripts/run-bench build/bench/WindowResearchBenchmarks --benchmark_filter=AgainstBare

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double value = 0;
    file >> value;
    return value;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A loopback server of the 50 sources, and the links file naming them.
struct Sources {
    testing::LocalHTTPServer server;
    std::filesystem::path links;
    explicit Sources(const std::filesystem::path& folder) : links(folder / "links.json")
    {
        for (int index = 0; index < sources; ++index) {
            const std::string path = "/source-" + std::to_string(index);
            server.route(path, {.body = "<!doctype html><title>Source " +
                                        std::to_string(index) + "</title><p>" +
                                        std::string(300, 'x') + "</p>"});
        }
        std::ofstream file(links);
        file << "[";
        for (int index = 0; index < sources; ++index) {
            file << (index ? "," : "") << "\"" << address(index) << "\"";
        }
        file << "]";
    }
    std::string address(int index) const
    {
        return server.url("/source-" + std::to_string(index));
    }
};

// One round of the window: the call until every source has loaded, in milliseconds, or
// a negative number when it failed.
double researchRound(const Sources& pages, const std::shared_ptr<BrowserProfile>& profile,
                     BrowserAgentService& service)
{
    const BrowserAgentRequest request{"bench",
                                      "research.openMany",
                                      {{"file", pages.links.string()}, {"group", "Bench"}},
                                      std::nullopt};
    auto window = std::make_unique<testing::WindowHarness>(testing::WindowHarnessOptions{
        .withLibrary = false,
        .customize =
            [&](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = std::make_shared<TabRegistry>(profile, parameters.scheduler);
            }});
    const UUID firstTab = window->focusedTab().id;
    std::optional<BrowserAgentResponse> answer;
    const auto start = std::chrono::steady_clock::now();
    service.handle(request, {window->model}, "",
                   [&](BrowserAgentResponse response) { answer = std::move(response); });
    window->settleUntil([&] { return answer.has_value(); }, 60);
    const bool loaded =
        window->settleUntil([&] { return everySourceLoaded(*window->model, firstTab); }, 300);
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    window.reset();
    MainQueue::runUntil([] { return false; }, 0.05);
    return answer && answer->ok && loaded ? elapsed : -1;
}

// One round of the bare engine: the 50 pages in 50 plain web views of an ephemeral network
// session, `atOnce` loading at a time (each finished load starts the next), until every
// one has finished; in milliseconds, or a negative number when it failed.
double bareRound(const Sources& pages, int atOnce)
{
    struct Round {
        std::vector<WebKitWebView*> views;
        int started = 0;
        int finished = 0;
        const Sources* pages = nullptr;
        void startNext()
        {
            WebKitWebView* view = views[static_cast<std::size_t>(started)];
            webkit_web_view_load_uri(view, pages->address(started).c_str());
            ++started;
        }
        static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
        {
            auto* round = static_cast<Round*>(data);
            if (event != WEBKIT_LOAD_FINISHED) {
                return;
            }
            ++round->finished;
            if (round->started < sources) {
                round->startNext();
            }
        }
    };
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    Round round;
    round.pages = &pages;
    for (int index = 0; index < sources; ++index) {
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
        g_object_ref_sink(view);
        g_signal_connect(view, "load-changed", G_CALLBACK(&Round::changed), &round);
        round.views.push_back(view);
    }
    const auto start = std::chrono::steady_clock::now();
    while (round.started < std::min(atOnce, sources)) {
        round.startNext();
    }
    const bool loaded = MainQueue::runUntil([&] { return round.finished >= sources; }, 300);
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (WebKitWebView* view : round.views) {
        g_signal_handlers_disconnect_by_data(view, &round);
        g_object_unref(view);
    }
    g_object_unref(session);
    MainQueue::runUntil([] { return false; }, 0.05);
    return loaded ? elapsed : -1;
}

// The window's call and the bare engine, alternating round by round (the order turned
// every round), each round from fresh views.
void BM_ResearchOpenManyAgainstBareEngine(benchmark::State& state)
{
    const auto& home = temporaryHome();
    if (!testing::initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    const Sources pages(home.path());
    const auto profile = WebKitBrowserProfile::incognito();
    BrowserAgentService service;
    const char* runs = std::getenv("TAVRIN_BENCH_RUNS");
    const int rounds = runs && std::atoi(runs) > 0 ? std::atoi(runs) : 3;
    std::vector<double> window, bareAll, bareSix;
    state.counters["load_start"] = loadAverage();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (turn + round) % 3;
                const double elapsed = which == 0   ? researchRound(pages, profile, service)
                                       : which == 1 ? bareRound(pages, sources)
                                                    : bareRound(pages, 6);
                if (elapsed < 0) {
                    state.SkipWithError(which == 0 ? "the window's sources did not all load"
                                                   : "the bare engine's pages did not all load");
                    return;
                }
                (which == 0 ? window : which == 1 ? bareAll : bareSix).push_back(elapsed);
            }
        }
    }
    state.counters["window_ms"] = median(window);
    state.counters["bare_all_at_once_ms"] = median(bareAll);
    state.counters["bare_six_at_a_time_ms"] = median(bareSix);
    state.counters["ratio_to_all_at_once"] = median(window) / median(bareAll);
    state.counters["ratio_to_six_at_a_time"] = median(window) / median(bareSix);
    state.counters["load_end"] = loadAverage();
}

} // namespace
} // namespace tavrin

BENCHMARK(tavrin::BM_ResearchOpenManyOfFifty)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(tavrin::BM_ResearchOpenManyAgainstBareEngine)->Iterations(1)->Unit(benchmark::kMillisecond);
