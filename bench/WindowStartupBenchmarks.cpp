// The browser as a person starts it, measured from outside: the real binary with fresh
// XDG folders and a seeded session, loopback pages of one solid colour, the screen read
// through Xlib and the tabs read through the agent client.
//
// - Cold start: process start to the first frame showing the page, against a bare
//   WebKitGTK window of the same size and page, alternating, 10 runs each; the median
//   ratio is the figure. Three times: each side choosing its own renderer, and both
//   with GSK_RENDERER=gl and with GSK_RENDERER=cairo.
// - Restore: a session of 4 windows x 4 panes x 20 tabs, against one of the 16 shown
//   tabs alone: time until every shown tab has loaded its page, and the proportional
//   memory (PSS) of the browser with all its processes once loaded.
// - Restore of one long list: a window of 4 panes x 80 tabs, against the same 4 panes
//   with only their shown tabs: time until the window shows its page, and PSS then.
//   --benchmark_filter=EightyTabs runs it alone.
// - First and second start: process start to the first frame showing the page, with a
//   fresh home and caches (a first start), then again in the same home once the first has
//   ended (a second start: the shader, font and WebKit caches the first one left), with
//   GSK_RENDERER=gl and =cairo alternating in the same run, and with the browser's own
//   choice. --benchmark_filter=SecondStart runs it alone.
// - Start to a page through the agent: the browser from fresh folders asked through its
//   agent socket to open a loopback page ("tab.open", then "tab.wait" until it names the
//   page), against the bare window started on the same page until it reports its load
//   finished; alternating, 5 runs a side (TAVRIN_BENCH_RUNS), the ratio of the medians
//   and the load average. With TAVRIN_TRACE_START set both sides write their start
//   trace. --benchmark_filter='AgentOpenToLoadedPage.*/cairo' runs it alone.
// - The same in README's first example: "tab.open" with the disposition "new-tab", then
//   "tab.wait" for a meaningful page. --benchmark_filter='AgentNewTabOpen.*/cairo'.
//
//   scripts/run-bench build/bench/WindowStartupBenchmarks

#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Application/SessionService.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"
#include "support/AgentBenchSupport.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace tavrin;
using namespace tavrin::testing;
using Clock = std::chrono::steady_clock;

constexpr unsigned long solidColour = 0xff00ff; // the page's background, as the screen holds it

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

using bench::median;

