#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

struct Chord {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

KeyEvent keyDown(const std::string& key, Chord chord = {})
{
    KeyEvent event;
    event.type = KeyEvent::Type::keyDown;
    event.key = key;
    event.control = chord.ctrl;
    event.shift = chord.shift;
    event.alt = chord.alt;
    event.super = chord.super;
    return event;
}

WebEditableFocusDescriptor fieldNamed(const std::string& name)
{
    WebEditableFocusDescriptor descriptor;
    descriptor.tagName = "INPUT";
    descriptor.name = name;
    return descriptor;
}

class BrowserViewModelShortcutsTests : public ::testing::Test {
protected:
    BrowserViewModelShortcutsTests()
    {
        // The window's own handlers come with its commands; these only record.
        for (BrowserCommandID id :
             {BrowserCommandID::closeTab, BrowserCommandID::newTab, BrowserCommandID::newWindow,
              BrowserCommandID::goBack, BrowserCommandID::reload, BrowserCommandID::splitView,
              BrowserCommandID::openTabSwitcher}) {
            window.commandBus->registerCommand(id, [this, id](const CommandPayload&) {
                ran.push_back(id);
            });
        }
    }

    FakeBrowserEngine& page() { return *window.engine(window.focusedTab().id); }

    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
    std::vector<BrowserCommandID> ran;
};

} // namespace

// --- Key chords

TEST_F(BrowserViewModelShortcutsTests, KeysWithoutAModifierAndUnknownChordsAreNotConsumed)
{
    const std::vector<KeyEvent> events{
        keyDown("w"),          keyDown("return"),        keyDown("tab"),
        keyDown("t"),          keyDown("q", {.ctrl = true}), keyDown("", {.ctrl = true}),
    };
    for (const KeyEvent& event : events) {
        SCOPED_TRACE(event.key);
        EXPECT_FALSE(window->handleKeyDownShortcut(event));
    }
    KeyEvent release = keyDown("w", {.ctrl = true});
    release.type = KeyEvent::Type::keyUp;
    EXPECT_FALSE(window->handleKeyDownShortcut(release));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");
}

TEST_F(BrowserViewModelShortcutsTests, AChordRunsTheCommandOfItsRow)
{
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("\\", {.ctrl = true})));
    EXPECT_EQ(ran, (std::vector<BrowserCommandID>{BrowserCommandID::closeTab,
                                                   BrowserCommandID::splitView}));
}

TEST_F(BrowserViewModelShortcutsTests, TheOpenPaletteRefusesCloseTabAndConsumesTheKey)
{
    window->openCommandPalette(CommandPaletteMode::commands);

    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Press Esc to leave text input before Close Tab");
    EXPECT_FALSE(window->canExecuteShortcut(BrowserCommandID::closeTab));

    // The menus' entry applies the same rule; New Window is allowed in text input.
    window->executeShortcut(BrowserCommandID::splitView);
    EXPECT_EQ(window->statusMessage(), "Press Esc to leave text input before Split View");
    window->executeShortcut(BrowserCommandID::newWindow);
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::newWindow});
    EXPECT_TRUE(window->isCommandPalettePresented());
}

TEST_F(BrowserViewModelShortcutsTests, GoBackInAPageFieldPassesTheKeyOn)
{
    page().reportEditableFocus(true, fieldNamed("q"));
    window.settle();
    ASSERT_TRUE(window->hasTextInputFocusForShortcuts());

    EXPECT_FALSE(window->handleKeyDownShortcut(keyDown("left", {.ctrl = true})));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");

    // A row that allows text input runs at once.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("t", {.ctrl = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::newTab});
}

