// The terminal panel with real login shells. This program runs with SHELL=/bin/bash and a
// temporary HOME (see tests/CMakeLists.txt), so no shell touches the person's files.

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Terminal/BrowserTerminalPanel.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/BrowserWindowShell.hpp"

#include "Application/Window/RegistryAgentEndpoint.hpp"
#include "Application/Window/TerminalAgentGuidance.hpp"
#include "Application/Window/TerminalGuidanceQueue.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "TestSupport/SlowGuidanceFiles.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/TestSupport.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <vte/vte.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <fstream>
#include <set>
#include <sstream>

namespace tavrin {
namespace {

// Gives each caller a registry of its own whose factory starts real PTY sessions, so one test's
// shells are never found by another's lookup.
std::shared_ptr<TerminalPTYRegistry> makeRegistry()
{
    return std::make_shared<TerminalPTYRegistry>(
        [](const std::string& id, const std::string& title, const URL& cwdURL,
           const std::map<std::string, std::string>& environment)
            -> std::shared_ptr<TerminalSessionHandle> {
            return TerminalPTYSession::create(id, title, cwdURL, environment);
        });
}

// Reads from the first row of the buffer to 200 rows past the visible height: with 24 rows on
// screen it asks for rows 0 to 224, so lines that have moved into the scrollback are still found.
// A session whose terminal is gone gives an empty string, which lets the polling callers run at
// any time.
std::string screenText(TerminalPTYSession& session)
{
    VteTerminal* terminal = session.terminalView().terminal();
    if (!terminal) {
        return {};
    }
    const long rows = vte_terminal_get_row_count(terminal);
    const long columns = vte_terminal_get_column_count(terminal);
    // The caller owns the returned text and must free it. A null result is read as empty, and
    // g_free accepts null.
    char* text = vte_terminal_get_text_range(terminal, 0, 0, rows + 200, columns, nullptr,
                                             nullptr, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Sends the bytes to the shell as keyboard input, not to the screen, so the text shows up only
// when the other side echoes it. A command runs only if the text ends in a newline. Unlike
// screenText, this needs a live terminal.
void type(TerminalPTYSession& session, const std::string& text)
{
    vte_terminal_feed_child(session.terminalView().terminal(), text.data(),
                            static_cast<gssize>(text.size()));
}

// An entry counts only once its NUL is seen, as in /proc's cmdline and environ. "a\0b\0" gives a
// and b, while a tail without a NUL, as in "a\0b", is dropped.
std::vector<std::string> splitNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::string current;
    for (char character : bytes) {
        if (character == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += character;
        }
    }
    return parts;
}

// A process that no longer exists has no such file, so the result is then empty; processEnded
// relies on that. The stream is read to its end because files under /proc do not report a useful
// size.
std::string readProcFile(int pid, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Gone, or a zombie no one will run again.
bool processEnded(int pid)
{
    const std::string status = readProcFile(pid, "stat");
    if (status.empty()) {
        return true;
    }
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so
    // the last ")" is the one to trust. In "42 (a) b) Z 1" the letter two places after it is Z, a
    // zombie.
    const auto close = status.rfind(')');
    return close != std::string::npos && close + 2 < status.size() && status[close + 2] == 'Z';
}

// Fixture for a terminal panel in a bare window. SetUp builds the registry and then the view model
// through the harness, but no panel: a test calls showPanel when it wants the first shell. A
// derived fixture must fill in cliPath, agentRegistry or defaultFolder before it calls this SetUp,
// because the model's parameters are taken from them there.
class BrowserTerminalPanelGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        // The program's own environment: a temporary home and bash.
        const char* home = std::getenv("HOME");
        // Tests below write and compare files in HOME, so anything but a test home stops the test
        // here. "/tmp/tavrin-test-x/home" passes, because the name of its parent folder carries
        // the prefix.
        ASSERT_TRUE(home && std::filesystem::path(home).parent_path().filename().string().starts_with(
                                "tavrin-test-"))
            << "HOME=" << home;
        ASSERT_STREQ(std::getenv("SHELL"), "/bin/bash");
        registry = makeRegistry();
        testing::WindowHarnessOptions options;
        // Runs while the model's parameters are being put together. A field left empty leaves the
        // harness's own value in place, and a default folder also switches on the writing of
        // guidance files.
        options.customize = [this](BrowserViewModel::Parameters& parameters) {
            parameters.terminalSessions = registry;
            if (agentRegistry) {
                parameters.agentEndpoint = std::make_shared<RegistryAgentEndpoint>(*agentRegistry);
            }
            if (!cliPath.empty()) {
                parameters.tavrinCLIPath = cliPath;
            }
            if (!defaultFolder.empty()) {
                parameters.defaultTerminalCWD = defaultFolder;
                parameters.installsTerminalAgentGuidance = true;
            }
        };
        harness = std::make_unique<testing::WindowHarness>(std::move(options));
        chromeStyle::applyTheme(window, (*harness)->activeTheme());
        window.set_default_size(720, 480);
    }

    void TearDown() override
    {
        // The panel belongs to the fixture and not to the window, so it is taken out of the window
        // before it is destroyed.
        window.unset_child();
        panel.reset();
        // There is no harness when SetUp stopped early or when a test has closed the whole window
        // itself. Otherwise every tab's shell is ended by id, because sessions live in the
        // registry and outlast the panel.
        if (harness) {
            for (const auto& tab : (*harness)->terminalTabs()) {
                registry->terminate(tab.id);
            }
        }
        window.destroy();
    }

    // Waits for the window's folder preparations (on the guidance queue) to answer.
    bool waitForPreparedFolders()
    {
        // True at once when nothing is being prepared, so it only proves something after a step
        // that has started a preparation.
        return MainQueue::runUntil([&] { return !(*harness)->isPreparingTerminalGuidance(); },
                                   30);
    }

    // Can be called again after the panel was reset, and then picks up the tabs and sessions that
    // the model and the registry still hold. It uses EXPECT because the fatal ASSERT form cannot
    // stand in a function that returns a value.
    BrowserTerminalPanel& showPanel()
    {
        panel = std::make_unique<BrowserTerminalPanel>(harness->model, registry);
        window.set_child(*panel);
        EXPECT_TRUE(testing::presentAndWait(window));
        return *panel;
    }

    // Null when the registry has no session under this id or holds one of another kind, so callers
    // check the result before using it.
    std::shared_ptr<TerminalPTYSession> sessionOf(const std::string& id)
    {
        return std::dynamic_pointer_cast<TerminalPTYSession>(registry->existingSession(id));
    }

    // Waits for a running shell whose prompt has appeared.
    bool waitForShell(TerminalPTYSession& session)
    {
        // Both conditions are needed. A process id exists before bash has printed its prompt, and
        // text alone may be an error notice, as with a shell that could not start, whose id is -1.
        return MainQueue::runUntil(
            [&] {
                const std::string text = screenText(session);
                return session.childPID() > 0 &&
                       text.find_first_not_of(" \n") != std::string::npos;
            },
            20);
    }

    // Searches everything on the screen, the echoed command line included. The text looked for
    // must therefore be something the typed line does not already contain, such as an expanded
    // variable or a computed number.
    bool waitForText(TerminalPTYSession& session, const std::string& text, double seconds = 15)
    {
        return MainQueue::runUntil(
            [&] { return screenText(session).find(text) != std::string::npos; }, seconds);
    }

    // Members are destroyed in reverse order, so the panel goes first and then the window and the
    // harness, while the registry they work with is the last to go.
    std::shared_ptr<TerminalPTYRegistry> registry;
    std::unique_ptr<BrowserAgentRegistry> agentRegistry;
    // The client the window names (none: the one beside this program, which is none).
    std::filesystem::path cliPath;
    // A folder the window prepares for its terminals (none: the harness's, unprepared).
    std::filesystem::path defaultFolder;
    std::unique_ptr<testing::WindowHarness> harness;
    Gtk::Window window;
    std::unique_ptr<BrowserTerminalPanel> panel;
};

TEST_F(BrowserTerminalPanelGuiTests, ShowingThePanelStartsALoginShellInTheTabsFolder)
{
    showPanel();
    ASSERT_EQ((*harness)->terminalTabs().size(), 1u);
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    EXPECT_EQ(tab.title, "Terminal");
    auto session = sessionOf(tab.id);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitForShell(*session)) << screenText(*session);

