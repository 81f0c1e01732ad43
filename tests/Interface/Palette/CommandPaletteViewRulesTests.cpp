/*
 * Checks three rules of the command palette's view: when focus has to move, when the list must
 * scroll to the highlighted row, and how far it scrolls. The focus test drives one view model
 * through a sequence of steps and hands its presented flag and mode to a tracker after each. The
 * two scroll tests need no window and feed plain numbers from tables.
 */
#include "Interface/Palette/CommandPaletteViewRules.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Palette/CommandPaletteText.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin {
namespace {
using testing::WindowHarness;

// Finds an action by title, so the steps don't depend on the order of the list. An unknown title
// records a failure without stopping the test, and the caller goes on with index 0.
std::size_t quickAction(const char* title)
{
    const auto& actions = PaletteQuickActions::all();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].title == title) {
            return i;
        }
    }
    ADD_FAILURE() << title;
    return 0;
}

TEST(CommandPaletteViewRulesTests, FocusIsNotedOnShowAndOnEachNewModeOnly)
{
    using Target = std::optional<BrowserFocusTarget>;
    const Target address = BrowserFocusTarget::addressSearch();
    const Target launcher = BrowserFocusTarget::commandPalette();
    const struct {
        const char* step;
        std::function<void(BrowserViewModel&)> act;
        Target noted;
    } steps[] = {
        {"closed", [](BrowserViewModel&) {}, std::nullopt},
        {"open in search", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::search); },
         address},
        {"typing", [](BrowserViewModel& m) { m.updateCommandQuery("exa"); }, std::nullopt},
        {"Commands", [](BrowserViewModel& m) { PaletteQuickActions::run(m, quickAction("Commands")); },
         launcher},
        {"Commands again",
         [](BrowserViewModel& m) { PaletteQuickActions::run(m, quickAction("Commands")); },
         std::nullopt},
        {"Themes", [](BrowserViewModel& m) { PaletteQuickActions::run(m, quickAction("Themes")); },
         launcher},
        {"New Tab", [](BrowserViewModel& m) { PaletteQuickActions::run(m, quickAction("New Tab")); },
         address},
        {"settings gear", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::settings); },
         launcher},
        {"gear again", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::settings); },
         std::nullopt},
        {"Escape", [](BrowserViewModel& m) { m.closeCommandPalette(); }, std::nullopt},
        {"reopen in search",
         [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::search); }, address},
        {"Zen Mode closes", [](BrowserViewModel& m) { PaletteQuickActions::run(m, quickAction("Zen Mode")); },
         std::nullopt},
        {"tab switcher", [](BrowserViewModel& m) { m.openCommandPalette(CommandPaletteMode::tabSwitcher); },
         launcher},
    };
    WindowHarness window;
    // Window and tracker live through the whole table, because expected values build on earlier
    // steps: the second Commands step notes nothing only because the first already reported that
    // mode. Reordering rows changes the results.
    PaletteFocusTracker tracker;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act(*window);
        EXPECT_EQ(tracker.update(window->isCommandPalettePresented(), window->paletteMode()),
                  step.noted);
    }
}

TEST(CommandPaletteViewRulesTests, OnlyHighlightsNotChosenByThePointerScroll)
{
    const struct {
        const char* name;
        std::optional<std::int64_t> pointer;
        std::int64_t previous;
        std::int64_t current;
        bool scrolls;
    } cases[] = {
        {"Down from none", std::nullopt, -1, 0, true},
        {"Down", std::nullopt, 0, 1, true},
        {"Up to none", std::nullopt, 0, -1, false},
        {"unchanged", std::nullopt, 3, 3, false},
        {"hovered row", 2, 0, 2, false},
        {"hover noted, then a key moved elsewhere", 2, 0, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps a pointer note from leaking into the next. With row 2
        // noted, moving from 0 to 2 doesn't scroll, but moving from 0 to 3 does, as the note
        // covers only its own row.
        PaletteHighlightScroll scroll;
        if (c.pointer) {
            scroll.notePointerHighlight(*c.pointer);
        }
        EXPECT_EQ(scroll.shouldScroll(c.previous, c.current), c.scrolls);
        // The pointer's note is used once: the next key press scrolls again.
        EXPECT_TRUE(scroll.shouldScroll(c.current, c.current + 1));
    }
}

TEST(CommandPaletteViewRulesTests, CentredOffsetStaysWithinTheContent)
{
    // Before limiting, the offset is rowTop + rowHeight / 2 - page / 2. The first row gives 0 + 23
    // - 150 = -127, raised to 0; the third gives 833, lowered to 1000 - 300 = 700. In the last row
    // upper - page is -100, so the lower bound of 0 has to win.
    const struct {
        double rowTop, rowHeight, page, upper, expected;
    } cases[] = {
        {0, 46, 300, 1000, 0},         // near the top: no negative offset
        {500, 46, 300, 1000, 373},     // 500 + 23 - 150
        {960, 46, 300, 1000, 700},     // near the end: at most upper - page
        {100, 46, 300, 200, 0},        // content shorter than the page
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(centredScrollOffset(c.rowTop, c.rowHeight, c.page, 0, c.upper), c.expected)
            << c.rowTop;
    }
}

} // namespace
} // namespace tavrin