TEST(BrowserViewModelShortcutGuard, WhatCountsAsTextInput)
{
    struct Case {
        std::string name;
        std::function<void(WindowHarness&)> arrange;
        bool isTextInput;
    };
    const std::vector<Case> cases{
        {"nothing", [](WindowHarness&) {}, false},
        {"palette", [](WindowHarness& w) { w->openCommandPalette(CommandPaletteMode::search); },
         true},
        {"bookmarks panel", [](WindowHarness& w) { w->openPanel(BrowserPanel::bookmarks); }, true},
        {"settings panel", [](WindowHarness& w) { w->openPanel(BrowserPanel::settings); }, true},
        {"terminal panel", [](WindowHarness& w) { w->openPanel(BrowserPanel::terminal); }, false},
        {"find bar", [](WindowHarness& w) { w->openFindInPage(); }, true},
        {"page field",
         [](WindowHarness& w) { w.engine(w.focusedTab().id)->reportEditableFocus(true); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
        int closes = 0;
        window.commandBus->registerCommand(BrowserCommandID::closeTab,
                                           [&](const CommandPayload&) { ++closes; });
        c.arrange(window);

        EXPECT_EQ(window->hasTextInputFocusForShortcuts(), c.isTextInput);
        EXPECT_EQ(window->canExecuteShortcut(BrowserCommandID::closeTab), !c.isTextInput);
        EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
        EXPECT_EQ(closes, c.isTextInput ? 0 : 1);
    }
}

TEST_F(BrowserViewModelShortcutsTests, AFocusedTerminalIsTextInputAndKeepsTheKeysItIsRefused)
{
    window->openPanel(BrowserPanel::terminal);
    window->setTerminalHasKeyboardFocus(true);
    EXPECT_TRUE(window->hasTextInputFocusForShortcuts());
    // A double Shift of capitals typed into the shell is refused.
    EXPECT_FALSE(window->canExecuteShortcut(BrowserCommandID::openTabSwitcher));
    const std::string status = window->statusMessage();

    // Refused chords reach the shell untouched: not run, not reported.
    EXPECT_FALSE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_FALSE(window->handleKeyDownShortcut(keyDown("\\", {.ctrl = true})));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), status);

    // Chords that act in text input, and those that act on terminals, still run.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("t", {.ctrl = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::newTab});
    EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::focusNextTerminal));
    EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::closeActiveTerminal));

    window->setTerminalHasKeyboardFocus(false);
    EXPECT_FALSE(window->hasTextInputFocusForShortcuts());
    EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::openTabSwitcher));
}

// Opening the terminal records it as where the keyboard went. Focus restored from that
// record (the window coming back to the front, a tab closed or selected) leaves the
// terminal in its column: it never becomes the left area's panel, which would count as a
// field typed into and refuse the terminal chords over an idle page.
TEST_F(BrowserViewModelShortcutsTests, FocusRestoredToTheTerminalLeavesShortcutsFreeOverAnIdlePage)
{
    window->openPanel(BrowserPanel::terminal);
    window->createTerminalTab(std::nullopt);
    ASSERT_EQ(window->terminalTabs().size(), 2u);
    const std::string before = window->statusMessage();
    for (int time = 0; time < 2; ++time) {
        window->applyFocusTarget(window->focusTargetForCurrentSelection(true));
        EXPECT_EQ(window->activePanel(), std::nullopt);
        EXPECT_EQ(window->visibleRightPanel(), BrowserPanel::terminal);
        EXPECT_FALSE(window->hasTextInputFocusForShortcuts());
        EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::closeActiveTerminal));
        EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::focusNextTerminal));
        EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::closeTab));
    }
    EXPECT_EQ(window->statusMessage(), before);
}

