#include "Interface/Panels/BrowserPanelViewLayout.hpp"

namespace tavrin::panelFrame {

std::string_view title(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
        return "Bookmarks";
    case BrowserPanel::settings:
        return "Settings";
    case BrowserPanel::passwords:
        return "Passwords";
    case BrowserPanel::downloads:
        return "Downloads";
    case BrowserPanel::permissions:
        return "Permissions";
    case BrowserPanel::adblock:
        return "AdBlock";
    case BrowserPanel::terminal:
        return "Terminal";
    }
    return "";
}

std::string_view icon(BrowserPanel panel)
{
    switch (panel) {
    case BrowserPanel::bookmarks:
        return "bookmark";
    case BrowserPanel::settings:
        return "gearshape";
    case BrowserPanel::passwords:
        return "key";
    case BrowserPanel::downloads:
        return "arrow.down.circle";
    case BrowserPanel::permissions:
        return "hand.raised";
    case BrowserPanel::adblock:
        return "shield";
    case BrowserPanel::terminal:
        return "terminal";
    }
    return "";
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
