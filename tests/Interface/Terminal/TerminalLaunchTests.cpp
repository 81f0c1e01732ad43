/*
 * Tests how a terminal's shell is started, first as values and then with real shells. The early
 * tests compare environments, argument lists and start-up texts with literal expectations. The
 * later ones follow a whole launch: `shellLaunch` returns arguments, files and extra variables,
 * the test writes the files into the start-up folder, joins the arguments into a bash command that
 * pipes typed lines into the shell, and reads the printed marks. The files must be on disk before
 * the shell runs, because the arguments or variables only point at that folder.
 */
#include "Interface/Terminal/TerminalLaunch.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tavrin {
namespace {

using namespace terminalLaunch;

// Matches a whole `NAME=value` entry, so looking for `USER=ann` cannot be satisfied by
// `USERNAME=ann-full`.
bool contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// Callers put the `=` into the prefix. Without it, counting `USER` would count `USERNAME` as well.
std::size_t countWithPrefix(const std::vector<std::string>& list, const std::string& prefix)
{
    return std::count_if(list.begin(), list.end(),
                         [&](const std::string& entry) { return entry.starts_with(prefix); });
}

// Mixes variables that must pass through with ones that must not. `USERNAME` begins with `USER`
// and has a different value, so a copy or a replacement that goes by prefix alone shows up in the
// tests below.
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
    // The two fixed entries come first, in this order. The merge test below depends on it when it
    // looks at index 0.
    EXPECT_EQ(environment.at(0), "TERM=xterm-256color");
    EXPECT_EQ(environment.at(1), "COLORTERM=truecolor");
    for (const char* entry :
         {"HOME=/home/ann", "USER=ann", "LOGNAME=ann", "DISPLAY=:3", "LC_CTYPE=de_DE.UTF-8",
          "LANG=fr_FR.UTF-8", "XDG_RUNTIME_DIR=/run/user/1000",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}) {
        EXPECT_TRUE(contains(environment, entry)) << entry;
    }
    // `USERNAME`, `PATH`, `GTK_MODULES` and `SECRET_TOKEN` are in the parent and must be dropped.
    // The other three are not in it, so they check that no entry, not even an empty one, is made
    // for them.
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
    // With no locale variable at all the result is `LANG=C.UTF-8`. The other two cases have no
    // `LANG` but do have an `LC_` variable, and there the fallback must stay out, since it would
    // mix a second locale into the person's own.
    const std::vector<Case> cases{
        {{}, {"LANG=C.UTF-8"}},
        {{{"LC_ALL", "sv_SE.UTF-8"}}, {"LC_ALL=sv_SE.UTF-8"}},
        {{{"LC_CTYPE", "ja_JP.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}},
         {"LC_CTYPE=ja_JP.UTF-8", "LC_TIME=en_GB.UTF-8"}},
    };
    for (const auto& testCase : cases) {
        const auto environment = defaultEnvironment(testCase.parent);
        std::vector<std::string> locale;
        // Picks out the locale entries so that `TERM` and `COLORTERM` do not disturb the
        // comparison, which is exact in both number and order.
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
    // Two of the four names, `TERM` and `USER`, exist in the defaults and are replaced. `PATH` and
    // `TAVRIN_TERMINAL_ID` do not, so they are simply added.
    const auto merged = mergedEnvironment(
        defaultEnvironment(parent),
        {{"TERM", "dumb"}, {"USER", "agent"}, {"PATH", "/opt/tavrin/libexec:/usr/bin"},
         {"TAVRIN_TERMINAL_ID", "terminal-1"}});
    // Counting matters as much as finding the new value: with two `TERM=` entries, which one a
    // program sees would depend on how it searches its environment.
    EXPECT_EQ(countWithPrefix(merged, "TERM="), 1u);
    EXPECT_TRUE(contains(merged, "TERM=dumb"));
    EXPECT_FALSE(contains(merged, "TERM=xterm-256color"));
    EXPECT_TRUE(contains(merged, "USER=agent"));
    EXPECT_FALSE(contains(merged, "USER=ann"));
    // USERNAME was never in the defaults, and replacing USER does not reach it either.
    EXPECT_EQ(countWithPrefix(merged, "USERNAME="), 0u);
    EXPECT_EQ(countWithPrefix(merged, "PATH="), 1u);
    EXPECT_TRUE(contains(merged, "PATH=/opt/tavrin/libexec:/usr/bin"));
    // `TERM` stood at index 0 and `COLORTERM` at 1. Finding `COLORTERM` at 0 shows that a replaced
    // entry is taken out and its new value goes further back, not into the old place.
    EXPECT_EQ(merged.at(0), "COLORTERM=truecolor"); // the others keep their order
    EXPECT_TRUE(contains(merged, "TAVRIN_TERMINAL_ID=terminal-1"));
}

TEST(TerminalLaunchTests, ReplacingANameLeavesLongerNamesThatStartWithIt)
{
    // The longer name stands first on purpose: a search for the first entry that starts with
    // `USER` would hit `USERNAME=a` and replace the wrong one.
    const auto merged = mergedEnvironment({"USERNAME=a", "USER=b"}, {{"USER", "c"}});
    EXPECT_EQ(merged, (std::vector<std::string>{"USERNAME=a", "USER=c"}));
}

// A leading dash in argument zero is how a Unix shell learns that it is a login shell. The last
// case has no slash, so the whole text counts as the file name.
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
    // An empty text counts as no answer, the same as `nullopt`: an empty variable falls through to
    // the account's shell, and an empty account entry to `/bin/sh`.
    EXPECT_EQ(chooseShell(std::string(""), std::string("/bin/bash")), "/bin/bash");
    EXPECT_EQ(chooseShell(std::nullopt, std::string("/bin/dash")), "/bin/dash");
    EXPECT_EQ(chooseShell(std::nullopt, std::nullopt), "/bin/sh");
    EXPECT_EQ(chooseShell(std::nullopt, std::string("")), "/bin/sh");
}

TEST(TerminalLaunchTests, PastedPathIsSingleQuotedWithASpace)
{
    EXPECT_EQ(quotedPastePath("/tmp/a b/x.png"), "'/tmp/a b/x.png' ");
    // Nothing can be escaped inside single quotes, so each quote in the path closes the text, adds
    // an escaped quote and opens it again: `it's` becomes `it'\''s`. The space at the end
    // separates the path from whatever is typed next.
    EXPECT_EQ(quotedPastePath("/tmp/it's/x.png"), "'/tmp/it'\\''s/x.png' ");
    // Between single quotes a shell leaves `$HOME` and backticks as they are, so they need no
    // treatment of their own.
    EXPECT_EQ(quotedPastePath("/tmp/$HOME`x`"), "'/tmp/$HOME`x`' ");
}

TEST(TerminalLaunchTests, ImageFileNameFromAFixedClock)
{
    const char* previous = std::getenv("TZ");
    // Copied before `setenv`, because changing the variable may invalidate the text that `getenv`
    // pointed to. After this, `previous` serves only to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-04 05:06:07.089 UTC
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767089));
    // The milliseconds are padded to three digits, so 89 is written as `089`. This is an EXPECT
    // and not an ASSERT, so the time zone below is put back even when the names differ.
    EXPECT_EQ(pastedImageFileName(time), "pasted-image-20260304-050607-089.png");
    // The time zone belongs to the whole process and would carry over into later tests. An unset
    // `TZ` and an empty one mean different things, so a variable that was missing is removed and
    // not set to an empty text.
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
    // Only the active tab moves: with `c` active, a, b, c becomes c, a, b, and the rest keep their
    // stored order. An id that matches no tab gives the same result as no id.
    for (const auto& [active, expected] : std::vector<Case>{
             {std::string("c"), {c, a, b}},
             {std::string("a"), {a, b, c}},
             {std::string("stale"), {a, b, c}},
             {std::nullopt, {a, b, c}},
         }) {
        EXPECT_EQ(orderedTerminalTabs(stored, active), expected) << active.value_or("none");
    }
}


