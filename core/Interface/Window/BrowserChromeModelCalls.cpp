/*
 * Forwards the chrome's requests to the window model and keeps no state; the one decision made
 * here is whether a gesture may run, taken from the command's shortcuts and the keyboard focus.
 */
#include "Interface/Window/BrowserChromeModelCalls.hpp"

#include "Application/Window/BrowserViewModel.hpp"

#include <glib.h>

namespace tavrin::chromeModelCalls {

void openCommandPalette(BrowserViewModel& model, CommandPaletteMode mode)
{
    model.openCommandPalette(mode);
}

void execute(BrowserViewModel& model, BrowserCommandID commandID)
{
    model.execute(commandID);
}

bool handleKeyDownShortcut(BrowserViewModel& model, const KeyEvent& event)
{
    return model.handleKeyDownShortcut(event);
}

bool handleEscapeForFocus(BrowserViewModel& model)
{
    return model.handleEscapeForFocus();
}

bool hasTextInputFocusForShortcuts(const BrowserViewModel& model)
{
    return model.hasTextInputFocusForShortcuts();
}

bool isFocusedTabBookmarked(const BrowserViewModel& model)
{
    return model.isFocusedTabBookmarked();
}

void toggleBookmarkForFocusedTab(BrowserViewModel& model)
{
    model.toggleBookmarkForFocusedTab();
}

bool shouldHandleGesture(const BrowserViewModel& model, BrowserCommandID commandID)
{
    const auto shortcuts = model.shortcutService().shortcuts(commandID);
    // The empty test has to come first, because front() needs an element. A second shortcut that
    // allows text input makes no difference: the first one decides whether the focus is looked at.
    if (shortcuts.empty() || shortcuts.front().allowInTextInput()) {
        return true;
    }
    return !hasTextInputFocusForShortcuts(model);
}

} // namespace tavrin::chromeModelCalls
