/*
 * Holds the tabs, groups and windows of the browser as plain values, changes them in place, and
 * turns them to and from JSON. Work on a tab enters at the window, which finds the group holding
 * the id and lets that group edit its own list and active tab. The window's focus is a position in
 * the group list, so normalizeFocus has to bring it back into range after groups come or go; it
 * also repairs the widths and split ratios. Reading a window from JSON ends in the same repair.
 * Nothing here takes a lock.
 */
#include "Domain/BrowserModels.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tavrin {

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

std::string_view rawValue(SecurityState state) { return enumName(state, securityStateNames); }
std::string_view rawValue(ViewMode mode) { return enumName(mode, viewModeNames); }
std::string_view rawValue(BrowserTabPlacement placement)
{
    return enumName(placement, browserTabPlacementNames);
}

std::optional<SecurityState> securityStateFromRawValue(std::string_view text)
{
    return enumValue(text, securityStateNames);
}
std::optional<ViewMode> viewModeFromRawValue(std::string_view text)
{
    return enumValue(text, viewModeNames);
}
std::optional<BrowserTabPlacement> browserTabPlacementFromRawValue(std::string_view text)
{
    return enumValue(text, browserTabPlacementNames);
}

// The JSON forms use the same name tables as the raw values, so renaming an entry there changes
// both what is written and what older saved data must match.
Json toJSON(SecurityState state) { return json::encodeEnum(state, securityStateNames); }
Json toJSON(ViewMode mode) { return json::encodeEnum(mode, viewModeNames); }
Json toJSON(BrowserTabPlacement placement)
{
    return json::encodeEnum(placement, browserTabPlacementNames);
}

SecurityState securityStateFromJSON(const Json& value)
{
    return json::asEnum(value, securityStateNames, "a security state");
}
ViewMode viewModeFromJSON(const Json& value)
{
    return json::asEnum(value, viewModeNames, "a view mode");
}
BrowserTabPlacement browserTabPlacementFromJSON(const Json& value)
{
    return json::asEnum(value, browserTabPlacementNames, "a tab placement");
}

// ---------------------------------------------------------------------------
// Tab
// ---------------------------------------------------------------------------

std::string Tab::titleForNewTab(const std::optional<URL>& url)
{
    // The host serves as a title until the page has one of its own. An address without a host, or
    // with an empty one, gets the same fallback as no address at all.
    if (url) {
        if (auto host = url->host(); host && !host->empty()) {
            return *host;
        }
    }
    return "New Tab";
}

Tab Tab::fresh(const std::optional<URL>& url, Date now)
{
    Tab tab;
    tab.url = url;
    tab.title = titleForNewTab(url);
    tab.lastVisited = now;
    tab.securityState = SecurityState::unknown;
    return tab;
}

// Flattens the map into one array in which a kind is followed directly by its status, so two
// permissions give four elements. permissionsFromJSON depends on that pairing.
Json permissionsToJSON(const TabPermissions& permissions)
{
    Json array = Json::array();
    for (const auto& [kind, status] : permissions) {
        array.push_back(toJSON(kind));
        array.push_back(toJSON(status));
    }
    return array;
}

TabPermissions permissionsFromJSON(const Json& value)
{
    if (!value.is_array()) {
        throw JSONDecodingError("Tab permissions must be an array of kinds and statuses");
    }
    // An odd length has to be refused before the loop: with three elements the second round would
    // start at index 2 and read a status at index 3, past the end.
    if (value.size() % 2 != 0) {
        throw JSONDecodingError("Tab permissions must alternate kinds and statuses");
    }
    TabPermissions permissions;
    for (std::size_t index = 0; index < value.size(); index += 2) {
        // A kind listed twice keeps its last status, since the later assignment replaces the
        // earlier one.
        permissions[permissionKindFromJSON(value[index])] = permissionStatusFromJSON(value[index + 1]);
    }
    return permissions;
}

Json toJSON(const Tab& tab, DateCoding dates)
{
    Json object{
        {"id", json::encodeUUID(tab.id)},
        {"title", tab.title},
        {"isLoading", tab.isLoading},
        {"canGoBack", tab.canGoBack},
        {"canGoForward", tab.canGoForward},
        {"isPinned", tab.isPinned},
        {"isDiscarded", tab.isDiscarded},
        {"lastVisited", json::encodeDate(tab.lastVisited, dates)},
        {"securityState", toJSON(tab.securityState)},
        {"activePermissions", permissionsToJSON(tab.activePermissions)},
    };
    json::setOptional(object, "url", tab.url, json::encodeURL);
    json::setOptional(object, "faviconURL", tab.faviconURL, json::encodeURL);
    // Written only when set, so the key is missing for ordinary tabs and tabFromJSON must treat it
    // as optional.
    if (tab.isFormResponse) {
        object["isFormResponse"] = true;
    }
    return object;
}

