// A person's keys reach the terminal they are looking at: keys typed right after the
// shortcut that opens it arrive there in order, however long the panel and the shell take
// on a busy machine, and what an agent opens from the shell leaves the keyboard in it.
// Real windows, real shells (this program runs with SHELL=/bin/bash and a temporary
// HOME), real keys through X.

#include "Interface/Terminal/TerminalKeyHold.hpp"

#include "Application/NavigationFailure.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <vte/vte.h>

#include <atomic>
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

// Every core of the machine spinning while it lives, as on a loaded build machine.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    ++spin;
                }
            });
        }
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class TerminalKeyHoldGuiTests : public testing::RootViewGuiTest {
protected:
    static void settle(double seconds) { MainQueue::runUntil([] { return false; }, seconds); }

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
            30);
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
    settle(0.2);
    {
        BusyCores busy;
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+grave"));
        ASSERT_TRUE(testing::xdotool("type --delay 0 'echo held-'"));
        // Once the window has seen the shortcut, its command runs and the panel is built;
        // the shell is still starting.
        ASSERT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalOpeningSerial() > 0; }, 30));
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

// A split or tab an agent opens while the person types in the terminal leaves the keyboard
// there: the next line typed still reaches the shell.
TEST_F(TerminalKeyHoldGuiTests, WhatAnAgentOpensLeavesTheKeyboardInTheTerminal)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::LocalHTTPServer server;
    server.route("/artifact", {200, "text/html; charset=utf-8",
                               "<!doctype html><title>Artifact</title><body>made</body>"});
    pages = std::make_shared<TabRegistry>(WebKitBrowserProfile::incognito(),
                                          std::make_shared<MainQueueScheduler>());
    const Tab first = Tab::fresh(URL::parse(server.url("/artifact")));
    harness = std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
        .windowState = BrowserWindowState(UUID(), {TabGroup({first})}),
        .customize = [this](BrowserViewModel::Parameters& parameters) {
            parameters.tabRegistry = pages;
            parameters.scheduler = pages->scheduler();
            parameters.terminalSessions = registry;
        }});
    presentRoot(*harness, 1180, 760);
    (*harness)->openPanel(BrowserPanel::terminal);
    std::shared_ptr<TerminalPTYSession> session;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            session = shownSession();
            return session && session->childPID() > 0 &&
                   screenText(*session).find_first_not_of(" \n") != std::string::npos;
        },
        30));
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "1000 500"));
    settle(0.2);
    ASSERT_TRUE(testing::xdotool("click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return session->terminalWidget()->has_focus(); }, 10));

    struct Case {
        const char* what;
        std::function<UUID(BrowserViewModel&, const URL&)> open;
    };
    const std::vector<Case> cases{
        {"a split", [](BrowserViewModel& model, const URL& url) { return model.agentSplit(url); }},
        {"a tab", [](BrowserViewModel& model, const URL& url) { return model.agentNewTab(url); }},
    };
    int line = 0;
    for (const Case& step : cases) {
        SCOPED_TRACE(step.what);
        const UUID opened = step.open(**harness, *URL::parse(server.url("/artifact?n=" +
                                                                        std::to_string(line))));
        // The new page has loaded and shows.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto location = (*harness)->tabLocation(opened);
                return location && !location->tab.isLoading && location->tab.title == "Artifact";
            },
            30));
        ++line;
        ASSERT_TRUE(testing::xdotool("type --delay 0 'echo still-" + std::to_string(line) +
                                     "-$((6*7))'"));
        ASSERT_TRUE(testing::xdotool("key Return"));
        EXPECT_TRUE(showsText("still-" + std::to_string(line) + "-42", 30)) << screenText(*session);
        EXPECT_TRUE(session->terminalWidget()->has_focus());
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
    const Tab offline = Tab::fresh(URL::parse("http://127.0.0.1:9/offline"));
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
            return tab && !tab->isLoading &&
                   tab->title == NavigationFailurePresentation::failureTitle;
        },
        30));
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400"));
    settle(0.2);
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+grave"));
    ASSERT_TRUE(showsPrompt());
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+shift+grave"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalTabs().size() == 2; }, 10));
    ASSERT_TRUE(showsPrompt());
    // The person clicks the page: the terminal no longer has the keyboard.
    ASSERT_TRUE(testing::xdotool("mousemove " + target() + "400 400 click 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !(*harness)->terminalHasKeyboardFocus(); }, 10));
    const auto before = (*harness)->activeTerminalTabID();

    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+bracketright"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->activeTerminalTabID() != before; }, 10))
        << (*harness)->statusMessage();
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+alt+w"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->terminalTabs().size() == 1; }, 10))
        << (*harness)->statusMessage();
    EXPECT_FALSE((*harness)->hasTextInputFocusForShortcuts());
    EXPECT_EQ((*harness)->statusMessage().find("Press Esc"), std::string::npos)
        << (*harness)->statusMessage();
}

} // namespace
} // namespace tavrin
