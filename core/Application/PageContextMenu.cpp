/*
 * Builds the entry list in display order from the two history flags and the optional link; history
 * entries that cannot be used stay in the list, disabled.
 */
#include "Application/PageContextMenu.hpp"

namespace tavrin {

std::vector<PageContextMenuEntry> PageContextMenu::entries(bool canGoBack, bool canGoForward,
                                                           const std::optional<URL>& link)
{
    using Action = PageContextMenuEntry::Action;
    std::vector<PageContextMenuEntry> entries{
        {Action::goBack, "Back", canGoBack, std::nullopt},
        {Action::goForward, "Forward", canGoForward, std::nullopt},
        {Action::reload, "Reload", true, std::nullopt},
        {std::nullopt, "", true, std::nullopt},
        {Action::copy, "Copy", true, std::nullopt},
    };
    // The second separator belongs to the link group, so a menu without a link ends at Copy and
    // not on a dangling separator.
    if (link) {
        entries.push_back({std::nullopt, "", true, std::nullopt});
        entries.push_back({Action::openLinkInNewTab, "Open Link in New Tab", true, link});
        entries.push_back({Action::copyLink, "Copy Link", true, link});
    }
    return entries;
}

} // namespace tavrin