Tab tabFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "a tab");
    // Built in one piece so that no throwaway random id is drawn for every tab read.
    Tab tab{
        .id = json::requireUUID(value, "id"),
        .url = json::optionalURL(value, "url"),
        .title = json::requireString(value, "title"),
        .faviconURL = json::optionalURL(value, "faviconURL"),
        .isLoading = json::requireBool(value, "isLoading"),
        .canGoBack = json::requireBool(value, "canGoBack"),
        .canGoForward = json::requireBool(value, "canGoForward"),
        .isPinned = json::requireBool(value, "isPinned"),
        .isDiscarded = json::requireBool(value, "isDiscarded"),
        .lastVisited = json::requireDate(value, "lastVisited", dates),
        .securityState = json::requireEnum(value, "securityState", securityStateNames),
        .activePermissions = permissionsFromJSON(json::requireValue(value, "activePermissions")),
    };
    // A mark this build added: a value of another kind costs only the mark.
    if (const auto mark = value.find("isFormResponse"); mark != value.end() && mark->is_boolean()) {
        tab.isFormResponse = mark->get<bool>();
    }
    return tab;
}

// ---------------------------------------------------------------------------
// TabGroup
// ---------------------------------------------------------------------------

namespace {

std::int64_t count(const std::vector<Tab>& tabs) { return static_cast<std::int64_t>(tabs.size()); }

// Expects lower to be no greater than upper. With the two crossed, the outer min would win and
// answer upper, which for an empty list would be -1.
std::int64_t clampIndex(std::int64_t index, std::int64_t lower, std::int64_t upper)
{
    return std::min(std::max(index, lower), upper);
}

} // namespace

TabGroup::TabGroup(UUID id, std::optional<std::string> title, std::optional<std::string> purpose,
                   std::vector<Tab> tabs, std::optional<UUID> activeTabID, double splitRatio)
    : id(id), title(std::move(title)), purpose(std::move(purpose)), tabs(std::move(tabs)),
      activeTabID(activeTabID), splitRatio(splitRatio)
{
    // A group made with tabs but no active id starts on its first tab. An id that is given is kept
    // even if no tab carries it; activeTab() copes with that case.
    if (!this->activeTabID && !this->tabs.empty()) {
        this->activeTabID = this->tabs.front().id;
    }
}

TabGroup::TabGroup(std::vector<Tab> tabs, std::optional<UUID> activeTabID, double splitRatio)
    : TabGroup(UUID(), std::nullopt, std::nullopt, std::move(tabs), activeTabID, splitRatio)
{
}

// Answers a copy, so changing it does not change the group. An active id that no longer names a
// tab falls back to the first tab, and only an empty group answers nothing.
std::optional<Tab> TabGroup::activeTab() const
{
    if (activeTabID) {
        if (auto index = indexOfTab(*activeTabID)) {
            return tabs[*index];
        }
    }
    if (tabs.empty()) {
        return std::nullopt;
    }
    return tabs.front();
}

// Counts the run of pinned tabs at the front, which is also the first position an unpinned tab may
// take. With no pinned tabs it is 0, and with nothing but pinned tabs it is the size of the list.
std::int64_t TabGroup::pinnedBoundaryIndex() const
{
    auto firstUnpinned = std::find_if(tabs.begin(), tabs.end(), [](const Tab& tab) { return !tab.isPinned; });
    return static_cast<std::int64_t>(firstUnpinned - tabs.begin());
}

// Keeps pinned tabs ahead of the others. With two pinned tabs the boundary is 2: an unpinned tab
// asking for 0 goes to 2, and a pinned one asking for 5 also goes to 2, the end of the pinned run.
// When a tab is being moved, it must already be out of the list, or it would be counted in the
// boundary itself.
std::int64_t TabGroup::pinnedAwareInsertionIndex(std::int64_t requestedIndex, bool isPinned) const
{
    const std::int64_t boundary = pinnedBoundaryIndex();
    return isPinned ? std::min(requestedIndex, boundary) : std::max(requestedIndex, boundary);
}

std::optional<std::int64_t> TabGroup::indexOfTab(const UUID& tabID) const
{
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        if (tabs[index].id == tabID) {
            return static_cast<std::int64_t>(index);
        }
    }
    return std::nullopt;
}

void TabGroup::insertTab(Tab tab, std::optional<std::int64_t> index, bool activate)
{
    // Copied first because the tab is moved into the list before its id is needed for the
    // activation below.
    const UUID tabID = tab.id;
    if (auto existing = indexOfTab(tabID)) {
        // A tab already in the group is replaced where it stands, and the requested index is
        // ignored. This keeps an id from appearing twice in one group.
        tabs[*existing] = std::move(tab);
    } else {
        const std::int64_t requested = clampIndex(index.value_or(count(tabs)), 0, count(tabs));
        const std::int64_t position = pinnedAwareInsertionIndex(requested, tab.isPinned);
        tabs.insert(tabs.begin() + position, std::move(tab));
    }
    // The first tab of a group without an active one becomes active even when the caller did not
    // ask for it.
    if (activate || !activeTabID) {
        activeTabID = tabID;
    }
}

