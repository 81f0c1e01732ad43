// A person's keys reach the terminal they are looking at: keys typed right after the
// shortcut that opens it arrive there in order, however long the panel and the shell take
// on a busy machine, and the terminal chords act over a page nothing is typed into.
// Real windows, real shells (this program runs with SHELL=/bin/bash and a temporary
// HOME), real keys through X.

#include "Interface/Terminal/TerminalKeyHold.hpp"

#include "Application/NavigationFailure.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <vte/vte.h>

#include <atomic>
#include <optional>
#include <filesystem>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

std::string screenText(TerminalPTYSession& session)
{
    VteTerminal* terminal = session.terminalView().terminal();
    if (!terminal) {
        return {};
    }
    const long rows = vte_terminal_get_row_count(terminal);
    const long columns = vte_terminal_get_column_count(terminal);
    char* text = vte_terminal_get_text_range(terminal, 0, 0, rows + 200, columns, nullptr,
                                             nullptr, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}


class TerminalKeyHoldGuiTests : public testing::RootViewGuiTest {
protected:
    void TearDown() override
    {
        if (harness) {
            for (const auto& tab : (*harness)->terminalTabs()) {
                registry->terminate(tab.id);
            }
        }
        RootViewGuiTest::TearDown();
        if (harness) {
            harness->model.reset();
        }
        if (pages) {
            pages->removeAllControllers();
        }
    }

    std::shared_ptr<TerminalPTYSession> shownSession()
    {
        const auto& tabs = (*harness)->terminalTabs();
        if (tabs.empty()) {
            return nullptr;
        }
        const auto active = (*harness)->activeTerminalTab();
        return std::dynamic_pointer_cast<TerminalPTYSession>(
            registry->existingSession(active ? active->id : tabs.back().id));
    }

    bool showsText(const std::string& text, double seconds)
    {
        return MainQueue::runUntil(
            [&] {
                harness->settle();
                const auto session = shownSession();
                return session && screenText(*session).find(text) != std::string::npos;
            },
            seconds);
    }

    // The shown terminal's shell runs and has written its prompt.
    bool showsPrompt()
    {
        return MainQueue::runUntil(
            [&] {
                harness->settle();
                const auto session = shownSession();
                return session && session->childPID() > 0 &&
                       screenText(*session).find_first_not_of(" \n") != std::string::npos;
            },
            60);
    }

    std::string target() { return "--window " + std::to_string(testing::xWindowID(*window)) + " "; }

    std::shared_ptr<TerminalPTYRegistry> registry = TerminalPTYRegistry::shared();
    std::shared_ptr<TabRegistry> pages;
    std::unique_ptr<WindowHarness> harness;
};

// The shortcut and a command typed at full speed with every core busy, before the
// window has run the shortcut's command, and more of it while the panel and the shell
// start: the whole line reaches the shell, in order.
TEST_F(TerminalKeyHoldGuiTests, KeysTypedRightAfterOpeningTheTerminalReachItInOrder)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
        .customize = [this](BrowserViewModel::Parameters& parameters) {
            parameters.terminalSessions = registry;
        }});
    presentRoot(*harness, 1100, 700);
    ASSERT_TRUE((*harness)->terminalTabs().empty());
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
    // The window's shortcuts are taken only while it is the active window.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    {
        testing::BusyCores busy;
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+grave"));
        ASSERT_TRUE(testing::xdotool("type --delay 0 'echo held-'"));
        // Once the window has seen the shortcut, its command runs and the panel is built;
        // the shell is still starting.
        ASSERT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalOpeningSerial() > 0; }, 60));
        harness->settle();
        ASSERT_TRUE(testing::xdotool("type --delay 0 'in-order-$((6*7))'"));
        ASSERT_TRUE(testing::xdotool("key Return"));
        EXPECT_TRUE(showsText("held-in-order-42", 60))
            << (shownSession() ? screenText(*shownSession()) : std::string("no terminal"));
    }
    const auto session = shownSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(MainQueue::runUntil([&] { return session->terminalWidget()->has_focus(); }, 10));
}