    // The echoed line shows the variable's name and not its value, so "id=" followed by the tab's
    // id can only be output. The folder from pwd is printed before it and is on the screen by
    // then.
    type(*session, "pwd; echo \"id=$TAVRIN_TERMINAL_ID\"\n");
    EXPECT_TRUE(waitForText(*session, "id=" + tab.id)) << screenText(*session);
    EXPECT_NE(screenText(*session).find(tab.cwdURL.filePath().string()), std::string::npos);

    // Bash reads the login files through the terminal's own start-up file, which then puts
    // the client's folder first in PATH.
    const auto arguments = splitNul(readProcFile(session->childPID(), "cmdline"));
    ASSERT_FALSE(session->startupFolder().empty());
    EXPECT_EQ(arguments, (std::vector<std::string>{"bash", "--rcfile",
                                                   (session->startupFolder() / "bashrc").string(),
                                                   "-i"}));

    // Its environment: our list, the window's variables, and the four VTE adds itself.
    std::set<std::string> allowed{"TERM", "COLORTERM", "LANG", "LOGNAME", "USER", "DISPLAY",
                                  "HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                  "WAYLAND_DISPLAY", "XAUTHORITY", "SSH_AUTH_SOCK",
                                  "VTE_VERSION", "PWD"};
    // These names depend on how the window was set up, so they are asked of the model and not
    // listed by hand.
    for (const auto& [name, value] : (*harness)->terminalEnvironment(tab)) {
        allowed.insert(name);
    }
    std::map<std::string, std::string> environment;
    // The kernel shows the environment the process was started with, so exports made later by the
    // start-up files do not appear here and cannot be taken for leaks.
    for (const auto& entry : splitNul(readProcFile(session->childPID(), "environ"))) {
        // An entry without "=" gives npos, and npos + 1 wraps to 0, so both name and value become
        // the whole entry and the check below still reports it.
        const auto equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        environment[name] = entry.substr(equals + 1);
        // Locale variables vary from machine to machine, so any name beginning with LC_ is let
        // through.
        if (!name.starts_with("LC_")) {
            EXPECT_TRUE(allowed.contains(name)) << "leaked: " << entry;
        }
    }
    EXPECT_EQ(environment["HOME"], std::getenv("HOME"));
    EXPECT_EQ(environment["TAVRIN_TERMINAL_ID"], tab.id);
    EXPECT_EQ(environment["COLORTERM"], "truecolor");

