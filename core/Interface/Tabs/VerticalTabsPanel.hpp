#pragma once

// The sidebar's tab list: a header with "New Tab", then every pane's tabs in pane order,
// each pane under a "Split N" caption when there are two or more. A click selects a tab, a
// middle click or its close glyph closes it, and its context menu pins, moves or closes
// it. Rows follow the window model; at most one row (the focused pane's active tab) is
// drawn selected.

#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;

class VerticalTabsPanel {
public:
    explicit VerticalTabsPanel(const std::shared_ptr<BrowserViewModel>& model);
    ~VerticalTabsPanel();
    VerticalTabsPanel(const VerticalTabsPanel&) = delete;
    VerticalTabsPanel& operator=(const VerticalTabsPanel&) = delete;

    Gtk::Widget& widget();

    // Brings the rows up to date with the model now rather than on the next turn.
    void update();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
