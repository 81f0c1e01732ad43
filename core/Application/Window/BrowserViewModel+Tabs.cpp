// Tab, group and split operations of the window view model.

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace tavrin {

// Selects a tab of this window and gives it the keyboard. False means the tab is not here and
// nothing changed; select then turns to the coordinator.
bool BrowserViewModel::selectLocal(const UUID& tabID, bool updateLastVisited)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return false;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Kept from before the change: afterwards focusedTab already answers with the new tab, and
    // picture in picture is asked of the one being left. Selecting the tab that is already focused
    // asks for none.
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
    clearRevealedPassword();
    restoreFocusForCurrentSelection(false);
    markWindowFocused();
    persistSession();
    return true;
}

// Takes a tab out of this window for another one, which adds it with insertDetachedTab. Unlike
// close, it neither removes the engine nor adds the tab to the recently closed ones.
std::optional<Tab> BrowserViewModel::extractTabForMove(const UUID& tabID)
{
    if (!windowState().groupIndexContaining(tabID)) {
        return std::nullopt;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Moving a tab in the background leaves the keyboard alone, so there is focus to capture only
    // when the focused tab is the one that goes. It has to happen before the extraction.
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

// Receiving end of a move between windows. The tab keeps its ID, which is how its running engine
// is found again.
void BrowserViewModel::insertDetachedTab(const Tab& tab, const std::optional<UUID>& targetGroupID,
                                         std::optional<std::int64_t> index)
{
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    adoptRecordedLoad(tab);
    windowState.modify([&](BrowserWindowState& state) {
        state.insertTabInGroupWithID(tab, targetGroupID, index, true);
    });
    // Both windows share the registry of their kind: the page keeps running.
    controller(tab);
    // Does the rest of the work for the new arrival: the visit stamp, the focus, the window's own
    // focus mark and the save.
    selectLocal(tab.id, true);
}

void BrowserViewModel::requestPictureInPictureForLeavingTab(const UUID& tabID)
{
    // Asks engine and not controller, because a tab that has no page has nothing playing and
    // should not be given a page just as it is left.
    if (auto leaving = engine(tabID)) {
        leaving->requestPictureInPictureIfPlaying();
    }
}

// ---------------------------------------------------------------------------
// Opening, selecting, closing
// ---------------------------------------------------------------------------

void BrowserViewModel::newTab(const std::optional<URL>& url)
{
    // A closing window has given up its engines: the tab would never load nor show.
    if (isClosing()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Captured before the insertion, which selects the new tab and so changes what counts as
    // active.
    captureCurrentFocusForActiveTab();
    const Tab tab = Tab::fresh(url ? url : std::optional<URL>(homepage_), clock_->now());
    windowState.modify([&](BrowserWindowState& state) {
        // The pane index read on the next line depends on the focus being in order, so this comes
        // first.
        state.normalizeFocus();
        state.insertTab(tab, state.clampedFocusedGroupIndex(), std::nullopt, true);
    });
    controller(tab);
    rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
    markWindowFocused();
    persistSession();
}

namespace {

Tab freshSplitTab(const URL& address, const Date& now)
{
    Tab tab = Tab::fresh(address, now);
    // An address such as about:blank has no host to show, so the pane gets a readable title until
    // there is a better one.
    if (const auto host = address.host(); !host || host->empty()) {
        tab.title = "New Split";
    }
    return tab;
}

// Raises the pane at `index` to `floor`, taking the room from the widest other panes, each
// kept at `floor` at least. The room is always there while `floor` is at most 1/n.
void widenToFloor(std::vector<TabGroup>& groups, std::size_t index, double floor)
{
    // With a floor of 0.25 and shares 0.02, 0.33, 0.33, 0.32, the first pane lacks 0.23. It takes
    // 0.08 from the second, 0.08 from the third and 0.07 from the fourth, and all four end at
    // 0.25. The sum of the shares does not change.
    double missing = floor - groups[index].splitRatio;
    while (missing > 1e-12) {
        std::optional<std::size_t> widest;
        for (std::size_t other = 0; other < groups.size(); ++other) {
            if (other != index &&
                (!widest || groups[other].splitRatio > groups[*widest].splitRatio)) {
                widest = other;
            }
        }
        // Stops when even the widest pane has nothing above the floor to give, or when there is no
        // other pane. Without this the loop would go on taking nothing forever. The tiny tolerance
        // keeps rounding leftovers from counting as room.
        if (!widest || groups[*widest].splitRatio - floor <= 1e-12) {
            break;
        }
        const double taken = std::min(missing, groups[*widest].splitRatio - floor);
        groups[*widest].splitRatio -= taken;
        groups[index].splitRatio += taken;
        missing -= taken;
    }
}

// The person's own split: the new pane right of the focused one takes half of the focused
// pane's share, so the widths the person dragged stay as they were. Panes that still share
// the width equally stay equal (every share becomes 1/n). Halving a narrow pane again and
// again would leave slivers no divider drag could make: neither half is made narrower than
// a dragged divider keeps a pane (or 1/n, when n panes cannot all have that); the widest
// panes give the room.
void splitFocusedGroupKeepingShares(BrowserWindowState& state, Tab tab)
{
    // Comes before front() and the focused index are read, since both need a group to be there.
    state.normalizeFocus();
    auto& groups = state.groups;
    const double first = groups.front().splitRatio;
    // Compared with a tolerance, because shares such as 1/3 are not exact in a double. A single
    // pane counts as equal and takes the plain path below.
    const bool equalShares = std::all_of(groups.begin(), groups.end(), [&](const TabGroup& group) {
        return std::abs(group.splitRatio - first) < 1e-9;
    });
    const auto focused = static_cast<std::size_t>(state.focusedGroupIndex);
    const double share = groups[focused].splitRatio;
    // A share that is not finite, zero or negative cannot be halved into something useful, so such
    // a layout also goes through the plain split.
    if (equalShares || !std::isfinite(share) || share <= 0) {
        state.splitFocusedGroup(std::move(tab));
        return;
    }
    // Shares 0.7 and 0.3 with the second pane focused become 0.7, 0.15 and 0.15: the first pane
    // keeps its width, and the total stays the same. The floor is applied afterwards.
    groups[focused].splitRatio = share / 2;
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(focused) + 1,
                  TabGroup(UUID(), std::nullopt, std::nullopt, {std::move(tab)}, std::nullopt,
                           share / 2));
    // The focus goes to the new pane. agentSplit puts it back when the person is typing.
    state.focusedGroupIndex = static_cast<std::int64_t>(focused) + 1;
    normalizeSplitRatios(groups, true);
    // Capping the floor at 1/n keeps the condition widenToFloor relies on: n panes at the floor
    // never need more than the whole width.
    const double floor =
        std::min(BrowserWindowState::minimumSplitRatio, 1.0 / static_cast<double>(groups.size()));
    // Both halves may be too narrow. Raising the second cannot undo the first, because
    // widenToFloor leaves a giving pane at the floor or above.
    for (const std::size_t half : {focused, focused + 1}) {
        widenToFloor(groups, half, floor);
    }
}

} // namespace

// Decides for agentNewTab, agentSplit, agentFocusGroup and select whether the keyboard has to stay
// where it is.
bool BrowserViewModel::personIsTyping() const
{
    // A field an agent's own script focused is not where the person types; a field the
    // person pressed into is, whoever focused it first.
    return textInputHasFocus(FieldsAnAgentFocused::doNotCount);
}

// Opens a tab for an agent and returns its ID. While nobody types it behaves like newTab;
// otherwise the tab is added without moving the keyboard, and is selected only when the person
// asked from the terminal.
UUID BrowserViewModel::agentNewTab(const URL& url)
{
    if (!personIsTyping()) {
        // Read before newTab replaces it, so that noteAgentTookFront learns which tab was in
        // front.
        const std::optional<Tab> before = focusedTab();
        newTab(url);
        noteAgentTookFront(before);
        // newTab returns nothing but focuses what it opens, so the ID is read back from the
        // focused tab.
        return focusedTab() ? focusedTab()->id : UUID();
    }
    ChangeBatch::Scope operation(changeBatch_);
    // From the terminal the person asked for it: the tab shows in the focused pane, and
    // what they type next still goes to the shell.
    const bool fromTerminal =
        terminalHasKeyboardFocus_ && !isCommandPalettePresented() && !activePanel();
    // Wherever the person types (a page field, the find bar, the palette, a panel, the
    // terminal), showing another tab in the focused one's place would take the keyboard,
    // or send what they type next to the agent's page: the new one waits behind it.
    captureCurrentFocusForActiveTab();
    const Tab tab = Tab::fresh(url, clock_->now());
    // The last argument decides whether the tab is selected on insertion: with the terminal
    // focused it shows at once, otherwise the pane goes on showing what it did.
    windowState.modify([&](BrowserWindowState& state) {
        state.normalizeFocus();
        state.insertTab(tab, state.clampedFocusedGroupIndex(), std::nullopt, fromTerminal);
    });
    // The target is stored for this tab alone, for the time it gets selected. newTab goes through
    // rememberFocus and markWindowFocused instead; both are left out here because the person's
    // focus has to stay.
    tabRegistry_->setFocusTarget(BrowserFocusTarget::page(), tab.id);
    noteRegistryStateChanged();
    // Behind, it still loads: the agent reads and waits for it there.
    controller(tab);
    persistSession();
    return tab.id;
}

// Works like agentNewTab, but in a new pane: a plain split while nobody types, otherwise a split
// after which the focus goes back to the person's pane.
UUID BrowserViewModel::agentSplit(const URL& url)
{
    if (!personIsTyping()) {
        const std::optional<Tab> before = focusedTab();
        split(url);
        noteAgentTookFront(before);
        return focusedTab() ? focusedTab()->id : UUID();
    }
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    const Tab tab = freshSplitTab(url, clock_->now());
    // The new pane shows beside the person's; their pane keeps the focus.
    windowState.modify([&](BrowserWindowState& state) {
        state.normalizeFocus();
        // splitFocusedGroupKeepingShares moves the focus to the new pane. That pane is put to the
        // right, so the saved index still names the person's pane afterwards.
        const std::int64_t focused = state.focusedGroupIndex;
        splitFocusedGroupKeepingShares(state, tab);
        state.focusedGroupIndex = focused;
    });
    controller(tab);
    // Stored for when the person goes to the new pane; until then nothing asks for the keyboard.
    tabRegistry_->setFocusTarget(BrowserFocusTarget::page(), tab.id);
    noteRegistryStateChanged();
    persistSession();
    return tab.id;
}

void BrowserViewModel::split(const std::optional<URL>& url)
{
    if (isClosing()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    // A missing address means the homepage, as in newTab.
    const URL address = url ? *url : homepage_;
    const Tab tab = freshSplitTab(address, clock_->now());
    windowState.modify(
        [&](BrowserWindowState& state) { splitFocusedGroupKeepingShares(state, tab); });
    controller(tab);
    rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
    markWindowFocused();
    persistSession();
}

// Three cases in turn: shown without taking the keyboard while the person types, selected fully
// when the tab is in this window, or handed to the coordinator when it is in another.
void BrowserViewModel::select(const UUID& tabID)
{
    // Only agents select through here. While the person types (the terminal, the palette,
    // a panel, a field) the tab is shown and the keyboard stays where it is: no focus is
    // restored for the new selection.
    if (personIsTyping() && windowState().groupIndexContaining(tabID)) {
        ChangeBatch::Scope operation(changeBatch_);
        // The steps are those of selectLocal without clearing the revealed password, restoring the
        // focus or marking the window focused. A step added to selectLocal may be needed here as
        // well.
        const std::optional<Tab> left = focusedTab();
        captureCurrentFocusForActiveTab();
        windowState.modify(
            [&](BrowserWindowState& state) { state.selectTab(tabID, true, clock_->now()); });
        if (left && left->id != tabID) {
            requestPictureInPictureForLeavingTab(left->id);
        }
        if (const std::optional<Tab> selected = focusedTab()) {
            controller(*selected);
        }
        persistSession();
        return;
    }
    // False is the sign that the tab belongs to another window; nothing has been changed here by
    // then.
    if (selectLocal(tabID, true)) {
        return;
    }
    if (auto coordinator = appCoordinator()) {
        coordinator->selectTab(tabID);
    }
}

// Closes at once without asking the page; requestClose is the way that asks first. With remember
// set, the tab can be brought back by reopenClosedTab.
void BrowserViewModel::close(const UUID& tabID, bool remember)
{
    const std::optional<TabLocation> location = tabLocation(tabID);
    if (!location) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // A copy, because closing the last tab of a pane can take the pane with it, while
    // rememberClosedTab still needs its ID. The number of panes is read before the change for the
    // same reason.
    const TabGroup group = windowState().groups[static_cast<std::size_t>(location->groupIndex)];
    const std::size_t groupCount = windowState().groups.size();
    if (const auto focused = focusedTab(); focused && focused->id == tabID) {
        captureCurrentFocusForActiveTab();
    }
    // Cleared with the tab, or the window would stay in fullscreen for a tab that
    // elementFullscreenTab can no longer find.
    if (elementFullscreenTabID() == tabID) {
        elementFullscreenTabID.set(std::nullopt);
    }
    std::optional<Tab> removed;
    windowState.modify([&](BrowserWindowState& state) { removed = state.closeTab(tabID); });
    if (remember && removed) {
        rememberClosedTab(*removed, group.id, location->groupIndex, location->tabIndex,
                          groupCount > 1);
    }
    // The tab is out of the window state by now, so what was kept under its ID can go: the engine,
    // open permission prompts, the popup opener and the page records.
    tabRegistry_->removeController(tabID);
    denyPermissionPrompts(tabID);
    popupOpeners_.erase(tabID);
    forgetClosedTab(tabID);
    // The last tab takes its window along when there is another window. The only window stays open
    // and gets a homepage tab instead, so it is not left empty.
    if (!windowState().hasTabs()) {
        if (auto coordinator = appCoordinator(); coordinator && coordinator->windowCount() >= 2) {
            // The coordinator saves the workspace once the window is gone.
            coordinator->closeWindow(id());
            return;
        }
        newTab();
    }
    if (const auto shown = focusedTab()) {
        controller(*shown); // the tab that takes its place may not have been shown yet
    }
    restoreFocusForCurrentSelection(false);
    persistSession();
}

// Asks the page before closing, since it may refuse. The answer tells whether the tab is gone
// afterwards; it may be empty when the caller does not care.
void BrowserViewModel::requestClose(const UUID& tabID, std::function<void(bool closed)> answer)
{
    if (!tabLocation(tabID)) {
        if (answer) {
            answer(false);
        }
        return;
    }
    // Without an engine there is no page that could object, so the tab closes right away and the
    // answer is given before this returns.
    const std::shared_ptr<BrowserEngine> page = engine(tabID);
    if (!page) {
        close(tabID, true);
        if (answer) {
            answer(true);
        }
        return;
    }
    // One question per close: whoever asks while it is up waits for its answer.
    const auto [asked, isFirst] = tabsAskedToClose_.try_emplace(tabID);
    // Added before the check for the first asker, so that a second caller is also told the result
    // even though it asks nothing itself.
    if (answer) {
        asked->second.push_back(std::move(answer));
    }
    if (!isFirst) {
        return;
    }
    // The page may answer long after the call, so the callback must not keep the window's model
    // alive.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    page->askToClose([weakSelf, tabID](bool mayClose) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Taken out of the map before anything else runs. If an answer calls requestClose for the
        // same tab again, that starts a new question and does not add to the list being walked
        // here.
        auto waiting = self->tabsAskedToClose_.extract(tabID);
        // Allowed once, the tab closes without asking again.
        if (mayClose && self->tabLocation(tabID)) {
            self->close(tabID, true);
        }
        // Looked up and not taken from mayClose: a tab that was closed another way while the
        // question was up counts as closed, even if its page said no.
        const bool closed = !self->tabLocation(tabID);
        if (!waiting.empty()) {
            for (auto& answer : waiting.mapped()) {
                answer(closed);
            }
        }
    });
}

// Asks the pages of this window in turn whether they may close, but closes nothing itself. The
// first refusal answers false and ends the round; true comes when the list runs out.
void BrowserViewModel::askPagesToClose(std::function<void(bool mayClose)> answer)
{
    // The IDs are fixed at the start and shared, because the answers arrive after this function
    // has returned. Tabs opened during the round are not asked.
    auto pages = std::make_shared<std::vector<UUID>>();
    for (const Tab& tab : windowState().allTabs()) {
        if (engine(tab.id)) {
            pages->push_back(tab.id);
        }
    }
    // One page at a time: a second question waits until the first is answered.
    auto askNext = std::make_shared<std::function<void(std::size_t)>>();
    // The stored function refers to itself weakly, as a strong reference would form a cycle that
    // never gets freed. The callback given to the page holds it strongly, so it lives as long as a
    // question is open.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    *askNext = [weakSelf, pages, answer = std::move(answer),
                weakNext = std::weak_ptr(askNext)](std::size_t index) {
        auto self = weakSelf.lock();
        auto next = weakNext.lock();
        if (!self || !next) {
            return;
        }
        std::shared_ptr<BrowserEngine> page;
        // Looks each engine up again, as tabs can close while an earlier question waits. With A, B
        // and C listed and B closed during A's question, index 1 finds no engine and C is asked
        // next. Past the end, page stays null.
        while (index < pages->size() && !(page = self->engine((*pages)[index]))) {
            ++index;
        }
        if (!page) {
            answer(true);
            return;
        }
        page->askToClose([next, index, answer](bool mayClose) {
            if (mayClose) {
                (*next)(index + 1);
            } else {
                answer(false);
            }
        });
    };
    (*askNext)(0);
}

