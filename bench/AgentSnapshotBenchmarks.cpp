// What a page snapshot costs an agent on pages of 500 to 8,000 controls (about 1.8k to
// 28k elements, bench/AgentBenchPage.hpp):
//   - BM_PageSnapshot: "page.snapshot" from the service's dispatch to the encoded answer;
//   - BM_BareWalk: one pass over the same page in the same view and the same world (role,
//     name from one label map, a reference per visible interactive element);
//   - BM_FairFloor: the bare walk, then the rendered text (innerText) of the elements a
//     snapshot reports and of the body: the walk reads no rendered text, and a snapshot
//     must, so this is the floor a snapshot is held against;
//   - BM_SnapshotScriptAlone: the snapshot's page script by itself, in the same world;
//   - BM_SnapshotAgainstBareWalk, BM_SnapshotAgainstFairFloor: the snapshot and the walk
//     or the floor alternated in one run, with their ratio (the latter the ratio of the
//     medians of 20 alternated pairs, repeated 5 times with the load average of each:
//     read the medians);
//   - BM_SnapshotServiceSide: what the service does with the script's answer (decoding,
//     references, the encoded answer), on the UI thread;
//   - BM_FirstSnapshotOfFreshPage: the first snapshot right after the page loaded again;
//   - BM_SnapshotVariantsAlternated: this build's snapshot, another build's page helpers
//     (TAVRIN_BENCH_OTHER_HELPERS) and the floor alternated call by call, with the run
//     time of every thread of both processes per call (the web process's compiler and
//     collector threads among them), with the ratios of the first 40 rounds beside;
//   - BM_SnapshotWarmUpInFreshPages: calls 1 to 40 (TAVRIN_BENCH_CALLS for more) of the
//     snapshot and the floor alternated in freshly loaded pages, medians per call index of
//     the page script, the web process's threads and the service's reading and writing.
// The encoded answer is the text the agent server sends (encodeBrowserAgentResponse:
// pretty-printed, keys sorted), which is what an agent receives and pays for. The counters
// give the page's element count and the answer's bytes. A page's window is measured only
// once its UI thread went still after the load (a long page goes on being drawn for
// seconds). Needs a display:
//
//   scripts/run-bench build/bench/AgentSnapshotBenchmarks
// The snapshots of 500 and 2,000 controls against their floor alone, a minute or two:
//   scripts/run-bench build/bench/AgentSnapshotBenchmarks \
//       --benchmark_filter='SnapshotAgainstFairFloor/(500|2000)/'

#include "TestSupport/OneTabAgentWindow.hpp"
#include "AgentBenchPage.hpp"
#include "support/AgentBenchSupport.hpp"

#include "Application/Agent/BrowserAgentService.hpp"
#include "EmbeddedResources.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

// The floor: what any snapshot must do at least, in one pass.
constexpr const char* bareWalk = R"((() => {
  const labels = new Map();
  for (const label of document.querySelectorAll('label')) {
    const control = label.control;
    if (control) labels.set(control, (labels.get(control) || '') + label.textContent);
  }
  const interactive = 'a[href],button,input,select,textarea,[role=button],[role=tab]';
  const found = [];
  let next = 0;
  for (const element of document.querySelectorAll(interactive)) {
    if (!element.checkVisibility()) continue;
    next += 1;
    found.push({
      ref: 'e' + next,
      role: element.getAttribute('role') || element.tagName.toLowerCase(),
      name: (element.getAttribute('aria-label') || labels.get(element) ||
             element.textContent || '').trim().slice(0, 240),
    });
  }
  return JSON.stringify(found);
})())";

