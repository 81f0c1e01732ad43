// The built browser, started as a person starts it: its window comes up on its own
// display and bus, and its agent endpoint answers the command-line client.

#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Domain/BrowserModels.hpp"
#include "Support/AppPaths.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowManagerRequests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrin::testing {
namespace {

const std::filesystem::path buildDirectory = TAVRIN_BUILD_DIR;

// The browser as a child process, stopped by its id when the test ends. `prefix` runs it
// through another program (taskset); `environment` is added to the test's own.
class RunningBrowser {
public:
    explicit RunningBrowser(const std::vector<std::string>& prefix = {},
                            const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> words = prefix;
        words.push_back((buildDirectory / "tavrin").string());
        std::vector<char*> arguments;
        for (std::string& word : words) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        std::vector<std::string> pairs = environmentWith(environment);
        std::vector<char*> variables;
        for (std::string& pair : pairs) {
            variables.push_back(pair.data());
        }
        variables.push_back(nullptr);
        // posix_spawnp: the prefix's program is looked up in PATH.
        if (posix_spawnp(&pid_, arguments[0], nullptr, nullptr, arguments.data(),
                         variables.data()) != 0) {
            pid_ = -1;
        }
    }
    ~RunningBrowser()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50 && !hasExited(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningBrowser(const RunningBrowser&) = delete;
    RunningBrowser& operator=(const RunningBrowser&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const { kill(pid_, number); }
    // Waits for the process to end; answers whether it did within `seconds`.
    bool waitForExit(double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        while (!hasExited() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return exited_;
    }
    bool hasExited()
    {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
        }
        return exited_;
    }
    // The exit status once it has exited of its own; -1 otherwise (or killed by a signal).
    int exitStatus() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

TEST(TavrinAppGuiTests, TheStartedBrowserAnswersTheCommandLineClient)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path socket = *folder / "agent.sock";

    RunningBrowser browser;
    ASSERT_TRUE(browser.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(browser.hasExited()) << "the browser exited before its endpoint came up";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    // The socket is bound before the first window is up; the client's own wait for an
    // answer is short, so it asks again while the browser is still starting.
    ProcessOutcome outcome;
    do {
        outcome = runProcess(
            {(buildDirectory / "cli" / "tavrin").string(), "browser", "capabilities", "--json"});
    } while (!(outcome.exited && outcome.status == 0) && !browser.hasExited() &&
             std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30));
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0) << outcome.standardOutput << outcome.standardError;
    EXPECT_FALSE(browser.hasExited());
}

// A web address handed to a second `tavrin` reaches the running browser's window whole
// (its "&" and "=" included) and is saved in a new tab, as the help says, never a split;
// a file address is dropped.
TEST(TavrinAppGuiTests, AnAddressGivenToASecondInstanceOpensInTheRunningBrowser)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path socket = *folder / "agent.sock";
    const std::filesystem::path session = *folder / "session.json";

