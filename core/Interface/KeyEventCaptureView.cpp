#include "Interface/KeyEventCaptureView.hpp"

#include "Support/Text.hpp"

#include <deque>

namespace tavrin {

std::string shortcutKey(unsigned keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return "return";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        return "tab";
    case GDK_KEY_Escape:
        return "escape";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return "left";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return "right";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return "up";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return "down";
    default:
        break;
    }
    const char32_t character = gdk_keyval_to_unicode(keyval);
    if (character >= 0x20 && character != 0x7f && !(character >= 0x80 && character < 0xa0)) {
        return text::lowercased(text::fromCodePoints(std::u32string(1, character)));
    }
    // Keys that type nothing printable (F5, Home, Delete) go by their key name, so a
    // binding typed as "Ctrl+F5" can match.
    if (const char* name = gdk_keyval_name(keyval)) {
        return text::lowercased(name);
    }
    return {};
}

KeyEvent::ModifierKey modifierKey(unsigned keyval)
{
    switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return KeyEvent::ModifierKey::control;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return KeyEvent::ModifierKey::shift;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return KeyEvent::ModifierKey::alt;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
        return KeyEvent::ModifierKey::super;
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_Hyper_L:
    case GDK_KEY_Hyper_R:
    case GDK_KEY_Caps_Lock:
    case GDK_KEY_Shift_Lock:
    case GDK_KEY_Num_Lock:
    case GDK_KEY_ISO_Level3_Shift:
    case GDK_KEY_ISO_Level3_Latch:
    case GDK_KEY_ISO_Level3_Lock:
    case GDK_KEY_ISO_Level5_Shift:
    case GDK_KEY_ISO_Level5_Latch:
    case GDK_KEY_ISO_Level5_Lock:
    case GDK_KEY_ISO_Group_Shift:
    case GDK_KEY_ISO_Group_Latch:
    case GDK_KEY_ISO_Group_Lock:
    case GDK_KEY_ISO_Next_Group:
    case GDK_KEY_ISO_Prev_Group:
    case GDK_KEY_ISO_First_Group:
    case GDK_KEY_ISO_Last_Group:
        return KeyEvent::ModifierKey::other;
    default:
        return KeyEvent::ModifierKey::none;
    }
}

unsigned keyvalIgnoringShift(GdkDisplay* display, unsigned keycode, unsigned gdkState,
                             int layout, unsigned keyval)
{
    // Shift is a modifier of the binding, not part of the key's name: with it the key
    // would type another character ("|", "~") and the catalog's Shift chords on
    // punctuation could never be pressed.
    if (!display || keycode == 0 || (gdkState & GDK_SHIFT_MASK) == 0) {
        return keyval;
    }
    guint unshifted = 0;
    const auto state = static_cast<GdkModifierType>(gdkState & ~GDK_SHIFT_MASK);
    if (!gdk_display_translate_key(display, keycode, state, layout, &unshifted, nullptr, nullptr,
                                   nullptr) ||
        unshifted == 0 || unshifted == GDK_KEY_VoidSymbol) {
        return keyval;
    }
    return unshifted;
}

KeyEvent keyEventFromGdk(KeyEvent::Type type, unsigned keyval, unsigned gdkState, double timestamp)
{
    KeyEvent event;
    event.type = type;
    event.key = shortcutKey(keyval);
    event.modifierKey = modifierKey(keyval);
    event.control = (gdkState & GDK_CONTROL_MASK) != 0;
    event.alt = (gdkState & GDK_ALT_MASK) != 0;
    event.super = (gdkState & GDK_SUPER_MASK) != 0;
    event.shift = (gdkState & GDK_SHIFT_MASK) != 0;
    event.timestamp = timestamp;

    // GDK reports the state from before the event; a modifier key's own press or
    // release is what changes it.
    const bool pressed = type == KeyEvent::Type::keyDown;
    switch (event.modifierKey) {
    case KeyEvent::ModifierKey::control:
        event.control = pressed;
        break;
    case KeyEvent::ModifierKey::shift:
        event.shift = pressed;
        break;
    case KeyEvent::ModifierKey::alt:
        event.alt = pressed;
        break;
    case KeyEvent::ModifierKey::super:
        event.super = pressed;
        break;
    case KeyEvent::ModifierKey::none:
    case KeyEvent::ModifierKey::other:
        break;
    }
    return event;
}

namespace {

// Event times are server milliseconds; a synthesized event has none.
double eventSeconds(guint32 milliseconds)
{
    if (milliseconds == GDK_CURRENT_TIME) {
        return static_cast<double>(g_get_monotonic_time()) / 1e6;
    }
    return static_cast<double>(milliseconds) / 1000.0;
}

} // namespace

