#pragma once

// The divider between two split panes (and, compact, between the tab strip's groups): a
// thin line that thickens on hover and while dragged, and reports a drag as a begin,
// translations since the press (in window coordinates, so the divider moving under the
// pointer changes nothing) and an end. What a translation means is its owner's business.

#include "Domain/ThemeSchema.hpp"

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
}

namespace tavrin {

class SplitResizeHandle {
public:
    struct Callbacks {
        std::function<void()> onBegin;
        std::function<void(double)> onChange;
        std::function<void()> onEnd;
    };

    SplitResizeHandle(const ThemeSchema& theme, bool compact, Callbacks callbacks);
    ~SplitResizeHandle();
    SplitResizeHandle(const SplitResizeHandle&) = delete;
    SplitResizeHandle& operator=(const SplitResizeHandle&) = delete;

    // Its owner sizes it (6 points between panes) and gives it the full height.
    Gtk::Widget& widget();

    void setTheme(const ThemeSchema& theme);
    void setCallbacks(Callbacks callbacks);

    bool isHovering() const;
    bool isDragging() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