void BrowserViewModel::setTabPinned(const UUID& tabID, bool isPinned)
{
    const std::optional<TabLocation> location = tabLocation(tabID);
    // Repeating the current state must not move the tab or show a message.
    if (!location || location->tab.isPinned == isPinned) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([&](BrowserWindowState& state) {
        TabGroup& group = state.groups[static_cast<std::size_t>(location->groupIndex)];
        // Taking the tab out and putting it back can change which tab the group shows, so the
        // active ID is saved here and restored after the insertion.
        const std::optional<UUID> active = group.activeTabID;
        // The boundary is counted while the tab is out, so one index serves both directions. From
        // pinned P, Q and unpinned A, B, pinning B gives P, Q, B, A; unpinning P gives Q, P, A, B.
        std::optional<Tab> tab = group.extractTab(tabID);
        tab->isPinned = isPinned;
        // Pinned: last among the pinned tabs; unpinned: first among the unpinned ones.
        group.insertTab(*tab, group.pinnedBoundaryIndex(), false);
        group.activeTabID = active;
    });
    statusMessage.set(isPinned ? "Tab pinned" : "Tab unpinned");
    persistSession();
}

// ---------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------

void BrowserViewModel::moveTab(const UUID& tabID, std::int64_t direction, std::int64_t groupIndex)
{
    if (groupIndex < 0 || groupIndex >= static_cast<std::int64_t>(windowState().groups.size())) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    bool moved = false;
    windowState.modify([&](BrowserWindowState& state) {
        moved = state.groups[static_cast<std::size_t>(groupIndex)].moveTab(tabID, direction);
    });
    // A move that changed nothing, as the group reports it, needs no save.
    if (moved) {
        persistSession();
    }
}