// A shortcut that swaps the shown terminal for another (a new one, the next one) or shows
// a hidden one, pressed while a terminal already has the keyboard, and a command typed at
// once: the window runs the shortcut only when the test lets it, so the keys meet the old
// terminal, the panel while it swaps sessions, and the new terminal before its shell.
// The whole line runs in the terminal the shortcut shows; the one before sees none of it.
TEST_F(TerminalKeyHoldGuiTests, KeysTypedRightAfterSwappingTerminalsReachTheOneShownInOrder)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    struct Case {
        const char* name;
        int terminalsBefore;
        bool panelHidden;
        const char* chord;
        // Which terminal the line belongs to: -1 a new one, else its place in the list.
        int target;
    };
    const Case cases[] = {
        {"new terminal over a focused one", 1, false, "ctrl+alt+shift+grave", -1},
        {"next terminal over a focused one", 2, false, "ctrl+alt+bracketright", 0},
        {"previous terminal over a focused one", 2, false, "ctrl+alt+bracketleft", 0},
        {"open terminal over a hidden panel", 1, true, "ctrl+alt+grave", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.terminalSessions = registry;
            }});
        presentRoot(*harness, 1100, 700);
        ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
        for (int index = 0; index < test.terminalsBefore; ++index) {
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers " +
                                         std::string(index == 0 ? "ctrl+alt+grave"
                                                                : "ctrl+alt+shift+grave")));
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    harness->settle();
                    return (*harness)->terminalTabs().size() == std::size_t(index + 1);
                },
                30));
            ASSERT_TRUE(showsPrompt());
        }
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                harness->settle();
                const auto session = shownSession();
                return session && session->terminalWidget()->has_focus();
            },
            30));
        const std::string before = (*harness)->activeTerminalTab()->id;
        if (test.panelHidden) {
            (*harness)->closeTerminalPanel();
            harness->settle();
            ASSERT_TRUE(MainQueue::runUntil([&] { return !(*harness)->terminalHasKeyboardFocus(); }, 10));
        }
        std::vector<std::string> idsBefore;
        for (const auto& tab : (*harness)->terminalTabs()) {
            idsBefore.push_back(tab.id);
        }

        testing::TemporaryDirectory folder;
        const std::string file = (folder / "q.txt").string();
        harness->settle();
        ASSERT_EQ(harness->scheduler->pendingCount(), 0u);
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + std::string(test.chord)));
        ASSERT_TRUE(testing::xdotool("type --delay 0 'echo QUICK-$TAVRIN_'"));
        // The window has seen the shortcut and queued its command, which has not run.
        ASSERT_TRUE(MainQueue::runUntil([&] { return harness->scheduler->pendingCount() > 0; }, 30));
        harness->settle();
        ASSERT_TRUE(testing::xdotool("type --delay 0 'TERMINAL_ID > " + file + "'"));
        ASSERT_TRUE(testing::xdotool("key Return"));

        std::string expectedID;
        if (test.target < 0) {
            ASSERT_EQ((*harness)->terminalTabs().size(), idsBefore.size() + 1);
            expectedID = (*harness)->terminalTabs().back().id;
        } else {
            expectedID = idsBefore.at(std::size_t(test.target));
        }
        EXPECT_EQ((*harness)->activeTerminalTabID(), expectedID);
        std::string written;
        MainQueue::runUntil(
            [&] {
                harness->settle();
                std::error_code error;
                written = std::filesystem::exists(file, error) ? testing::readFile(file) : "";
                return !written.empty();
            },
            30);
        EXPECT_EQ(written, "QUICK-" + expectedID + "\n")
            << (shownSession() ? screenText(*shownSession()) : std::string("no terminal"));
        if (expectedID != before) {
            const auto old = std::dynamic_pointer_cast<TerminalPTYSession>(
                registry->existingSession(before));
            ASSERT_TRUE(old);
            EXPECT_EQ(screenText(*old).find("QUICK"), std::string::npos) << screenText(*old);
        }
    }
}