TEST(TerminalLaunchTests, EachShellReadsThePersonsFilesFirstThenPutsTheClientFirst)
{
    // The apostrophe in the client's folder makes every text that holds this path depend on
    // correct quoting.
    const std::filesystem::path client = "/opt/Tavrin's/libexec";
    const std::filesystem::path folder = "/run/Tavrin/terminals/terminal-1";
    const std::string quoted = singleQuoted(client.string());
    EXPECT_EQ(quoted, "'/opt/Tavrin'\\''s/libexec'");

    const ShellLaunch bash = shellLaunch("/bin/bash", client, folder, parent);
    // Argument zero is plain `bash` here, without the dash, because a login bash ignores
    // `--rcfile`. The generated file therefore has to read the login files itself.
    EXPECT_EQ(bash.arguments,
              (std::vector<std::string>{"bash", "--rcfile", (folder / "bashrc").string(), "-i"}));
    const std::string bashrc = bash.files.at("bashrc");
    // Position in the text is the order of execution. Any of the person's files may set PATH from
    // scratch, so the client's line has to come after them or it would be lost.
    EXPECT_LT(bashrc.find(". /etc/profile"), bashrc.find("\"$HOME/.bash_profile\""));
    EXPECT_LT(bashrc.find("\"$HOME/.profile\""), bashrc.find("PATH=" + quoted));
    EXPECT_TRUE(bash.environment.empty());

    std::map<std::string, std::string> withOwnZdotdir = parent;
    withOwnZdotdir["ZDOTDIR"] = "/home/ann/.config/zsh";
    const ShellLaunch zsh = shellLaunch("/usr/bin/zsh", client, folder, withOwnZdotdir);
    EXPECT_EQ(zsh.arguments, std::vector<std::string>{"-zsh"});
    // Zsh looks for its start-up files in `ZDOTDIR`. Pointing it at the start-up folder hides the
    // person's own folder, which is why that one travels along in `TAVRIN_USER_ZDOTDIR`.
    EXPECT_EQ(zsh.environment.at("ZDOTDIR"), folder.string());
    EXPECT_EQ(zsh.environment.at("TAVRIN_USER_ZDOTDIR"), "/home/ann/.config/zsh");
    // Each generated file hands over to the person's file of the same name. `ZDOTDIR` must hold
    // their folder when that line runs, or the file would source itself.
    for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".zlogin"}) {
        const std::string file = zsh.files.at(name);
        EXPECT_NE(file.find("source \"$ZDOTDIR/" + std::string(name) + "\""), std::string::npos)
            << name;
        // Only the last file a login zsh reads puts the client first.
        EXPECT_EQ(file.find("PATH=" + quoted) != std::string::npos, std::string(name) == ".zlogin")
            << name;
    }

    // Fish needs no files: `--init-command` runs after its configuration has been read. The `; or`
    // part runs only when the first PATH entry is not the client's folder.
    const ShellLaunch fish = shellLaunch("/usr/bin/fish", client, folder, parent);
    EXPECT_EQ(fish.arguments,
              (std::vector<std::string>{"-fish", "--init-command",
                                        "test \"$PATH[1]\" = " + quoted +
                                            "; or set -gx PATH " + quoted + " $PATH"}));
    EXPECT_TRUE(fish.files.empty());

    for (const char* shell : {"/bin/sh", "/bin/dash", "/usr/bin/ksh"}) {
        const ShellLaunch posix = shellLaunch(shell, client, folder, parent);
        EXPECT_EQ(posix.arguments, std::vector<std::string>{loginArgumentZero(shell)}) << shell;
        // A POSIX shell that starts interactively reads the file named by `ENV`. The text unsets
        // the variable again, so shells started from the prompt do not inherit it.
        EXPECT_EQ(posix.environment.at("ENV"), (folder / "env.sh").string()) << shell;
        EXPECT_NE(posix.files.at("env.sh").find("unset ENV"), std::string::npos) << shell;
    }

    // Without a client there is nothing to put first: a plain login shell.
    const ShellLaunch plain = shellLaunch("/bin/bash", {}, folder, parent);
    // Compare this with `bash` and `--rcfile` above: with an empty client path bash goes back to
    // an ordinary login start with the dash.
    EXPECT_EQ(plain.arguments, std::vector<std::string>{"-bash"});
    EXPECT_TRUE(plain.files.empty() && plain.environment.empty());
}

