// What a page observation costs against a bare walk of the same page: "page.observe"
// through the service (probe script, decoding, health) and a script that visits every
// element and reads its box and computed style, the least a full snapshot does. Pages
// come from bench/AgentBenchPage.hpp (500 to 8,000 controls), loaded from files in one
// shown view; both run in the same process, one after the other. Needs a display:
//
//   xvfb-run -a dbus-run-session build/bench/AgentObservationBenchmarks

#include "TestSupport/InertAgentWindowActions.hpp"
#include "AgentBenchPage.hpp"

#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace tavrin;

namespace {

constexpr const char* bareWalk = R"((() => {
  let visible = 0;
  for (const element of document.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    if (box.width > 0 && box.height > 0 && style.display !== 'none') {
      visible += 1;
    }
  }
  return String(visible);
})())";

// One window of one shown tab on a bench page.
class BenchWindow final : public testing::InertAgentWindowActions {
public:
    explicit BenchWindow(const std::filesystem::path& page)
    {
        tab_ = Tab::fresh(URL::parse("file://" + page.string()));
        state_.groups.front().tabs = {tab_};
        state_.groups.front().activeTabID = tab_.id;
        engine_ = WebKitTabController::create(tab_, WebKitEnvironment::incognito());
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 1200, 800);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(engine_->webView()));
        gtk_window_present(GTK_WINDOW(window_));
        if (!MainQueue::runUntil(
                [&] {
                    return engine_->navigationPhase() == NavigationPhase::finished &&
                           !engine_->tab().isLoading;
                },
                60)) {
            throw std::runtime_error("the bench page did not load");
        }
        tab_ = engine_->tab();
        state_.groups.front().tabs = {tab_};
    }

    UUID windowID() const override { return state_.id; }
    const BrowserWindowState& agentWindowState() const override { return state_; }
    std::optional<std::string> agentRightPanelName() const override { return std::nullopt; }
    std::optional<std::string> agentLeftPanelName() const override { return std::nullopt; }
    std::optional<UUID> agentElementFullscreenTabID() const override { return std::nullopt; }
    std::optional<Tab> focusedTab() const override { return tab_; }
    std::shared_ptr<BrowserEngine> controller(const Tab&) override { return engine_; }
    void publishAgentActivity(const BrowserAgentActivityEvent&) override {}
    std::uint64_t agentFocusSerial() const override { return 1; }

    WebKitTabController& engine() { return *engine_; }

private:
    Tab tab_;
    BrowserWindowState state_;
    std::shared_ptr<WebKitTabController> engine_;
    GtkWidget* window_ = nullptr;
};

// One window per page size, made on first use and kept for the run.
std::shared_ptr<BenchWindow> windowFor(int controls)
{
    static std::map<int, std::shared_ptr<BenchWindow>> windows;
    static const std::filesystem::path folder = [] {
        gtk_init();
        char pattern[] = "/tmp/tavrin-observe-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            throw std::runtime_error("mkdtemp failed");
        }
        return std::filesystem::path(pattern);
    }();
    auto& window = windows[controls];
    if (!window) {
        const auto page = folder / ("page-" + std::to_string(controls) + ".html");
        bench::writeAgentBenchPage(page, controls);
        window = std::make_shared<BenchWindow>(page);
    }
    return window;
}

void BM_PageObserve(benchmark::State& state)
{
    const auto window = windowFor(int(state.range(0)));
    BrowserAgentService service;
    const BrowserAgentWindows windows{window};
    for (auto _ : state) {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"bench", "page.observe", {}, std::nullopt}, windows, "",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        while (!answer) {
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!answer->ok) {
            state.SkipWithError("page.observe failed");
            break;
        }
    }
}

void BM_BareWalk(benchmark::State& state)
{
    auto& engine = windowFor(int(state.range(0)))->engine();
    for (auto _ : state) {
        bool answered = false;
        bool ok = false;
        engine.evaluateAgentJavaScript(bareWalk, [&](Result<std::string> result) {
            ok = bool(result);
            answered = true;
        });
        while (!answered) {
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!ok) {
            state.SkipWithError("the walk failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_PageObserve)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWalk)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
