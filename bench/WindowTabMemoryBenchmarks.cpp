// A day of tabs, measured from outside: the real browser with fresh XDG folders and one
// window of three loopback tabs, then
//
// - 300 tabs opened and closed one at a time, the odd ones by the person (Ctrl+T, the
//   address typed into the palette, Return, Ctrl+W, through X) and the even ones by an
//   agent ("tab.open" with the disposition "new-tab", "tab.wait", "tab.close");
// - 100 windows opened (Ctrl+N) and closed (Ctrl+W on their only tab) one at a time.
//
// Every step waits for what it does to show (the tab listed, its page loaded, the tab or
// window gone from the agent's list) and the run stops with the step named when one does
// not within a minute. At 10, 50, 100, 200 and 300 tabs, and at 10, 50 and 100 windows,
// once the browser's and the web processes' memory has settled after the last close, it
// takes the browser's own proportional set size (PSS), the web processes' PSS together and
// their number, the shared-memory buffers the browser maps (WebKit's frames) and the bytes
// malloc has in use in the browser ("in use bytes" of malloc_stats()'s total, asked through
// gdb, which must be installed: the browser itself has no way to tell), each against its
// figure at the first mark of its kind. The figures are printed as a table on standard
// error as the run goes and kept as counters.
//
// Goals: after 300 tabs the browser within 30 MB and the web processes within 150 MB of
// their size after the first 10; after 100 windows malloc's bytes in use within 2 MB of
// theirs after the first 10.
//
//   scripts/run-bench build/bench/WindowTabMemoryBenchmarks
//
// TAVRIN_BENCH_TABS and TAVRIN_BENCH_WINDOWS shorten the run (the marks past them are left
// out); TAVRIN_BENCH_BROWSER names another build of the browser to measure.

#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Application/SessionService.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

std::string browserBinary()
{
    const char* other = std::getenv("TAVRIN_BENCH_BROWSER");
    return other && other[0] ? other : TAVRIN_BROWSER_BINARY;
}

int environmentCount(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && value[0] ? std::max(1, std::atoi(value)) : fallback;
}

