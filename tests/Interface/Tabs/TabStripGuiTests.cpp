// The top tab strip on a real display: its sizes against its layout arithmetic, and real
// pointer drags (xdotool: press, stepped moves, release) within a group, across groups,
// across windows, onto "New Window" and out of every window.

#include "Interface/Tabs/TabStrip.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Tabs/TabStripLayout.hpp"
#include "Interface/Tabs/TabStripState.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace tavrin {
namespace {

using testing::Bounds;
using testing::WindowHarness;

void settle(double seconds = 0.1)
{
    MainQueue::runUntil([] { return false; }, seconds);
}

std::vector<UUID> tabIDs(const TabGroup& group)
{
    std::vector<UUID> ids;
    for (const Tab& tab : group.tabs) {
        ids.push_back(tab.id);
    }
    return ids;
}

// A window holding a strip over a stand-in for the page.
struct StripWindow {
    explicit StripWindow(const std::shared_ptr<BrowserViewModel>& model, int width)
        : strip(model)
    {
        chromeStyle::applyTheme(window, model->activeTheme());
        window.set_decorated(false);
        window.set_default_size(width, 240);
        page.set_vexpand(true);
        page.add_css_class("test-page");
        column.append(strip.widget());
        column.append(page);
        window.set_child(column);
    }
    ~StripWindow()
    {
        window.unset_child();
        window.destroy();
    }

    Bounds bounds(Gtk::Widget& widget) { return *testing::boundsIn(widget, window); }
    std::vector<Gtk::Widget*> groups() { return testing::findAllByClass(strip.widget(), "tab-strip-group"); }
    std::vector<Gtk::Widget*> chips(std::size_t group)
    {
        return testing::findAllByClass(*groups().at(group), "tab-chip");
    }
    Gtk::Widget& newWindowTarget()
    {
        return *testing::findByClass(strip.widget(), "new-window-drop-target");
    }
    std::string target() { return "--window " + std::to_string(testing::xWindowID(window)); }

    Gtk::Window window;
    Gtk::Box column{Gtk::Orientation::VERTICAL};
    Gtk::Box page;
    TabStrip strip;
};

bool pointerTo(const std::string& target, double x, double y)
{
    const bool moved = testing::xdotool("mousemove " + target + " " +
                                        std::to_string(static_cast<int>(std::lround(x))) + " " +
                                        std::to_string(static_cast<int>(std::lround(y))));
    settle(0.05);
    return moved;
}

// Presses at `from`, moves there in steps of about 12 points (calling `during` at the
// last step, before the release) and releases.
void dragPointer(const std::string& fromTarget, double fromX, double fromY,
                 const std::string& toTarget, double toX, double toY,
                 const std::function<void()>& during = {})
{
    ASSERT_TRUE(pointerTo(fromTarget, fromX, fromY));
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    settle(0.05);
    // The first steps stay on the source window; the rest go where they are aimed.
    for (int step = 1; step <= 2; ++step) {
        ASSERT_TRUE(pointerTo(fromTarget, fromX + 6 * step, fromY));
    }
    const int steps = std::max(3, static_cast<int>(std::hypot(toX - fromX, toY - fromY) / 12));
    for (int step = 1; step <= steps; ++step) {
        const double t = static_cast<double>(step) / steps;
        ASSERT_TRUE(pointerTo(toTarget, fromX + (toX - fromX) * t, fromY + (toY - fromY) * t));
    }
    settle(0.2);
    if (during) {
        during();
    }
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    settle(0.3);
}

class TabStripGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }
};