KeyEvent keyEventFromGdk(GdkEvent* event)
{
    const auto type = gdk_event_get_event_type(event) == GDK_KEY_RELEASE ? KeyEvent::Type::keyUp
                                                                         : KeyEvent::Type::keyDown;
    const unsigned state = gdk_event_get_modifier_state(event);
    const unsigned keyval = keyvalIgnoringShift(
        gdk_event_get_display(event), gdk_key_event_get_keycode(event), state,
        static_cast<int>(gdk_key_event_get_layout(event)), gdk_key_event_get_keyval(event));
    return keyEventFromGdk(type, keyval, state, eventSeconds(gdk_event_get_time(event)));
}

std::optional<ShortcutBinding> shortcutBinding(unsigned keyval, unsigned gdkState)
{
    return keyEventFromGdk(KeyEvent::Type::keyDown, keyval, gdkState, 0).shortcutBinding();
}

std::optional<ShortcutBinding> shortcutBinding(GdkEvent* event)
{
    KeyEvent keyEvent = keyEventFromGdk(event);
    keyEvent.type = KeyEvent::Type::keyDown;
    return keyEvent.shortcutBinding();
}

struct KeyEventCaptureView::Implementation {
    Implementation(Gtk::Window& window, KeyEventCapture::Callbacks callbacks)
        : window(window), capture(std::move(callbacks)),
          controller(Gtk::EventControllerKey::create())
    {
        controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        controller->signal_key_pressed().connect(
            [this](guint keyval, guint keycode, Gdk::ModifierType state) {
                return deliver(KeyEvent::Type::keyDown, keyval, keycode, state);
            },
            false);
        controller->signal_key_released().connect(
            [this](guint keyval, guint keycode, Gdk::ModifierType state) {
                deliver(KeyEvent::Type::keyUp, keyval, keycode, state);
            },
            false);
        window.add_controller(controller);
    }

    ~Implementation()
    {
        // A window destroyed first has already let go of its controllers. One whose C++
        // window is gone while GTK still holds it (a closed browser window under a page's
        // dialog) keeps them: asked through the C++ controller, glibmm would try to wrap
        // that window anew.
        GtkEventController* own = GTK_EVENT_CONTROLLER(controller->gobj());
        if (GtkWidget* attached = gtk_event_controller_get_widget(own)) {
            gtk_widget_remove_controller(attached, own);
        }
        for (const SeenEvent& seen : seenEvents) {
            gdk_event_unref(seen.event);
        }
    }

    // A key event the capture has handled already. A web view that does not use a key
    // hands the same event to the window once more, later and with its first time stamp;
    // counted twice, one Shift tap became a double Shift. A copy is known by the event
    // itself or by its kind, key, state and server time, which no second real key event
    // shares.
    struct SeenEvent {
        GdkEvent* event;
        GdkEventType type;
        guint keycode;
        GdkModifierType state;
        guint32 time;
    };
    static constexpr std::size_t seenEventCount = 64;

    bool isRepeatedDelivery(GdkEvent* event)
    {
        if (!event) {
            return false;
        }
        const SeenEvent current{event, gdk_event_get_event_type(event),
                                gdk_key_event_get_keycode(event),
                                gdk_event_get_modifier_state(event), gdk_event_get_time(event)};
        for (const SeenEvent& seen : seenEvents) {
            if (seen.event == event ||
                (current.time != GDK_CURRENT_TIME && seen.type == current.type &&
                 seen.keycode == current.keycode && seen.state == current.state &&
                 seen.time == current.time)) {
                return true;
            }
        }
        seenEvents.push_back(current);
        gdk_event_ref(event);
        if (seenEvents.size() > seenEventCount) {
            gdk_event_unref(seenEvents.front().event);
            seenEvents.pop_front();
        }
        return false;
    }

    bool deliver(KeyEvent::Type type, guint keyval, guint keycode, Gdk::ModifierType state)
    {
        // Keys of a window that is not the active one are not ours to take.
        if (!window.is_active()) {
            return false;
        }
        auto* gtkController = GTK_EVENT_CONTROLLER(controller->gobj());
        GdkEvent* event = gtk_event_controller_get_current_event(gtkController);
        if (isRepeatedDelivery(event)) {
            return false;
        }
        const int layout = event ? static_cast<int>(gdk_key_event_get_layout(event)) : 0;
        const auto gdkState = static_cast<unsigned>(state);
        const unsigned key = keyvalIgnoringShift(gtk_widget_get_display(GTK_WIDGET(window.gobj())),
                                                 keycode, gdkState, layout, keyval);
        const double timestamp = eventSeconds(controller->get_current_event_time());
        return capture.handle(keyEventFromGdk(type, key, gdkState, timestamp));
    }

    Gtk::Window& window;
    KeyEventCapture capture;
    Glib::RefPtr<Gtk::EventControllerKey> controller;
    std::deque<SeenEvent> seenEvents;
};

KeyEventCaptureView::KeyEventCaptureView(Gtk::Window& window, KeyEventCapture::Callbacks callbacks)
    : implementation_(std::make_unique<Implementation>(window, std::move(callbacks)))
{
}

KeyEventCaptureView::~KeyEventCaptureView() = default;

const KeyEventCapture& KeyEventCaptureView::capture() const
{
    return implementation_->capture;
}

} // namespace tavrin
