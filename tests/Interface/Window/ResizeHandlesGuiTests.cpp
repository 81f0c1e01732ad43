/*
 * Puts the two kinds of resize handle into a shown GTK window and checks their callbacks, CSS
 * classes and drawn pixels. Most tests emit signals straight on the handle's own gesture and
 * motion controllers, which needs no real pointer. Drag offsets are relative to the widget, so a
 * test that moves a handle has to wait for the new layout before it sends the next update. The
 * last test drives the same path with real pointer events from xdotool.
 */
#include "Interface/Window/PanelResizeHitArea.hpp"
#include "Interface/Window/SplitResizeHandle.hpp"

#include "Application/ThemeService.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::Pixel;

class ResizeHandlesGuiTests : public ::testing::Test {
protected:
    // Suite set-up runs before the first fixture object is built, so GTK is ready when the window
    // and row members are constructed.
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        chromeStyle::applyTheme(window, theme());
        window.set_default_size(400, 200);
        window.set_child(row);
    }

    static const ThemeSchema& theme() { return ThemeService::defaultThemes().front(); }

    // Walks the widget's controllers and returns the last one of the wanted type, or null if there
    // is none. The emit helpers below use the result directly, so the widget passed to them must
    // have such a controller.
    template <typename Controller> static Controller* controllerOf(Gtk::Widget& widget)
    {
        Controller* found = nullptr;
        GListModel* list = gtk_widget_observe_controllers(widget.gobj());
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            // The list hands out a new reference for each item, and wrapping with false adds none,
            // so the one unref below balances it. The pointer kept in found stays good because the
            // widget still holds the controller.
            GObject* item = G_OBJECT(g_list_model_get_item(list, i));
            if (auto* controller = dynamic_cast<Controller*>(Glib::wrap_auto(item, false))) {
                found = controller;
            }
            g_object_unref(item);
        }
        g_object_unref(list);
        return found;
    }

    // What GTK's drag gesture reports: the press point in the widget, then offsets from it
    // as the widget lies when each event arrives.
    static void dragBegin(Gtk::Widget& widget, double x, double y)
    {
        // Emitting the signal skips the gesture's own event handling, so no button is really down
        // and the handler can work only from these arguments and the widget's place.
        g_signal_emit_by_name(controllerOf<Gtk::GestureDrag>(widget)->gobj(), "drag-begin", x, y);
    }
    static void dragUpdate(Gtk::Widget& widget, double dx, double dy)
    {
        g_signal_emit_by_name(controllerOf<Gtk::GestureDrag>(widget)->gobj(), "drag-update", dx,
                              dy);
    }
    static void dragEnd(Gtk::Widget& widget, double dx, double dy)
    {
        g_signal_emit_by_name(controllerOf<Gtk::GestureDrag>(widget)->gobj(), "drag-end", dx, dy);
    }
    static void pointer(Gtk::Widget& widget, bool entering)
    {
        auto* motion = controllerOf<Gtk::EventControllerMotion>(widget);
        // The enter signal carries a position and leave carries none, hence the different argument
        // lists.
        entering ? g_signal_emit_by_name(motion->gobj(), "enter", 2.0, 2.0)
                 : g_signal_emit_by_name(motion->gobj(), "leave");
    }

    // Moves the widget within the row and waits until it lies there.
    void moveTo(Gtk::Widget& widget, int x)
    {
        // A new margin shows only after the next layout pass, so the main loop has to run until
        // the bounds report it. A drag update sent earlier would be measured against the old
        // place.
        widget.set_margin_start(x);
        MainQueue::runUntil(
            [&] {
                const auto bounds = testing::boundsIn(widget, window);
                return bounds && bounds->x == x;
            },
            5);
    }

    Gtk::Window window;
    Gtk::Box row;
    std::vector<std::string> calls;
};