    // Written for a person to look at; nothing in the test reads the picture back.
    testing::savePNG(testing::renderWidget(window),
                     std::filesystem::temp_directory_path() / "tavrin-terminal-panel.png");
}

// The agent path end to end: the shell's environment reaches the window's agent endpoint.
class BrowserTerminalAgentGuiTests : public BrowserTerminalPanelGuiTests {
protected:
    // The client path and a started agent registry must be in place before the base SetUp, which
    // hands them to the window's parameters. A free port keeps the run clear of a server already
    // on the machine.
    void SetUp() override
    {
        cliPath = TAVRIN_BUILD_DIR "/cli/tavrin";
        agentFolder = std::filesystem::path(std::getenv("HOME")) / "agent";
        agentRegistry = std::make_unique<BrowserAgentRegistry>(agentFolder, testing::freeTCPPort());
        agentRegistry->start();
        BrowserTerminalPanelGuiTests::SetUp();
    }
    std::filesystem::path agentFolder;
};

TEST_F(BrowserTerminalAgentGuiTests, TheClientInTheShellReachesTheBrowser)
{
    showPanel();
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    auto session = sessionOf(tab.id);
    // The prompt must be there first, so that the command goes to a bash that has finished its
    // start-up files.
    ASSERT_TRUE(session && waitForShell(*session));
    // The client of this build tree (the model names the installed one's folder).
    type(*session, "PATH=" TAVRIN_BUILD_DIR "/cli:$PATH tavrin browser capabilities "
                   "| grep -c browser.capabilities; echo \"exit=$?\"\n");
    // "$?" is the status of grep, the last command of the pipe: 0 when a line matched and 1 when
    // none did. The typed line holds "exit=$?" literally, so "exit=0" can come only from the
    // output.
    EXPECT_TRUE(waitForText(*session, "exit=0", 20)) << screenText(*session);
    EXPECT_EQ(screenText(*session).find("exit=1"), std::string::npos) << screenText(*session);
}

// A real login shell whose own profile sets PATH anew, as Debian's /etc/profile does:
// `tavrin` at the prompt is still the window's client and reaches the browser.
TEST_F(BrowserTerminalAgentGuiTests, TavrinAtThePromptIsTheClientAfterTheLoginFiles)
{
    // Written before the panel is shown, because the shell reads it as it starts. It leaves out
    // the client's folder, so a plain login PATH would not find the command.
    std::ofstream(std::filesystem::path(std::getenv("HOME")) / ".profile")
        << "PATH=/usr/bin:/bin\nexport PATH\n";
    showPanel();
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    auto session = sessionOf(tab.id);
    ASSERT_TRUE(session && waitForShell(*session));
    type(*session, "command -v tavrin; tavrin browser capabilities --json | grep -c "
                   "browser.capabilities; echo \"exit=$?\"\n");
    EXPECT_TRUE(waitForText(*session, "exit=0", 20)) << screenText(*session);
    // The leading newline asks for the path at the start of a line, which is where "command -v"
    // prints it.
    EXPECT_TRUE(waitForText(*session, "\n" TAVRIN_BUILD_DIR "/cli/tavrin")) << screenText(*session);
    EXPECT_EQ(screenText(*session).find("command not found"), std::string::npos)
        << screenText(*session);
    // The person's dotfiles are as they were; the start-up file is the terminal's own.
    EXPECT_EQ(testing::readFile(std::filesystem::path(std::getenv("HOME")) / ".profile"),
              "PATH=/usr/bin:/bin\nexport PATH\n");
    // The terminal's start-up file must not be placed in the home folder, so none may have
    // appeared there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::getenv("HOME")) / ".bashrc"));
}

// A folder the window could not prepare (its AGENTS.md a folder) whose own wrapper and
// environment file stay: the terminal says so on the line before the prompt, and the
// status keeps saying it.
class BrowserTerminalCloneGuiTests : public BrowserTerminalPanelGuiTests {
protected:
    // The folder and its files must exist before the base SetUp, which passes the folder to the
    // window as the default for its terminals.
    void SetUp() override
    {
        defaultFolder = std::filesystem::path(std::getenv("HOME")) / "clone";
        std::filesystem::create_directories(defaultFolder / "AGENTS.md");
        std::filesystem::create_directories(defaultFolder / ".tavrin" / "bin");
        testing::writeFile(defaultFolder / ".tavrin" / "bin" / "tavrin",
                           "#!/bin/sh\necho theirs\n");
        // Has no final newline, so the exact comparison in the test would notice even a rewrite
        // that only added one.
        testing::writeFile(defaultFolder / ".tavrin" / "agent.env", "THEIRS=1");
        BrowserTerminalPanelGuiTests::SetUp();
    }
};

TEST_F(BrowserTerminalCloneGuiTests, AFolderThatCouldNotBePreparedSaysSoBeforeThePrompt)
{
    (*harness)->openPanel(BrowserPanel::terminal);
    // Lets the preparation fail before any terminal is on screen, so the notice is known by the
    // time the shell starts.
    ASSERT_TRUE(waitForPreparedFolders());
    // Kept to compare with the status after the terminal is up: showing it must neither clear nor
    // replace the message.
    const std::string status = (*harness)->statusMessage();
    EXPECT_NE(status.find(TerminalAgentGuidance::leftUnusedNotice), std::string::npos) << status;
    showPanel();
    auto session = sessionOf((*harness)->terminalTabs().front().id);
    ASSERT_TRUE(session && waitForShell(*session));
    EXPECT_TRUE(waitForText(*session, "left unused")) << screenText(*session);
    // Position 0 means the notice is the first thing in the terminal, ahead of the prompt. Merely
    // finding it somewhere would not show that order.
    EXPECT_EQ(screenText(*session).find("Terminal guidance unavailable: "), 0u)
        << screenText(*session);
    EXPECT_EQ((*harness)->statusMessage(), status);
    EXPECT_EQ(testing::readFile(defaultFolder / ".tavrin" / "agent.env"), "THEIRS=1");
}

// A cloned folder with the largest AGENTS.md that is read (1 MiB: a run of "<", then
// marker pairs) on a slow file system: the window keeps answering while the folder is
// prepared, the terminal shows at once, and its shell starts once the files are there.
class BrowserTerminalSlowFolderGuiTests : public BrowserTerminalPanelGuiTests {
protected:
    using SlowFileSystem = tavrin::testing::SlowGuidanceFiles;

    void SetUp() override
    {
        defaultFolder = std::filesystem::path(std::getenv("HOME")) / "cloned";
        std::filesystem::create_directories(defaultFolder);
        // A quarter of the 1,048,576 bytes, 262,144 of them, is the run of "<". Pairs are then
        // added only while the next one still fits, so the file comes close to the limit and never
        // passes it.
        constexpr std::size_t bytes = 1024 * 1024;
        std::string text(bytes / 4, '<');
        const std::string pair = std::string(TerminalAgentGuidance::beginMarker) +
                                 std::string(TerminalAgentGuidance::endMarker) + "\n";
        while (text.size() + pair.size() <= bytes) {
            text += pair;
        }
        BrowserTerminalPanelGuiTests::SetUp();
        // The window prepares the folder once as it is built. Waiting for that to end leaves the
        // terminal's preparation as the only one the tests can hold up.
        ASSERT_TRUE(waitForPreparedFolders());
        // Cloned after the window was built, so the terminal's preparation is the first to
        // read it.
        testing::writeFile(defaultFolder / "AGENTS.md", text);
    }