// Puts a tab before another one in a pane of this window. The tab may come from the same pane,
// from another pane or from another window; the coordinator carries out the last of these.
void BrowserViewModel::reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID,
                                  std::int64_t groupIndex)
{
    if (groupIndex < 0 || groupIndex >= static_cast<std::int64_t>(windowState().groups.size())) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    if (windowState().groupIndexContaining(tabID)) {
        // The focus is captured before the move and restored after it only when the moved tab is
        // the focused one. Dragging another tab leaves the keyboard alone.
        if (const auto focused = focusedTab(); focused && focused->id == tabID) {
            captureCurrentFocusForActiveTab();
        }
        bool moved = false;
        windowState.modify([&](BrowserWindowState& state) {
            moved = state.moveTabToGroup(tabID, groupIndex, beforeID);
        });
        if (!moved) {
            return;
        }
        if (auto tab = tabLocation(tabID)) {
            controller(tab->tab); // the same engine, pointed at this window: no reload
        }
        if (const auto focused = focusedTab(); focused && focused->id == tabID) {
            restoreFocusForCurrentSelection(false);
        }
        persistSession();
        return;
    }
    const TabGroup& target = windowState().groups[static_cast<std::size_t>(groupIndex)];
    std::optional<std::int64_t> index;
    // Without a tab to go before, or when that tab is not in the target pane, the coordinator gets
    // no index.
    if (beforeID) {
        index = target.indexOfTab(*beforeID);
    }
    if (auto coordinator = appCoordinator()) {
        coordinator->moveTabToWindow(tabID, id(), target.id, index);
    }
}

