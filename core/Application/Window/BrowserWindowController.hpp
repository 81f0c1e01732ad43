#pragma once

// Objects around one split group and one window state, for code that wants to hold the
// editing rules of the data model as a thing with identity. Every operation forwards to
// the value type's own rule and stamps the current time where that rule takes a date.
// The window view model keeps its window state itself and uses neither.

#include "Domain/BrowserModels.hpp"
#include "Support/Date.hpp"
#include "Support/UUID.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

class EditorGroupController {
public:
    explicit EditorGroupController(TabGroup group);

    TabGroup group;

    const UUID& id() const { return group.id; }
    const std::vector<Tab>& tabs() const { return group.tabs; }
    const std::optional<UUID>& activeTabID() const { return group.activeTabID; }

    // False when the tab is not in the group.
    bool selectTab(const UUID& tabID, bool updateLastVisited = true);
    // The next tab in strip order becomes active and is stamped as visited.
    std::optional<UUID> selectNextVisual(bool reverse);
    // The next tab by recent use becomes active without a stamp, so cycling does not
    // reorder what it cycles through.
    std::optional<UUID> selectNextMRU(bool reverse);
};

class BrowserWindowController {
public:
    explicit BrowserWindowController(BrowserWindowState state);

    BrowserWindowController(const BrowserWindowController&) = delete;
    BrowserWindowController& operator=(const BrowserWindowController&) = delete;

    // Emitted once per operation that ran, after the state is in place.
    sigc::signal<void()> changed;

    const BrowserWindowState& state() const { return state_; }
    void setState(BrowserWindowState state);

    const UUID& id() const { return state_.id; }
    const std::vector<TabGroup>& groups() const { return state_.groups; }
    // The group at the focused index clamped into the groups; nothing only for a state
    // without groups, which the data model's own operations never leave behind.
    std::optional<UUID> focusedGroupID() const;

    bool selectTab(const UUID& tabID, bool updateLastVisited = true);
    std::optional<Tab> closeTab(const UUID& tabID);
    std::optional<Tab> extractTab(const UUID& tabID);
    // Into the group with `targetGroupID`, else the focused group; at `index`, else at
    // the end; active, and its group focused.
    void insertTab(Tab tab, const std::optional<UUID>& targetGroupID,
                   std::optional<std::int64_t> index);
    void splitGroup(Tab tab);
    std::optional<UUID> selectNextVisual(bool reverse);
    std::optional<UUID> selectNextMRU(bool reverse);

private:
    template <typename Change> auto modify(Change&& change);

    BrowserWindowState state_;
};

} // namespace tavrin
