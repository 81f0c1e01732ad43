// The status bubble in a shown window: what the model reports, refusals above all, is on
// screen at the bottom of the focused pane, without catching clicks or covering the
// palette.

#include "Interface/Window/StatusBubble.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

class StatusBubbleGuiTests : public testing::RootViewGuiTest {
protected:
    Gtk::Label* bubble()
    {
        return dynamic_cast<Gtk::Label*>(testing::findByClass(*root, "status-bubble"));
    }

    // Waits until the bubble shows this text, drawn at a size.
    bool waitForBubble(const std::string& text)
    {
        return MainQueue::runUntil(
            [&] {
                Gtk::Label* label = bubble();
                return label && label->get_mapped() && label->get_text().raw() == text &&
                       label->get_width() > 0 && label->get_height() > 0;
            },
            10);
    }
};

TEST_F(StatusBubbleGuiTests, ARefusedShortcutBindingIsShownOverTheFocusedPane)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 1)});
    presentRoot(harness, 1180, 760, true);
    harness->focusGroup(1);

    harness->updateShortcut("reload", "Ctrl+T");
    ASSERT_EQ(harness->statusMessage(), "Ctrl+T is already used by New Tab");
    ASSERT_TRUE(waitForBubble("Ctrl+T is already used by New Tab"));

    // At the bottom of the second (focused) pane, inside it.
    const std::vector<Gtk::Widget*> panes = testing::findAllByClass(*root, "split-pane");
    ASSERT_EQ(panes.size(), 2u);
    const Bounds pane = bounds(*panes[1]);
    const Bounds shown = bounds(*bubble());
    EXPECT_GE(shown.x, pane.x);
    EXPECT_LE(shown.maxX(), pane.maxX());
    EXPECT_LE(shown.maxY(), pane.maxY());
    EXPECT_GT(shown.y, pane.y + pane.height / 2) << "at the bottom of the pane";
    EXPECT_GT(shown.width, 100);

    // Clicks go through to what lies beneath; the keyboard stays where it was.
    Gtk::Widget* picked = root->pick(shown.x + shown.width / 2, shown.y + shown.height / 2);
    EXPECT_NE(picked, bubble());
    EXPECT_FALSE(bubble()->get_focusable());

    // The resting "Ready" is no news.
    harness->updateShortcut("reload", "Ctrl+Shift+Y");
    ASSERT_TRUE(waitForBubble("Shortcut updated"));
}

TEST_F(StatusBubbleGuiTests, ABookmarkWithoutALibrarySaysSoAndTheBubbleStaysUnderThePalette)
{
    WindowHarness harness({.withLibrary = false});
    presentRoot(harness, 1180, 760, true);

    harness->toggleBookmarkForFocusedTab();
    const std::string text = BrowserViewModel::bookmarksUnavailableMessage;
    ASSERT_EQ(harness->statusMessage(), text);
    ASSERT_TRUE(waitForBubble(text));

    harness->openCommandPalette(CommandPaletteMode::search);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            Gtk::Widget* surface = testing::findByClass(*root, "command-palette-surface");
            return surface && surface->get_mapped() && surface->get_height() > 0;
        },
        10));
    Gtk::Widget* surface = testing::findByClass(*root, "command-palette-surface");
    if (bubble()->get_mapped()) {
        EXPECT_FALSE(bounds(*bubble()).intersects(bounds(*surface)));
    }
}

} // namespace
} // namespace tavrin