// The start-up files through real shells whose login files set PATH anew, as Debian's
// /etc/profile does: `tavrin` is the client at the prompt, and the person's files ran.
TEST(TerminalLaunchTests, TavrinIsTheClientAfterTheLoginFilesOfARealShell)
{
    const testing::TemporaryDirectory scratch;
    const auto client = scratch / "client";
    const auto home = scratch / "home";
    const auto folder = scratch / "startup";
    for (const auto& made : {client, home, folder}) {
        std::filesystem::create_directories(made);
    }
    {
        // The unnamed stream is closed at the end of the statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream(client / "tavrin") << "#!/bin/sh\necho the-client\n";
        ::chmod((client / "tavrin").c_str(), 0755);
        // The person's own login file resets PATH and leaves a mark.
        std::ofstream(home / ".profile") << "PATH=/usr/bin:/bin\nexport PATH\nPERSON_PROFILE=read\n";
    }
    struct Case {
        const char* shell;
        // Zsh is marked false as well: its login file is `.zprofile`, which this test does not
        // write.
        bool readsProfile; // fish reads no ~/.profile
    };
    for (const Case& c : std::vector<Case>{{"/bin/bash", true}, {"/bin/sh", true},
                                           {"/usr/bin/zsh", false}, {"/usr/bin/fish", false}}) {
        if (::access(c.shell, X_OK) != 0) {
            continue; // not installed here; its files are checked above
        }
        // Emptied for each shell, so that no start-up file of the one before is left for the next
        // to read.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const ShellLaunch launch = shellLaunch(c.shell, client, folder, {{"HOME", home}});
        for (const auto& [name, text] : launch.files) {
            std::ofstream(folder / name) << text;
        }
        // Argument zero as the terminal gives it; the commands come on standard input.
        std::string command = "printf '%s\\n' 'command -v tavrin' 'tavrin' "
                              "'echo \"profile=$PERSON_PROFILE\"' 'exit' | exec -a " +
                              singleQuoted(launch.arguments.front()) + " " + c.shell;
        // Starts at 1 because argument zero has already gone to `exec -a`. That option belongs to
        // bash, which is why bash runs the command for every shell.
        for (std::size_t index = 1; index < launch.arguments.size(); ++index) {
            command += " " + singleQuoted(launch.arguments[index]);
        }
        // A terminal makes the shell interactive; a pipe needs asking.
        if (std::find(launch.arguments.begin(), launch.arguments.end(), "-i") ==
            launch.arguments.end()) {
            command += " -i";
        }
        // The client's folder is left out of this PATH, so `tavrin` can be found only if the
        // start-up text has added it.
        std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                             "TERM=dumb"};
        for (const auto& [name, value] : launch.environment) {
            environment.push_back(name + "=" + value);
        }
        const auto outcome = testing::runProcess({"/bin/bash", "-c", command}, environment, home);
        // `command -v` shows which file the name resolves to, and `the-client` shows that it also
        // runs. Neither text is in the typed lines, so an echo of the input cannot satisfy the
        // checks.
        EXPECT_NE(outcome.standardOutput.find((client / "tavrin").string()), std::string::npos)
            << c.shell << ": " << outcome.standardOutput << outcome.standardError;
        EXPECT_NE(outcome.standardOutput.find("the-client"), std::string::npos) << c.shell;
        // The login file does not export `PERSON_PROFILE`. The prompt can print it only if this
        // very shell read the file.
        if (c.readsProfile) {
            EXPECT_NE(outcome.standardOutput.find("profile=read"), std::string::npos) << c.shell;
        }
    }
}


