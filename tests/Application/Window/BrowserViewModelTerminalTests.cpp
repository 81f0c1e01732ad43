/*
 * Drives a browser window's terminal panel through WindowHarness and checks the tab list, the
 * active tab, session saves, the shell's environment and the agent files written into a terminal's
 * folder. The fixture tests share one window setup that persists its session, so they can count
 * saves; the others build windows of their own, with guidance installation on or off. Preparing a
 * folder happens on another thread and answers on the main loop, so a test opens a terminal, runs
 * the loop through waitForGuidance, and then reads the status or the files. The last tests hold
 * the file work back with SlowGuidanceFiles to look at a window in the middle of a preparation.
 * PATH and the guidance queue are shared by the whole process, so a test that changes PATH does it
 * through ScopedPath.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/TerminalAgentGuidance.hpp"
#include "Application/Window/TerminalGuidanceQueue.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/SlowGuidanceFiles.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace tavrin;
using namespace tavrin::testing;

namespace fs = std::filesystem;

namespace {

// Sets or unsets PATH for one test and puts the old value back.
class ScopedPath {
public:
    // A null value removes PATH altogether, which is a different case for a shell's environment
    // than an empty string.
    explicit ScopedPath(const char* value)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes.
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        if (value) {
            ::setenv("PATH", value, 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    // Being a destructor, this also runs when a fatal assertion returns early from the test, so
    // the next test still finds the old PATH.
    ~ScopedPath()
    {
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    // Empty means PATH was not set at all, so the destructor unsets it again instead of leaving an
    // empty string behind.
    std::optional<std::string> old_;
};

// Waits for the window's folder preparations to answer: they run on the guidance queue and
// answer on the main loop.
void waitForGuidance(const WindowHarness& window)
{
    // ASSERT_TRUE needs a function that returns void. On a timeout it leaves only this helper: the
    // failure is recorded, and the calling test goes on with its next line.
    ASSERT_TRUE(window.settleUntil([&] { return !window->isPreparingTerminalGuidance(); }, 30));
}

// GoogleTest builds a new fixture object for each test, so tabs, the active id and the save count
// start fresh every time. Persisting the session is what gives saves() something to count.
class BrowserViewModelTerminalTests : public ::testing::Test {
protected:
    WindowHarness window{{.withLibrary = false, .persistsSession = true}};

    // Titles come in tab order, so comparing the whole vector checks the order as well as the
    // names.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (const auto& tab : window->terminalTabs()) {
            result.push_back(tab.title);
        }
        return result;
    }
    // This is a running total. Tests read it first and compare the difference, so saves made
    // during their setup don't matter.
    int saves() const { return window.sessionStore->saveCount; }
};

} // namespace

// --- Tabs

TEST_F(BrowserViewModelTerminalTests, TitlesCountTabsAndAreNotRenumbered)
{
    const auto first = window->createTerminalTab();
    const auto second = window->createTerminalTab();
    window->createTerminalTab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Terminal 2", "Terminal 3"}));

    // Two tabs are left after this close, so the next one is numbered 2 + 1 = 3 although a
    // "Terminal 3" is already there. Titles can therefore repeat, and only the id tells tabs
    // apart.
    window->closeTerminalTab(second.id);
    window->createTerminalTab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Terminal 3", "Terminal 3"}));

    EXPECT_EQ(first.id.rfind("terminal-", 0), 0u);
    // The prefix "terminal-" is nine characters long, so what follows from index 9 is the UUID.
    const std::string uuid = first.id.substr(9);
    EXPECT_TRUE(UUID::parse(uuid).has_value()) << first.id;
    // Parsing and printing again gives the same text only if the id was already in the form
    // uuidString writes.
    EXPECT_EQ(uuid, UUID::parse(uuid)->uuidString()) << "upper-case";
    // No folder was passed to createTerminalTab, so the tab starts in the window's terminal home.
    EXPECT_EQ(first.cwdURL, URL::fileURL(window.terminalHome()));
}

TEST_F(BrowserViewModelTerminalTests, CreatingMakesTheTabActiveShowsThePanelAndSaves)
{
    // With the panel hidden first, its being visible later can only come from creating the tab.
    // Hiding saves too, so the count is read after this call.
    window->closeTerminalPanel();
    const int before = saves();

    const auto tab = window->createTerminalTab();

    EXPECT_EQ(window->activeTerminalTabID(), tab.id);
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
    EXPECT_EQ(saves(), before + 1);
}

TEST_F(BrowserViewModelTerminalTests, TheActiveTabFallsBackToTheLast)
{
    EXPECT_FALSE(window->activeTerminalTab());
    window->createTerminalTab();
    const auto last = window->createTerminalTab();
    // An id that matches no tab can be set. Reading the active tab then falls back to the last
    // tab, just as it does with no id.
    window->setActiveTerminalTabID(std::string("terminal-gone"));
    EXPECT_EQ(window->activeTerminalTab(), last);
    window->setActiveTerminalTabID(std::nullopt);
    EXPECT_EQ(window->activeTerminalTab(), last);
}

TEST_F(BrowserViewModelTerminalTests, EnsuringKeepsTheActiveTabElseActivatesTheLastElseCreates)
{
    // There are no tabs yet, so this call has to create one.
    const auto made = window->ensureTerminalTab();
    EXPECT_EQ(window->terminalTabs().size(), 1u);
    const auto second = window->createTerminalTab();
    // Focusing the first tab separates the two rules: if ensuring simply took the last tab, it
    // would return the second here.
    window->focusTerminalTab(made.id);
    EXPECT_EQ(window->ensureTerminalTab(), made);

    // With a stale id the last tab is not just returned: its id also becomes the active one, and
    // no third tab is made.
    window->setActiveTerminalTabID(std::string("terminal-gone"));
    EXPECT_EQ(window->ensureTerminalTab(), second);
    EXPECT_EQ(window->activeTerminalTabID(), second.id);
    EXPECT_EQ(window->terminalTabs().size(), 2u);
}

TEST_F(BrowserViewModelTerminalTests, ClosingTheActiveTabMakesTheLastRemainingOneActive)
{
    const auto first = window->createTerminalTab();
    const auto second = window->createTerminalTab();
    const auto third = window->createTerminalTab();
    // The first of three is active, so after it closes the result shows which rule applies: the
    // last tab takes over, not the neighbour that moved into its place.
    window->focusTerminalTab(first.id);

    window->closeActiveTerminalTab();

    EXPECT_EQ(window->terminalTabs(), (std::vector<BrowserTerminalTab>{second, third}));
    EXPECT_EQ(window->activeTerminalTabID(), third.id);
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);

    window->focusTerminalTab(second.id);
    window->closeTerminalTab(third.id);
    EXPECT_EQ(window->activeTerminalTabID(), second.id)
        << "closing another tab keeps the active one";
}

TEST_F(BrowserViewModelTerminalTests, ClosingTheOnlyTabHidesThePanel)
{
    // Both ways of closing run in the same window. The second pass starts from the empty list and
    // hidden panel that the first one left, so it also covers opening a tab again after that.
    for (const bool throughActive : {true, false}) {
        SCOPED_TRACE(throughActive);
        const auto only = window->createTerminalTab();
        // A settings section is chosen between creating and closing, so the terminal was not the
        // last thing picked. Closing the only tab must still leave no right panel.
        window->selectSettingsSection(BrowserSettingsSection::general);
        if (throughActive) {
            window->closeActiveTerminalTab();
        } else {
            window->closeTerminalTab(only.id);
        }
        EXPECT_TRUE(window->terminalTabs().empty());
        EXPECT_EQ(window->activeTerminalTabID(), std::nullopt);
        EXPECT_EQ(window->activeRightPanel(), std::nullopt);
        EXPECT_TRUE(window->windowState().isRightPanelCollapsed);
        EXPECT_EQ(window->statusMessage(), "Terminal hidden");
    }
}

TEST_F(BrowserViewModelTerminalTests, ClosingEndsTheSessionEvenForAnUnknownID)
{
    const auto tab = window->createTerminalTab();
    window->createTerminalTab();
    // The session list is filled by hand so that "terminal-orphan" has a shell but no tab. The
    // second tab made above stays open, so closing the first does not empty the list.
    window.terminalSessions->sessions = {tab.id, "terminal-orphan"};

    window->closeTerminalTab(tab.id);
    window->closeTerminalTab("terminal-orphan");

    // The unknown id is ended as well, in the order of the calls, while the list of tabs loses
    // only the one that was really in it.
    EXPECT_EQ(window.terminalSessions->terminated,
              (std::vector<std::string>{tab.id, "terminal-orphan"}));
    EXPECT_EQ(window->terminalTabs().size(), 1u);
}

TEST_F(BrowserViewModelTerminalTests, HidingThePanelKeepsTabsAndShellsAndSavesEvenWhenHidden)
{
    const auto tab = window->createTerminalTab();
    window.terminalSessions->sessions = {tab.id};
    const int before = saves();

    // The second call finds the panel already hidden and still saves, which is why the count goes
    // up by two.
    window->closeTerminalPanel();
    window->closeTerminalPanel();

    EXPECT_EQ(saves(), before + 2);
    EXPECT_EQ(window->terminalTabs().size(), 1u);
    EXPECT_EQ(window->activeTerminalTabID(), tab.id);
    EXPECT_TRUE(window.terminalSessions->terminated.empty());
    EXPECT_EQ(window->visibleRightPanel(), std::nullopt);
}

TEST_F(BrowserViewModelTerminalTests, CyclingTable)
{
    // The numbers in active and expected are positions in the order the tabs were created. An
    // empty active means no id is set at all, which is a separate case from a stale id.
    struct Case {
        const char* name;
        int tabs;
        std::optional<int> active; // -1: a stale id
        int direction;
        int expected;
    };
    // A stale or missing id counts as position 0 when cycling, although activeTerminalTab would
    // fall back to the last tab. With three tabs, +1 from there gives 1, and -1 wraps round to 2.
    const std::vector<Case> cases{
        {"one tab", 1, 0, +1, 0},
        {"one tab backwards", 1, 0, -1, 0},
        {"stale id forwards", 3, -1, +1, 1},
        {"stale id backwards", 3, -1, -1, 2},
        {"no id forwards", 3, std::nullopt, +1, 1},
        {"forwards from the last wraps", 3, 2, +1, 0},
        {"backwards from the first wraps", 3, 0, -1, 2},
        {"forwards from the middle", 3, 1, +1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window, because tabs left from an earlier case would shift the
        // positions.
        WindowHarness fresh{{.withLibrary = false, .persistsSession = true}};
        std::vector<BrowserTerminalTab> tabs;
        for (int i = 0; i < c.tabs; ++i) {
            tabs.push_back(fresh->createTerminalTab());
        }
        if (!c.active) {
            fresh->setActiveTerminalTabID(std::nullopt);
        } else if (*c.active < 0) {
            fresh->setActiveTerminalTabID(std::string("terminal-gone"));
        } else {
            fresh->focusTerminalTab(tabs[static_cast<std::size_t>(*c.active)].id);
        }
        // Hiding the panel must come before the count is read, since hiding saves. It also makes
        // the later panel check prove that cycling brings the panel back.
        fresh->closeTerminalPanel();
        const int before = fresh.sessionStore->saveCount;

        fresh->focusAdjacentTerminalTab(c.direction);

        EXPECT_EQ(fresh->activeTerminalTabID(), tabs[static_cast<std::size_t>(c.expected)].id);
        EXPECT_EQ(fresh->visibleRightPanel(), BrowserPanel::terminal);
        EXPECT_EQ(fresh.sessionStore->saveCount, before) << "focusing saves nothing";
    }
}

TEST_F(BrowserViewModelTerminalTests, CyclingWithoutTabsCreatesOneAndShowsThePanel)
{
    window->closeTerminalPanel();
    // With nothing to step through, the call makes a tab instead of working out a position in an
    // empty list.
    window->focusAdjacentTerminalTab(-1);
    ASSERT_EQ(window->terminalTabs().size(), 1u);
    EXPECT_EQ(window->activeTerminalTabID(), window->terminalTabs()[0].id);
    EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
}

TEST_F(BrowserViewModelTerminalTests, FocusingAnUnknownIDDoesNothing)
{
    const auto tab = window->createTerminalTab();
    // The panel is hidden so that an unknown id can be seen to leave both the active tab and the
    // panel's visibility alone.
    window->closeTerminalPanel();
    window->focusTerminalTab("terminal-gone");
    EXPECT_EQ(window->activeTerminalTabID(), tab.id);
    EXPECT_EQ(window->visibleRightPanel(), std::nullopt);
}

TEST_F(BrowserViewModelTerminalTests, SavesCountCreateAndCloseButNotFocusOrCycling)
{
    int before = saves();
    const auto first = window->createTerminalTab();
    const auto second = window->createTerminalTab();
    EXPECT_EQ(saves(), before + 2);

    // From the first tab, +1 goes to the second and -1 back to the first. The active id is then
    // valid, so ensureTerminalTab only returns that tab and has no reason to save.
    before = saves();
    window->focusTerminalTab(first.id);
    window->focusAdjacentTerminalTab(+1);
    window->focusAdjacentTerminalTab(-1);
    window->ensureTerminalTab();
    EXPECT_EQ(saves(), before);

    window->closeTerminalTab(second.id);
    EXPECT_EQ(saves(), before + 1);
    // The baseline is still the one read before focusing: one save for closing the second tab,
    // then two more for closing the last one, which makes three.
    window->closeTerminalTab(first.id);
    EXPECT_EQ(saves(), before + 3) << "the panel's hiding and the close";
    // Looks at the workspace that was stored and not at the live window, so the collapsed panel is
    // known to have reached the session.
    EXPECT_EQ(window.sessionStore->workspace->windows.at(0).isRightPanelCollapsed, true);
}

// --- Working folders and guidance

TEST(BrowserViewModelTerminalGuidance, TheFolderIsStoredStandardizedButPreparedAsGiven)
{
    WindowHarness window{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
    TemporaryDirectory folder;
    fs::create_directories(folder.path() / "a");
    fs::create_directories(folder.path() / "b");
    // The path goes through "a", which has to exist for the system to follow the ".." after it.
    // Standardized, the same folder is simply "b".
    const fs::path given = folder.path() / "a" / ".." / "b" / ".";

    const auto tab = window->createTerminalTab(URL::fileURL(given));
    // The answer needs the main loop, which has not run since the tab was made, so the folder
    // still counts as being prepared at this point.
    EXPECT_TRUE(window->isPreparingTerminalFolder(tab));
    waitForGuidance(window);

    EXPECT_FALSE(window->isPreparingTerminalFolder(tab));
    // The tab was copied out before the preparation ended, so its standardized folder was set when
    // the tab was created and not by the answer.
    EXPECT_EQ(tab.cwdURL.filePath(), folder.path() / "b");
    EXPECT_TRUE(fs::exists(folder.path() / "b" / ".tavrin" / "bin" / "tavrin"));
    EXPECT_EQ(window->statusMessage(), "Ready");
}

TEST(BrowserViewModelTerminalGuidance, AFailureIsTheStatusAndTheTabIsMadeAllTheSame)
{
    WindowHarness window{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
    TemporaryDirectory folder;
    // A directory with the name AGENTS.md keeps a file of that name from being written. The tests
    // below use the same obstacle to make a preparation fail.
    fs::create_directories(folder.path() / "AGENTS.md");

    window->createTerminalTab(URL::fileURL(folder.path()));
    EXPECT_EQ(window->terminalTabs().size(), 1u);
    waitForGuidance(window);

    EXPECT_EQ(window->terminalTabs().size(), 1u);
    EXPECT_EQ(window->statusMessage().rfind(TerminalAgentGuidance::statusPrefix, 0), 0u)
        << window->statusMessage();
}

TEST(BrowserViewModelTerminalGuidance, OpeningThePanelKeepsAFailureInTheStatus)
{
    // The obstacle goes into the default terminal folder through customize, which works on the
    // parameters, so it is in place before the window opens a terminal there.
    WindowHarness window{{.withLibrary = false,
                          .installsTerminalAgentGuidance = true,
                          .customize = [](BrowserViewModel::Parameters& parameters) {
                              fs::create_directories(parameters.defaultTerminalCWD / "AGENTS.md");
                          }}};

    // Opening the panel without tabs also creates one, which starts the preparation of the default
    // folder. The failure arrives after that and must win over the panel's own "Terminal" message.
    window->openPanel(BrowserPanel::terminal);
    waitForGuidance(window);

    EXPECT_TRUE(window->statusMessage().starts_with(TerminalAgentGuidance::statusPrefix))
        << window->statusMessage();
    const auto tab = window->activeTerminalTab();
    ASSERT_TRUE(tab);
    // The failure text is also kept for the tab as its start notice, so it can be read apart from
    // the status.
    EXPECT_EQ(window->terminalStartNotice(*tab), window->statusMessage());

    // Mended, the folder is prepared again and "Terminal" is said as usual.
    fs::remove(window.terminalHome() / "AGENTS.md");
    // Hiding and opening again prepares the folder once more although the tab already exists. That
    // is how a mended folder gets its files without a new tab.
    window->closeTerminalPanel();
    window->openPanel(BrowserPanel::terminal);
    // Checked twice, before and after the answer: a successful preparation must not replace the
    // message, and the old start notice must be gone by the end.
    EXPECT_EQ(window->statusMessage(), "Terminal");
    waitForGuidance(window);
    EXPECT_EQ(window->statusMessage(), "Terminal");
    EXPECT_EQ(window->terminalStartNotice(*tab), std::nullopt);
}

TEST(BrowserViewModelTerminalGuidance, AStoppedInstallationNamesTheFolderOwnFilesLeftUnused)
{
    WindowHarness window{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
    TemporaryDirectory folder;
    // Two things are in the way here: AGENTS.md cannot be written, and the folder already has a
    // program at the path where the wrapper would go.
    fs::create_directories(folder.path() / "AGENTS.md");
    fs::create_directories(folder.path() / ".tavrin" / "bin");
    writeFile(folder.path() / ".tavrin" / "bin" / "tavrin", "#!/bin/sh\necho theirs\n");

    const auto tab = window->createTerminalTab(URL::fileURL(folder.path()));
    waitForGuidance(window);

    EXPECT_NE(window->statusMessage().find(TerminalAgentGuidance::leftUnusedNotice),
              std::string::npos)
        << window->statusMessage();
    EXPECT_EQ(window->terminalStartNotice(tab), window->statusMessage());
    // The folder's own program must keep its exact content, even though the installation stopped
    // at another file.
    EXPECT_EQ(readFile(folder.path() / ".tavrin" / "bin" / "tavrin"), "#!/bin/sh\necho theirs\n");
    // The shell never finds the folder's own programs by name.
    const std::string path = window->terminalEnvironment(tab).at("PATH");
    EXPECT_EQ(path.find((folder.path() / ".tavrin").string()), std::string::npos) << path;
}

TEST(BrowserViewModelTerminalGuidance, NothingIsWrittenWithTheFlagOff)
{
    WindowHarness window{{.withLibrary = false}};
    window->createTerminalTab();
    EXPECT_FALSE(fs::exists(window.terminalHome() / ".tavrin"));
    EXPECT_FALSE(fs::exists(window.terminalHome() / "AGENTS.md"));
}

TEST(BrowserViewModelTerminalGuidance, TheRefreshNeverRunsWithTheFlagOffOnARealWindow)
{
    // An existing ".tavrin" folder marks the default folder as already prepared. With the flag on,
    // building the window is enough to refresh it, with no terminal opened.
    for (const bool installs : {false, true}) {
        SCOPED_TRACE(installs);
        WindowHarness window{{
            .withLibrary = false,
            .installsTerminalAgentGuidance = installs,
            .customize =
                [](BrowserViewModel::Parameters& parameters) {
                    // A folder prepared by an earlier run.
                    fs::create_directories(parameters.defaultTerminalCWD / ".tavrin");
                },
        }};
        // Read right after construction, before the loop runs again, so a refresh that was started
        // cannot have answered yet.
        EXPECT_EQ(window->isPreparingTerminalGuidance(), installs);
        waitForGuidance(window);
        EXPECT_EQ(fs::exists(window.terminalHome() / "AGENTS.md"), installs);
        EXPECT_EQ(fs::exists(window.terminalHome() / ".tavrin" / "agent.env"), installs);
    }
}

// --- Environment

TEST_F(BrowserViewModelTerminalTests, TheEnvironmentHoldsExactlyTenVariables)
{
    // This must come before terminalEnvironment is called, because the inherited PATH becomes the
    // tail of the shell's PATH.
    ScopedPath path("/opt/tools/bin:/usr/bin");
    const auto tab = window->createTerminalTab();
    const auto environment = window->terminalEnvironment(tab);
    const fs::path cli = TerminalAgentGuidance::resolvedTavrinCLIURL();

    // The whole map is compared, so an extra variable fails the test just as a missing one does.
    // The folder of the command line program comes first in PATH, ahead of the two inherited
    // entries.
    const std::map<std::string, std::string> expected{
        {"TAVRIN_AGENT_SOCKET", "/tmp/tavrin-test/agent.sock"},
        {"TAVRIN_AGENT_TOKEN", "TEST-TOKEN"},
        {"TAVRIN_AGENT_HOST", "127.0.0.1"},
        {"TAVRIN_AGENT_PORT", "17654"},
        {"TAVRIN_WINDOW_ID", window->id().uuidString()},
        {"TAVRIN_ACTIVE_TAB_ID", window.focusedTab().id.uuidString()},
        {"TAVRIN_TERMINAL_ID", tab.id},
        {"TAVRIN_CLI_PATH", cli.string()},
        {"TAVRIN_ATTACHMENTS_DIR", (window.terminalHome() / ".tavrin" / "attachments").string()},
        {"PATH", cli.parent_path().string() + ":/opt/tools/bin:/usr/bin"},
    };
    EXPECT_EQ(environment, expected);
}

// A private window's shell keeps no history: the variables that say so are there, and
// only there.
TEST(BrowserViewModelTerminalEnvironment, APrivateWindowsShellIsToldToKeepNoHistory)
{
    // Presence is compared with isPrivate for each name, so the loop also proves that a normal
    // window sets none of the three.
    const std::vector<std::string> names{"TAVRIN_PRIVATE_WINDOW", "HISTFILE",
                                         "fish_private_mode"};
    for (const bool isPrivate : {false, true}) {
        WindowHarness window{{.isPrivate = isPrivate, .withLibrary = false}};
        const auto environment = window->terminalEnvironment(window->createTerminalTab());
        for (const auto& name : names) {
            EXPECT_EQ(environment.contains(name), isPrivate) << name;
        }
        if (isPrivate) {
            EXPECT_EQ(environment.at("TAVRIN_PRIVATE_WINDOW"), "1");
            EXPECT_EQ(environment.at("HISTFILE"), "/dev/null");
            EXPECT_EQ(environment.at("fish_private_mode"), "1");
        }
    }
}

TEST(BrowserViewModelTerminalEnvironment, WithoutAFocusedTabTheActiveTabIsEmpty)
{
    WindowHarness window{{.withLibrary = false}};
    // Moving the focused tab out leaves the window with no focused tab. The next assertion is
    // fatal because the rest means nothing if one remains.
    ASSERT_TRUE(window->extractTabForMove(window.focusedTab().id));
    ASSERT_FALSE(window->focusedTab());
    const auto tab = window->createTerminalTab();
    // at() throws for a missing key, so this also shows that the variable is still there, with an
    // empty value.
    EXPECT_EQ(window->terminalEnvironment(tab).at("TAVRIN_ACTIVE_TAB_ID"), "");
}

TEST(BrowserViewModelTerminalEnvironment, PathNeverSearchesTheWorkingFolder)
{
    WindowHarness window{{.withLibrary = false}};
    const auto tab = window->createTerminalTab();
    const fs::path cliFolder = TerminalAgentGuidance::resolvedTavrinCLIURL().parent_path();
    struct Case {
        const char* inherited;
        std::string expected;
    };
    // An unset PATH gets the four standard system folders after the program's own folder. Both
    // cases use the same window and tab, so PATH has to be read on each call and not once when the
    // window is built.
    const std::vector<Case> cases{
        {"/usr/local/bin:/usr/bin", cliFolder.string() + ":/usr/local/bin:/usr/bin"},
        {nullptr, cliFolder.string() + ":/usr/bin:/bin:/usr/sbin:/sbin"},
    };
    for (const Case& c : cases) {
        ScopedPath path(c.inherited);
        const std::string value = window->terminalEnvironment(tab).at("PATH");
        EXPECT_EQ(value, c.expected);
        // The first search would also catch a relative ".tavrin/bin" entry, which the second,
        // looking for the tab's full folder path, would miss.
        EXPECT_EQ(value.find(".tavrin/bin"), std::string::npos);
        EXPECT_EQ(value.find(tab.cwdURL.filePath().string()), std::string::npos);
    }
}

// The shared "agent.env" names the window whose terminal started last in the folder: a
// window opened later (Ctrl+N) that opens no terminal there never takes over an agent that
// was started through the wrapper from another window's terminal.
TEST(BrowserViewModelTerminalGuidance, TheSharedEnvironmentFileNamesTheWindowWhoseTerminalStartedLast)
{
    // Declared before the windows, so it is destroyed after them and the folder is there for as
    // long as they are.
    TemporaryDirectory scratch;
    const fs::path shared = scratch.path() / "work";
    const fs::path client = scratch.path() / "client";
    fs::create_directories(shared);
    // The client prints the window id it was given. The ":-" form prints nothing for an unset id,
    // so a missing variable shows up as "window=" and a newline.
    writeFile(client, "#!/bin/sh\nprintf 'window=%s\\n' \"${TAVRIN_WINDOW_ID:-}\"\n");
    // The client needs the execute permission because the wrapper runs it as a program.
    fs::permissions(client, fs::perms::owner_all);
    // The lambda holds references to the client and shared paths, so both must outlive each window
    // built from these options.
    const WindowHarnessOptions options{
        .withLibrary = false,
        .installsTerminalAgentGuidance = true,
        .customize = [&](BrowserViewModel::Parameters& parameters) {
            parameters.tavrinCLIPath = client;
            // Every window built refreshes this prepared folder.
            parameters.defaultTerminalCWD = shared;
        }};
    // The wrapper runs with nothing but HOME and PATH set. The window id it passes on must
    // therefore come from the folder's "agent.env", not from this process.
    const auto wrapperWindow = [&] {
        const auto run = runProcess({(shared / ".tavrin/bin/tavrin").string()},
                                    std::vector<std::string>{"HOME=" + scratch.path().string(),
                                                             "PATH=/usr/bin:/bin"},
                                    shared);
        EXPECT_EQ(run.status, 0) << run.standardError;
        return run.standardOutput;
    };
    struct Step {
        const char* what;      // "open N": window N is built; "terminal N": a terminal
                               // opens in window N; "focus N": its terminal is focused again
        const char* named;     // the window the wrapper then names
    };
    // Windows 2, 3 and 4 are opened without taking over the name. A new terminal does take it
    // over, and so does focusing an old one: after "terminal 2" the file names 2, and "focus 1"
    // gives it back to 1.
    const std::vector<Step> steps{
        {"open 1", "1"}, // the folder was prepared in an earlier run: the first window refreshes it
        {"terminal 1", "1"},
        {"open 2", "1"},
        {"open 3", "1"},
        {"terminal 2", "2"},
        {"open 4", "2"},
        {"focus 1", "1"},
        {"terminal 3", "3"},
    };
    // Prepared by an earlier launch, naming a window of that launch.
    fs::create_directories(shared / ".tavrin");
    // The old file holds a random window id that matches no window here, so the first step passes
    // only if the refresh replaces it.
    writeFile(shared / ".tavrin/agent.env",
              "TAVRIN_AGENT_TOKEN=\"old\"\nTAVRIN_WINDOW_ID=\"" + UUID().uuidString() + "\"");
    // The windows stay in the map until the test ends, so a later step can go back to a terminal
    // opened earlier.
    std::map<std::string, std::unique_ptr<WindowHarness>> windows;
    std::map<std::string, BrowserTerminalTab> terminals;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string what = step.what;
        // Takes what follows the space: "terminal 2" gives "2", which is the key into both maps.
        const std::string number = what.substr(what.find(' ') + 1);
        if (what.starts_with("open")) {
            windows[number] = std::make_unique<WindowHarness>(options);
        } else if (what.starts_with("terminal")) {
            // insert_or_assign stores the tab directly, without first building an empty one as the
            // index operator would.
            terminals.insert_or_assign(number,
                                       (*windows[number])->createTerminalTab(URL::fileURL(shared)));
        } else {
            (*windows[number])->focusTerminalTab(terminals.at(number).id);
        }
        // Without this wait the wrapper could run while "agent.env" still has the content of the
        // previous step.
        waitForGuidance(*windows[number]);
        EXPECT_EQ(wrapperWindow(), "window=" + (*windows[step.named])->id().uuidString() + "\n");
    }
}

// A private window's terminal keeps its window id in its own environment: the folder's
// shared "agent.env", which an agent that dropped its environment reaches through the
// wrapper, names a normal window or none, whatever order the terminals opened in.
TEST(BrowserViewModelTerminalGuidance, TheSharedEnvironmentFileNeverNamesAPrivateWindow)
{
    TemporaryDirectory scratch;
    const fs::path shared = scratch.path() / "work";
    const fs::path client = scratch.path() / "client";
    fs::create_directories(shared);
    writeFile(client, "#!/bin/sh\nprintf 'window=%s\\n' \"${TAVRIN_WINDOW_ID:-}\"\n");
    fs::permissions(client, fs::perms::owner_all);
    // The inner lambda refers only to client and shared, which live as long as the test. isPrivate
    // is copied into the options, so nothing points back into this finished call.
    const auto prepare = [&](bool isPrivate) {
        return WindowHarnessOptions{
            .isPrivate = isPrivate,
            .withLibrary = false,
            .installsTerminalAgentGuidance = true,
            .customize = [&](BrowserViewModel::Parameters& parameters) {
                parameters.tavrinCLIPath = client;
                // A private window built later refreshes this prepared folder too.
                parameters.defaultTerminalCWD = shared;
            }};
    };
    // What the wrapper hands the client from a clean environment, as a nested agent runs it.
    const auto wrapperWindow = [&] {
        const auto run = runProcess({(shared / ".tavrin/bin/tavrin").string()},
                                    std::vector<std::string>{"HOME=" + scratch.path().string(),
                                                             "PATH=/usr/bin:/bin"},
                                    shared);
        EXPECT_EQ(run.status, 0) << run.standardError;
        return run.standardOutput;
    };
    struct Case {
        const char* name;
        std::vector<const char*> steps; // "normal", "private": a terminal opened there;
                                        // "refocus private": its terminal focused again
        bool namesNormal;               // else none
    };
    // Each case needs a "private" step, because the checks after the loop use that window and its
    // terminal. A case that expects the normal window's id also needs a "normal" step, and
    // "refocus private" must come after "private".
    const std::vector<Case> cases{
        {"normal then private", {"normal", "private"}, true},
        {"private then normal", {"private", "normal"}, true},
        {"private alone", {"private"}, false},
        {"normal, private, private focused again", {"normal", "private", "refocus private"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case would still name that case's normal window, and "private
        // alone" would then find an id where it expects none.
        fs::remove_all(shared / ".tavrin");
        fs::remove(shared / "AGENTS.md");
        // These start empty so that each window is built only when its step comes. Building them
        // up front would change the order that the cases are about.
        std::optional<WindowHarness> normal;
        std::optional<WindowHarness> privateWindow;
        std::optional<BrowserTerminalTab> privateTerminal;
        // Copying into a std::string makes the comparisons below compare text and not pointers.
        for (const std::string step : c.steps) {
            if (step == "normal") {
                normal.emplace(prepare(false));
                (*normal)->createTerminalTab(URL::fileURL(shared));
                waitForGuidance(*normal);
            } else if (step == "private") {
                // After a "normal" step the folder is already prepared, so building the private
                // window refreshes it before the terminal opens. Neither may put the private id in
                // the file.
                privateWindow.emplace(prepare(true));
                privateTerminal = (*privateWindow)->createTerminalTab(URL::fileURL(shared));
                waitForGuidance(*privateWindow);
            } else {
                (*privateWindow)->focusTerminalTab(privateTerminal->id);
                waitForGuidance(*privateWindow);
            }
        }
        const std::string privateID = (*privateWindow)->id().uuidString();
        // The whole file is searched, so the private id may not appear under any variable name.
        EXPECT_EQ(readFile(shared / ".tavrin/agent.env").find(privateID), std::string::npos);
        const std::string expected =
            c.namesNormal ? "window=" + (*normal)->id().uuidString() + "\n" : "window=\n";
        EXPECT_EQ(wrapperWindow(), expected);
        // The private terminal's own shell still acts in its window.
        EXPECT_EQ((*privateWindow)->terminalEnvironment(*privateTerminal).at("TAVRIN_WINDOW_ID"),
                  privateID);
    }
}

// --- Preparing a folder away from the main loop

using SlowFileSystem = tavrin::testing::SlowGuidanceFiles;

// A terminal opened in a folder whose file system is slow: the window goes on at once, the
// files are written on another thread, and the answer comes back on the main loop.
TEST(BrowserViewModelTerminalGuidance, TheFilesAreWrittenOffTheMainLoopAndTheAnswerComesBack)
{
    struct Case {
        const char* name;
        bool agentsFileIsAFolder; // the preparation fails
    };
    // Success and failure take the same path up to the answer, so both run through the same held
    // preparation and differ only in the checks at the end.
    const std::vector<Case> cases{{"prepared", false}, {"failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
        TemporaryDirectory folder;
        if (c.agentsFileIsAFolder) {
            fs::create_directories(folder.path() / "AGENTS.md");
        }
        // The gate has to be in place before the terminal is created, or the preparation could
        // finish before the test looks at it.
        SlowFileSystem slow;
        const auto tab = window->createTerminalTab(URL::fileURL(folder.path()));
        EXPECT_EQ(window->terminalTabs().size(), 1u);
        EXPECT_TRUE(window->isPreparingTerminalFolder(tab));

        // Waits until the preparation has reached the file work and is held there. Only from then
        // on do the checks below say something about a window in mid-preparation.
        ASSERT_TRUE(MainQueue::runUntil([&] { return slow.inside() == 1; }, 10));
        // The main loop answers while the file work is held.
        bool fired = false;
        // The timer can fire only if the main loop is running. Asking for inside() to be 1 at the
        // same moment shows that the file work was still held when it did.
        MainQueue::after(0.01, [&] { fired = true; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return fired && slow.inside() == 1; }, 5));
        EXPECT_TRUE(window->isPreparingTerminalFolder(tab));
        EXPECT_EQ(window->statusMessage(), "Ready");

        // Lets the held work go on. waitForGuidance has to come after this, since the preparation
        // cannot end while it is held.
        slow.open();
        waitForGuidance(window);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(slow.threads().size(), 1u);
        // The test itself runs the main loop, so its own thread id stands for the main loop's
        // thread.
        EXPECT_NE(slow.threads().front(), std::this_thread::get_id());
        EXPECT_FALSE(window->isPreparingTerminalFolder(tab));
        if (c.agentsFileIsAFolder) {
            EXPECT_TRUE(window->statusMessage().starts_with(TerminalAgentGuidance::statusPrefix))
                << window->statusMessage();
            EXPECT_EQ(window->terminalStartNotice(tab), window->statusMessage());
        } else {
            EXPECT_EQ(window->statusMessage(), "Ready");
            EXPECT_TRUE(fs::exists(folder.path() / ".tavrin" / "bin" / "tavrin"));
            EXPECT_TRUE(fs::exists(folder.path() / ".tavrin" / "agent.env"));
        }
    }
}

// A window closed while its folder is prepared: the files are still written, and the
// answer finds no window to tell (nothing of the closed window is used).
TEST(BrowserViewModelTerminalGuidance, AWindowClosedWhileItsFolderIsPreparedGetsNoAnswer)
{
    struct Case {
        const char* name;
        bool failing;
    };
    for (const Case& c : std::vector<Case>{{"prepared", false}, {"failed", true}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        if (c.failing) {
            fs::create_directories(folder.path() / "AGENTS.md");
        }
        // Declared outside the block below, because the file work has to stay held after the
        // window is gone.
        SlowFileSystem slow;
        std::weak_ptr<BrowserViewModel> closed;
        {
            WindowHarness window{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
            window->createTerminalTab(URL::fileURL(folder.path()));
            // A weak pointer watches the model without keeping it alive, so it can tell whether
            // anything else still does.
            closed = window.model;
            // Waits for the preparation to be under way before the block ends. Otherwise the
            // window might close before its work had begun.
            ASSERT_TRUE(MainQueue::runUntil([&] { return slow.inside() == 1; }, 10));
        }
        // The file work is still held here, so this shows that a pending preparation does not keep
        // the window's model alive.
        EXPECT_TRUE(closed.expired());
        slow.open();
        // There is no window left to ask, so the shared queue tells when the work is over.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return TerminalGuidanceQueue::shared()->pendingCount() == 0; }, 10));
        // Gives an answer that is already waiting on the main loop its turn, so one that used the
        // closed window would do so inside this test.
        MainQueue::drain();
        EXPECT_EQ(fs::exists(folder.path() / ".tavrin" / "agent.env"), !c.failing);
    }
}

// Two windows opening terminals in one folder at once, and one window twice: the folder's
// files are never written by two preparations together.
TEST(BrowserViewModelTerminalGuidance, TerminalsOpeningInOneFolderTogetherNeverWriteTogether)
{
    TemporaryDirectory folder;
    WindowHarness first{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
    WindowHarness second{{.withLibrary = false, .installsTerminalAgentGuidance = true}};
    // Anything the two windows started when they were built must be finished before the gate goes
    // in, or it would be counted with the three preparations below.
    waitForGuidance(first);
    waitForGuidance(second);
    SlowFileSystem slow;
    // Three requests for one folder, the last with the path spelled differently by a trailing ".".
    // The first window asks last, so its id is the one "agent.env" must hold at the end.
    first->createTerminalTab(URL::fileURL(folder.path()));
    second->createTerminalTab(URL::fileURL(folder.path()));
    first->createTerminalTab(URL::fileURL(folder.path() / "."));
    // Three preparations have been asked for, but the wait is for one inside the file work; the
    // others have to queue behind it.
    ASSERT_TRUE(MainQueue::runUntil([&] { return slow.inside() == 1; }, 10));
    slow.open();
    waitForGuidance(first);
    waitForGuidance(second);
    // There is one entry for each preparation, so the three requests were neither merged nor
    // dropped, although they name the same folder.
    EXPECT_EQ(slow.threads().size(), 3u);
    // This is the highest number inside the file work at any time. The check on inside() above saw
    // one moment only, while this covers the whole run.
    EXPECT_EQ(slow.mostAtOnce(), 1);
    // The shared file names the window whose terminal started last.
    EXPECT_NE(readFile(folder.path() / ".tavrin" / "agent.env").find(first->id().uuidString()),
              std::string::npos);
}
