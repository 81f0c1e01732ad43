// What reading a page costs an agent: "page.text" of a small page over the Unix socket,
// against its two parts measured alone, "browser.capabilities" over the same socket
// (connect, token check, dispatch, answer) and a bare evaluateAgentJavaScript("1") in the
// same view. Acting on it too: "act.click" on the page's button with "wait" "none" over
// the same socket (target probe, then the click), to hold against the capabilities round
// trip and three bare evaluations. The main thread is the toolkit's, as in the browser; each request is sent
// from a helper thread while the main thread serves the page and the endpoint. Needs a
// display (run under xvfb-run -a dbus-run-session):
//
//   xvfb-run -a dbus-run-session build/bench/AgentPageReadingBenchmarks

#include "TestSupport/OneTabAgentWindow.hpp"
#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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
        char pattern[] = "/tmp/tavrin-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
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
void roundTrips(benchmark::State& state, const std::string& method,
                std::map<std::string, std::string> params = {}, const std::string& expected = {})
{
    auto& endpoint = setup();
    const std::string request =
        toJSON(BrowserAgentRequest{"bench", method, std::move(params), endpoint.registry->token()})
            .dump();
    const BrowserAgentClient::UnixSocket socket{endpoint.registry->socketPath()};
    for (auto _ : state) {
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

// Runs `script` in the page's agent world until it answers, once per iteration.
void evaluations(benchmark::State& state, const std::string& script)
{
    auto& engine = setup().window->engine();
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

// The two page scripts of a click without a wait, each alone in the same world.
void BM_TargetProbeScriptAlone(benchmark::State& state)
{
    evaluations(state, BrowserAgentService::targetProbeScript({"#press", ""}));
}

void BM_ClickScriptAlone(benchmark::State& state)
{
    evaluations(state, BrowserAgentService::actionScript(
                           "click", {"#press", ""}, {"bench", "act.click", {}, std::nullopt}));
}

} // namespace

BENCHMARK(BM_PageTextOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ActClickWithoutWaitOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ActClickWithoutWaitThroughService)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CapabilitiesOverUnixSocket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareEvaluateAgentJavaScript)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TargetProbeScriptAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ClickScriptAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
