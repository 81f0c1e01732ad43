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
        // In the run's own TMPDIR, which goes with the run however it ends.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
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

// Sends the request from a helper thread and serves the main context until it answers.
// One request over the socket from a client thread while this thread turns the main loop
// that answers it; the answer, or "" when the exchange failed.
std::string exchangeWhileTurning(const BrowserAgentClient::UnixSocket& socket, const std::string& request)
{
    std::atomic<bool> done = false;
    std::string answer;
    std::thread client([&] {
        try {
            answer = BrowserAgentClient::exchange(socket, request);
        } catch (const std::exception&) {
        }
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    client.join();
    return answer;
}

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
        std::optional<BrowserAgentResponse> answer;
        endpoint.registry->service().handle(
            request, windows, "", [&](BrowserAgentResponse response) { answer = std::move(response); });
        while (!answer) {
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!answer->ok) {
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
    using Clock = std::chrono::steady_clock;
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
        while (!answered) {
            g_main_context_iteration(nullptr, TRUE);
        }
    };
    Clock::duration clickTime{};
    Clock::duration yardstickTime{};
    exchange(click); // the helpers go with the first call of a document
    for (auto _ : state) {
        const auto started = Clock::now();
        const bool clicked = exchange(click);
        const auto between = Clock::now();
        const bool answered = exchange(capabilities);
        for (int round = 0; round < 3; ++round) {
            evaluate();
        }
        yardstickTime += Clock::now() - between;
        clickTime += between - started;
        if (!clicked || !answered) {
            state.SkipWithError("the endpoint did not answer ok");
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["click_us"] =
        std::chrono::duration<double, std::micro>(clickTime).count() / iterations;
    state.counters["yardstick_us"] =
        std::chrono::duration<double, std::micro>(yardstickTime).count() / iterations;
    state.counters["ratio"] = std::chrono::duration<double>(clickTime).count() /
                              std::chrono::duration<double>(yardstickTime).count();
}

// Runs `script` in the page's agent world until it answers, once per iteration. The
// agent's page helpers are installed first, as the first call in a document does.
void evaluations(benchmark::State& state, const std::string& script)
{
    auto& engine = setup().window->engine();
    bool installed = false;
    engine.evaluateAgentJavaScript(BrowserAgentService::agentHelpersInstallScript(),
                                   [&](Result<std::string>) { installed = true; });
    while (!installed) {
        g_main_context_iteration(nullptr, TRUE);
    }
    for (auto _ : state) {
        bool answered = false;
        engine.evaluateAgentJavaScript(script, [&](Result<std::string>) { answered = true; });
        while (!answered) {
            g_main_context_iteration(nullptr, TRUE);
        }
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
        std::vector<std::thread> clients;
        for (int i = 0; i < 12; ++i) {
            clients.emplace_back([&] {
                try {
                    const auto answer = BrowserAgentClient::exchange(socket, html);
                    failed += answer.find("\"ok\": true") == std::string::npos;
                } catch (const std::exception&) {
                    ++failed;
                }
                ++finished;
                g_main_context_wakeup(nullptr);
            });
        }
        clients.emplace_back([&] {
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
        while (finished < 13) {
            g_main_context_iteration(nullptr, TRUE);
        }
        for (auto& client : clients) {
            client.join();
        }
        longestFrame = std::max(longestFrame, frames.longest);
        if (failed > 0) {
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
    using Clock = std::chrono::steady_clock;
    auto& endpoint = setup();
    const BrowserAgentWindows windows{articleWindow(state.range(0))};
    auto read = [&](const std::string& method) {
        std::optional<BrowserAgentResponse> answer;
        endpoint.registry->service().handle(
            {"bench", method, {}, std::nullopt}, windows, "",
            [&](BrowserAgentResponse response) { answer = std::move(response); });
        while (!answer) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return answer->ok;
    };
    read("page.reader"); // the helpers go with the first call of a document
    Clock::duration readerTime{};
    Clock::duration textTime{};
    for (auto _ : state) {
        const auto started = Clock::now();
        const bool reader = read("page.reader");
        const auto between = Clock::now();
        const bool text = read("page.text");
        textTime += Clock::now() - between;
        readerTime += between - started;
        if (!reader || !text) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["reader_ms"] =
        std::chrono::duration<double, std::milli>(readerTime).count() / iterations;
    state.counters["text_ms"] =
        std::chrono::duration<double, std::milli>(textTime).count() / iterations;
    state.counters["ratio"] = std::chrono::duration<double>(readerTime).count() /
                              std::chrono::duration<double>(textTime).count();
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
