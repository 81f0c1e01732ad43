// The window's answers to its tab engines' reports (the two focus reports are in
// +Focus.cpp). Each report is one outermost operation of the window.

#include "Application/MediaCapturePermissions.hpp"
#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>

namespace tavrin {

namespace {

constexpr std::size_t activityFeedLimit = 40;

std::optional<Tab> storedTab(const BrowserWindowState& state, const UUID& tabID)
{
    for (const Tab& tab : state.allTabs()) {
        if (tab.id == tabID) {
            return tab;
        }
    }
    return std::nullopt;
}

// How long after a sign-in the page it lands on may still be arriving, in seconds.
constexpr double signInLandingSeconds = 10;

// A pending save offer belongs to its tab while that tab shows its sign-in's site: the
// tab showing a page of another origin takes it away. The page a sign-in lands on may be
// of another origin (a site's accounts host sends the person on to its main one), and it
// arrives at once: only the first page the tab shows after the sign-in may be that
// landing. Once the tab has shown a page, of the site or another, any later page of
// another origin is the person going elsewhere.
// A sign-in made in a frame of another site belongs to the page that framed it: the
// tab moving to any other address, of the page's site too, takes it away.
bool saveOfferLeftBehind(const PasswordSavePrompt& prompt, const std::optional<URL>& url,
                         bool hasLanded, Date now)
{
    if (prompt.pageOrigin) {
        return true;
    }
    const std::string origin =
        url ? PasswordCredential::normalizedOrigin(url->absoluteString()) : std::string();
    if (!origin.empty() && origin == PasswordCredential::normalizedOrigin(prompt.origin)) {
        return false;
    }
    return hasLanded || now.timeIntervalSince(prompt.requestedAt) > signInLandingSeconds;
}

} // namespace

void BrowserViewModel::tabControllerDidChange(const Tab& tab)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> stored = storedTab(windowState(), tab.id);
    const std::optional<URL> oldURL = stored ? stored->url : std::nullopt;
    if (oldURL != tab.url && agentEndpoint_) {
        agentEndpoint_->invalidateDOMReferences(tab.id);
    }
    handleTabStateChanged(tab);
}

void BrowserViewModel::handleTabStateChanged(const Tab& tab)
{
    if (!windowState().groupIndexContaining(tab.id)) {
        recordedLoads_.erase(tab.id);
        return;
    }
    const std::optional<Tab> stored = storedTab(windowState(), tab.id);
    Tab merged = tab;
    merged.isPinned = stored ? stored->isPinned : tab.isPinned;
    merged.isDiscarded = stored ? stored->isDiscarded : tab.isDiscarded;
    // The engine's own tab value knows nothing of the window's permission marks; they
    // stay while the page stays on its origin.
    if (stored && (!merged.url || !stored->url ||
                   MediaCapturePermissions::originURL(merged.url) ==
                       MediaCapturePermissions::originURL(stored->url))) {
        merged.activePermissions = stored->activePermissions;
    }
    // A load starting (a reload too) or another address is another page: the autofill
    // offer belonged to the one left.
    if (stored && (stored->url != merged.url || (merged.isLoading && !stored->isLoading))) {
        forgetPasswordFieldPage(merged.id);
    }
    if (stored && stored->url != merged.url) {
        const std::optional<PasswordSavePrompt> offer = currentPasswordSavePrompt();
        if (offer && offer->tabID == merged.id) {
            const bool hasLanded = landedSaveOfferID_ == offer->id;
            if (saveOfferLeftBehind(*offer, merged.url, hasLanded, clock_->now())) {
                currentPasswordSavePrompt.set(std::nullopt);
            } else {
                landedSaveOfferID_ = offer->id;
            }
        }
    }
    windowState.modify([&](BrowserWindowState& state) { state.updateTab(merged); });
    denyPermissionPromptsLeftBehind(merged.id, merged.url);
    noteLoadBehindChanged(merged);

    // One visit per finished load of an address: a chatty page reporting its title and
    // icon again after the load must not raise the address's visit count each time.
    RecordedLoad& load = recordedLoads_[merged.id];
    if (merged.isLoading) {
        load.isLoadPending = true;
        load.loadingURL = merged.url;
    }
    // A load of another address that ends back on the page already recorded did not land
    // there: it became a download, or was stopped or replaced. The page was not visited
    // again.
    if (!merged.isLoading && load.isLoadPending && load.url && load.url == merged.url &&
        load.loadingURL && load.loadingURL != merged.url) {
        load.isLoadPending = false;
        load.loadingURL.reset();
    }
    if (shouldRecordHistory(merged)) {
        // A failing history store must not cost the tab its state or the save.
        if (load.isLoadPending || load.url != merged.url) {
            load.loadingURL.reset();
            load.url = merged.url;
            load.isLoadPending = false;
            load.title = merged.title;
            if (historyRecorder_) {
                try {
                    historyRecorder_->recordVisit(*merged.url, merged.title, merged.lastVisited);
                } catch (...) {
                }
            }
        } else if (load.title != merged.title) {
            // The page's title often arrives after the load (or changes later): the visit
            // already recorded takes it, without counting another visit.
            load.title = merged.title;
            if (historyRecorder_) {
                try {
                    historyRecorder_->updateTitle(*merged.url, merged.title);
                } catch (...) {
                }
            }
        }
        // A library still to be opened reads its lists when it opens, with this visit;
        // one that waits for a held file shows the visit among what waits.
        if (!isLibraryPending() || deferredLibrary_->isWaiting()) {
            reloadLibraryData(true);
        }
    }
    persistSession();
}