// The parent of a process, or 0 when it is gone.
int parentOf(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

std::string commandOf(int pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Proportional set size of one process, in KiB.
long pssKiB(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (rollup >> key) {
        if (key == "Pss:") {
            long value = 0;
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

// The shared-memory mappings WebKit hands its frames in, mapped by the process.
int sharedFrameMappings(int pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("WebKitSharedMemory") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The browser in its own process group, its standard error kept in a file (malloc_stats()
// writes there), ended with everything it started.
class Browser {
public:
    Browser(const std::map<std::string, std::string>& extra, const std::filesystem::path& errors)
    {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (const auto equals = text.find('='); equals != std::string::npos) {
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
        std::vector<char*> envp;
        for (std::string& pair : pairs) {
            envp.push_back(pair.data());
        }
        envp.push_back(nullptr);
        const std::string binary = browserBinary();
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~Browser()
    {
        if (pid_ <= 0) {
            return;
        }
        const std::vector<int> family = descendants();
        ::kill(-pid_, SIGTERM);
        for (int pid : family) {
            ::kill(pid, SIGTERM);
        }
        for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-pid_, SIGKILL);
        for (int pid : family) {
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid_, nullptr, 0);
    }

    int pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The processes below the browser (its web and network processes).
    std::vector<int> descendants() const
    {
        std::vector<int> all;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") == std::string::npos) {
                all.push_back(std::stoi(name));
            }
        }
        std::vector<int> result{pid_};
        for (std::size_t i = 0; i < result.size(); ++i) {
            for (int pid : all) {
                if (parentOf(pid) == result[i]) {
                    result.push_back(pid);
                }
            }
        }
        result.erase(result.begin());
        return result;
    }

    // The web processes of this browser: WebKit starts them through a launcher that
    // leaves them below no process of the browser's, so they are known by the home
    // folder they inherited.
    std::vector<int> webProcesses(const std::string& home) const
    {
        std::vector<int> found;
        const std::string marker = "HOME=" + home;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                !commandOf(std::stoi(name)).starts_with("WebKitWebProces")) {
                continue;
            }
            std::ifstream inherited(entry.path() / "environ", std::ios::binary);
            std::string variables((std::istreambuf_iterator<char>(inherited)),
                                  std::istreambuf_iterator<char>());
            if (variables.find(std::string(1, '\0') + marker + std::string(1, '\0')) !=
                    std::string::npos ||
                variables.starts_with(marker + std::string(1, '\0'))) {
                found.push_back(std::stoi(name));
            }
        }
        return found;
    }

private:
    pid_t pid_ = -1;
};

// What one mark takes of the browser and its web processes.
struct Figures {
    long browserKiB = 0;
    long webKiB = 0;
    int webProcesses = 0;
    int frameMappings = 0;
    long mallocBytes = -1;
    // The figures still moving when they were taken (they are taken anyway after 30 s,
    // and malloc's after five readings), empty when all had settled.
    std::string unsettled;
    double seconds = 0;
    double load = 0;
};

double systemLoad()
{
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    return load;
}

class Run {
public:
    Run()
    {
        std::filesystem::create_directories(folder / "home");
        pages.fallback([](const LocalHTTPServer::Request& request) {
            LocalHTTPServer::Response response;
            // A page of some size and colour, drawn in full: its frame is a real one.
            std::string paragraphs;
            for (int i = 0; i < 40; ++i) {
                paragraphs += "<p>Paragraph " + std::to_string(i) + " of " + request.target +
                              ": some text to lay out and draw.</p>";
            }
            response.body = "<!doctype html><title>Page " + request.target +
                            "</title><body style='margin:0;min-height:100vh;"
                            "background:linear-gradient(#ffe0a0,#a0c0ff)'>" +
                            paragraphs + "</body>";
            return response;
        });
        BrowserWorkspace workspace;
        std::vector<Tab> tabs;
        for (int i = 0; i < 3; ++i) {
            Tab tab = Tab::fresh(*URL::parse(pages.url("/kept" + std::to_string(i))));
            tab.title = "Kept";
            tabs.push_back(std::move(tab));
        }
        std::vector<TabGroup> groups;
        groups.emplace_back(std::move(tabs));
        workspace.windows.emplace_back(UUID(), std::move(groups));
        JSONFileSessionStore(folder / "data" / "Tavrin" / "session.json").saveWorkspace(workspace);
        browser = std::make_unique<Browser>(
            std::map<std::string, std::string>{{"HOME", (folder / "home").string()},
                                               {"XDG_CONFIG_HOME", (folder / "config").string()},
                                               {"XDG_DATA_HOME", (folder / "data").string()},
                                               {"XDG_CACHE_HOME", (folder / "cache").string()},
                                               {"GTK_A11Y", "none"}},
            folder / "errors.log");
    }

    // Why the run stopped, with the browser's last words when it is gone.
    std::string failure;

    bool fail(const std::string& why)
    {
        failure = why;
        if (!browser->running()) {
            failure += " (the browser ended; the end of its standard error: " + lastErrors() + ")";
        }
        return false;
    }

    std::string lastErrors()
    {
        std::ifstream log(folder / "errors.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        std::string text;
        for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) {
            text += lines[i] + " | ";
        }
        return text;
    }

    bool start()
    {
        const auto tokenPath = folder / "data" / "Tavrin" / "agent.token";
        if (!waitFor(
                [&] {
                    if (const auto read = BrowserAgentTokenFile::read(tokenPath)) {
                        token = *read;
                        return tabCount() == 3;
                    }
                    return false;
                },
                120)) {
            return fail("the browser did not start with its three tabs within 120 s");
        }
        // No window manager hands the window the keyboard: the run gives it the X focus,
        // and gives it again before each chord (a closed second window leaves none).
        if (!waitFor([&] {
                window = shell("xdotool search --onlyvisible --pid " +
                               std::to_string(browser->pid()) + " 2>/dev/null | head -1");
                return !window.empty();
            })) {
            return fail("the browser's window never showed on the display");
        }
        focusWindow();
        if (mallocInUse() < 0) {
            return fail("gdb could not ask the browser's malloc for its figures "
                        "(gdb must be installed and allowed to attach to the browser)");
        }
        return true;
    }

    void focusWindow()
    {
        shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
    }

    nlohmann::json call(const std::string& method, nlohmann::json params)
    {
        const nlohmann::json request{
            {"id", method}, {"method", method}, {"params", std::move(params)}, {"token", token}};
        try {
            const std::string answer = BrowserAgentClient::exchange(
                BrowserAgentClient::UnixSocket{
                    (folder / "data" / "Tavrin" / "agent.sock").string()},
                request.dump(), std::chrono::seconds(120));
            return nlohmann::json::parse(answer, nullptr, false);
        } catch (const std::exception&) {
            return nlohmann::json();
        }
    }

    // The tabs of every window, as the agent lists them.
    int tabCount()
    {
        int count = 0;
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
            if (value.is_object()) {
                if (value.contains("isLoading") && value.contains("id")) {
                    ++count;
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
        walk(call("tabs.list", nlohmann::json::object()));
        return count;
    }

    // The windows the agent's state lists, or -1 when it lists none.
    int windowCount()
    {
        int count = -1;
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
            if (!value.is_object() || count >= 0) {
                return;
            }
            if (value.contains("windows") && value["windows"].is_array()) {
                count = static_cast<int>(value["windows"].size());
                return;
            }
            for (const auto& [key, item] : value.items()) {
                walk(item);
            }
        };
        walk(call("browser.state", nlohmann::json::object()));
        return count;
    }

    // Polls `condition` until it holds or `seconds` pass; false at once when the browser
    // has ended.
    bool waitFor(const std::function<bool()>& condition, double seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline && browser->running()) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The tab `id` ("active" for the focused one) has loaded `path`, within a minute.
    bool waitForLoad(const std::string& id, const std::string& path)
    {
        return waitFor([&] {
            const auto answer =
                call("tab.wait", {{"id", id}, {"state", "load"}, {"timeout", "20000"}});
            return answer.value("ok", false) && answer.dump().find(path) != std::string::npos;
        });
    }

    std::string shell(const std::string& command)
    {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        std::string output;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
            output += buffer;
        }
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
            output.pop_back();
        }
        return output;
    }

    // One tab opened, loaded and closed by the person's chords. Ctrl+T opens the palette,
    // whose field takes the address; the tab comes with Return. X hands the keys to the
    // window in the order they were pressed, and the palette takes the keyboard as it
    // opens, so the address follows the chord without a pause.
    bool personTab(int number)
    {
        const std::string path = "/person" + std::to_string(number);
        const std::string at = "tab " + std::to_string(number) + " (the person's): ";
        focusWindow();
        shell("xdotool key ctrl+t type --delay 2 '" + pages.url(path) + "'");
        shell("xdotool key Return");
        if (!waitFor([&] { return tabCount() == 4; })) {
            return fail(at + "Ctrl+T, the address and Return opened no tab within 60 s (" +
                        std::to_string(tabCount()) + " tabs)");
        }
        if (!waitForLoad("active", path)) {
            return fail(at + "the typed address did not load within 60 s");
        }
        focusWindow();
        shell("xdotool key ctrl+w");
        if (!waitFor([&] { return tabCount() == 3; })) {
            return fail(at + "Ctrl+W did not close the tab within 60 s (" +
                        std::to_string(tabCount()) + " tabs)");
        }
        return true;
    }

    // One tab opened, loaded and closed by an agent.
    bool agentTab(int number)
    {
        const std::string path = "/agent" + std::to_string(number);
        const std::string at = "tab " + std::to_string(number) + " (the agent's): ";
        const auto opened =
            call("tab.open", {{"url", pages.url(path)}, {"disposition", "new-tab"}});
        if (!opened.value("ok", false)) {
            return fail(at + "tab.open answered " + opened.dump());
        }
        const auto result = opened.contains("result") ? opened["result"] : nlohmann::json();
        const std::string id = result.contains("tabId") && result["tabId"].is_string()
                                   ? result["tabId"].get<std::string>()
                                   : std::string();
        if (id.empty()) {
            return fail(at + "tab.open named no tab: " + opened.dump());
        }
        if (!waitForLoad(id, path)) {
            return fail(at + "the page did not load within 60 s");
        }
        const auto closed = call("tab.close", {{"id", id}});
        if (!closed.value("ok", false)) {
            return fail(at + "tab.close answered " + closed.dump());
        }
        if (!waitFor([&] { return tabCount() == 3; })) {
            return fail(at + "the closed tab was still listed after 60 s");
        }
        return true;
    }

    // One window opened and closed by the person's chords.
    bool personWindow(int number)
    {
        const std::string at = "window " + std::to_string(number) + ": ";
        focusWindow();
        shell("xdotool key ctrl+n");
        if (!waitFor([&] { return windowCount() == 2; })) {
            return fail(at + "Ctrl+N opened no window within 60 s");
        }
        // The new window is given the keyboard once it shows.
        std::string second;
        if (!waitFor([&] {
                const std::string listed = shell("xdotool search --onlyvisible --pid " +
                                                 std::to_string(browser->pid()) + " 2>/dev/null");
                std::istringstream ids(listed);
                for (std::string id; ids >> id;) {
                    if (id != window) {
                        second = id;
                    }
                }
                return !second.empty();
            })) {
            return fail(at + "the new window never showed on the display");
        }
        shell("xdotool windowfocus --sync " + second + " 2>/dev/null");
        shell("xdotool key ctrl+w");
        if (!waitFor([&] { return windowCount() == 1; })) {
            return fail(at + "Ctrl+W on its only tab did not close it within 60 s");
        }
        return true;
    }

    // The figures once the memory has stopped moving: the browser's and the web processes'
    // PSS each within 1 MB over two seconds and the web processes as many, sampled every
    // half second (what a close lets go of goes within a few seconds); after 30 s they are
    // taken as they are.
    Figures figures()
    {
        const auto home = (folder / "home").string();
        const auto sample = [&] {
            Figures taken;
            taken.browserKiB = pssKiB(browser->pid());
            for (int pid : browser->webProcesses(home)) {
                taken.webKiB += pssKiB(pid);
                ++taken.webProcesses;
            }
            return taken;
        };
        std::vector<Figures> samples{sample()};
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::string unsettled = "all";
        while (!unsettled.empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            samples.push_back(sample());
            if (samples.size() >= 5) {
                const auto last = samples.end() - 5;
                const auto spread = [&](auto figure) {
                    const auto [low, high] = std::minmax_element(
                        last, samples.end(),
                        [&](const Figures& a, const Figures& b) { return figure(a) < figure(b); });
                    return figure(*high) - figure(*low);
                };
                unsettled.clear();
                if (spread([](const Figures& f) { return f.browserKiB; }) >= 1024) {
                    unsettled += " browser";
                }
                if (spread([](const Figures& f) { return f.webKiB; }) >= 1024) {
                    unsettled += " web";
                }
                if (spread([](const Figures& f) { return long(f.webProcesses); }) != 0) {
                    unsettled += " web-processes";
                }
            }
        }
        Figures result = samples.back();
        result.unsettled = unsettled;
        result.frameMappings = sharedFrameMappings(browser->pid());
        // Malloc's figure may still move for a moment after the pages' memory has settled
        // (what a closed window lets go of last): it is taken again a second apart until
        // two readings agree within 256 kB, five times at most.
        result.mallocBytes = mallocInUse();
        bool mallocSettled = false;
        for (int reading = 1; reading < 5 && !mallocSettled; ++reading) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long again = mallocInUse();
            mallocSettled = again >= 0 && std::labs(again - result.mallocBytes) < 256 * 1024;
            result.mallocBytes = again;
        }
        if (!mallocSettled) {
            result.unsettled += " malloc";
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
        result.load = systemLoad();
        return result;
    }

    // The bytes malloc has in use in the browser ("in use bytes" of malloc_stats()'s
    // total, which malloc writes to the browser's standard error), or -1 when gdb could
    // not ask within a minute.
    long mallocInUse()
    {
        const auto errors = folder / "errors.log";
        const auto before = std::filesystem::file_size(errors);
        shell("timeout 60 gdb -nx -batch -p " + std::to_string(browser->pid()) +
              " -ex 'call (void)malloc_stats()' >/dev/null 2>&1");
        std::ifstream log(errors);
        log.seekg(static_cast<std::streamoff>(before));
        long inUse = -1;
        bool total = false;
        for (std::string line; std::getline(log, line);) {
            if (line.find("Total (incl. mmap)") != std::string::npos) {
                total = true;
            } else if (total && line.find("in use bytes") != std::string::npos) {
                inUse = std::atol(line.substr(line.find('=') + 1).c_str());
                break;
            }
        }
        return inUse;
    }

    TemporaryDirectory folder;
    LocalHTTPServer pages;
    std::unique_ptr<Browser> browser;
    std::string token;
    std::string window;
    Clock::time_point began = Clock::now();
};

double megabytes(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

double mallocMegabytes(long bytes)
{
    return static_cast<double>(bytes) / 1048576.0;
}

// One line of the table on standard error, as the run goes.
void printMark(const std::string& label, const Figures& at, const Figures& first)
{
    char malloced[48] = "  unread";
    if (at.mallocBytes >= 0 && first.mallocBytes >= 0) {
        std::snprintf(malloced, sizeof malloced, "%6.1f MB (%+5.1f)", mallocMegabytes(at.mallocBytes),
                      mallocMegabytes(at.mallocBytes - first.mallocBytes));
    }
    std::fprintf(stderr,
                 "%-12s browser %7.1f MB (%+6.1f)  web %7.1f MB (%+7.1f) in %2d processes  "
                 "frame buffers %3d  malloc %s  %s at %5.0f s, load %.1f\n",
                 label.c_str(), megabytes(at.browserKiB), megabytes(at.browserKiB - first.browserKiB),
                 megabytes(at.webKiB), megabytes(at.webKiB - first.webKiB), at.webProcesses,
                 at.frameMappings, malloced,
                 at.unsettled.empty() ? "settled" : ("NOT SETTLED:" + at.unsettled).c_str(),
                 at.seconds, at.load);
}

// A goal's line: the growth, the bound, met or missed by how much.
bool printGoal(const std::string& what, double growth, double bound)
{
    const bool met = growth <= bound;
    if (met) {
        std::fprintf(stderr, "goal: %s within %.0f MB: %+.1f MB, met\n", what.c_str(), bound,
                     growth);
    } else {
        std::fprintf(stderr, "goal: %s within %.0f MB: %+.1f MB, MISSED by %.1f MB\n",
                     what.c_str(), bound, growth, growth - bound);
    }
    return met;
}

bool isTabMark(int tab)
{
    return tab == 10 || tab == 50 || tab == 100 || tab == 200 || tab == 300;
}

bool isWindowMark(int window)
{
    return window == 10 || window == 50 || window == 100;
}

void BM_ThreeHundredTabsAndAHundredWindowsOpenedAndClosed(benchmark::State& state)
{
    const int tabs = environmentCount("TAVRIN_BENCH_TABS", 300);
    const int windows = environmentCount("TAVRIN_BENCH_WINDOWS", 100);
    for (auto _ : state) {
        Run run;
        if (!run.start()) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        std::map<int, Figures> tabMarks;
        for (int tab = 1; tab <= tabs; ++tab) {
            if (!(tab % 2 ? run.personTab(tab) : run.agentTab(tab))) {
                std::fprintf(stderr, "stopped: %s\n", run.failure.c_str());
                state.SkipWithError(run.failure.c_str());
                return;
            }
            if (isTabMark(tab) || tab == tabs) {
                tabMarks[tab] = run.figures();
                printMark("tabs " + std::to_string(tab), tabMarks[tab], tabMarks.begin()->second);
            }
        }
        std::map<int, Figures> windowMarks;
        for (int window = 1; window <= windows; ++window) {
            if (!run.personWindow(window)) {
                std::fprintf(stderr, "stopped: %s\n", run.failure.c_str());
                state.SkipWithError(run.failure.c_str());
                return;
            }
            if (isWindowMark(window) || window == windows) {
                windowMarks[window] = run.figures();
                printMark("windows " + std::to_string(window), windowMarks[window],
                          windowMarks.begin()->second);
            }
        }
        const Figures& firstTabs = tabMarks.begin()->second;
        const Figures& lastTabs = tabMarks.rbegin()->second;
        const Figures& firstWindows = windowMarks.begin()->second;
        const Figures& lastWindows = windowMarks.rbegin()->second;
        for (const auto& [tab, at] : tabMarks) {
            const std::string prefix = "t" + std::to_string(tab) + "_";
            state.counters[prefix + "browser_MB"] = megabytes(at.browserKiB);
            state.counters[prefix + "web_MB"] = megabytes(at.webKiB);
            state.counters[prefix + "web_procs"] = at.webProcesses;
            state.counters[prefix + "malloc_MB"] = mallocMegabytes(at.mallocBytes);
        }
        for (const auto& [window, at] : windowMarks) {
            const std::string prefix = "w" + std::to_string(window) + "_";
            state.counters[prefix + "browser_MB"] = megabytes(at.browserKiB);
            state.counters[prefix + "web_MB"] = megabytes(at.webKiB);
            state.counters[prefix + "malloc_MB"] = mallocMegabytes(at.mallocBytes);
        }
        const double browserGrowth = megabytes(lastTabs.browserKiB - firstTabs.browserKiB);
        const double webGrowth = megabytes(lastTabs.webKiB - firstTabs.webKiB);
        const double mallocGrowth =
            mallocMegabytes(lastWindows.mallocBytes - firstWindows.mallocBytes);
        state.counters["tabs_browser_growth_MB"] = browserGrowth;
        state.counters["tabs_web_growth_MB"] = webGrowth;
        state.counters["windows_malloc_growth_MB"] = mallocGrowth;
        const std::string tabsAfter =
            "after " + std::to_string(tabMarks.rbegin()->first) + " tabs against " +
            std::to_string(tabMarks.begin()->first) + ",";
        const std::string windowsAfter = "after " + std::to_string(windowMarks.rbegin()->first) +
                                         " windows against " +
                                         std::to_string(windowMarks.begin()->first) +
                                         ", malloc in use";
        // A reading gdb could not take is no figure: the goal is not met, never met by 0.
        const bool mallocRead = firstWindows.mallocBytes >= 0 && lastWindows.mallocBytes >= 0;
        if (!mallocRead) {
            std::fprintf(stderr, "goal: %s within 2 MB: NOT READ (gdb could not ask the browser)\n",
                         windowsAfter.c_str());
        }
        const bool met = printGoal(tabsAfter + " the browser", browserGrowth, 30) &
                         printGoal(tabsAfter + " the web processes", webGrowth, 150) &
                         (mallocRead && printGoal(windowsAfter, mallocGrowth, 2));
        state.counters["goals_met"] = met ? 1 : 0;
        state.counters["load_average"] = systemLoad();
    }
}
BENCHMARK(BM_ThreeHundredTabsAndAHundredWindowsOpenedAndClosed)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
