/*
 * Puts real browser panels and their building blocks in a GTK window and checks what comes out:
 * positions, texts, focus target and click callbacks. A test fills the fixture's window, presents
 * it and waits, and only then reads bounds, because widgets have no size before layout. Panels
 * take their state from the harness model, which the fixture builds anew for each test. They are
 * locals of the test body, so they are gone before TearDown touches the window.
 */
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"

#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

class BrowserPanelViewGuiTests : public ::testing::Test {
protected:
    // GTK must be up before the first fixture object exists, because its Gtk::Window member is
    // built ahead of SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        harness = std::make_unique<testing::WindowHarness>();
        // `harness->` reaches the harness's own members; `(*harness)->` goes on through the arrow
        // operator that the harness itself defines.
        chromeStyle::applyTheme(window, (*harness)->activeTheme());
        window.set_default_size(360, 480);
    }
    void TearDown() override
    {
        window.unset_child();
        window.destroy();
    }

    // Declared before the window, so it is destroyed after it.
    std::unique_ptr<testing::WindowHarness> harness;
    Gtk::Window window;
};

TEST_F(BrowserPanelViewGuiTests, HeaderedPanelShowsTitleOverPaddedContent)
{
    BrowserPanelView view(BrowserPanel::bookmarks, harness->model, true);
    auto* probe = Gtk::make_managed<Gtk::Label>("content");
    probe->set_halign(Gtk::Align::START);
    ASSERT_NE(view.contentBox(), nullptr);
    view.contentBox()->append(*probe);
    window.set_child(view);
    ASSERT_TRUE(testing::presentAndWait(window));

    ASSERT_NE(view.header(), nullptr);
    const auto header = testing::boundsIn(*view.header(), window);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->y, 0);
    EXPECT_EQ(header->height, 42);
    EXPECT_EQ(header->width, window.get_width());
    auto* title = dynamic_cast<Gtk::Label*>(testing::findByClass(view, "browser-panel-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title->get_text()), "Bookmarks");
    const auto content = testing::boundsIn(*probe, window);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->x, 14);
    // At least 56: the 42 of the header plus 14 of padding. A lower bound leaves room for a line
    // between the two.
    EXPECT_GE(content->y, 42 + 14);

    // Shown, it is the window's focus target; the origin field takes the page's origin.
    EXPECT_EQ((*harness)->activeFocusTarget().panelValue(), BrowserPanel::bookmarks);
    EXPECT_EQ(view.credentialOrigin, "https://home.test");
}

TEST_F(BrowserPanelViewGuiTests, OriginTextAlreadyThereIsKeptAndSectionsHaveNoHeader)
{
    BrowserPanelView view(BrowserPanel::passwords, harness->model, true, false);
    // Set before the panel is shown, since the page's origin has been filled in by the time the
    // window is up.
    view.credentialOrigin = "typed.example";
    window.set_child(view);
    ASSERT_TRUE(testing::presentAndWait(window));
    EXPECT_EQ(view.header(), nullptr);
    EXPECT_EQ(view.credentialOrigin, "typed.example");
    EXPECT_EQ(testing::findByClass(view, "browser-panel-divider"), nullptr);
}

TEST_F(BrowserPanelViewGuiTests, BuildingBlocksKeepTheirShapes)
{
    const ThemeSchema theme = (*harness)->activeTheme();
    Gtk::Box column(Gtk::Orientation::VERTICAL, 12);
    column.set_margin(14);
    PanelSectionTitle section("Recent history", theme);
    EmptyPanelMessage empty("No bookmarks", theme);
    PanelRow row("globe", "A title far too long to fit on the one line the row has for it",
                 "", theme);
    int primary = 0;
    int trailing = 0;
    PanelActionRow action("checkmark.circle.fill", "Chosen", "subtitle", theme,
                          [&] { ++primary; }, std::string("trash"), [&] { ++trailing; });
    // A trailing icon without a callback gives no trailing button, as checked below.
    PanelActionRow noTrailing("globe", "Plain", "", theme, [&] { ++primary; },
                              std::string("trash"));
    // The element type is spelled out because the pointers have different types and it could not
    // be deduced.
    for (Gtk::Widget* widget :
         std::initializer_list<Gtk::Widget*>{&section, &empty, &row, &action, &noTrailing}) {
        column.append(*widget);
    }
    window.set_child(column);
    ASSERT_TRUE(testing::presentAndWait(window));

    EXPECT_EQ(std::string(section.get_text()), "RECENT HISTORY");
    const auto emptyBounds = testing::boundsIn(empty, window);
    ASSERT_TRUE(emptyBounds);
    EXPECT_NEAR(emptyBounds->height, 42, 0.5);
    const auto rowBounds = testing::boundsIn(row, window);
    ASSERT_TRUE(rowBounds);
    EXPECT_LE(rowBounds->maxX(), window.get_width());
    EXPECT_LT(rowBounds->height, 70); // one line each, truncated

    EXPECT_EQ(noTrailing.trailingButton(), nullptr);
    ASSERT_NE(action.trailingButton(), nullptr);
    // The signal runs its handlers before it returns, so the counters can be read at once. The
    // row's own action must stay at 0.
    g_signal_emit_by_name(action.trailingButton()->gobj(), "clicked");
    EXPECT_EQ(trailing, 1);
    EXPECT_EQ(primary, 0);
    action.activatePrimary();
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(trailing, 1);

    EXPECT_FALSE(action.isHovering());
    action.setHovering(true);
    EXPECT_TRUE(action.isHovering());
}

} // namespace
} // namespace tavrin