TEST_F(ResizeHandlesGuiTests, SplitHandleMeasuresTheDragInWindowCoordinates)
{
    SplitResizeHandle handle(
        theme(), false,
        {.onBegin = [this] { calls.push_back("begin"); },
         .onChange = [this](double t) { calls.push_back("change " + std::to_string(int(t))); },
         .onEnd = [this] { calls.push_back("end"); }});
    handle.widget().set_size_request(6, -1);
    // Start alignment keeps the handle at its requested 6 points, so the margin alone decides
    // where it lies.
    handle.widget().set_halign(Gtk::Align::START);
    row.append(handle.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    moveTo(handle.widget(), 100);
    EXPECT_EQ(handle.widget().get_tooltip_text(), "Resize Split");
    EXPECT_EQ(handle.widget().get_cursor()->get_name(), "col-resize");

    dragBegin(handle.widget(), 3, 50);
    EXPECT_TRUE(handle.isDragging());
    dragUpdate(handle.widget(), 20, 4);
    // The owner moves the divider along with the pointer: 20 points further, the pointer
    // lies 20 + 10 points from the press while the gesture says 10 from the widget's start.
    moveTo(handle.widget(), 120);
    // The press was at 100 + 3 = 103 in the window. The pointer is now at 120 + 3 + 10 = 133,
    // which makes the change 30.
    dragUpdate(handle.widget(), 10, 0);
    // The offset at the end of the drag is not reported as a further change; the list below ends
    // with "change 30", then "end".
    dragEnd(handle.widget(), 10, 0);
    EXPECT_FALSE(handle.isDragging());
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "change 20", "change 30", "end"}));
}

