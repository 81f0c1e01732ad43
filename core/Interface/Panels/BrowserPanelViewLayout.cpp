#include "Interface/Panels/BrowserPanelViewLayout.hpp"

#include "Application/Window/BrowserWindowTypes.hpp"

namespace tavrin::panelFrame {

// The panel's own title and symbol, as every other view names it.
std::string_view title(BrowserPanel panel)
{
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