TEST_F(TabStripGuiTests, TheAccessoryAndSplitViewFollowTheStripsWidth)
{
    struct Case {
        int width;
        int groups;
        double accessory;
        bool splitView;
        bool splitActive;
    };
    const Case cases[] = {
        {719, 1, 48, false, false}, {720, 1, 74, true, false}, {720, 2, 74, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " wide, " << c.groups << " groups");
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(c.groups, 2)});
        StripWindow shown(harness.model, c.width);
        ASSERT_TRUE(testing::presentAndWait(shown.window));
        settle();
        ASSERT_EQ(shown.strip.widget().get_width(), c.width);
        EXPECT_EQ(shown.strip.widget().get_height(), TabStripLayout::height);
        Gtk::Widget* accessory = testing::findByClass(shown.strip.widget(), "tab-strip-accessory");
        ASSERT_NE(accessory, nullptr);
        const Bounds box = shown.bounds(*accessory);
        EXPECT_EQ(box.width, c.accessory);
        EXPECT_EQ(box.maxX(), c.width);
        Gtk::Widget* split = testing::findByTooltip(shown.strip.widget(), "Split View");
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->get_mapped(), c.splitView);
        EXPECT_EQ(split->has_css_class("active"), c.splitActive);
        ASSERT_NE(testing::findByTooltip(*accessory, "New Tab"), nullptr);

        // Only the last group's chips leave room for the accessory.
        const auto rows = testing::findAllByClass(shown.strip.widget(), "tab-strip-row");
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.groups));
        for (std::size_t g = 0; g < rows.size(); ++g) {
            EXPECT_EQ(rows[g]->get_margin_end(), g + 1 == rows.size() ? c.accessory : 0);
        }
        EXPECT_EQ(testing::findAllByClass(shown.strip.widget(), "tab-strip-divider").size(),
                  static_cast<std::size_t>(c.groups - 1));
    }
}

// The right-hand group's row runs under the Split/+ accessory: selecting a tab scrolls its
// chip into the part of the row that shows.
TEST_F(TabStripGuiTests, SelectingATabScrollsItsChipOutFromUnderTheAccessory)
{
    WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 4)});
    StripWindow shown(harness.model, 800);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown.chips(1).size() == 4; }, 5));
    Gtk::Widget* accessory = testing::findByClass(shown.strip.widget(), "tab-strip-accessory");
    ASSERT_NE(accessory, nullptr);
    const auto shows = [&](std::size_t index) {
        const Bounds group = shown.bounds(*shown.groups()[1]);
        const Bounds chip = shown.bounds(*shown.chips(1)[index]);
        const Bounds cover = shown.bounds(*accessory);
        return chip.width > 0 && chip.x >= group.x - 0.5 && chip.maxX() <= cover.x + 0.5;
    };
    // Last first (furthest under the accessory), then back to the first.
    for (const std::size_t index : {3u, 2u, 0u, 3u}) {
        SCOPED_TRACE(index);
        harness->select(harness->windowState().groups[1].tabs[index].id);
        EXPECT_TRUE(MainQueue::runUntil([&] { return shows(index); }, 5))
            << "chip at " << shown.bounds(*shown.chips(1)[index]).x << " + "
            << shown.bounds(*shown.chips(1)[index]).width << ", accessory at "
            << shown.bounds(*accessory).x;
    }
}

// Two panes of equal ratio are (width - 6) / 2 wide: 604 makes them 299 (compact chips),
// 606 makes them 300. A pinned chip is 40 wide whatever its pane.
TEST_F(TabStripGuiTests, ChipsFollowTheirPanesWidthAndPinning)
{
    struct Case {
        int width;
        double chipWidth;
        bool closeButtons;
    };
    for (const Case& c : {Case{604, 128, false}, Case{606, 176, true}}) {
        SCOPED_TRACE(c.width);
        WindowHarness harness({.windowState = WindowHarness::windowWithGroups(2, 2)});
        const UUID pinned = harness->windowState().groups[0].tabs[1].id;
        harness->setTabPinned(pinned, true);
        StripWindow shown(harness.model, c.width);
        ASSERT_TRUE(testing::presentAndWait(shown.window));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return shown.chips(1).size() == 2 &&
                       shown.bounds(*shown.chips(1)[0]).width == c.chipWidth;
            },
            5));
        const auto groups = shown.groups();
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(shown.bounds(*groups[0]).width, (c.width - 6) / 2);
        for (std::size_t g = 0; g < 2; ++g) {
            for (Gtk::Widget* chip : shown.chips(g)) {
                const bool isPinned = chip->has_css_class("pinned");
                EXPECT_EQ(shown.bounds(*chip).width, isPinned ? 40 : c.chipWidth);
                EXPECT_EQ(shown.bounds(*chip).height, 32);
                EXPECT_EQ(testing::findByTooltip(*chip, "Close Tab") != nullptr,
                          c.closeButtons && !isPinned);
                EXPECT_EQ(testing::findByClass(*chip, "tab-title") != nullptr, !isPinned);
            }
        }
        // The pinned chip moved first; the focused group's chips start 2 points in.
        const auto first = shown.chips(0);
        EXPECT_TRUE(first[0]->has_css_class("pinned"));
        EXPECT_EQ(shown.bounds(*first[0]).x, 2);
        EXPECT_EQ(shown.bounds(*first[1]).x, 42);
    }
}