    // The main loop runs a timeout while a preparation is held.
    bool mainLoopAnswersWhilePreparing(const SlowFileSystem& slow)
    {
        // Waits until one preparation has reached the held file access. Without this the timeout
        // below could fire before any work had begun and prove nothing.
        if (!MainQueue::runUntil([&] { return slow.inside() == 1; }, 10)) {
            return false;
        }
        bool fired = false;
        MainQueue::after(0.01, [&] { fired = true; });
        // The count is read again after the timeout has fired: still 1 means the main loop ran
        // while the preparation was held, not after it had finished.
        return MainQueue::runUntil([&] { return fired; }, 5) && slow.inside() == 1;
    }
};

TEST_F(BrowserTerminalSlowFolderGuiTests, TheWindowKeepsAnsweringWhileTheFolderIsPrepared)
{
    // Created before the panel, so that the preparation the panel asks for runs into the hold. It
    // lasts until open() is called.
    SlowFileSystem slow;
    showPanel();
    ASSERT_TRUE(mainLoopAnswersWhilePreparing(slow));
    ASSERT_EQ((*harness)->terminalTabs().size(), 1u);
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    EXPECT_TRUE((*harness)->isPreparingTerminalFolder(tab));
    // The terminal shows at once; its shell waits for the folder's files.
    auto session = sessionOf(tab.id);
    ASSERT_TRUE(session);
    // The session exists and its widget is already in the stack, yet no shell runs, because it
    // would start without the folder's files.
    EXPECT_FALSE(session->isStarted());
    EXPECT_EQ(panel->terminalStack().get_visible_child(), session->terminalWidget());

    slow.open();
    // A prompt after the hold is lifted shows that the end of the preparation starts the shell
    // without any further call from the test.
    ASSERT_TRUE(waitForShell(*session)) << screenText(*session);
    EXPECT_FALSE((*harness)->isPreparingTerminalFolder(tab));
    EXPECT_TRUE(std::filesystem::exists(defaultFolder / ".tavrin" / "agent.env"));
    EXPECT_TRUE(std::filesystem::exists(defaultFolder / ".tavrin" / "bin" / "tavrin"));
}

// The panel goes while its folder is prepared: nothing of it is used; a panel shown later
// starts the shell that waited.
TEST_F(BrowserTerminalSlowFolderGuiTests, APanelClosedWhileTheFolderIsPreparedIsLeftAlone)
{
    SlowFileSystem slow;
    showPanel();
    ASSERT_TRUE(mainLoopAnswersWhilePreparing(slow));
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    // The panel goes while the worker is still held, so the answer has to arrive when there is no
    // panel to receive it.
    window.unset_child();
    panel.reset();

    slow.open();
    ASSERT_TRUE(waitForPreparedFolders());
    // A condition that is never true simply runs the main loop for the full time. Here it gives a
    // late answer the chance to be delivered before the session is checked.
    MainQueue::runUntil([] { return false; }, 0.1);
    auto session = sessionOf(tab.id);
    ASSERT_TRUE(session);
    // The finished preparation alone does not start the shell. That is left to a panel, and the
    // one shown next does it.
    EXPECT_FALSE(session->isStarted());

    showPanel();
    ASSERT_TRUE(waitForShell(*session)) << screenText(*session);
}

// The whole window goes while its folder is prepared: the answer finds no window, and the
// files are written all the same.
TEST_F(BrowserTerminalSlowFolderGuiTests, AWindowClosedWhileTheFolderIsPreparedIsLeftAlone)
{
    SlowFileSystem slow;
    showPanel();
    ASSERT_TRUE(mainLoopAnswersWhilePreparing(slow));
    // The tab ids come from the model, so the sessions are ended while it still exists. TearDown
    // skips this step once the harness is gone.
    for (const auto& tab : (*harness)->terminalTabs()) {
        registry->terminate(tab.id);
    }
    window.unset_child();
    panel.reset();
    // A weak pointer shows whether anything else, the pending preparation included, keeps the view
    // model alive after the harness lets it go.
    std::weak_ptr<BrowserViewModel> closed = harness->model;
    harness.reset();
    EXPECT_TRUE(closed.expired());

    slow.open();
    // The model can no longer be asked, and waitForPreparedFolders would use the missing harness,
    // so the wait looks at the shared queue itself.
    ASSERT_TRUE(MainQueue::runUntil(
        [] { return TerminalGuidanceQueue::shared()->pendingCount() == 0; }, 10));
    MainQueue::runUntil([] { return false; }, 0.1);
    EXPECT_TRUE(std::filesystem::exists(defaultFolder / ".tavrin" / "agent.env"));
}

TEST_F(BrowserTerminalPanelGuiTests, HidingAndShowingOrRebuildingKeepsTheScreen)
{
    showPanel();
    const std::string id = (*harness)->terminalTabs().front().id;
    auto session = sessionOf(id);
    ASSERT_TRUE(session && waitForShell(*session));
    // Noted before the panel is hidden and rebuilt. The same number at the end, on a process that
    // has not ended, shows that the shell was kept and not started again.
    const int pid = session->childPID();
    // The shell does the sum, so the typed line never holds "kept-42" and finding it means the
    // command ran.
    type(*session, "echo kept-$((6*7))\n");
    ASSERT_TRUE(waitForText(*session, "kept-42"));

    panel->set_visible(false);
    // Gives the main loop time to carry out the hiding, so that the panel is really unmapped
    // before it is shown again.
    MainQueue::runUntil([] { return false; }, 0.2);
    panel->set_visible(true);
    EXPECT_TRUE(MainQueue::runUntil([&] { return panel->get_mapped(); }, 5));
    EXPECT_EQ(sessionOf(id), session);
    EXPECT_NE(screenText(*session).find("kept-42"), std::string::npos);

    // A new panel (the column rebuilt) takes the same terminal and shell.
    window.unset_child();
    panel.reset();
    showPanel();
    // The new panel must select the very same session object, not a second one for the same tab.
    EXPECT_EQ(panel->activeSession(), session);
    EXPECT_EQ(session->childPID(), pid);
    EXPECT_FALSE(processEnded(pid));
    EXPECT_NE(screenText(*session).find("kept-42"), std::string::npos);
    EXPECT_EQ((*harness)->terminalTabs().size(), 1u);
}

TEST_F(BrowserTerminalPanelGuiTests, OnlyTheActiveTerminalIsMappedAndFocused)
{
    showPanel();
    const std::string first = (*harness)->terminalTabs().front().id;
    ASSERT_TRUE(sessionOf(first) && waitForShell(*sessionOf(first)));
    (*harness)->createTerminalTab();
    ASSERT_EQ((*harness)->terminalTabs().size(), 2u);
    const std::string second = (*harness)->terminalTabs().back().id;
    auto secondSession = sessionOf(second);
    ASSERT_TRUE(secondSession && waitForShell(*secondSession));

    // Taken now to compare the two widgets through both switches. Each belongs to its session, so
    // changing tabs swaps which one is mapped and creates neither anew.
    auto* firstWidget = sessionOf(first)->terminalWidget();
    auto* secondWidget = secondSession->terminalWidget();
    EXPECT_TRUE(MainQueue::runUntil([&] { return secondWidget->has_focus(); }, 5));
    EXPECT_TRUE(secondWidget->get_mapped());
    EXPECT_FALSE(firstWidget->get_mapped());
    EXPECT_TRUE(panel->terminalHasFocus());

    // The bar: the active tab first, its button marked; hovering offers close.
    auto buttons = panel->tabButtons();
    // Creating a tab made it the active one and put it in front, so index 0 is the second terminal
    // and index 1 the first.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->terminal().id, second);
    EXPECT_TRUE(buttons[0]->isActive());
    EXPECT_FALSE(buttons[1]->isActive());
    EXPECT_EQ(std::string(buttons[0]->get_tooltip_text()), (*harness)->terminalTabs().back().cwdURL.filePath().string());

    // Clicking the other tab's title focuses it and brings it to the front.
    g_signal_emit_by_name(buttons[1]->titleButton().gobj(), "clicked");
    EXPECT_EQ((*harness)->activeTerminalTabID(), first);
    EXPECT_TRUE(MainQueue::runUntil([&] { return firstWidget->has_focus(); }, 5));
    EXPECT_FALSE(secondWidget->get_mapped());
    // The buttons are asked for again, because activating the other tab changes their order and
    // the list taken earlier still shows the old one.
    EXPECT_EQ(panel->tabButtons().front()->terminal().id, first);
    EXPECT_EQ(testing::findByTooltip(window, "New Terminal"), &panel->newTerminalButton());
}

// Tabs that together need more than the bar has: each title reads whole or ends in "…",
// and every chip lies whole inside the bar, never cut at its edge mid-letter.
// However many terminals share the narrowest bar, each chip can be reached by pointer: the
// titles shrink to "…" first, and chips beyond the bar scroll into view with a scroll bar.
TEST_F(BrowserTerminalPanelGuiTests, EveryTabChipInANarrowBarCanBeReached)
{
    window.set_default_size(300, 400);
    showPanel();
    // Counts the terminals made so far, starting with the one showPanel opens. It carries over
    // between rounds, which therefore add 2, 2 and then 7 tabs.
    int made = 1;
    for (const int count : {3, 5, 12}) {
        SCOPED_TRACE(std::to_string(count) + " terminals");
        for (; made < count; ++made) {
            (*harness)->createTerminalTab();
        }
        ASSERT_EQ(panel->tabButtons().size(), static_cast<std::size_t>(count));
        Gtk::Widget& bar = panel->tabBar();
        // The chips sit in a row, and the scrolled window wraps that row in a viewport. Climbing
        // parent by parent from a chip reaches all three.
        Gtk::Widget* row = panel->tabButtons().front()->get_parent();
        ASSERT_TRUE(row);
        Gtk::Widget* viewport = row->get_parent();
        ASSERT_TRUE(viewport);
        auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(viewport->get_parent());
        ASSERT_TRUE(scroller);
        // A chip is reachable when it lies in the bar's view, or in the row the bar's scroll
        // bar (shown) moves through the view.
        std::vector<std::string> faults;
        // The result is not used. Each pass rebuilds the list from nothing, so after a timeout it
        // holds the faults of the last layout seen, reported one by one below.
        MainQueue::runUntil(
            [&] {
                faults.clear();
                const auto area = testing::boundsIn(*viewport, window);
                const auto barArea = testing::boundsIn(bar, window);
                if (!area || area->width <= 0 || !barArea) {
                    faults.push_back("the bar is not laid out");
                    return false;
                }
                // Half a pixel of tolerance here and below keeps fractional positions from
                // counting as faults.
                if (area->maxX() > barArea->maxX() + 0.5) {
                    faults.push_back("the chips' row reaches past the bar");
                }
                const auto adjustment = scroller->get_hadjustment();
                // Scrolling counts only when the bar is shown to the user and the row is wider
                // than the view. An adjustment that could move without a visible bar is not
                // enough.
                const bool scrolls = scroller->get_hscrollbar() &&
                                     scroller->get_hscrollbar()->get_child_visible() &&
                                     adjustment->get_upper() > adjustment->get_page_size() + 0.5;
                for (BrowserTerminalTabButton* button : panel->tabButtons()) {
                    const std::string name = button->terminal().title;
                    const auto inRow = testing::boundsIn(*button, *row);
                    const auto chip = testing::boundsIn(*button, window);
                    if (!inRow || !chip) {
                        faults.push_back(name + " is not laid out");
                        continue;
                    }
                    // In a view from 0 to 250, a chip from 200 to 280 is not in view. It passes
                    // only if the row scrolls and the chip lies within the row's full width.
                    const bool inView =
                        chip->x >= area->x - 0.5 && chip->maxX() <= area->maxX() + 0.5;
                    const bool byScrolling = scrolls && inRow->x >= -0.5 &&
                                             inRow->maxX() <= adjustment->get_upper() + 0.5;
                    if (!inView && !byScrolling) {
                        faults.push_back(name + " (" + std::to_string(int(chip->width)) +
                                         " wide) cannot be brought into the bar's " +
                                         std::to_string(int(area->x)) + "..." +
                                         std::to_string(int(area->maxX())) + ": " +
                                         std::to_string(int(chip->x)) + "..." +
                                         std::to_string(int(chip->maxX())));
                    }
                    auto* label = dynamic_cast<Gtk::Label*>(button->titleButton().get_child());
                    if (!label) {
                        faults.push_back(name + " has no title");
                        continue;
                    }
                    // The natural width is what the full title needs. The two baseline results are
                    // not wanted and share one variable.
                    int minimum = 0, natural = 0, ignored = 0;
                    label->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored,
                                   ignored);
                    const bool whole = label->get_width() + 0.5 >= natural;
                    const bool shortened =
                        pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()));
                    // A title given 40 of the 90 pixels it needs is a fault unless Pango has put
                    // in the ellipsis. A label of zero width shows no letters and is not counted
                    // as cut.
                    if (!whole && !shortened && label->get_width() > 0) {
                        faults.push_back(name + " is cut to " + std::to_string(label->get_width()) +
                                         " of " + std::to_string(natural));
                    }
                }
                return faults.empty();
            },
            5);
        for (const std::string& fault : faults) {
            ADD_FAILURE() << fault << " (bar " << bar.get_width() << " wide)";
        }
    }
}

