/*
 * Applies tab selection, closing, insertion and splitting to a held value, either a single tab
 * group or a whole window state. The group controller calls its group directly and signals
 * nothing. The window controller sends each edit through modify, which changes state_, emits
 * changed and only then returns the rule's result, so handlers see the new state before the caller
 * has its answer.
 */
#include "Application/Window/BrowserWindowController.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace tavrin {

// ---------------------------------------------------------------------------
// EditorGroupController
// ---------------------------------------------------------------------------

EditorGroupController::EditorGroupController(TabGroup group) : group(std::move(group)) {}

bool EditorGroupController::selectTab(const UUID& tabID, bool updateLastVisited)
{
    return group.selectTab(tabID, updateLastVisited, Date::now());
}

std::optional<UUID> EditorGroupController::selectNextVisual(bool reverse)
{
    // Finding the neighbour and selecting it are separate steps; when there is none, the group
    // stays untouched and the caller gets nullopt.
    auto next = group.nextVisualTabID(reverse);
    if (next) {
        group.selectTab(*next, true, Date::now());
    }
    return next;
}

std::optional<UUID> EditorGroupController::selectNextMRU(bool reverse)
{
    auto next = group.nextMRUTabID(reverse);
    if (next) {
        group.selectTab(*next, false, Date::now());
    }
    return next;
}

// ---------------------------------------------------------------------------
// BrowserWindowController
// ---------------------------------------------------------------------------

BrowserWindowController::BrowserWindowController(BrowserWindowState state)
    : state_(std::move(state))
{
}

// One change of the state, then one signal, whether or not the rule found anything to
// do: observers count operations, not effects.
template <typename Change> auto BrowserWindowController::modify(Change&& change)
{
    // A void result cannot be stored in a variable, so rules that return nothing need their own
    // branch, chosen at compile time from the lambda's return type.
    if constexpr (std::is_void_v<decltype(change(state_))>) {
        change(state_);
        changed.emit();
    } else {
        // Plain auto holds the result by value across the emit, so a handler that edits the state
        // again cannot alter what this call returns.
        auto result = change(state_);
        changed.emit();
        return result;
    }
}

void BrowserWindowController::setState(BrowserWindowState state)
{
    modify([&](BrowserWindowState& current) { current = std::move(state); });
}

std::optional<UUID> BrowserWindowController::focusedGroupID() const
{
    if (state_.groups.empty()) {
        return std::nullopt;
    }
    // The size is cast to signed before the subtraction so that a negative index compares
    // correctly. With three groups last is 2, so index 7 gives group 2 and index -1 gives group 0.
    // The empty check must come first, since last would be -1 and clamp needs its lower bound not
    // above its upper.
    const auto last = static_cast<std::int64_t>(state_.groups.size()) - 1;
    return state_.groups[std::clamp<std::int64_t>(state_.focusedGroupIndex, 0, last)].id;
}

bool BrowserWindowController::selectTab(const UUID& tabID, bool updateLastVisited)
{
    return modify([&](BrowserWindowState& state) {
        return state.selectTab(tabID, updateLastVisited, Date::now());
    });
}

std::optional<Tab> BrowserWindowController::closeTab(const UUID& tabID)
{
    return modify([&](BrowserWindowState& state) { return state.closeTab(tabID); });
}

std::optional<Tab> BrowserWindowController::extractTab(const UUID& tabID)
{
    return modify([&](BrowserWindowState& state) { return state.extractTab(tabID); });
}

void BrowserWindowController::insertTab(Tab tab, const std::optional<UUID>& targetGroupID,
                                        std::optional<std::int64_t> index)
{
    modify([&](BrowserWindowState& state) {
        // Moving out of the captured tab relies on modify calling the lambda exactly once.
        state.insertTabInGroupWithID(std::move(tab), targetGroupID, index, true);
    });
}

void BrowserWindowController::splitGroup(Tab tab)
{
    modify([&](BrowserWindowState& state) { state.splitFocusedGroup(std::move(tab)); });
}

std::optional<UUID> BrowserWindowController::selectNextVisual(bool reverse)
{
    return modify([&](BrowserWindowState& state) { return state.selectNextVisual(reverse, true); });
}

std::optional<UUID> BrowserWindowController::selectNextMRU(bool reverse)
{
    return modify([&](BrowserWindowState& state) { return state.selectNextMRU(reverse, false); });
}

} // namespace tavrin
