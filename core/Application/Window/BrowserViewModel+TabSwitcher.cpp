// Focus reports from the views and Control-Tab switching with its overlay.

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>

namespace tavrin {

// Views report focus changes here after they happen, so the mode is automatic; newTab, split and
// focusWebContent, which move the focus themselves, pass always.
void BrowserViewModel::noteFocus(const BrowserFocusTarget& target, const std::optional<UUID>& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    rememberFocus(target, tabID, false, TabFocusRecording::automatic);
}

void BrowserViewModel::focusWebContent(const UUID& tabID, std::int64_t groupIndex)
{
    const auto& groups = windowState().groups;
    // A report can be older than the layout it names. The pane must still exist and still hold the
    // tab, or nothing changes at all; a tab that has moved to another pane fails the second test.
    if (groupIndex < 0 || groupIndex >= static_cast<std::int64_t>(groups.size()) ||
        !groups[static_cast<std::size_t>(groupIndex)].indexOfTab(tabID)) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    bool selected = false;
    windowState.modify([&](BrowserWindowState& state) {
        state.focusedGroupIndex = groupIndex;
        TabGroup& group = state.groups[static_cast<std::size_t>(groupIndex)];
        // Pressing into the tab its pane already shows moves just the pane focus. The visit time
        // and the engine are touched only when the tab was not the active one.
        if (const auto active = group.activeTab(); !active || active->id != tabID) {
            group.selectTab(tabID, true, clock_->now());
            selected = true;
        }
    });
    if (selected) {
        if (const auto focused = focusedTab()) {
            controller(*focused);
        }
    }
    // This goes before the focus is recorded, because applyWebFocusRestoration turns requests away
    // for as long as the palette is up.
    if (isCommandPalettePresented()) {
        dismissCommandPalette();
    }
    rememberFocus(BrowserFocusTarget::page(), tabID, false, TabFocusRecording::always);
    markWindowFocused();
    persistSession();
}

void BrowserViewModel::applyWebFocusRestoration(const UUID& tabID, const BrowserFocusTarget& target)
{
    const std::optional<Tab> focused = focusedTab();
    if (!focused || focused->id != tabID) {
        return; // a request left over from before the selection moved
    }
    // A request left over from before the palette, the find bar or a panel took the
    // keyboard (a new pane asks for its page on a later turn, and Ctrl+L came right after
    // the split): the page taking it back would get the keys typed there.
    const BrowserFocusTarget now = activeFocusTarget();
    if (isCommandPalettePresented() || (!now.isPage() && !now.isWebEditableInput())) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const auto page = controller(*focused);
    if (!page) {
        return; // the window has closed
    }
    // Page and editable-field targets are the two handled here; with another kind of target the
    // keyboard stays where it is.
    if (target.isPage()) {
        page->focusPage();
    } else if (target.isWebEditableInput()) {
        page->restoreEditableFocus(rememberedEditableFocusDescriptor(tabID), {});
    }
}

std::optional<Tab> BrowserViewModel::elementFullscreenTab() const
{
    const std::optional<UUID> fullscreenID = elementFullscreenTabID();
    if (!fullscreenID) {
        return std::nullopt;
    }
    // The property holds just an ID, so the tab is looked up on each call. An ID that no tab of
    // this window has gives nothing.
    for (const Tab& tab : windowState().allTabs()) {
        if (tab.id == *fullscreenID) {
            return tab;
        }
    }
    return std::nullopt;
}

// In zen mode a press moves a highlight in the overlay, and finishControlTabSwitching completes
// the switch. In the other modes a press is a whole switch along the strip: it is stamped, focused
// and saved at once. With tabs A, B, C in recent-use order, two zen presses reach C; a stamp after
// the first would put B in front and send the second back to A.
void BrowserViewModel::handleControlTab(bool reverse)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Has to run before the selection moves, while the tab being left is still the active one.
    captureCurrentFocusForActiveTab();
    if (windowState().viewMode == ViewMode::zen) {
        // No stamp while Control is held, so every press walks the same recent-use order.
        std::optional<UUID> selected;
        windowState.modify(
            [&](BrowserWindowState& state) { selected = state.selectNextMRU(reverse, false); });
        if (selected) {
            showTabSwitcherOverlay(*selected);
        }
        return;
    }
    hideTabSwitcherOverlay();
    std::optional<UUID> selected;
    windowState.modify([&](BrowserWindowState& state) {
        selected = state.selectNextVisual(reverse, false);
        if (selected) {
            state.touchTab(*selected, clock_->now());
        }
    });
    if (!selected) {
        return;
    }
    if (const auto focused = focusedTab()) {
        controller(*focused);
    }
    restoreFocusForCurrentSelection(false);
    markWindowFocused();
    persistSession();
}

void BrowserViewModel::finishControlTabSwitching()
{
    ChangeBatch::Scope operation(changeBatch_);
    // Read before hideTabSwitcherOverlay, which clears it. Without a highlight there was no zen
    // switch to complete, and the overlay is just put away.
    const std::optional<UUID> highlighted = tabSwitcherOverlaySelectedID();
    if (windowState().viewMode == ViewMode::zen && highlighted) {
        windowState.modify(
            [&](BrowserWindowState& state) { state.touchTab(*highlighted, clock_->now()); });
        hideTabSwitcherOverlay();
        restoreFocusForCurrentSelection(false);
        persistSession();
        return;
    }
    hideTabSwitcherOverlay();
}

void BrowserViewModel::showTabSwitcherOverlay(const UUID& selectedID)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The list is built again on each press, so tabs opened or closed while Control is held show
    // up correctly.
    tabSwitcherOverlayTabs.set(currentTabSwitcherOverlayTabs());
    tabSwitcherOverlaySelectedID.set(selectedID);
    isTabSwitcherOverlayPresented.set(true);
    if (auto location = tabLocation(selectedID)) {
        controller(location->tab);
    }
    markWindowFocused();
}

void BrowserViewModel::hideTabSwitcherOverlay()
{
    ChangeBatch::Scope operation(changeBatch_);
    isTabSwitcherOverlayPresented.set(false);
    // The list and the highlight go too: a highlight left behind would make the next
    // finishControlTabSwitching stamp a tab nobody chose.
    tabSwitcherOverlayTabs.set({});
    tabSwitcherOverlaySelectedID.set(std::nullopt);
}

std::vector<Tab> BrowserViewModel::currentTabSwitcherOverlayTabs() const
{
    const BrowserWindowState& state = windowState();
    const std::int64_t f = state.clampedFocusedGroupIndex();
    // Covers a window without groups, where even index 0 is past the end.
    if (f >= static_cast<std::int64_t>(state.groups.size())) {
        return {};
    }
    std::vector<Tab> tabs = state.groups[static_cast<std::size_t>(f)].tabs;
    if (state.viewMode == ViewMode::zen) {
        // The sort works on a copy, so the strip keeps its order. Tabs with equal visit times stay
        // in strip order: times 5, 9, 9 give the second, the third, then the first.
        std::stable_sort(tabs.begin(), tabs.end(),
                         [](const Tab& a, const Tab& b) { return a.lastVisited > b.lastVisited; });
    }
    return tabs;
}

} // namespace tavrin
