#include "Interface/KeyEventCaptureView.hpp"

#include "Support/MainQueue.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

namespace tavrin {
namespace {

class KeyEventCaptureViewGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gtk_init_check()) << "no display";
        Gtk::init_gtkmm_internals();
    }

    KeyEventCapture::Callbacks recordingCallbacks()
    {
        return {
            .onDoubleShift = [this] { calls.push_back("doubleShift"); },
            .shouldHandleDoubleShift = [] { return true; },
            .onControlTab =
                [this](bool reverse) {
                    calls.push_back(reverse ? "controlTab(reverse)" : "controlTab");
                },
            .shouldHandleControlTab = [](bool) { return true; },
            .onControlReleased = [this] { calls.push_back("controlReleased"); },
            .onEscape = [] { return false; },
            .onKeyDownShortcut =
                [this](const KeyEvent& event) {
                    const auto binding = event.shortcutBinding();
                    calls.push_back("shortcut " + (binding ? binding->displayText() : event.key));
                    return binding.has_value();
                },
        };
    }

    // The window's key controllers in the capture phase (GTK has one of its own).
    static std::vector<GtkEventController*> captureKeyControllers(Gtk::Window& window)
    {
        std::vector<GtkEventController*> found;
        GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
        for (guint index = 0; index < g_list_model_get_n_items(controllers); ++index) {
            auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, index));
            if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
                gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
                found.push_back(controller);
            }
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        return found;
    }

    // The controller a view added to the window.
    static GtkEventController* addedController(const std::vector<GtkEventController*>& before,
                                               const std::vector<GtkEventController*>& after)
    {
        for (GtkEventController* controller : after) {
            if (std::find(before.begin(), before.end(), controller) == before.end()) {
                return controller;
            }
        }
        return nullptr;
    }

    // Delivers a key the way the controller's own event handling does.
    static bool press(GtkEventController* controller, guint keyval, GdkModifierType state)
    {
        gboolean handled = FALSE;
        g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, state, &handled);
        return handled;
    }
    static void release(GtkEventController* controller, guint keyval, GdkModifierType state)
    {
        g_signal_emit_by_name(controller, "key-released", keyval, 0u, state);
    }

    std::vector<std::string> calls;
};

TEST_F(KeyEventCaptureViewGuiTests, TheActiveWindowsKeysReachTheCapture)
{
    Gtk::Window window;
    const auto before = captureKeyControllers(window);
    KeyEventCaptureView view(window, recordingCallbacks());
    GtkEventController* keys = addedController(before, captureKeyControllers(window));
    ASSERT_TRUE(keys);
    window.present();
    if (!MainQueue::runUntil([&] { return window.is_active(); }, 5)) {
        window.destroy();
        GTEST_SKIP() << "the display gives no window the focus";
    }

    using State = GdkModifierType;
    EXPECT_FALSE(press(keys, GDK_KEY_Control_L, State(0)));
    EXPECT_TRUE(press(keys, GDK_KEY_Tab, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(keys, GDK_KEY_Shift_L, GDK_CONTROL_MASK));
    EXPECT_TRUE(press(keys, GDK_KEY_ISO_Left_Tab, State(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    release(keys, GDK_KEY_Shift_L, State(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    release(keys, GDK_KEY_Control_L, GDK_CONTROL_MASK);
    EXPECT_TRUE(press(keys, GDK_KEY_n, State(GDK_CONTROL_MASK | GDK_ALT_MASK)));
    EXPECT_FALSE(press(keys, GDK_KEY_a, State(0)));

    EXPECT_EQ(calls,
              (std::vector<std::string>{"controlTab", "controlTab(reverse)", "controlReleased",
                                        "shortcut Ctrl+Alt+N", "shortcut a"}));
    window.destroy();
}

TEST_F(KeyEventCaptureViewGuiTests, AnInactiveWindowLetsEveryKeyThrough)
{
    Gtk::Window window; // never presented, so never active
    const auto before = captureKeyControllers(window);
    KeyEventCaptureView view(window, recordingCallbacks());
    GtkEventController* keys = addedController(before, captureKeyControllers(window));
    ASSERT_TRUE(keys);

    EXPECT_FALSE(press(keys, GDK_KEY_Tab, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(keys, GDK_KEY_t, GDK_CONTROL_MASK));
    EXPECT_TRUE(calls.empty());
}

TEST_F(KeyEventCaptureViewGuiTests, TheControllerLeavesWithTheView)
{
    Gtk::Window window;
    const auto before = captureKeyControllers(window);
    {
        KeyEventCaptureView view(window, recordingCallbacks());
        EXPECT_EQ(captureKeyControllers(window).size(), before.size() + 1);
    }
    EXPECT_EQ(captureKeyControllers(window), before);
}

TEST_F(KeyEventCaptureViewGuiTests, AViewMayOutliveTheWindowsDestruction)
{
    // A critical from GTK (a controller removed from a widget that is gone) fails here.
    const GLogLevelFlags fatal =
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL));
    {
        auto window = std::make_unique<Gtk::Window>();
        KeyEventCaptureView view(*window, recordingCallbacks());
        window->destroy();
        window.reset();
    }
    g_log_set_always_fatal(fatal);
}

} // namespace
} // namespace tavrin