    RunningBrowser browser;
    ASSERT_TRUE(browser.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(browser.hasExited()) << "the browser exited before its endpoint came up";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    const std::string program = (buildDirectory / "tavrin").string();
    const ProcessOutcome dropped = runProcess({program, "file:///etc/hostname"});
    EXPECT_TRUE(dropped.exited);
    EXPECT_EQ(dropped.status, 0) << dropped.standardError;
    const ProcessOutcome handed = runProcess({program, "http://127.0.0.1:9/handoff?a=1&b=2"});
    EXPECT_TRUE(handed.exited);
    EXPECT_EQ(handed.status, 0) << handed.standardError;

    auto sessionText = [&] {
        std::ifstream file(session);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    while (sessionText().find("handoff?a=1&b=2") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30)) {
        ASSERT_FALSE(browser.hasExited());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string saved = sessionText();
    EXPECT_NE(saved.find("http://127.0.0.1:9/handoff?a=1&b=2"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("file:///etc/hostname"), std::string::npos) << saved;
    const Json window = json::parse(saved).at("windows").at(0);
    ASSERT_EQ(window.at("groups").size(), 1u) << saved;
    EXPECT_EQ(window.at("groups").at(0).at("tabs").size(), 2u) << saved;
}

// A busy loop kept on one core beside the browser, ended by its id.
class BusyLoop {
public:
    explicit BusyLoop(const std::string& core)
    {
        const char* arguments[] = {"taskset", "-c",  core.c_str(), "sh", "-c",
                                   "while :; do :; done", nullptr};
        if (posix_spawnp(&pid_, "taskset", nullptr, nullptr, const_cast<char**>(arguments),
                         environ) != 0) {
            pid_ = -1;
        }
    }
    ~BusyLoop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    pid_t pid_ = -1;
};

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ProcessOutcome client(const std::vector<std::string>& words)
{
    std::vector<std::string> arguments{(buildDirectory / "cli" / "tavrin").string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return runProcess(arguments);
}

bool waitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Starts the browser and waits until its endpoint answers; false when it never did.
bool waitForEndpoint(RunningBrowser& browser)
{
    return waitUntil(
        [&] {
            return !browser.hasExited() &&
                   client({"browser", "capabilities", "--json"}).status == 0;
        },
        60);
}

// Seconds of processor time the process has used so far.
double processorSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int index = 3; index <= 13; ++index) {
        rest >> field;
    }
    double user = 0;
    double system = 0;
    rest >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Saved changes must not wait for drawing to pause: with the browser on one core beside a
// busy loop, the GL renderer on a software rasteriser keeps a frame always pending, and a
// tab opened by the agent still reaches the session file.
TEST(TavrinAppGuiTests, AChangeReachesTheSessionFileWhileDrawingNeverPauses)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path session = *folder / "session.json";
    LocalHTTPServer server;
    server.route("/page", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Saved page</title><body>saved</body>"});

    BusyLoop busy("0");
    RunningBrowser browser({"taskset", "-c", "0"}, {"GSK_RENDERER=gl"});
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";

    const std::string address = server.url("/page");
    // On a starved core the answer may come after the client has stopped waiting; the
    // tab opens all the same.
    client({"tab", "open", address, "--json"});
    // A second or so is the promise; the wait is generous for a loaded machine, and the
    // fault it guards against never wrote at all.
    EXPECT_TRUE(waitUntil([&] { return fileText(session).find(address) != std::string::npos; },
                          20))
        << fileText(session);
    EXPECT_FALSE(browser.hasExited());
}

// README's first example as an agent types it right after starting the browser, with every
// core busy: "tab open URL --disposition new-tab" reaches the page's server well within
// the 10 seconds "tab wait" gives the page, and "tab wait --id active --state meaningful"
// then answers with that page. A second new tab right after, and the tab shown, likewise.
// With every core busy a web process takes seconds to start: the first new tab takes the
// spare view whose process started with the browser, and a spare is made again once that
// tab has loaded (docs/performance.md, README's first example).
TEST(TavrinAppGuiTests, TheFirstReadmeExampleAtStartWithEveryCoreBusyLoadsWithinTheWait)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::map<std::string, Clock::time_point> requested;
    LocalHTTPServer server;
    server.fallback([&](const LocalHTTPServer::Request& request) {
        {
            std::lock_guard lock(mutex);
            requested.emplace(request.target, Clock::now());
        }
        LocalHTTPServer::Response response;
        response.body = "<!doctype html><title>Example page</title><body><h1>Example</h1>"
                        "<p>A paragraph long enough to count as something worth reading for "
                        "an agent that waits until the page shows something.</p></body>";
        return response;
    });
    std::vector<std::unique_ptr<BusyLoop>> busy;
    for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core) {
        busy.push_back(std::make_unique<BusyLoop>(std::to_string(core)));
    }
    RunningBrowser browser;
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";

    struct Case {
        std::string path;
        std::vector<std::string> open;
    };
    const std::vector<Case> cases = {
        {"/first", {"--disposition", "new-tab"}},
        {"/second", {"--disposition", "new-tab"}},
        {"/shown", {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.path);
        std::vector<std::string> open{"tab", "open", server.url(each.path)};
        open.insert(open.end(), each.open.begin(), each.open.end());
        const auto asked = Clock::now();
        const ProcessOutcome opened = client(open);
        EXPECT_EQ(opened.status, 0) << opened.standardOutput << opened.standardError;
        const ProcessOutcome waited = client({"tab", "wait", "--id", "active", "--state",
                                              "meaningful", "--json"});
        EXPECT_EQ(waited.status, 0) << waited.standardOutput << waited.standardError;
        EXPECT_NE(waited.standardOutput.find(each.path), std::string::npos)
            << waited.standardOutput;
        std::optional<Clock::time_point> arrived;
        {
            std::lock_guard lock(mutex);
            if (const auto found = requested.find(each.path); found != requested.end()) {
                arrived = found->second;
            }
        }
        ASSERT_TRUE(arrived) << "the page was never asked for";
        // The wait gives the page 10 seconds; the request must leave well within them.
        EXPECT_LT(std::chrono::duration<double>(*arrived - asked).count(), 6.0);
    }
    EXPECT_FALSE(browser.hasExited());
}

// A termination signal (logging out) right after a change saves the change, then quits.
TEST(TavrinAppGuiTests, ATerminationSignalRightAfterAChangeKeepsIt)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path session = *folder / "session.json";

    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        RunningBrowser browser;
        ASSERT_TRUE(browser.started());
        ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";
        const std::string address =
            "http://127.0.0.1:9/signal-" + std::to_string(number);
        // A loaded machine may answer after the client stopped waiting: the signal then
        // follows the change as soon as the browser shows it.
        if (client({"tab", "open", address, "--json"}).status != 0) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    return client({"tabs", "list", "--json"}).standardOutput.find(address) !=
                           std::string::npos;
                },
                60));
        }
        browser.signal(number);
        ASSERT_TRUE(browser.waitForExit(30)) << "the browser did not quit";
        EXPECT_NE(fileText(session).find(address), std::string::npos) << fileText(session);
    }
}