// The floor with the rendered text a snapshot reports: the walk, then the innerText of the
// first 80 elements of each list a snapshot reports and of the body. It answers what the
// walk answers: a snapshot's own answer is held against the walk's.
const std::string fairFloor = std::string("(() => {\n  const walk = ") + bareWalk + R"(;
  const lists = ['h1,h2,h3',
    'main,article,nav,aside,section,[role=main],[role=navigation],[role=dialog],[role=banner],[role=contentinfo]',
    'a[href]', 'button,[role=button],input[type=button],input[type=submit]',
    'input,textarea,select,[contenteditable=true]', 'form', 'dialog,[role=dialog],[aria-modal=true]'];
  let read = 0;
  for (const selector of lists) {
    const found = document.querySelectorAll(selector);
    for (let index = 0; index < found.length && index < 80; index += 1) {
      read += String(found[index].innerText || '').length;
    }
  }
  read += document.body.innerText.length;
  return read > 0 ? walk : '';
})())";

// A shown tab of the bench page of `controls` controls, loaded from a file.
class BenchWindow final : public testing::OneTabAgentWindow {
public:
    explicit BenchWindow(int controls)
    {
        gtk_init();
        folder_ = bench::temporaryFolder("tavrin-snapshot-bench");
        const auto file = folder_ / "page.html";
        bench::writeAgentBenchPage(file, controls);
        address_ = URL::fileURL(file);
        show(WebKitEnvironment::incognito(), address_, 1024, 768);
        waitFor(address_);
        elements_ = std::stoll(evaluate("String(document.getElementsByTagName('*').length)"));
        waitUntilStill();
    }
    ~BenchWindow() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Loads the page again under a new query, so nothing of the last load is reused.
    void loadFresh(int serial)
    {
        const auto fresh = URL::parse(address_->absoluteString() + "?fresh=" +
                                      std::to_string(serial));
        engine_->navigate(*fresh);
        waitFor(fresh);
    }

    std::int64_t elements() const { return elements_; }

    // Waits until the UI thread has been all but idle for two seconds: for several
    // seconds after a long page loaded, the window goes on drawing it in bursts (on a
    // software rasteriser, compiling its shaders first), and that work would weigh on
    // whatever is measured first.
    void waitUntilStill()
    {
        using Clock = std::chrono::steady_clock;
        const auto threadTime = [] {
            timespec now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        constexpr auto window = std::chrono::milliseconds(250);
        constexpr int stillWindows = 8;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        for (int still = 0; still < stillWindows;) {
            if (Clock::now() >= deadline) {
                throw std::runtime_error("the bench window never went still");
            }
            const auto busyBefore = threadTime();
            const auto end = Clock::now() + window;
            MainQueue::runUntil([&] { return Clock::now() >= end; }, 1);
            still = threadTime() - busyBefore < window / 20 ? still + 1 : 0;
        }
    }

private:

    void waitFor(const std::optional<URL>& address)
    {
        const bool loaded = MainQueue::runUntil(
            [&] {
                const auto& tab = engine_->tab();
                return engine_->navigationPhase() == NavigationPhase::finished &&
                       !tab.isLoading && tab.url && address &&
                       tab.url->absoluteString() == address->absoluteString();
            },
            60);
        if (!loaded) {
            throw std::runtime_error("the bench page did not load");
        }
    }

    std::filesystem::path folder_;
    std::optional<URL> address_;
    std::int64_t elements_ = 0;
};

std::shared_ptr<BenchWindow> window(int controls)
{
    static std::map<int, std::shared_ptr<BenchWindow>> windows;
    auto& entry = windows[controls];
    if (!entry) {
        entry = std::make_shared<BenchWindow>(controls);
    }
    return entry;
}

// One "page.snapshot" through the service, to the answer's text as the agent server sends
// it; its size in bytes.
std::size_t snapshotOnce(BrowserAgentService& service, const std::shared_ptr<BenchWindow>& page)
{
    const BrowserAgentResponse response = bench::handledByService(
        service, {"bench", "page.snapshot", {}, std::nullopt}, {page}, "/run/bench.sock");
    return response.ok ? encodeBrowserAgentResponse(response).size() : 0;
}

using bench::loadAverage;
using bench::median;

void setCounters(benchmark::State& state, const BenchWindow& page, std::size_t bytes)
{
    state.counters["elements"] = static_cast<double>(page.elements());
    state.counters["answerBytes"] = static_cast<double>(bytes);
}

void BM_PageSnapshot(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    BrowserAgentService service;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = snapshotOnce(service, page);
        if (bytes == 0) {
            state.SkipWithError("the snapshot failed");
            break;
        }
    }
    setCounters(state, *page, bytes);
}

