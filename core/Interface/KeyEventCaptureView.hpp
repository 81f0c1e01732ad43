#pragma once

// The window's key capture on GTK: a key controller in the capture phase of the
// window, so it sees every key before any widget does, active only while the window is
// the active one. It turns GDK key events into KeyEvent values for KeyEventCapture.

#include "Application/KeyEventCapture.hpp"

#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Window;
}
typedef struct _GdkEvent GdkEvent;
typedef struct _GdkDisplay GdkDisplay;

namespace tavrin {

// The shortcut name of a GDK keyval: "return", "tab" (Shift+Tab arrives as
// ISO_Left_Tab and is the same key), "escape", "left", "right", "up", "down", else the
// character it types, lower-cased, else its lower-cased key name ("f5"). Empty for
// keyvals without either.
std::string shortcutKey(unsigned keyval);
// Which modifier key a keyval is, `none` for ordinary keys.
KeyEvent::ModifierKey modifierKey(unsigned keyval);
// The keyval the same physical key gives without Shift in the event's layout: Ctrl,
// Shift and the backslash key arrive as "bar" but are shown, and bound, as Shift and
// the backslash.
// `keyval` itself when Shift is not held or the key cannot be translated (keycode 0).
unsigned keyvalIgnoringShift(GdkDisplay* display, unsigned keycode, unsigned gdkState,
                             int layout, unsigned keyval);
// A key event from the keyval and the GDK modifier state of the event (which GDK gives
// as it was before the event): Ctrl, Alt, Super and Shift as held afterwards.
KeyEvent keyEventFromGdk(KeyEvent::Type type, unsigned keyval, unsigned gdkState, double timestamp);
// The same from a GDK key press or release event, named by its key without Shift.
KeyEvent keyEventFromGdk(GdkEvent* event);
// The binding a key chord names: Ctrl is "command", Super "control", Alt "option",
// Shift "shift". Nothing for a key without a name or without a modifier.
std::optional<ShortcutBinding> shortcutBinding(unsigned keyval, unsigned gdkState);
// The same from a GDK key press event, named by its key without Shift.
std::optional<ShortcutBinding> shortcutBinding(GdkEvent* event);

class KeyEventCaptureView {
public:
    // Attaches to the window; the view must not outlive it.
    KeyEventCaptureView(Gtk::Window& window, KeyEventCapture::Callbacks callbacks);
    ~KeyEventCaptureView();

    KeyEventCaptureView(const KeyEventCaptureView&) = delete;
    KeyEventCaptureView& operator=(const KeyEventCaptureView&) = delete;

    const KeyEventCapture& capture() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
