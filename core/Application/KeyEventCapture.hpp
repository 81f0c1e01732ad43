#pragma once

// The few key gestures a window recognises before any view sees the key: a double
// press of Shift, Control-Tab held to cycle tabs until Control is let go, Escape, and
// every other key press that may be a shortcut. This class only decides; the window's
// key controller feeds it events and the callbacks say what a gesture does.

#include "Domain/ShortcutCatalog.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// A key event as the window saw it, in the toolkit-free form the capture and the
// shortcut dispatch work on. The modifier fields name physical keys.
struct KeyEvent {
    enum class Type { keyDown, keyUp };
    // Which modifier key the event itself is of. `other` covers the modifier keys that
    // are never a gesture of their own (Caps Lock, AltGr, ...).
    enum class ModifierKey { none, control, shift, alt, super, other };

    Type type = Type::keyDown;
    // The shortcut name of the key: "return", "tab", "escape", "left", "right", "up",
    // "down", else the character the key types without Shift, lower-cased, or the
    // lower-cased key name of a key that types none ("f5"). Empty when unknown.
    std::string key;
    ModifierKey modifierKey = ModifierKey::none;
    // Modifier keys held once this event has taken effect (a Shift press has `shift`).
    bool control = false;
    bool alt = false;
    bool super = false;
    bool shift = false;
    double timestamp = 0; // seconds on a steady clock

    bool isModifierKey() const { return modifierKey != ModifierKey::none; }
    // The chord as a shortcut binding: Ctrl is "command", Super "control", Alt "option",
    // Shift "shift". Nothing for a key without a name or a chord without a modifier.
    std::optional<ShortcutBinding> shortcutBinding() const;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyEventCapture {
public:
    // Two lone Shift taps whose presses are closer than this are a double Shift.
    static constexpr double doubleShiftInterval = 0.4;

    struct Callbacks {
        std::function<void()> onDoubleShift;
        std::function<bool()> shouldHandleDoubleShift;
        std::function<void(bool reverse)> onControlTab;
        std::function<bool(bool reverse)> shouldHandleControlTab;
        std::function<void()> onControlReleased;
        std::function<bool()> onEscape;                         // true: Escape was used up
        std::function<bool(const KeyEvent&)> onKeyDownShortcut; // true: used up as a shortcut
    };

    explicit KeyEventCapture(Callbacks callbacks);

    // Feeds one event of the window while it is the active window. Returns true when the
    // event is used up and must reach no view.
    bool handle(const KeyEvent& event);

    bool isControlTabbing() const { return isControlTabbing_; }

private:
    void noteModifiers(const KeyEvent& event);
    void noteShiftGesture(const KeyEvent& event);
    // A lone tap of Shift that began at `now`: the second within the interval is a double
    // Shift.
    void handleShiftPressed(double now);
    void endControlTabbing();

    Callbacks callbacks_;
    // The press time of the last lone Shift tap, while a second may still follow.
    std::optional<double> lastShiftDown_;
    // The press time of a Shift key held now that is still alone.
    std::optional<double> shiftTapStart_;
    bool isShiftKeyDown_ = false;
    bool isControlTabbing_ = false;
    bool isControlDown_ = false;
};

} // namespace tavrin
