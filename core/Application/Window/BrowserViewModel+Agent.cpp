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

void BrowserViewModel::noteMarkedFocused()
{
    agentFocusSerial_ = ++lastFocusSerial;
}

} // namespace tavrin
