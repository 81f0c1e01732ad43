#pragma once

// The row of tabs under the navigation bar when a window places its tabs on top: one
// group of chips per split pane, each exactly as wide as its pane, compact dividers
// between them that resize the panes, and a small glass accessory at the end with "New
// Tab" (and "Split View" when the strip is wide). Chips are dragged to reorder them,
// between groups and windows, onto the "New Window" target shown during a drag, or out
// of every window to tear the tab off.

#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;
class TabStripState;

class TabStrip {
public:
    explicit TabStrip(const std::shared_ptr<BrowserViewModel>& model);
    ~TabStrip();
    TabStrip(const TabStrip&) = delete;
    TabStrip& operator=(const TabStrip&) = delete;

    Gtk::Widget& widget();
    const TabStripState& state() const;

    // Brings the chips up to date with the model now rather than on the next idle turn.
    void update();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
