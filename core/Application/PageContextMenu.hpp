#pragma once

// The entries of a page's context menu, rebuilt every time the menu opens. The link
// entries carry the link as it was when the menu was built, so a later context-menu
// event of the page cannot change what an open menu acts on.

#include "Support/URL.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct PageContextMenuEntry {
    enum class Action { goBack, goForward, reload, copy, openLinkInNewTab, copyLink };

    std::optional<Action> action; // none: a separator
    std::string title;
    bool isEnabled = true;
    std::optional<URL> link; // the link entries' address

    bool isSeparator() const { return !action.has_value(); }

    friend bool operator==(const PageContextMenuEntry&, const PageContextMenuEntry&) = default;
};

struct PageContextMenu {
    // Back, Forward, Reload, a separator and Copy; with a link under the pointer, also a
    // separator, "Open Link in New Tab" and "Copy Link".
    static std::vector<PageContextMenuEntry> entries(bool canGoBack, bool canGoForward,
                                                     const std::optional<URL>& link);
};

} // namespace tavrin
