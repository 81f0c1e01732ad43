/*
 * Carries chip drags, drops and divider drags over to the window model. A drop of a chip dragged
 * from this strip is settled at once from the remembered id; for other drops the id is read from
 * the providers and the work is done in a callback. Changes to the dragged tab or the destination
 * are announced through onChange, while divider moves go to the model alone. The model is held
 * weakly and locked for each use, so without it a drag is still cleared but moves nothing.
 */
#include "Interface/Tabs/TabStripState.hpp"

#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

TabStripState::TabStripState(std::weak_ptr<BrowserViewModel> model) : model_(std::move(model)) {}

// Provider callbacks hold this slot weakly; emptying it makes one that still manages to lock it
// find no state.
TabStripState::~TabStripState()
{
    *alive_ = nullptr;
}

std::optional<bool> TabStripState::draggedTabIsPinned() const
{
    auto model = model_.lock();
    if (!model || !draggedTabID_) {
        return std::nullopt;
    }
    for (const Tab& tab : model->windowState().allTabs()) {
        if (tab.id == *draggedTabID_) {
            return tab.isPinned;
        }
    }
    return std::nullopt;
}

void TabStripState::dragStarted(const UUID& tabID)
{
    draggedTabID_ = tabID;
    notify();
}

void TabStripState::finishTabDrag(const UUID& tabID, bool shouldDetach)
{
    // A handled drop has already cleared the drag: its end then changes nothing.
    if (draggedTabID_ != tabID) {
        return;
    }
    // completeNewWindowDrop clears the drag itself, hence the early return.
    if (shouldDetach) {
        completeNewWindowDrop(tabID);
        return;
    }
    clearDrag();
}

void TabStripState::dropUpdated(const TabDropDestination& destination)
{
    // Pointer moves that leave the destination unchanged stop here, so listeners are not called
    // for each motion.
    if (activeDropDestination_ == destination) {
        return;
    }
    activeDropDestination_ = destination;
    notify();
}

void TabStripState::dropExited(std::int64_t groupIndex)
{
    // Guards against a late exit: if group 1 is already the destination, leaving group 0 must not
    // clear it.
    if (activeDropDestination_ && activeDropDestination_->groupIndex == groupIndex) {
        activeDropDestination_.reset();
        notify();
    }
}

bool TabStripState::handleTabDrop(const Providers& providers,
                                  const TabDropDestination& destination, DropFinished finished)
{
    // Not announced yet: clearDrag does so for a local drag, and the notify further down for a
    // foreign one, so each path notifies once here.
    activeDropDestination_.reset();
    if (draggedTabID_) {
        const UUID tabID = *draggedTabID_;
        if (auto model = model_.lock()) {
            model->reorderTab(tabID, destination.targetTabID, destination.groupIndex);
        }
        clearDrag();
        if (finished) {
            finished(true);
        }
        return true;
    }
    notify();
    // A tab dragged from another window's strip, or anything else carrying a tab id.
    const bool taken = TabDragPayload::loadTabID(
        providers, [alive = std::weak_ptr<TabStripState*>(alive_), destination,
                    finished](std::optional<UUID> tabID) {
            auto self = alive.lock();
            TabStripState* state = self ? *self : nullptr;
            // Stays false if the state is gone, no id was read or the model is gone; finished is
            // called regardless, so the platform's drop still gets its answer.
            bool moved = false;
            if (state && tabID) {
                if (auto model = state->model_.lock()) {
                    model->reorderTab(*tabID, destination.targetTabID, destination.groupIndex);
                    moved = true;
                }
                state->clearDrag();
            }
            if (finished) {
                finished(moved);
            }
        });
    // Tells only whether the drop was accepted for reading; whether a tab moved is reported
    // through finished.
    return taken;
}

bool TabStripState::handleNewWindowDrop(const Providers& providers, DropFinished finished)
{
    if (draggedTabID_) {
        completeNewWindowDrop(*draggedTabID_);
        if (finished) {
            finished(true);
        }
        return true;
    }
    return TabDragPayload::loadTabID(
        providers,
        [alive = std::weak_ptr<TabStripState*>(alive_), finished](std::optional<UUID> tabID) {
            auto self = alive.lock();
            TabStripState* state = self ? *self : nullptr;
            const bool moved = state && tabID;
            if (moved) {
                state->completeNewWindowDrop(*tabID);
            }
            if (finished) {
                finished(moved);
            }
        });
}

void TabStripState::completeNewWindowDrop(const UUID& tabID)
{
    if (auto model = model_.lock()) {
        if (auto coordinator = model->appCoordinator()) {
            coordinator->detachTabToNewWindow(tabID);
        }
    }
    // Runs even without a model or coordinator, so the strip is not left showing a drag.
    clearDrag();
}

void TabStripState::resizeBegan(std::int64_t dividerIndex)
{
    if (auto model = model_.lock()) {
        divider_.begin(dividerIndex, model->windowState().groups);
    }
}

void TabStripState::resizeChanged(std::int64_t dividerIndex, double translation,
                                  double stripWidth)
{
    auto model = model_.lock();
    if (!model) {
        return;
    }
    // The preview carries the starting ratios along with the delta, because the translation counts
    // from the press and not from the previous move.
    if (auto preview = divider_.change(dividerIndex, translation, stripWidth)) {
        model->previewResizeSplit(preview->afterGroupAt, preview->startingRatios,
                                  preview->deltaRatio);
    }
}

void TabStripState::resizeEnded(std::int64_t dividerIndex)
{
    // An end without a session, or for another divider, is ignored, so finishResizeSplit is not
    // called for a drag that never began.
    if (!divider_.session() || divider_.session()->leftGroupIndex != dividerIndex) {
        return;
    }
    // Ended before the model is locked, so the session closes even when the model is gone.
    divider_.end();
    if (auto model = model_.lock()) {
        model->finishResizeSplit();
    }
}

void TabStripState::clearDrag()
{
    // Must be read before the resets; clearing an already empty drag then notifies nobody.
    const bool hadAny = draggedTabID_ || activeDropDestination_;
    draggedTabID_.reset();
    activeDropDestination_.reset();
    if (hadAny) {
        notify();
    }
}

void TabStripState::notify()
{
    // onChange may be unset, and calling an empty std::function throws.
    if (onChange) {
        onChange();
    }
}

} // namespace tavrin
