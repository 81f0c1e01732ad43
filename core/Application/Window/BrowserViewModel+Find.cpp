// The find bar of each tab: its query, the match counter and the page search.

#include "Application/Window/BrowserViewModel.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Moves the current match one step, wrapping at both ends; nothing without matches.
void moveSelection(FindInPageState& state, bool backwards)
{
    // Matches are numbered from 1, and index 0 means that none is current yet.
    const std::int64_t total = state.totalMatches;
    std::int64_t& index = state.currentMatchIndex;
    if (total < 1) {
        return;
    }
    // With 5 matches, going forward leads from 0 to 1 and from 5 to 1; going backwards leads from
    // 0 to 5 and from 1 to 5.
    if (index == 0) {
        index = backwards ? total : 1;
    } else if (backwards) {
        index = index == 1 ? total : index - 1;
    } else {
        index = index == total ? 1 : index + 1;
    }
}

} // namespace

// The given tab, else the focused one.
std::optional<UUID> BrowserViewModel::findTarget(const std::optional<UUID>& tabID) const
{
    // A given id is passed on without checking that the tab exists; runFind and recountFindMatches
    // look it up themselves.
    if (tabID) {
        return tabID;
    }
    const std::optional<Tab> focused = focusedTab();
    return focused ? std::optional(focused->id) : std::nullopt;
}

FindInPageState BrowserViewModel::findState(const UUID& tabID) const
{
    return tabRegistry_->findState(tabID);
}

void BrowserViewModel::updateFindQuery(const std::string& query, const std::optional<UUID>& tabID)
{
    const std::optional<UUID> target = findTarget(tabID);
    if (!target) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // The counters belong to the old query, so they are reset together with it.
    tabRegistry_->updateFindState(*target, [&](FindInPageState& state) {
        state.query = query;
        state.resultMessage = "";
        state.currentMatchIndex = 0;
        state.totalMatches = 0;
        // Marks answers still on their way as outdated. Comparing the text alone would not do:
        // after typing "a", "ab" and "a" again, the first answer for "a" has the same text but an
        // older revision.
        state.revision += 1;
    });
    noteFindStateChanged(*target);
    // A cleared field searches for nothing: the page drops the old query's highlight.
    if (text::trimmed(query).empty()) {
        // A tab may have no engine, and then there is no highlight to remove.
        if (auto page = engine(*target)) {
            page->finishFind();
        }
    }
    // Two separate requests, because the page's search reports only whether something was found
    // and the total comes from the count. Their answers may arrive in either order, and both
    // callbacks allow for that. For a blank query the count returns at once and runFind just
    // clears the result.
    recountFindMatches(*target);
    runFind(*target, false, false);
}

void BrowserViewModel::findNext(const std::optional<UUID>& tabID)
{
    stepFind(tabID, false);
}

void BrowserViewModel::findPrevious(const std::optional<UUID>& tabID)
{
    stepFind(tabID, true);
}

void BrowserViewModel::stepFind(const std::optional<UUID>& tabID, bool backwards)
{
    const std::optional<UUID> target = findTarget(tabID);
    if (!target) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Stepping with the bar closed opens it first. Opening keeps the stored query, so the step
    // searches for it if there is one.
    if (!tabRegistry_->findState(*target).isPresented) {
        openFindInPage(*target);
    }
    runFind(*target, backwards, true);
}

void BrowserViewModel::closeFindInPage(const std::optional<UUID>& tabID)
{
    const std::optional<UUID> target = findTarget(tabID);
    if (!target) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // Replaces the whole state, query and counters included, instead of only hiding the bar. It
    // also comes before the focus change: a find bar still remembered for the tab then validates
    // to the page, because the bar is no longer presented.
    tabRegistry_->setFindState(FindInPageState{}, *target);
    // No highlight of the closed search stays on the page.
    if (auto page = engine(*target)) {
        page->finishFind();
    }
    // Only the focused tab gives the keyboard back to its page; closing the bar of another tab
    // must not move the window's focus.
    if (const std::optional<Tab> focused = focusedTab(); focused && focused->id == *target) {
        rememberFocus(BrowserFocusTarget::page(), *target, true, TabFocusRecording::automatic);
    }
    noteFindStateChanged(*target);
}

void BrowserViewModel::openFindInPage()
{
    if (const std::optional<Tab> focused = focusedTab()) {
        openFindInPage(focused->id);
    }
}

void BrowserViewModel::openFindInPage(const UUID& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The palette and the panel rank above the find bar in currentEffectiveFocusTarget, so both
    // have to go before the bar can count as focused.
    dismissCommandPalette();
    activePanel.set(std::nullopt);
    // The query and the match counters stay, so a bar that is already open keeps its search.
    tabRegistry_->updateFindState(tabID, [](FindInPageState& state) {
        state.isPresented = true;
        state.resultMessage = "";
    });
    // Records the find bar as the focus without issuing a restoration request.
    rememberFocus(BrowserFocusTarget::findBar(), tabID, false, TabFocusRecording::automatic);
    statusMessage.set("Find in page");
    noteFindStateChanged(tabID);
}