// The fields of /proc/<pid>/stat after the process's name (state, parent, ...), or none
// when the process is gone.
std::optional<std::istringstream> statFieldsAfterName(const std::filesystem::path& processFolder)
{
    std::ifstream stat(processFolder / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    return std::istringstream(line.substr(close + 2));
}

// A child process in its own process group, ended with everything it started.
class Child {
public:
    // `output`, when given, becomes the child's standard output (else /dev/null); with
    // `keepsErrors` its standard error stays this program's (a start trace goes there).
    Child(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra,
          int output = -1, bool keepsErrors = false)
    {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos) {
                environment[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        std::vector<std::string> pairs;
        for (const auto& [name, value] : environment) {
            pairs.push_back(name + "=" + value);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& pair : pairs) {
            envp.push_back(pair.data());
        }
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (output >= 0) {
            posix_spawn_file_actions_adddup2(&actions, output, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (!keepsErrors) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~Child()
    {
        if (pid_ <= 0) {
            return;
        }
        const std::vector<int> family = descendants();
        ::kill(-pid_, SIGTERM);
        for (int pid : family) {
            ::kill(pid, SIGTERM);
        }
        for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid_, SIGKILL);
        for (int pid : family) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid_, nullptr, 0);
    }

    int pid() const { return pid_; }

    // The process and every process below it.
    std::vector<int> descendants() const
    {
        std::map<int, std::vector<int>> children;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            auto rest = statFieldsAfterName(entry.path());
            if (!rest) {
                continue;
            }
            char state = 0;
            int parent = 0;
            *rest >> state >> parent;
            children[parent].push_back(std::stoi(name));
        }
        std::vector<int> result{pid_};
        for (std::size_t i = 0; i < result.size(); ++i) {
            for (int child : children[result[i]]) {
                result.push_back(child);
            }
        }
        return result;
    }

    // The proportional set size of the whole family, in KiB.
    long proportionalMemoryKiB() const
    {
        long total = 0;
        for (int pid : descendants()) {
            std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
            std::string key;
            long value = 0;
            std::string unit;
            while (rollup >> key) {
                if (key == "Pss:") {
                    rollup >> value >> unit;
                    total += value;
                    break;
                }
                rollup.ignore(1 << 12, '\n');
            }
        }
        return total;
    }

private:
    pid_t pid_ = -1;
};

class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {}
    ~Screen()
    {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    explicit operator bool() const { return display_ != nullptr; }

    unsigned long pixel(int x, int y)
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes,
                                  ZPixmap);
        if (!image) {
            return 0;
        }
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    // Paints the whole screen black, so no earlier run's window is mistaken for this one's.
    void clear()
    {
        Window root = DefaultRootWindow(display_);
        XSetWindowBackground(display_, root, BlackPixel(display_, DefaultScreen(display_)));
        XClearWindow(display_, root);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// Fresh XDG folders holding a session, and the environment naming them.
struct Profile {
    TemporaryDirectory folder;
    Profile() { std::filesystem::create_directories(folder / "home"); }
    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", (folder / "home").string()},
                {"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_DATA_HOME", (folder / "data").string()},
                {"XDG_CACHE_HOME", (folder / "cache").string()},
                {"GTK_A11Y", "none"}};
    }
    void seed(const BrowserWorkspace& workspace) const
    {
        JSONFileSessionStore(folder / "data" / "Tavrin" / "session.json").saveWorkspace(workspace);
    }
};

std::unique_ptr<LocalHTTPServer> solidPages()
{
    auto server = std::make_unique<LocalHTTPServer>();
    server->fallback([](const LocalHTTPServer::Request&) {
        LocalHTTPServer::Response response;
        response.body = "<!doctype html><title>Loaded</title>"
                        "<body style='margin:0;background:#ff00ff;height:100vh'></body>";
        return response;
    });
    return server;
}

BrowserWorkspace workspace(const LocalHTTPServer& pages, int windows, int panes, int tabs)
{
    BrowserWorkspace result;
    for (int w = 0; w < windows; ++w) {
        std::vector<TabGroup> groups;
        for (int g = 0; g < panes; ++g) {
            std::vector<Tab> list;
            for (int t = 0; t < tabs; ++t) {
                Tab tab = Tab::fresh(*URL::parse(pages.url("/w" + std::to_string(w) + "g" +
                                                           std::to_string(g) + "t" +
                                                           std::to_string(t))));
                tab.title = "Seeded";
                list.push_back(std::move(tab));
            }
            groups.emplace_back(std::move(list));
        }
        result.windows.emplace_back(UUID(), std::move(groups));
    }
    return result;
}

// How many tabs the agent client reports loaded (title "Loaded", not loading).
int loadedTabs(const Profile& profile)
{
    std::string command;
    for (const auto& [name, value] : profile.environment()) {
        command += name + "='" + value + "' ";
    }
    command += TAVRIN_CLIENT_BINARY " tabs list --json 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return 0;
    }
    std::string output;
    char buffer[8192];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, n);
    }
    int loaded = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
        if (value.is_object()) {
            if (value.contains("isLoading") && value.contains("title") &&
                value["title"] == "Loaded" && value["isLoading"] == false) {
                ++loaded;
                return;
            }
            for (const auto& [key, item] : value.items()) {
                walk(item);
            }
        } else if (value.is_array()) {
            for (const auto& item : value) {
                walk(item);
            }
        }
    };
    walk(nlohmann::json::parse(output, nullptr, false));
    return loaded;
}

// The browser to start: this build's, or the one TAVRIN_BENCH_BROWSER names (an earlier
// build kept aside, to measure a change before and after on the same machine).
std::string browserBinary()
{
    const char* other = std::getenv("TAVRIN_BENCH_BROWSER");
    return other && other[0] ? other : TAVRIN_BROWSER_BINARY;
}