// Drawing that never pauses (GL on a software rasteriser, one core shared with a busy
// loop) must not keep a finished tab's spinner turning: once the page has loaded, the
// browser goes quiet.
TEST(TavrinAppGuiTests, AFinishedLoadLetsTheBrowserGoQuietOnOneBusyCore)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    LocalHTTPServer server;
    server.route("/quiet", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Quiet page</title><body>quiet</body>"});

    RunningBrowser browser({"taskset", "-c", "0"}, {"GSK_RENDERER=gl"});
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";
    BusyLoop busy("0");

    const std::string address = server.url("/quiet");
    client({"tab", "open", address, "--json"});
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string tabs = client({"tabs", "list", "--json"}).standardOutput;
            return tabs.find("Quiet page") != std::string::npos &&
                   tabs.find("\"isLoading\":true") == std::string::npos &&
                   tabs.find("\"isLoading\": true") == std::string::npos;
        },
        60))
        << client({"tabs", "list", "--json"}).standardOutput;

    // Quiet: under a tenth of a core over a whole second. A livelocked spinner keeps it
    // busy for good; on a loaded machine the quiet second may take a while to come.
    double lastShare = 1;
    const bool quiet = waitUntil(
        [&] {
            const double before = processorSeconds(browser.pid());
            std::this_thread::sleep_for(std::chrono::seconds(1));
            lastShare = processorSeconds(browser.pid()) - before;
            return lastShare < 0.1;
        },
        30);
    EXPECT_TRUE(quiet) << "the browser still uses " << lastShare << " of a core";
    EXPECT_FALSE(browser.hasExited());
}

// Talks to a started browser through its Unix socket, as an agent does.
class AgentSession {
public:
    explicit AgentSession(std::filesystem::path folder) : folder_(std::move(folder)) {}

    BrowserAgentResponse call(const std::string& method,
                              std::map<std::string, std::string> params = {})
    {
        if (!token_) {
            token_ = BrowserAgentTokenFile::read(folder_ / "agent.token");
        }
        const std::string request =
            toJSON(BrowserAgentRequest{"t", method, std::move(params), token_}).dump();
        const std::string answer = BrowserAgentClient::exchange(
            BrowserAgentClient::UnixSocket{(folder_ / "agent.sock").string()}, request,
            std::chrono::seconds(30));
        return browserAgentResponseFromJSON(json::parse(answer),
                                            DateCoding::secondsSinceReferenceDate);
    }

    std::vector<BrowserAgentTab> tabs()
    {
        const auto response = call("tabs.list");
        const auto* list =
            response.result ? response.result->get<std::vector<BrowserAgentTab>>() : nullptr;
        return list ? *list : std::vector<BrowserAgentTab>{};
    }

    std::optional<BrowserAgentTab> tab(const UUID& id)
    {
        for (const auto& tab : tabs()) {
            if (tab.id == id) {
                return tab;
            }
        }
        return std::nullopt;
    }