void BrowserViewModel::adoptRecordedLoad(const Tab& tab)
{
    recordedLoads_[tab.id] = RecordedLoad{.url = tab.url, .isLoadPending = tab.isLoading, .title = tab.title};
}

bool BrowserViewModel::shouldRecordHistory(const Tab& tab) const
{
    if (windowState().isPrivate || tab.isLoading || !tab.url) {
        return false;
    }
    // Only a failed load (or a crashed page) warns: an error page is no visit.
    if (tab.securityState == SecurityState::warning) {
        return false;
    }
    const std::string scheme = tab.url->scheme();
    return scheme == "http" || scheme == "https" || scheme == "file";
}

bool BrowserViewModel::admitPageOpenedTab()
{
    const Date now = clock_->now();
    std::erase_if(pageOpenedTabTimes_, [&](const Date& openedAt) {
        return now.timeIntervalSince(openedAt) >= pageOpenedTabWindow;
    });
    if (pageOpenedTabTimes_.size() >= maximumPageOpenedTabs) {
        statusMessage.set("Blocked tabs opened by a page");
        return false;
    }
    pageOpenedTabTimes_.push_back(now);
    return true;
}

void BrowserViewModel::publishAgentActivity(const BrowserAgentActivityEvent& event)
{
    ChangeBatch::Scope operation(changeBatch_);
    agentActivityEvents.modify([&](std::vector<BrowserAgentActivityEvent>& events) {
        auto existing = std::find_if(events.begin(), events.end(),
                                     [&](const auto& known) { return known.id == event.id; });
        if (existing != events.end()) {
            *existing = event;
            return;
        }
        events.insert(events.begin(), event);
        if (events.size() > activityFeedLimit) {
            events.resize(activityFeedLimit);
        }
    });
    // A republished event keeps its place in the feed but is shown like a new one.
    if (event.visibility == BrowserAgentActivityVisibility::silent) {
        return;
    }
    currentAgentActivityEvent.set(event);
    statusMessage.set(event.title);
}

namespace {

// What a page opens belongs beside the page: right after its opener in the opener's group
// (behind the pinned tabs), else at the end of the focused group.
void insertAfterOpener(BrowserWindowState& state, const Tab& tab, const std::optional<Tab>& opener)
{
    state.normalizeFocus();
    const auto location = opener ? state.groupIndexContaining(opener->id) : std::nullopt;
    if (!location) {
        state.addTab(tab, std::nullopt, true);
        return;
    }
    const auto index = state.groups[static_cast<std::size_t>(*location)].indexOfTab(opener->id);
    state.insertTab(tab, *location, index ? std::optional(*index + 1) : std::nullopt, true);
}

} // namespace

void BrowserViewModel::tabControllerDidRequestNewTab(const URL& url)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!admitPageOpenedTab()) {
        return;
    }
    captureCurrentFocusForActiveTab();
    const Tab tab = Tab::fresh(url, clock_->now());
    const std::optional<Tab> opener = focusedTab();
    windowState.modify([&](BrowserWindowState& state) { insertAfterOpener(state, tab, opener); });
    controller(tab);
    rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
    markWindowFocused();
    persistSession();
}