TEST_F(TabStripGuiTests, DraggingAChipReordersWithinAndAcrossGroups)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(2, 3), .withCoordinator = true});
    StripWindow shown(harness.model, 1200);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const auto before = tabIDs(harness->windowState().groups[0]);
    const std::string target = shown.target();

    // The first chip onto the right half of the third: it goes to the end.
    Bounds first = shown.bounds(*shown.chips(0)[0]);
    Bounds third = shown.bounds(*shown.chips(0)[2]);
    dragPointer(target, first.x + 60, 16, target, third.x + 150, 16, [&] {
        EXPECT_TRUE(shown.newWindowTarget().get_mapped());
        Gtk::Widget* marker = testing::findByClass(*shown.groups()[0], "tab-insertion-indicator");
        ASSERT_NE(marker, nullptr);
        EXPECT_TRUE(marker->get_mapped());
        EXPECT_EQ(marker->get_tooltip_text(), "Insert after tab");
        // Centred on the right edge of the third chip.
        EXPECT_NEAR(shown.bounds(*marker).x + 3, third.maxX(), 1);
        if (auto picture = testing::renderWidget(shown.strip.widget())) {
            testing::savePNG(picture, std::filesystem::temp_directory_path() /
                                          "tavrin-tab-strip-drag.png");
        }
    });
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return tabIDs(harness->windowState().groups[0]) ==
                   std::vector<UUID>{before[1], before[2], before[0]};
        },
        5));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.strip.state().draggedTabID(); }, 5));
    EXPECT_FALSE(shown.newWindowTarget().get_visible());
    EXPECT_EQ(harness.coordinator->count("detachTabToNewWindow"), 0u);

    // Now the (new) first chip of the first group onto the left part of the second
    // group's first chip.
    settle(0.3);
    first = shown.bounds(*shown.chips(0)[0]);
    const Bounds other = shown.bounds(*shown.chips(1)[0]);
    // Along the strip's lower edge: "New Window" lies over the middle of its upper part.
    dragPointer(target, first.x + 60, 16, target, other.x + 20, 29);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return harness->windowState().groups[1].tabs.front().id == before[1]; }, 5));
    EXPECT_EQ(harness->windowState().groups[0].tabs.size(), 2u);
    EXPECT_EQ(harness->windowState().groups[1].tabs.size(), 4u);
    EXPECT_EQ(harness.coordinator->count("detachTabToNewWindow"), 0u);
}

// "New Window" comes with the drag, centred at the top of the strip; a drop there asks
// for the tab's new window once, and the drag's end adds nothing.
TEST_F(TabStripGuiTests, ADropOnNewWindowAsksForTheTabsNewWindowOnce)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(1, 3), .withCoordinator = true});
    StripWindow shown(harness.model, 1000);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const UUID sent = harness->windowState().groups[0].tabs[1].id;
    const Bounds chip = shown.bounds(*shown.chips(0)[1]);
    dragPointer(shown.target(), chip.x + 60, 16, shown.target(), 500, 14, [&] {
        const Bounds target = shown.bounds(shown.newWindowTarget());
        // 24 high from 2 points down, drawn 1.04 times larger around its centre while targeted.
        EXPECT_NEAR(target.x + target.width / 2, 500, 1);
        EXPECT_NEAR(target.y + target.height / 2, 14, 0.5);
        EXPECT_NEAR(target.height, 24 * 1.04, 0.1);
        EXPECT_TRUE(shown.newWindowTarget().has_css_class("targeted"));
        if (auto picture = testing::renderWidget(shown.strip.widget())) {
            testing::savePNG(picture, std::filesystem::temp_directory_path() /
                                          "tavrin-tab-strip-new-window.png");
        }
    });
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return harness.coordinator->count("detachTabToNewWindow") == 1; }, 5));
    EXPECT_EQ(harness.coordinator->count("detachTabToNewWindow " + sent.uuidString()), 1u);
    settle(0.5);
    EXPECT_EQ(harness.coordinator->count("detachTabToNewWindow"), 1u);
    EXPECT_FALSE(shown.newWindowTarget().get_visible());
}