    // Asks again until `condition` holds for the tab or 30 seconds pass.
    bool waitForTab(const UUID& id, const std::function<bool(const BrowserAgentTab&)>& condition,
                    RunningBrowser& browser)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && !browser.hasExited()) {
            if (const auto found = tab(id); found && condition(*found)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    std::filesystem::path folder_;
    std::optional<std::string> token_;
};

// The history of a tab that no pane shows steps back and forward where it is, without
// taking the selection, and the browser lives on.
TEST(TavrinAppGuiTests, BackAndForwardOfABackgroundTabStepItsHistoryAndKeepTheSelection)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    LocalHTTPServer server;
    for (const std::string page : {"first", "second", "other"}) {
        server.route("/" + page, {.body = "<title>" + page + "</title><p>" + page + "</p>"});
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    RunningBrowser browser;
    ASSERT_TRUE(browser.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(*folder / "agent.token") &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(browser.hasExited()) << "the browser exited before its endpoint came up";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    AgentSession agent(*folder);
    // The window comes up after the endpoint, slowly on a busy machine.
    std::vector<BrowserAgentTab> tabs;
    const auto windowDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((tabs = agent.tabs()).empty() && std::chrono::steady_clock::now() < windowDeadline) {
        ASSERT_FALSE(browser.hasExited());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(tabs.size(), 1u);
    const UUID first = tabs.front().id;
    const auto isAt = [&](const std::string& path) {
        return [url = server.url(path)](const BrowserAgentTab& tab) {
            return tab.url == url && !tab.isLoading;
        };
    };

    ASSERT_TRUE(agent.call("tab.open", {{"url", server.url("/first")}}).ok);
    ASSERT_TRUE(agent.waitForTab(first, isAt("/first"), browser));
    ASSERT_TRUE(
        agent.call("tab.navigate", {{"id", first.uuidString()}, {"url", server.url("/second")}})
            .ok);
    ASSERT_TRUE(agent.waitForTab(
        first, [&](const BrowserAgentTab& tab) { return isAt("/second")(tab) && tab.canGoBack; },
        browser));
    ASSERT_TRUE(
        agent.call("tab.open", {{"url", server.url("/other")}, {"disposition", "new-tab"}}).ok);
    UUID other = first;
    for (const auto& tab : agent.tabs()) {
        if (tab.id != first) {
            other = tab.id;
        }
    }
    ASSERT_NE(other, first);
    ASSERT_TRUE(agent.waitForTab(other, isAt("/other"), browser));

    const auto back = agent.call("tab.back", {{"id", first.uuidString()}});
    ASSERT_TRUE(back.ok) << (back.error ? back.error->message : "");
    EXPECT_TRUE(agent.waitForTab(first, isAt("/first"), browser))
        << "the named tab goes back where it is";
    const auto forward = agent.call("tab.forward", {{"id", first.uuidString()}});
    ASSERT_TRUE(forward.ok) << (forward.error ? forward.error->message : "");
    EXPECT_TRUE(agent.waitForTab(first, isAt("/second"), browser))
        << "and forward again";
    const auto reload = agent.call("tab.reload", {{"id", first.uuidString()}});
    ASSERT_TRUE(reload.ok);
    EXPECT_TRUE(agent.waitForTab(first, isAt("/second"), browser));

    const auto shown = agent.tab(other);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isActive) << "the other tab stays selected";
    EXPECT_EQ(shown->url, server.url("/other"));
    // A crash came a moment after the answer: the browser still answers afterwards.
    EXPECT_TRUE(agent.call("browser.capabilities").ok);
    EXPECT_FALSE(browser.hasExited());
}

// A tab that showed a site's answer to a form (a POST) comes back after a quit and a new
// start without a request its page never made: a local page stands at its address and
// loads it when the person asks, once, by GET. Its neighbours: such a tab behind another
// in its pane and one in the other pane come back the same way; the answer to a form sent
// by GET and an ordinary page load their addresses as before, once each.
TEST(TavrinAppGuiTests, AFormsAnswerComesBackAfterARestartWithoutARequest)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path session = *folder / "session.json";
    // Every request the site hears, "METHOD target", icons too.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> requests;
    };
    auto log = std::make_shared<Log>();
    const auto take = [log] {
        std::lock_guard lock(log->mutex);
        return std::exchange(log->requests, {});
    };
    LocalHTTPServer server;
    server.fallback([log](const LocalHTTPServer::Request& request) {
        {
            std::lock_guard lock(log->mutex);
            log->requests.push_back(request.method + " " + request.target);
        }
        const std::string path = request.target.substr(0, request.target.find('?'));
        const std::string query = request.target.substr(path.size());
        const auto page = [](const std::string& title, const std::string& more = "") {
            return LocalHTTPServer::Response{
                .body = "<!doctype html><title>" + title + "</title><p>" + title + more};
        };
        if (path == "/form") {
            return page("Order", "<form method='post' action='/sent" + query +
                                     "'><input name='item' value='book'>"
                                     "<button id='send'>Send</button></form>"
                                     "<form method='get' action='/search'>"
                                     "<input name='q' value='book'>"
                                     "<button id='search'>Search</button></form>");
        }
        if (path == "/sent") {
            return page(request.method == "POST" ? "Ordered" : "Order Status");
        }
        if (path == "/search") {
            return page("Results");
        }
        if (path == "/page") {
            return page("Plain");
        }
        return LocalHTTPServer::Response{.status = 404, .body = "not found"};
    });

    // Two panes: a plain page shown with the order form behind it; the order form shown
    // in the other pane, with a search form behind it.
    struct Row {
        const char* what;
        std::string address;   // as saved
        const char* button;    // pressed in the first run; none: left as it is
        std::string shownThen; // where the tab stands after it
        const char* title;     // the page's title there
        bool answersForm;
    };
    const std::vector<Row> rows = {
        {"a plain page, shown", server.url("/page?tab=a"), nullptr, server.url("/page?tab=a"),
         "Plain", false},
        {"an order sent behind it", server.url("/form?tab=b"), "#send",
         server.url("/sent?tab=b"), "Ordered", true},
        {"an order sent in the other pane", server.url("/form?tab=c"), "#send",
         server.url("/sent?tab=c"), "Ordered", true},
        {"a search sent by GET behind it", server.url("/form?tab=d"), "#search",
         server.url("/search?q=book"), "Results", false},
    };
    std::vector<TabGroup> groups;
    std::vector<UUID> ids;
    for (std::size_t pane = 0; pane < 2; ++pane) {
        std::vector<Tab> tabs;
        for (std::size_t index = pane * 2; index < pane * 2 + 2; ++index) {
            tabs.push_back(Tab::fresh(*URL::parse(rows[index].address)));
            ids.push_back(tabs.back().id);
        }
        const UUID active = tabs.front().id;
        groups.emplace_back(std::move(tabs), active, 0.5);
    }
    writeFile(session, toJSON(BrowserWorkspace{UUID(), {BrowserWindowState(UUID(), std::move(groups))}},
                              DateCoding::iso8601)
                           .dump());
    const auto savedTabs = [&] {
        std::map<std::string, Json> tabs;
        const Json workspace = json::parse(fileText(session));
        for (const Json& window : workspace.at("windows")) {
            for (const Json& group : window.at("groups")) {
                for (const Json& tab : group.at("tabs")) {
                    tabs[tab.at("id").get<std::string>()] = tab;
                }
            }
        }
        return tabs;
    };
    const auto standsAt = [](const std::string& address) {
        return [address](const BrowserAgentTab& tab) {
            return tab.url == address && !tab.isLoading;
        };
    };

    {
        RunningBrowser browser;
        ASSERT_TRUE(browser.started());
        ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";
        AgentSession agent(*folder);
        ASSERT_TRUE(waitUntil([&] { return agent.tabs().size() == rows.size(); }, 90));
        for (std::size_t index = 0; index < rows.size(); ++index) {
            SCOPED_TRACE(rows[index].what);
            // A tab behind another loads once it is shown.
            ASSERT_TRUE(agent.call("tab.select", {{"id", ids[index].uuidString()}}).ok);
            if (rows[index].button) {
                // The agent clicks once the page has loaded.
                std::string refusal;
                ASSERT_TRUE(waitUntil(
                    [&] {
                        const auto clicked = agent.call(
                            "dom.click",
                            {{"id", ids[index].uuidString()}, {"selector", rows[index].button}});
                        refusal = clicked.error ? clicked.error->message : "";
                        return clicked.ok;
                    },
                    60))
                    << refusal;
            }
            ASSERT_TRUE(agent.waitForTab(
                ids[index],
                [&](const BrowserAgentTab& tab) {
                    return standsAt(rows[index].shownThen)(tab) && tab.title == rows[index].title;
                },
                browser));
        }
        // The marks reach the session file; then the browser quits.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto tabs = savedTabs();
                for (std::size_t index = 0; index < rows.size(); ++index) {
                    const auto tab = tabs.find(ids[index].uuidString());
                    if (tab == tabs.end() || tab->second.value("url", "") != rows[index].shownThen ||
                        tab->second.value("isFormResponse", false) != rows[index].answersForm) {
                        return false;
                    }
                }
                return true;
            },
            60))
            << fileText(session);
        browser.signal(SIGTERM);
        ASSERT_TRUE(browser.waitForExit(60));
    }
    take();

    RunningBrowser again;
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(waitForEndpoint(again)) << "the endpoint never answered";
    AgentSession agent(*folder);
    ASSERT_TRUE(waitUntil([&] { return agent.tabs().size() == rows.size(); }, 90));
    // Each tab shown in turn (those behind others load only then); an answer shows the
    // browser's page in its place, with the address.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].what);
        ASSERT_TRUE(agent.call("tab.select", {{"id", ids[index].uuidString()}}).ok);
        if (!rows[index].answersForm) {
            EXPECT_TRUE(agent.waitForTab(
                ids[index],
                [&](const BrowserAgentTab& tab) {
                    return standsAt(rows[index].shownThen)(tab) && tab.title == rows[index].title;
                },
                again));
            continue;
        }
        std::string text;
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto shown = agent.call("page.text", {{"id", ids[index].uuidString()}});
                const auto* read =
                    shown.ok && shown.result ? shown.result->get<BrowserAgentValue::Text>() : nullptr;
                text = read ? read->value : "";
                return !text.empty();
            },
            60));
        EXPECT_NE(text.find("Form Not Sent Again"), std::string::npos) << text;
        EXPECT_NE(text.find(rows[index].shownThen), std::string::npos) << text;
        const auto tab = agent.tab(ids[index]);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->url, rows[index].shownThen);
        EXPECT_EQ(tab->title, "Ordered") << "the tab keeps the answer's title";
    }
    // A page stands at its address only once the site answered it: what was asked for
    // the pages is in the log by now (icons may follow; they are no page). Only the tabs
    // that are no answers asked the site for their pages, once each.
    std::vector<std::string> requests = take();
    std::vector<std::string> pages;
    std::vector<std::string> expected;
    for (const std::string& request : requests) {
        if (request.find("favicon") == std::string::npos) {
            pages.push_back(request);
        }
    }
    for (const Row& row : rows) {
        if (!row.answersForm) {
            expected.push_back("GET " + row.shownThen.substr(server.url("/").size() - 1));
        }
    }
    std::sort(pages.begin(), pages.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pages, expected);
    // The person asks for the answer's address: one GET, an ordinary page.
    const auto clicked =
        agent.call("dom.click", {{"id", ids[1].uuidString()}, {"selector", ".actions a"}});
    ASSERT_TRUE(clicked.ok) << (clicked.error ? clicked.error->message : "");
    ASSERT_TRUE(agent.waitForTab(
        ids[1],
        [&](const BrowserAgentTab& tab) {
            return standsAt(rows[1].shownThen)(tab) && tab.title == "Order Status";
        },
        again));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto more = take();
            requests.insert(requests.end(), more.begin(), more.end());
            return std::count(requests.begin(), requests.end(), "GET /sent?tab=b") == 1;
        },
        30))
        << ::testing::PrintToString(requests);
    EXPECT_TRUE(waitUntil([&] { return !savedTabs()[ids[1].uuidString()].contains("isFormResponse"); },
                          60))
        << fileText(session);
    EXPECT_EQ(savedTabs()[ids[2].uuidString()].value("isFormResponse", false), true)
        << "the other answer keeps its mark";
    again.signal(SIGTERM);
    ASSERT_TRUE(again.waitForExit(30));
}

