#pragma once

// The workspace model: a workspace holds windows, a window holds tab groups shown side
// by side as split panes, a group holds tabs. All plain values; every change of a
// window's arrangement goes through the operations declared here.
//
// JSON codecs (the pattern every model file follows):
//   - A value type T has two free functions in namespace tavrin:
//         Json toJSON(const T& value [, DateCoding dates]);
//         T    <t>FromJSON(const Json& value [, DateCoding dates]);   // t = lowerCamel T
//     e.g. toJSON(tab, DateCoding::iso8601) and tabFromJSON(json, DateCoding::iso8601).
//   - The DateCoding parameter is present exactly when the value holds a date, directly
//     or inside a nested value; it has no default, because the session file (ISO-8601),
//     the database (seconds since 1970) and agent JSON (seconds since 2001) differ.
//   - Readers throw JSONDecodingError (Support/JSON.hpp) when a required key is
//     missing, null or of the wrong type, or an enumeration string is unknown; unknown
//     keys are ignored. Writers leave absent optionals out (never null).
//   - An enumeration E has an EnumNames table `<e>Names`, rawValue(E),
//     `<e>FromRawValue(string_view)` (exact match, else nothing), toJSON(E) and
//     `<e>FromJSON(const Json&)`; case-iterable ones also have `all<E>s`.

#include "Domain/PrivacyModels.hpp"
#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

enum class SecurityState { secure, local, insecure, warning, unknown };
enum class ViewMode { standard, zen };
enum class BrowserTabPlacement { top, vertical };

inline constexpr EnumNames<SecurityState, 5> securityStateNames{{
    {SecurityState::secure, "secure"},
    {SecurityState::local, "local"},
    {SecurityState::insecure, "insecure"},
    {SecurityState::warning, "warning"},
    {SecurityState::unknown, "unknown"},
}};

inline constexpr EnumNames<ViewMode, 2> viewModeNames{{
    {ViewMode::standard, "standard"},
    {ViewMode::zen, "zen"},
}};

inline constexpr EnumNames<BrowserTabPlacement, 2> browserTabPlacementNames{{
    {BrowserTabPlacement::top, "top"},
    {BrowserTabPlacement::vertical, "vertical"},
}};

inline constexpr std::array<ViewMode, 2> allViewModes{ViewMode::standard, ViewMode::zen};
inline constexpr std::array<BrowserTabPlacement, 2> allBrowserTabPlacements{
    BrowserTabPlacement::top, BrowserTabPlacement::vertical};

std::string_view rawValue(SecurityState state);
std::string_view rawValue(ViewMode mode);
std::string_view rawValue(BrowserTabPlacement placement);
std::optional<SecurityState> securityStateFromRawValue(std::string_view text);
std::optional<ViewMode> viewModeFromRawValue(std::string_view text);
std::optional<BrowserTabPlacement> browserTabPlacementFromRawValue(std::string_view text);

Json toJSON(SecurityState state);
Json toJSON(ViewMode mode);
Json toJSON(BrowserTabPlacement placement);
SecurityState securityStateFromJSON(const Json& value);
ViewMode viewModeFromJSON(const Json& value);
BrowserTabPlacement browserTabPlacementFromJSON(const Json& value);

// ---------------------------------------------------------------------------
// Tab
// ---------------------------------------------------------------------------

// The permission decisions that apply to a tab's page. Compared by content.
using TabPermissions = std::map<PermissionKind, PermissionStatus>;

struct Tab {
    UUID id;
    std::optional<URL> url;
    std::string title;
    std::optional<URL> faviconURL;
    bool isLoading = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool isPinned = false;
    bool isDiscarded = false;
    Date lastVisited;
    SecurityState securityState = SecurityState::unknown;
    TabPermissions activePermissions;
    // The page shown is the answer to a form the page sent (a POST): loading its address
    // again would be another request than the one that made it. Kept in the session only
    // when set, so that files without it read as before and older builds read ours.
    bool isFormResponse = false;

