/*
 * Carries a snapshot of the browser to and from JSON as a tree: the state holds windows, a window
 * holds groups and a group holds tabs. Each level encodes its children with encodeRecords and
 * decodes them by handing the next level's decoder to requireList. Nothing on the way catches
 * exceptions, so one tab that fails to decode fails the whole state. Values are copied as they
 * stand, with no comparison between levels.
 */
#include "Application/Agent/BrowserAgentBrowserState.hpp"

#include "Application/Agent/BrowserAgentCoding.hpp"

namespace tavrin {

using namespace agentcoding;

Json toJSON(const BrowserAgentTab& tab)
{
    Json object{
        {"id", json::encodeUUID(tab.id)},
        {"windowID", json::encodeUUID(tab.windowID)},
        {"groupID", json::encodeUUID(tab.groupID)},
        {"groupIndex", tab.groupIndex},
        {"title", tab.title},
        {"isActive", tab.isActive},
        {"isPinned", tab.isPinned},
        {"isLoading", tab.isLoading},
        {"canGoBack", tab.canGoBack},
        {"canGoForward", tab.canGoForward},
        {"securityState", toJSON(tab.securityState)},
    };
    json::setOptional(object, "url", tab.url);
    return object;
}

// The window id, group id and group index are read from the tab itself, since a tab can travel
// without its enclosing records. Code that moves a tab between groups has to update these copies
// as well.
BrowserAgentTab browserAgentTabFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentTab");
    return {
        .id = json::requireUUID(value, "id"),
        .windowID = json::requireUUID(value, "windowID"),
        .groupID = json::requireUUID(value, "groupID"),
        .groupIndex = json::requireInteger(value, "groupIndex"),
        .title = json::requireString(value, "title"),
        .url = json::optionalString(value, "url"),
        .isActive = json::requireBool(value, "isActive"),
        .isPinned = json::requireBool(value, "isPinned"),
        .isLoading = json::requireBool(value, "isLoading"),
        .canGoBack = json::requireBool(value, "canGoBack"),
        .canGoForward = json::requireBool(value, "canGoForward"),
        .securityState = json::requireEnum(value, "securityState", securityStateNames),
    };
}

// encodeRecords calls toJSON on each tab from inside a template in another namespace; the overload
// is found through the namespace of BrowserAgentTab, so a record type and its toJSON must stay in
// the same namespace.
Json toJSON(const BrowserAgentTabGroup& group)
{
    Json object{
        {"id", json::encodeUUID(group.id)},
        {"index", group.index},
        {"splitRatio", group.splitRatio},
        {"tabs", encodeRecords(group.tabs)},
    };
    json::setOptional(object, "title", group.title);
    json::setOptional(object, "purpose", group.purpose);
    // The optional holds a UUID rather than a JSON value, so the encoder is passed along to turn
    // it into one.
    json::setOptional(object, "activeTabID", group.activeTabID, json::encodeUUID);
    return object;
}

BrowserAgentTabGroup browserAgentTabGroupFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentTabGroup");
    return {
        .id = json::requireUUID(value, "id"),
        .index = json::requireInteger(value, "index"),
        .title = json::optionalString(value, "title"),
        .purpose = json::optionalString(value, "purpose"),
        .activeTabID = json::optionalUUID(value, "activeTabID"),
        .splitRatio = json::requireDouble(value, "splitRatio"),
        .tabs = requireList(value, "tabs", browserAgentTabFromJSON),
    };
}

Json toJSON(const BrowserAgentWindow& window)
{
    Json object{
        {"id", json::encodeUUID(window.id)},
        {"viewMode", toJSON(window.viewMode)},
        {"isPrivate", window.isPrivate},
        {"isRightPanelCollapsed", window.isRightPanelCollapsed},
        {"focusedGroupIndex", window.focusedGroupIndex},
        {"groups", encodeRecords(window.groups)},
    };
    json::setOptional(object, "activePanel", window.activePanel);
    json::setOptional(object, "elementFullscreenTabID", window.elementFullscreenTabID,
                      json::encodeUUID);
    return object;
}

// focusedGroupIndex is read without looking at the groups: with two groups, an index of 5 still
// decodes. Code that uses it as a position in groups must check the range first.
BrowserAgentWindow browserAgentWindowFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentWindow");
    return {
        .id = json::requireUUID(value, "id"),
        .viewMode = json::requireEnum(value, "viewMode", viewModeNames),
        .isPrivate = json::requireBool(value, "isPrivate"),
        .isRightPanelCollapsed = json::requireBool(value, "isRightPanelCollapsed"),
        .activePanel = json::optionalString(value, "activePanel"),
        .elementFullscreenTabID = json::optionalUUID(value, "elementFullscreenTabID"),
        .focusedGroupIndex = json::requireInteger(value, "focusedGroupIndex"),
        .groups = requireList(value, "groups", browserAgentTabGroupFromJSON),
    };
}

// A browser without windows is written with "windows": [], which the decoder reads back as an
// empty list; leaving the key out would make decoding fail.
Json toJSON(const BrowserAgentBrowserState& state)
{
    Json object{{"socketPath", state.socketPath}, {"windows", encodeRecords(state.windows)}};
    json::setOptional(object, "activeWindowID", state.activeWindowID, json::encodeUUID);
    return object;
}

// Braced initializers are evaluated from left to right, so socketPath and activeWindowID are read
// before any window. The active id is not looked up among the windows, so a caller must be ready
// to find no match.
BrowserAgentBrowserState browserAgentBrowserStateFromJSON(const Json& value)
{
    json::requireObject(value, "BrowserAgentBrowserState");
    return {
        .socketPath = json::requireString(value, "socketPath"),
        .activeWindowID = json::optionalUUID(value, "activeWindowID"),
        .windows = requireList(value, "windows", browserAgentWindowFromJSON),
    };
}

} // namespace tavrin
