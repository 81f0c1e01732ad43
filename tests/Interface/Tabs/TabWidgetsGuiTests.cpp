/*
 * Checks two small parts of a tab against a running GTK: the square that shows a spinner, a page
 * icon or a fallback symbol, and the gesture that turns a middle click into a close. The icon
 * tests place the widget in the fixture's window and row, present it, and read rendered pixels
 * back, so they judge what is drawn and not only what the widget reports. The click tests first
 * inspect the installed gesture and emit its signal, then send real pointer input through the X
 * server where the display allows it.
 */
#include "Interface/Tabs/MiddleClickCaptureView.hpp"
#include "Interface/Tabs/TabFavicon.hpp"

#include "Application/ThemeService.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace tavrin {
namespace {

using testing::Pixel;

class TabWidgetsGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }

    void SetUp() override
    {
        chromeStyle::applyTheme(window, ThemeService::defaultThemes().front());
        window.set_child(row);
    }

    // Green and blue stay at the vector's zero, and full alpha keeps the colour the same under any
    // blending. For size 16 this is 1024 bytes with a stride of 64.
    static Glib::RefPtr<Gdk::Texture> redSquare(int size = 16)
    {
        std::vector<guint8> pixels(static_cast<std::size_t>(size) * size * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = 255;     // R
            pixels[i + 3] = 255; // A
        }
        // The bytes object takes its own copy, so the texture stays valid after the local vector
        // is gone.
        auto bytes = Glib::Bytes::create(pixels.data(), pixels.size());
        return Gdk::MemoryTexture::create(size, size, Gdk::MemoryTexture::Format::R8G8B8A8, bytes,
                                          size * 4);
    }

    // The pointers returned are borrowed. The list hands out a new reference for each item,
    // dropped at once because the widget keeps its own, so they hold only while the widget lives
    // and keeps these controllers.
    static std::vector<GtkEventController*> controllers(Gtk::Widget& widget)
    {
        std::vector<GtkEventController*> found;
        GListModel* list = gtk_widget_observe_controllers(widget.gobj());
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
            found.push_back(controller);
            g_object_unref(controller);
        }
        g_object_unref(list);
        return found;
    }

    Gtk::Window window;
    Gtk::Box row;
};

TEST_F(TabWidgetsGuiTests, FaviconShowsSpinnerFaviconOrFallbackInItsSquare)
{
    TabFavicon favicon;
    row.append(favicon.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    const auto bounds = testing::boundsIn(favicon.widget(), window);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->width, 14);
    EXPECT_EQ(bounds->height, 14);

    // An empty answer covers both a missing fallback image and a hidden one, so "" means that no
    // fallback symbol is on show.
    const auto visibleIcon = [&]() -> Glib::ustring {
        auto* image = dynamic_cast<Gtk::Image*>(
            testing::findByClass(favicon.widget(), "tab-favicon-fallback"));
        return image && image->get_visible() ? image->get_icon_name() : "";
    };
    EXPECT_EQ(visibleIcon(), "web-browser-symbolic");
    favicon.update(false, true, nullptr);
    EXPECT_EQ(visibleIcon(), "view-pin-symbolic");

    // The second flag alone gave the pin symbol above. With the first flag set too, the spinner
    // wins and the symbol must go.
    favicon.update(true, true, nullptr);
    EXPECT_EQ(favicon.content(), TabFaviconContent::progress);
    EXPECT_EQ(visibleIcon(), "");

    const auto texture = redSquare();
    favicon.update(false, false, texture->gobj());
    EXPECT_EQ(favicon.content(), TabFaviconContent::favicon);
    // Pixel 7,7 lies in the middle of the 14 by 14 square. The icon reaches the screen only after
    // a later frame, hence the polling.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return testing::pixelAt(testing::renderWidget(favicon.widget()), 7, 7) ==
                   Pixel{255, 0, 0, 255};
        },
        5));
}