void BM_BareWalk(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = page->evaluate(bareWalk).size();
    }
    setCounters(state, *page, bytes);
}

void BM_FairFloor(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = page->evaluate(fairFloor).size();
    }
    setCounters(state, *page, bytes);
}

// The snapshot's page script alone, in the same world: what the page side costs.
void BM_SnapshotScriptAlone(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    const std::string script = BrowserAgentService::snapshotScript();
    page->evaluate(BrowserAgentService::agentHelpersInstallScript());
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = page->evaluate(script).size();
    }
    setCounters(state, *page, bytes);
}

// The body's innerText alone, in the same world: the part of a snapshot that reads the
// page's whole text.
void BM_BodyInnerTextAlone(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = page->evaluate("String(document.body.innerText.length)").size();
    }
    setCounters(state, *page, bytes);
}

// A snapshot and a bare walk of the same page, one after the other in each iteration, so
// that whatever else the machine does weighs on both alike; "ratio" is the snapshot's
// time as a multiple of the walk's.
void BM_SnapshotAgainstBareWalk(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    BrowserAgentService service;
    bench::TimesInTurns<std::milli> times;
    std::size_t bytes = 0;
    snapshotOnce(service, page); // the helpers go with the first call of a document
    for (auto _ : state) {
        bytes = times.first([&] { return snapshotOnce(service, page); });
        times.second([&] { page->evaluate(bareWalk); });
        if (bytes == 0) {
            state.SkipWithError("the snapshot failed");
            break;
        }
    }
    times.report(state, "snapshot_ms", "walk_ms");
    setCounters(state, *page, bytes);
}

// A snapshot and the fair floor of the same page, alternated as above. Each repetition
// gives its ratio; with a busy machine only the medians over the repetitions mean much.
// The pairs' order turns every iteration, so neither side always runs right after the
// other; "ratio" is the median snapshot over the median floor, "load" the machine's load
// average when the repetition began.
void BM_SnapshotAgainstFairFloor(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto page = window(static_cast<int>(state.range(0)));
    state.counters["load"] = loadAverage();
    BrowserAgentService service;
    std::vector<double> snapshotTimes;
    std::vector<double> floorTimes;
    std::size_t bytes = 0;
    snapshotOnce(service, page);
    const auto timed = [](const auto& step) {
        const auto started = Clock::now();
        step();
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    bool snapshotFirst = true;
    for (auto _ : state) {
        const auto snapshot = [&] { bytes = snapshotOnce(service, page); };
        const auto floor = [&] { page->evaluate(fairFloor); };
        if (snapshotFirst) {
            snapshotTimes.push_back(timed(snapshot));
            floorTimes.push_back(timed(floor));
        } else {
            floorTimes.push_back(timed(floor));
            snapshotTimes.push_back(timed(snapshot));
        }
        snapshotFirst = !snapshotFirst;
        if (bytes == 0) {
            state.SkipWithError("the snapshot failed");
            break;
        }
    }
    state.counters["snapshot_ms"] = median(snapshotTimes);
    state.counters["floor_ms"] = median(floorTimes);
    state.counters["ratio"] = median(snapshotTimes) / median(floorTimes);
    setCounters(state, *page, bytes);
}

// The service's side of a snapshot alone: the script's answer decoded, given its
// references and encoded as the agent server sends it.
void BM_SnapshotServiceSide(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    page->evaluate(BrowserAgentService::agentHelpersInstallScript());
    const std::string answer = page->evaluate(BrowserAgentService::snapshotScript());
    BrowserAgentService service;
    const UUID tabID = page->tab().id;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto response = BrowserAgentResponse::success(
            std::string("bench"), BrowserAgentValue::snapshot(service.snapshot(answer, tabID)));
        bytes = encodeBrowserAgentResponse(response).size();
    }
    setCounters(state, *page, bytes);
}

