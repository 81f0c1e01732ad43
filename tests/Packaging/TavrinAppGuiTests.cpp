// The built browser, started as a person starts it: its window comes up on its own
// display and bus, and its agent endpoint answers the command-line client.

#include "Support/AppPaths.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

} // namespace
} // namespace tavrin::testing
