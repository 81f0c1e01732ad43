// The agent's view of the windows, and the rule by which every method finds the window
// and the tab it acts on; the read-only browser and tab methods built on them.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/ConfiguredUserAgent.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Answers read-only questions about windows, tabs and pages, and holds the lookup that turns an
// identifier into a window and a tab. A request's windows are first narrowed by windowsInScope,
// whose order matters because the front window stands for the active one. Tabs become records
// through agentTab, which the list, search, active-tab and state answers share. A private window
// let in for the sake of one tab is then cut down by visibleTabs or visibleState, both relying on
// soleVisibleTab. That rule mirrors the one in windowsInScope, so the two have to change together.
constexpr std::string_view activeWord = "active";

// The word is matched exactly; any other text, including "Active", is taken for a tab id.
bool addressesActiveTab(const std::optional<std::string>& identifier)
{
    return !identifier || *identifier == activeWord;
}

// The one tab a request may see of a window, when it may not see the whole window: a
// private window reached from outside it through the id of one of its tabs shows that tab
// and nothing else of itself. None: the whole window is the request's to see.
std::optional<UUID> soleVisibleTab(const BrowserAgentRequest& request,
                                   const BrowserWindowState& state)
{
    if (!state.isPrivate) {
        return std::nullopt;
    }
    const auto originID = UUID::parse(request.windowID.value_or(""));
    // A request that comes from the private window itself sees all of it.
    if (originID && *originID == state.id) {
        return std::nullopt;
    }
    // The window is in scope only through the named tab (windowsInScope); should it be in
    // without one, it shows nothing at all: a new id matches no tab.
    const auto found = request.params.find("id");
    const auto named = UUID::parse(found != request.params.end() ? found->second : "");
    // The named tab has to be in this very window: an id that belongs to another window counts as
    // no id here, so naming a tab in one private window reveals nothing of a second.
    return named && state.groupIndexContaining(*named) ? *named : UUID();
}

// The windows' tabs as the request may see them.
std::vector<BrowserAgentTab> visibleTabs(const BrowserAgentRequest& request,
                                         const BrowserAgentWindows& windows)
{
    std::vector<BrowserAgentTab> tabs;
    for (const auto& window : windows) {
        // Worked out per window, since one request can cover normal windows in full and a private
        // one in part.
        const auto sole = soleVisibleTab(request, window->agentWindowState());
        for (BrowserAgentTab& tab : BrowserAgentService::agentTabs(*window)) {
            if (!sole || tab.id == *sole) {
                tabs.push_back(std::move(tab));
            }
        }
    }
    return tabs;
}

// The browser's state with each window cut to what the request may see of it.
BrowserAgentBrowserState visibleState(BrowserAgentBrowserState state,
                                      const BrowserAgentRequest& request,
                                      const BrowserAgentWindows& windows)
{
    // Records and windows are paired by position, which holds because browserState adds one record
    // per window in the same order. If it ever skipped a window, the cut would land on the wrong
    // record. The second bound keeps lists of unequal length from being read past their end.
    for (std::size_t index = 0; index < state.windows.size() && index < windows.size(); ++index) {
        const auto sole = soleVisibleTab(request, windows[index]->agentWindowState());
        if (!sole) {
            continue;
        }
        BrowserAgentWindow& window = state.windows[index];
        // An absent id has nothing to hide, so it is left alone.
        const auto hides = [&](const std::optional<UUID>& tabID) {
            return tabID && *tabID != *sole;
        };
        // The id of a different fullscreen tab would reveal that the tab exists.
        if (hides(window.elementFullscreenTabID)) {
            window.elementFullscreenTabID.reset();
        }
        // Groups left without tabs are dropped whole, as their titles and purposes would otherwise
        // show. With groups of three and two tabs and the visible tab in the second, the first
        // group goes and the second keeps one tab. Its record still says index 1, because
        // positions are not renumbered.
        std::vector<BrowserAgentTabGroup> groups;
        for (BrowserAgentTabGroup& group : window.groups) {
            std::erase_if(group.tabs, [&](const BrowserAgentTab& tab) { return hides(tab.id); });
            if (group.tabs.empty()) {
                continue;
            }
            // The group may have another tab in front; its id is cleared, so the group then
            // reports no active tab.
            if (hides(group.activeTabID)) {
                group.activeTabID.reset();
            }
            groups.push_back(std::move(group));
        }
        window.groups = std::move(groups);
    }
    return state;
}

} // namespace