// Five terminals in a narrow bar: the ordinary (vertical) wheel over the chips, turned
// through the X server as a person turns it, scrolls the row to its end and back, so that
// a mouse without a sideways wheel reaches every chip.
TEST_F(BrowserTerminalPanelGuiTests, TheOrdinaryWheelScrollsTheChipRowBothWays)
{
    // Needs real pointer input, so on a display shared with others it ends here and counts as
    // passed.
    if (!testing::onOwnDisplay()) {
        return;
    }
    window.set_default_size(300, 400);
    showPanel();
    for (int made = 1; made < 5; ++made) {
        (*harness)->createTerminalTab();
    }
    ASSERT_EQ(panel->tabButtons().size(), 5u);
    Gtk::Widget* row = panel->tabButtons().front()->get_parent();
    ASSERT_TRUE(row);
    Gtk::Widget* viewport = row->get_parent();
    ASSERT_TRUE(viewport);
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(viewport->get_parent());
    ASSERT_TRUE(scroller);
    const auto adjustment = scroller->get_hadjustment();
    // The largest value the adjustment can take is the content less one page: a row of 500 in a
    // view of 300 ends at 200. It is worked out at each call because layout can still change it.
    const auto end = [&] { return adjustment->get_upper() - adjustment->get_page_size(); };
    ASSERT_TRUE(MainQueue::runUntil([&] { return end() > 20 && viewport->get_mapped(); }, 15))
        << "the five chips fit the bar: nothing to scroll";
    ASSERT_EQ(adjustment->get_value(), 0);

    // The pointer over the middle of the chips' row.
    graphene_point_t inWindow;
    // The point is in the viewport's own coordinates at first, and the call below turns it into
    // the window widget's.
    const graphene_point_t middle =
        GRAPHENE_POINT_INIT(float(viewport->get_width()) / 2, float(viewport->get_height()) / 2);
    ASSERT_TRUE(gtk_widget_compute_point(viewport->gobj(), GTK_WIDGET(window.gobj()), &middle,
                                         &inWindow));
    double surfaceX = 0;
    double surfaceY = 0;
    // The widget may begin inside its surface, after a drawn shadow for instance, while xdotool
    // counts from the corner of the X window. This offset makes up the difference.
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &surfaceX, &surfaceY);
    const std::string pointer = "mousemove --window " + std::to_string(testing::xWindowID(window)) +
                                " " + std::to_string(int(inWindow.x + surfaceX)) + " " +
                                std::to_string(int(inWindow.y + surfaceY));

    // Button 5 is the wheel turned down, 4 up.
    ASSERT_TRUE(testing::xdotool(pointer + " click --repeat 30 --delay 10 5"));
    // Thirty turns are meant to be more than the row needs, so it must come to rest at its end and
    // not merely have moved.
    EXPECT_TRUE(MainQueue::runUntil([&] { return adjustment->get_value() >= end() - 0.5; }, 15))
        << "the wheel down moved the row to " << adjustment->get_value() << " of " << end();
    ASSERT_TRUE(testing::xdotool(pointer + " click --repeat 30 --delay 10 4"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return adjustment->get_value() <= 0.5; }, 15))
        << "the wheel up left the row at " << adjustment->get_value();
}