// The threads of this process and of every process it started (the web process among
// them), each with its run time so far in nanoseconds (schedstat), by "process/thread"
// name: what each thread worked while a call ran.
class ThreadClock {
public:
    ThreadClock() { findProcesses(::getpid()); }

    std::map<std::string, double> now() const
    {
        std::map<std::string, double> times;
        for (const auto& [pid, name] : processes_) {
            std::error_code ignored;
            const auto folder = "/proc/" + std::to_string(pid) + "/task";
            for (const auto& task : std::filesystem::directory_iterator(folder, ignored)) {
                std::ifstream comm(task.path() / "comm");
                std::string thread;
                std::getline(comm, thread);
                std::ifstream schedstat(task.path() / "schedstat");
                double ran = 0;
                schedstat >> ran;
                // By thread id too: a worker that ends takes its time with it, so only
                // threads seen at both ends of a span count.
                times[name + "/" + thread + "#" + task.path().filename().string()] = ran;
            }
        }
        return times;
    }

private:
    void findProcesses(int pid)
    {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        processes_.emplace_back(pid, pid == ::getpid() ? "ui" : name);
        std::error_code ignored;
        const auto folder = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(folder, ignored)) {
            std::ifstream children(task.path() / "children");
            int child = 0;
            while (children >> child) {
                findProcesses(child);
            }
        }
    }

    std::vector<std::pair<int, std::string>> processes_;
};