// `renderer` given as GSK_RENDERER; empty leaves the program to choose its own.
std::map<std::string, std::string> withRenderer(std::map<std::string, std::string> environment,
                                                const std::string& renderer)
{
    if (!renderer.empty()) {
        environment["GSK_RENDERER"] = renderer;
    }
    return environment;
}

// A program started on a cleared screen, once its window shows the solid page, and how long
// that took; or, when it never did, the phase it was missing. The program runs until this
// is dropped.
struct PaintedStart {
    std::unique_ptr<Child> child;
    double milliseconds = 0;
    std::string missing; // empty once painted
    explicit operator bool() const { return missing.empty(); }
};

// CPU time (clock ticks) used so far by `child` and every process below it.
long long familyCPUTicks(const Child& child)
{
    long long total = 0;
    for (int pid : child.descendants()) {
        auto rest = statFieldsAfterName("/proc/" + std::to_string(pid));
        if (!rest) {
            continue;
        }
        std::string field;
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt,
        // majflt, cmajflt, then utime and stime.
        for (int i = 0; i < 11 && *rest >> field; ++i) {
        }
        long long user = 0, system = 0;
        *rest >> user >> system;
        total += user + system;
    }
    return total;
}

// Clears the screen, starts `arguments` and waits until the page shows at a point inside it
// (the windows open at the screen's top-left corner). A loaded machine makes a start slow,
// not wrong, so there is no fixed time: the wait ends when the page shows, when the program
// ends, or when it has been stuck for `stuckSeconds` (neither its processes used CPU time
// nor the probed pixel changed). A start that failed says which phase it did not reach.
PaintedStart startUntilPainted(Screen& screen, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               double stuckSeconds = 30)
{
    constexpr int probeX = 760;
    constexpr int probeY = 450;
    screen.clear();
    const auto start = Clock::now();
    auto child = std::make_unique<Child>(arguments, environment);
    const auto seconds = [&] { return milliseconds(Clock::now() - start) / 1000; };
    unsigned long seen = screen.pixel(probeX, probeY);
    const unsigned long cleared = seen;
    long long ticks = familyCPUTicks(*child);
    auto lastProgress = Clock::now();
    char colour[16];
    const auto phase = [&](const char* what) {
        std::snprintf(colour, sizeof colour, "#%06lx", seen);
        std::ostringstream text;
        text.precision(3);
        text << what << " after " << seconds() << " s (" << colour << " at the probe)";
        return text.str();
    };
    while (true) {
        const unsigned long pixel = screen.pixel(probeX, probeY);
        if (pixel == solidColour) {
            return PaintedStart{std::move(child), milliseconds(Clock::now() - start), {}};
        }
        int status = 0;
        if (child->pid() <= 0 || ::waitpid(child->pid(), &status, WNOHANG) == child->pid()) {
            return PaintedStart{std::move(child), 0,
                                phase(seen == cleared ? "it ended before its window showed"
                                                      : "it ended before the page showed")};
        }
        const long long now = familyCPUTicks(*child);
        if (pixel != seen || now != ticks) {
            seen = pixel;
            ticks = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::duration<double>(stuckSeconds)) {
            return PaintedStart{std::move(child), 0,
                                phase(seen == cleared ? "stuck with no window shown"
                                                      : "stuck with its window shown but not the page")};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(seen == cleared ? 2 : 5));
    }
}