// The person's login file names a history file of their own; a private window's shell
// (marked by the window's environment) keeps none, a normal window's keeps theirs.
TEST(TerminalLaunchTests, APrivateWindowsShellKeepsNoHistoryFile)
{
    struct Case {
        const char* shell;
        bool isPrivate;
        std::string expectedHistoryFile; // relative to the home folder, or "/dev/null"
    };
    const std::vector<Case> cases{
        {"/bin/bash", false, ".my_history"},
        {"/bin/bash", true, "/dev/null"},
        {"/bin/sh", false, ".my_history"},
        {"/bin/sh", true, "/dev/null"},
    };
    for (const Case& c : cases) {
        // A new home for each case: a history file left by a normal window would otherwise turn up
        // when the private one's home is listed.
        const testing::TemporaryDirectory scratch;
        const auto client = scratch / "client";
        const auto home = scratch / "home";
        const auto folder = scratch / "startup";
        for (const auto& made : {client, home, folder}) {
            std::filesystem::create_directories(made);
        }
        // This assignment runs during start-up and overrides a `HISTFILE` that came in with the
        // environment. The private cases therefore pass only if the start-up text sets `/dev/null`
        // again after the person's files.
        std::ofstream(home / ".profile") << "HISTFILE=\"$HOME/.my_history\"\n";
        const ShellLaunch launch = shellLaunch(c.shell, client, folder, {{"HOME", home}});
        for (const auto& [name, text] : launch.files) {
            std::ofstream(folder / name) << text;
        }
        std::string command = "printf '%s\\n' 'echo typed-in-the-terminal' "
                              "'echo \"histfile=$HISTFILE\"' 'exit' | exec -a " +
                              singleQuoted(launch.arguments.front()) + " " + c.shell;
        for (std::size_t index = 1; index < launch.arguments.size(); ++index) {
            command += " " + singleQuoted(launch.arguments[index]);
        }
        if (std::find(launch.arguments.begin(), launch.arguments.end(), "-i") ==
            launch.arguments.end()) {
            command += " -i";
        }
        std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                             "TERM=dumb"};
        if (c.isPrivate) {
            // As a private window's terminal environment has them.
            environment.push_back("TAVRIN_PRIVATE_WINDOW=1");
            environment.push_back("HISTFILE=/dev/null");
        }
        for (const auto& [name, value] : launch.environment) {
            environment.push_back(name + "=" + value);
        }
        const auto outcome = testing::runProcess({"/bin/bash", "-c", command}, environment, home);
        // The login file expands `$HOME`, so a normal window is expected to print the full path,
        // while `/dev/null` is compared as it stands.
        const std::string expected = c.expectedHistoryFile == "/dev/null"
                                         ? c.expectedHistoryFile
                                         : (home / c.expectedHistoryFile).string();
        // The newline pins the end of the value, so a longer file name would not match. An echo of
        // the typed line would hold `$HISTFILE` unexpanded and not match either.
        EXPECT_NE(outcome.standardOutput.find("histfile=" + expected + "\n"), std::string::npos)
            << c.shell << (c.isPrivate ? " private: " : ": ") << outcome.standardOutput
            << outcome.standardError;
        if (c.isPrivate) {
            // Goes beyond the printed variable: a history file written under any other name, such
            // as bash's default `.bash_history`, would be found here as a second entry.
            for (const auto& entry : std::filesystem::directory_iterator(home)) {
                EXPECT_EQ(entry.path().filename(), ".profile")
                    << c.shell << " left " << entry.path();
            }
        }
    }
}

