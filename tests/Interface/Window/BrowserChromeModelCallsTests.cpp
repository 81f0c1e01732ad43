/*
 * Checks the helpers that the window's chrome uses to read from and act on the window model:
 * whether a gesture may run a command, whether the focused tab is bookmarked, what a failing
 * command does, and which rectangle counts as empty. The tests that need a window build a
 * WindowHarness of their own, so no state passes between them.
 */
#include "Interface/Window/BrowserChromeModelCalls.hpp"

#include "Interface/Window/BrowserRootView.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::WindowHarness;

TEST(BrowserChromeModelCallsTests, GesturesFollowTheirCommandsFirstShortcut)
{
    WindowHarness window;
    for (const BrowserCommandID command :
         {BrowserCommandID::openTabSwitcher, BrowserCommandID::nextTab,
          BrowserCommandID::previousTab, BrowserCommandID::newWindow}) {
        const auto shortcuts = window->shortcutService().shortcuts(command);
        // The order of the terms matters: front() on an empty list is undefined, so the empty case
        // comes first. A command without a shortcut is always expected to be handled.
        const bool expected = shortcuts.empty() || shortcuts.front().allowInTextInput() ||
                              !chromeModelCalls::hasTextInputFocusForShortcuts(*window);
        EXPECT_EQ(chromeModelCalls::shouldHandleGesture(*window, command), expected)
            << enumName(command, browserCommandIDNames);
    }
}

TEST(BrowserChromeModelCallsTests, TheFocusedTabIsBookmarkedOnlyWithAnAddress)
{
    WindowHarness window;
    EXPECT_FALSE(chromeModelCalls::isFocusedTabBookmarked(*window));
}

TEST(BrowserChromeModelCallsTests, AFailingCommandLeavesTheWindowAsItWas)
{
    WindowHarness window;
    // A copy, so the later comparison is with the state from before the command and not with the
    // live one.
    const auto before = window->windowState();
    // A command without a handler fails; the chrome reports nothing as done.
    EXPECT_NO_THROW(chromeModelCalls::execute(*window, BrowserCommandID::toggleAdBlock));
    EXPECT_EQ(window->windowState(), before);
}

TEST(BrowserChromeModelCallsTests, OnlyARectangleWithAreaAnchorsThePalette)
{
    struct Case {
        BrowserRootRect rect;
        bool isEmpty;
    };
    // Zero in either dimension is empty, and so is a negative width such as -5; the offset of 10
    // plays no part.
    for (const Case& c : {Case{{0, 0, 0, 0}, true}, Case{{10, 10, 300, 0}, true},
                          Case{{10, 10, 0, 28}, true}, Case{{10, 10, -5, 28}, true},
                          Case{{10, 10, 300, 28}, false}}) {
        EXPECT_EQ(c.rect.isEmpty(), c.isEmpty) << c.rect.width << "x" << c.rect.height;
    }
}

} // namespace
} // namespace tavrin