// Decides which windows a request may reach, and in what order. With a known origin window that
// window comes first; without one the given order is kept. Private windows other than the origin
// get in just when the id parameter names one of their tabs.
BrowserAgentWindows BrowserAgentService::windowsInScope(const BrowserAgentRequest& request,
                                                        const BrowserAgentWindows& windows)
{
    const auto named = parameter(request, "id");
    // The word "active" is no UUID, so it names no tab and cannot bring a private window into
    // scope.
    const auto namedTab = UUID::parse(named.value_or(""));
    if (!request.windowID || request.windowID->empty()) {
        // An agent no terminal names (one that dropped its environment, or started
        // outside the browser) acts in normal windows; a private window's tab only when
        // named by its id, which only someone who could see that window could hand over.
        BrowserAgentWindows scoped;
        for (const auto& window : windows) {
            const BrowserWindowState& state = window->agentWindowState();
            if (!state.isPrivate || (namedTab && state.groupIndexContaining(*namedTab))) {
                scoped.push_back(window);
            }
        }
        return scoped;
    }
    const auto originID = UUID::parse(*request.windowID);
    const auto origin = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
        return originID && window->agentWindowState().id == *originID;
    });
    // A window id that is malformed or matches no window gives an empty scope. It does not fall
    // back to the other windows, so a request from a closed window cannot act somewhere else.
    if (origin == windows.end()) {
        return {};
    }
    // The origin goes first because later lookups treat the front window as the active one: a
    // request from the third of three normal windows gets the order third, first, second.
    BrowserAgentWindows scoped{*origin};
    // A request from a private window stays inside it; naming a tab elsewhere does not widen the
    // scope.
    if ((*origin)->agentWindowState().isPrivate) {
        return scoped;
    }
    for (const auto& window : windows) {
        // Already at the front; adding it again would list its tabs twice.
        if (window == *origin) {
            continue;
        }
        const BrowserWindowState& state = window->agentWindowState();
        if (!state.isPrivate || (namedTab && state.groupIndexContaining(*namedTab))) {
            scoped.push_back(window);
        }
    }
    return scoped;
}

// Finds the window for an identifier: the front one for the active tab, otherwise the first that
// holds the tab. Null means no windows, text that is no UUID, or an id outside the given windows.
// Passing windows already in scope is what keeps out-of-scope tabs unreachable.
std::shared_ptr<BrowserAgentWindowModel>
BrowserAgentService::viewModel(const std::optional<std::string>& identifier,
                               const BrowserAgentWindows& windows)
{
    if (addressesActiveTab(identifier)) {
        return windows.empty() ? nullptr : windows.front();
    }
    // The identifier is certain to be set here, since a missing one counts as the active tab
    // above.
    const auto tabID = UUID::parse(*identifier);
    if (!tabID) {
        return nullptr;
    }
    for (const auto& window : windows) {
        if (window->agentWindowState().groupIndexContaining(*tabID)) {
            return window;
        }
    }
    return nullptr;
}

// Pairs the window found by viewModel with the tab itself. For the active tab it asks the front
// window alone and gives nothing when that window has no focused tab, whereas activeAgentTab goes
// on to the next window.
std::optional<BrowserAgentService::AddressedTab>
BrowserAgentService::tab(const std::optional<std::string>& identifier,
                         const BrowserAgentWindows& windows)
{
    auto window = viewModel(identifier, windows);
    if (!window) {
        return std::nullopt;
    }
    if (addressesActiveTab(identifier)) {
        auto focused = window->focusedTab();
        if (!focused) {
            return std::nullopt;
        }
        return AddressedTab{std::move(window), std::move(*focused)};
    }
    // Parsed again without a check: viewModel returns a window for such an identifier only after
    // the same parse has succeeded.
    const UUID tabID = *UUID::parse(*identifier);
    for (const TabGroup& group : window->agentWindowState().groups) {
        for (const Tab& candidate : group.tabs) {
            if (candidate.id == tabID) {
                return AddressedTab{std::move(window), candidate};
            }
        }
    }
    return std::nullopt;
}

