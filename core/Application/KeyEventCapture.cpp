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

// Every event carries the modifier state, so the capture follows Control and Shift
// from all of them: a release it never saw (the key let go over another window) still
// ends a Control-Tab cycle at the next event.
void KeyEventCapture::noteModifiers(const KeyEvent& event)
{
    if (isControlDown_ && !event.control) {
        endControlTabbing();
    }
    isControlDown_ = event.control;
    if (event.shift && !isShiftDown_) {
        handleShiftPressed(event.timestamp);
    }
    isShiftDown_ = event.shift;
}

void KeyEventCapture::handleShiftPressed(double now)
{
    if (lastShiftDown_ && now >= *lastShiftDown_ && now - *lastShiftDown_ < doubleShiftInterval) {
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