TEST_F(BrowserViewModelShortcutsTests, AFocusedGroupWithoutActiveTabRunsEveryShortcut)
{
    BrowserWindowState state = WindowHarness::windowWithGroups(2, 1);
    state.groups[1].tabs.clear();
    state.groups[1].activeTabID.reset();
    state.focusedGroupIndex = 1;
    WindowHarness empty{{.windowState = state}};
    if (empty->focusedTab()) {
        GTEST_SKIP() << "the window gives every group a tab";
    }
    bool ran = false;
    empty.commandBus->registerCommand(BrowserCommandID::closeTab,
                                      [&](const CommandPayload&) { ran = true; });

    EXPECT_FALSE(empty->hasTextInputFocusForShortcuts());
    EXPECT_TRUE(empty->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(empty->handleEscapeForFocus());
}

TEST_F(BrowserViewModelShortcutsTests, TheGuardLooksAtTheEnginesThereAreAndMakesNone)
{
    const UUID focusedID = window.focusedTab().id;
    window.registry->removeController(focusedID);
    ASSERT_FALSE(window->engine(focusedID));

    EXPECT_FALSE(window->hasTextInputFocusForShortcuts());
    EXPECT_FALSE(window->engine(focusedID));
}

// --- Escape

TEST_F(BrowserViewModelShortcutsTests, EscapeClosesOnlyThePaletteEvenWithFindBarAndSettingsOpen)
{
    const UUID tabID = window.focusedTab().id;
    window->openFindInPage();
    window->openPanel(BrowserPanel::settings);
    window->openCommandPalette(CommandPaletteMode::commands);
    ASSERT_EQ(window->activePanel(), BrowserPanel::settings);
    ASSERT_TRUE(window.registry->findState(tabID).isPresented);

    EXPECT_TRUE(window->handleEscapeForFocus());
    EXPECT_FALSE(window->isCommandPalettePresented());
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    EXPECT_TRUE(window.registry->findState(tabID).isPresented);
}

TEST_F(BrowserViewModelShortcutsTests, EscapeClosesTheBookmarksPanelButNeverSettings)
{
    window->openPanel(BrowserPanel::bookmarks);
    EXPECT_TRUE(window->handleEscapeForFocus());
    EXPECT_EQ(window->activePanel(), std::nullopt);

    for (BrowserPanel panel : {BrowserPanel::settings, BrowserPanel::passwords,
                               BrowserPanel::downloads, BrowserPanel::adblock}) {
        window->openPanel(panel);
        EXPECT_FALSE(window->handleEscapeForFocus());
        EXPECT_EQ(window->activePanel(), BrowserPanel::settings);
    }
}

TEST_F(BrowserViewModelShortcutsTests, EscapeClosesTheFindBarAndLeavesTheFieldAlone)
{
    page().reportEditableFocus(true, fieldNamed("q"));
    window.settle();
    window->openFindInPage();
    const UUID tabID = window.focusedTab().id;
    ASSERT_TRUE(window.registry->findState(tabID).isPresented);

    EXPECT_TRUE(window->handleEscapeForFocus());
    EXPECT_FALSE(window.registry->findState(tabID).isPresented);
    EXPECT_FALSE(page().wasCalled("blurEditableFocus"));
}

TEST_F(BrowserViewModelShortcutsTests, EscapeReleasesAPageFieldAndForgetsIt)
{
    const UUID tabID = window.focusedTab().id;
    page().reportEditableFocus(true, fieldNamed("q"));
    window.settle();
    ASSERT_TRUE(window.registry->editableFocusDescriptor(tabID));

    EXPECT_TRUE(window->handleEscapeForFocus());
    EXPECT_TRUE(page().wasCalled("blurEditableFocus"));
    EXPECT_EQ(window->statusMessage(), "Input focus released");
    EXPECT_FALSE(window.registry->editableFocusDescriptor(tabID));
    EXPECT_EQ(window.registry->focusTarget(tabID), BrowserFocusTarget::page());
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());

    EXPECT_FALSE(window->handleEscapeForFocus()) << "nothing left to back out of";
}

// --- Running commands

TEST_F(BrowserViewModelShortcutsTests, AFailingCommandSaysWhy)
{
    window.commandBus->registerCommand(
        BrowserCommandID::reload, [] { return false; }, [this](const CommandPayload&) {
            ran.push_back(BrowserCommandID::reload);
        });

    window->execute(BrowserCommandID::reload);

    EXPECT_EQ(window->statusMessage(), "Command failed: disabled(reload)");
    EXPECT_TRUE(ran.empty());

    window.commandBus->registerCommand(BrowserCommandID::zoomIn, [](const CommandPayload&) {
        throw CommandFailure::invalidPayload(BrowserCommandID::zoomIn);
    });
    window->execute(BrowserCommandID::zoomIn);
    EXPECT_EQ(window->statusMessage(), "Command failed: invalidPayload(zoomIn)");
}

// --- Changing bindings

TEST_F(BrowserViewModelShortcutsTests, UpdatingAndResettingOneBinding)
{
    struct Case {
        std::string id;
        std::string text;
        std::string status;
    };
    const std::vector<Case> cases{
        {"reload", "", "Shortcut binding cannot be empty"},
        {"reload", "Ctrl+T", "Ctrl+T is already used by New Tab"},
        {"reload-me", "Ctrl+Shift+Y", "Unknown shortcut: reload-me"},
        {"reload", "Ctrl+Shift+Y", "Shortcut updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.text);
        window->updateShortcut(c.id, c.text);
        EXPECT_EQ(window->statusMessage(), c.status);
    }
    EXPECT_EQ(window.shortcutService->overrides().size(), 1u);
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("y", {.ctrl = true, .shift = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::reload});

    window->resetShortcut("reload");
    EXPECT_EQ(window->statusMessage(), "Shortcut reset");
    EXPECT_TRUE(window.shortcutService->overrides().empty());
    window->resetShortcut("reload");
    EXPECT_EQ(window->statusMessage(), "Shortcut reset") << "no override to remove is fine";
    window->resetShortcut("no-such-row");
    EXPECT_EQ(window->statusMessage(), "Unknown shortcut: no-such-row");
}
