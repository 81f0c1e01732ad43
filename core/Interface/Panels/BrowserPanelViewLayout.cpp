/*
 * Holds the layout decisions of the panels as plain functions without widgets or stored state. One
 * group maps a panel to its title, symbol, container and padding. The other arranges a wrapping
 * row of buttons: place fills lines from the front and then sets the widths within each line,
 * while minimumWidth and naturalWidth give the limits between which the row can be sized.
 */
#include "Interface/Panels/BrowserPanelViewLayout.hpp"

#include "Application/Window/BrowserWindowTypes.hpp"

#include <algorithm>

namespace tavrin::panelFrame {

// The panel's own title and symbol, as every other view names it.
std::string_view title(BrowserPanel panel)
{
    // The qualifier selects the outer function; this one has the same name and parameter and would
    // otherwise take part in the lookup.
    return tavrin::title(panel);
}

std::string_view icon(BrowserPanel panel)
{
    return systemImageName(panel);
}

ContentContainer contentContainer(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
    case BrowserPanel::passwords:
        return ContentContainer::scrollingLeadingStack;
    case BrowserPanel::settings:
        return ContentContainer::centredStack;
    case BrowserPanel::downloads:
    case BrowserPanel::permissions:
    case BrowserPanel::adblock:
        return ContentContainer::leadingStack;
    case BrowserPanel::terminal:
        return ContentContainer::terminal;
    }
    // Reached only by a value outside the cases above, since each of them returns.
    return ContentContainer::leadingStack;
}

double contentPadding(BrowserPanel panel)
{
    return panel == BrowserPanel::terminal ? 0 : 14;
}

BrowserPanel leftSidebarPanel(BrowserPanel activePanel)
{
    switch (activePanel) {
    case BrowserPanel::bookmarks:
    case BrowserPanel::downloads:
        return activePanel;
    default:
        return BrowserPanel::settings;
    }
}

} // namespace tavrin::panelFrame

namespace tavrin::panelFlow {

std::vector<Placement> place(const std::vector<Item>& items, double width, double spacing,
                             bool shareEvenly)
{
    std::vector<Placement> placements(items.size());
    std::size_t first = 0;
    int line = 0;
    while (first < items.size()) {
        // As many buttons as fit at their natural widths; always at least one.
        std::size_t end = first + 1;
        double used = items[first].natural;
        while (end < items.size() && used + spacing + items[end].natural <= width) {
            used += spacing + items[end].natural;
            ++end;
        }
        const auto count = static_cast<double>(end - first);
        // What the gaps leave for buttons, held at zero when the line is narrower than its gaps.
        // Two buttons in width 100 with spacing 10 have 90 to share, or 45 each when shared
        // evenly.
        const double room = std::max(width - spacing * (count - 1), 0.0);
        std::vector<double> widths;
        if (shareEvenly) {
            widths.assign(end - first, room / count);
        } else {
            int expanding = 0;
            double natural = 0;
            for (std::size_t index = first; index < end; ++index) {
                natural += items[index].natural;
                expanding += items[index].expands ? 1 : 0;
            }
            const double spare = std::max(room - natural, 0.0);
            for (std::size_t index = first; index < end; ++index) {
                // A button alone on its line may be wider than it: natural 150 in width 100 is cut
                // to 100.
                double share = std::min(items[index].natural, room);
                if (items[index].expands) {
                    // The divisor cannot be zero here, because this item was itself counted as
                    // expanding. With room 90 and naturals 40 and 40, a single expanding button
                    // gets the spare 10 and becomes 50 wide.
                    share += spare / expanding;
                }
                widths.push_back(share);
            }
        }
        double x = 0;
        for (std::size_t index = first; index < end; ++index) {
            // The minimum is applied last and wins over the line's width, so a line may run past
            // it. The next x moves on by the width really given, which keeps the buttons from
            // overlapping.
            const double given = std::max(widths[index - first], items[index].minimum);
            placements[index] = {line, x, given};
            x += given + spacing;
        }
        first = end;
        ++line;
    }
    return placements;
}

double minimumWidth(const std::vector<Item>& items)
{
    double widest = 0;
    for (const Item& item : items) {
        // Every button can stand on a line of its own, so the largest single minimum is enough and
        // spacing plays no part.
        widest = std::max(widest, item.minimum);
    }
    return widest;
}

double naturalWidth(const std::vector<Item>& items, double spacing)
{
    double total = 0;
    for (const Item& item : items) {
        total += item.natural;
    }
    // The empty check keeps the unsigned size() - 1 from wrapping round. Naturals 40, 40 and 30
    // with spacing 10 give 110 + 20 = 130.
    return items.empty() ? 0 : total + spacing * static_cast<double>(items.size() - 1);
}

} // namespace tavrin::panelFlow
