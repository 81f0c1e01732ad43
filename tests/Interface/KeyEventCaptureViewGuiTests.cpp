/*
 * Exercises KeyEventCaptureView on live GTK windows: which keys it consumes, which callbacks it
 * runs, and how it behaves when view and window go away in different orders. The fixture puts a
 * view on a window and finds the key controller it added by comparing the window's controllers
 * before and after. Most tests then emit that controller's signals directly, while the last one
 * sends real input through xdotool to a web page. The callbacks append to one shared list of
 * strings, so a test checks the order of the calls as well as their content. Tests that expect
 * keys to be captured must first make the window active.
 */
#include "Interface/KeyEventCaptureView.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <gtkmm.h>
#include <gtkmm/init.h>
#include <memory>
#include <webkit/webkit.h>

namespace tavrin {
namespace {

// Each test gets a fresh fixture, so `calls` starts empty. The callbacks hold a pointer to the
// fixture, so a view built with them must be destroyed before the fixture is. The tests keep their
// views as locals, which ensures that.
class KeyEventCaptureViewGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // gtk_init_check reports a missing display instead of ending the process. The assertion
        // then leaves this function before gtkmm is set up.
        ASSERT_TRUE(gtk_init_check()) << "no display";
        // There is no Gtk::Application here to set up gtkmm, so its type wrappers have to be
        // registered by hand before the first Gtk::Window is made.
        Gtk::init_gtkmm_internals();
    }

    // Both should-handle questions are answered with true, so the capture is never held back by
    // its owner and the recorded calls depend on the keys alone. onEscape declines the key and
    // records nothing.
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
                    // A key without a binding is recorded under its plain name, so the list also
                    // shows keys that were offered and declined. Ctrl+Alt+N gives "shortcut
                    // Ctrl+Alt+N" and returns true, while a plain a gives "shortcut a" and returns
                    // false.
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
            // g_list_model_get_item hands over a reference, which is dropped at the end of each
            // round. The pointers returned are therefore borrowed: they stay valid only while the
            // window, or someone else, holds the controllers.
            auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, index));
            if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
                gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
                found.push_back(controller);
            }
            g_object_unref(controller);
        }
        // The list model from gtk_widget_observe_controllers belongs to the caller too.
        g_object_unref(controllers);
        return found;
    }

    // The controller a view added to the window.
    static GtkEventController* addedController(const std::vector<GtkEventController*>& before,
                                               const std::vector<GtkEventController*>& after)
    {
        for (GtkEventController* controller : after) {
            // Compares by identity, since GTK's own capture controller has the same type and phase
            // as the added one. The result is null when nothing was added.
            if (std::find(before.begin(), before.end(), controller) == before.end()) {
                return controller;
            }
        }
        return nullptr;
    }

    // Delivers a key the way the controller's own event handling does.
    static bool press(GtkEventController* controller, guint keyval, GdkModifierType state,
                      guint keycode = 0)
    {
        gboolean handled = FALSE;
        // The signal takes the keyval before the keycode. The arguments go through C varargs, so
        // their types must match the signal's exactly, and the handler's answer comes back through
        // the last pointer.
        g_signal_emit_by_name(controller, "key-pressed", keyval, keycode, state, &handled);
        return handled;
    }

    // The hardware keycode that types `keyval` without Shift in the first layout, or 0.
    static guint keycodeOf(GdkDisplay* display, guint keyval)
    {
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        guint found = 0;
        if (gdk_display_map_keyval(display, keyval, &keys, &count)) {
            for (int index = 0; index < count; ++index) {
                // Level 0 is the key without Shift. On a US layout the backslash key has backslash
                // at level 0 and bar at level 1, so asking for bar finds no match on that key.
                if (keys[index].group == 0 && keys[index].level == 0) {
                    found = keys[index].keycode;
                    break;
                }
            }
            // GDK allocates the array only when the lookup succeeds, and the caller frees it.
            g_free(keys);
        }
        return found;
    }
    static void release(GtkEventController* controller, guint keyval, GdkModifierType state)
    {
        // The unsigned suffix matters: a varargs call converts nothing, and the signal expects a
        // guint keycode.
        g_signal_emit_by_name(controller, "key-released", keyval, 0u, state);
    }

    // Puts a recording capture view on `window`; `keys` is the key controller it added.
    std::unique_ptr<KeyEventCaptureView> attachCapture(Gtk::Window& window,
                                                       GtkEventController*& keys)
    {
        // This list has to be taken before the view is built, or the new controller would be in
        // both lists and `keys` would end up null.
        const auto before = captureKeyControllers(window);
        auto view = std::make_unique<KeyEventCaptureView>(window, recordingCallbacks());
        keys = addedController(before, captureKeyControllers(window));
        return view;
    }

    // Shows the window and waits until it is active; false (window gone) when the
    // display never gives it the focus.
    static bool presentActive(Gtk::Window& window)
    {
        window.present();
        // Activation comes from the display some time after present(), so the main loop must run
        // while waiting. Callers skip their test on false, because an inactive window captures
        // nothing.
        if (MainQueue::runUntil([&] { return window.is_active(); }, 5)) {
            return true;
        }
        window.destroy();
        return false;
    }

    // What the callbacks recorded, oldest first.
    std::vector<std::string> calls;
};

