#pragma once

// The window model's operations the chrome calls that belong to the palette, shortcut,
// command and library work: the one place the chrome reaches them, so the views read
// the same whichever of those operations the model already offers.

#include "Application/KeyEventCapture.hpp"
#include "Application/Window/BrowserWindowTypes.hpp"
#include "Domain/Command.hpp"

#include <memory>

namespace tavrin {

class BrowserViewModel;

namespace chromeModelCalls {

void openCommandPalette(BrowserViewModel& model, CommandPaletteMode mode);
// Runs a command of the window's bus; a failure becomes the window's status.
void execute(BrowserViewModel& model, BrowserCommandID commandID);
// True: the key was used up as a shortcut.
bool handleKeyDownShortcut(BrowserViewModel& model, const KeyEvent& event);
// True: Escape was used up.
bool handleEscapeForFocus(BrowserViewModel& model);
bool hasTextInputFocusForShortcuts(const BrowserViewModel& model);
bool isFocusedTabBookmarked(const BrowserViewModel& model);
void toggleBookmarkForFocusedTab(BrowserViewModel& model);

// The key capture's test for a gesture bound to `commandID`: handled when the command
// has no shortcut, when its first shortcut acts in text input, or when no text field
// has the keyboard.
bool shouldHandleGesture(const BrowserViewModel& model, BrowserCommandID commandID);

} // namespace chromeModelCalls
} // namespace tavrin
