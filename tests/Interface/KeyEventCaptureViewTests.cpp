/*
 * Checks the plain functions that turn GDK keyvals and modifier masks into key names, KeyEvent
 * values and shortcut bindings, without opening a window. The three tests follow the translation
 * upwards: first the name of a key, then the event with its modifiers, then the binding and the
 * text shown for it. Each runs a table of cases and labels failures with GDK's name for the key.
 */
#include "Interface/KeyEventCaptureView.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

using M = ShortcutModifier;

// Different keyvals may share a name: Return and the keypad's Enter are both "return", and
// ISO_Left_Tab is "tab". Letters are lower-cased, but exclam stays "!", because a keyval alone
// does not tell which key Shift was applied to.
TEST(KeyEventCaptureViewTests, KeyvalsGetTheirShortcutNames)
{
    struct Case {
        unsigned keyval;
        std::string key;
    };
    // The Cyrillic row starts from a capital and expects the small Cyrillic letter, which looks
    // like a Latin e but is a different string.
    const std::vector<Case> cases{
        {GDK_KEY_Return, "return"},
        {GDK_KEY_KP_Enter, "return"},
        {GDK_KEY_Tab, "tab"},
        {GDK_KEY_ISO_Left_Tab, "tab"}, // Shift+Tab
        {GDK_KEY_Escape, "escape"},
        {GDK_KEY_Left, "left"},
        {GDK_KEY_Right, "right"},
        {GDK_KEY_Up, "up"},
        {GDK_KEY_Down, "down"},
        {GDK_KEY_n, "n"},
        {GDK_KEY_N, "n"}, // Shift applied, then lower-cased
        {GDK_KEY_1, "1"},
        {GDK_KEY_exclam, "!"},
        {GDK_KEY_backslash, "\\"},
        {GDK_KEY_grave, "`"},
        {GDK_KEY_comma, ","},
        {GDK_KEY_equal, "="},
        {GDK_KEY_bracketright, "]"},
        {GDK_KEY_Cyrillic_IE, "е"},
        {GDK_KEY_F5, "f5"},
        {GDK_KEY_Home, "home"},
        {GDK_KEY_BackSpace, "backspace"},
        {GDK_KEY_Delete, "delete"},
        {GDK_KEY_space, " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcutKey(c.keyval), c.key) << gdk_keyval_name(c.keyval);
    }
}

// The event must describe the modifiers after the key took effect, while GDK reports them before.
// Pressing Shift_L with state 0 gives shift true, and releasing Shift_R with GDK_SHIFT_MASK set
// gives shift false.
TEST(KeyEventCaptureViewTests, ModifierKeysChangeTheStateTheyArePressedIn)
{
    struct Case {
        KeyEvent::Type type;
        unsigned keyval;
        unsigned state; // as GDK reports it: before the event
        KeyEvent::ModifierKey modifierKey;
        bool control, alt, super, shift;
    };
    using T = KeyEvent::Type;
    using K = KeyEvent::ModifierKey;
    // Caps Lock counts as a modifier key of the kind `other` and sets none of the four flags, and
    // GDK_LOCK_MASK in the state is ignored. ISO_Left_Tab is no modifier, so its state passes
    // through as it is.
    const std::vector<Case> cases{
        {T::keyDown, GDK_KEY_Shift_L, 0, K::shift, false, false, false, true},
        {T::keyUp, GDK_KEY_Shift_R, GDK_SHIFT_MASK, K::shift, false, false, false, false},
        {T::keyDown, GDK_KEY_Control_R, GDK_SHIFT_MASK, K::control, true, false, false, true},
        {T::keyUp, GDK_KEY_Control_L, GDK_CONTROL_MASK, K::control, false, false, false, false},
        {T::keyDown, GDK_KEY_Alt_L, 0, K::alt, false, true, false, false},
        {T::keyDown, GDK_KEY_Super_L, 0, K::super, false, false, true, false},
        {T::keyDown, GDK_KEY_Caps_Lock, GDK_CONTROL_MASK, K::other, true, false, false, false},
        {T::keyDown, GDK_KEY_ISO_Left_Tab, GDK_CONTROL_MASK | GDK_SHIFT_MASK, K::none, true, false,
         false, true},
        {T::keyDown, GDK_KEY_a, GDK_ALT_MASK | GDK_SUPER_MASK | GDK_LOCK_MASK, K::none, false, true,
         true, false},
    };
    for (const Case& c : cases) {
        // The time is handed on unchanged, so a fixed 1.5 does for every case.
        const KeyEvent event = keyEventFromGdk(c.type, c.keyval, c.state, 1.5);
        const std::string name = gdk_keyval_name(c.keyval);
        EXPECT_EQ(event.modifierKey, c.modifierKey) << name;
        EXPECT_EQ(event.control, c.control) << name;
        EXPECT_EQ(event.alt, c.alt) << name;
        EXPECT_EQ(event.super, c.super) << name;
        EXPECT_EQ(event.shift, c.shift) << name;
        EXPECT_EQ(event.timestamp, 1.5);
    }
}

// The modifiers change names on the way: GDK's Control becomes `command`, Super becomes `control`
// and Alt becomes `option`. The display text reverses this, so a binding with `command` is shown
// as Ctrl and one with `control` as Super.
TEST(KeyEventCaptureViewTests, GdkChordsNameTheBindingsTheyAreShownAs)
{
    struct Case {
        unsigned keyval;
        unsigned state;
        std::optional<ShortcutBinding> binding;
    };
    // No binding comes from a plain letter, and Caps Lock does not count as a modifier that makes
    // one. Ctrl+Space gives none either, although the space key has a name.
    const std::vector<Case> cases{
        {GDK_KEY_t, GDK_CONTROL_MASK, ShortcutBinding("t", {M::command})},
        {GDK_KEY_T, GDK_CONTROL_MASK | GDK_SHIFT_MASK,
         ShortcutBinding("t", {M::command, M::shift})},
        {GDK_KEY_Left, GDK_SUPER_MASK | GDK_SHIFT_MASK,
         ShortcutBinding("left", {M::control, M::shift})},
        {GDK_KEY_n, GDK_CONTROL_MASK | GDK_ALT_MASK, ShortcutBinding("n", {M::command, M::option})},
        {GDK_KEY_comma, GDK_CONTROL_MASK | GDK_SUPER_MASK,
         ShortcutBinding(",", {M::command, M::control})},
        {GDK_KEY_a, 0, std::nullopt},
        {GDK_KEY_a, GDK_LOCK_MASK, std::nullopt},
        {GDK_KEY_space, GDK_CONTROL_MASK, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcutBinding(c.keyval, c.state), c.binding) << gdk_keyval_name(c.keyval);
    }
    // What a person presses is what the settings show.
    EXPECT_EQ(shortcutBinding(GDK_KEY_T, GDK_CONTROL_MASK | GDK_SHIFT_MASK)->displayText(),
              "Ctrl+Shift+T");
    EXPECT_EQ(shortcutBinding(GDK_KEY_Left, GDK_SUPER_MASK | GDK_SHIFT_MASK)->displayText(),
              "Super+Shift+Left");
}

} // namespace
} // namespace tavrin
