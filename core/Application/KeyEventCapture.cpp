#include "Application/KeyEventCapture.hpp"

namespace tavrin {

std::optional<ShortcutBinding> KeyEvent::shortcutBinding() const
{
    std::vector<ShortcutModifier> modifiers;
    if (control) {
        modifiers.push_back(ShortcutModifier::command);
    }
    if (super) {
        modifiers.push_back(ShortcutModifier::control);
    }
    if (alt) {
        modifiers.push_back(ShortcutModifier::option);
    }
    if (shift) {
        modifiers.push_back(ShortcutModifier::shift);
    }
    if (key.empty() || modifiers.empty()) {
        return std::nullopt;
    }
    ShortcutBinding binding(key, std::move(modifiers));
    if (binding.isEmpty()) { // a blank key such as the space bar trims to nothing
        return std::nullopt;
    }
    return binding;
}

KeyEventCapture::KeyEventCapture(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

void KeyEventCapture::endControlTabbing()
{
    isControlDown_ = false;
    if (isControlTabbing_) {
        isControlTabbing_ = false;
        if (callbacks_.onControlReleased) {
            callbacks_.onControlReleased();
        }
    }
}

// Every event carries the modifier state, so the capture follows Control from all of
// them: a release it never saw (the key let go over another window) still ends a
// Control-Tab cycle at the next event.
void KeyEventCapture::noteModifiers(const KeyEvent& event)
{
    if (isControlDown_ && !event.control) {
        endControlTabbing();
    }
    isControlDown_ = event.control;
}

// A double Shift is two taps of Shift alone: pressed with no other modifier held,
// released with no other key pressed or let go meanwhile, and the second pressed within
// the interval of the first. Any other key between them (a capital typed, a chord such as
// Ctrl+Shift+S, Shift held while typing) ends the pair. Only the Shift keys' own events
// count, never the Shift state that other events carry.
void KeyEventCapture::noteShiftGesture(const KeyEvent& event)
{
    // Another key's event tells whether Shift is held: a release the window never got
    // (the key let go while the keys went elsewhere) would otherwise make every later
    // press of Shift look like the held key's repeat, and no double Shift would count.
    if (event.modifierKey != KeyEvent::ModifierKey::shift && !event.shift) {
        isShiftKeyDown_ = false;
    }
    if (event.modifierKey != KeyEvent::ModifierKey::shift) {
        shiftTapStart_.reset();
        lastShiftDown_.reset();
        return;
    }
    if (event.type == KeyEvent::Type::keyDown) {
        if (isShiftKeyDown_) {
            return; // the key's own repeat while held
        }
        isShiftKeyDown_ = true;
        if (event.control || event.alt || event.super) {
            shiftTapStart_.reset();
            lastShiftDown_.reset();
            return;
        }
        shiftTapStart_ = event.timestamp;
        return;
    }
    isShiftKeyDown_ = false;
    if (!shiftTapStart_) {
        return;
    }
    const double pressed = *shiftTapStart_;
    shiftTapStart_.reset();
    handleShiftPressed(pressed);
}

void KeyEventCapture::handleShiftPressed(double now)
{
    // Two taps never share a time stamp: one that does is the same tap seen again.
    if (lastShiftDown_ && now > *lastShiftDown_ && now - *lastShiftDown_ < doubleShiftInterval) {
        lastShiftDown_.reset();
        if (!callbacks_.shouldHandleDoubleShift || callbacks_.shouldHandleDoubleShift()) {
            if (callbacks_.onDoubleShift) {
                callbacks_.onDoubleShift();
            }
        }
        return;
    }
    lastShiftDown_ = now;
}

bool KeyEventCapture::handle(const KeyEvent& event)
{
    noteModifiers(event);
    noteShiftGesture(event);

    if (event.isModifierKey()) {
        // Modifier keys are never used up and never offered as shortcuts.
        if (event.type == KeyEvent::Type::keyUp &&
            event.modifierKey == KeyEvent::ModifierKey::control) {
            endControlTabbing();
        }
        return false;
    }
    if (event.type != KeyEvent::Type::keyDown) {
        return false;
    }

    if (event.key == "escape") {
        if (callbacks_.onEscape && callbacks_.onEscape()) {
            return true;
        }
    } else if (event.key == "tab" && event.control) {
        const bool reverse = event.shift;
        if (callbacks_.shouldHandleControlTab && !callbacks_.shouldHandleControlTab(reverse)) {
            return false; // left to the focused view, not offered as a shortcut
        }
        isControlDown_ = true;
        isControlTabbing_ = true;
        if (callbacks_.onControlTab) {
            callbacks_.onControlTab(reverse);
        }
        return true;
    }
    return callbacks_.onKeyDownShortcut && callbacks_.onKeyDownShortcut(event);
}

} // namespace tavrin