std::optional<Tab> TabGroup::extractTab(const UUID& tabID)
{
    auto index = indexOfTab(tabID);
    if (!index) {
        return std::nullopt;
    }
    Tab removed = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + *index);
    // Closing the active tab activates the one that slides into its place, or the new last tab.
    // With A, B, C, removing B at index 1 activates C; removing C at index 2 gives min(1, 2) = 1,
    // which is B. Removing another tab leaves the active one alone.
    if (activeTabID == tabID) {
        if (tabs.empty()) {
            activeTabID.reset();
        } else {
            activeTabID = tabs[std::min(count(tabs) - 1, *index)].id;
        }
    }
    return removed;
}

// Answers false and changes nothing when the group lacks the tab. The window's selectTab relies on
// this to try its groups one after another.
bool TabGroup::selectTab(const UUID& tabID, bool updateLastVisited, Date date)
{
    if (!indexOfTab(tabID)) {
        return false;
    }
    activeTabID = tabID;
    if (updateLastVisited) {
        touch(tabID, date);
    }
    return true;
}

bool TabGroup::touch(const UUID& tabID, Date date)
{
    auto index = indexOfTab(tabID);
    if (!index) {
        return false;
    }
    tabs[*index].lastVisited = date;
    return true;
}

// The offset counts places in the list as it is before the move, and a move past either end stops
// at that end. For A, B, C, D, moving A by 2 gives target 2, and inserting there once A is out
// yields B, C, A, D. A target equal to the current place answers false.
bool TabGroup::moveTab(const UUID& tabID, std::int64_t offset)
{
    auto index = indexOfTab(tabID);
    if (!index) {
        return false;
    }
    const std::int64_t last = count(tabs) - 1;
    // Clamp the offset first so that extreme offsets cannot overflow the sum.
    const std::int64_t boundedOffset = clampIndex(offset, -count(tabs), count(tabs));
    const std::int64_t target = clampIndex(*index + boundedOffset, 0, last);
    if (target == *index) {
        return false;
    }
    Tab moving = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + *index);
    // The boundary is taken after the removal, so a pinned tab no longer counts itself. With
    // pinned P followed by A and B, moving B by -5 gives target 0, which the boundary raises to 1:
    // P, B, A.
    const std::int64_t position = pinnedAwareInsertionIndex(target, moving.isPinned);
    tabs.insert(tabs.begin() + position, std::move(moving));
    return true;
}

bool TabGroup::reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID)
{
    auto index = indexOfTab(tabID);
    if (!index) {
        return false;
    }
    Tab moving = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + *index);
    // Without a tab to go before, the end of the shortened list is asked for. The same happens
    // when that tab is not in this group, or is the moved tab itself, which is already out of the
    // list here.
    std::int64_t requested = count(tabs);
    if (beforeID) {
        if (auto beforeIndex = indexOfTab(*beforeID)) {
            // Looked up after the removal, so it needs no correction for the gap. Moving A before
            // C in A, B, C finds C at 1 in B, C and yields B, A, C.
            requested = *beforeIndex;
        }
    }
    const std::int64_t position = pinnedAwareInsertionIndex(requested, moving.isPinned);
    tabs.insert(tabs.begin() + position, std::move(moving));
    return true;
}

// Steps through the tabs in list order and wraps round at both ends. Fewer than two tabs give
// nothing, as there is no other tab to go to; a missing or stale active id counts as position 0.
std::optional<UUID> TabGroup::nextVisualTabID(bool reverse) const
{
    const std::int64_t n = count(tabs);
    if (n < 2) {
        return std::nullopt;
    }
    const std::int64_t current = activeTabID ? indexOfTab(*activeTabID).value_or(0) : 0;
    const std::int64_t step = reverse ? -1 : 1;
    // Adding n keeps the left side from going negative, because % in C++ keeps the sign. Stepping
    // back from 0 among three tabs gives (0 - 1 + 3) % 3 = 2, the last one.
    return tabs[(current + step + n) % n].id;
}