void BrowserViewModel::detach(const UUID& tabID)
{
    if (auto coordinator = appCoordinator()) {
        coordinator->detachTabToNewWindow(tabID);
    }
}

void BrowserViewModel::dropTabToNewWindow(const UUID& tabID)
{
    if (auto coordinator = appCoordinator()) {
        coordinator->dropTabToNewWindow(tabID);
    }
}

// ---------------------------------------------------------------------------
// Groups and split panes
// ---------------------------------------------------------------------------

void BrowserViewModel::focusGroup(std::int64_t index)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Read before the pane changes, to tell afterwards whether the shown tab really differs.
    // Focusing the same pane again then asks for no picture in picture.
    const std::optional<Tab> left = focusedTab();
    captureCurrentFocusForActiveTab();
    windowState.modify([&](BrowserWindowState& state) {
        // Out-of-range indexes go to the nearest pane: with three panes, 7 becomes 2 and -1
        // becomes 0. The inner max keeps the upper bound at 0 when there are no groups, because
        // clamp is undefined when its upper bound is below the lower.
        const auto last = static_cast<std::int64_t>(state.groups.size()) - 1;
        state.focusedGroupIndex = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(last, 0));
    });
    const std::optional<Tab> shown = focusedTab();
    if (left && (!shown || shown->id != left->id)) {
        requestPictureInPictureForLeavingTab(left->id);
    }
    if (shown) {
        controller(*shown);
    }
    restoreFocusForCurrentSelection(true);
    markWindowFocused();
    persistSession();
}

// Agents change the pane through here. While the person types, the pane changes without
// restoreFocusForCurrentSelection, so the keys keep going where they went.
void BrowserViewModel::agentFocusGroup(std::int64_t index)
{
    if (!personIsTyping()) {
        focusGroup(index);
        return;
    }
    // The pane becomes the focused one; the keyboard is asked nowhere.
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    windowState.modify([&](BrowserWindowState& state) {
        const auto last = static_cast<std::int64_t>(state.groups.size()) - 1;
        state.focusedGroupIndex = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(last, 0));
    });
    if (const std::optional<Tab> shown = focusedTab()) {
        controller(*shown);
    }
    markWindowFocused();
    persistSession();
}

void BrowserViewModel::setSplitRatio(std::int64_t groupIndex, double ratio)
{
    const auto& groups = windowState().groups;
    if (groupIndex < 0 || groupIndex >= static_cast<std::int64_t>(groups.size())) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // setSplitRatios takes the whole list, so the other shares are passed on as they are. The new
    // one is raised to the smallest stored share, which keeps out zero and negative values.
    std::vector<double> ratios;
    for (const TabGroup& group : groups) {
        ratios.push_back(group.splitRatio);
    }
    ratios[static_cast<std::size_t>(groupIndex)] =
        std::max(ratio, BrowserWindowState::smallestStoredSplitRatio);
    windowState.modify([&](BrowserWindowState& state) { state.setSplitRatios(ratios); });
    persistSession();
}