// A login shell whose own files already put the client's folder first keeps it there
// once: the start-up text adds it only when it does not lead. Each shell that is
// installed here is run for real; the others are skipped.
class TerminalLaunchPathGuardTests : public ::testing::TestWithParam<const char*> {};

// Runs each shell twice, once with login files that put the client's folder first and once with
// files that leave it out. PATH is read back from the prompt, and both runs must end the same way:
// the folder in front, and there once.
TEST_P(TerminalLaunchPathGuardTests, AFolderThatLeadsAlreadyIsNotAddedTwice)
{
    const std::string shell = GetParam();
    if (::access(shell.c_str(), X_OK) != 0) {
        // The shell is a test parameter, so a missing one is reported as skipped under its own
        // name and does not affect the others.
        GTEST_SKIP() << shell << " is not installed on this machine";
    }
    const bool isFish = shell.ends_with("fish");
    for (const bool leadsAlready : {true, false}) {
        SCOPED_TRACE(shell + (leadsAlready ? ": the folder leads already" : ": it does not"));
        const testing::TemporaryDirectory scratch;
        // The space in the name would split the path in two wherever a start-up text used it
        // unquoted.
        const auto client = scratch / "client dir";
        const auto home = scratch / "home";
        const auto folder = scratch / "startup";
        for (const auto& made : {client, home, folder, home / ".config" / "fish"}) {
            std::filesystem::create_directories(made);
        }
        const std::string quoted = singleQuoted(client.string());
        const std::string personPath =
            leadsAlready ? quoted + ":/usr/bin:/bin" : std::string("/usr/bin:/bin");
        // The person's own login files set PATH, the client's folder first or not at all.
        std::ofstream(home / ".profile") << "PATH=" << personPath << "\nexport PATH\n";
        // Three files cover four shells: bash and dash read `.profile`, zsh reads `.zprofile` and
        // fish reads `config.fish`, where PATH is a list parted by spaces and not by colons.
        std::ofstream(home / ".zprofile") << "PATH=" << personPath << "\nexport PATH\n";
        std::ofstream(home / ".config" / "fish" / "config.fish")
            << "set -gx PATH " << (leadsAlready ? quoted + " " : std::string()) << "/usr/bin /bin\n";
        const ShellLaunch launch = shellLaunch(shell, client, folder, {{"HOME", home}});
        for (const auto& [name, text] : launch.files) {
            std::ofstream(folder / name) << text;
        }
        // Fish joins its PATH list with spaces; the others print it as it stands.
        const std::string show =
            isFish ? "echo path=(string join : $PATH)" : "echo \"path=$PATH\"";
        std::string command = "printf '%s\\n' " + singleQuoted(show) + " 'exit' | exec -a " +
                              singleQuoted(launch.arguments.front()) + " " + shell;
        for (std::size_t index = 1; index < launch.arguments.size(); ++index) {
            command += " " + singleQuoted(launch.arguments[index]);
        }
        if (std::find(launch.arguments.begin(), launch.arguments.end(), "-i") ==
            launch.arguments.end()) {
            command += " -i";
        }
        // `XDG_CONFIG_HOME` makes fish read the `config.fish` written above, whatever the
        // machine's own setting is.
        std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                             "TERM=dumb", "XDG_CONFIG_HOME=" +
                                                              (home / ".config").string()};
        for (const auto& [name, value] : launch.environment) {
            environment.push_back(name + "=" + value);
        }
        const auto outcome = testing::runProcess({"/bin/bash", "-c", command}, environment, home);
        const auto at = outcome.standardOutput.find("path=");
        ASSERT_NE(at, std::string::npos) << outcome.standardOutput << outcome.standardError;
        // The 5 is the length of `path=`. For `path=/a:/b` at position 0 the newline is at 10, and
        // 10 - 0 - 5 leaves the five characters `/a:/b`.
        const std::string path = outcome.standardOutput.substr(
            at + 5, outcome.standardOutput.find('\n', at) - at - 5);
        // The colon makes this a whole entry: a folder whose name merely begins like the client's
        // would not pass.
        EXPECT_TRUE(path.starts_with(client.string() + ":")) << path;
        std::size_t count = 0;
        // Each search starts one character after the last hit, so the loop moves on and ends when
        // no further copy is found.
        for (auto found = path.find(client.string()); found != std::string::npos;
             found = path.find(client.string(), found + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalLaunchPathGuardTests,
                         ::testing::Values("/bin/bash", "/bin/dash", "/usr/bin/zsh",
                                           "/usr/bin/fish"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string path = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the slashes have to go: `/usr/bin/zsh` becomes `zsh`.
                             return path.substr(path.find_last_of('/') + 1);
                         });

} // namespace
} // namespace tavrin