void BrowserViewModel::runFind(const UUID& tabID, bool backwards, bool advancesSelection)
{
    ChangeBatch::Scope operation(changeBatch_);
    const FindInPageState started = tabRegistry_->findState(tabID);
    // The search uses the trimmed text, while the state keeps what was typed, spaces included.
    const std::string query = text::trimmed(started.query);
    if (query.empty()) {
        tabRegistry_->updateFindState(tabID, [](FindInPageState& state) {
            state.resultMessage = "";
            state.currentMatchIndex = 0;
            state.totalMatches = 0;
        });
        noteFindStateChanged(tabID);
        return;
    }
    // The state is kept by id in the registry, so the id alone does not show that the tab is still
    // in this window.
    const std::optional<Tab> tab = [&]() -> std::optional<Tab> {
        for (const Tab& candidate : windowState().allTabs()) {
            if (candidate.id == tabID) {
                return candidate;
            }
        }
        return std::nullopt;
    }();
    if (!tab) {
        tabRegistry_->updateFindState(tabID, [](FindInPageState& state) {
            state.resultMessage = "No tab";
            state.currentMatchIndex = 0;
            state.totalMatches = 0;
        });
        noteFindStateChanged(tabID);
        return;
    }
    // The counter moves before the page answers: at 2 of 5, a step forward shows 3 straight away.
    // A search after typing does not advance a match already chosen, and with a total of 0 nothing
    // moves.
    if (advancesSelection || started.currentMatchIndex == 0) {
        tabRegistry_->updateFindState(
            tabID, [&](FindInPageState& state) { moveSelection(state, backwards); });
        noteFindStateChanged(tabID);
    }
    // Taken from the state read at the start, so the answer can be matched to the query it was
    // asked for. Moving the selection does not change it.
    const std::int64_t revision = started.revision;
    const std::shared_ptr<BrowserEngine> page = controller(*tab);
    if (!page) {
        return; // the window has closed
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    page->find(
        query, backwards, [weakSelf, tabID, revision, query, backwards](bool found) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope answer(self->changeBatch_);
            // Read afresh, because the query may have changed or the bar may have closed while the
            // page was searching.
            const FindInPageState current = self->tabRegistry_->findState(tabID);
            // An answer for an older query must not overwrite what the current one found.
            if (current.revision != revision || text::trimmed(current.query) != query) {
                return;
            }
            self->tabRegistry_->updateFindState(tabID, [&](FindInPageState& state) {
                if (found) {
                    state.resultMessage = "";
                    // Picks a match only if the total is known and none is current: the first
                    // going forward, the last going backwards. If the total is still 0, the index
                    // waits for the count's answer.
                    if (state.currentMatchIndex == 0 && state.totalMatches >= 1) {
                        state.currentMatchIndex = backwards ? state.totalMatches : 1;
                    }
                } else {
                    state.resultMessage = "No results";
                    state.currentMatchIndex = 0;
                    state.totalMatches = 0;
                }
            });
            self->noteFindStateChanged(tabID);
        });
}

void BrowserViewModel::recountFindMatches(const UUID& tabID)
{
    // Runs when the query changes, not on each step, so stepFind wraps at the total counted last.
    const FindInPageState started = tabRegistry_->findState(tabID);
    const std::string query = text::trimmed(started.query);
    if (query.empty()) {
        return;
    }
    std::optional<Tab> tab;
    for (const Tab& candidate : windowState().allTabs()) {
        if (candidate.id == tabID) {
            tab = candidate;
        }
    }
    if (!tab) {
        return;
    }
    const std::int64_t revision = started.revision;
    const std::shared_ptr<BrowserEngine> page = controller(*tab);
    if (!page) {
        return; // the window has closed
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    page->countMatches(query, [weakSelf, tabID, revision, query](std::int64_t count) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        ChangeBatch::Scope answer(self->changeBatch_);
        const FindInPageState current = self->tabRegistry_->findState(tabID);
        // The same test as in runFind: an answer counts only for the revision and the text it was
        // asked for.
        if (current.revision != revision || text::trimmed(current.query) != query) {
            return;
        }
        self->tabRegistry_->updateFindState(tabID, [&](FindInPageState& state) {
            state.totalMatches = count;
            if (count < 1) {
                state.currentMatchIndex = 0;
                state.resultMessage = "No results";
            } else {
                // Keeps a match that is already current and otherwise starts at the first: index 0
                // becomes 1, while 3 stays 3.
                state.currentMatchIndex = std::max<std::int64_t>(state.currentMatchIndex, 1);
                state.resultMessage = "";
            }
        });
        self->noteFindStateChanged(tabID);
    });
}

} // namespace tavrin