TEST_F(BrowserTerminalPanelGuiTests, ClosingATabEndsItsShell)
{
    showPanel();
    (*harness)->createTerminalTab();
    // The newest tab is last in the model's list, though its button comes first in the bar.
    const std::string id = (*harness)->terminalTabs().back().id;
    auto session = sessionOf(id);
    ASSERT_TRUE(session && waitForShell(*session));
    const int pid = session->childPID();

    // The hovered icon is the close button.
    auto* button = panel->tabButtons().front();
    ASSERT_EQ(button->terminal().id, id);
    button->setHovering(true);
    g_signal_emit_by_name(button->iconButton().gobj(), "clicked");

    // The test's own shared pointer keeps the session object alive after the registry has dropped
    // it, so its state can still be read here.
    EXPECT_FALSE(registry->hasSession(id));
    EXPECT_EQ(session->terminalWidget(), nullptr);
    // Uses the process id noted earlier. The process ends in its own time after being told to, so
    // the test polls for it.
    EXPECT_TRUE(MainQueue::runUntil([&] { return processEnded(pid); }, 10)) << pid;
    EXPECT_EQ((*harness)->terminalTabs().size(), 1u);
}

TEST_F(BrowserTerminalPanelGuiTests, AnImageOnTheClipboardIsPastedAsItsQuotedPath)
{
    showPanel();
    const BrowserTerminalTab tab = (*harness)->terminalTabs().front();
    auto session = sessionOf(tab.id);
    ASSERT_TRUE(session && waitForShell(*session));

    // A 4 by 3 picture with 8 bits a channel, filled with opaque red. Only the clipboard's kind of
    // content matters here.
    auto pixels = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, true, 8, 4, 3);
    pixels->fill(0xff0000ff);
    auto texture = Gdk::Texture::create_for_pixbuf(pixels);
    window.get_clipboard()->set_texture(texture);
    // Sent without a newline, so that the pasted path lands right behind "got:" on the same
    // unfinished command.
    type(*session, "echo got:");
    session->terminalView().paste();

    const auto folder = tab.cwdURL.filePath() / ".tavrin" / "attachments";
    // The picture is saved some time after paste() returns, so the test waits for a file in the
    // folder before it presses Enter.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            std::error_code error;
            return std::filesystem::is_directory(folder, error) &&
                   !std::filesystem::is_empty(folder, error);
        },
        10));
    const auto file = std::filesystem::directory_iterator(folder)->path();
    EXPECT_TRUE(file.filename().string().starts_with("pasted-image-"));
    EXPECT_EQ(file.extension(), ".png");
    std::ifstream png(file, std::ios::binary);
    // A PNG file starts with one non-text byte and then the letters PNG, so the comparison covers
    // the second to fourth bytes.
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");

    // Enter now runs the echo. The shell removes any quoting the paste added, so the output holds
    // the bare path.
    type(*session, "\n");
    EXPECT_TRUE(waitForText(*session, "got:" + file.string())) << screenText(*session);
}

