// The built browser, started as a person starts it: its window comes up on its own
// display and bus, and its agent endpoint answers the command-line client.

#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/AppPaths.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavrin::testing {
namespace {

const std::filesystem::path buildDirectory = TAVRIN_BUILD_DIR;

// The browser as a child process, stopped by its id when the test ends.
class RunningBrowser {
public:
    RunningBrowser()
    {
        const std::string program = (buildDirectory / "tavrin").string();
        char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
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
    bool hasExited()
    {
        if (!exited_ && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            exited_ = true;
        }
        return exited_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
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
// (its "&" and "=" included) and is saved with the window's new split; a file address is
// dropped.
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

} // namespace
} // namespace tavrin::testing