// The visible top-level windows xdotool finds with the search words.
std::vector<unsigned long> visibleWindows(const std::vector<std::string>& search)
{
    std::vector<std::string> arguments{"xdotool", "search", "--onlyvisible"};
    arguments.insert(arguments.end(), search.begin(), search.end());
    std::istringstream lines(runProcess(arguments).standardOutput);
    std::vector<unsigned long> windows;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            windows.push_back(std::stoul(line));
        }
    }
    return windows;
}

std::vector<unsigned long> browserWindows(pid_t pid)
{
    auto windows = visibleWindows({"--pid", std::to_string(pid)});
    return windows.empty() ? visibleWindows({"--class", "[Tt]avrin"}) : windows;
}

// Closing the only window with its close button is how a person quits on Linux: the next
// start brings back every tab in its split groups, with their ratios and the tab placement.
TEST(TavrinAppGuiTests, ClosingTheOnlyWindowByTheWindowManagerKeepsItsTabsForTheNextStart)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path session = *folder / "session.json";
    LocalHTTPServer server;
    server.route("/page", {.body = "<!doctype html><title>Kept page</title><p>kept</p>"});

    // Six tabs in two split groups, tabs on top, as a person left them last time.
    std::vector<std::string> addresses;
    std::vector<TabGroup> groups;
    for (const int count : {4, 2}) {
        std::vector<Tab> tabs;
        for (int index = 0; index < count; ++index) {
            addresses.push_back(server.url("/page?tab=" + std::to_string(addresses.size())));
            tabs.push_back(Tab::fresh(*URL::parse(addresses.back())));
        }
        const UUID active = tabs.front().id;
        groups.emplace_back(std::move(tabs), active, count == 4 ? 0.35 : 0.65);
    }
    BrowserWindowState arranged(UUID(), std::move(groups));
    arranged.tabPlacement = BrowserTabPlacement::top;
    writeFile(session, toJSON(BrowserWorkspace{UUID(), {arranged}}, DateCoding::iso8601).dump());

    const auto expectArrangementKept = [&](const Json& windows, std::size_t tabCount) {
        ASSERT_EQ(windows.size(), 1u) << windows.dump();
        const Json& window = windows.at(0);
        EXPECT_EQ(window.value("tabPlacement", ""), "top");
        ASSERT_EQ(window.at("groups").size(), 2u);
        EXPECT_NEAR(window.at("groups").at(0).at("splitRatio").get<double>(), 0.35, 1e-9);
        EXPECT_NEAR(window.at("groups").at(1).at("splitRatio").get<double>(), 0.65, 1e-9);
        std::size_t tabs = 0;
        for (const Json& group : window.at("groups")) {
            for (const Json& tab : group.at("tabs")) {
                ++tabs;
                const std::string url = tab.at("url").get<std::string>();
                EXPECT_NE(std::find(addresses.begin(), addresses.end(), url), addresses.end())
                    << url;
            }
        }
        EXPECT_EQ(tabs, tabCount);
    };

    {
        RunningBrowser browser;
        ASSERT_TRUE(browser.started());
        ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";
        AgentSession agent(*folder);
        // The window comes up after the endpoint, slowly on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return agent.tabs().size() == 6; }, 90))
            << agent.tabs().size() << " tabs";
        // A seventh tab, opened in this run: the close must save what is open now.
        addresses.push_back(server.url("/page?tab=6"));
        agent.call("tab.open", {{"url", addresses.back()}, {"disposition", "new-tab"}});
        ASSERT_TRUE(waitUntil([&] { return agent.tabs().size() == 7; }, 60))
            << agent.tabs().size() << " tabs";
        std::vector<unsigned long> windows;
        ASSERT_TRUE(waitUntil([&] { return !(windows = browserWindows(browser.pid())).empty(); }, 60))
            << "no window to close";
        for (const unsigned long window : windows) {
            EXPECT_TRUE(askWindowToClose(window));
        }
        ASSERT_TRUE(browser.waitForExit(60)) << "closing the only window quits the browser";
    }
    expectArrangementKept(json::parse(fileText(session)).at("windows"), 7);

    // The next start shows them again; the same arrangement is saved when it quits.
    RunningBrowser again;
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(waitForEndpoint(again)) << "the endpoint never answered";
    AgentSession agent(*folder);
    ASSERT_TRUE(waitUntil([&] { return !agent.tabs().empty(); }, 90));
    std::vector<std::string> shown;
    for (const auto& tab : agent.tabs()) {
        shown.push_back(tab.url.value_or(""));
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = addresses;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    again.signal(SIGTERM);
    ASSERT_TRUE(again.waitForExit(30));
    expectArrangementKept(json::parse(fileText(session)).at("windows"), 7);
}

