#pragma once

// The 12-point strip on a side column's inner edge that resizes it: the resize cursor over
// the whole strip, an accent line on the column border while hovered or dragged, and the
// drag's translation since the press (window coordinates) on every move, then its end.

#include "Interface/Window/BrowserShellLayout.hpp"

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class PanelResizeHitArea {
public:
    static constexpr int width = 12;

    PanelResizeHitArea(PanelResizeSide side, std::function<void(double)> onChanged,
                       std::function<void()> onEnded);
    ~PanelResizeHitArea();
    PanelResizeHitArea(const PanelResizeHitArea&) = delete;
    PanelResizeHitArea& operator=(const PanelResizeHitArea&) = delete;

    // The shell lays it over the column's edge, full height.
    Gtk::Widget& widget();

    bool isHovering() const;
    bool isDragging() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
