#pragma once

// The agent activity overlay's own two flags and its delayed opening, kept apart from the
// widgets so they are checked on a real main loop without a display.
//
// The overlay keeps one state while it stays on screen and is re-fed each current event:
// - the first event it shows, and every later event with another id, set the
//   auto-expanded flag at once (true for events that want the card);
// - only the first event shown, when it is a hint, schedules the delayed opening. The
//   delayed step holds the state weakly and the event's id; when it fires it opens the
//   hint only if that event is still the window's current one and the window is not
//   pinned. An event that replaces another schedules nothing, so it stays a chip until
//   hovered or pinned;
// - once the overlay leaves the screen (reset()), the next event counts as a first one.

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class AgentActivityOverlayState
    : public std::enable_shared_from_this<AgentActivityOverlayState> {
public:
    // What the delayed step reads from the window when it fires.
    struct Window {
        std::function<std::optional<UUID>()> currentEventID;
        std::function<bool()> isPinned;
    };

    static std::shared_ptr<AgentActivityOverlayState> make(Window window, double delaySeconds);

    // Feeds the event the overlay shows now.
    void show(const BrowserAgentActivityEvent& event);
    // The overlay left the screen: both flags false, and the next event is a first one.
    void reset();
    void setHovering(bool hovering);

    bool isHovering() const { return isHovering_; }
    bool didAutoExpand() const { return didAutoExpand_; }
    std::optional<UUID> shownEventID() const { return shownID_; }
    // Card or hint for the shown event, given the window's pin.
    bool isExpanded(bool isPinned) const;

    // Called when the delayed step (or the pointer) changes a flag.
    std::function<void()> onChange;

private:
    AgentActivityOverlayState(Window window, double delaySeconds);

    Window window_;
    double delaySeconds_;
    std::optional<UUID> shownID_;
    BrowserAgentActivityVisibility visibility_ = BrowserAgentActivityVisibility::hint;
    bool isHovering_ = false;
    bool didAutoExpand_ = false;
};

} // namespace tavrin