// A 3-point move is still a click: it selects. A 4-point move starts a drag, which the
// "New Window" target shows at once. A press on the close-button area never drags.
TEST_F(TabStripGuiTests, ThreePointsSelectFourPointsDragAndTheCloseAreaNeverDrags)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(1, 3), .withCoordinator = true});
    StripWindow shown(harness.model, 1000);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const std::string target = shown.target();
    const auto before = tabIDs(harness->windowState().groups[0]);

    const Bounds second = shown.bounds(*shown.chips(0)[1]);
    ASSERT_TRUE(pointerTo(target, second.x + 40, 16));
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    ASSERT_TRUE(pointerTo(target, second.x + 43, 16));
    settle(0.2);
    EXPECT_FALSE(shown.newWindowTarget().get_visible());
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return harness->windowState().groups[0].activeTabID == before[1]; }, 5));

    const Bounds third = shown.bounds(*shown.chips(0)[2]);
    ASSERT_TRUE(pointerTo(target, third.x + 40, 16));
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    ASSERT_TRUE(pointerTo(target, third.x + 44, 16));
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown.newWindowTarget().get_mapped(); }, 5));
    EXPECT_EQ(shown.strip.state().draggedTabID(), before[2]);
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.strip.state().draggedTabID(); }, 5));
    EXPECT_EQ(harness->windowState().groups[0].activeTabID, before[1]); // a drag selects nothing
    EXPECT_EQ(tabIDs(harness->windowState().groups[0]), before);

    // The close-button area: a press there and a long move start nothing, and the release
    // away from the button closes nothing.
    const Bounds first = shown.bounds(*shown.chips(0)[0]);
    ASSERT_TRUE(pointerTo(target, first.maxX() - 12, 16));
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    for (int step = 1; step <= 6; ++step) {
        ASSERT_TRUE(pointerTo(target, first.maxX() - 12 + 10 * step, 16));
    }
    settle(0.2);
    EXPECT_FALSE(shown.newWindowTarget().get_visible());
    EXPECT_FALSE(shown.strip.state().draggedTabID());
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    settle(0.3);
    EXPECT_EQ(tabIDs(harness->windowState().groups[0]), before);
}

// The texts of the tooltips the window shows now.
std::vector<std::string> shownTooltips(Gtk::Window& window)
{
    std::vector<std::string> texts;
    std::function<void(GtkWidget*, bool)> visit = [&](GtkWidget* widget, bool inTooltip) {
        inTooltip = inTooltip || std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkTooltipWindow";
        if (inTooltip && !gtk_widget_get_mapped(widget)) {
            return;
        }
        if (inTooltip && GTK_IS_LABEL(widget)) {
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            visit(child, inTooltip);
        }
    };
    visit(GTK_WIDGET(window.gobj()), false);
    return texts;
}