// A profile is used by one browser at a time. A second browser started on another session
// bus (another login, `ssh -X`, a second seat) finds it in use, says so on standard error
// and in a message window, and exits with a failure once that closes, having touched
// nothing of the first one's: its session, its agent endpoint and its lock stay.
TEST(TavrinAppGuiTests, ASecondBrowserOnAnotherSessionBusFindsTheProfileInUseAndTouchesNothing)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    const std::filesystem::path session = *folder / "session.json";
    LocalHTTPServer server;
    server.route("/first", {.body = "<!doctype html><title>First</title><p>first</p>"});

    RunningBrowser first;
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForEndpoint(first)) << "the endpoint never answered";
    const std::string address = server.url("/first");
    client({"tab", "open", address, "--json"});
    ASSERT_TRUE(waitUntil([&] { return fileText(session).find(address) != std::string::npos; }, 60))
        << fileText(session);

    const auto inode = [](const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const std::string token = fileText(*folder / "agent.token");
    const auto socketInode = inode(*folder / "agent.sock");
    const std::string lock = fileText(*folder / "profile.lock");
    const bool hadDefaults = std::filesystem::exists(AppPaths::configFolder() / "defaults.json");
    EXPECT_NE(lock.find(std::to_string(first.pid())), std::string::npos) << lock;

    TemporaryDirectory logs;
    const std::filesystem::path errors = logs / "second.err";
    // Its own session bus, as on another login; the same folders, as for the same person.
    RunningBrowser second({"sh", "-c", "exec dbus-run-session -- \"$0\" 2>'" + errors.string() + "'"});
    ASSERT_TRUE(second.started());
    std::vector<unsigned long> message;
    EXPECT_TRUE(waitUntil(
        [&] {
            return !(message = visibleWindows({"--name", "Tavrin is already running"})).empty() ||
                   second.hasExited();
        },
        45))
        << "no message window";
    ASSERT_FALSE(message.empty()) << "the second browser: " << fileText(errors);
    const std::string said = fileText(errors);
    EXPECT_NE(said.find("Tavrin is already running"), std::string::npos) << said;
    EXPECT_NE(said.find("process " + std::to_string(first.pid())), std::string::npos) << said;
    EXPECT_NE(said.find("one browser at a time"), std::string::npos) << said;

    for (const unsigned long window : message) {
        EXPECT_TRUE(askWindowToClose(window));
    }
    ASSERT_TRUE(second.waitForExit(30)) << "the second browser did not end with its message";
    EXPECT_NE(second.exitStatus(), 0);
    EXPECT_NE(second.exitStatus(), -1);

    EXPECT_NE(fileText(session).find(address), std::string::npos)
        << "the first browser's session stays: " << fileText(session);
    EXPECT_EQ(fileText(*folder / "agent.token"), token);
    EXPECT_EQ(inode(*folder / "agent.sock"), socketInode);
    EXPECT_EQ(fileText(*folder / "profile.lock"), lock);
    EXPECT_EQ(std::filesystem::exists(AppPaths::configFolder() / "defaults.json"), hadDefaults);
    EXPECT_EQ(client({"browser", "capabilities", "--json"}).status, 0)
        << "the first browser still answers its agents";
    EXPECT_FALSE(first.hasExited());
}

