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
//
//   scripts/run-bench build/bench/WindowStartupBenchmarks

#include "Application/SessionService.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"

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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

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
    Child(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra)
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
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

} // namespace