// The snapshot with this build's helpers and with another build's (the helpers' source
// in the file TAVRIN_BENCH_OTHER_HELPERS, installed under a key of their own), each as
// the page script and the service's reading and writing of its answer, and the fair
// floor, alternated call by call (each of the six orders in turn). Gives the medians of
// wall time, and prints for each kind the mean run time per call of every thread that
// worked, during the call and in the 20 ms after it. Without the file, the other helpers
// are this build's under another key.
//   TAVRIN_BENCH_OTHER_HELPERS=/tmp/old-helpers.js scripts/run-bench \
//       build/bench/AgentSnapshotBenchmarks --benchmark_filter='SnapshotVariantsAlternated/500'
void BM_SnapshotVariantsAlternated(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto page = window(static_cast<int>(state.range(0)));
    state.counters["load"] = loadAverage();
    std::string otherInstall = BrowserAgentService::agentHelpersInstallScript();
    if (const char* file = std::getenv("TAVRIN_BENCH_OTHER_HELPERS")) {
        std::ifstream in(file);
        const std::string other((std::istreambuf_iterator<char>(in)), {});
        const std::string helpers(resources::agent_helpers_js);
        otherInstall.replace(otherInstall.find(helpers), helpers.size(), other);
    }
    const auto renamed = [](std::string text) {
        const std::string key = "tavrin.agent.helpers'";
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), "tavrin.agent.helpers.other'");
            at += key.size();
        }
        return text;
    };
    const std::string thisCall = BrowserAgentService::snapshotScript();
    const std::string otherCall = renamed(thisCall);
    page->evaluate(BrowserAgentService::agentHelpersInstallScript());
    page->evaluate(renamed(otherInstall));
    BrowserAgentService service;
    const UUID tabID = page->tab().id;
    std::size_t thisBytes = 0;
    std::size_t otherBytes = 0;
    const auto through = [&](const std::string& call) {
        const std::string answer = page->evaluate(call);
        const auto response = BrowserAgentResponse::success(
            std::string("bench"), BrowserAgentValue::snapshot(service.snapshot(answer, tabID)));
        return encodeBrowserAgentResponse(response);
    };
    if (const char* dump = std::getenv("TAVRIN_BENCH_DUMP")) {
        std::ofstream(std::string(dump) + ".this.raw") << page->evaluate(thisCall);
        std::ofstream(std::string(dump) + ".other.raw") << page->evaluate(otherCall);
        std::ofstream(std::string(dump) + ".this.answer") << through(thisCall);
        std::ofstream(std::string(dump) + ".other.answer") << through(otherCall);
    }
    const char* names[] = {"this", "other", "floor"};
    const std::function<void()> kinds[] = {
        [&] { thisBytes = through(thisCall).size(); },
        [&] { otherBytes = through(otherCall).size(); },
        [&] { page->evaluate(fairFloor); },
    };
    std::vector<double> times[3];
    std::map<std::string, double> during[3];
    std::map<std::string, double> after[3];
    const ThreadClock clock;
    int round = 0;
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            // Every order of the three in turn, so each kind follows each other alike.
            static constexpr int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                                 {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
            const int kind = orders[round % 6][step];
            const auto before = clock.now();
            const auto started = Clock::now();
            kinds[kind]();
            times[kind].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            const auto ended = clock.now();
            const auto end = Clock::now() + std::chrono::milliseconds(20);
            MainQueue::runUntil([&] { return Clock::now() >= end; }, 1);
            const auto later = clock.now();
            const auto name = [](const std::string& thread) {
                return thread.substr(0, thread.rfind('#'));
            };
            for (const auto& [thread, ran] : ended) {
                during[kind][name(thread)] +=
                    ran - (before.contains(thread) ? before.at(thread) : 0);
            }
            for (const auto& [thread, ran] : later) {
                after[kind][name(thread)] +=
                    ran - (ended.contains(thread) ? ended.at(thread) : 0);
            }
        }
        ++round;
    }
    const double rounds = std::max(1, round);
    for (int kind = 0; kind < 3; ++kind) {
        state.counters[std::string(names[kind]) + "_ms"] = median(times[kind]);
        std::fprintf(stderr, "%s: median %.3f ms\n", names[kind], median(times[kind]));
        for (const auto& [thread, ran] : after[kind]) {
            during[kind][thread] += 0;
        }
        for (const auto& [thread, ran] : during[kind]) {
            const double afterUs = after[kind][thread] / rounds / 1000;
            if (ran / rounds / 1000 >= 5 || afterUs >= 5) {
                std::fprintf(stderr, "  %-40s during %8.1f us  after %8.1f us\n", thread.c_str(),
                             ran / rounds / 1000, afterUs);
            }
        }
    }
    // The first 40 rounds alone: the page is fresh when the run begins, and the engine's
    // compilers take a number of calls to settle.
    const auto first = [&](int kind) {
        const auto& all = times[kind];
        return median(std::vector<double>(all.begin(), all.begin() + std::min<std::size_t>(40, all.size())));
    };
    state.counters["this_first40_ratio"] = first(0) / first(2);
    state.counters["other_first40_ratio"] = first(1) / first(2);
    state.counters["this_ratio"] = median(times[0]) / median(times[2]);
    state.counters["other_ratio"] = median(times[1]) / median(times[2]);
    state.counters["this_bytes"] = static_cast<double>(thisBytes);
    state.counters["other_bytes"] = static_cast<double>(otherBytes);
}

// The run time so far, in nanoseconds, of the web process's main thread, of its other
// threads together (compilers, collector, IPC), and of this thread.
struct ProcessTimes {
    double webMain = 0;
    double webOthers = 0;
    double ui = 0;
};

class WebProcessClock {
public:
    WebProcessClock() { find(::getpid()); }

