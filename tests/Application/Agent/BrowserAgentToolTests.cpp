// The tavrin-agent command-line client, run as a process: what it refuses before it
// connects.

#include "TestSupport/TestSupport.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {
namespace {

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string standardError;
};

// The tool is built beside the test programs' folder.
std::filesystem::path toolPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
           "tavrin-agent";
}

Outcome runTool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{toolPath().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    gchar* standardError = nullptr;
    gint waitStatus = 0;
    GError* error = nullptr;
    const bool spawned =
        g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                     nullptr, &standardError, &waitStatus, &error);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    g_clear_error(&error);
    Outcome outcome;
    outcome.exited = spawned && WIFEXITED(waitStatus);
    outcome.status = outcome.exited ? WEXITSTATUS(waitStatus) : -1;
    outcome.standardError = standardError ? standardError : "";
    g_free(standardError);
    return outcome;
}

TEST(BrowserAgentToolTests, RefusesBadArgumentsWithAMessageInsteadOfFailingLater)
{
    ASSERT_TRUE(std::filesystem::exists(toolPath())) << toolPath();
    const testing::TemporaryDirectory folder;
    const std::string nowhere = (folder / "agent.sock").string();
    const std::string notUTF8 = "tavrin-agent: the method, parameters, id and token must be "
                                "UTF-8 text\n";
    const std::string badTimeout = "tavrin-agent: --timeout needs a positive number of seconds\n";

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message; // the start of what the tool says
    };
    const std::vector<Case> cases{
        {"parameter value", {"--socket", nowhere, "tabs.list", "key=\xff"}, notUTF8},
        {"parameter key", {"--socket", nowhere, "tabs.list", "\xc3=1"}, notUTF8},
        {"method", {"--socket", nowhere, "tabs.\xfe"}, notUTF8},
        {"id", {"--socket", nowhere, "--id", "\xe2\x82", "tabs.list"}, notUTF8},
        {"token", {"--socket", nowhere, "--token", "\x80", "tabs.list"}, notUTF8},
        {"timeout nan", {"--socket", nowhere, "--timeout", "nan", "tabs.list"}, badTimeout},
        {"timeout inf", {"--socket", nowhere, "--timeout", "inf", "tabs.list"}, badTimeout},
        {"timeout zero", {"--socket", nowhere, "--timeout", "0", "tabs.list"}, badTimeout},
        {"timeout negative", {"--socket", nowhere, "--timeout", "-1", "tabs.list"}, badTimeout},
        {"timeout with a tail", {"--socket", nowhere, "--timeout", "5s", "tabs.list"}, badTimeout},
        {"timeout too long", {"--socket", nowhere, "--timeout", "1e300", "tabs.list"}, badTimeout},
        {"a good timeout gets as far as connecting",
         {"--socket", nowhere, "--timeout", "0.5", "tabs.list"},
         "tavrin-agent: Cannot connect to the Tavrin agent"},
    };
    for (const Case& testCase : cases) {
        const Outcome outcome = runTool(testCase.arguments);
        EXPECT_TRUE(outcome.exited) << testCase.name << ": the tool crashed";
        EXPECT_EQ(outcome.status, 2) << testCase.name;
        EXPECT_TRUE(outcome.standardError.starts_with(testCase.message))
            << testCase.name << ": " << outcome.standardError;
    }
}

} // namespace
} // namespace tavrin
