// The tavrin-agent command-line client, run as a process against a live agent endpoint
// (the real registry and both listeners), as an agent in the terminal runs it.

#include "Application/Agent/BrowserAgentServer.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::decodeResponse;
using testing::errorCode;

// A tool that never started, could not be talked to or died from a signal keeps exitStatus at -1;
// in the first two cases standardError holds the GLib error text instead of the tool's own output.
struct ToolRun {
    int exitStatus = -1; // -1: did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// The tool is built beside the test programs' folder.
std::filesystem::path toolPath()
{
    // The running test's own path with two parts taken off: build/tests/x leads to
    // build/tavrin-agent. The working directory plays no part.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "tavrin-agent";
}

// Runs the tool on its own thread with `input` on its standard input, while this thread
// serves the main context, where the endpoint answers.
ToolRun runServingMainQueue(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            const std::string& input)
{
    // The tool waits for the endpoint, and the endpoint answers on the main context, so waiting
    // for the process on this thread would leave both stuck. The lambda copies its arguments.
    auto run = std::async(std::launch::async, [=] {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
            G_SUBPROCESS_FLAGS_STDERR_PIPE));
        // A test started from a terminal inside the browser would inherit these and could reach
        // that browser instead. The case's own values are set after the clearing, or they would be
        // lost.
        for (const char* name : {"TAVRIN_AGENT_SOCKET", "TAVRIN_AGENT_TOKEN", "TAVRIN_AGENT_HOST",
                                 "TAVRIN_AGENT_PORT"}) {
            g_subprocess_launcher_unsetenv(launcher, name);
        }
        for (const auto& [name, value] : environment) {
            g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
        }
        std::vector<std::string> command{toolPath().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<const char*> argv;
        // argv only borrows pointers into command, so command must be complete before this loop
        // and outlive the spawn.
        for (const std::string& argument : command) {
            argv.push_back(argument.c_str());
        }
        argv.push_back(nullptr);

        ToolRun result;
        GError* error = nullptr;
        GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
        g_object_unref(launcher);
        if (!process) {
            result.standardError = error ? error->message : "spawn failed";
            g_clear_error(&error);
            return result;
        }
        char* out = nullptr;
        char* err = nullptr;
        // Writes the input, closes the tool's standard input and drains both outputs together, so
        // --raw sees the end of its request and neither pipe can fill up and stall the tool. A
        // non-zero exit status still returns true here.
        if (g_subprocess_communicate_utf8(process, input.c_str(), nullptr, &out, &err, &error)) {
            result.standardOutput = out ? out : "";
            result.standardError = err ? err : "";
            if (g_subprocess_get_if_exited(process)) {
                result.exitStatus = g_subprocess_get_exit_status(process);
            }
        } else {
            result.standardError = error ? error->message : "communication failed";
            g_clear_error(&error);
        }
        g_free(out);
        g_free(err);
        g_object_unref(process);
        return result;
    });
    // Polls with a zero wait, so that control goes back to the main context between two looks at
    // the future.
    MainQueue::runUntil(
        [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
    return run.get();
}

TEST(BrowserAgentToolLiveTests, TheClientTalksToARunningEndpointAndExitsByTheAnswer)
{
    ASSERT_TRUE(std::filesystem::exists(toolPath())) << toolPath();
    const testing::TemporaryDirectory temporary;
    const std::uint16_t port = testing::freeTCPPort();
    BrowserAgentRegistry registry(temporary / "Tavrin", port);
    registry.start();
    ASSERT_TRUE(registry.server().isListening());
    ASSERT_TRUE(registry.tcpServer().isListening());
    const std::string socket = registry.socketPath();
    const std::string token = registry.token();

    // Exit status 0 goes with a success and 1 with an answer that refuses; both print the answer
    // as JSON on standard output. Without --id the tool's request id is "1", as the TCP row shows.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string input;
        int exitStatus;
        std::optional<std::string> id;
        std::optional<std::string> error; // the answer's error code; none: a success
    };
    // clang-format off
    const std::vector<Case> cases{
        {"socket and token given",
         {"--socket", socket, "--token", token, "--id", "live-1", "browser.capabilities"},
         {}, "", 0, "live-1", std::nullopt},
        {"over TCP", {"--port", std::to_string(port), "--token", token, "browser.capabilities"},
         {}, "", 0, "1", std::nullopt},
        {"socket and token from the environment", {"--id", "env", "browser.capabilities"},
         {{"TAVRIN_AGENT_SOCKET", socket}, {"TAVRIN_AGENT_TOKEN", token}}, "", 0, "env",
         std::nullopt},
        {"a raw request from standard input", {"--socket", socket, "--raw"}, {},
         testing::requestText("raw-1", "browser.capabilities", token), 0, "raw-1", std::nullopt},
        {"a wrong token", {"--socket", socket, "--token", "not-the-token", "browser.capabilities"},
         {}, "", 1, "1", "invalid_token"},
        {"a method not built yet", {"--socket", socket, "--token", token, "tabs.list", "limit=3"},
         {}, "", 1, "1", "not_implemented"},
        {"an unknown method", {"--socket", socket, "--token", token, "tabs.shuffle"}, {}, "", 1,
         "1", "unknown_method"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runServingMainQueue(c.arguments, c.environment, c.input);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        // Stops here on empty output, since back() below must not be called on an empty string.
        ASSERT_FALSE(run.standardOutput.empty());
        EXPECT_EQ(run.standardOutput.back(), '\n') << "the answer is printed as one line end";
        const BrowserAgentResponse response = decodeResponse(run.standardOutput);
        EXPECT_EQ(response.id, c.id);
        EXPECT_EQ(errorCode(response), c.error) << run.standardOutput;
        // The rows without an error code all ask for browser.capabilities, so one expected result
        // serves them; a success row for another method would need its own.
        if (!c.error) {
            ASSERT_TRUE(response.ok);
            EXPECT_EQ(*response.result,
                      BrowserAgentValue::capabilities(BrowserAgentService::capabilities()));
        }
    }
}

} // namespace
} // namespace tavrin
