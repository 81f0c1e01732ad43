// What reading a page costs an agent: "page.text" of a small page over the Unix socket,
// against its two parts measured alone, "browser.capabilities" over the same socket
// (connect, token check, dispatch, answer) and a bare evaluateAgentJavaScript("1") in the
// same view. Acting on it too: "act.click" on the page's button with "wait" "none" over
// the same socket (target probe, then the click), to hold against the capabilities round
// trip and three bare evaluations. And "page.reader" against "page.text" of one article
// (headings, paragraphs, lists and tables) of 128 KB, 256 KB, 512 KB and 1 MB, alternated,
// through the service: the reader should stay within twice the text and double with the
// size. The main thread is the toolkit's, as in the browser; each request is sent
// from a helper thread while the main thread serves the page and the endpoint. Needs a
// display (scripts/run-bench gives it one).
//
// Beside big reads: twelve "page.html" of a page of 128 KB to 1 MB (x1 to x8) at once,
// while another agent lists tabs five times; "list_ms" is the median of those round trips
// and "frame_max_ms" the longest time between two frames of the window meanwhile:
//
//   scripts/run-bench build/bench/AgentPageReadingBenchmarks

#include "TestSupport/OneTabAgentWindow.hpp"
#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "support/AgentBenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tavrin;

namespace {

constexpr const char* smallPage =
    "data:text/html,<html><head><title>Small</title></head><body><h1>Small page</h1>"
    "<p>A paragraph of text for the agent to read.</p><p>Another one.</p>"
    "<button id=\"press\" onclick=\"this.dataset.presses=(+this.dataset.presses||0)+1\">"
    "Press</button></body></html>";

// One window of one shown tab, registered with a registry in a temporary folder.
class PageWindow final : public testing::OneTabAgentWindow {
public:
    PageWindow()
    {
        gtk_init();
        show(WebKitEnvironment::incognito(), URL::parse(smallPage));
        if (!waitUntilLoaded(30)) {
            throw std::runtime_error("the page did not load");
        }
    }
};

struct Setup {
    Setup()
    {
        folder = bench::temporaryFolder("tavrin-bench");
        window = std::make_shared<PageWindow>();
        registry = std::make_unique<BrowserAgentRegistry>(folder / "Tavrin",
                                                          testing::freeTCPPort());
        registry->registerWindow(window);
    }
    std::filesystem::path folder;
    std::shared_ptr<PageWindow> window;
    std::unique_ptr<BrowserAgentRegistry> registry;
};

Setup& setup()
{
    static Setup shared;
    return shared;
}

using bench::exchangeWhileTurning;

void roundTrips(benchmark::State& state, const std::string& method,
                std::map<std::string, std::string> params = {}, const std::string& expected = {})
{
    auto& endpoint = setup();
    const std::string request =
        toJSON(BrowserAgentRequest{"bench", method, std::move(params), endpoint.registry->token()})
            .dump();
    const BrowserAgentClient::UnixSocket socket{endpoint.registry->socketPath()};
    for (auto _ : state) {
        const std::string answer = exchangeWhileTurning(socket, request);
        if (answer.find("\"ok\": true") == std::string::npos ||
            answer.find(expected) == std::string::npos) {
            state.SkipWithError("the endpoint did not answer ok");
            break;
        }
    }
}

void BM_PageTextOverUnixSocket(benchmark::State& state)
{
    roundTrips(state, "page.text");
}

void BM_CapabilitiesOverUnixSocket(benchmark::State& state)
{
    roundTrips(state, "browser.capabilities");
}

void BM_ActClickWithoutWaitOverUnixSocket(benchmark::State& state)
{
    roundTrips(state, "act.click", {{"selector", "#press"}, {"wait", "none"}},
               "\"clicked\"");
}

// The same click handed to the service directly, without the socket.
void BM_ActClickWithoutWaitThroughService(benchmark::State& state)
{
    auto& endpoint = setup();
    const BrowserAgentRequest request{"bench", "act.click", {{"selector", "#press"}, {"wait", "none"}},
                                      std::nullopt};
    const BrowserAgentWindows windows{endpoint.window};
    for (auto _ : state) {
        if (!bench::handledByService(endpoint.registry->service(), request, windows).ok) {
            state.SkipWithError("act.click failed");
            break;
        }
    }
}

// "act.click" with "wait" "none" over the socket against its yardstick, alternated in
// each iteration: a "browser.capabilities" round trip plus three bare evaluations.
// "ratio" is the click's time as a multiple of the yardstick's.
void BM_ActClickAgainstCapabilitiesAndThreeEvaluations(benchmark::State& state)
{
    auto& endpoint = setup();
    const BrowserAgentClient::UnixSocket socket{endpoint.registry->socketPath()};
    auto encoded = [&](const std::string& method, std::map<std::string, std::string> params) {
        return toJSON(BrowserAgentRequest{"bench", method, std::move(params),
                                          endpoint.registry->token()})
            .dump();
    };
    const std::string click = encoded("act.click", {{"selector", "#press"}, {"wait", "none"}});
    const std::string capabilities = encoded("browser.capabilities", {});
    auto exchange = [&](const std::string& request) {
        return exchangeWhileTurning(socket, request).find("\"ok\": true") != std::string::npos;
    };
    auto& engine = endpoint.window->engine();
    auto evaluate = [&] {
        bool answered = false;
        engine.evaluateAgentJavaScript("1", [&](Result<std::string>) { answered = true; });
        bench::turnMainContextUntil([&] { return answered; });
    };
    bench::TimesInTurns<std::micro> times;
    exchange(click); // the helpers go with the first call of a document
    for (auto _ : state) {
        const bool clicked = times.first([&] { return exchange(click); });
        const bool answered = times.second([&] {
            const bool listed = exchange(capabilities);
            for (int round = 0; round < 3; ++round) {
                evaluate();
            }
            return listed;
        });
        if (!clicked || !answered) {
            state.SkipWithError("the endpoint did not answer ok");
            break;
        }
    }
    times.report(state, "click_us", "yardstick_us");
}

// Runs `script` in the page's agent world until it answers, once per iteration. The
// agent's page helpers are installed first, as the first call in a document does.
void evaluations(benchmark::State& state, const std::string& script)
{
    auto& engine = setup().window->engine();
    bool installed = false;
    engine.evaluateAgentJavaScript(BrowserAgentService::agentHelpersInstallScript(),
                                   [&](Result<std::string>) { installed = true; });
    bench::turnMainContextUntil([&] { return installed; });
    for (auto _ : state) {
        bool answered = false;
        engine.evaluateAgentJavaScript(script, [&](Result<std::string>) { answered = true; });
        bench::turnMainContextUntil([&] { return answered; });
    }
}

void BM_BareEvaluateAgentJavaScript(benchmark::State& state)
{
    evaluations(state, "1");
}

// The page scripts of a click without a wait, alone in the same world: the target probe,
// and the probe with the click (the one evaluation "act.click" makes).
void BM_TargetProbeScriptAlone(benchmark::State& state)
{
    evaluations(state, BrowserAgentService::targetProbeScript({"#press", ""}));
}

void BM_ClickScriptAlone(benchmark::State& state)
{
    evaluations(state, BrowserAgentService::probedActionScript(
                           "click", {"#press", ""}, {"bench", "act.click", {}, std::nullopt}));
}

// A second window, registered with the same endpoint, whose one tab shows a page of
// paragraphs of about `bytes` bytes from a file.
class BigPageWindow final : public testing::OneTabAgentWindow {
public:
    explicit BigPageWindow(std::size_t bytes)
    {
        auto& endpoint = setup();
        const auto path = endpoint.folder / ("page-" + std::to_string(bytes) + ".html");
        std::string page = "<!doctype html><html><head><title>Big</title></head><body>\n";
        for (int row = 0; page.size() < bytes; ++row) {
            page += "<p class=\"row\">Paragraph " + std::to_string(row) +
                    " with <a href=\"#a" + std::to_string(row) +
                    "\">a link</a> and words &amp; more words to read.</p>\n";
        }
        page += "</body></html>";
        std::ofstream(path) << page;
        show(WebKitEnvironment::incognito(), URL::parse("file://" + path.string()), 800, 600);
        if (!waitUntilLoaded(60)) {
            throw std::runtime_error("the big page did not load");
        }
    }
};

std::shared_ptr<BigPageWindow> bigPageWindow(std::size_t bytes)
{
    static std::map<std::size_t, std::shared_ptr<BigPageWindow>> windows;
    auto& window = windows[bytes];
    if (!window) {
        window = std::make_shared<BigPageWindow>(bytes);
        setup().registry->registerWindow(window);
    }
    return window;
}

// An article of about `bytes`: sections of a heading, paragraphs, a list and a table.
std::string article(std::size_t bytes)
{
    const std::string words = "river lantern quiet harbor meadow signal copper window orbit "
                              "thread garden marble summit pocket ember canvas";
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Article"
                       "</title></head><body><nav>Home About</nav><article>\n";
    for (int section = 1; html.size() < bytes; ++section) {
        html += "<h2>Section " + std::to_string(section) + "</h2>\n";
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            html += "<p>" + words + " <a href=\"#" + std::to_string(section) + "\">more</a> " +
                    words + ".</p>\n";
        }
        html += "<ul><li>" + words + "</li><li>" + words + "</li></ul>\n<table><tr><td>" +
                std::to_string(section) + "</td><td>" + words + "</td></tr></table>\n";
    }
    return html + "</article></body></html>\n";
}