std::optional<UUID> TabGroup::nextMRUTabID(bool reverse) const
{
    const std::int64_t n = count(tabs);
    if (n < 2) {
        return std::nullopt;
    }
    std::vector<std::size_t> order(tabs.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than tabs, so the list on screen keeps its order and no tab is
    // copied. Tabs visited at the same time stay in list order, which makes the result repeatable.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return tabs[a].lastVisited > tabs[b].lastVisited;
    });
    std::int64_t current = 0;
    if (activeTabID) {
        for (std::size_t position = 0; position < order.size(); ++position) {
            if (tabs[order[position]].id == *activeTabID) {
                current = static_cast<std::int64_t>(position);
                break;
            }
        }
    }
    // Forward means towards tabs visited longer ago. With A visited last, then B, then C, going
    // forward from A gives B, and reverse wraps round to C.
    const std::int64_t step = reverse ? -1 : 1;
    return tabs[order[(current + step + n) % n]].id;
}

Json toJSON(const TabGroup& group, DateCoding dates)
{
    Json tabs = Json::array();
    for (const Tab& tab : group.tabs) {
        tabs.push_back(toJSON(tab, dates));
    }
    Json object{
        {"id", json::encodeUUID(group.id)},
        {"tabs", std::move(tabs)},
        {"splitRatio", group.splitRatio},
    };
    json::setOptional(object, "title", group.title);
    json::setOptional(object, "purpose", group.purpose);
    json::setOptional(object, "activeTabID", group.activeTabID, json::encodeUUID);
    return object;
}

namespace {

// Throws when the value is not an array, so callers can loop over the result directly. The
// reference points into the given object and is valid only as long as that object is.
const Json& requireArray(const Json& object, std::string_view key)
{
    const Json& value = json::requireValue(object, key);
    if (!value.is_array()) {
        throw JSONDecodingError("Expected an array for key \"" + std::string(key) + "\"");
    }
    return value;
}

} // namespace

TabGroup tabGroupFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "a tab group");
    // Filled field by field, so the constructor's choice of a first active tab does not apply. A
    // group saved without an active id stays without one, and activeTab() then shows its first
    // tab.
    TabGroup group;
    group.id = json::requireUUID(value, "id");
    group.title = json::optionalString(value, "title");
    group.purpose = json::optionalString(value, "purpose");
    for (const Json& tab : requireArray(value, "tabs")) {
        group.tabs.push_back(tabFromJSON(tab, dates));
    }
    group.activeTabID = json::optionalUUID(value, "activeTabID");
    group.splitRatio = json::requireDouble(value, "splitRatio");
    return group;
}

// Scales the ratios to add up to 1 while keeping their proportions, or hands out equal shares when
// they need not be preserved. Ratios of 1 and 3 become 0.25 and 0.75.
void normalizeSplitRatios(std::vector<TabGroup>& groups, bool preserveCurrentRatios)
{
    if (groups.empty()) {
        return;
    }
    if (!preserveCurrentRatios) {
        normalizeSplitRatios(groups);
        return;
    }
    double sum = 0;
    for (const TabGroup& group : groups) {
        sum += group.splitRatio;
    }
    // A sum that is zero, negative or not a number leaves the ratios alone.
    if (sum > 0) {
        for (TabGroup& group : groups) {
            group.splitRatio /= sum;
        }
    }
}

void normalizeSplitRatios(std::vector<TabGroup>& groups)
{
    const double share = 1.0 / static_cast<double>(groups.size());
    for (TabGroup& group : groups) {
        group.splitRatio = share;
    }
}

// Makes ratios fit for drawing. A single one that is zero, negative or not finite costs all of
// them their proportions and gives equal shares: 0.5 and 0 become 0.5 and 0.5. The sum is tested
// separately because finite ratios can still overflow when added.
void repairSplitRatios(std::vector<TabGroup>& groups)
{
    if (groups.empty()) {
        return;
    }
    double sum = 0;
    bool drawable = true;
    for (const TabGroup& group : groups) {
        drawable = drawable && std::isfinite(group.splitRatio) && group.splitRatio > 0;
        sum += group.splitRatio;
    }
    if (!drawable || !std::isfinite(sum) || sum <= 0) {
        normalizeSplitRatios(groups);
        return;
    }
    for (TabGroup& group : groups) {
        group.splitRatio = std::max(group.splitRatio / sum, BrowserWindowState::smallestStoredSplitRatio);
    }
    // Raising small ratios to the floor can push the sum above 1, so it is scaled back once more.
    normalizeSplitRatios(groups, true);
}

// ---------------------------------------------------------------------------
// BrowserWindowState: derived values and normalization
// ---------------------------------------------------------------------------

BrowserWindowState::BrowserWindowState() : groups{TabGroup()} {}

