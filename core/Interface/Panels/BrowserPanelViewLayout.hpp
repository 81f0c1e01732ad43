#pragma once

// What a work panel's frame shows for each panel: its title and symbol, the container of
// its content, and the padding around that content. No toolkit.

#include "Domain/BrowserFocusModels.hpp"

#include <string_view>

namespace tavrin::panelFrame {

enum class ContentContainer {
    scrollingLeadingStack, // vertical scroll with a leading-aligned stack, spacing 12
    centredStack,          // vertical stack, centred, spacing 12
    leadingStack,          // vertical stack, leading-aligned, spacing 12
    terminal,              // the terminal panel itself, no container
};

inline constexpr double headerHeight = 42;
inline constexpr double headerHorizontalPadding = 14;
inline constexpr double contentSpacing = 12;

std::string_view title(BrowserPanel panel);
// The symbol name ("bookmark", "gearshape", ...).
std::string_view icon(BrowserPanel panel);
ContentContainer contentContainer(BrowserPanel panel);
// 14 on every side, none around the terminal.
double contentPadding(BrowserPanel panel);

// The panel the left sidebar builds for the window's active left-area panel: bookmarks and
// downloads show as themselves, every other one inside the settings panel.
BrowserPanel leftSidebarPanel(BrowserPanel activePanel);

} // namespace tavrin::panelFrame
