// Tab, group and split operations of the window view model.

#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

bool BrowserViewModel::selectLocal(const UUID& tabID, bool updateLastVisited)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return false;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> left = focusedTab();
    captureCurrentFocusForActiveTab();
    windowState.modify([&](BrowserWindowState& state) {
        state.selectTab(tabID, updateLastVisited, clock_->now());
    });
    if (left && left->id != tabID) {
        requestPictureInPictureForLeavingTab(left->id);
    }
    if (auto selected = focusedTab()) {
        controller(*selected);
    }
    revealedPassword.set(std::nullopt);
    restoreFocusForCurrentSelection(false);
    markWindowFocused();
    persistSession();
    return true;
}

std::optional<Tab> BrowserViewModel::extractTabForMove(const UUID& tabID)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return std::nullopt;
    }
    ChangeBatch::Scope operation(changeBatch_);
    if (const auto focused = focusedTab(); focused && focused->id == tabID) {
        captureCurrentFocusForActiveTab();
    }
    std::optional<Tab> tab;
    windowState.modify([&](BrowserWindowState& state) { tab = state.extractTab(tabID); });
    // The engine keeps its page and history for the window that takes the tab in.
    tabRegistry_->rebind(tabID, nullptr);
    restoreFocusForCurrentSelection(true);
    persistSession();
    return tab;
}

void BrowserViewModel::insertDetachedTab(const Tab& tab, const std::optional<UUID>& targetGroupID,
                                         std::optional<std::int64_t> index)
{
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    windowState.modify([&](BrowserWindowState& state) {
        state.insertTabInGroupWithID(tab, targetGroupID, index, true);
    });
    // Both windows share the registry of their kind: the page keeps running.
    controller(tab);
    selectLocal(tab.id, true);
}

void BrowserViewModel::requestPictureInPictureForLeavingTab(const UUID& tabID)
{
    if (auto leaving = engine(tabID)) {
        leaving->requestPictureInPictureIfPlaying();
    }
}

} // namespace tavrin
