// What a page observation costs against a bare walk of the same page: "page.observe"
// through the service (probe script, decoding, health) and a script that visits every
// element and reads its box and computed style, the least a full snapshot does. Pages
// come from bench/AgentBenchPage.hpp (500 to 8,000 controls), loaded from files in one
// shown view; all run in the same process, one after the other. On the same pages:
//   - BM_ActClickWithDefaultWait: "act.click" on a button with the default wait
//     ("meaningful"): probe, click, 0.35 s pause, observation, second probe. Its time is
//     the whole less the pause, to hold against two observations;
//   - BM_PageInspect: "page.inspect" through the service, against BM_InspectionBareWalk,
//     the least an inspection must do in one pass: the body's text, the visibility (box,
//     style, opacity) of every control, dialog and overlay, and of the landmarks, forms
//     and text blocks up to as many as an inspection reports, with their boxes, names and
//     texts;
//     BM_InspectionScriptAlone is the inspection's page script by itself.
// Needs a display:
//
//   scripts/run-bench build/bench/AgentObservationBenchmarks

#include "TestSupport/OneTabAgentWindow.hpp"
#include "AgentBenchPage.hpp"
#include "support/AgentBenchSupport.hpp"

#include "Application/Agent/BrowserAgentService.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace tavrin;

namespace {

// The pause of the default wait, left out of the action's time.
constexpr double actionPause = 0.35;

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

constexpr const char* inspectionBareWalk = R"((() => {
  const text = document.body ? document.body.innerText : '';
  const visible = (node) => {
    const box = node.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) return false;
    const style = getComputedStyle(node);
    return style.visibility !== 'hidden' && style.display !== 'none' &&
      !(Number(style.opacity) <= 0.01);
  };
  const counted = (selector) => {
    let count = 0;
    for (const element of document.querySelectorAll(selector)) {
      if (visible(element)) count += 1;
    }
    return count;
  };
  const firstVisible = (selector, limit, read) => {
    const found = [];
    for (const element of document.querySelectorAll(selector)) {
      if (found.length === limit) break;
      if (!visible(element)) continue;
      const value = read(element);
      if (value !== null) found.push(value);
    }
    return found;
  };
  // What each reported element is: its kind, a name as the snapshot's bare walk reads
  // one, and its box.
  const box = (element) => {
    const rect = element.getBoundingClientRect();
    const name = (element.getAttribute('aria-label') || element.textContent || '').trim();
    return [element.tagName, name.slice(0, 180), rect.x, rect.y, rect.width, rect.height];
  };
  const interactive = 'a[href],button,[role=button],input,textarea,select,[contenteditable=true]';
  return JSON.stringify({
    textLength: text.length,
    elements: document.getElementsByTagName('*').length,
    controls: counted(interactive),
    firstControls: firstVisible(interactive, 40, box),
    dialogs: counted('dialog,[role=dialog],[aria-modal=true]'),
    overlays: counted('[data-tavrin-overlay],.modal,.popover,.toast,[role=alert]'),
    landmarks: firstVisible('main,article,nav,aside,header,footer,section,h1,h2,[role=main],' +
      '[role=navigation],[role=banner],[role=contentinfo],[role=dialog],[aria-modal=true]', 30, box),
    forms: firstVisible('form', 12, box),
    blocks: firstVisible('h1,h2,h3,p,li,[role=alert]', 12, (element) => element.innerText || null),
  });
})())";

// One window of one shown tab on a bench page.
class BenchWindow final : public testing::OneTabAgentWindow {
public:
    explicit BenchWindow(const std::filesystem::path& page)
    {
        show(WebKitEnvironment::incognito(), URL::parse("file://" + page.string()), 1200, 800);
        if (!waitUntilLoaded(60)) {
            throw std::runtime_error("the bench page did not load");
        }
        tab_ = engine_->tab();
        state_.groups.front().tabs = {tab_};
    }
};

// One window per page size, made on first use and kept for the run.
std::shared_ptr<BenchWindow> windowFor(int controls)
{
    static std::map<int, std::shared_ptr<BenchWindow>> windows;
    static const std::filesystem::path folder = [] {
        gtk_init();
        return bench::temporaryFolder("tavrin-observe-bench");
    }();
    auto& window = windows[controls];
    if (!window) {
        const auto page = folder / ("page-" + std::to_string(controls) + ".html");
        bench::writeAgentBenchPage(page, controls);
        window = std::make_shared<BenchWindow>(page);
    }
    return window;
}

// One request through the service, served on this thread until it answers.
BrowserAgentResponse handled(BrowserAgentService& service, const BrowserAgentWindows& windows,
                             BrowserAgentRequest request)
{
    return bench::handledByService(service, request, windows);
}

void BM_PageObserve(benchmark::State& state)
{
    const auto window = windowFor(int(state.range(0)));
    BrowserAgentService service;
    const BrowserAgentWindows windows{window};
    for (auto _ : state) {
        if (!handled(service, windows, {"bench", "page.observe", {}, std::nullopt}).ok) {
            state.SkipWithError("page.observe failed");
            break;
        }
    }
}

void BM_ActClickWithDefaultWait(benchmark::State& state)
{
    const auto window = windowFor(int(state.range(0)));
    BrowserAgentService service;
    const BrowserAgentWindows windows{window};
    // The page's first button, "Action 1": it has no handler, so the page stays as it is.
    const BrowserAgentRequest request{"bench", "act.click", {{"selector", "button"}}, std::nullopt};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const BrowserAgentResponse answer = handled(service, windows, request);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!answer.ok || toJSON(answer, DateCoding::secondsSinceReferenceDate).dump().find(
                              "\"clicked\"") == std::string::npos) {
            state.SkipWithError("act.click failed");
            break;
        }
        state.SetIterationTime(elapsed - actionPause);
    }
}

void BM_PageInspect(benchmark::State& state)
{
    const auto window = windowFor(int(state.range(0)));
    BrowserAgentService service;
    const BrowserAgentWindows windows{window};
    for (auto _ : state) {
        if (!handled(service, windows, {"bench", "page.inspect", {}, std::nullopt}).ok) {
            state.SkipWithError("page.inspect failed");
            break;
        }
    }
}

// Runs `script` in the page's agent world until it answers, once per iteration.
void walks(benchmark::State& state, const std::string& script)
{
    auto& engine = windowFor(int(state.range(0)))->engine();
    for (auto _ : state) {
        bool answered = false;
        bool ok = false;
        engine.evaluateAgentJavaScript(script, [&](Result<std::string> result) {
            ok = bool(result);
            answered = true;
        });
        bench::turnMainContextUntil([&] { return answered; });
        if (!ok) {
            state.SkipWithError("the walk failed");
            break;
        }
    }
}

void BM_BareWalk(benchmark::State& state)
{
    walks(state, bareWalk);
}

void BM_InspectionBareWalk(benchmark::State& state)
{
    walks(state, inspectionBareWalk);
}

// The inspection's page script alone, in the same world: what the page side costs.
void BM_InspectionScriptAlone(benchmark::State& state)
{
    walks(state, BrowserAgentService::inspectionScript());
}

} // namespace

BENCHMARK(BM_PageObserve)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWalk)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ActClickWithDefaultWait)->Arg(500)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_PageInspect)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InspectionBareWalk)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InspectionScriptAlone)->Arg(500)->Arg(2000)->Arg(5000)->Arg(8000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
