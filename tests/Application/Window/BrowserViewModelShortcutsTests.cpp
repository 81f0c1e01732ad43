/*
 * Checks what a window does with a pressed chord or Escape: run a command, refuse it with a status
 * message, or pass the key on. A test first puts the keyboard somewhere (palette, panel field,
 * find bar, page field, terminal), because the text input guard answers from that state. It then
 * feeds key events to the view model and reads back the returned flag, where true means the key
 * was consumed, the commands that ran and the status message. Recording handlers on the command
 * bus stand in for the real commands, so a chord can be observed without closing tabs or splitting
 * the window. The last tests cover failing commands and the editing of bindings, which take effect
 * on the next key press.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The fields default to released, so a designated initializer names just the modifiers held. C++
// requires such names in declaration order, which is why a call writes ctrl, then shift, then alt;
// moving a field here breaks those initializers.
struct Chord {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

// Leaving out the chord means the bare key. The event is marked as a press; a test that needs the
// release changes the type on the returned copy.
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

// Describes an INPUT element with the given name, the shape in which a page's engine reports that
// one of its fields took the focus.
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
            // Both this and id are captured: id by value, because the loop variable is gone by the
            // time the handler runs, and this so that each handler writes to the vector of its own
            // fixture.
            window.commandBus->registerCommand(id, [this, id](const CommandPayload&) {
                ran.push_back(id);
            });
        }
    }

    // Looked up afresh on each call, so it follows the focus when a test changes tabs. The result
    // is dereferenced without a check: the focused tab must have an engine, so a test that removed
    // the engine must not call this.
    FakeBrowserEngine& page() { return *window.engine(window.focusedTab().id); }

    WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
    // Commands in the order they ran. Tests compare the whole vector, so a command that runs twice
    // or one that should have stayed quiet fails the comparison as well as a missing one.
    std::vector<BrowserCommandID> ran;
};

} // namespace

// --- Key chords

TEST_F(BrowserViewModelShortcutsTests, KeysWithoutAModifierAndUnknownChordsAreNotConsumed)
{
    // Three kinds of key that belong to no shortcut: bare keys, including w and t which are bound
    // together with Ctrl, a Ctrl chord without a row (q), and Ctrl with an empty key name, which
    // must match nothing.
    const std::vector<KeyEvent> events{
        keyDown("w"),          keyDown("return"),        keyDown("tab"),
        keyDown("t"),          keyDown("q", {.ctrl = true}), keyDown("", {.ctrl = true}),
    };
    for (const KeyEvent& event : events) {
        SCOPED_TRACE(event.key);
        EXPECT_FALSE(window->handleKeyDownShortcut(event));
    }
    // The same Ctrl+W that closes a tab on press, now as a release. If releases counted too, one
    // stroke would run its command twice.
    KeyEvent release = keyDown("w", {.ctrl = true});
    release.type = KeyEvent::Type::keyUp;
    EXPECT_FALSE(window->handleKeyDownShortcut(release));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");
}

TEST_F(BrowserViewModelShortcutsTests, AChordRunsTheCommandOfItsRow)
{
    // The returned true tells the caller that the key is used up and must not travel on to the
    // page.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    // The escaped literal is a single backslash, the key of Split View.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("\\", {.ctrl = true})));
    EXPECT_EQ(ran, (std::vector<BrowserCommandID>{BrowserCommandID::closeTab,
                                                   BrowserCommandID::splitView}));
}

TEST_F(BrowserViewModelShortcutsTests, TheOpenPaletteRefusesCloseTabAndConsumesTheKey)
{
    window->openCommandPalette(CommandPaletteMode::commands);

    // Consumed although nothing ran: true means that the window dealt with the key, not that a
    // command was executed. The status message is what separates a refusal from a run.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Press Esc to leave text input before Close Tab");
    // The query gives the same answer as the key press but leaves the message alone, so it can be
    // asked at any time, for instance to grey out an entry.
    EXPECT_FALSE(window->canExecuteShortcut(BrowserCommandID::closeTab));

    // The menus' entry applies the same rule; New Window is allowed in text input.
    window->executeShortcut(BrowserCommandID::splitView);
    EXPECT_EQ(window->statusMessage(), "Press Esc to leave text input before Split View");
    window->executeShortcut(BrowserCommandID::newWindow);
    // Just New Window is recorded, which also proves that the Split View call two steps earlier
    // was stopped before its handler.
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::newWindow});
    EXPECT_TRUE(window->isCommandPalettePresented());
}

TEST_F(BrowserViewModelShortcutsTests, GoBackInAPageFieldPassesTheKeyOn)
{
    page().reportEditableFocus(true, fieldNamed("q"));
    window.settle();
    // A precondition for the rest: without the guard being up, Ctrl+Left would go back and the
    // checks below would test something else.
    ASSERT_TRUE(window->hasTextInputFocusForShortcuts());

    // False hands the key to the page, whose field moves the caret with it. Close Tab is treated
    // differently in the palette, where it is consumed and reported; here neither a command nor a
    // message may appear.
    EXPECT_FALSE(window->handleKeyDownShortcut(keyDown("left", {.ctrl = true})));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(window->statusMessage(), "Ready");

    // A row that allows text input runs at once.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("t", {.ctrl = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::newTab});
}

// An open panel or find bar holds the keys only while one of its text fields has them:
// with the keyboard in the page or on a panel's button the window's chords act. The
// palette always holds them, as does a focused field of the page.
TEST(BrowserViewModelShortcutGuard, WhatCountsAsTextInput)
{
    // Where the keyboard is after the place was opened. With untold the window hears nothing about
    // it, so the row shows what opening alone implies; chromeButton means that a field of the
    // window had the keyboard and lost it again.
    enum class Keyboard { untold, chromeField, chromeButton, page, pageField };
    struct Case {
        std::string name;
        std::function<void(WindowHarness&)> open;
        Keyboard keyboard;
        bool isTextInput;
    };
    // Builds an opener for one panel. The panel is captured by value since the opener outlives
    // this call inside the table of cases.
    const auto panel = [](BrowserPanel shown) {
        return [shown](WindowHarness& w) { w->openPanel(shown); };
    };
    const auto findBar = [](WindowHarness& w) { w->openFindInPage(); };
    std::vector<Case> cases{
        {"nothing", [](WindowHarness&) {}, Keyboard::untold, false},
        {"nothing, page field", [](WindowHarness&) {}, Keyboard::pageField, true},
        {"palette", [](WindowHarness& w) { w->openCommandPalette(CommandPaletteMode::search); },
         Keyboard::untold, true},
        {"palette, page clicked before", [](WindowHarness& w) {
             w->openCommandPalette(CommandPaletteMode::commands);
         }, Keyboard::chromeButton, true},
        {"terminal panel", panel(BrowserPanel::terminal), Keyboard::untold, false},
        {"find bar, its field", findBar, Keyboard::chromeField, true},
        {"find bar, page clicked", findBar, Keyboard::page, false},
        {"find bar, page field", findBar, Keyboard::pageField, true},
    };
    // Adds four rows for each of five panels, 20 on top of the 8 listed above, so 28 cases run in
    // all. Every panel has to follow the same rule: a focused field guards the keys, the open
    // panel alone does not.
    for (const auto& [name, shown] :
         std::vector<std::pair<std::string, BrowserPanel>>{{"bookmarks", BrowserPanel::bookmarks},
                                                           {"settings", BrowserPanel::settings},
                                                           {"passwords", BrowserPanel::passwords},
                                                           {"downloads", BrowserPanel::downloads},
                                                           {"adblock", BrowserPanel::adblock}}) {
        cases.push_back({name + " panel, its field", panel(shown), Keyboard::chromeField, true});
        cases.push_back({name + " panel, its button", panel(shown), Keyboard::chromeButton, false});
        cases.push_back({name + " panel, page clicked", panel(shown), Keyboard::page, false});
        cases.push_back({name + " panel, page field", panel(shown), Keyboard::pageField, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, since focus flags, open panels and the status message would
        // otherwise carry over from the row before.
        WindowHarness window{{.windowState = WindowHarness::windowWithGroups(1, 2)}};
        int closes = 0;
        int backs = 0;
        window.commandBus->registerCommand(BrowserCommandID::closeTab,
                                           [&](const CommandPayload&) { ++closes; });
        window.commandBus->registerCommand(BrowserCommandID::goBack,
                                           [&](const CommandPayload&) { ++backs; });
        // The place opens first and the keyboard moves afterwards, so what the row says about the
        // keyboard is the last thing the window was told.
        c.open(window);
        const UUID tabID = window.focusedTab().id;
        switch (c.keyboard) {
        case Keyboard::untold:
            break;
        case Keyboard::chromeField:
            window->setChromeFieldHasKeyboardFocus(true);
            break;
        case Keyboard::chromeButton:
            // Gained, then lost: this checks that the loss clears the flag. A window that
            // remembered the first call would still refuse chords with the keyboard on a button.
            window->setChromeFieldHasKeyboardFocus(true);
            window->setChromeFieldHasKeyboardFocus(false);
            break;
        case Keyboard::page:
            window->setChromeFieldHasKeyboardFocus(false);
            // The click lands in the tab shown by group 0, the one group of this window.
            window->focusWebContent(tabID, 0);
            break;
        case Keyboard::pageField:
            window->setChromeFieldHasKeyboardFocus(false);
            window.engine(tabID)->reportEditableFocus(true);
            break;
        }
        // Read after the setup, because opening a place or moving the focus may write a message of
        // its own. A chord that runs must leave this text as it is.
        const std::string before = window->statusMessage();

        EXPECT_EQ(window->hasTextInputFocusForShortcuts(), c.isTextInput);
        EXPECT_EQ(window->canExecuteShortcut(BrowserCommandID::closeTab), !c.isTextInput);
        // True in both kinds of row: outside a field Ctrl+W runs, inside one it is refused with a
        // message but still used up. The handler just counts, so the tab survives and Ctrl+Left
        // below meets the same window.
        EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
        EXPECT_EQ(closes, c.isTextInput ? 0 : 1);
        EXPECT_EQ(window->statusMessage(),
                  c.isTextInput ? "Press Esc to leave text input before Close Tab" : before);
        // Ctrl+Left moves the caret in a field, and goes back anywhere else.
        EXPECT_EQ(window->handleKeyDownShortcut(keyDown("left", {.ctrl = true})), !c.isTextInput);
        EXPECT_EQ(backs, c.isTextInput ? 0 : 1);
    }
}

// Settings → Shortcuts, as README tells it: a chord the window manager keeps is moved to
// Ctrl+Shift+Alt+Left. Saved with the check mark (the field lets the keyboard go) it works
// at once with the panel still open. While the field keeps the keyboard (saved with
// Return) the chord is refused and the bubble says why: a field of the window's own moves
// its caret with Ctrl and Shift, never with Alt, so the key is not left to it unseen.
TEST_F(BrowserViewModelShortcutsTests, ARebindingWorksWhileSettingsStaysOpen)
{
    int splits = 0;
    window.commandBus->registerCommand(BrowserCommandID::splitTabLeft,
                                       [&](const CommandPayload&) { ++splits; });
    // Three modifiers plus Left. Alt is what matters here: with Ctrl alone the same key belongs to
    // the caret of the focused field, as the check further down shows.
    const KeyEvent rebound = keyDown("left", {.ctrl = true, .shift = true, .alt = true});
    window->openPanel(BrowserPanel::settings);
    window->setChromeFieldHasKeyboardFocus(true);
    window->updateShortcut("split-tab-left", "Ctrl+Shift+Alt+Left");
    // Nothing below means anything unless the binding was accepted, so a failure stops the test
    // here.
    ASSERT_EQ(window->statusMessage(), "Shortcut updated");

    EXPECT_TRUE(window->handleKeyDownShortcut(rebound));
    EXPECT_EQ(splits, 0);
    EXPECT_EQ(window->statusMessage(), "Press Esc to leave text input before Split Tab Left");
    // Ctrl+Left moves the field's caret by a word: the field keeps it, unreported.
    const std::string refusal = window->statusMessage();
    // Not consumed and not reported, unlike the rebound chord just before it: the message still
    // holds the earlier refusal, which proves that nothing overwrote it.
    EXPECT_FALSE(window->handleKeyDownShortcut(keyDown("left", {.ctrl = true})));
    EXPECT_EQ(window->statusMessage(), refusal);

    // Stands for the check mark, where the field lets go of the keyboard while the panel stays
    // open. The chord refused a moment ago must now run without another update of the binding.
    window->setChromeFieldHasKeyboardFocus(false);
    EXPECT_TRUE(window->handleKeyDownShortcut(rebound));
    EXPECT_EQ(splits, 1);
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::closeTab});
    EXPECT_EQ(window->activePanel(), BrowserPanel::settings);

    // In a field of the page the page decides what the chord does, as before.
    page().reportEditableFocus(true, fieldNamed("q"));
    window.settle();
    EXPECT_FALSE(window->handleKeyDownShortcut(rebound));
    EXPECT_EQ(splits, 1);
    // The text is still the refusal from the settings field: the recording handlers write no
    // status, and the page's field gets the chord without a report, so no step in between replaced
    // it.
    EXPECT_EQ(window->statusMessage(), refusal);
}

TEST_F(BrowserViewModelShortcutsTests, AFocusedTerminalIsTextInputAndKeepsTheKeysItIsRefused)
{
    window->openPanel(BrowserPanel::terminal);
    // The panel and the keyboard are told separately. An open terminal panel alone is not text
    // input; the guard goes up with this call.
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
    // These two are asked rather than pressed. They act on the terminals themselves, so refusing
    // them while a terminal has the keyboard would leave them useless exactly where they are
    // needed.
    EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::focusNextTerminal));
    EXPECT_TRUE(window->canExecuteShortcut(BrowserCommandID::closeActiveTerminal));

    // The panel stays open; losing the keyboard is enough to lift the guard, and the tab switcher
    // refused above becomes available.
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
    // Two, because opening the panel already made the first terminal and the call above added
    // another. Switching between terminals needs more than one.
    ASSERT_EQ(window->terminalTabs().size(), 2u);
    const std::string before = window->statusMessage();
    // The second round restores from the record that the first round left behind, so a restoration
    // that slowly shifts the terminal into another place would show up here.
    for (int time = 0; time < 2; ++time) {
        window->applyFocusTarget(window->focusTargetForCurrentSelection(true));
        // The terminal must be absent as active panel and present as right panel. Both are
        // checked, since a terminal found in both places would still trip the guard.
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
    // Builds a focused group with neither tabs nor an active tab id, so code that looks up the
    // focused tab has to cope with finding none.
    state.groups[1].tabs.clear();
    state.groups[1].activeTabID.reset();
    state.focusedGroupIndex = 1;
    WindowHarness empty{{.windowState = state}};
    // A window may fill empty groups when it is made. The situation under test then cannot arise,
    // and the test is skipped instead of failed.
    if (empty->focusedTab()) {
        GTEST_SKIP() << "the window gives every group a tab";
    }
    // A local flag that hides the fixture's vector of the same name: the chord goes to this second
    // window, whose bus has its own handler.
    bool ran = false;
    empty.commandBus->registerCommand(BrowserCommandID::closeTab,
                                      [&](const CommandPayload&) { ran = true; });

    EXPECT_FALSE(empty->hasTextInputFocusForShortcuts());
    EXPECT_TRUE(empty->handleKeyDownShortcut(keyDown("w", {.ctrl = true})));
    EXPECT_TRUE(ran);
    // With no tab there is no page field, find bar or panel to leave, so Escape is not consumed.
    EXPECT_FALSE(empty->handleEscapeForFocus());
}

TEST_F(BrowserViewModelShortcutsTests, TheGuardLooksAtTheEnginesThereAreAndMakesNone)
{
    const UUID focusedID = window.focusedTab().id;
    // Takes the engine away while the tab stays in the window, like a tab that was never shown.
    window.registry->removeController(focusedID);
    ASSERT_FALSE(window->engine(focusedID));

    EXPECT_FALSE(window->hasTextInputFocusForShortcuts());
    // Asked again after the guard ran: a lookup that makes an engine on demand would have brought
    // one into being, and a mere key press would start loading a page.
    EXPECT_FALSE(window->engine(focusedID));
}

// --- Escape

TEST_F(BrowserViewModelShortcutsTests, EscapeClosesOnlyThePaletteEvenWithFindBarAndSettingsOpen)
{
    const UUID tabID = window.focusedTab().id;
    window->openFindInPage();
    window->openPanel(BrowserPanel::settings);
    window->openCommandPalette(CommandPaletteMode::commands);
    // Opening the palette leaves the panel and the find bar open beneath it, so one Escape has
    // three things it could close.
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

    // All four names end in the same place: opening passwords, downloads or adblock also reads
    // back as the settings panel. Escape returns false there and changes nothing, so the panel
    // from one round is still open in the next.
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
    // The page's field was focused first and the find bar opened over it. One Escape undoes the
    // newer of the two, and the page must not be told to drop its field.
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
    // The remembered field has to go as well as the focus. If the descriptor stayed, a later
    // return to this tab would put the caret back into a field that the person had left.
    EXPECT_FALSE(window.registry->editableFocusDescriptor(tabID));
    EXPECT_EQ(window.registry->focusTarget(tabID), BrowserFocusTarget::page());
    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());

    EXPECT_FALSE(window->handleEscapeForFocus()) << "nothing left to back out of";
}

// --- Running commands

TEST_F(BrowserViewModelShortcutsTests, AFailingCommandSaysWhy)
{
    // This form takes an availability check between the id and the action. It answers false, so
    // the bus refuses before the action and the window reports the command as disabled.
    window.commandBus->registerCommand(
        BrowserCommandID::reload, [] { return false; }, [this](const CommandPayload&) {
            ran.push_back(BrowserCommandID::reload);
        });

    window->execute(BrowserCommandID::reload);

    EXPECT_EQ(window->statusMessage(), "Command failed: disabled(reload)");
    EXPECT_TRUE(ran.empty());

    // The other way to fail: the action itself throws. execute turns the failure into a status
    // message, so the exception does not reach whoever pressed the key.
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
    // Three refusals, then one success, all against the same service. The order lets the count of
    // overrides after the loop prove that no refused row was stored.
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
    // The new chord works right after the update, through the same key path as the built-in ones.
    EXPECT_TRUE(window->handleKeyDownShortcut(keyDown("y", {.ctrl = true, .shift = true})));
    EXPECT_EQ(ran, std::vector<BrowserCommandID>{BrowserCommandID::reload});

    window->resetShortcut("reload");
    EXPECT_EQ(window->statusMessage(), "Shortcut reset");
    EXPECT_TRUE(window.shortcutService->overrides().empty());
    // Resetting a known shortcut without an override succeeds again; an unknown id, tried next, is
    // the case that is reported as an error.
    window->resetShortcut("reload");
    EXPECT_EQ(window->statusMessage(), "Shortcut reset") << "no override to remove is fine";
    window->resetShortcut("no-such-row");
    EXPECT_EQ(window->statusMessage(), "Unknown shortcut: no-such-row");
}