// However a chip's drag ends, dropped on the strip or called off with Escape, no tooltip
// comes up over the chip where the pointer rests, to stand over the menu opened next.
TEST_F(TabStripGuiTests, NoTooltipComesUpOverAChipOnceItsDragEnds)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "called off");
        WindowHarness harness(
            {.windowState = WindowHarness::windowWithGroups(2, 3), .withCoordinator = true});
        StripWindow shown(harness.model, 1200);
        ASSERT_TRUE(testing::presentAndWait(shown.window));
        settle(0.3);
        const std::string target = shown.target();
        const auto before = tabIDs(harness->windowState().groups[0]);

        const Bounds first = shown.bounds(*shown.chips(0)[0]);
        const Bounds third = shown.bounds(*shown.chips(0)[2]);
        const double restX = dropped ? third.x + 150 : first.x + 60;
        if (dropped) {
            dragPointer(target, first.x + 60, 16, target, restX, 16);
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    return tabIDs(harness->windowState().groups[0]) ==
                           std::vector<UUID>{before[1], before[2], before[0]};
                },
                5));
        } else {
            dragPointer(target, first.x + 60, 16, target, first.x + 110, 16, [&] {
                ASSERT_TRUE(testing::xdotool("key Escape"));
                settle(0.2);
            });
            ASSERT_TRUE(pointerTo(target, restX, 16));
            EXPECT_EQ(tabIDs(harness->windowState().groups[0]), before);
        }
        ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.strip.state().draggedTabID(); }, 5));

        // The pointer rests on the dragged tab's chip, nudged as a hand does, for several
        // times GTK's hover time; the end of this test shows a tooltip coming up within it.
        ASSERT_TRUE(pointerTo(target, restX + 1, 17));
        std::vector<std::string> seen;
        MainQueue::runUntil(
            [&] {
                seen = shownTooltips(shown.window);
                return !seen.empty();
            },
            2.5);
        EXPECT_TRUE(seen.empty()) << "a tooltip stayed: " << (seen.empty() ? "" : seen.front());

        // Once the pointer has left the chip, its tooltip comes back as before.
        ASSERT_TRUE(pointerTo(target, 500, 150));
        const Bounds rested = shown.bounds(*shown.chips(0)[dropped ? 2 : 0]);
        ASSERT_TRUE(pointerTo(target, rested.x + 40, 16));
        ASSERT_TRUE(pointerTo(target, rested.x + 42, 17));
        EXPECT_TRUE(MainQueue::runUntil([&] { return !shownTooltips(shown.window).empty(); }, 10));
    }
}

TEST_F(TabStripGuiTests, MiddleClickClosesAndRightClickOpensTheMenu)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(1, 3), .withCoordinator = true});
    StripWindow shown(harness.model, 1000);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const std::string target = shown.target();
    const auto before = tabIDs(harness->windowState().groups[0]);

    const Bounds second = shown.bounds(*shown.chips(0)[1]);
    ASSERT_TRUE(pointerTo(target, second.x + 40, 16));
    ASSERT_TRUE(testing::xdotool("click 2"));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return tabIDs(harness->windowState().groups[0]) ==
                   std::vector<UUID>{before[0], before[2]};
        },
        5));

    settle(0.3);
    Gtk::Widget* chip = shown.chips(0)[0];
    const Bounds first = shown.bounds(*chip);
    ASSERT_TRUE(pointerTo(target, first.x + 40, 16));
    ASSERT_TRUE(testing::xdotool("click 3"));
    auto* menu = dynamic_cast<Gtk::PopoverMenu*>(testing::findByClass(*chip, "menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return menu->get_mapped(); }, 5));
    std::vector<std::vector<std::string>> sections;
    auto model = menu->get_menu_model();
    for (int s = 0; s < model->get_n_items(); ++s) {
        auto section = model->get_item_link(s, Gio::MenuModel::Link::SECTION);
        auto& labels = sections.emplace_back();
        for (int i = 0; section && i < section->get_n_items(); ++i) {
            const auto label = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(
                section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL,
                                            Glib::VARIANT_TYPE_STRING));
            labels.push_back(label.get());
        }
    }
    const std::vector<std::vector<std::string>> expected{
        {"Pin Tab"}, {"Move Tab to New Window"}, {"Move Tab Left", "Move Tab Right"}, {"Close Tab"}};
    EXPECT_EQ(sections, expected);
    EXPECT_EQ(harness->windowState().groups[0].tabs.size(), 2u);
}

TEST_F(TabStripGuiTests, AStripDividerDragResizesThePanesAndSavesOnce)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(2, 1), .persistsSession = true});
    StripWindow shown(harness.model, 1000);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const auto dividers = testing::findAllByClass(shown.strip.widget(), "tab-strip-divider");
    ASSERT_EQ(dividers.size(), 1u);
    const Bounds divider = shown.bounds(*dividers[0]);
    EXPECT_EQ(divider.width, 6);
    const double startFirst = harness->windowState().groups[0].splitRatio;
    const int saves = harness.sessionStore->saveCount;
    const std::string target = shown.target();
    const double x = divider.x + 3;

    ASSERT_TRUE(pointerTo(target, x, 16));
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    for (const int step : {10, 30, 60, 90, 100}) {
        ASSERT_TRUE(pointerTo(target, x + step, 16));
    }
    EXPECT_EQ(harness.sessionStore->saveCount, saves);
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    settle(0.2);
    harness.settle();
    // A share of the strip's whole width: 100 of 1000 points.
    EXPECT_NEAR(harness->windowState().groups[0].splitRatio, startFirst + 0.1, 1e-9);
    EXPECT_EQ(harness.sessionStore->saveCount, saves + 1);
}