TEST_F(ResizeHandlesGuiTests, SplitHandleLineThickensWhileHoveredOrDragged)
{
    SplitResizeHandle handle(theme(), false, {});
    handle.widget().set_size_request(6, -1);
    handle.widget().set_hexpand(false);
    row.append(handle.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    // Renders the handle anew at each call, so the waits below see the drawing as it changes.
    const auto pixel = [&](int x) {
        return testing::pixelAt(testing::renderWidget(handle.widget()), x, 50);
    };
    // Idle: a 1-point line in the middle, nothing beside it.
    EXPECT_EQ(pixel(1).alpha, 0);
    EXPECT_GT(pixel(3).alpha, 0);

    pointer(handle.widget(), true);
    EXPECT_TRUE(handle.isHovering());
    ASSERT_TRUE(MainQueue::runUntil([&] { return pixel(1).alpha > 0; }, 5)); // the track
    // Column 2 lies within the thicker line, while column 1 shows just the track. The hovered
    // value is kept so that the drag can be seen to deepen the line further.
    const Pixel hovered = pixel(2);
    dragBegin(handle.widget(), 3, 50);
    pointer(handle.widget(), false); // the pointer runs ahead during a drag
    EXPECT_TRUE(handle.isHovering());
    ASSERT_TRUE(MainQueue::runUntil([&] { return pixel(2).alpha > hovered.alpha; }, 5));

    // The press at 3 plus 50 is far beyond the 6-point width, so the release counts as outside and
    // ends the hover that had outlasted the leave.
    dragEnd(handle.widget(), 50, 0); // released outside
    EXPECT_FALSE(handle.isHovering());
}

TEST_F(ResizeHandlesGuiTests, PanelHitAreaReportsChangesAndShowsItsState)
{
    std::vector<double> changes;
    int ends = 0;
    PanelResizeHitArea left(
        PanelResizeSide::left, [&](double t) { changes.push_back(t); }, [&] { ++ends; });
    // Empty callbacks are accepted; this area is only looked at, not dragged.
    PanelResizeHitArea right(PanelResizeSide::right, {}, {});
    row.append(left.widget());
    row.append(right.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    EXPECT_EQ(testing::findByTooltip(window, "Resize Sidebar"), &left.widget());
    EXPECT_EQ(testing::findByTooltip(window, "Resize Right Panel"), &right.widget());
    EXPECT_EQ(testing::boundsIn(left.widget(), window)->width, 12);

    pointer(left.widget(), true);
    EXPECT_TRUE(left.widget().has_css_class("hovering"));
    dragBegin(left.widget(), 6, 20);
    EXPECT_TRUE(left.widget().has_css_class("dragging"));
    EXPECT_TRUE(changes.empty()); // a press alone changes nothing
    // Both offsets count from the press, so the second change is -40 and not the sum of the two.
    // The area stays in place here, so the widget's offsets equal the travel in the window.
    dragUpdate(left.widget(), 15, 0);
    dragUpdate(left.widget(), -40, 3);
    // The release lies at 6 + 1 = 7 and 20 + 1 = 21, still within the 12-point width, so the hover
    // class stays. The 1 is not added to the changes.
    dragEnd(left.widget(), 1, 1);
    EXPECT_EQ(changes, (std::vector<double>{15, -40}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(left.widget().has_css_class("dragging"));
    EXPECT_TRUE(left.widget().has_css_class("hovering")); // released inside

    // The accent line on the column border shows while hovered.
    Gtk::Widget* indicator = testing::findByClass(left.widget(), "panel-resize-indicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->get_halign(), Gtk::Align::END);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return testing::pixelAt(testing::renderWidget(*indicator), 0, 10).alpha > 200; }, 5));
}

TEST_F(ResizeHandlesGuiTests, DestroyedHandlesLeaveTheirParent)
{
    {
        // Both objects go out of scope while the window is still shown, so their destruction has
        // to take the widgets out of the row.
        SplitResizeHandle handle(theme(), true, {});
        PanelResizeHitArea area(PanelResizeSide::right, {}, {});
        row.append(handle.widget());
        row.append(area.widget());
        ASSERT_TRUE(testing::presentAndWait(window));
    }
    EXPECT_EQ(row.get_first_child(), nullptr);
}

TEST_F(ResizeHandlesGuiTests, RealPointerDragFollowedByTheDividerReportsThePointersTravel)
{
    // xdotool moves the real pointer and presses its button, so this runs just on a display of the
    // tests' own and otherwise returns without checking anything.
    if (!testing::onOwnDisplay()) {
        return;
    }
    std::vector<double> changes;
    bool ended = false;
    // The change callback is written before the handle exists, so it reaches the handle through
    // this pointer, which is set before any event can arrive.
    SplitResizeHandle* handlePointer = nullptr;
    SplitResizeHandle handle(theme(), false,
                             {.onBegin = {},
                              .onChange =
                                  [&](double t) {
                                      changes.push_back(t);
                                      // As the split area does: the divider follows.
                                      handlePointer->widget().set_margin_start(100 + int(t));
                                  },
                              .onEnd = [&] { ended = true; }});
    handlePointer = &handle;
    handle.widget().set_size_request(6, -1);
    handle.widget().set_margin_start(100);
    row.append(handle.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));
    // The condition never holds, so the main loop runs for the full 0.1 and handles the events
    // sent so far.
    const auto settle = [] { MainQueue::runUntil([] { return false; }, 0.1); };

    // The middle of the handle: its margin of 100 plus half of its 6 points.
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 103 100"));
    settle();
    ASSERT_TRUE(testing::xdotool("mousedown 1"));
    settle();
    for (const int x : {113, 123, 143, 163}) {
        ASSERT_TRUE(testing::xdotool("mousemove " + target + " " + std::to_string(x) + " 100"));
        settle();
    }
    ASSERT_TRUE(testing::xdotool("mouseup 1"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return ended; }, 5));
    ASSERT_FALSE(changes.empty());
    // From the press at 103 to the last position 163 is 60, which also puts the handle at 100 + 60
    // = 160. Just the last change is compared, since GTK may merge motion events on the way.
    EXPECT_EQ(changes.back(), 60);
    EXPECT_EQ(testing::boundsIn(handle.widget(), window)->x, 160);
}

} // namespace
} // namespace tavrin
