#pragma once

// One tab of the top strip: its favicon, its title unless pinned, and on a regular chip
// (neither pinned nor compact) a close button; drawn 40, 128 or 176 points wide and 32
// high, with a rounded fill and hairline when selected. A click selects the tab, a drag
// moves it (TabDragSourceView), a middle click closes it, and a right click opens its
// menu: "Pin Tab"/"Unpin Tab", "Move Tab to New Window", "Move Tab Left", "Move Tab
// Right" and "Close Tab".

#include "Domain/BrowserModels.hpp"

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class BrowserViewModel;

struct TabChipActions {
    std::function<void()> onSelect;
    std::function<void()> onClose;
    std::function<void()> onDetach;
    std::function<void()> onTogglePinned;
    std::function<void(std::int64_t direction)> onMove;
    std::function<void()> onDragStarted;
    std::function<void(bool shouldDetach)> onDragEnded;
};

class TabChip {
public:
    // What the chip is built for; a change of any of these builds a new chip.
    TabChip(const Tab& tab, bool compact, TabChipActions actions);
    ~TabChip();
    TabChip(const TabChip&) = delete;
    TabChip& operator=(const TabChip&) = delete;

    Gtk::Widget& widget();
    const UUID& tabID() const;

    void update(const BrowserViewModel& model, const Tab& tab, bool isSelected);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