// A drag whose text is not a tab's id, dropped on a group, changes nothing.
TEST_F(TabStripGuiTests, APlainTextDropThatIsNoTabIDChangesNothing)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    WindowHarness harness(
        {.windowState = WindowHarness::windowWithGroups(1, 3), .withCoordinator = true});
    StripWindow shown(harness.model, 900);
    Gtk::Label source("not a tab");
    source.set_size_request(200, 40);
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    drag->signal_prepare().connect(
        [](double, double) {
            Glib::Value<Glib::ustring> text;
            text.init(Glib::Value<Glib::ustring>::value_type());
            text.set("hello, not a tab");
            return Gdk::ContentProvider::create(text);
        },
        false);
    source.add_controller(drag);
    shown.page.append(source);
    ASSERT_TRUE(testing::presentAndWait(shown.window));
    settle(0.3);
    const auto before = harness->windowState();
    const std::string target = shown.target();
    const Bounds label = shown.bounds(source);
    const Bounds chip = shown.bounds(*shown.chips(0)[1]);
    dragPointer(target, label.x + 50, label.y + 20, target, chip.x + 30, 16);
    settle(0.5);
    EXPECT_EQ(harness->windowState(), before);
    EXPECT_EQ(harness.coordinator->count("moveTabToWindow"), 0u);
}

// --- Windows of a real coordinator, each showing a strip.

// The root view of a test window: the strip over a stand-in page.
class StripRootView final : public Gtk::Box {
public:
    explicit StripRootView(const std::shared_ptr<BrowserViewModel>& model)
        : Gtk::Box(Gtk::Orientation::VERTICAL), strip(std::make_unique<TabStrip>(model))
    {
        append(strip->widget());
        page.set_vexpand(true);
        page.set_hexpand(true);
        append(page);
        chromeStyle::applyTheme(*this, model->activeTheme());
        shown()[model->id()] = this;
        windowID = model->id();
    }
    ~StripRootView() override
    {
        shown().erase(windowID);
        strip.reset();
    }

    // The root view of each window shown now, by window id.
    static std::map<UUID, StripRootView*>& shown()
    {
        static std::map<UUID, StripRootView*> views;
        return views;
    }

    UUID windowID;

    std::unique_ptr<TabStrip> strip;
    Gtk::Box page;
};

std::string xID(Gtk::Window& window)
{
    return std::to_string(testing::xWindowID(window));
}

// How many visible windows the window system shows titled as the browser's windows are
// (menus, tooltips, the drag's icon and the window manager's frames are not).
std::size_t visibleBrowserWindows()
{
    const auto found = testing::runProcess(
        {"xdotool", "search", "--onlyvisible", "--name",
         "^" + NativeBrowserWindowPresenter::windowTitle(false) + "$"});
    std::istringstream lines(found.standardOutput);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.empty() ? 0 : 1;
    }
    return count;
}