// A window of one shown tab holding the article of `bytes`, loaded from a file.
std::shared_ptr<testing::OneTabAgentWindow> articleWindow(std::int64_t bytes)
{
    static std::map<std::int64_t, std::shared_ptr<testing::OneTabAgentWindow>> windows;
    auto& window = windows[bytes];
    if (!window) {
        const auto path = setup().folder / ("article-" + std::to_string(bytes) + ".html");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << article(std::size_t(bytes));
        window = std::make_shared<testing::OneTabAgentWindow>();
        window->show(WebKitEnvironment::incognito(), URL::parse("file://" + path.string()),
                     1200, 800);
        if (!window->waitUntilLoaded(60)) {
            throw std::runtime_error("the article did not load");
        }
    }
    return window;
}

// Range: the page in units of 128 KB (1, 2, 4, 8).
void BM_TabsListBesideTwelvePageHTML(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& endpoint = setup();
    const auto window = bigPageWindow(static_cast<std::size_t>(state.range(0)) * 128 * 1024);
    const BrowserAgentClient::UnixSocket socket{endpoint.registry->socketPath()};
    const std::string html =
        toJSON(BrowserAgentRequest{"html", "page.html",
                                   {{"id", window->tab().id.uuidString()}, {"maxBytes", "1000000"}},
                                   endpoint.registry->token()})
            .dump();
    const std::string list =
        toJSON(BrowserAgentRequest{"list", "tabs.list", {}, endpoint.registry->token()}).dump();

    // The frame clock ticks while the callback stands; the gaps are how long the window
    // could not draw.
    struct Frames {
        gint64 last = 0;
        gint64 longest = 0;
    } frames;
    const guint tick = gtk_widget_add_tick_callback(
        GTK_WIDGET(window->engine().webView()),
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* frames = static_cast<Frames*>(data);
            const gint64 now = g_get_monotonic_time();
            if (frames->last != 0) {
                frames->longest = std::max(frames->longest, now - frames->last);
            }
            frames->last = now;
            return G_SOURCE_CONTINUE;
        },
        &frames, nullptr);

    std::vector<double> listTimes;
    gint64 longestFrame = 0;
    for (auto _ : state) {
        std::atomic<int> finished = 0;
        std::atomic<int> failed = 0;
        bench::ClientCrowd readers(12, socket, html, [](const std::string& answer) {
            return answer.find("\"ok\": true") != std::string::npos;
        });
        std::thread lister([&] {
            for (int round = 0; round < 5; ++round) {
                const auto started = Clock::now();
                try {
                    const auto answer = BrowserAgentClient::exchange(socket, list);
                    failed += answer.find("\"ok\": true") == std::string::npos;
                } catch (const std::exception&) {
                    ++failed;
                }
                listTimes.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            }
            ++finished;
            g_main_context_wakeup(nullptr);
        });
        frames.last = 0;
        frames.longest = 0;
        bench::turnMainContextUntil([&] { return readers.finished() + finished == 13; });
        readers.join();
        lister.join();
        longestFrame = std::max(longestFrame, frames.longest);
        if (failed + readers.failed() > 0) {
            state.SkipWithError("an answer was missing or failed");
            break;
        }
    }
    gtk_widget_remove_tick_callback(GTK_WIDGET(window->engine().webView()), tick);
    std::sort(listTimes.begin(), listTimes.end());
    state.counters["list_ms"] = listTimes.empty() ? 0 : listTimes[listTimes.size() / 2];
    state.counters["frame_max_ms"] = static_cast<double>(longestFrame) / 1000.0;
}

void BM_ReaderAgainstText(benchmark::State& state)
{
    auto& endpoint = setup();
    const BrowserAgentWindows windows{articleWindow(state.range(0))};
    auto read = [&](const std::string& method) {
        return bench::handledByService(endpoint.registry->service(),
                                       {"bench", method, {}, std::nullopt}, windows)
            .ok;
    };
    read("page.reader"); // the helpers go with the first call of a document
    bench::TimesInTurns<std::milli> times;
    for (auto _ : state) {
        const bool reader = times.first([&] { return read("page.reader"); });
        const bool text = times.second([&] { return read("page.text"); });
        if (!reader || !text) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    times.report(state, "reader_ms", "text_ms");
}

} // namespace

BENCHMARK(BM_ReaderAgainstText)
    ->ArgName("bytes")
    ->Arg(131'072)
    ->Arg(262'144)
    ->Arg(524'288)
    ->Arg(1'048'576)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_PageTextOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TabsListBesideTwelvePageHTML)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ActClickWithoutWaitOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ActClickWithoutWaitThroughService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CapabilitiesOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareEvaluateAgentJavaScript)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TargetProbeScriptAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ClickScriptAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ActClickAgainstCapabilitiesAndThreeEvaluations)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(500);
