#pragma once

// Where a dragged tab can be dropped in the top strip, and what shows it: a drop target
// per group (TabGroupDropDelegate), the insertion marker over the group's chips
// (TabInsertionIndicator), and the "New Window" target shown while a chip of the strip is
// dragged (NewWindowDropTarget). The targets accept the tab-id type and plain text and
// answer with a move.

#include "Interface/TabDropSupport.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace Gtk {
class Widget;
}

namespace tavrin {

using TabDropProviders = std::vector<std::shared_ptr<TabDragPayload::ItemProvider>>;
// Runs once when a taken drop has been carried out (true) or came to nothing (false).
using TabDropFinished = std::function<void(bool moved)>;

struct TabGroupDropDelegate {
    TabGroupDropDelegate() = delete;

    struct Callbacks {
        // The pointer's x over the group, in the group's own coordinates, as a destination.
        std::function<TabDropDestination(double x)> destinationAt;
        std::function<void(const TabDropDestination&)> onUpdate;
        std::function<void()> onExit;
        // False: refused (nothing to read a tab id from); else `finished` runs once.
        std::function<bool(const TabDropProviders&, const TabDropDestination&, TabDropFinished)>
            onDrop;
    };

    // The target lives with the widget.
    static void attach(Gtk::Widget& group, Callbacks callbacks);
};

class TabInsertionIndicator {
public:
    static constexpr double width = 6;

    TabInsertionIndicator();
    ~TabInsertionIndicator();
    TabInsertionIndicator(const TabInsertionIndicator&) = delete;
    TabInsertionIndicator& operator=(const TabInsertionIndicator&) = delete;

    // Never a target of the pointer: drops pass through it to the group.
    Gtk::Widget& widget();
    // Centred on `x` (the group's coordinates), or hidden.
    void show(const TabDropIndicatorPlacement& placement, double x);
    void hide();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

class NewWindowDropTarget {
public:
    static constexpr double height = 24;

    explicit NewWindowDropTarget(
        std::function<bool(const TabDropProviders&, TabDropFinished)> onDrop);
    ~NewWindowDropTarget();
    NewWindowDropTarget(const NewWindowDropTarget&) = delete;
    NewWindowDropTarget& operator=(const NewWindowDropTarget&) = delete;

    Gtk::Widget& widget();
    bool isTargeted() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