void BrowserViewModel::previewResizeSplit(std::int64_t afterGroupIndex,
                                          const std::vector<double>& startingRatios,
                                          double deltaRatio)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Each step starts from the drag's first ratios, so the panes follow the pointer.
    windowState.modify([&](BrowserWindowState& state) {
        // deltaRatio counts from the start of the drag, not from the last step. From 0.50 and
        // 0.50, deltas of 0.05 and then 0.10 give 0.55 and then 0.60 for the first pane, as long
        // as the minimum allows it; adding them up would give 0.65. Nothing is saved yet.
        state.setSplitRatios(startingRatios);
        state.resizeSplit(afterGroupIndex, deltaRatio, BrowserWindowState::minimumSplitRatio);
    });
}

// One save for the whole drag, since previewResizeSplit runs for every step of it and leaves
// saving to this call.
void BrowserViewModel::finishResizeSplit()
{
    ChangeBatch::Scope operation(changeBatch_);
    persistSession();
}

// ---------------------------------------------------------------------------
// Keyboard operations on the focused tab and groups
// ---------------------------------------------------------------------------

std::optional<BrowserViewModel::TabLocation> BrowserViewModel::tabLocation(const UUID& tabID) const
{
    const auto groupIndex = windowState().groupIndexContaining(tabID);
    if (!groupIndex) {
        return std::nullopt;
    }
    const TabGroup& group = windowState().groups[static_cast<std::size_t>(*groupIndex)];
    const auto tabIndex = group.indexOfTab(tabID);
    if (!tabIndex) {
        return std::nullopt;
    }
    // The tab is a copy and the indexes count from this moment. After a change to the window state
    // the indexes may point elsewhere, so look the tab up again.
    return TabLocation{*groupIndex, *tabIndex, group.tabs[static_cast<std::size_t>(*tabIndex)]};
}

std::optional<BrowserViewModel::TabLocation> BrowserViewModel::focusedTabLocation() const
{
    const std::optional<Tab> focused = focusedTab();
    return focused ? tabLocation(focused->id) : std::nullopt;
}

void BrowserViewModel::duplicateActiveTab()
{
    const std::optional<TabLocation> location = focusedTabLocation();
    if (!location) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Starts as a fresh tab so that the copy has an ID and a visit time of its own. What the strip
    // shows is then carried over, so the copy looks right before its page has loaded.
    Tab copy = Tab::fresh(location->tab.url, clock_->now());
    copy.title = location->tab.title;
    copy.faviconURL = location->tab.faviconURL;
    copy.isPinned = location->tab.isPinned;
    copy.securityState = location->tab.securityState;
    // A form's answer is not had again by loading its address: the copy says so and
    // loads it only when asked, as the source would after a restart.
    copy.isFormResponse = location->tab.isFormResponse;
    // Goes directly to the right of its source, in the same pane, and becomes the shown tab.
    windowState.modify([&](BrowserWindowState& state) {
        state.insertTab(copy, location->groupIndex, location->tabIndex + 1, true);
    });
    // A fresh engine on the same address: the source's history stays with the source.
    controller(copy);
    rememberFocus(BrowserFocusTarget::page(), copy.id, true, TabFocusRecording::always);
    markWindowFocused();
    statusMessage.set("Tab duplicated");
    persistSession();
}

void BrowserViewModel::closeActiveTab()
{
    // Goes through requestClose, so the page is asked first.
    if (const auto focused = focusedTab()) {
        requestClose(focused->id);
    }
}

namespace {

std::string countedTabs(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " tab" : " tabs");
}

// Asks each tab's page whether it may close, one question at a time, as Ctrl+W asks it,
// and then hands on the tabs whose page let them go (and those without a page to ask).
// `pageOf` answers nothing for a tab without a page, and for one that is gone (`isOpen`).
void askEachPageToClose(std::vector<UUID> ids,
                        std::function<std::shared_ptr<BrowserEngine>(const UUID&)> pageOf,
                        std::function<bool(const UUID&)> isOpen,
                        std::function<void(std::vector<UUID> mayClose)> done)
{
    // What the round needs after askEachPageToClose has returned. The callbacks share one copy of
    // it.
    struct Asking {
        std::vector<UUID> ids;
        std::vector<UUID> mayClose;
        std::function<std::shared_ptr<BrowserEngine>(const UUID&)> pageOf;
        std::function<bool(const UUID&)> isOpen;
        std::function<void(std::vector<UUID>)> done;
    };
    auto asking = std::make_shared<Asking>(
        Asking{std::move(ids), {}, std::move(pageOf), std::move(isOpen), std::move(done)});
    // The question's answer holds the state while it is up.
    auto askFrom = std::make_shared<std::function<void(std::size_t)>>();
    *askFrom = [asking, weakAskFrom = std::weak_ptr(askFrom)](std::size_t index) {
        // The loop runs on through tabs that need no question and pauses at the first page to ask.
        // That page's answer continues from the next index. A refusal just leaves its tab out,
        // while in askPagesToClose it ends the round.
        for (; index < asking->ids.size(); ++index) {
            const UUID tabID = asking->ids[index];
            // Tested before pageOf, which gives null for a closed tab as well: without this test a
            // tab that is already gone would be listed as one that may close.
            if (!asking->isOpen(tabID)) {
                continue; // closed meanwhile
            }
            if (const std::shared_ptr<BrowserEngine> page = asking->pageOf(tabID)) {
                // The weak pointer is locked when the question is asked, so the waiting callback
                // keeps the function alive. Once the last answer is in, nothing holds it and it is
                // freed.
                page->askToClose([asking, next = weakAskFrom.lock(), index, tabID](bool mayClose) {
                    if (mayClose) {
                        asking->mayClose.push_back(tabID);
                    }
                    if (next) {
                        (*next)(index + 1);
                    }
                });
                return;
            }
            asking->mayClose.push_back(tabID); // no page to ask
        }
        // Reached when the list runs out, even if no page agreed; the list may then be empty. If
        // no tab has a page, this happens before askEachPageToClose returns.
        asking->done(std::move(asking->mayClose));
    };
    (*askFrom)(0);
}

} // namespace

