/*
 * Translates symbol names into icon names through a single table, built on first use and kept
 * until the program ends. A lookup walks that table from the top and hands back the first exact
 * match, or nothing. Callers receive a reference to the table or a view of a name in it, never a
 * copy of the text.
 */
#include "Interface/Style/SymbolIcons.hpp"

#include <algorithm>

namespace tavrin {

// Hands out the table itself, so callers can also go through all rows, for instance to tell our
// own icons from the desktop's by isOwnIcon. A row that leaves out the third value is a desktop
// icon, since the field defaults to false. The lookup below ignores that flag: "pin" (our own) and
// "pin.fill" (the desktop's) are found in the same way.
const std::vector<SymbolIcon>& symbolIcons()
{
    // Being local and static, the table is built once, on the first call, even if several threads
    // arrive together, and it is ready for callers that run during static initialisation. The rows
    // hold string views, not strings, so any text added here must outlive the table, as literals
    // do. Nothing rejects a repeated symbol: both rows would stay in the vector, but the lookup
    // would only ever reach the earlier one.
    static const std::vector<SymbolIcon> icons{
        // Navigation and page actions.
        {"chevron.left", "pan-start-symbolic"},
        {"chevron.right", "pan-end-symbolic"},
        {"chevron.up", "pan-up-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"arrow.right", "go-next-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.counterclockwise", "edit-undo-symbolic"},
        {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
        {"arrow.up.forward.square", "send-to-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"xmark.circle.fill", "edit-clear-symbolic"},
        {"xmark.octagon.fill", "dialog-error-symbolic"},
        {"plus", "list-add-symbolic"},
        {"command", "preferences-desktop-keyboard-shortcuts-symbolic"},
        {"moon", "weather-clear-night-symbolic"},
        {"magnifyingglass", "edit-find-symbolic"},
        {"globe", "web-browser-symbolic"},
        {"stop.circle", "media-playback-stop-symbolic"},
        {"textformat.size", "zoom-in-symbolic"},
        {"macwindow.badge.plus", "window-new-symbolic"},
        {"rectangle.on.rectangle", "window-restore-symbolic"},
        {"rectangle.split.2x1", "view-dual-symbolic"},
        {"list.bullet.rectangle", "view-list-bullet-symbolic"},
        {"slider.horizontal.3", "preferences-system-symbolic"},
        // Security and privacy.
        {"lock.fill", "channel-secure-symbolic"},
        {"lock.open", "channel-insecure-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"desktopcomputer", "computer-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"info.circle", "dialog-information-symbolic"},
        {"questionmark.circle", "dialog-question-symbolic"},
        {"eye", "view-reveal-symbolic"},
        {"eye.slash.fill", "view-conceal-symbolic"},
        {"key.fill", "dialog-password-symbolic"},
        {"hand.raised", "preferences-system-privacy-symbolic"},
        {"person.crop.circle", "avatar-default-symbolic"},
        // Panels, settings and files.
        {"gearshape", "emblem-system-symbolic"},
        {"terminal", "utilities-terminal-symbolic"},
        {"clock", "document-open-recent-symbolic"},
        {"paintpalette", "preferences-desktop-appearance-symbolic"},
        {"keyboard", "input-keyboard-symbolic"},
        {"pin.fill", "view-pin-symbolic"},
        {"doc.text", "text-x-generic-symbolic"},
        {"doc.richtext", "x-office-document-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"square.and.arrow.up", "document-send-symbolic"},
        {"square.and.arrow.down", "document-save-symbolic"},
        {"folder", "folder-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        // Settings and the shortcut editor.
        {"circle", "radio-symbolic"},
        {"power", "system-shutdown-symbolic"},
        // Site permissions.
        {"camera", "camera-photo-symbolic"},
        {"video.fill", "camera-video-symbolic"},
        {"mic", "audio-input-microphone-symbolic"},
        {"mic.fill", "microphone-sensitivity-high-symbolic"},
        {"location", "find-location-symbolic"},
        {"bell", "preferences-system-notifications-symbolic"},
        // Our own: nothing in the desktop's theme draws these.
        {"bookmark", "tavrin-bookmark-symbolic", true},
        {"bookmark.fill", "tavrin-bookmark-fill-symbolic", true},
        {"bookmark.slash", "tavrin-bookmark-slash-symbolic", true},
        {"shield", "tavrin-shield-symbolic", true},
        {"shield.fill", "tavrin-shield-fill-symbolic", true},
        {"shield.slash", "tavrin-shield-slash-symbolic", true},
        {"shield.lefthalf.filled", "tavrin-shield-lefthalf-filled-symbolic", true},
        {"square.stack.3d.up", "tavrin-square-stack-3d-up-symbolic", true},
        {"rectangle.topthird.inset.filled", "tavrin-rectangle-topthird-inset-filled-symbolic",
         true},
        {"arrow.down.circle", "tavrin-arrow-down-circle-symbolic", true},
        {"arrow.down.circle.fill", "tavrin-arrow-down-circle-fill-symbolic", true},
        // Outlined twins of the desktop's solid symbols, so that a symbol and its filled
        // variant (a pinned tab, a finished step) never look alike.
        {"pin", "tavrin-pin-symbolic", true},
        {"exclamationmark.triangle", "tavrin-exclamationmark-triangle-symbolic", true},
        {"checkmark.circle", "tavrin-checkmark-circle-symbolic", true},
        {"key", "tavrin-key-symbolic", true},
        {"doc", "tavrin-doc-symbolic", true},
        {"square.on.square", "tavrin-square-on-square-symbolic", true},
        {"safari", "tavrin-safari-symbolic", true},
        {"stethoscope", "tavrin-stethoscope-symbolic", true},
        {"person.crop.circle.badge.exclamationmark",
         "tavrin-person-crop-circle-badge-exclamationmark-symbolic", true},
    };
    return icons;
}

// Compares whole names, case included: "chevron.left" gives "pan-start-symbolic", while
// "Chevron.left" or "chevron" gives nothing. A filled variant does not fall back to its plain form
// either, so each needs a row of its own.
std::optional<std::string_view> freedesktopIconName(std::string_view symbol)
{
    const auto& icons = symbolIcons();
    // The rows are grouped by use, not sorted, so the search has to be linear; a binary search
    // would miss entries unless the table were sorted first.
    const auto found = std::find_if(icons.begin(), icons.end(),
                                    [&](const SymbolIcon& icon) { return icon.symbol == symbol; });
    // A miss is an ordinary result here, not an error. It must be ruled out before the return
    // below, because the end iterator refers to no row.
    if (found == icons.end()) {
        return std::nullopt;
    }
    // Only the view is copied; its characters belong to a literal in the table, so the result
    // stays valid however long the caller keeps it.
    return found->iconName;
}

} // namespace tavrin
