#pragma once

// What the top tab strip remembers while a chip is dragged or a divider is moved, and
// what each step of those asks of the window model: the dragged tab, where it would land,
// and the divider drag under way. It holds no widgets, so every rule of a drag can be
// checked against a real window model without a display.

#include "Interface/TabDropSupport.hpp"
#include "Interface/Window/SplitBrowserContentLayout.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class BrowserViewModel;

class TabStripState {
public:
    using Providers = std::vector<std::shared_ptr<TabDragPayload::ItemProvider>>;
    // Called once when a drop the strip took has been carried out (true) or came to
    // nothing (false), so the platform's drop can be finished.
    using DropFinished = std::function<void(bool moved)>;

    explicit TabStripState(std::weak_ptr<BrowserViewModel> model);
    ~TabStripState();
    TabStripState(const TabStripState&) = delete;
    TabStripState& operator=(const TabStripState&) = delete;

    // After every change of the dragged tab or the drop destination.
    std::function<void()> onChange;

    const std::optional<UUID>& draggedTabID() const { return draggedTabID_; }
    const std::optional<TabDropDestination>& activeDropDestination() const
    {
        return activeDropDestination_;
    }
    const std::optional<SplitResizeSession>& resizeSession() const { return divider_.session(); }
    // The dragged tab's pinned state, unknown when no drag started here or the tab is not
    // one of this window's.
    std::optional<bool> draggedTabIsPinned() const;

    // A chip's drag source.
    void dragStarted(const UUID& tabID);
    void finishTabDrag(const UUID& tabID, bool shouldDetach);

    // A group's drop target: entered and moved over, left, dropped on.
    void dropUpdated(const TabDropDestination& destination);
    void dropExited(std::int64_t groupIndex);
    // False: the drop offers nothing to read a tab id from, and is refused.
    bool handleTabDrop(const Providers& providers, const TabDropDestination& destination,
                       DropFinished finished);

    // The "New Window" target.
    bool handleNewWindowDrop(const Providers& providers, DropFinished finished);
    void completeNewWindowDrop(const UUID& tabID);

    // A divider between groups `dividerIndex` and the next; translations in points since
    // the press, over a strip `stripWidth` wide.
    void resizeBegan(std::int64_t dividerIndex);
    void resizeChanged(std::int64_t dividerIndex, double translation, double stripWidth);
    void resizeEnded(std::int64_t dividerIndex);

private:
    void clearDrag();
    void notify();

    std::weak_ptr<BrowserViewModel> model_;
    std::optional<UUID> draggedTabID_;
    std::optional<TabDropDestination> activeDropDestination_;
    SplitDividerDrag divider_;
    // Answers that arrive on a later turn check that the state still exists.
    std::shared_ptr<TabStripState*> alive_ = std::make_shared<TabStripState*>(this);
};

} // namespace tavrin