// Shared by closing the other tabs and closing those to the right. Nothing closes until the last
// page has answered; then the agreeing tabs go in one step.
void BrowserViewModel::askThenCloseTabsInFocusedGroup(std::vector<UUID> ids,
                                                      const UUID& activeTabID,
                                                      std::function<std::string(std::size_t)> status)
{
    // Weak, because the answers can take longer than the window lives. Once it is gone, isOpen
    // says no for the remaining tabs and the final step does nothing.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    askEachPageToClose(
        std::move(ids),
        [weakSelf](const UUID& id) -> std::shared_ptr<BrowserEngine> {
            auto self = weakSelf.lock();
            return self ? self->engine(id) : nullptr;
        },
        [weakSelf](const UUID& id) {
            auto self = weakSelf.lock();
            return self && self->tabLocation(id).has_value();
        },
        [weakSelf, activeTabID, status = std::move(status)](std::vector<UUID> mayClose) {
            auto self = weakSelf.lock();
            // The tab that stays must not be closed, whatever the list holds. If that leaves
            // nothing to close, no message is shown.
            std::erase(mayClose, activeTabID);
            if (!self || mayClose.empty()) {
                return;
            }
            ChangeBatch::Scope operation(self->changeBatch_);
            self->closeTabsInFocusedGroup(mayClose, activeTabID);
            // Counts the tabs that were let go, not those asked: five asked with two refusals
            // gives 3.
            self->statusMessage.set(status(mayClose.size()));
        });
}

void BrowserViewModel::closeOtherTabsInFocusedGroup()
{
    const std::optional<TabLocation> location = focusedTabLocation();
    if (!location) {
        return;
    }
    // IDs are collected now, since the closing comes after the pages' answers. Pinned tabs are
    // among them; only the focused tab is left out.
    std::vector<UUID> ids;
    for (const Tab& tab :
         windowState().groups[static_cast<std::size_t>(location->groupIndex)].tabs) {
        if (tab.id != location->tab.id) {
            ids.push_back(tab.id);
        }
    }
    if (ids.empty()) {
        return;
    }
    askThenCloseTabsInFocusedGroup(std::move(ids), location->tab.id, [](std::size_t count) {
        return "Closed " + std::to_string(count) + " other tab" + (count == 1 ? "" : "s");
    });
}

void BrowserViewModel::closeTabsToRightInFocusedGroup()
{
    const std::optional<TabLocation> location = focusedTabLocation();
    if (!location) {
        return;
    }
    const auto& tabs = windowState().groups[static_cast<std::size_t>(location->groupIndex)].tabs;
    // The last tab of the strip has nothing to its right. With five tabs and index 2 focused,
    // indexes 3 and 4 are collected below.
    if (location->tabIndex + 1 >= static_cast<std::int64_t>(tabs.size())) {
        return;
    }
    std::vector<UUID> ids;
    for (auto i = static_cast<std::size_t>(location->tabIndex + 1); i < tabs.size(); ++i) {
        ids.push_back(tabs[i].id);
    }
    askThenCloseTabsInFocusedGroup(std::move(ids), location->tab.id, [](std::size_t count) {
        return "Closed " + countedTabs(count) + " to right";
    });
}

void BrowserViewModel::closeTabsInFocusedGroup(const std::vector<UUID>& ids,
                                               const UUID& activeTabID)
{
    // The pane is found through the tab that stays, not through the focus, which may have moved to
    // another pane while the pages were being asked.
    const auto g = windowState().groupIndexContaining(activeTabID);
    if (!g) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const TabGroup& before = windowState().groups[static_cast<std::size_t>(*g)];
    const UUID groupID = before.id;
    // Strip positions are noted before the first removal. Closing B and C of A, B, C, D records 1
    // and 2; read during the removals, both would be 1, and reopening would lose the old order.
    std::map<UUID, std::int64_t> stripIndexes;
    for (std::size_t i = 0; i < before.tabs.size(); ++i) {
        stripIndexes.emplace(before.tabs[i].id, static_cast<std::int64_t>(i));
    }
    const bool wasSplitActive = windowState().groups.size() >= 2;
    std::vector<Tab> removed;
    windowState.modify([&](BrowserWindowState& state) {
        TabGroup& group = state.groups[static_cast<std::size_t>(*g)];
        for (const UUID& tabID : ids) {
            // An ID that is not in this group gives no tab and is passed over.
            if (auto tab = group.closeTab(tabID)) {
                removed.push_back(*tab);
            }
        }
        // Set again after the removals, which may have changed what the group shows.
        group.activeTabID = activeTabID;
        state.normalizeFocus();
    });
    // Remembered in the order of ids, so reopenClosedTab, which takes the newest entry, brings
    // back the last of them first.
    for (const Tab& tab : removed) {
        const auto index = stripIndexes.find(tab.id);
        rememberClosedTab(tab, groupID, *g, index == stripIndexes.end() ? 0 : index->second,
                          wasSplitActive);
    }
    tabRegistry_->removeControllers(ids);
    for (const UUID& tabID : ids) {
        denyPermissionPrompts(tabID);
    }
    persistSession();
}

void BrowserViewModel::nextTab()
{
    moveTabSelection(1);
}

void BrowserViewModel::previousTab()
{
    moveTabSelection(-1);
}

void BrowserViewModel::moveTabSelection(std::int64_t delta)
{
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    std::optional<UUID> selected;
    windowState.modify([&](BrowserWindowState& state) {
        // Only the sign of delta counts: each call moves by one tab, whatever the size. The visit
        // is stamped separately, because the selection itself is asked not to do it.
        selected = state.selectNextVisual(delta < 0, false);
        if (selected) {
            state.touchTab(*selected, clock_->now());
        }
    });
    if (!selected) {
        return;
    }
    if (auto tab = tabLocation(*selected)) {
        controller(tab->tab);
    }
    restoreFocusForCurrentSelection(false);
    markWindowFocused();
    persistSession();
}

void BrowserViewModel::focusNextGroup()
{
    focusRelativeGroup(1);
}

void BrowserViewModel::focusPreviousGroup()
{
    focusRelativeGroup(-1);
}

