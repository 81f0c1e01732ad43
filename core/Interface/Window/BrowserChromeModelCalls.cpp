#include "Interface/Window/BrowserChromeModelCalls.hpp"

#include "Application/Window/BrowserViewModel.hpp"

#include <glib.h>

namespace tavrin::chromeModelCalls {

void openCommandPalette(BrowserViewModel& model, CommandPaletteMode /*mode*/)
{
    // The palette opens through its command until the model opens it by mode.
    execute(model, BrowserCommandID::openCommandPalette);
}

void execute(BrowserViewModel& model, BrowserCommandID commandID)
{
    try {
        model.commandBus().execute(commandID);
    } catch (const std::exception& error) {
        g_log("Tavrin", G_LOG_LEVEL_DEBUG, "Command failed: %s", error.what());
    }
}

bool handleKeyDownShortcut(BrowserViewModel& /*model*/, const KeyEvent& /*event*/)
{
    return false;
}

bool handleEscapeForFocus(BrowserViewModel& /*model*/)
{
    return false;
}

bool hasTextInputFocusForShortcuts(const BrowserViewModel& /*model*/)
{
    return false;
}

bool isFocusedTabBookmarked(const BrowserViewModel& model)
{
    const auto tab = model.focusedTab();
    if (!tab || !tab->url) {
        return false;
    }
    for (const BookmarkRecord& bookmark : model.bookmarks()) {
        if (bookmark.url == *tab->url) {
            return true;
        }
    }
    return false;
}

void toggleBookmarkForFocusedTab(BrowserViewModel& model)
{
    execute(model, BrowserCommandID::addBookmark);
}

bool shouldHandleGesture(const BrowserViewModel& model, BrowserCommandID commandID)
{
    const auto shortcuts = model.shortcutService().shortcuts(commandID);
    if (shortcuts.empty() || shortcuts.front().allowInTextInput()) {
        return true;
    }
    return !hasTextInputFocusForShortcuts(model);
}

} // namespace tavrin::chromeModelCalls
