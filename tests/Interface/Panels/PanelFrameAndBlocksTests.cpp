/*
 * Compares what the panel frame and row helpers return with fixed expected values, without
 * building a window or widget. The frame tests pass a BrowserPanel in and check the title, icon,
 * container, padding and sidebar choice that come back. The block tests pass text, flags or a
 * theme and check the resulting text, visibility or colour. Fills and strokes are expected as
 * white in the dark theme and black in the light one, so a helper that ignored its theme argument
 * would fail.
 */
#include "Interface/Panels/BrowserPanelViewLayout.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Style/SymbolIcons.hpp"

#include "TestSupport/ThemeTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::darkTheme;
using testing::expectColor;
using testing::lightTheme;
using Container = panelFrame::ContentContainer;

TEST(PanelFrameTests, TitleIconContainerAndPaddingOfEveryPanel)
{
    struct Row {
        BrowserPanel panel;
        std::string_view title;
        std::string_view icon;
        Container container;
        double padding;
    };
    // Written out by hand: a panel added to the enum is not checked until it gets a row here.
    const Row rows[] = {
        {BrowserPanel::bookmarks, "Bookmarks", "bookmark", Container::scrollingLeadingStack, 14},
        {BrowserPanel::settings, "Settings", "gearshape", Container::centredStack, 14},
        {BrowserPanel::passwords, "Passwords", "key", Container::scrollingLeadingStack, 14},
        {BrowserPanel::downloads, "Downloads", "arrow.down.circle", Container::leadingStack, 14},
        {BrowserPanel::permissions, "Permissions", "hand.raised", Container::leadingStack, 14},
        {BrowserPanel::adblock, "AdBlock", "shield", Container::leadingStack, 14},
        {BrowserPanel::terminal, "Terminal", "terminal", Container::terminal, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(panelFrame::title(row.panel), row.title);
        EXPECT_EQ(panelFrame::icon(row.panel), row.icon);
        // The title is streamed because a failure in a loop would otherwise not say which row it
        // came from.
        EXPECT_EQ(panelFrame::contentContainer(row.panel), row.container) << row.title;
        EXPECT_EQ(panelFrame::contentPadding(row.panel), row.padding) << row.title;
        // Tests only that the symbol has a freedesktop name to draw with, not which name that is.
        EXPECT_TRUE(freedesktopIconName(row.icon)) << row.icon;
    }
}

TEST(PanelFrameTests, LeftSidebarShowsBookmarksDownloadsOrSettings)
{
    EXPECT_EQ(panelFrame::leftSidebarPanel(BrowserPanel::bookmarks), BrowserPanel::bookmarks);
    EXPECT_EQ(panelFrame::leftSidebarPanel(BrowserPanel::downloads), BrowserPanel::downloads);
    // These share one answer, settings: passwords goes in and settings comes out.
    for (BrowserPanel other : {BrowserPanel::settings, BrowserPanel::passwords,
                               BrowserPanel::permissions, BrowserPanel::adblock}) {
        EXPECT_EQ(panelFrame::leftSidebarPanel(other), BrowserPanel::settings);
    }
}

TEST(PanelBlocksTests, SectionTitlesAreCapitals)
{
    EXPECT_EQ(panelBlocks::sectionTitleText("Recent history"), "RECENT HISTORY");
    // Capitals can lengthen the text: the six letters of "straße" become seven, so converting one
    // character to one character would fail.
    EXPECT_EQ(panelBlocks::sectionTitleText("straße"), "STRASSE");
}

TEST(PanelBlocksTests, OnlyACheckmarkIconOfAnActionRowIsAccent)
{
    for (const ThemeSchema* theme : {&darkTheme(), &lightTheme()}) {
        expectColor(panelBlocks::actionRowIconColor("checkmark.circle.fill", *theme),
                    themeColor::accent(*theme));
        // The capital C matters: a match on "checkmark" that ignored case would colour this icon
        // accent.
        expectColor(panelBlocks::actionRowIconColor("Checkmark.circle", *theme),
                    themeColor::textSecondary(*theme));
        expectColor(panelBlocks::actionRowIconColor("globe", *theme),
                    themeColor::textSecondary(*theme));
        expectColor(panelBlocks::rowIconColor(*theme), themeColor::textSecondary(*theme));
    }
}

TEST(PanelBlocksTests, TrailingButtonNeedsBothSymbolAndAction)
{
    // All four combinations are listed, and just the one with both flags set shows the button.
    EXPECT_TRUE(panelBlocks::showsTrailingButton(true, true));
    EXPECT_FALSE(panelBlocks::showsTrailingButton(true, false));
    EXPECT_FALSE(panelBlocks::showsTrailingButton(false, true));
    EXPECT_FALSE(panelBlocks::showsTrailingButton(false, false));
}

TEST(PanelBlocksTests, HoverSwapsFillAndStrokeInBothThemes)
{
    // The second argument is the hover flag: the dark fill goes from 0.085 at rest to 0.115 under
    // the pointer.
    expectColor(panelBlocks::actionRowFill(darkTheme(), false), Color::white(0.085));
    expectColor(panelBlocks::actionRowFill(darkTheme(), true), Color::white(0.115));
    expectColor(panelBlocks::actionRowStroke(darkTheme(), false), Color::white(0.11));
    expectColor(panelBlocks::actionRowStroke(darkTheme(), true), Color::white(0.18));
    expectColor(panelBlocks::actionRowFill(lightTheme(), false), Color::black(0.05));
    expectColor(panelBlocks::actionRowFill(lightTheme(), true), Color::black(0.075));
    expectColor(panelBlocks::actionRowStroke(lightTheme(), false), Color::black(0.075));
    expectColor(panelBlocks::actionRowStroke(lightTheme(), true), Color::black(0.11));
}

TEST(PanelBlocksTests, HeaderAndDividerColoursFollowTheTheme)
{
    // The same values as the resting action row fill, 0.085 dark and 0.05 light, so changing them
    // means updating both tests.
    expectColor(themeColor::rowFill(darkTheme()), Color::white(0.085));
    expectColor(themeColor::glassBorder(darkTheme(), GlassSurfaceRole::panel), Color::white(0.13));
    expectColor(themeColor::rowFill(lightTheme()), Color::black(0.05));
    expectColor(themeColor::glassBorder(lightTheme(), GlassSurfaceRole::panel), Color::black(0.10));
}

} // namespace
} // namespace tavrin