void BrowserViewModel::focusRelativeGroup(std::int64_t delta)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The focus is put in order before panes are counted, so that the count and the index used
    // below agree.
    windowState.modify([](BrowserWindowState& state) { state.normalizeFocus(); });
    const auto count = static_cast<std::int64_t>(windowState().groups.size());
    if (count < 2) {
        return;
    }
    // In C++ the remainder of a negative number is negative, hence the added count. With three
    // panes, going back from 0 gives -1 % 3 = -1, then 2, the last pane; going forward from 2
    // gives 0.
    const std::int64_t next =
        ((windowState().clampedFocusedGroupIndex() + delta) % count + count) % count;
    focusGroup(next);
    statusMessage.set("Group " + std::to_string(next + 1) + " of " + std::to_string(count));
}

// One index, two meanings: a pane when the window is split, otherwise a tab of the single pane.
// Index 8 with three panes goes to the last pane, because focusGroup clamps it; with one pane of
// three tabs nothing happens.
void BrowserViewModel::focusGroupOrTab(std::int64_t index)
{
    const auto& groups = windowState().groups;
    if (groups.size() >= 2) {
        focusGroup(index);
        return;
    }
    if (groups.empty() || index < 0 ||
        index >= static_cast<std::int64_t>(groups.front().tabs.size())) {
        return;
    }
    select(groups.front().tabs[static_cast<std::size_t>(index)].id);
}

void BrowserViewModel::splitCurrentPage()
{
    const std::optional<Tab> focused = focusedTab();
    // Without a focused tab, or with one that has no address, the new pane shows the homepage.
    split(focused && focused->url ? *focused->url : homepage_);
}

// Merges the focused pane into its neighbour and closes no tabs. A single pane is left as it is.
void BrowserViewModel::closeFocusedSplit()
{
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    windowState.modify([](BrowserWindowState& state) { state.normalizeFocus(); });
    if (windowState().groups.size() <= 1) {
        return;
    }
    windowState.modify([](BrowserWindowState& state) {
        const std::int64_t f = state.clampedFocusedGroupIndex();
        // The left neighbour takes the tabs in; the first pane has none, so there the right one
        // does.
        const std::int64_t t = f == 0 ? 1 : f - 1;
        const TabGroup closing = state.groups[static_cast<std::size_t>(f)];
        TabGroup& receiving = state.groups[static_cast<std::size_t>(t)];
        for (const Tab& tab : closing.tabs) {
            // Inserted without being selected, so the receiving pane goes on showing the tab it
            // had.
            receiving.insertTab(tab, std::nullopt, false);
        }
        state.groups.erase(state.groups.begin() + f);
        // Points at the receiving pane after the removal. Closing pane 0 moves pane 1 down to 0;
        // closing pane 2 leaves pane 1 where it was.
        state.focusedGroupIndex = f == 0 ? 0 : f - 1;
        state.normalizeFocus();
    });
    restoreFocusForCurrentSelection(false);
    statusMessage.set("Split closed");
    persistSession();
}

void BrowserViewModel::resizeFocusedSplit(double delta)
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([](BrowserWindowState& state) { state.normalizeFocus(); });
    if (windowState().groups.size() < 2) {
        return;
    }
    windowState.modify([&](BrowserWindowState& state) {
        // The divider to the left of the focused pane has index f - 1, and moving it left widens
        // that pane, hence the changed sign. With pane 1 focused and a delta of 0.05, divider 0
        // moves by -0.05. The first pane has no divider on its left and uses the one on its right.
        const std::int64_t f = state.clampedFocusedGroupIndex();
        // Either way a positive delta widens the focused pane at a neighbour's expense.
        if (f > 0) {
            state.resizeSplit(f - 1, -delta, BrowserWindowState::minimumSplitRatio);
        } else {
            state.resizeSplit(0, delta, BrowserWindowState::minimumSplitRatio);
        }
    });
    persistSession();
}

// Moves the tab into the next pane on the given side. Past the outermost pane it splits the tab
// out into a new pane, if its pane has other tabs and there is room for one more.
void BrowserViewModel::moveActiveTabToAdjacentGroup(std::int64_t direction)
{
    const std::optional<TabLocation> location = focusedTabLocation();
    if (!location || direction == 0) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    const std::int64_t g = location->groupIndex;
    const auto count = static_cast<std::int64_t>(windowState().groups.size());
    std::int64_t target = g + direction;
    if (target >= 0 && target < count) {
        bool moved = false;
        windowState.modify([&](BrowserWindowState& state) {
            std::optional<Tab> tab =
                state.groups[static_cast<std::size_t>(g)].extractTab(location->tab.id);
            if (!tab) {
                return;
            }
            // A pane that loses its only tab goes away, and panes to its right move down by one.
            // Moving right from pane 0 aims at 1; once pane 0 is erased, that same pane is at 0,
            // so target follows.
            if (state.groups[static_cast<std::size_t>(g)].tabs.empty()) {
                state.groups.erase(state.groups.begin() + g);
                if (g < target) {
                    --target;
                }
            }
            target =
                std::min<std::int64_t>(target, static_cast<std::int64_t>(state.groups.size()) - 1);
            state.groups[static_cast<std::size_t>(target)].insertTab(*tab, std::nullopt, true);
            state.focusedGroupIndex = target;
            state.normalizeFocus();
            moved = true;
        });
        if (!moved) {
            return;
        }
        controller(location->tab);
        restoreFocusForCurrentSelection(false);
        persistSession();
        return;
    }
    const auto& group = windowState().groups[static_cast<std::size_t>(g)];
    // A lone tab at the edge stays put: a new pane would hold the same tab in the same place.
    if (group.tabs.size() > 1 && count < maximumSplitOutGroups) {
        splitActiveTab(direction > 0 ? SplitPlacement::right : SplitPlacement::left);
    }
}