// In zen only the pages show. Whatever opens a terminal there (its shortcuts, the menu or
// palette command, an agent) shows it, and the line typed next runs in the terminal on
// screen, never in a shell out of sight.
TEST_F(TerminalKeyHoldGuiTests, OpeningATerminalInZenShowsItAndTheKeysRunThere)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    struct Case {
        const char* name;
        // A chord pressed in the window, else the command run as the menu runs it.
        const char* chord;
        std::optional<BrowserCommandID> command;
        bool byAgent;
    };
    const Case cases[] = {
        {"Open Terminal shortcut", "ctrl+alt+grave", std::nullopt, false},
        {"New Terminal shortcut", "ctrl+alt+shift+grave", std::nullopt, false},
        {"Next Terminal shortcut", "ctrl+alt+bracketright", std::nullopt, false},
        {"Open Terminal from the menu", nullptr, BrowserCommandID::openTerminal, false},
        {"New Terminal from the palette", nullptr, BrowserCommandID::newTerminal, false},
        {"a terminal an agent opens", nullptr, std::nullopt, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.terminalSessions = registry;
            }});
        presentRoot(*harness, 1100, 700);
        ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+shift+s"));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                harness->settle();
                return (*harness)->windowState().viewMode == ViewMode::zen;
            },
            30));

        testing::TemporaryDirectory folder;
        const std::string file = (folder / "f.txt").string();
        if (test.chord) {
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers " + std::string(test.chord)));
        } else {
            if (test.command) {
                (*harness)->execute(*test.command);
            } else {
                (*harness)->createTerminalTab();
            }
            // Typed once the terminal takes keys (the menu and the agent begin no key hold).
            MainQueue::runUntil(
                [&] {
                    harness->settle();
                    const auto session = shownSession();
                    return session && session->childPID() > 0 &&
                           session->terminalWidget()->has_focus();
                },
                15);
        }
        ASSERT_TRUE(testing::xdotool("type --delay 0 'echo inzen > " + file + "'"));
        ASSERT_TRUE(testing::xdotool("key Return"));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                harness->settle();
                return !(*harness)->terminalTabs().empty();
            },
            30));
        std::string written;
        MainQueue::runUntil(
            [&] {
                harness->settle();
                std::error_code error;
                written = std::filesystem::exists(file, error) ? testing::readFile(file) : "";
                return !written.empty();
            },
            20);
        EXPECT_EQ((*harness)->windowState().viewMode, ViewMode::standard);
        const auto session = shownSession();
        ASSERT_TRUE(session);
        Gtk::Widget* terminal = session->terminalWidget();
        // On screen once the panel has slid in: mapped, inside the window, room to read.
        std::optional<testing::Bounds> place;
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                place = testing::boundsIn(*terminal, *root);
                return terminal->get_mapped() && place && place->width > 100 &&
                       place->maxX() <= root->get_width() + 0.5;
            },
            15))
            << (place ? std::to_string(place->x) + "+" + std::to_string(place->width)
                      : std::string("not placed"))
            << " in " << root->get_width();
        EXPECT_EQ(written, "inzen\n") << screenText(*session);
    }
}

// With the page that could not be opened focused and two terminals, the terminal chords
// act at once and the page's own shortcuts are not refused: nothing is being typed into.
TEST_F(TerminalKeyHoldGuiTests, TerminalChordsActOverAnErrorPageAfterTheTerminalHadTheKeyboard)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    pages = std::make_shared<TabRegistry>(WebKitBrowserProfile::incognito(),
                                          std::make_shared<MainQueueScheduler>());
    // Nothing listens there: the tab shows the browser's error page.
    const Tab offline = Tab::fresh(
        URL::parse("http://127.0.0.1:" + std::to_string(testing::freeTCPPort()) + "/offline"));
    harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
        .windowState = BrowserWindowState(UUID(), {TabGroup({offline})}),
        .customize = [this](BrowserViewModel::Parameters& parameters) {
            parameters.tabRegistry = pages;
            parameters.scheduler = pages->scheduler();
            parameters.terminalSessions = registry;
        }});
    presentRoot(*harness, 1180, 760);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto tab = (*harness)->focusedTab();
            // The failure names the tab; the error page's own title may follow.
            return tab && !tab->isLoading &&
                   (tab->title == NavigationFailurePresentation::failureTitle ||
                    tab->title == "Can't Open Page");
        },
        30))
        << ((*harness)->focusedTab() ? (*harness)->focusedTab()->title : std::string("no tab"));
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
    // The window's shortcuts are taken only while it is the active window.
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 30));
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+grave"));
    ASSERT_TRUE(showsPrompt());
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+shift+grave"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalTabs().size() == 2; }, 10));
    ASSERT_TRUE(showsPrompt());
    // The person clicks the page: the terminal no longer has the keyboard.
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !(*harness)->terminalHasKeyboardFocus(); }, 10));
    const auto before = (*harness)->activeTerminalTabID();

    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+bracketright"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->activeTerminalTabID() != before; }, 10))
        << (*harness)->statusMessage();
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+w"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalTabs().size() == 1; }, 10))
        << (*harness)->statusMessage();
    EXPECT_EQ((*harness)->statusMessage().find("Press Esc"), std::string::npos)
        << (*harness)->statusMessage();
    // The terminal left takes the keyboard again; back on the page, nothing is typed into.
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !(*harness)->terminalHasKeyboardFocus(); }, 10));
    EXPECT_FALSE((*harness)->hasTextInputFocusForShortcuts());
    EXPECT_TRUE((*harness)->canExecuteShortcut(BrowserCommandID::closeTab));
}

} // namespace
} // namespace tavrin