TEST_F(TabWidgetsGuiTests, FaviconIsDrawnFourteenPointsSquareWhateverTheTextureSize)
{
    TabFavicon favicon;
    // The row is far larger than the icon and the icon's widget may expand, so an icon that filled
    // its allocation would measure too wide here.
    row.set_size_request(120, 60);
    favicon.widget().set_hexpand(true);
    row.append(favicon.widget());
    ASSERT_TRUE(testing::presentAndWait(window));
    for (const int size : {16, 32, 64}) {
        SCOPED_TRACE(size);
        const auto texture = redSquare(size);
        favicon.update(false, false, texture->gobj());
        // The red area of the row as drawn, once the icon is there.
        int left = 0, top = 0, right = -1, bottom = -1;
        // Starts from inverted bounds, so the first red pixel sets all four edges. While none is
        // found, right stays -1 and the wait goes on.
        const auto measure = [&] {
            const auto drawn = testing::renderWidget(row);
            if (!drawn) {
                return false;
            }
            const testing::PixelMap map(drawn);
            left = map.width();
            top = map.height();
            right = bottom = -1;
            for (int y = 0; y < map.height(); ++y) {
                for (int x = 0; x < map.width(); ++x) {
                    const Pixel p = map.at(x, y);
                    if (p.red > 200 && p.green < 60 && p.alpha > 200) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            return right >= 0;
        };
        ASSERT_TRUE(MainQueue::runUntil(measure, 5));
        // Both edges are inclusive, hence the + 1: red from column 0 to column 13 is 14 wide.
        EXPECT_EQ(right - left + 1, TabFavicon::size);
        EXPECT_EQ(bottom - top + 1, TabFavicon::size);
        const auto bounds = testing::boundsIn(favicon.widget(), row);
        ASSERT_TRUE(bounds);
        EXPECT_EQ(bounds->width, TabFavicon::size);
        EXPECT_EQ(bounds->height, TabFavicon::size);
    }
}

TEST_F(TabWidgetsGuiTests, MiddleClickWatchTakesButtonTwoOnly)
{
    Gtk::Box tabRow;
    int closes = 0;
    MiddleClickCaptureView::attach(tabRow, [&] { ++closes; });
    GtkGesture* gesture = nullptr;
    for (GtkEventController* controller : controllers(tabRow)) {
        if (GTK_IS_GESTURE_CLICK(controller)) {
            gesture = GTK_GESTURE(controller);
        }
    }
    ASSERT_NE(gesture, nullptr);
    EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(gesture)),
              static_cast<guint>(GDK_BUTTON_MIDDLE));
    // Emitting the signal by hand skips GTK's own button filter, which is why the button number is
    // checked separately just before.
    g_signal_emit_by_name(gesture, "pressed", 1, 10.0, 10.0);
    EXPECT_EQ(closes, 1);
}

TEST_F(TabWidgetsGuiTests, RealMiddleClickClosesWhileOtherClicksReachTheRow)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    Gtk::Box tabRow;
    tabRow.set_size_request(200, 32);
    int closes = 0;
    int rowClicks = 0;
    auto select = Gtk::GestureClick::create();
    select->set_button(0); // any button the middle-click watch leaves alone
    select->signal_pressed().connect([&](int, double, double) { ++rowClicks; });
    tabRow.add_controller(select);
    MiddleClickCaptureView::attach(tabRow, [&] { ++closes; });
    row.append(tabRow);
    ASSERT_TRUE(testing::presentAndWait(window));
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));

    // X button 2 is the middle one, and 50,16 falls inside the row's 200 by 32 area. The row's own
    // gesture accepts every button, so its zero count shows that the watch kept the press to
    // itself.
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 50 16 click 2"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return closes == 1; }, 5));
    EXPECT_EQ(rowClicks, 0);

    // The pointer still rests on the row, so the left and right clicks need no coordinates.
    ASSERT_TRUE(testing::xdotool("click 1 click 3"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return rowClicks == 2; }, 5));
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace tavrin
