/*
 * Works out whether the current event is open from its visibility, the hover flag, the
 * auto-expanded flag and a pin passed in by the caller. show() records the event and may queue a
 * delayed step, which checks the situation again before setting the flag. Only that step and a
 * hover change call onChange; show() and reset() stay silent, so their caller redraws by itself.
 */
#include "Interface/Prompts/AgentActivityOverlayState.hpp"

#include "Interface/Prompts/PromptRules.hpp"
#include "Support/MainQueue.hpp"

namespace tavrin {

std::shared_ptr<AgentActivityOverlayState> AgentActivityOverlayState::make(Window window,
                                                                           double delaySeconds)
{
    // The constructor is private, so make_shared cannot reach it; shared ownership is what lets
    // show() use weak_from_this().
    return std::shared_ptr<AgentActivityOverlayState>(
        new AgentActivityOverlayState(std::move(window), delaySeconds));
}

AgentActivityOverlayState::AgentActivityOverlayState(Window window, double delaySeconds)
    : window_(std::move(window)), delaySeconds_(delaySeconds)
{
}

void AgentActivityOverlayState::show(const BrowserAgentActivityEvent& event)
{
    const bool firstShown = !shownID_.has_value();
    // Set before the same-id return, so a re-fed event can change its visibility yet keep its
    // auto-expanded flag.
    visibility_ = event.visibility;
    if (!firstShown && *shownID_ == event.id)
        return;
    shownID_ = event.id;
    didAutoExpand_ = agentActivityStartsExpanded(event.visibility);
    if (!firstShown || !agentActivitySchedulesAutoExpansion(event.visibility))
        return;
    // Never cancelled: it checks the current event when it fires.
    std::weak_ptr<AgentActivityOverlayState> weak = weak_from_this();
    const UUID heldID = event.id;
    MainQueue::after(delaySeconds_, [weak, heldID] {
        auto state = weak.lock();
        if (!state)
            return;
        const auto current = state->window_.currentEventID ? state->window_.currentEventID()
                                                           : std::nullopt;
        const bool pinned = state->window_.isPinned && state->window_.isPinned();
        // While shownID_ is empty after reset(), it differs from heldID and the step ends here.
        if (!current || *current != heldID || pinned || state->shownID_ != heldID)
            return;
        state->didAutoExpand_ = true;
        if (state->onChange)
            state->onChange();
    });
}

void AgentActivityOverlayState::reset()
{
    shownID_.reset();
    isHovering_ = false;
    didAutoExpand_ = false;
}

void AgentActivityOverlayState::setHovering(bool hovering)
{
    if (isHovering_ == hovering)
        return;
    isHovering_ = hovering;
    if (onChange)
        onChange();
}

bool AgentActivityOverlayState::isExpanded(bool isPinned) const
{
    return agentActivityIsExpanded(visibility_, isPinned, isHovering_, didAutoExpand_);
}

} // namespace tavrin