std::shared_ptr<BrowserEngine> BrowserViewModel::tabControllerDidRequestPopup(
    const std::optional<URL>& initialURL, const std::shared_ptr<PopupConfiguration>& configuration)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A page opening windows in a loop would otherwise get a web view per call.
    if (!admitPageOpenedTab()) {
        return nullptr;
    }
    captureCurrentFocusForActiveTab();
    const std::optional<Tab> opener = focusedTab();
    Tab tab;
    tab.title = Tab::titleForNewTab(initialURL);
    tab.lastVisited = clock_->now();
    windowState.modify([&](BrowserWindowState& state) { insertAfterOpener(state, tab, opener); });
    std::shared_ptr<BrowserEngine> popup =
        tabRegistry_->popupController(tab, configuration, asOwner());
    if (opener) {
        popupOpeners_[tab.id] = opener->id;
    }
    rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::automatic);
    markWindowFocused();
    persistSession();
    return popup;
}

void BrowserViewModel::tabControllerDidAskPerson(const UUID& tabID)
{
    // A tab behind another (in a group close, a window close, Quit, or a page's own alert,
    // confirmation or prompt) names itself only by its title in the question, and several
    // may share it: its pane shows it while it asks, so that the person sees the page that
    // asks and whose text Leave would drop.
    const std::optional<TabLocation> location = tabLocation(tabID);
    if (!location) {
        return;
    }
    const auto groupIndex = static_cast<std::size_t>(location->groupIndex);
    const std::optional<Tab> shown = windowState().groups[groupIndex].activeTab();
    if (shown && shown->id == tabID) {
        return;
    }
    if (location->groupIndex == windowState().clampedFocusedGroupIndex()) {
        selectLocal(tabID, false);
        return;
    }
    // In another pane: shown there, while the keyboard stays in the pane the person uses.
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([&](BrowserWindowState& state) {
        state.groups[groupIndex].selectTab(tabID, false, clock_->now());
    });
    controller(location->tab);
    persistSession();
}

void BrowserViewModel::tabControllerDidOnlyDownload(const UUID& tabID)
{
    const auto location = tabLocation(tabID);
    if (!location) {
        return;
    }
    // A pane's only tab stays, as an empty tab that reads as not loaded, rather than
    // taking its pane (or its window) with it.
    const TabGroup& group = windowState().groups[static_cast<std::size_t>(location->groupIndex)];
    if (group.tabs.size() < 2) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // The tab it was opened from first (a page's window), else the one the person was on
    // before it, so that the close moves nothing else and the focus goes back to where the
    // person was; the download runs on without its tab.
    std::optional<UUID> opener;
    if (const auto popupOpener = popupOpeners_.find(tabID);
        popupOpener != popupOpeners_.end() && tabLocation(popupOpener->second)) {
        opener = popupOpener->second;
    } else {
        std::optional<Tab> previous;
        for (const Tab& tab : windowState().allTabs()) {
            if (tab.id != tabID && (!previous || tab.lastVisited > previous->lastVisited)) {
                previous = tab;
            }
        }
        if (previous) {
            opener = previous->id;
        }
    }
    if (const auto shown = focusedTab(); opener && shown && shown->id == tabID) {
        selectLocal(*opener, true);
    }
    close(tabID, false);
}

void BrowserViewModel::tabControllerDidRouteExternalURL(const URL& url, bool didOpen)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (didOpen) {
        statusMessage.set("Opened external link");
        return;
    }
    statusMessage.set("Could not open external link");
    BrowserAgentActivityEvent event;
    event.category = BrowserAgentActivityCategory::browser;
    event.visibility = BrowserAgentActivityVisibility::card;
    event.title = "External link failed";
    event.message = url.absoluteString();
    event.createdAt = clock_->now();
    event.suggestedActions = {
        BrowserAgentActivityAction{"copyDetails", "Copy Details", "doc.on.doc", {}, {}}};
    event.relatedURL = url.absoluteString();
    event.detail = "No application on this computer opens this kind of link.";
    publishAgentActivity(event);
}

} // namespace tavrin