// The browser runs while any of its windows stays open, private or not: two windows, one
// private, closed one after the other (the first with the question "Close this window?"
// answered "Close Window", the last without a question); only the last close ends the
// browser. One test per order.
void closeANormalAndAPrivateWindowInTurn(bool privateFirst)
{
    const auto titled = [](const std::string& title) {
        return visibleWindows({"--name", "^" + title + "$"});
    };
    RunningBrowser browser;
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(waitForEndpoint(browser)) << "the endpoint never answered";
    std::vector<unsigned long> normal;
    ASSERT_TRUE(waitUntil([&] { return !(normal = titled("Tavrin")).empty(); }, 90))
        << "no window";
    // Ctrl+Shift+N, typed into the window.
    std::vector<unsigned long> incognito;
    ASSERT_TRUE(waitUntil(
        [&] {
            if ((incognito = titled("Tavrin Private")).empty()) {
                runProcess({"xdotool", "windowfocus", "--sync", std::to_string(normal[0]),
                            "key", "ctrl+shift+n"});
                waitUntil([&] { return !titled("Tavrin Private").empty(); }, 5);
            }
            return !(incognito = titled("Tavrin Private")).empty();
        },
        90))
        << "no private window";

    const unsigned long first = privateFirst ? incognito[0] : normal[0];
    const unsigned long last = privateFirst ? normal[0] : incognito[0];
    ASSERT_TRUE(askWindowToClose(first));
    std::vector<unsigned long> question;
    ASSERT_TRUE(waitUntil([&] { return !(question = titled("Close this window\\?")).empty(); },
                          60))
        << "no question before one of two windows closes";
    // "Close Window" has the focus.
    runProcess({"xdotool", "windowfocus", "--sync", std::to_string(question[0]), "key",
                "Return"});
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto shown = browserWindows(browser.pid());
            return browser.hasExited() ||
                   std::find(shown.begin(), shown.end(), first) == shown.end();
        },
        60))
        << "the window never closed";
    // The endpoint answers a turn of the main loop later: the browser is still there.
    EXPECT_TRUE(waitForEndpoint(browser)) << "closing one of two windows ended the browser";
    ASSERT_FALSE(browser.hasExited());
    const auto shown = browserWindows(browser.pid());
    EXPECT_NE(std::find(shown.begin(), shown.end(), last), shown.end())
        << "the other window went as well";

    ASSERT_TRUE(askWindowToClose(last));
    EXPECT_TRUE(browser.waitForExit(60)) << "closing the last window quits the browser";
}

TEST(TavrinAppGuiTests, TheBrowserRunsOnWhenItsNormalWindowClosesBeforeAPrivateOne)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    closeANormalAndAPrivateWindowInTurn(false);
}

TEST(TavrinAppGuiTests, TheBrowserRunsOnWhenItsPrivateWindowClosesBeforeANormalOne)
{
    if (ranOnOwnDisplay()) {
        return;
    }
    closeANormalAndAPrivateWindowInTurn(true);
}

} // namespace
} // namespace tavrin::testing