TEST_F(BrowserTerminalPanelGuiTests, AShellThatCannotStartSaysWhy)
{
    // Copied into a string because the pointer from getenv may no longer hold the old value once
    // setenv has run.
    const std::string saved = std::getenv("SHELL");
    ::setenv("SHELL", "/nonexistent/tavrin-shell", 1);
    // The shell is chosen and started within this call, so the wrong SHELL need only last that
    // long. It is put back right after, and the next test's SetUp finds /bin/bash again.
    showPanel();
    ::setenv("SHELL", saved.c_str(), 1);
    auto session = sessionOf((*harness)->terminalTabs().front().id);
    ASSERT_TRUE(session);
    EXPECT_TRUE(waitForText(*session, "Could not start /nonexistent/tavrin-shell:"))
        << screenText(*session);
    EXPECT_TRUE((*harness)->statusMessage().starts_with("Could not start /nonexistent/tavrin-shell:"))
        << (*harness)->statusMessage();
    // Counts as started although there is no child: the flag records that a start was tried. That
    // is what makes the startIfNeeded below do nothing.
    EXPECT_TRUE(session->isStarted());
    EXPECT_EQ(session->childPID(), -1);
    // Showing it again does not try again.
    session->startIfNeeded();
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(session->childPID(), -1);
}

TEST_F(BrowserTerminalPanelGuiTests, TheRightColumnsPanelHasNoHeaderAndNoPadding)
{
    // A local object, so it must leave the window before it goes out of scope; the last line of
    // the test sees to that.
    BrowserPanelView view(BrowserPanel::terminal, harness->model, true, false, registry);
    window.set_child(view);
    ASSERT_TRUE(testing::presentAndWait(window));
    EXPECT_EQ(view.header(), nullptr);
    ASSERT_NE(view.terminalPanel(), nullptr);
    const auto bounds = testing::boundsIn(*view.terminalPanel(), window);
    ASSERT_TRUE(bounds);
    // A corner at 0,0 together with the window's full width leaves no room for padding on the
    // left, right or top, nor for a header.
    EXPECT_EQ(bounds->x, 0);
    EXPECT_EQ(bounds->y, 0);
    EXPECT_EQ(bounds->width, window.get_width());
    // Shown, the panel is the window's focus target.
    EXPECT_EQ((*harness)->activeFocusTarget().panelValue(), BrowserPanel::terminal);
    window.unset_child();
}

TEST_F(BrowserTerminalPanelGuiTests, PlainCtrlChordsReachTheShell)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    showPanel();
    auto session = sessionOf((*harness)->terminalTabs().front().id);
    ASSERT_TRUE(session && waitForShell(*session));
    ASSERT_TRUE(MainQueue::runUntil([&] { return session->terminalWidget()->has_focus(); }, 5));
    // With -v, cat writes control characters in readable form, so Ctrl+L shows as ^L.
    type(*session, "cat -v\n");
    // Gives cat time to take over. A Ctrl+L that arrived earlier would go to bash's line editor,
    // which clears the screen and prints nothing to find.
    MainQueue::runUntil([] { return false; }, 0.3);
    // Return completes the line, because the terminal hands cat its input a line at a time.
    ASSERT_TRUE(testing::xdotool("key --window " + std::to_string(testing::xWindowID(window)) +
                                 " ctrl+l Return"));
    EXPECT_TRUE(waitForText(*session, "^L")) << screenText(*session);
}