BrowserWindowState::BrowserWindowState(UUID id, std::vector<TabGroup> groups,
                                       std::int64_t focusedGroupIndex, ViewMode viewMode,
                                       std::string activeThemeID, bool isPrivate,
                                       BrowserTabPlacement tabPlacement,
                                       bool isLeftSidebarCollapsed, bool isRightPanelCollapsed,
                                       double leftSidebarWidth, double rightPanelWidth)
    : id(id), groups(std::move(groups)), focusedGroupIndex(focusedGroupIndex), viewMode(viewMode),
      activeThemeID(std::move(activeThemeID)), isPrivate(isPrivate), tabPlacement(tabPlacement),
      isLeftSidebarCollapsed(isLeftSidebarCollapsed), isRightPanelCollapsed(isRightPanelCollapsed),
      leftSidebarWidth(clampedLeftSidebarWidth(leftSidebarWidth)),
      rightPanelWidth(clampedRightPanelWidth(rightPanelWidth))
{
    // Runs after the members are set, so a window built from an empty group list or with a focus
    // index out of range is usable at once.
    normalizeFocus();
}

std::vector<Tab> BrowserWindowState::allTabs() const
{
    std::vector<Tab> result;
    for (const TabGroup& group : groups) {
        result.insert(result.end(), group.tabs.begin(), group.tabs.end());
    }
    return result;
}

bool BrowserWindowState::hasTabs() const
{
    return std::any_of(groups.begin(), groups.end(), [](const TabGroup& group) { return !group.tabs.empty(); });
}

// Only computes the index and leaves the stored one as it is, so const callers can use it. With
// three groups, -1 gives 0 and 7 gives 2. An empty list gives 0, which is not a valid position, so
// callers must check for that.
std::int64_t BrowserWindowState::clampedFocusedGroupIndex() const
{
    if (groups.empty()) {
        return 0;
    }
    return std::min(static_cast<std::int64_t>(groups.size()) - 1, std::max(focusedGroupIndex, std::int64_t{0}));
}

const TabGroup& BrowserWindowState::focusedGroup() const
{
    if (groups.empty()) {
        // Shared and static, so the reference returned stays valid although the window has no
        // group to refer to.
        static const TabGroup emptyGroup;
        return emptyGroup;
    }
    return groups[clampedFocusedGroupIndex()];
}

std::optional<Tab> BrowserWindowState::focusedTab() const
{
    if (groups.empty()) {
        return std::nullopt;
    }
    return focusedGroup().activeTab();
}

// Tabs with equal dates keep their order group by group. The result is a list of copies; a change
// has to go through updateTab or touchTab to reach the window.
std::vector<Tab> BrowserWindowState::sortedTabsByLastVisited() const
{
    std::vector<Tab> tabs = allTabs();
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const Tab& a, const Tab& b) { return a.lastVisited > b.lastVisited; });
    return tabs;
}

double BrowserWindowState::clampedLeftSidebarWidth(double width)
{
    return std::min(std::max(width, minimumLeftSidebarWidth), maximumLeftSidebarWidth);
}

double BrowserWindowState::clampedRightPanelWidth(double width)
{
    return std::min(std::max(width, minimumRightPanelWidth), maximumRightPanelWidth);
}

// Puts back what the other methods build on: at least one group, a focus index inside the list,
// and widths within their limits. The group has to be added first, since the index is clamped
// against the list. Split ratios keep their proportions.
void BrowserWindowState::normalizeFocus()
{
    if (groups.empty()) {
        groups.emplace_back();
    }
    focusedGroupIndex = clampedFocusedGroupIndex();
    leftSidebarWidth = clampedLeftSidebarWidth(leftSidebarWidth);
    rightPanelWidth = clampedRightPanelWidth(rightPanelWidth);
    normalizeSplitRatios(groups, true);
}

void BrowserWindowState::removeEmptyGroups()
{
    // A lone empty group is kept with its id, title and purpose. Among several, the empty ones go,
    // and if that removes them all, a fresh group takes their place. The focus index is not
    // touched, so callers run normalizeFocus afterwards.
    if (groups.size() > 1) {
        std::erase_if(groups, [](const TabGroup& group) { return group.tabs.empty(); });
    }
    if (groups.empty()) {
        groups.emplace_back();
    }
}

// ---------------------------------------------------------------------------
// BrowserWindowState: look-ups
// ---------------------------------------------------------------------------

