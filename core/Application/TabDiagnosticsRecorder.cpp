/*
 * Keeps two separate records of a tab: a bounded ring of events, and a copy of the latest
 * navigation event. Navigation events enter both, while events given straight to append() enter
 * the ring alone. The agent snapshots read these records together with the phase and crash flag,
 * which callers set separately.
 */
#include "Application/TabDiagnosticsRecorder.hpp"

#include "Support/Text.hpp"

#include <vector>

namespace tavrin {

std::string_view rawValue(NavigationPhase phase)
{
    return enumName(phase, navigationPhaseNames);
}

void TabDiagnosticsRecorder::append(BrowserAgentDiagnosticEvent event)
{
    events_.push_back(std::move(event));
    while (events_.size() > capacity) {
        events_.pop_front();
    }
}

void TabDiagnosticsRecorder::recordNavigationEvent(std::string_view level, std::string_view message,
                                                   const std::optional<URL>& url,
                                                   std::optional<std::string> domain,
                                                   std::optional<std::int64_t> code, Date now)
{
    BrowserAgentDiagnosticEvent event{
        .kind = "navigation",
        .level = std::string(level),
        .message = text::graphemePrefix(message, navigationMessageLimit),
        .url = url ? std::optional(url->absoluteString()) : std::nullopt,
        .domain = std::move(domain),
        .code = code,
        .timestamp = now,
    };
    // Copied before the move below empties `event`; the copy also outlives the event's removal
    // from the ring.
    lastNavigationEvent_ = event;
    append(std::move(event));
}

BrowserAgentDiagnostics TabDiagnosticsRecorder::agentDiagnostics(const UUID& tabID) const
{
    // The comparison keeps the unsigned subtraction from wrapping: 100 events skip 20, while 50
    // skip none.
    const std::size_t skipped = events_.size() > servedCount ? events_.size() - servedCount : 0;
    std::vector<BrowserAgentDiagnosticEvent> newest(
        events_.begin() + static_cast<std::ptrdiff_t>(skipped), events_.end());
    return BrowserAgentDiagnostics::fromEvents(tabID, std::move(newest));
}

BrowserAgentNavigationState TabDiagnosticsRecorder::agentNavigationState() const
{
    return BrowserAgentNavigationState::describing(std::string(rawValue(phase_)), hasCrashed_,
                                                   lastNavigationEvent_);
}

} // namespace tavrin
