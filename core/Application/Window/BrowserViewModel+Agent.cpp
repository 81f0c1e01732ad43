/*
 * Answers an agent's questions about the window and carries out its back, forward and reload
 * requests on a tab named by id, focused or not. Each request opens a change batch, finds the tab,
 * then takes its engine, and returns false when either is missing. True means the engine was asked
 * to act, not that a page has arrived. A count shared by the process also orders the windows by
 * when they were last marked focused.
 */
#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

namespace {

// One count for every window of the process: the window marked focused last holds the
// highest value. Main thread only, like the windows.
std::uint64_t lastFocusSerial = 0;

} // namespace

std::optional<std::string> BrowserViewModel::agentRightPanelName() const
{
    if (const auto panel = visibleRightPanel()) {
        return std::string(rawValue(*panel));
    }
    return std::nullopt;
}

std::optional<std::string> BrowserViewModel::agentLeftPanelName() const
{
    if (const auto panel = activePanel()) {
        return std::string(rawValue(*panel));
    }
    return std::nullopt;
}

std::optional<UUID> BrowserViewModel::agentElementFullscreenTabID() const
{
    return elementFullscreenTabID();
}

bool BrowserViewModel::agentGoBack(const UUID& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<TabLocation> location = tabLocation(tabID);
    if (!location) {
        return false;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(location->tab);
    if (!engine) {
        return false;
    }
    if (!engine->canGoBack()) {
        // The engine's answer decides, not the window's record of it; a refusal also brings that
        // record up to date.
        refreshNavigationAvailability(location->tab, *engine);
        return false;
    }
    engine->goBack();
    return true;
}

bool BrowserViewModel::agentGoForward(const UUID& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<TabLocation> location = tabLocation(tabID);
    if (!location) {
        return false;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(location->tab);
    if (!engine) {
        return false;
    }
    if (!engine->canGoForward()) {
        refreshNavigationAvailability(location->tab, *engine);
        return false;
    }
    engine->goForward();
    return true;
}

bool BrowserViewModel::agentReload(const UUID& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<TabLocation> location = tabLocation(tabID);
    if (!location) {
        return false;
    }
    const std::shared_ptr<BrowserEngine> engine = controller(location->tab);
    if (!engine) {
        return false;
    }
    if (agentEndpoint_) {
        // Dropped before the reload starts, so that a reference into the old page is not used on
        // the new one.
        agentEndpoint_->invalidateDOMReferences(tabID);
    }
    engine->reload();
    return true;
}

void BrowserViewModel::noteMarkedFocused()
{
    // Raised before it is stored, so the first mark is 1: marking A, B, then A again leaves A at 3
    // and B at 2.
    agentFocusSerial_ = ++lastFocusSerial;
}

} // namespace tavrin