// Walks through one Ctrl+Tab session and two ordinary keys. The modifier presses themselves are
// let through and record nothing, and releasing Control while the session is open reports
// controlReleased once.
TEST_F(KeyEventCaptureViewGuiTests, TheActiveWindowsKeysReachTheCapture)
{
    Gtk::Window window;
    GtkEventController* keys = nullptr;
    const auto view = attachCapture(window, keys);
    ASSERT_TRUE(keys);
    if (!presentActive(window)) {
        GTEST_SKIP() << "the display gives no window the focus";
    }

    using State = GdkModifierType;
    // GDK gives the modifiers as they were before the event: Control_L goes down with an empty
    // state, and its release further on still carries GDK_CONTROL_MASK.
    EXPECT_FALSE(press(keys, GDK_KEY_Control_L, State(0)));
    EXPECT_TRUE(press(keys, GDK_KEY_Tab, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(keys, GDK_KEY_Shift_L, GDK_CONTROL_MASK));
    // With Shift held, GDK reports the Tab key as ISO_Left_Tab, and that must still count as
    // Ctrl+Tab in reverse.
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

// A shortcut is stored under the unshifted key, but GDK reports the shifted one:
// Ctrl+Shift+backslash arrives as bar. The test first checks the translation back through the
// hardware keycode by itself, then through a window.
TEST_F(KeyEventCaptureViewGuiTests, ShiftChordsNameTheKeyWithoutShift)
{
    GdkDisplay* display = gdk_display_get_default();
    using State = GdkModifierType;
    struct Case {
        guint unshifted;
        guint shifted; // what GDK reports with Shift held on a US layout
        State state;
        // Looked up with at() in the default bindings, so it must be an existing ID.
        const char* shortcutID;
    };
    const Case cases[] = {
        {GDK_KEY_backslash, GDK_KEY_bar, State(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "close-split"},
        {GDK_KEY_grave, GDK_KEY_asciitilde, State(GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK),
         "new-terminal"},
        {GDK_KEY_t, GDK_KEY_T, State(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "reopen-closed-tab"},
        {GDK_KEY_Tab, GDK_KEY_ISO_Left_Tab, State(GDK_SUPER_MASK | GDK_SHIFT_MASK), "previous-tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcutID);
        const guint keycode = keycodeOf(display, c.unshifted);
        if (keycode == 0) {
            GTEST_SKIP() << "the display's keyboard layout lacks the key";
        }
        guint reported = 0;
        ASSERT_TRUE(gdk_display_translate_key(display, keycode, c.state, 0, &reported, nullptr,
                                              nullptr, nullptr));
        // The expected pairs hold for a US layout only. Asking the display what the key really
        // gives makes other layouts skip the whole test instead of failing it.
        if (reported != c.shifted) {
            GTEST_SKIP() << "the display's keyboard layout is not a US layout";
        }
        const unsigned key = keyvalIgnoringShift(display, keycode, c.state, 0, c.shifted);
        EXPECT_EQ(key, c.unshifted);
        EXPECT_EQ(keyEventFromGdk(KeyEvent::Type::keyDown, key, c.state, 0).shortcutBinding(),
                  ShortcutCatalog::defaultBindingsByID().at(c.shortcutID));
        // Without Shift, or without a key to translate, the reported keyval stays.
        const State withoutShift = State(c.state & ~GDK_SHIFT_MASK);
        // 42 stands in for the reported keyval, so getting 42 back shows that no translation took
        // place.
        EXPECT_EQ(keyvalIgnoringShift(display, keycode, withoutShift, 0, 42), 42u);
        EXPECT_EQ(keyvalIgnoringShift(display, 0, c.state, 0, c.shifted), c.shifted);
        EXPECT_EQ(keyvalIgnoringShift(nullptr, keycode, c.state, 0, c.shifted), c.shifted);
    }

    // Through the window's controller, the way a real key press arrives.
    Gtk::Window window;
    GtkEventController* keys = nullptr;
    const auto view = attachCapture(window, keys);
    ASSERT_TRUE(keys);
    if (!presentActive(window)) {
        GTEST_SKIP() << "the display gives no window the focus";
    }
    // The keycode is passed this time, since the view needs it to turn bar back into backslash.
    // With the default of 0 the reported keyval would stay.
    EXPECT_TRUE(press(keys, GDK_KEY_bar, State(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                      keycodeOf(display, GDK_KEY_backslash)));
    EXPECT_EQ(calls, std::vector<std::string>{"shortcut Ctrl+Shift+\\"});
    window.destroy();
}

// Ctrl+Tab is consumed in an active window, so the false result here comes from the window's state
// and not from the key. No callback may run either, not even the one for shortcuts.
TEST_F(KeyEventCaptureViewGuiTests, AnInactiveWindowLetsEveryKeyThrough)
{
    Gtk::Window window; // never presented, so never active
    GtkEventController* keys = nullptr;
    const auto view = attachCapture(window, keys);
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
    // Comparing the whole lists shows that exactly the added controller went and that those
    // present before are still there, in the same order.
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
        // The view is still in scope here, so its destructor runs after both the GTK window and
        // the C++ object are gone.
        window.reset();
    }
    g_log_set_always_fatal(fatal);
}

TEST_F(KeyEventCaptureViewGuiTests, AViewMayOutliveItsCppWindowWhileGtkStillHoldsTheWindow)
{
    // As a browser window closed while a page's dialog stood over it: the C++ window goes
    // first, its GTK window a moment later.
    auto window = std::make_unique<Gtk::Window>();
    // The extra reference keeps the GtkWindow alive after its C++ wrapper is deleted, which
    // separates the two lifetimes.
    GtkWindow* held = GTK_WINDOW(g_object_ref(window->gobj()));
    const auto before = captureKeyControllers(*window);
    GtkEventController* added = nullptr;
    {
        // Declared outside the view's scope, so that warnings raised by the view's destructor are
        // counted too.
        const testing::WarningCount count;
        {
            KeyEventCaptureView view(*window, recordingCallbacks());
            added = addedController(before, captureKeyControllers(*window));
            ASSERT_NE(added, nullptr);
            // The lists hold borrowed pointers, so the test needs its own reference to ask the
            // controller about its widget after the view has gone.
            g_object_ref(added);
            window.reset();
        }
        EXPECT_EQ(count.warnings(), 0);
    }
    // The window is still held at this point, so a null widget means the controller was really
    // detached and did not just lose a window that was freed.
    EXPECT_EQ(gtk_event_controller_get_widget(added), nullptr);
    g_object_unref(added);
    g_object_unref(held);
}

// How many F9 releases the page has seen, or -1 while it cannot tell.
int pageMarkers(WebKitWebView* view)
{
    int answer = -1;
    bool done = false;
    struct Reply {
        int* answer;
        bool* done;
    } reply{&answer, &done};
    webkit_web_view_evaluate_javascript(
        view, "window.markers", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Reply*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                if (jsc_value_is_number(value)) {
                    *out->answer = jsc_value_to_int32(value);
                }
                g_object_unref(value);
            }
            *out->done = true;
        },
        &reply);
    MainQueue::runUntil([&] { return done; }, 10);
    return answer;
}

// Real key presses on a focused page: the page sees every key and hands back those it
// does not use, yet the capture counts each key once, and only two lone taps of Shift
// within the interval are a double Shift.
TEST_F(KeyEventCaptureViewGuiTests, OnlyTwoLoneShiftTapsOnAPageAreADoubleShift)
{
    // xdotool moves the pointer and types on the whole display, so the test goes on only where
    // onOwnDisplay allows it.
    if (!testing::onOwnDisplay()) {
        return;
    }
    Gtk::Window window;
    window.set_default_size(640, 400);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(window.gobj(), GTK_WIDGET(view));
    bool loaded = false;
    // Connected before the load starts, so that the finished event cannot be missed.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             *static_cast<bool*>(data) = true;
                         }
                     }),
                     &loaded);
    webkit_web_view_load_html(view,
                              "<body><p>Plain text, no field.</p><script>window.markers = 0;"
                              "addEventListener('keyup', e => { if (e.key === 'F9') "
                              "window.markers++; });</script></body>",
                              "http://localhost/");
    GtkEventController* keys = nullptr;
    const auto capture = attachCapture(window, keys);
    if (!presentActive(window)) {
        GTEST_SKIP() << "the display gives no window the focus";
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return loaded; }, 20));
    // Keys go to the focused widget. Without this the page would not receive them, and the path
    // where it hands unused keys back would go untested.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(view)); }, 5));
    const std::string target = "--window " + std::to_string(testing::xWindowID(window));
    ASSERT_TRUE(testing::xdotool("mousemove " + target + " 320 200"));

    // The expected number is per case. Typing a capital or a dollar sign also presses Shift, but
    // with another key in between, so those cases must give 0.
    struct Case {
        const char* name;
        std::vector<std::string> steps; // xdotool arguments, one run each
        int doubleShifts;
    };
    const std::vector<Case> cases{
        {"one tap of Shift", {"key Shift_L"}, 0},
        {"a chord with no gap", {"key ctrl+shift+s", "key ctrl+shift+s"}, 0},
        {"capitals at 30 ms", {"type --delay 30 'Echo $HOME AB'"}, 0},
        {"capitals at 60 ms", {"type --delay 60 'HELLO World'"}, 0},
        {"capitals at 120 ms", {"type --delay 120 'echo $HOME'"}, 0},
        {"Shift held while typing", {"keydown Shift_L", "type --delay 40 abc", "keyup Shift_L"}, 0},
        {"Shift tapped then a capital", {"key --delay 80 Shift_L shift+a"}, 0},
        {"two lone taps", {"key --delay 80 Shift_L Shift_L"}, 1},
        {"two lone taps with the right Shift", {"key --delay 80 Shift_R Shift_R"}, 1},
    };
    int markers = pageMarkers(view);
    ASSERT_GE(markers, 0);
    for (const Case& c : cases) {
        // Drops what the previous case and its F9 marker recorded.
        calls.clear();
        for (const std::string& step : c.steps) {
            ASSERT_TRUE(testing::xdotool(step)) << c.name;
        }
        // The page has seen everything once it sees the marker, and its answers about
        // the keys before it come back first.
        ASSERT_TRUE(testing::xdotool("key F9"));
        ++markers;
        // The page counts F9 on key up, after every earlier key. Each check runs a new evaluation
        // with its own main loop inside this one, and an answer of -1 simply keeps the wait going.
        ASSERT_TRUE(MainQueue::runUntil([&] { return pageMarkers(view) >= markers; }, 20))
            << c.name;
        // The condition is never true, so this just runs the main loop for the given time and lets
        // late events reach the capture before counting.
        MainQueue::runUntil([] { return false; }, 0.2);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "doubleShift"), c.doubleShifts) << c.name;
        // Lone taps a second apart never pair with the next case's.
        MainQueue::runUntil([] { return false; }, KeyEventCapture::doubleShiftInterval + 0.1);
    }
    window.destroy();
}

} // namespace
} // namespace tavrin