    // How every new page starts: a new id, the address's host as its title ("New Tab"
    // without a host), nothing loading, no history, stamped `now`.
    static Tab fresh(const std::optional<URL>& url, Date now = Date::now());
    static std::string titleForNewTab(const std::optional<URL>& url);

    friend bool operator==(const Tab&, const Tab&) = default;
};

Json toJSON(const Tab& tab, DateCoding dates);
Tab tabFromJSON(const Json& value, DateCoding dates);

// The permission map travels as a flat array alternating kind and status:
// ["camera", "granted", "microphone", "denied"]. A repeated kind keeps the later status.
Json permissionsToJSON(const TabPermissions& permissions);
TabPermissions permissionsFromJSON(const Json& value);

// ---------------------------------------------------------------------------
// TabGroup: one split pane
// ---------------------------------------------------------------------------

struct TabGroup {
    UUID id;
    std::optional<std::string> title;
    std::optional<std::string> purpose; // "Research" for an agent research group
    std::vector<Tab> tabs;              // strip order, pinned tabs first
    std::optional<UUID> activeTabID;
    double splitRatio = 1.0; // share of the window width

    // An empty group: new id, ratio 1.0.
    TabGroup() = default;
    // Without an active tab id the first tab becomes active. The ratio is kept as given.
    TabGroup(UUID id, std::optional<std::string> title, std::optional<std::string> purpose,
             std::vector<Tab> tabs, std::optional<UUID> activeTabID = std::nullopt,
             double splitRatio = 1.0);
    // A group with a new id, no title and no purpose.
    explicit TabGroup(std::vector<Tab> tabs, std::optional<UUID> activeTabID = std::nullopt,
                      double splitRatio = 1.0);

    // The tab named by activeTabID, else the first tab; nothing for an empty group.
    std::optional<Tab> activeTab() const;
    // Index of the first unpinned tab (the number of tabs when all are pinned).
    std::int64_t pinnedBoundaryIndex() const;
    // Where a tab asked for at `requestedIndex` (already within 0...count) may go
    // without putting a pinned tab after an unpinned one or the reverse.
    std::int64_t pinnedAwareInsertionIndex(std::int64_t requestedIndex, bool isPinned) const;
    // Index of the first tab with the id.
    std::optional<std::int64_t> indexOfTab(const UUID& tabID) const;

    // A tab whose id is already here is replaced where it stands; otherwise it goes to
    // `index` (the end when none, clamped), adjusted by the pinned rule. It becomes
    // active when `activate` is set or the group has no active tab.
    void insertTab(Tab tab, std::optional<std::int64_t> index, bool activate);
    void add(Tab tab, bool activate) { insertTab(std::move(tab), std::nullopt, activate); }
    // Removes the tab; when it was active, the tab that moves into its place (or the new
    // last tab) becomes active.
    std::optional<Tab> extractTab(const UUID& tabID);
    std::optional<Tab> closeTab(const UUID& tabID) { return extractTab(tabID); }
    bool selectTab(const UUID& tabID, bool updateLastVisited, Date date);
    bool touch(const UUID& tabID, Date date);
    // False when the tab is missing or the clamped target is its own index.
    bool moveTab(const UUID& tabID, std::int64_t offset);
    // Moves the tab before `beforeID`, or to the end when that id is absent or unknown.
    bool reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID);

    // The neighbour of the active tab in strip order (wrapping); nothing with < 2 tabs.
    std::optional<UUID> nextVisualTabID(bool reverse) const;
    // The neighbour of the active tab in most-recently-used order: forward is the next
    // older tab, reverse the next newer one (wrapping); nothing with < 2 tabs.
    std::optional<UUID> nextMRUTabID(bool reverse) const;

    friend bool operator==(const TabGroup&, const TabGroup&) = default;
};