// Builds the record agents see for a tab. A tab is active when it is in front in its group and
// that group has the focus: with two groups and the focus on index 1, the front tab of group 0 is
// not active. The caller must pass the group's real position in the window, or isActive comes out
// wrong.
BrowserAgentTab BrowserAgentService::agentTab(const Tab& tab, const TabGroup& group,
                                              std::int64_t groupIndex,
                                              const BrowserAgentWindowModel& window)
{
    const BrowserWindowState& state = window.agentWindowState();
    return {
        .id = tab.id,
        .windowID = state.id,
        .groupID = group.id,
        .groupIndex = groupIndex,
        .title = tab.title,
        .url = tab.url ? std::optional(tab.url->absoluteString()) : std::nullopt,
        .isActive = group.activeTabID == tab.id && groupIndex == state.clampedFocusedGroupIndex(),
        .isPinned = tab.isPinned,
        .isLoading = tab.isLoading,
        .canGoBack = tab.canGoBack,
        .canGoForward = tab.canGoForward,
        .securityState = tab.securityState,
    };
}

std::vector<BrowserAgentTab> BrowserAgentService::agentTabs(const BrowserAgentWindowModel& window)
{
    std::vector<BrowserAgentTab> tabs;
    const auto& groups = window.agentWindowState().groups;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        for (const Tab& tab : groups[index].tabs) {
            tabs.push_back(agentTab(tab, groups[index], std::int64_t(index), window));
        }
    }
    return tabs;
}

// Takes the first window, in the given order, whose focused group has an active tab. Windows
// without groups, or with nothing active in the focused group, are passed over.
std::optional<BrowserAgentTab> BrowserAgentService::activeAgentTab(const BrowserAgentWindows& windows)
{
    for (const auto& window : windows) {
        const BrowserWindowState& state = window->agentWindowState();
        // Has to precede the lookup below, since with no groups there is no valid index to clamp
        // to.
        if (state.groups.empty()) {
            continue;
        }
        const std::int64_t index = state.clampedFocusedGroupIndex();
        const TabGroup& group = state.groups[std::size_t(index)];
        if (const auto active = group.activeTab()) {
            return agentTab(*active, group, index, *window);
        }
    }
    return std::nullopt;
}

// Describes the given windows in full, private ones included; cutting them to what a request may
// see is left to visibleState. It adds exactly one record per window, in order, which that
// function depends on.
BrowserAgentBrowserState BrowserAgentService::browserState(const BrowserAgentWindows& windows,
                                                           const std::string& socketPath)
{
    BrowserAgentBrowserState result;
    result.socketPath = socketPath;
    // The front window counts as the active one; with no windows the field keeps its default.
    if (!windows.empty()) {
        result.activeWindowID = windows.front()->agentWindowState().id;
    }
    for (const auto& window : windows) {
        const BrowserWindowState& state = window->agentWindowState();
        BrowserAgentWindow record;
        record.id = state.id;
        record.viewMode = state.viewMode;
        record.isPrivate = state.isPrivate;
        record.isRightPanelCollapsed = state.isRightPanelCollapsed;
        record.activePanel = window->agentRightPanelName();
        // A named right panel wins; the left one is asked just when the right gives no name.
        if (!record.activePanel) {
            record.activePanel = window->agentLeftPanelName();
        }
        record.elementFullscreenTabID = window->agentElementFullscreenTabID();
        // The same clamped index that agentTab compares against, so the focused group and the
        // active tab in the answer agree.
        record.focusedGroupIndex = state.clampedFocusedGroupIndex();
        for (std::size_t index = 0; index < state.groups.size(); ++index) {
            const TabGroup& group = state.groups[index];
            BrowserAgentTabGroup groupRecord{
                .id = group.id,
                .index = std::int64_t(index),
                .title = group.title,
                .purpose = group.purpose,
                .activeTabID = group.activeTabID,
                .splitRatio = group.splitRatio,
                .tabs = {},
            };
            for (const Tab& tab : group.tabs) {
                groupRecord.tabs.push_back(agentTab(tab, group, std::int64_t(index), *window));
            }
            record.groups.push_back(std::move(groupRecord));
        }
        result.windows.push_back(std::move(record));
    }
    return result;
}

