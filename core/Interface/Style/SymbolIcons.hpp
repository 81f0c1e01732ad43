#pragma once

// The symbol names the chrome and the agent wire use ("chevron.left", "doc.on.doc") as
// freedesktop symbolic icon names. Where the desktop's icon theme has nothing that fits,
// the name is one of our own "tavrin-...-symbolic" icons, shipped as SVG resources under
// `symbolIconResourcePath`.

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

// The icon theme resource path of our own icons (GtkApplication "app.tavrin.browser" adds
// it by itself; anything else showing them adds it to the display's icon theme).
inline constexpr std::string_view symbolIconResourcePath = "/app/tavrin/browser/icons";

struct SymbolIcon {
    std::string_view symbol;
    std::string_view iconName;
    bool isOwnIcon = false; // shipped with the browser rather than taken from the desktop
};

// Every symbol with an icon, in no particular order.
const std::vector<SymbolIcon>& symbolIcons();

// Nothing for a symbol without an icon (an agent may name any symbol); the caller then
// shows its text alone or a generic icon of its own choosing.
std::optional<std::string_view> freedesktopIconName(std::string_view symbol);

} // namespace tavrin