// Two windows of a real coordinator, on a display with a window manager: a chip of one
// dropped on the other's strip moves there; released over the page it moves nothing;
// released over the desktop it makes a new window holding the tab.
TEST_F(TabStripGuiTests, ChipsMoveBetweenWindowsAndTearOffIntoNewWindows)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    testing::CoordinatorHarness app{{.customize = [](BrowserAppCoordinator::Parameters& p) {
        p.windowPresenter = std::make_shared<NativeBrowserWindowPresenter>(
            nullptr, [](const std::shared_ptr<BrowserViewModel>& model) -> Gtk::Widget* {
                return Gtk::make_managed<StripRootView>(model);
            });
        p.windowCloseConfirmation = nullptr;
        // As the browser does: a tab moved out gets a window on screen.
        p.automaticallyPresentsDetachedWindows = true;
        applyNativeWindowDefaults(p);
    }}};
    auto first = app->openWindow(std::nullopt, true);
    first->newTab(URL::parse("https://first-b.test/"));
    first->newTab(URL::parse("https://first-c.test/"));
    auto second = app->openWindow(std::nullopt, true);
    second->newTab(URL::parse("https://second-b.test/"));
    app.settle();
    auto windowOf = [&](const std::shared_ptr<BrowserViewModel>& model) -> Gtk::Window* {
        return Glib::wrap(GtkNativeWindow::toplevel(app->nativeWindow(model->id())));
    };
    Gtk::Window* a = windowOf(first);
    Gtk::Window* b = windowOf(second);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(MainQueue::runUntil([&] { return a->get_mapped() && b->get_mapped(); }, 10));
    ASSERT_TRUE(testing::xdotool("windowmove --sync " + xID(*a) + " 0 0"));
    ASSERT_TRUE(testing::xdotool("windowmove --sync " + xID(*b) + " 100 440"));
    // The second window on top: it covers the first one's lower part, not its strip.
    ASSERT_TRUE(testing::xdotool("windowactivate --sync " + xID(*b)));
    settle(0.5);
    const std::string inA = "--window " + xID(*a);
    const std::string inB = "--window " + xID(*b);
    auto chipsOf = [](Gtk::Window& window) { return testing::findAllByClass(window, "tab-chip"); };
    auto boundsOf = [](Gtk::Widget& widget, Gtk::Window& window) {
        return *testing::boundsIn(widget, window);
    };
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return chipsOf(*a).size() == 3 && chipsOf(*b).size() == 2; }, 5))
        << chipsOf(*a).size() << " and " << chipsOf(*b).size() << " chips";
    const std::size_t windows = visibleBrowserWindows();
    ASSERT_EQ(windows, 2u);

    // The chips added after the windows came up are laid out on a later frame.
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return boundsOf(*chipsOf(*b)[1], *b).x > 100; }, 10));
    // From the second window's strip onto the first chip of the first window.
    const UUID moved = second->windowState().groups[0].tabs[1].id;
    const Bounds from = boundsOf(*chipsOf(*b)[1], *b);
    const Bounds onto = boundsOf(*chipsOf(*a)[0], *a);
    dragPointer(inB, from.x + 60, from.y + 16, inA, onto.x + 20, onto.y + 16);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            app.settle();
            return !first->windowState().groups[0].tabs.empty() &&
                   first->windowState().groups[0].tabs.front().id == moved;
        },
        5));
    EXPECT_EQ(second->windowState().allTabs().size(), 1u);
    StripRootView* sourceRoot = StripRootView::shown().at(second->id());
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return !sourceRoot->strip->state().draggedTabID(); }, 5));

    // Released over the page of its own window: nothing moves.
    settle(0.3);
    const auto beforePage = first->windowState();
    Bounds chip = boundsOf(*chipsOf(*a)[1], *a);
    dragPointer(inA, chip.x + 60, chip.y + 16, inA, 600, 300);
    settle(0.5);
    app.settle();
    EXPECT_EQ(first->windowState().allTabs(), beforePage.allTabs());
    EXPECT_EQ(visibleBrowserWindows(), windows);

    // Released over the desktop, away from both windows: a new window holds the tab.
    const UUID tornOff = first->windowState().groups[0].tabs[2].id;
    chip = boundsOf(*chipsOf(*a)[2], *a);
    dragPointer(inA, chip.x + 60, chip.y + 16, "", 1250, 120);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            app.settle();
            return visibleBrowserWindows() == windows + 1;
        },
        10));
    EXPECT_FALSE(first->windowState().groupIndexContaining(tornOff));
    bool heldByNewWindow = false;
    for (std::size_t i = 0; i < app.windowIDs().size(); ++i) {
        const auto window = app.window(i);
        heldByNewWindow = heldByNewWindow || (window != first && window != second &&
                                              window->windowState().groupIndexContaining(tornOff));
    }
    EXPECT_TRUE(heldByNewWindow);
}

} // namespace
} // namespace tavrin
