// A day of tabs, measured from outside: the real browser with fresh XDG folders and one
// window of three loopback tabs, then
//
// - 300 tabs opened and closed one at a time, the odd ones by the person (Ctrl+T, the
//   address typed, Return, Ctrl+W, through X) and the even ones by an agent ("tab.open"
//   with the disposition "new-tab", "tab.wait", "tab.close"); at 10, 50, 100, 200 and
//   300 tabs, a few seconds after the last close, the browser's own proportional memory
//   (PSS), the web processes' together, and the shared-memory buffers the browser maps
//   (WebKit's frames), each against their figure after the first 10;
// - 100 windows opened (Ctrl+N) and closed (Ctrl+W on their only tab) one at a time:
//   the bytes malloc has in use in the browser after the first 10 and after all 100, as
//   malloc_stats() prints them (asked through gdb, which must be installed).
//
// Goals: after 300 tabs the browser within 30 MB and the web processes within 150 MB of
// their size after the first 10; after 100 windows malloc's bytes in use within 2 MB.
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
    long webProcessesPSSKiB(const std::string& home) const
    {
        long total = 0;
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
                total += pssKiB(std::stoi(name));
            }
        }
        return total;
    }

private:
    pid_t pid_ = -1;
};

struct Figures {
    long browserKiB = 0;
    long webKiB = 0;
    int frameMappings = 0;
};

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

    bool start()
    {
        const auto tokenPath = folder / "data" / "Tavrin" / "agent.token";
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline && browser->running()) {
            if (const auto read = BrowserAgentTokenFile::read(tokenPath)) {
                token = *read;
                if (tabCount() == 3) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (tabCount() != 3) {
            return false;
        }
        // The window takes the keyboard as it shows (no window manager to hand it over).
        if (!waitFor([&] {
                return !shell("xdotool search --onlyvisible --pid " +
                              std::to_string(browser->pid()) + " 2>/dev/null | head -1")
                            .empty();
            })) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // No window manager hands the window the keyboard: the run gives it the X focus,
        // and gives it again before each chord (a closed second window leaves none).
        window = shell("xdotool search --onlyvisible --pid " + std::to_string(browser->pid()) +
                       " 2>/dev/null | head -1");
        focusWindow();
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

    int windowCount()
    {
        const auto state = call("browser.state", nlohmann::json::object());
        const auto result = state.contains("result") ? state["result"] : state;
        return result.contains("windows") && result["windows"].is_array()
                   ? static_cast<int>(result["windows"].size())
                   : -1;
    }

    bool waitFor(const std::function<bool()>& condition, double seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The active tab has loaded `path`.
    bool waitForLoad(const std::string& id, const std::string& path)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto answer =
                call("tab.wait", {{"id", id}, {"state", "load"}, {"timeout", "60000"}});
            if (answer.dump().find(path) != std::string::npos &&
                answer.value("ok", false)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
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

    // One tab opened, loaded and closed by the person's chords.
    bool personTab(int number)
    {
        const std::string path = "/person" + std::to_string(number);
        focusWindow();
        shell("xdotool key ctrl+t");
        if (!waitFor([&] { return tabCount() == 4; })) {
            std::fprintf(stderr, "tab %d: Ctrl+T opened no tab (%d tabs)\n", number, tabCount());
            return false;
        }
        // The new tab's address field has the keyboard once its tab shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shell("xdotool type --delay 2 '" + pages.url(path) + "'");
        shell("xdotool key Return");
        if (!waitForLoad("active", path)) {
            std::fprintf(stderr, "tab %d: the typed address never loaded\n", number);
            return false;
        }
        shell("xdotool key ctrl+w");
        return waitFor([&] { return tabCount() == 3; });
    }

    // One tab opened, loaded and closed by an agent.
    bool agentTab(int number)
    {
        const std::string path = "/agent" + std::to_string(number);
        const auto opened =
            call("tab.open", {{"url", pages.url(path)}, {"disposition", "new-tab"}});
        if (!opened.value("ok", false)) {
            return false;
        }
        std::string id = "active";
        std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& value) {
            if (value.is_object()) {
                if (value.contains("id") && value["id"].is_string() && value.contains("url")) {
                    id = value["id"].get<std::string>();
                    return;
                }
                for (const auto& [key, item] : value.items()) {
                    find(item);
                }
            }
        };
        find(opened.contains("result") ? opened["result"] : opened);
        if (!waitForLoad(id, path)) {
            return false;
        }
        if (!call("tab.close", {{"id", id}}).value("ok", false)) {
            return false;
        }
        return waitFor([&] { return tabCount() == 3; });
    }

    // One window opened and closed by the person's chords.
    bool personWindow()
    {
        focusWindow();
        shell("xdotool key ctrl+n");
        if (!waitFor([&] { return windowCount() == 2; })) {
            return false;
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
            return false;
        }
        shell("xdotool windowfocus --sync " + second + " 2>/dev/null");
        shell("xdotool key ctrl+w");
        return waitFor([&] { return windowCount() == 1; });
    }

    Figures figures()
    {
        // What the last close lets go of goes within a few seconds.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return {pssKiB(browser->pid()), browser->webProcessesPSSKiB((folder / "home").string()),
                sharedFrameMappings(browser->pid())};
    }

    // The bytes malloc has in use in the browser ("in use bytes" of malloc_stats()'s
    // total), or -1 when gdb could not ask.
    long mallocInUse()
    {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto errors = folder / "errors.log";
        const auto before = std::filesystem::file_size(errors);
        shell("gdb -nx -batch -p " + std::to_string(browser->pid()) +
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
};

double megabytes(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

void BM_ThreeHundredTabsAndAHundredWindowsOpenedAndClosed(benchmark::State& state)
{
    const int tabs = environmentCount("TAVRIN_BENCH_TABS", 300);
    const int windows = environmentCount("TAVRIN_BENCH_WINDOWS", 100);
    for (auto _ : state) {
        Run run;
        if (!run.start()) {
            state.SkipWithError("the browser did not start with its three tabs");
            return;
        }
        std::map<int, Figures> marks;
        for (int tab = 1; tab <= tabs; ++tab) {
            const bool done = tab % 2 ? run.personTab(tab) : run.agentTab(tab);
            if (!done) {
                state.SkipWithError(("tab " + std::to_string(tab) + " did not open and close").c_str());
                return;
            }
            if (tab == 10 || tab == 50 || tab == 100 || tab == 200 || tab == 300) {
                marks[tab] = run.figures();
            }
        }
        const Figures first = marks.count(10) ? marks[10] : Figures{};
        for (const auto& [tab, figures] : marks) {
            const std::string at = std::to_string(tab);
            state.counters["browser_MB_" + at] = megabytes(figures.browserKiB);
            state.counters["web_MB_" + at] = megabytes(figures.webKiB);
            state.counters["browser_growth_MB_" + at] =
                megabytes(figures.browserKiB - first.browserKiB);
            state.counters["web_growth_MB_" + at] = megabytes(figures.webKiB - first.webKiB);
            state.counters["frame_buffers_" + at] = figures.frameMappings;
        }
        long firstMalloc = -1;
        for (int window = 1; window <= windows; ++window) {
            if (!run.personWindow()) {
                state.SkipWithError(
                    ("window " + std::to_string(window) + " did not open and close").c_str());
                return;
            }
            if (window == std::min(10, windows)) {
                firstMalloc = run.mallocInUse();
            }
        }
        const long lastMalloc = run.mallocInUse();
        if (firstMalloc >= 0 && lastMalloc >= 0) {
            state.counters["malloc_MB_windows_10"] = static_cast<double>(firstMalloc) / 1048576.0;
            state.counters["malloc_MB_windows_" + std::to_string(windows)] =
                static_cast<double>(lastMalloc) / 1048576.0;
            state.counters["malloc_growth_MB"] =
                static_cast<double>(lastMalloc - firstMalloc) / 1048576.0;
        }
        std::ifstream loadavg("/proc/loadavg");
        double load = 0;
        loadavg >> load;
        state.counters["load_average"] = load;
    }
}
BENCHMARK(BM_ThreeHundredTabsAndAHundredWindowsOpenedAndClosed)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
