#pragma once

// The agent's view of the browser's windows, split groups and tabs: flat copies taken at
// the moment of an answer, carrying the workspace model's ids so agents can send them
// back. JSON codecs follow the pattern described at the top of Domain/BrowserModels.hpp.

#include "Domain/BrowserModels.hpp"
#include "Support/JSON.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// A tab repeats its window's and group's ids and the group's position, so that a tab
// that travels alone (in a list or an observation) still says where it lives. Nothing
// checks that these copies agree with the enclosing records.
struct BrowserAgentTab {
    UUID id;
    UUID windowID;
    UUID groupID;
    std::int64_t groupIndex = 0;
    std::string title;
    std::optional<std::string> url;
    bool isActive = false; // the active tab of the window's focused group
    bool isPinned = false;
    bool isLoading = false;
    bool canGoBack = false;
    bool canGoForward = false;
    SecurityState securityState = SecurityState::unknown;

    friend bool operator==(const BrowserAgentTab&, const BrowserAgentTab&) = default;
};

Json toJSON(const BrowserAgentTab& tab);
BrowserAgentTab browserAgentTabFromJSON(const Json& value);

struct BrowserAgentTabGroup {
    UUID id;
    std::int64_t index = 0;
    std::optional<std::string> title;
    std::optional<std::string> purpose;
    std::optional<UUID> activeTabID;
    double splitRatio = 1.0;
    std::vector<BrowserAgentTab> tabs;

    friend bool operator==(const BrowserAgentTabGroup&, const BrowserAgentTabGroup&) = default;
};

Json toJSON(const BrowserAgentTabGroup& group);
BrowserAgentTabGroup browserAgentTabGroupFromJSON(const Json& value);

struct BrowserAgentWindow {
    UUID id;
    ViewMode viewMode = ViewMode::standard;
    bool isPrivate = false;
    bool isRightPanelCollapsed = false;
    std::optional<std::string> activePanel;
    std::optional<UUID> elementFullscreenTabID;
    std::int64_t focusedGroupIndex = 0;
    std::vector<BrowserAgentTabGroup> groups;

    friend bool operator==(const BrowserAgentWindow&, const BrowserAgentWindow&) = default;
};

Json toJSON(const BrowserAgentWindow& window);
BrowserAgentWindow browserAgentWindowFromJSON(const Json& value);

struct BrowserAgentBrowserState {
    std::string socketPath;
    std::optional<UUID> activeWindowID; // absent when no window is live
    std::vector<BrowserAgentWindow> windows;

    friend bool operator==(const BrowserAgentBrowserState&,
                           const BrowserAgentBrowserState&) = default;
};

Json toJSON(const BrowserAgentBrowserState& state);
BrowserAgentBrowserState browserAgentBrowserStateFromJSON(const Json& value);

} // namespace tavrin
