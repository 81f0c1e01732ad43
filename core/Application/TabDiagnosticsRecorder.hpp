#pragma once

// A tab's record for agents: the newest console, script and navigation events in a
// bounded ring, where its navigation stands, and whether its page process died.

#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

enum class NavigationPhase { idle, loading, finished, failed, crashed };

inline constexpr EnumNames<NavigationPhase, 5> navigationPhaseNames{{
    {NavigationPhase::idle, "idle"},
    {NavigationPhase::loading, "loading"},
    {NavigationPhase::finished, "finished"},
    {NavigationPhase::failed, "failed"},
    {NavigationPhase::crashed, "crashed"},
}};

std::string_view rawValue(NavigationPhase phase);

class TabDiagnosticsRecorder {
public:
    static constexpr std::size_t capacity = 120;
    static constexpr std::size_t servedCount = 80;
    static constexpr std::size_t navigationMessageLimit = 600;

    // Appends an event, dropping the oldest beyond the capacity.
    void append(BrowserAgentDiagnosticEvent event);
    // A "navigation" event: the message cut to its first 600 characters, the URL's
    // absolute text, stamped `now`; it also becomes the last navigation event.
    void recordNavigationEvent(std::string_view level, std::string_view message,
                               const std::optional<URL>& url,
                               std::optional<std::string> domain = std::nullopt,
                               std::optional<std::int64_t> code = std::nullopt,
                               Date now = Date::now());

    void setPhase(NavigationPhase phase) { phase_ = phase; }
    NavigationPhase phase() const { return phase_; }
    void setCrashed(bool crashed) { hasCrashed_ = crashed; }
    bool hasCrashed() const { return hasCrashed_; }

    const std::deque<BrowserAgentDiagnosticEvent>& events() const { return events_; }
    const std::optional<BrowserAgentDiagnosticEvent>& lastNavigationEvent() const
    {
        return lastNavigationEvent_;
    }

    // The newest 80 events, oldest first, with their filtered lists. Changes nothing.
    BrowserAgentDiagnostics agentDiagnostics(const UUID& tabID) const;
    // Describes the last navigation event only: an earlier failure's error is gone once
    // a later navigation event is recorded.
    BrowserAgentNavigationState agentNavigationState() const;

private:
    std::deque<BrowserAgentDiagnosticEvent> events_;
    std::optional<BrowserAgentDiagnosticEvent> lastNavigationEvent_;
    NavigationPhase phase_ = NavigationPhase::idle;
    bool hasCrashed_ = false;
};

} // namespace tavrin
