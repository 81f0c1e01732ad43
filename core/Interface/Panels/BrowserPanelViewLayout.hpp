#pragma once

// What a work panel's frame shows for each panel: its title and symbol, the container of
// its content, and the padding around that content. No toolkit.

#include "Domain/BrowserFocusModels.hpp"

#include <string_view>
#include <vector>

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

namespace tavrin::panelFlow {

// A row of panel buttons that wraps as a line of words does: the buttons stand side by
// side while their natural widths fit, and each one that does not fit starts a new line.
// With `shareEvenly` the buttons of a line split its width equally (Import and Export);
// otherwise each keeps its natural width and the line's spare width goes to the ones that
// expand. A button never gets less than its minimum, nor more than the line unless its
// minimum needs it.
struct Item {
    double minimum = 0;
    double natural = 0;
    bool expands = false;
};

struct Placement {
    int line = 0;
    double x = 0;
    double width = 0;

    friend bool operator==(const Placement&, const Placement&) = default;
};

std::vector<Placement> place(const std::vector<Item>& items, double width, double spacing,
                             bool shareEvenly);
// The narrowest the row can be (its widest button's minimum) and the width that holds all
// its buttons on one line.
double minimumWidth(const std::vector<Item>& items);
double naturalWidth(const std::vector<Item>& items, double spacing);

} // namespace tavrin::panelFlow