Json toJSON(const TabGroup& group, DateCoding dates);
// Taken as written: the active tab id may stay absent and the ratio is not checked.
TabGroup tabGroupFromJSON(const Json& value, DateCoding dates);

// Every ratio becomes 1/n; with `preserveCurrentRatios`, each is divided by their sum
// instead, unless that sum is not positive (then nothing changes).
void normalizeSplitRatios(std::vector<TabGroup>& groups, bool preserveCurrentRatios);
void normalizeSplitRatios(std::vector<TabGroup>& groups);
// Ratios read from a file that no window could draw (one not finite or not positive, or a
// sum that overflows) become equal shares; drawable ones are scaled to sum to one, each
// kept at `smallestStoredSplitRatio` at least so that no pane is invisible.
void repairSplitRatios(std::vector<TabGroup>& groups);

// ---------------------------------------------------------------------------
// BrowserWindowState: one window
// ---------------------------------------------------------------------------

struct BrowserWindowState {
    static constexpr double defaultLeftSidebarWidth = 280;
    static constexpr double minimumLeftSidebarWidth = 220;
    static constexpr double maximumLeftSidebarWidth = 420;
    static constexpr double defaultRightPanelWidth = 360;
    static constexpr double minimumRightPanelWidth = 300;
    static constexpr double maximumRightPanelWidth = 1400;
    static constexpr double minimumSplitRatio = 0.16; // what the window's callers resize with
    static constexpr double smallestStoredSplitRatio = 0.01;
    static constexpr std::string_view defaultThemeID = "dark";

    UUID id;
    std::vector<TabGroup> groups;
    std::int64_t focusedGroupIndex = 0;
    ViewMode viewMode = ViewMode::standard;
    std::string activeThemeID{defaultThemeID};
    bool isPrivate = false;
    BrowserTabPlacement tabPlacement = BrowserTabPlacement::vertical;
    bool isLeftSidebarCollapsed = false;
    bool isRightPanelCollapsed = false;
    double leftSidebarWidth = defaultLeftSidebarWidth;
    double rightPanelWidth = defaultRightPanelWidth;

    // A fresh window: new id, one empty group, every other field at its default.
    BrowserWindowState();
    // Stores the fields, clamps the widths, then normalizes the focus.
    BrowserWindowState(UUID id, std::vector<TabGroup> groups, std::int64_t focusedGroupIndex = 0,
                       ViewMode viewMode = ViewMode::standard,
                       std::string activeThemeID = std::string(defaultThemeID),
                       bool isPrivate = false,
                       BrowserTabPlacement tabPlacement = BrowserTabPlacement::vertical,
                       bool isLeftSidebarCollapsed = false, bool isRightPanelCollapsed = false,
                       double leftSidebarWidth = defaultLeftSidebarWidth,
                       double rightPanelWidth = defaultRightPanelWidth);

    // --- Derived values
    std::vector<Tab> allTabs() const;
    bool hasTabs() const;
    std::int64_t clampedFocusedGroupIndex() const;
    // The group at the clamped focus index. A window without groups (only reachable by
    // assigning `groups` directly) answers an empty group.
    const TabGroup& focusedGroup() const;
    std::optional<Tab> focusedTab() const;
    // Newest first; equal stamps keep their allTabs order.
    std::vector<Tab> sortedTabsByLastVisited() const;

    static double clampedLeftSidebarWidth(double width);
    static double clampedRightPanelWidth(double width);
    void setLeftSidebarWidth(double width) { leftSidebarWidth = clampedLeftSidebarWidth(width); }
    void setRightPanelWidth(double width) { rightPanelWidth = clampedRightPanelWidth(width); }

    // At least one group, the focus index and widths in range, ratios summing to 1.
    void normalizeFocus();