// `renderer` is given to both sides as GSK_RENDERER; empty leaves each to choose its own.
void BM_ColdStartToFirstPaintedPage(benchmark::State& state, const std::string& renderer)
{
    Screen screen;
    if (!screen) {
        state.SkipWithError("needs a display (run it with scripts/run-bench)");
        return;
    }
    auto pages = solidPages();
    const std::string address = pages->url("/solid");
    std::vector<double> browser;
    std::vector<double> bare;
    for (auto _ : state) {
        // Run -1 warms the caches of the system (fonts, the session bus's services) and
        // is not counted.
        for (int run = -1; run < 10; ++run) {
            for (const bool isBrowser : {true, false}) {
                Profile profile;
                BrowserWorkspace seeded;
                seeded.windows.emplace_back(
                    UUID(), std::vector<TabGroup>{TabGroup({Tab::fresh(*URL::parse(address))})});
                profile.seed(seeded);
                const auto started = startUntilPainted(
                    screen,
                    isBrowser ? std::vector<std::string>{browserBinary()}
                              : std::vector<std::string>{TAVRIN_BARE_WEBVIEW_BINARY, address},
                    withRenderer(profile.environment(), renderer));
                if (!started) {
                    const std::string message =
                        (isBrowser ? "the browser never painted the page: "
                                   : "the bare window never painted the page: ") +
                        started.missing;
                    state.SkipWithError(message.c_str());
                    return;
                }
                if (run >= 0) {
                    (isBrowser ? browser : bare).push_back(started.milliseconds);
                }
            }
        }
    }
    state.counters["browser_ms"] = median(browser);
    state.counters["bare_webview_ms"] = median(bare);
    state.counters["ratio"] = median(browser) / median(bare);
}
BENCHMARK_CAPTURE(BM_ColdStartToFirstPaintedPage, ownChoice, std::string())
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdStartToFirstPaintedPage, gl, std::string("gl"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdStartToFirstPaintedPage, cairo, std::string("cairo"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One start of the browser in `profile` until the page shows on the screen, in
// milliseconds, or the phase it was missing; the browser is ended (and waited for) before
// this returns.
std::variant<double, std::string> startToPaintedPage(Screen& screen, const Profile& profile,
                                                     const std::string& renderer)
{
    const auto started =
        startUntilPainted(screen, {browserBinary()}, withRenderer(profile.environment(), renderer));
    if (!started) {
        return started.missing;
    }
    return started.milliseconds;
}

// Each round: a first and a second start for every renderer, the renderers taking turns,
// so that every figure of the run met the same load. "own" leaves the choice to the
// browser (GSK_RENDERER unset).
void BM_FirstAndSecondStartToFirstPaintedPage(benchmark::State& state)
{
    Screen screen;
    if (!screen) {
        state.SkipWithError("needs a display (run it with scripts/run-bench)");
        return;
    }
    auto pages = solidPages();
    const std::string address = pages->url("/solid");
    const std::vector<std::pair<std::string, std::string>> renderers = {
        {"gl", "gl"}, {"cairo", "cairo"}, {"own", ""}};
    std::map<std::string, std::vector<double>> first, second;
    constexpr int rounds = 5;
    for (auto _ : state) {
        // Round -1 warms the caches of the system (the session bus's services, the page
        // server) and is not counted; every round's homes are fresh.
        for (int round = -1; round < rounds; ++round) {
            for (const auto& [name, renderer] : renderers) {
                Profile profile;
                BrowserWorkspace seeded;
                seeded.windows.emplace_back(
                    UUID(), std::vector<TabGroup>{TabGroup({Tab::fresh(*URL::parse(address))})});
                profile.seed(seeded);
                const auto cold = startToPaintedPage(screen, profile, renderer);
                if (const auto* missing = std::get_if<std::string>(&cold)) {
                    const std::string message =
                        "the browser never painted the page (first start): " + *missing;
                    state.SkipWithError(message.c_str());
                    return;
                }
                // The second start finds the session the first one saved: the same page.
                const auto warm = startToPaintedPage(screen, profile, renderer);
                if (const auto* missing = std::get_if<std::string>(&warm)) {
                    const std::string message =
                        "the browser never painted the page (second start): " + *missing;
                    state.SkipWithError(message.c_str());
                    return;
                }
                if (round >= 0) {
                    first[name].push_back(std::get<double>(cold));
                    second[name].push_back(std::get<double>(warm));
                }
            }
        }
    }
    for (const auto& [name, renderer] : renderers) {
        state.counters[name + "_first_ms"] = median(first[name]);
        state.counters[name + "_second_ms"] = median(second[name]);
    }
}
BENCHMARK(BM_FirstAndSecondStartToFirstPaintedPage)->Iterations(1)->Unit(benchmark::kMillisecond);

struct RestoreFigures {
    double loadedMilliseconds = 0;
    long memoryKiB = 0;
};

std::optional<RestoreFigures> restore(const LocalHTTPServer& pages, int tabsPerPane)
{
    Profile profile;
    profile.seed(workspace(pages, 4, 4, tabsPerPane));
    const auto start = Clock::now();
    Child child({TAVRIN_BROWSER_BINARY}, profile.environment());
    // As the other starts: no fixed time. The wait ends when the 16 shown tabs have
    // loaded, when the browser ends, or when it has been stuck for 30 s (its processes
    // used no CPU time and no further tab loaded).
    constexpr double stuckSeconds = 30;
    int loaded = loadedTabs(profile);
    long long ticks = familyCPUTicks(child);
    auto lastProgress = Clock::now();
    while (loaded < 16) {
        int status = 0;
        if (child.pid() <= 0 || ::waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
            std::fprintf(stderr, "the browser ended with %d of 16 shown tabs loaded\n", loaded);
            return std::nullopt;
        }
        const int nowLoaded = loadedTabs(profile);
        const long long nowTicks = familyCPUTicks(child);
        if (nowLoaded != loaded || nowTicks != ticks) {
            loaded = nowLoaded;
            ticks = nowTicks;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::duration<double>(stuckSeconds)) {
            std::fprintf(stderr, "stuck with %d of 16 shown tabs loaded after %.1f s\n", loaded,
                         milliseconds(Clock::now() - start) / 1000);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    RestoreFigures figures;
    figures.loadedMilliseconds = milliseconds(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // let the processes settle
    figures.memoryKiB = child.proportionalMemoryKiB();
    return figures;
}

// Runs a full restore and a shown-tabs-only restore `runs` times each, alternating, and
// reports the medians of both and their ratios.
template <typename Restore>
void compareRestores(benchmark::State& state, int runs, const char* failure, Restore restore)
{
    std::vector<double> fullTimes, shownTimes;
    std::vector<double> fullMemory, shownMemory;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const auto full = restore(true);
            const auto shown = restore(false);
            if (!full || !shown) {
                state.SkipWithError(failure);
                return;
            }
            fullTimes.push_back(full->loadedMilliseconds);
            shownTimes.push_back(shown->loadedMilliseconds);
            fullMemory.push_back(static_cast<double>(full->memoryKiB));
            shownMemory.push_back(static_cast<double>(shown->memoryKiB));
        }
    }
    state.counters["full_ms"] = median(fullTimes);
    state.counters["shown_only_ms"] = median(shownTimes);
    state.counters["time_ratio"] = median(fullTimes) / median(shownTimes);
    state.counters["full_pss_MiB"] = median(fullMemory) / 1024;
    state.counters["shown_only_pss_MiB"] = median(shownMemory) / 1024;
    state.counters["memory_ratio"] = median(fullMemory) / median(shownMemory);
}

void BM_RestoreFourWindowsOfFourPanesOfTwentyTabs(benchmark::State& state)
{
    Screen screen;
    if (!screen) {
        state.SkipWithError("needs a display (run it with scripts/run-bench)");
        return;
    }
    auto pages = solidPages();
    compareRestores(state, 3, "a restored session never loaded its 16 shown tabs",
                    [&](bool full) { return restore(*pages, full ? 20 : 1); });
}
BENCHMARK(BM_RestoreFourWindowsOfFourPanesOfTwentyTabs)->Iterations(1)->Unit(benchmark::kMillisecond);

// One window of 4 panes, each with `tabsPerPane` tabs: time until the window shows a
// pane's page on the screen, and the proportional memory of the browser and its web
// processes right after (once they have settled for a moment).
std::optional<RestoreFigures> restoreOneWindow(Screen& screen, const LocalHTTPServer& pages,
                                               int tabsPerPane)
{
    Profile profile;
    profile.seed(workspace(pages, 1, 4, tabsPerPane));
    const auto started =
        startUntilPainted(screen, {TAVRIN_BROWSER_BINARY}, profile.environment());
    if (!started) {
        std::fprintf(stderr, "the restored window never showed its page: %s\n",
                     started.missing.c_str());
        return std::nullopt;
    }
    RestoreFigures figures;
    figures.loadedMilliseconds = started.milliseconds;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.memoryKiB = started.child->proportionalMemoryKiB();
    return figures;
}

// The sidebar lists all 320 tabs; against the same 4 panes holding only their shown tab.
void BM_RestoreOneWindowOfFourPanesOfEightyTabs(benchmark::State& state)
{
    Screen screen;
    if (!screen) {
        state.SkipWithError("needs a display (run it with scripts/run-bench)");
        return;
    }
    auto pages = solidPages();
    compareRestores(state, 5, "a restored window never showed its page",
                    [&](bool full) { return restoreOneWindow(screen, *pages, full ? 80 : 1); });
}
BENCHMARK(BM_RestoreOneWindowOfFourPanesOfEightyTabs)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

using bench::loadAverage;

// A loopback server of one small page whose requests it notes with their time, so a start
// can say when its tab's first request arrived.
class NotedPages {
public:
    NotedPages()
    {
        server_.fallback([this](const LocalHTTPServer::Request& request) {
            {
                std::lock_guard lock(mutex_);
                requested_.emplace(request.target, Clock::now());
            }
            LocalHTTPServer::Response response;
            response.body = "<!doctype html><title>Loaded</title>"
                            "<body style='margin:0;background:#ff00ff;height:100vh'>"
                            // Text enough for a page that shows something
                            // worth reading, which a wait for "meaningful" asks for.
                            "<p>A small local page, with a paragraph long enough to "
                            "count as something worth reading.</p></body>";
            return response;
        });
    }
    std::string url(const std::string& target) const { return server_.url(target); }
    // When `target` was first asked for, if it was.
    std::optional<Clock::time_point> requested(const std::string& target) const
    {
        std::lock_guard lock(mutex_);
        const auto found = requested_.find(target);
        return found == requested_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    LocalHTTPServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> requested_;
};

// One start to a loaded page, in milliseconds from the process's start: when the agent
// endpoint first answered (the browser only), when the page's request reached the server,
// and when the load had finished (the browser: the "tab.wait" answer naming the page; the
// bare window: its "loaded" line). `missing` says what a failed start did not reach.
struct StartToLoad {
    double answered = 0;
    double requested = 0;
    double loaded = 0;
    std::string missing;
};

// The environment of a start to a loaded page: fresh folders and the renderer given to
// both sides. When the benchmark's own environment has TAVRIN_TRACE_START, the browser
// traces its start, counting from `start` (see Support/StartTrace.hpp).
std::map<std::string, std::string> startEnvironment(const Profile& profile,
                                                    const std::string& renderer,
                                                    Clock::time_point start)
{
    auto environment = withRenderer(profile.environment(), renderer);
    if (const char* trace = std::getenv("TAVRIN_TRACE_START"); trace && trace[0]) {
        environment["TAVRIN_TRACE_START"] = std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    }
    return environment;
}

// Whether `child`'s processes have been stuck (no CPU time used) since `lastProgress`,
// which moves on whenever they used some.
bool isStuck(const Child& child, long long& ticks, Clock::time_point& lastProgress)
{
    const long long now = familyCPUTicks(child);
    if (now != ticks) {
        ticks = now;
        lastProgress = Clock::now();
        return false;
    }
    return Clock::now() - lastProgress > std::chrono::seconds(30);
}

// How the agent asks for the page: in the tab shown, waiting for its load, or as README's
// first example does, in a new tab of its own, waiting until the page shows something.
enum class AgentOpen { activeTab, newTab };

// The browser from a fresh profile, asked through its agent socket, as an agent would, to
// open `target` ("tab.open", in the active tab or a new one) and then to wait for it
// ("tab.wait" on the active tab, which a new tab has become).
StartToLoad browserAgentStartToLoad(const NotedPages& pages, const std::string& target,
                                    const std::string& renderer, AgentOpen open)
{
    Profile profile;
    const auto folder = profile.folder / "data" / "Tavrin";
    const BrowserAgentClient::UnixSocket socket{(folder / "agent.sock").string()};
    const bool tracing = std::getenv("TAVRIN_TRACE_START") != nullptr;
    StartToLoad figures;
    const auto start = Clock::now();
    Child child({browserBinary()}, startEnvironment(profile, renderer, start), -1, tracing);
    long long ticks = familyCPUTicks(child);
    auto lastProgress = Clock::now();
    const auto failed = [&](const std::string& what) {
        std::ostringstream text;
        text.precision(3);
        text << what << " after " << milliseconds(Clock::now() - start) / 1000 << " s";
        figures.missing = text.str();
        return figures;
    };
    const auto call = [&](const std::string& method, nlohmann::json params,
                          const std::string& token) {
        const nlohmann::json request{
            {"id", method}, {"method", method}, {"params", std::move(params)}, {"token", token}};
        return BrowserAgentClient::exchange(socket, request.dump(), std::chrono::seconds(120));
    };
    // Until the endpoint answers the open: the token file and the socket come with the
    // endpoint, a moment apart.
    std::string token;
    while (true) {
        int status = 0;
        if (child.pid() <= 0 || ::waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
            return failed("the browser ended before its agent endpoint answered");
        }
        if (isStuck(child, ticks, lastProgress)) {
            return failed("stuck before its agent endpoint answered");
        }
        if (const auto read = BrowserAgentTokenFile::read(folder / "agent.token")) {
            token = *read;
            try {
                nlohmann::json params{{"url", pages.url(target)}};
                if (open == AgentOpen::newTab) {
                    params["disposition"] = "new-tab";
                }
                const std::string answer = call("tab.open", std::move(params), token);
                if (answer.find("\"ok\":true") == std::string::npos &&
                    answer.find("\"ok\": true") == std::string::npos) {
                    return failed("tab.open was refused: " + answer);
                }
                figures.answered = milliseconds(Clock::now() - start);
                break;
            } catch (const BrowserAgentClient::UnreachableError&) {
            } catch (const BrowserAgentClient::ConnectionError& error) {
                return failed(std::string("tab.open failed: ") + error.what());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A wait may answer for the page the tab showed before the open took hold: it counts
    // only once it names the page.
    for (int attempt = 0;; ++attempt) {
        std::string answer;
        try {
            answer = call("tab.wait",
                          {{"id", "active"},
                           {"state", open == AgentOpen::newTab ? "meaningful" : "load"},
                           {"timeout", "60000"}},
                          token);
        } catch (const BrowserAgentClient::ConnectionError& error) {
            return failed(std::string("tab.wait failed: ") + error.what());
        }
        if (answer.find(target) != std::string::npos &&
            (answer.find("\"ok\":true") != std::string::npos ||
             answer.find("\"ok\": true") != std::string::npos)) {
            break;
        }
        if (attempt >= 50) {
            return failed("tab.wait never named the page: " + answer.substr(0, 300));
        }
    }
    figures.loaded = milliseconds(Clock::now() - start);
    if (const auto requested = pages.requested(target)) {
        figures.requested = milliseconds(*requested - start);
    }
    return figures;
}

// The bare WebKitGTK window started on `target`, until it writes that its load finished.
StartToLoad bareStartToLoad(const NotedPages& pages, const std::string& target,
                            const std::string& renderer)
{
    Profile profile;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return StartToLoad{.missing = "no pipe"};
    }
    StartToLoad figures;
    const auto start = Clock::now();
    Child child({TAVRIN_BARE_WEBVIEW_BINARY, pages.url(target)},
                startEnvironment(profile, renderer, start), ends[1],
                std::getenv("TAVRIN_TRACE_START") != nullptr);
    ::close(ends[1]);
    long long ticks = familyCPUTicks(child);
    auto lastProgress = Clock::now();
    std::string output;
    while (output.find("loaded\n") == std::string::npos) {
        pollfd wanted{ends[0], POLLIN, 0};
        if (::poll(&wanted, 1, 5) > 0) {
            char buffer[256];
            const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            figures.missing = "the bare window ended before its load finished";
            break;
        }
        if (isStuck(child, ticks, lastProgress)) {
            figures.missing = "the bare window was stuck before its load finished";
            break;
        }
    }
    ::close(ends[0]);
    if (figures.missing.empty()) {
        figures.loaded = milliseconds(Clock::now() - start);
        if (const auto requested = pages.requested(target)) {
            figures.requested = milliseconds(*requested - start);
        }
    }
    return figures;
}

// Start to a loaded page through the agent, against the bare window loading the same page:
// each run starts both, in turns (the order swapped every run), from fresh folders, so both
// meet the same load. Medians of each side and their ratio; the load average at the start
// and the end of the run.
void agentOpenToLoadedPageAgainstBareWindow(benchmark::State& state, const std::string& renderer,
                                            AgentOpen open)
{
    NotedPages pages;
    // Five counted runs a side unless TAVRIN_BENCH_RUNS says otherwise.
    const char* asked = std::getenv("TAVRIN_BENCH_RUNS");
    const int runs = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 5;
    std::vector<double> browser, bare, answered, browserRequested, bareRequested;
    state.counters["load_start"] = loadAverage();
    for (auto _ : state) {
        // Run -1 warms the system's caches (fonts, the bus's services) and is not counted.
        for (int run = -1; run < runs; ++run) {
            for (const bool isBrowser : {run % 2 == 0, run % 2 != 0}) {
                const std::string target = std::string(isBrowser ? "/browser" : "/bare") +
                                           "?run=" + std::to_string(run);
                const StartToLoad figures = isBrowser
                                                ? browserAgentStartToLoad(pages, target, renderer, open)
                                                : bareStartToLoad(pages, target, renderer);
                if (!figures.missing.empty()) {
                    state.SkipWithError(figures.missing.c_str());
                    return;
                }
                if (std::getenv("TAVRIN_TRACE_START")) {
                    std::fprintf(stderr, "%s run %d: answered %.0f, requested %.0f, loaded %.0f ms\n",
                                 isBrowser ? "browser" : "bare", run, figures.answered,
                                 figures.requested, figures.loaded);
                }
                if (run < 0) {
                    continue;
                }
                if (isBrowser) {
                    browser.push_back(figures.loaded);
                    answered.push_back(figures.answered);
                    browserRequested.push_back(figures.requested);
                } else {
                    bare.push_back(figures.loaded);
                    bareRequested.push_back(figures.requested);
                }
            }
        }
    }
    state.counters["browser_ms"] = median(browser);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(browser) / median(bare);
    state.counters["first_answer_ms"] = median(answered);
    state.counters["answer_ratio"] = median(answered) / median(bare);
    state.counters["browser_request_ms"] = median(browserRequested);
    state.counters["bare_request_ms"] = median(bareRequested);
    state.counters["load_end"] = loadAverage();
}
void BM_AgentOpenToLoadedPageAgainstBareWindow(benchmark::State& state, const std::string& renderer)
{
    agentOpenToLoadedPageAgainstBareWindow(state, renderer, AgentOpen::activeTab);
}
BENCHMARK_CAPTURE(BM_AgentOpenToLoadedPageAgainstBareWindow, cairo, std::string("cairo"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgentOpenToLoadedPageAgainstBareWindow, gl, std::string("gl"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// README's first example from the process start: "tab open URL --disposition new-tab", then
// "tab wait --id active --state meaningful", against the same bare window.
void BM_AgentNewTabOpenToLoadedPageAgainstBareWindow(benchmark::State& state,
                                                     const std::string& renderer)
{
    agentOpenToLoadedPageAgainstBareWindow(state, renderer, AgentOpen::newTab);
}
BENCHMARK_CAPTURE(BM_AgentNewTabOpenToLoadedPageAgainstBareWindow, cairo, std::string("cairo"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgentNewTabOpenToLoadedPageAgainstBareWindow, gl, std::string("gl"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

