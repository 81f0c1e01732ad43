// The browser's help on the command line: it needs no display, makes no folder and says
// how to start the browser, wherever it is asked for (a console, ssh, a script).

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

const fs::path browserBinary = fs::path(TAVRIN_BUILD_DIR) / "tavrin";

// Every folder the browser could make something in: all inside `root`, none made yet.
std::vector<std::string> foldersUnder(const fs::path& root)
{
    return {"HOME=" + (root / "home").string(),
            "XDG_CACHE_HOME=" + (root / "cache").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "TMPDIR=" + (root / "tmp").string()};
}

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    return names;
}

TEST(CommandLineHelpTests, HelpWithoutADisplayPrintsUsageExitsZeroAndMakesNothing)
{
    ASSERT_TRUE(fs::exists(browserBinary)) << browserBinary;
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<std::string> display; // environment changes of the display
    };
    const std::vector<Case> cases = {
        {"--help, no display", {"--help"}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"-h, no display", {"-h"}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"--help-all, no display", {"--help-all"}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"--help after an address", {"https://example.com/", "--help"},
         {"DISPLAY", "WAYLAND_DISPLAY"}},
        {"--help, a display that is gone", {"--help"}, {"DISPLAY=:1999", "WAYLAND_DISPLAY"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        testing::TemporaryDirectory root;
        std::vector<std::string> changes = foldersUnder(root.path());
        changes.insert(changes.end(), test.display.begin(), test.display.end());
        // Nothing of the test's session reaches the browser: no bus to hand URLs to.
        changes.push_back("DBUS_SESSION_BUS_ADDRESS");
        std::vector<std::string> arguments{browserBinary.string()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());

        const testing::ProcessOutcome outcome =
            testing::runProcess(arguments, testing::environmentWith(changes), root.path());

        EXPECT_TRUE(outcome.exited) << outcome.standardError;
        EXPECT_EQ(outcome.status, 0) << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput.rfind("Usage:\n  tavrin [OPTION...] [URL...]\n", 0), 0u)
            << outcome.standardOutput;
        EXPECT_NE(outcome.standardOutput.find("-h, --help"), std::string::npos)
            << outcome.standardOutput;
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(entriesOf(root.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace tavrin