    // --- Look-ups (first match in group order, then strip order)
    std::optional<std::int64_t> groupIndexContaining(const UUID& tabID) const;
    std::optional<std::int64_t> groupIndexWithID(const UUID& groupID) const;
    // Purpose compared case-insensitively; a non-blank title must match too (trimmed,
    // case-insensitive).
    std::optional<std::int64_t> groupIndexWithPurpose(std::string_view purpose,
                                                      const std::optional<std::string>& title) const;

    // --- Tabs across groups
    bool selectTab(const UUID& tabID, bool updateLastVisited = true, Date date = Date::now());
    std::optional<UUID> selectNextVisual(bool reverse, bool updateLastVisited = true);
    std::optional<UUID> selectNextMRU(bool reverse, bool updateLastVisited = true);
    // Takes the tab out of every group that holds it, drops empty groups.
    std::optional<Tab> closeTab(const UUID& tabID);
    // Takes the tab out of the first group that holds it (to move it to another window)
    // and focuses that group's place.
    std::optional<Tab> extractTab(const UUID& tabID);
    // Group index (the focused group when none) and index are clamped; the group is
    // focused whether or not the tab is activated.
    void insertTab(Tab tab, std::optional<std::int64_t> groupIndex,
                   std::optional<std::int64_t> index, bool activate);
    // The group with the id, else the focused group.
    void insertTabInGroupWithID(Tab tab, const std::optional<UUID>& groupID,
                                std::optional<std::int64_t> index, bool activate);
    void addTab(Tab tab, std::optional<std::int64_t> groupIndex = std::nullopt,
                bool activate = true);
    // Replaces the first tab with the same id in place; nothing else changes.
    void updateTab(const Tab& tab);
    void touchTab(const UUID& tabID, Date date);
    // The drop of a dragged tab into group `groupIndex`, before `beforeID` or at the end.
    bool moveTabToGroup(const UUID& tabID, std::int64_t groupIndex,
                        const std::optional<UUID>& beforeID);
    bool reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID,
                    std::optional<std::int64_t> groupIndex = std::nullopt);
    bool moveTab(const UUID& tabID, std::int64_t offset,
                 std::optional<std::int64_t> groupIndex = std::nullopt);

    // --- Split panes
    // A new pane right of the focused one holding `tab`; every ratio becomes 1/n.
    void splitFocusedGroup(Tab tab, std::optional<std::string> title = std::nullopt,
                           std::optional<std::string> purpose = std::nullopt);
    // One value per group, each at least 0.01, then scaled to sum to 1. A list of the
    // wrong length or holding a value that is not finite changes nothing.
    void setSplitRatios(const std::vector<double>& ratios);
    // Moves the divider right of group `groupIndex` by `deltaRatio`, keeping both panes
    // at least `minimumRatio` (or half of what they share). Non-finite input is ignored.
    void resizeSplit(std::int64_t groupIndex, double deltaRatio,
                     double minimumRatio = minimumSplitRatio);

    friend bool operator==(const BrowserWindowState&, const BrowserWindowState&) = default;

private:
    void removeEmptyGroups();
};

Json toJSON(const BrowserWindowState& window, DateCoding dates);
// Lenient: a missing or null key takes the fresh window's value; a key of the wrong
// type, or a group or tab that fails, fails the whole window. Ends normalized.
BrowserWindowState browserWindowStateFromJSON(const Json& value, DateCoding dates);

// ---------------------------------------------------------------------------
// BrowserWorkspace: everything the session file keeps
// ---------------------------------------------------------------------------

struct BrowserWorkspace {
    UUID id;
    std::vector<BrowserWindowState> windows;

    friend bool operator==(const BrowserWorkspace&, const BrowserWorkspace&) = default;
};

Json toJSON(const BrowserWorkspace& workspace, DateCoding dates);
// Strict: "id" and "windows" are required and one failing window fails it all.
BrowserWorkspace browserWorkspaceFromJSON(const Json& value, DateCoding dates);

} // namespace tavrin
