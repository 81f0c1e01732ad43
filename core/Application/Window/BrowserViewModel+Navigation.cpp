// Loading, stepping through and reloading the focused tab's pages, and its page zoom,
// printing and inspector.

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>

namespace tavrin {

// Acts on the focused tab's page through its engine: loading, stepping, reloading, zooming,
// printing and inspecting. The methods take a snapshot of the focused tab, look up its engine, and
// stop when either is absent, except that loading an address with no tab focused opens a new one.
// Loading and reloading first drop the agent endpoint's DOM references for that tab. A step the
// engine refuses sets a status message and copies the engine's back and forward answers into the
// window state.
void BrowserViewModel::navigateActiveTab(const URL& url)
{
    // A window that is closing has given up its engines: a tab made there now would have
    // none, and never show.
    if (isClosing()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        newTab(url);
        return;
    }
    if (agentEndpoint_) {
        // Dropped before the load starts: references handed out for the present document would
        // otherwise outlive it.
        agentEndpoint_->invalidateDOMReferences(focused->id);
    }
    // The tab's state comes back through its engine's report, which saves.
    if (const std::shared_ptr<BrowserEngine> engine = controller(*focused)) {
        engine->navigate(url);
    }
}

void BrowserViewModel::goBack()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(*focused);
    if (!engine) {
        return;
    }
    // The engine is asked, not the tab's stored canGoBack, which can be out of date.
    if (engine->canGoBack()) {
        engine->goBack();
        return;
    }
    statusMessage.set("No previous page");
    // The refused step shows that the stored flags may be stale, so both are taken anew from the
    // engine.
    refreshNavigationAvailability(*focused, *engine);
}

void BrowserViewModel::goForward()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(*focused);
    if (!engine) {
        return;
    }
    if (engine->canGoForward()) {
        engine->goForward();
        return;
    }
    statusMessage.set("No next page");
    refreshNavigationAvailability(*focused, *engine);
}

void BrowserViewModel::reload(bool force)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return;
    }
    // Done before the engine is looked up, so the references go even when there turns out to be
    // nothing to reload.
    if (agentEndpoint_) {
        agentEndpoint_->invalidateDOMReferences(focused->id);
    }
    const std::shared_ptr<BrowserEngine> engine = controller(*focused);
    if (!engine) {
        return;
    }
    if (force) {
        engine->forceReload();
    } else {
        engine->reload();
    }
}

bool BrowserViewModel::focusedTabCanGoBack() const
{
    const std::optional<Tab> focused = focusedTab();
    // The live engine answers; with no focused tab, or no engine for it, the answer is false.
    const std::shared_ptr<BrowserEngine> page = focused ? engine(focused->id) : nullptr;
    return page && page->canGoBack();
}

bool BrowserViewModel::focusedTabCanGoForward() const
{
    const std::optional<Tab> focused = focusedTab();
    const std::shared_ptr<BrowserEngine> page = focused ? engine(focused->id) : nullptr;
    return page && page->canGoForward();
}

void BrowserViewModel::refreshNavigationAvailability(const Tab& tab, const BrowserEngine& engine)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The whole copy goes to updateTab, not just the two flags, so the caller must pass a snapshot
    // taken just before: an old one would carry its other old fields along.
    Tab refreshed = tab;
    refreshed.canGoBack = engine.canGoBack();
    refreshed.canGoForward = engine.canGoForward();
    windowState.modify([&](BrowserWindowState& state) { state.updateTab(refreshed); });
}

void BrowserViewModel::zoomIn()
{
    if (const std::optional<Tab> focused = focusedTab()) {
        // The engine keeps the factor within 0.5 ... 3.0.
        if (const std::shared_ptr<BrowserEngine> engine = controller(*focused)) {
            engine->zoomIn(zoomStep);
        }
    }
}

void BrowserViewModel::zoomOut()
{
    if (const std::optional<Tab> focused = focusedTab()) {
        if (const std::shared_ptr<BrowserEngine> engine = controller(*focused)) {
            engine->zoomOut(zoomStep);
        }
    }
}

void BrowserViewModel::resetZoom()
{
    if (const std::optional<Tab> focused = focusedTab()) {
        if (const std::shared_ptr<BrowserEngine> engine = controller(*focused)) {
            engine->resetZoom();
        }
    }
}

void BrowserViewModel::printPage()
{
    if (const std::optional<Tab> focused = focusedTab()) {
        if (const std::shared_ptr<BrowserEngine> engine = controller(*focused)) {
            engine->printPage();
        }
    }
}

// Unlike zooming and printing, which do nothing without a tab or an engine, this says why nothing
// opened.
void BrowserViewModel::openDeveloperTools()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        statusMessage.set("No active tab to inspect");
        return;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(*focused);
    if (!engine) {
        statusMessage.set("No active tab to inspect");
        return;
    }
    engine->focusPage();
    engine->openDeveloperTools();
    statusMessage.set("Developer tools opened. Agents can use page inspect, page errors and "
                      "page snapshot.");
}

} // namespace tavrin