// The Tavrin name is looked for in the effective string, not the configured one, and without
// regard to case, so a page that reports something else shows up in the answer.
BrowserAgentUserAgent BrowserAgentService::userAgent(const std::string& effectiveUserAgent)
{
    return {
        .effectiveUserAgent = effectiveUserAgent,
        .configuredUserAgent = std::string(configuredUserAgent),
        .source = "custom",
        .platform = "Linux",
        .containsTavrinIdentifier = text::containsCaseInsensitive(effectiveUserAgent, "Tavrin"),
    };
}

void BrowserAgentService::browserUserAgent(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    // Without an addressed tab this is still a success: the configured string then stands in for
    // the effective one.
    if (!addressed) {
        call.completion(BrowserAgentResponse::success(
            call.request.id, BrowserAgentValue::userAgent(userAgent(std::string(configuredUserAgent)))));
        return;
    }
    // Asks the page itself, so the answer shows what its scripts see. The result arrives in a
    // callback, which keeps its own copy of the completion and takes the request id from the
    // response.
    evaluateJavaScript(
        "navigator.userAgent", call.request, *addressed->window, addressed->tab,
        [completion = call.completion](BrowserAgentJSResponse response) {
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            completion(BrowserAgentResponse::success(
                response.id, BrowserAgentValue::userAgent(userAgent(response.text))));
        },
        ScriptEffect::reads);
}

void BrowserAgentService::browserStateMethod(const Call& call)
{
    // Both calls get the same window list, which the pairing by position in visibleState needs.
    call.completion(BrowserAgentResponse::success(
        call.request.id,
        BrowserAgentValue::browserState(visibleState(browserState(call.windows, call.socketPath),
                                                     call.request, call.windows))));
}

void BrowserAgentService::tabsList(const Call& call)
{
    // No visible tabs is a success with an empty list, not a failure.
    std::vector<BrowserAgentTab> tabs = visibleTabs(call.request, call.windows);
    call.completion(BrowserAgentResponse::success(call.request.id,
                                                  BrowserAgentValue::tabs(std::move(tabs))));
}

void BrowserAgentService::tabsSearch(const Call& call)
{
    // Lower-cased but not trimmed: a leading space is part of what is searched for.
    const std::string query = text::lowercased(parameter(call.request, "query").value_or(""));
    std::vector<BrowserAgentTab> found;
    for (BrowserAgentTab& tab : visibleTabs(call.request, call.windows)) {
        // An empty query matches every visible tab. A tab without an address can still match by
        // its title.
        const bool matches =
            query.empty() || text::lowercased(tab.title).find(query) != std::string::npos ||
            (tab.url && text::lowercased(*tab.url).find(query) != std::string::npos);
        if (matches) {
            found.push_back(std::move(tab));
        }
    }
    call.completion(BrowserAgentResponse::success(call.request.id,
                                                  BrowserAgentValue::tabs(std::move(found))));
}

void BrowserAgentService::tabActive(const Call& call)
{
    // Looks past the front window if nothing is active there, so the failure below means that no
    // window in scope has an active tab.
    auto active = activeAgentTab(call.windows);
    if (!active) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "no_active_tab", "No active tab."));
        return;
    }
    call.completion(
        BrowserAgentResponse::success(call.request.id, BrowserAgentValue::tab(std::move(*active))));
}

void BrowserAgentService::pageErrors(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    // The controller is asked for only once a tab was found; a tab without one gets the same
    // answer as an unknown tab.
    const auto engine = addressed ? addressed->window->controller(addressed->tab) : nullptr;
    if (!engine) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "tab_not_found", "Tab not found."));
        return;
    }
    call.completion(BrowserAgentResponse::success(
        call.request.id, BrowserAgentValue::diagnostics(engine->agentDiagnostics())));
}

} // namespace tavrin