    ProcessTimes now() const
    {
        ProcessTimes times;
        if (web_ > 0) {
            std::error_code ignored;
            const auto folder = "/proc/" + std::to_string(web_) + "/task";
            for (const auto& task : std::filesystem::directory_iterator(folder, ignored)) {
                std::ifstream schedstat(task.path() / "schedstat");
                double ran = 0;
                schedstat >> ran;
                (task.path().filename().string() == std::to_string(web_) ? times.webMain
                                                                         : times.webOthers) += ran;
            }
        }
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        times.ui = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
        return times;
    }

    bool found() const { return web_ > 0; }

private:
    void find(int pid)
    {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("WebKitWebProces")) {
            web_ = pid; // the last one started: the page's
        }
        std::error_code ignored;
        const auto folder = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(folder, ignored)) {
            std::ifstream children(task.path() / "children");
            int child = 0;
            while (children >> child) {
                find(child);
            }
        }
    }

    int web_ = 0;
};

// How a snapshot and the floor settle over their first calls in a fresh page: the page
// loaded again under a new query (a new document, so the helpers are installed again and
// the engine's compilers start over), then calls 1 to 40 of each, alternated (the order
// turned every call and every page), on TAVRIN_BENCH_PAGES pages (6 unless told). Prints,
// for each call index, the medians over the pages of: the snapshot's page script (wall,
// the web process's main thread, its other threads), the service's reading and writing of
// the answer (wall, the UI thread), and the floor's (wall, main thread, other threads).
void BM_SnapshotWarmUpInFreshPages(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto page = window(static_cast<int>(state.range(0)));
    state.counters["load"] = loadAverage();
    const int pages = std::getenv("TAVRIN_BENCH_PAGES") ? std::atoi(std::getenv("TAVRIN_BENCH_PAGES")) : 6;
    const int calls = std::max(
        40, std::getenv("TAVRIN_BENCH_CALLS") ? std::atoi(std::getenv("TAVRIN_BENCH_CALLS")) : 40);
    enum Column { scriptWall, scriptMain, scriptOthers, serviceWall, serviceUI, wholeWall,
                  floorWall, floorMain, floorOthers, columns };
    const char* headings[] = {"script", "s.main", "s.other", "service", "s.ui", "snapshot",
                              "floor", "f.main", "f.other"};
    std::vector<std::vector<double>> values(calls * columns);
    const std::string call = BrowserAgentService::snapshotScript();
    const std::string install = BrowserAgentService::agentHelpersInstallScript();
    std::size_t bytes = 0;
    std::size_t answerChars = 0;
    int serial = 0;
    const auto ms = [](Clock::duration span) {
        return std::chrono::duration<double, std::milli>(span).count();
    };
    for (auto _ : state) {
        for (int fresh = 0; fresh < pages; ++fresh) {
            page->loadFresh(1000 + ++serial);
            page->waitUntilStill();
            const WebProcessClock clock;
            if (!clock.found()) {
                state.SkipWithError("no web process found");
                return;
            }
            BrowserAgentService service;
            const UUID tabID = page->tab().id;
            for (int index = 0; index < calls; ++index) {
                const bool snapshotFirst = (index + fresh) % 2 == 0;
                for (int side = 0; side < 2; ++side) {
                    const bool snapshot = (side == 0) == snapshotFirst;
                    const auto at = [&](Column column) -> std::vector<double>& {
                        return values[index * columns + column];
                    };
                    const auto before = clock.now();
                    const auto started = Clock::now();
                    if (snapshot) {
                        const std::string answer =
                            page->evaluate(index == 0 ? install + call : call);
                        const auto evaluated = Clock::now();
                        const auto between = clock.now();
                        const auto serviceStarted = Clock::now();
                        const auto response = BrowserAgentResponse::success(
                            std::string("bench"),
                            BrowserAgentValue::snapshot(service.snapshot(answer, tabID)));
                        bytes = encodeBrowserAgentResponse(response).size();
                        answerChars = answer.size();
                        const auto ended = Clock::now();
                        const auto after = clock.now();
                        at(scriptWall).push_back(ms(evaluated - started));
                        at(scriptMain).push_back((between.webMain - before.webMain) / 1e6);
                        at(scriptOthers).push_back((between.webOthers - before.webOthers) / 1e6);
                        at(serviceWall).push_back(ms(ended - serviceStarted));
                        at(serviceUI).push_back((after.ui - between.ui) / 1e6);
                        at(wholeWall).push_back(ms(evaluated - started) + ms(ended - serviceStarted));
                    } else {
                        page->evaluate(fairFloor);
                        const auto ended = Clock::now();
                        const auto after = clock.now();
                        at(floorWall).push_back(ms(ended - started));
                        at(floorMain).push_back((after.webMain - before.webMain) / 1e6);
                        at(floorOthers).push_back((after.webOthers - before.webOthers) / 1e6);
                    }
                }
            }
        }
    }
    std::fprintf(stderr, "call   ");
    for (const char* heading : headings) {
        std::fprintf(stderr, " %8s", heading);
    }
    std::fprintf(stderr, "    ratio\n");
    std::vector<double> steady[columns];
    // Calls 1 to 40 one by one, then in spans of 40.
    const auto row = [&](const std::string& name, int from, int to) {
        std::fprintf(stderr, "%-7s", name.c_str());
        std::vector<double> span[columns];
        for (int index = from; index < to; ++index) {
            for (int column = 0; column < columns; ++column) {
                for (const double each : values[index * columns + column]) {
                    span[column].push_back(each);
                    if (index >= 20 && index < 40) {
                        steady[column].push_back(each);
                    }
                }
            }
        }
        for (int column = 0; column < columns; ++column) {
            std::fprintf(stderr, " %8.2f", median(span[column]));
        }
        std::fprintf(stderr, "    %.2fx  main %.2fx\n", median(span[wholeWall]) / median(span[floorWall]),
                     median(span[scriptMain]) / median(span[floorMain]));
    };
    for (int index = 0; index < 40; ++index) {
        row(std::to_string(index + 1), index, index + 1);
    }
    for (int from = 40; from < calls; from += 40) {
        row(std::to_string(from + 1) + "-" + std::to_string(std::min(calls, from + 40)), from,
            std::min(calls, from + 40));
    }
    std::fprintf(stderr, "21-40");
    for (int column = 0; column < columns; ++column) {
        std::fprintf(stderr, " %8.2f", median(steady[column]));
        state.counters[std::string(headings[column]) + "_ms"] = median(steady[column]);
    }
    std::fprintf(stderr, "    %.2fx\n", median(steady[wholeWall]) / median(steady[floorWall]));
    state.counters["ratio_21_40"] = median(steady[wholeWall]) / median(steady[floorWall]);
    state.counters["answerBytes"] = static_cast<double>(bytes);
    state.counters["crossingChars"] = static_cast<double>(answerChars);
}

void BM_FirstSnapshotOfFreshPage(benchmark::State& state)
{
    const auto page = window(static_cast<int>(state.range(0)));
    BrowserAgentService service;
    std::size_t bytes = 0;
    int serial = 0;
    for (auto _ : state) {
        page->loadFresh(++serial);
        const auto start = std::chrono::steady_clock::now();
        bytes = snapshotOnce(service, page);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    setCounters(state, *page, bytes);
}

void pageSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const int controls : {500, 2000, 5000, 8000}) {
        benchmark->Arg(controls);
    }
}

} // namespace

BENCHMARK(BM_PageSnapshot)->Apply(pageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWalk)->Apply(pageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FairFloor)->Apply(pageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotScriptAlone)->Apply(pageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyInnerTextAlone)->Apply(pageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotAgainstBareWalk)
    ->Apply(pageSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(BM_SnapshotAgainstFairFloor)
    ->Apply(pageSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(5);
BENCHMARK(BM_SnapshotServiceSide)->Apply(pageSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotVariantsAlternated)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(300);
BENCHMARK(BM_SnapshotWarmUpInFreshPages)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_FirstSnapshotOfFreshPage)
    ->Apply(pageSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
