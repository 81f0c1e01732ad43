#include "Interface/Terminal/TerminalLaunch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace tavrin {
namespace {

using namespace terminalLaunch;

bool contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

std::size_t countWithPrefix(const std::vector<std::string>& list, const std::string& prefix)
{
    return std::count_if(list.begin(), list.end(),
                         [&](const std::string& entry) { return entry.starts_with(prefix); });
}

const std::map<std::string, std::string> parent{
    {"HOME", "/home/ann"},
    {"USER", "ann"},
    {"USERNAME", "ann-full"},
    {"LOGNAME", "ann"},
    {"DISPLAY", ":3"},
    {"XDG_RUNTIME_DIR", "/run/user/1000"},
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
    {"LC_CTYPE", "de_DE.UTF-8"},
    {"LANG", "fr_FR.UTF-8"},
    {"PATH", "/secret/bin:/usr/bin"},
    {"GTK_MODULES", "leaky"},
    {"SECRET_TOKEN", "x"},
};

TEST(TerminalLaunchTests, DefaultEnvironmentCarriesOnlyTheListedVariables)
{
    const auto environment = defaultEnvironment(parent);
    EXPECT_EQ(environment.at(0), "TERM=xterm-256color");
    EXPECT_EQ(environment.at(1), "COLORTERM=truecolor");
    for (const char* entry :
         {"HOME=/home/ann", "USER=ann", "LOGNAME=ann", "DISPLAY=:3", "LC_CTYPE=de_DE.UTF-8",
          "LANG=fr_FR.UTF-8", "XDG_RUNTIME_DIR=/run/user/1000",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}) {
        EXPECT_TRUE(contains(environment, entry)) << entry;
    }
    for (const char* leaked : {"USERNAME=", "PATH=", "GTK_MODULES=", "SECRET_TOKEN=", "SHELL=",
                               "LC_TYPE=", "WAYLAND_DISPLAY="}) {
        EXPECT_EQ(countWithPrefix(environment, leaked), 0u) << leaked;
    }
}

TEST(TerminalLaunchTests, LocaleIsThePersonsOrCUTF8)
{
    struct Case {
        std::map<std::string, std::string> parent;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {{}, {"LANG=C.UTF-8"}},
        {{{"LC_ALL", "sv_SE.UTF-8"}}, {"LC_ALL=sv_SE.UTF-8"}},
        {{{"LC_CTYPE", "ja_JP.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}},
         {"LC_CTYPE=ja_JP.UTF-8", "LC_TIME=en_GB.UTF-8"}},
    };
    for (const auto& testCase : cases) {
        const auto environment = defaultEnvironment(testCase.parent);
        std::vector<std::string> locale;
        for (const auto& entry : environment) {
            if (entry.starts_with("LANG=") || entry.starts_with("LC_")) {
                locale.push_back(entry);
            }
        }
        EXPECT_EQ(locale, testCase.expected);
    }
}

TEST(TerminalLaunchTests, WindowVariablesReplaceSameNamesAndAppend)
{
    const auto merged = mergedEnvironment(
        defaultEnvironment(parent),
        {{"TERM", "dumb"}, {"USER", "agent"}, {"PATH", "/opt/tavrin/libexec:/usr/bin"},
         {"TAVRIN_TERMINAL_ID", "terminal-1"}});
    EXPECT_EQ(countWithPrefix(merged, "TERM="), 1u);
    EXPECT_TRUE(contains(merged, "TERM=dumb"));
    EXPECT_FALSE(contains(merged, "TERM=xterm-256color"));
    EXPECT_TRUE(contains(merged, "USER=agent"));
    EXPECT_FALSE(contains(merged, "USER=ann"));
    // USERNAME was never in the defaults, and replacing USER does not reach it either.
    EXPECT_EQ(countWithPrefix(merged, "USERNAME="), 0u);
    EXPECT_EQ(countWithPrefix(merged, "PATH="), 1u);
    EXPECT_TRUE(contains(merged, "PATH=/opt/tavrin/libexec:/usr/bin"));
    EXPECT_EQ(merged.at(0), "COLORTERM=truecolor"); // the others keep their order
    EXPECT_TRUE(contains(merged, "TAVRIN_TERMINAL_ID=terminal-1"));
}

TEST(TerminalLaunchTests, ReplacingANameLeavesLongerNamesThatStartWithIt)
{
    const auto merged = mergedEnvironment({"USERNAME=a", "USER=b"}, {{"USER", "c"}});
    EXPECT_EQ(merged, (std::vector<std::string>{"USERNAME=a", "USER=c"}));
}

TEST(TerminalLaunchTests, LoginArgumentZeroIsDashAndTheFileName)
{
    EXPECT_EQ(loginArgumentZero("/bin/bash"), "-bash");
    EXPECT_EQ(loginArgumentZero("/usr/local/bin/fish"), "-fish");
    EXPECT_EQ(loginArgumentZero("zsh"), "-zsh");
}

TEST(TerminalLaunchTests, ShellIsTheVariableThenTheAccountThenSh)
{
    EXPECT_EQ(chooseShell(std::string("/usr/bin/fish"), std::string("/bin/bash")),
              "/usr/bin/fish");
    EXPECT_EQ(chooseShell(std::string(""), std::string("/bin/bash")), "/bin/bash");
    EXPECT_EQ(chooseShell(std::nullopt, std::string("/bin/dash")), "/bin/dash");
    EXPECT_EQ(chooseShell(std::nullopt, std::nullopt), "/bin/sh");
    EXPECT_EQ(chooseShell(std::nullopt, std::string("")), "/bin/sh");
}

TEST(TerminalLaunchTests, PastedPathIsSingleQuotedWithASpace)
{
    EXPECT_EQ(quotedPastePath("/tmp/a b/x.png"), "'/tmp/a b/x.png' ");
    EXPECT_EQ(quotedPastePath("/tmp/it's/x.png"), "'/tmp/it'\\''s/x.png' ");
    EXPECT_EQ(quotedPastePath("/tmp/$HOME`x`"), "'/tmp/$HOME`x`' ");
}

TEST(TerminalLaunchTests, ImageFileNameFromAFixedClock)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-04 05:06:07.089 UTC
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767089));
    EXPECT_EQ(pastedImageFileName(time), "pasted-image-20260304-050607-089.png");
    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(TerminalLaunchTests, TabOrderPutsTheActiveTabFirst)
{
    const URL folder = URL::fileURL("/tmp");
    const BrowserTerminalTab a("a", "A", folder), b("b", "B", folder), c("c", "C", folder);
    const std::vector<BrowserTerminalTab> stored{a, b, c};
    struct Case {
        std::optional<std::string> active;
        std::vector<BrowserTerminalTab> expected;
    };
    for (const auto& [active, expected] : std::vector<Case>{
             {std::string("c"), {c, a, b}},
             {std::string("a"), {a, b, c}},
             {std::string("stale"), {a, b, c}},
             {std::nullopt, {a, b, c}},
         }) {
        EXPECT_EQ(orderedTerminalTabs(stored, active), expected) << active.value_or("none");
    }
}

} // namespace
} // namespace tavrin