// Takes the focused tab out of its pane and gives it a new one beside it. Nothing happens once the
// window has maximumSplitOutGroups panes.
void BrowserViewModel::splitActiveTab(SplitPlacement direction)
{
    const std::optional<TabLocation> location = focusedTabLocation();
    if (!location ||
        static_cast<std::int64_t>(windowState().groups.size()) > maximumSplitOutGroups - 1) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    captureCurrentFocusForActiveTab();
    const std::int64_t g = location->groupIndex;
    bool moved = false;
    windowState.modify([&](BrowserWindowState& state) {
        std::optional<Tab> tab =
            state.groups[static_cast<std::size_t>(g)].extractTab(location->tab.id);
        if (!tab) {
            return;
        }
        // Inserting at g pushes the old pane to the right, so the new one ends up on its left; g +
        // 1 puts it on the right. If the old pane is left empty it is erased, and the new pane
        // takes its place at g in both cases.
        std::int64_t position = direction == SplitPlacement::left ? g : g + 1;
        if (state.groups[static_cast<std::size_t>(g)].tabs.empty()) {
            state.groups.erase(state.groups.begin() + g);
            if (g < position) {
                --position;
            }
        }
        position = std::min<std::int64_t>(position, static_cast<std::int64_t>(state.groups.size()));
        const UUID tabID = tab->id;
        state.groups.insert(state.groups.begin() + position,
                            TabGroup(UUID(), std::nullopt, std::nullopt, {*tab}, tabID, 0.5));
        state.focusedGroupIndex = position;
        state.normalizeFocus();
        moved = true;
    });
    if (!moved) {
        return;
    }
    controller(location->tab);
    restoreFocusForCurrentSelection(false);
    persistSession();
}

void BrowserViewModel::detachActiveTab()
{
    if (const auto focused = focusedTab()) {
        detach(focused->id);
    }
}

void BrowserViewModel::togglePinActiveTab()
{
    if (const auto focused = focusedTab()) {
        setTabPinned(focused->id, !focused->isPinned);
    }
}

void BrowserViewModel::setActiveTabPinned(bool isPinned)
{
    if (const auto focused = focusedTab()) {
        setTabPinned(focused->id, isPinned);
    }
}

void BrowserViewModel::togglePin(const UUID& tabID)
{
    if (const auto location = tabLocation(tabID)) {
        setTabPinned(tabID, !location->tab.isPinned);
    }
}

// ---------------------------------------------------------------------------
// Reopening closed tabs
// ---------------------------------------------------------------------------

void BrowserViewModel::rememberClosedTab(const Tab& tab, const UUID& groupID,
                                         std::int64_t groupIndex, std::int64_t tabIndex,
                                         bool wasSplitActive)
{
    // The newest entry is at the back, where reopenClosedTab takes it from. Above the limit, the
    // oldest ones go from the front.
    recentlyClosedTabs_.push_back({tab, groupID, groupIndex, tabIndex, wasSplitActive});
    if (recentlyClosedTabs_.size() > maximumRecentlyClosedTabs) {
        recentlyClosedTabs_.erase(recentlyClosedTabs_.begin(),
                                  recentlyClosedTabs_.end() -
                                      static_cast<std::ptrdiff_t>(maximumRecentlyClosedTabs));
    }
}

// Prefers the very pane the tab was closed in, found by its ID. Failing that, a tab from a split
// takes the pane now at its old index, while a tab from an unsplit window goes to the focused
// pane. No index means that a new pane has to be made.
std::optional<std::int64_t>
BrowserViewModel::groupIndexForReopening(const RecentlyClosedTab& entry) const
{
    const BrowserWindowState& state = windowState();
    if (const auto index = state.groupIndexWithID(entry.groupID)) {
        return index;
    }
    const auto count = static_cast<std::int64_t>(state.groups.size());
    if (entry.wasSplitActive) {
        // For a tab from pane 1 whose pane is gone, a window with three panes gives pane 1 and a
        // window with one pane gives no index.
        if (count >= 2 && entry.groupIndex >= 0 && entry.groupIndex < count) {
            return entry.groupIndex;
        }
        return std::nullopt; // the split it belonged to is gone: it gets a pane of its own
    }
    return state.clampedFocusedGroupIndex();
}

void BrowserViewModel::reopenClosedTab()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (recentlyClosedTabs_.empty()) {
        statusMessage.set("No recently closed tab");
        return;
    }
    // Copied before pop_back, which destroys the stored entry.
    const RecentlyClosedTab entry = recentlyClosedTabs_.back();
    recentlyClosedTabs_.pop_back();
    const std::optional<std::int64_t> groupIndex = groupIndexForReopening(entry);
    windowState.modify([&](BrowserWindowState& state) {
        if (groupIndex) {
            state.insertTab(entry.tab, *groupIndex, entry.tabIndex, true);
            // Leaves just the lambda; the engine, the focus and the save below follow for both
            // ways of inserting.
            return;
        }
        // Keeps the old place as far as it exists: index 3 in a window with one pane becomes 1,
        // right of that pane, and a negative index becomes 0.
        const auto position = std::min<std::int64_t>(static_cast<std::int64_t>(state.groups.size()),
                                                     std::max<std::int64_t>(entry.groupIndex, 0));
        state.groups.insert(
            state.groups.begin() + position,
            TabGroup(UUID(), std::nullopt, std::nullopt, {entry.tab}, entry.tab.id, 0.5));
        state.focusedGroupIndex = position;
        state.normalizeFocus();
    });
    // Its engine went with the close: a new one loads the address without the old history.
    controller(entry.tab);
    rememberFocus(BrowserFocusTarget::page(), entry.tab.id, true, TabFocusRecording::always);
    statusMessage.set("Tab reopened");
    persistSession();
}

void BrowserViewModel::forgetClosedTab(const UUID& tabID)
{
    // What the window kept about the tab's page goes with the tab: a window open for days
    // closes thousands of tabs.
    forgetPasswordFieldPage(tabID);
    passwordFormOriginsByTab_.erase(tabID);
    recordedLoads_.erase(tabID);
    // Comes after the tab, and perhaps its pane, has left the window state, so that the targets of
    // panes that are gone can be told from those still in use.
    forgetGoneGroupFocusTargets();
    if (agentEndpoint_) {
        agentEndpoint_->forgetTab(tabID);
    }
}

} // namespace tavrin