// The whole window: the root's key capture leaves plain Ctrl chords to a focused terminal
// and keeps the browser's Ctrl+Shift chords.
TEST(BrowserTerminalInWindowGuiTests, PlainCtrlReachesTheShellAndCtrlShiftSStillTogglesZen)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    ASSERT_TRUE(testing::initializeGtk());
    // Uses the process-wide registry, unlike the fixture, and no TearDown stands behind this test,
    // so it has to end its shell itself.
    auto registry = TerminalPTYRegistry::shared();
    testing::WindowHarnessOptions options;
    options.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.terminalSessions = registry;
    };
    testing::WindowHarness harness(std::move(options));
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(1100, 700);
    // Managed, so the window's side owns it and no delete is needed here.
    auto* root = Gtk::make_managed<BrowserRootView>(harness.model);
    window->set_child(*root);
    chromeStyle::applyTheme(*window, harness->activeTheme());
    ASSERT_TRUE(testing::presentAndWait(*window));
    MainQueue::runUntil([&] { return root->get_width() >= 980; }, 5);
    harness->openPanel(BrowserPanel::terminal);
    // A busy machine takes its time to start the panel and the shell.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !harness->terminalTabs().empty(); }, 30));
    const std::string id = harness->terminalTabs().front().id;
    std::shared_ptr<TerminalPTYSession> session;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            session = std::dynamic_pointer_cast<TerminalPTYSession>(registry->existingSession(id));
            return session && session->childPID() > 0 &&
                   screenText(*session).find_first_not_of(" \n") != std::string::npos;
        },
        60));
    session->terminalWidget()->grab_focus();
    ASSERT_TRUE(MainQueue::runUntil([&] { return session->terminalWidget()->has_focus(); }, 5));
    type(*session, "cat -v\n");
    MainQueue::runUntil([] { return false; }, 0.5);
    // Without the focus in the terminal the chord would prove nothing about the root's key
    // capture, so it is checked once more just before the keys are sent.
    ASSERT_TRUE(session->terminalWidget()->has_focus());
    const std::string target = "--window " + std::to_string(testing::xWindowID(*window));
    // Real key presses (XTEST) into the window under the pointer.
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 900 400"));
    MainQueue::runUntil([] { return false; }, 0.2);
    // No window is named this time, so the keys go to whichever has the input focus and pass
    // through the root's capture like real ones.
    ASSERT_TRUE(testing::xdotool("key ctrl+l Return"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return screenText(*session).find("^L") != std::string::npos; }, 10))
        << screenText(*session);
    // The chord reached the shell and must not have acted on the browser as well, so the view mode
    // is unchanged.
    EXPECT_EQ(harness->windowState().viewMode, ViewMode::standard);

    ASSERT_TRUE(testing::xdotool("key ctrl+shift+s"));
    // This chord the root keeps for itself even with the terminal focused, and the mode changes a
    // little later, hence the wait.
    EXPECT_TRUE(harness.settleUntil(
        [&] { return harness->windowState().viewMode == ViewMode::zen; }, 30))
        << harness->statusMessage();
    registry->terminate(id);
    window->unset_child();
    window->destroy();
}


// The terminal bar of a whole window lies under the desktop's window buttons at its
// trailing end: "+" and every tab keep clear of them (a click on "+" once maximized the
// window), whichever side the desktop puts its buttons on.
TEST(BrowserTerminalInWindowGuiTests, NewTerminalAndTheWindowButtonsNeverOverlap)
{
    ASSERT_TRUE(testing::initializeGtk());
    auto settings = Gtk::Settings::get_default();
    // The setting holds for the whole process, so its value is kept and written back at the end.
    const Glib::ustring original = settings->property_gtk_decoration_layout().get_value();
    auto registry = makeRegistry();
    // Names before the colon go to the leading side and names after it to the trailing side. With
    // two widths this makes four rounds, each with a new window.
    for (const char* layout : {":minimize,maximize,close", "close,minimize,maximize:"}) {
        settings->property_gtk_decoration_layout() = layout;
        for (const int width : {980, 1280}) {
            SCOPED_TRACE(std::string(layout) + " at " + std::to_string(width));
            testing::WindowHarnessOptions options;
            options.customize = [&](BrowserViewModel::Parameters& parameters) {
                parameters.terminalSessions = registry;
            };
            testing::WindowHarness harness(std::move(options));
            // The panel is already open when the root view is built, so the terminal bar is part
            // of its first layout.
            harness->openPanel(BrowserPanel::terminal);
            auto window = std::make_unique<Gtk::Window>();
            window->set_default_size(width, 760);
            auto* root = Gtk::make_managed<BrowserRootView>(harness.model);
            window->set_child(*root);
            chromeStyle::applyTheme(*window, harness->activeTheme());
            ASSERT_TRUE(testing::presentAndWait(*window));
            // Brings sliding panels to their final place, since positions measured on the way
            // could show or hide an overlap by chance.
            root->shell().finishAnimations();
            Gtk::Widget* plus = testing::findByTooltip(*root, "New Terminal");
            Gtk::Widget* buttons = testing::findByClass(*root, "window-controls-end");
            Gtk::Widget* toggle = testing::findByClass(*root, "right-panel-toggle");
            ASSERT_TRUE(plus && buttons && toggle);
            std::optional<testing::Bounds> plusBounds;
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    plusBounds = testing::boundsIn(*plus, *root);
                    return plus->get_mapped() && plusBounds && plusBounds->width > 0 &&
                           root->get_width() > 0;
                },
                10));
            // Without a window manager the screen may hold the window a little narrower
            // than asked; the bar must keep clear of the buttons at whatever width it got.
            SCOPED_TRACE("the window is " + std::to_string(root->get_width()) + " wide");
            MainQueue::runUntil([] { return false; }, 0.2); // a second layout pass, if any
            // Measured again because the extra pass may have moved the button, and the comparison
            // below must use its final place.
            plusBounds = testing::boundsIn(*plus, *root);
            const bool buttonsShown = buttons->get_mapped() && buttons->get_width() > 0;
            // Only the layout with the trailing buttons has to draw them here. This also keeps the
            // overlap check from passing merely because there was nothing to compare with.
            if (std::string(layout).starts_with(":")) {
                EXPECT_TRUE(buttonsShown) << "the trailing window buttons are drawn";
            }
            for (const auto& [name, other] : {std::pair<const char*, Gtk::Widget*>{"window buttons",
                                                                                 buttons},
                                              {"right-panel toggle", toggle}}) {
                // Something that is not drawn cannot be overlapped, so it is left out and is no
                // failure.
                if (!other->get_mapped() || other->get_width() == 0) {
                    continue;
                }
                const auto otherBounds = testing::boundsIn(*other, *root);
                ASSERT_TRUE(otherBounds);
                EXPECT_FALSE(plusBounds->intersects(*otherBounds))
                    << "+ at " << plusBounds->x << "-" << plusBounds->maxX() << ", "
                    << name << " at " << otherBounds->x << "-"
                    << otherBounds->maxX();
            }
            // One registry serves all four rounds, so each round ends its own shells before its
            // window goes.
            for (const auto& tab : harness->terminalTabs()) {
                registry->terminate(tab.id);
            }
            window->unset_child();
            window->destroy();
            // Lets the main loop finish taking the window down before the next round opens
            // another.
            MainQueue::runUntil([] { return false; }, 0.05);
        }
    }
    settings->property_gtk_decoration_layout() = original;
}

} // namespace
} // namespace tavrin