std::optional<std::int64_t> BrowserWindowState::groupIndexContaining(const UUID& tabID) const
{
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // The optional is tested for presence, not for its value, so a tab found at position 0
        // counts as found.
        if (groups[index].indexOfTab(tabID)) {
            return static_cast<std::int64_t>(index);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> BrowserWindowState::groupIndexWithID(const UUID& groupID) const
{
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (groups[index].id == groupID) {
            return static_cast<std::int64_t>(index);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t>
BrowserWindowState::groupIndexWithPurpose(std::string_view purpose,
                                          const std::optional<std::string>& title) const
{
    // Case is ignored for both texts, and the title is trimmed as well, so " Docs " finds a group
    // titled "docs". A missing or blank title accepts the first group with the purpose, whatever
    // its title.
    const std::string wantedPurpose = text::lowercased(purpose);
    const std::string wantedTitle = title ? text::lowercased(text::trimmed(*title)) : std::string();
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const TabGroup& group = groups[index];
        // The group's own purpose is compared untrimmed, as it was stored.
        if (!group.purpose || text::lowercased(*group.purpose) != wantedPurpose) {
            continue;
        }
        if (wantedTitle.empty()) {
            return static_cast<std::int64_t>(index);
        }
        if (group.title && text::lowercased(text::trimmed(*group.title)) == wantedTitle) {
            return static_cast<std::int64_t>(index);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// BrowserWindowState: tabs across groups
// ---------------------------------------------------------------------------

bool BrowserWindowState::selectTab(const UUID& tabID, bool updateLastVisited, Date date)
{
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // Search and selection are one call: a group without the tab answers false unchanged. For
        // an unknown tab the focus therefore stays where it was.
        if (groups[index].selectTab(tabID, updateLastVisited, date)) {
            focusedGroupIndex = static_cast<std::int64_t>(index);
            normalizeFocus();
            return true;
        }
    }
    return false;
}

std::optional<UUID> BrowserWindowState::selectNextVisual(bool reverse, bool updateLastVisited)
{
    // Needed before the list is indexed below, as the stored index may be out of range or the list
    // empty. The step stays inside the focused group and does not carry on into the next pane.
    normalizeFocus();
    auto next = groups[focusedGroupIndex].nextVisualTabID(reverse);
    if (next) {
        selectTab(*next, updateLastVisited, Date::now());
    }
    return next;
}

std::optional<UUID> BrowserWindowState::selectNextMRU(bool reverse, bool updateLastVisited)
{
    normalizeFocus();
    auto next = groups[focusedGroupIndex].nextMRUTabID(reverse);
    if (next) {
        // Updating the visit time here changes the order the next call sees. From A, with B and C
        // older, the first call selects B and makes it the newest, so the second returns to A.
        // Without the update, repeated calls walk on to C.
        selectTab(*next, updateLastVisited, Date::now());
    }
    return next;
}

std::optional<Tab> BrowserWindowState::closeTab(const UUID& tabID)
{
    std::optional<Tab> removed;
    // Goes through all groups without stopping at the first match, so a tab that is present in
    // several is removed from each, and the last copy found is returned.
    for (TabGroup& group : groups) {
        if (auto tab = group.extractTab(tabID)) {
            removed = std::move(tab);
        }
    }
    removeEmptyGroups();
    normalizeFocus();
    return removed;
}

// Takes the tab out of the first group that holds it and points the focus there before tidying up.
// An unknown tab leaves the window unchanged, whereas closeTab still tidies in that case.
std::optional<Tab> BrowserWindowState::extractTab(const UUID& tabID)
{
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (auto tab = groups[index].extractTab(tabID)) {
            focusedGroupIndex = static_cast<std::int64_t>(index);
            removeEmptyGroups();
            normalizeFocus();
            return tab;
        }
    }
    return std::nullopt;
}

void BrowserWindowState::insertTab(Tab tab, std::optional<std::int64_t> groupIndex,
                                   std::optional<std::int64_t> index, bool activate)
{
    // Guarantees at least one group, so the upper bound below is never negative. A group index
    // past the end then lands in the last group: 9 among three groups becomes 2.
    normalizeFocus();
    const std::int64_t target = clampIndex(groupIndex.value_or(focusedGroupIndex), 0,
                                           static_cast<std::int64_t>(groups.size()) - 1);
    groups[target].insertTab(std::move(tab), index, activate);
    // The focus follows the tab even when activate is false; that flag only decides which tab is
    // active inside the group.
    focusedGroupIndex = target;
}

void BrowserWindowState::insertTabInGroupWithID(Tab tab, const std::optional<UUID>& groupID,
                                                std::optional<std::int64_t> index, bool activate)
{
    // A missing or unknown group id falls back to the focused group, so the tab is not lost.
    // insertTab clamps that index, which is why it can be passed on unchecked.
    std::optional<std::int64_t> target = groupID ? groupIndexWithID(*groupID) : std::nullopt;
    insertTab(std::move(tab), target.value_or(focusedGroupIndex), index, activate);
}

void BrowserWindowState::addTab(Tab tab, std::optional<std::int64_t> groupIndex, bool activate)
{
    insertTab(std::move(tab), groupIndex, std::nullopt, activate);
}

// Replaces the stored tab with the same id, keeping its group and position. An id that no group
// holds is ignored, so a late update does not bring back a closed tab.
void BrowserWindowState::updateTab(const Tab& tab)
{
    for (TabGroup& group : groups) {
        if (auto index = group.indexOfTab(tab.id)) {
            group.tabs[*index] = tab;
            return;
        }
    }
}

void BrowserWindowState::touchTab(const UUID& tabID, Date date)
{
    for (TabGroup& group : groups) {
        if (group.touch(tabID, date)) {
            return;
        }
    }
}

bool BrowserWindowState::moveTabToGroup(const UUID& tabID, std::int64_t groupIndex,
                                        const std::optional<UUID>& beforeID)
{
    normalizeFocus();
    const auto source = groupIndexContaining(tabID);
    std::int64_t target = groupIndex;
    if (!source || target < 0 || target >= static_cast<std::int64_t>(groups.size())) {
        return false;
    }
    // Within one group this is only a reorder: neither the active tab nor the focus changes,
    // unlike the move between groups below.
    if (*source == target) {
        return groups[target].reorderTab(tabID, beforeID);
    }
    // Dereferenced without a check because the source group was just found by this id.
    Tab moving = *groups[*source].extractTab(tabID);
    if (groups.size() > 1 && groups[*source].tabs.empty()) {
        groups.erase(groups.begin() + *source);
        // Erasing a group shifts the later ones down by one. Moving the only tab of group 0 to
        // group 2 removes group 0, and the wanted group now sits at 1. A source behind the target
        // shifts nothing.
        if (*source < target) {
            --target;
        }
    }
    const std::int64_t destination = clampIndex(target, 0, static_cast<std::int64_t>(groups.size()) - 1);
    // Bound only after the erase, which would have left an earlier reference pointing at the wrong
    // group or past the end.
    TabGroup& group = groups[destination];
    const std::optional<std::int64_t> position = beforeID ? group.indexOfTab(*beforeID) : std::nullopt;
    group.insertTab(std::move(moving), position, true);
    focusedGroupIndex = destination;
    normalizeFocus();
    return true;
}

bool BrowserWindowState::reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID,
                                    std::optional<std::int64_t> groupIndex)
{
    // A given index is used without looking for the tab elsewhere, so naming a group that lacks it
    // answers false.
    const std::optional<std::int64_t> index = groupIndex ? groupIndex : groupIndexContaining(tabID);
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(groups.size())) {
        return false;
    }
    return groups[*index].reorderTab(tabID, beforeID);
}

bool BrowserWindowState::moveTab(const UUID& tabID, std::int64_t offset,
                                 std::optional<std::int64_t> groupIndex)
{
    const std::optional<std::int64_t> index = groupIndex ? groupIndex : groupIndexContaining(tabID);
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(groups.size())) {
        return false;
    }
    return groups[*index].moveTab(tabID, offset);
}

// ---------------------------------------------------------------------------
// BrowserWindowState: split panes
// ---------------------------------------------------------------------------

void BrowserWindowState::splitFocusedGroup(Tab tab, std::optional<std::string> title,
                                           std::optional<std::string> purpose)
{
    normalizeFocus();
    // With no active id given, the constructor makes the single tab active. The 0.5 is only a
    // placeholder, as the equal shares set at the end replace it.
    TabGroup group(UUID(), std::move(title), std::move(purpose), {std::move(tab)}, std::nullopt, 0.5);
    const auto count = static_cast<std::int64_t>(groups.size());
    groups.insert(groups.begin() + std::min(focusedGroupIndex + 1, count), std::move(group));
    // Has to follow the insertion, which still needs the old index. The count was taken before the
    // insertion, so it is the last valid position now.
    focusedGroupIndex = std::min(focusedGroupIndex + 1, count);
    // A split evens out all panes: going from two to three gives each a third, whatever sizes they
    // had.
    normalizeSplitRatios(groups);
}

void BrowserWindowState::setSplitRatios(const std::vector<double>& ratios)
{
    // Ratios are matched to groups by position, so a list of another length, perhaps made for an
    // earlier layout, is ignored whole rather than applied in part.
    if (ratios.size() != groups.size()) {
        return;
    }
    // One NaN stored here would poison every later sum, save and agent answer.
    if (!std::all_of(ratios.begin(), ratios.end(), [](double ratio) { return std::isfinite(ratio); })) {
        return;
    }
    for (std::size_t index = 0; index < groups.size(); ++index) {
        groups[index].splitRatio = std::max(ratios[index], smallestStoredSplitRatio);
    }
    normalizeSplitRatios(groups, true);
}

// Moves the divider between a group and its right neighbour; the other groups keep their shares.
// The last group has no divider on its right, so its index is refused.
void BrowserWindowState::resizeSplit(std::int64_t groupIndex, double deltaRatio, double minimumRatio)
{
    if (groupIndex < 0 || groupIndex + 1 >= static_cast<std::int64_t>(groups.size())) {
        return;
    }
    if (!std::isfinite(deltaRatio) || !std::isfinite(minimumRatio)) {
        return;
    }
    TabGroup& left = groups[groupIndex];
    TabGroup& right = groups[groupIndex + 1];
    const double shared = left.splitRatio + right.splitRatio;
    // Capped at half the shared space so that the two limits below cannot cross. For panes of 0.2
    // and 0.2 with a minimum of 0.3, the cap gives 0.2 and the divider stays in the middle.
    const double minimum = std::min(shared * 0.5, minimumRatio);
    double ratio = left.splitRatio + deltaRatio;
    if (ratio < minimum) {
        ratio = minimum;
    }
    // Leaves the right pane its minimum. From 0.5 and 0.5, a delta of 0.3 with a minimum of 0.3
    // asks for 0.8 and is held at 0.7, leaving 0.3.
    if (ratio > shared - minimum) {
        ratio = shared - minimum;
    }
    left.splitRatio = ratio;
    right.splitRatio = shared - ratio;
    normalizeSplitRatios(groups, true);
}

// ---------------------------------------------------------------------------
// BrowserWindowState and BrowserWorkspace: JSON
// ---------------------------------------------------------------------------

Json toJSON(const BrowserWindowState& window, DateCoding dates)
{
    Json groups = Json::array();
    for (const TabGroup& group : window.groups) {
        groups.push_back(toJSON(group, dates));
    }
    return Json{
        {"id", json::encodeUUID(window.id)},
        {"groups", std::move(groups)},
        {"focusedGroupIndex", window.focusedGroupIndex},
        {"viewMode", toJSON(window.viewMode)},
        {"activeThemeID", window.activeThemeID},
        {"isPrivate", window.isPrivate},
        {"tabPlacement", toJSON(window.tabPlacement)},
        {"isLeftSidebarCollapsed", window.isLeftSidebarCollapsed},
        {"isRightPanelCollapsed", window.isRightPanelCollapsed},
        {"leftSidebarWidth", window.leftSidebarWidth},
        {"rightPanelWidth", window.rightPanelWidth},
    };
}

// Lenient about missing window fields, which take defaults, but strict inside groups and tabs: an
// error there passes through and ends the whole read.
BrowserWindowState browserWindowStateFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "a window");
    BrowserWindowState window;
    if (auto id = json::optionalUUID(value, "id")) {
        window.id = *id;
    }
    if (json::has(value, "groups")) {
        // Drops the group a default window starts with, so it does not precede the saved ones.
        // Without a "groups" key that group stays, and an empty array gets one from
        // normalizeFocus.
        window.groups.clear();
        for (const Json& group : requireArray(value, "groups")) {
            window.groups.push_back(tabGroupFromJSON(group, dates));
        }
    }
    window.focusedGroupIndex = json::optionalInteger(value, "focusedGroupIndex").value_or(0);
    window.viewMode = json::optionalEnum(value, "viewMode", viewModeNames).value_or(ViewMode::standard);
    window.activeThemeID =
        json::optionalString(value, "activeThemeID").value_or(std::string(BrowserWindowState::defaultThemeID));
    window.isPrivate = json::optionalBool(value, "isPrivate").value_or(false);
    window.tabPlacement = json::optionalEnum(value, "tabPlacement", browserTabPlacementNames)
                              .value_or(BrowserTabPlacement::vertical);
    window.isLeftSidebarCollapsed = json::optionalBool(value, "isLeftSidebarCollapsed").value_or(false);
    window.isRightPanelCollapsed = json::optionalBool(value, "isRightPanelCollapsed").value_or(false);
    window.leftSidebarWidth = BrowserWindowState::clampedLeftSidebarWidth(
        json::optionalDouble(value, "leftSidebarWidth").value_or(BrowserWindowState::defaultLeftSidebarWidth));
    window.rightPanelWidth = BrowserWindowState::clampedRightPanelWidth(
        json::optionalDouble(value, "rightPanelWidth").value_or(BrowserWindowState::defaultRightPanelWidth));
    // Comes last because the saved focus index can only be checked once the groups are read.
    window.normalizeFocus();
    return window;
}

Json toJSON(const BrowserWorkspace& workspace, DateCoding dates)
{
    Json windows = Json::array();
    for (const BrowserWindowState& window : workspace.windows) {
        windows.push_back(toJSON(window, dates));
    }
    return Json{{"id", json::encodeUUID(workspace.id)}, {"windows", std::move(windows)}};
}

BrowserWorkspace browserWorkspaceFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "a workspace");
    BrowserWorkspace workspace;
    workspace.id = json::requireUUID(value, "id");
    // Windows keep their saved order. One that cannot be read throws out of this loop, so no
    // partly filled workspace is returned.
    for (const Json& window : requireArray(value, "windows")) {
        workspace.windows.push_back(browserWindowStateFromJSON(window, dates));
    }
    return workspace;
}

} // namespace tavrin
