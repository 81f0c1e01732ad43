// The window's side of what agents do in it: the activity feed's overlay actions, the
// verification prompt a page raises when it needs a person, and the reload of tabs that
// show an artifact an agent rewrote. (Publishing into the feed is in +Callbacks.cpp.)

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Shared by the two copy actions below, which show it when the window was given no clipboard.
constexpr std::string_view clipboardUnavailable = "Clipboard unavailable";

std::string joinedDetails(const BrowserAgentActivityEvent& event)
{
    const std::string parts[] = {event.title, event.message, event.detail.value_or(""),
                                 event.relatedURL.value_or("")};
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        // The break goes before each kept part except the first, so the text neither starts nor
        // ends with one.
        if (!text.empty()) {
            text += '\n';
        }
        text += part;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// The activity feed
// ---------------------------------------------------------------------------

std::optional<BrowserAgentActivityEvent>
BrowserViewModel::agentActivityEventForAction(const UUID& id) const
{
    // The result is a copy, so an action may change the feed or the overlay while it still uses
    // the event.
    const std::vector<BrowserAgentActivityEvent>& events = agentActivityEvents();
    const auto found = std::find_if(events.begin(), events.end(),
                                    [&](const auto& event) { return event.id == id; });
    if (found != events.end()) {
        return *found;
    }
    // An overlay may still show an event the feed has dropped; it acts on what it shows.
    return currentAgentActivityEvent();
}

void BrowserViewModel::toggleAgentActivityPinned(const UUID& id)
{
    // The pin belongs to the event on show. A click that arrives after another event took its
    // place carries the old id and must not pin the new one.
    const auto& current = currentAgentActivityEvent();
    if (!current || current->id != id) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    isAgentActivityPinned.set(!isAgentActivityPinned());
}

void BrowserViewModel::dismissAgentActivity(const UUID& id)
{
    const auto& current = currentAgentActivityEvent();
    if (!current || current->id != id) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // The pin goes with the dismissed event, or the next one would come up already pinned.
    if (isAgentActivityPinned()) {
        isAgentActivityPinned.set(false);
    }
    // The feed itself is left as it is; only the choice of what is shown changes. The first event
    // in feed order that is neither this one nor silent follows: with A, a silent B and C in the
    // feed, dismissing A shows C. With none left, nothing is shown.
    const std::vector<BrowserAgentActivityEvent>& events = agentActivityEvents();
    const auto next = std::find_if(events.begin(), events.end(), [&](const auto& event) {
        return event.id != id && event.visibility != BrowserAgentActivityVisibility::silent;
    });
    currentAgentActivityEvent.set(next != events.end()
                                      ? std::optional<BrowserAgentActivityEvent>(*next)
                                      : std::nullopt);
}

// Opens one target only, tried in the order artifact, related address, tab. An artifact or related
// address that does not parse falls through to the next choice, and an event with none of the
// three does nothing.
void BrowserViewModel::openAgentActivity(const UUID& id)
{
    const std::optional<BrowserAgentActivityEvent> event = agentActivityEventForAction(id);
    if (!event) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    if (event->artifactId) {
        if (const auto artifact = URL::parse(artifactAddress(*event->artifactId))) {
            openArtifactURL(*artifact, "split");
            return;
        }
    }
    if (event->relatedURL) {
        if (const auto related = URL::parse(*event->relatedURL)) {
            // The browser's own addresses are commands for handleTavrinURL(), so they are not
            // opened as a page in a new tab.
            if (related->scheme() == "tavrin") {
                handleTavrinURL(*related);
            } else {
                newTab(*related);
            }
            return;
        }
    }
    if (event->tabId) {
        select(*event->tabId);
    }
}

void BrowserViewModel::copyAgentActivityDetails(const UUID& id)
{
    const std::optional<BrowserAgentActivityEvent> event = agentActivityEventForAction(id);
    if (!event) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    if (!clipboard_) {
        statusMessage.set(std::string(clipboardUnavailable));
        return;
    }
    clipboard_->setString(joinedDetails(*event));
    statusMessage.set("Activity details copied");
}

// ---------------------------------------------------------------------------
// The verification prompt
// ---------------------------------------------------------------------------

std::optional<BrowserCaptchaInterventionPrompt>
BrowserViewModel::captchaPrompt(const UUID& id) const
{
    // Every prompt action passes through this check, so one meant for a prompt already answered or
    // replaced has no effect. It returns a copy, which stays valid when the action clears or
    // changes the shown prompt.
    const auto& prompt = currentCaptchaInterventionPrompt();
    if (!prompt || prompt->id != id) {
        return std::nullopt;
    }
    return prompt;
}

void BrowserViewModel::notifyCaptchaIntervention(const UUID& tabID, const std::string& title,
                                                 const std::optional<URL>& url,
                                                 const std::string& reason,
                                                 const std::string& diagnostic)
{
    // A page may report the same obstacle repeatedly. While its prompt is up, the same tab and
    // address change nothing, even with a new reason or diagnostic, so the prompt keeps the id its
    // buttons act on. Another tab or address replaces it.
    const auto& shown = currentCaptchaInterventionPrompt();
    if (shown && shown->tabID == tabID && shown->url == url) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    currentCaptchaInterventionPrompt.set(
        BrowserCaptchaInterventionPrompt{UUID(), tabID, title, url, reason, diagnostic});
    statusMessage.set("Verification needs user intervention");
}

void BrowserViewModel::openCaptchaInterventionTab(const UUID& id)
{
    // Opening the tab leaves the prompt in place, since the person still has to ignore it or mark
    // it resolved.
    if (const auto prompt = captchaPrompt(id)) {
        ChangeBatch::Scope operation(changeBatch_);
        select(prompt->tabID);
    }
}

void BrowserViewModel::copyCaptchaInterventionDiagnostic(const UUID& id)
{
    const auto prompt = captchaPrompt(id);
    if (!prompt) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    if (!clipboard_) {
        statusMessage.set(std::string(clipboardUnavailable));
        return;
    }
    clipboard_->setString(prompt->diagnostic);
    statusMessage.set("Diagnostic copied");
}

void BrowserViewModel::ignoreCaptchaIntervention(const UUID& id)
{
    // Clearing the prompt also ends the comparison in notifyCaptchaIntervention(), so a later
    // report for the same tab and address raises a new one.
    if (captchaPrompt(id)) {
        ChangeBatch::Scope operation(changeBatch_);
        currentCaptchaInterventionPrompt.set(std::nullopt);
        statusMessage.set("Source ignored");
    }
}

void BrowserViewModel::markCaptchaInterventionResolved(const UUID& id)
{
    // Takes the person's word: the page is not checked here. Apart from the status message this
    // does the same as ignoring.
    if (captchaPrompt(id)) {
        ChangeBatch::Scope operation(changeBatch_);
        currentCaptchaInterventionPrompt.set(std::nullopt);
        statusMessage.set("Verification marked resolved");
    }
}

// ---------------------------------------------------------------------------
// Artifact tabs
// ---------------------------------------------------------------------------

std::vector<UUID> BrowserViewModel::refreshArtifactTabs(const std::string& artifactID)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The ids are copied before the first reload, so the loop does not depend on a list that a
    // reload could change.
    const std::vector<UUID> ids = artifactOpenState(artifactID).tabIDs;
    for (const UUID& tabID : ids) {
        // Looked up again each time: a reload may report back and change the window.
        const std::vector<Tab> tabs = windowState().allTabs();
        const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                      [&](const Tab& each) { return each.id == tabID; });
        // The tab may have closed since the ids were taken.
        if (tab == tabs.end()) {
            continue;
        }
        if (const auto engine = controller(*tab)) {
            engine->reload();
        }
    }
    // These are the tabs that showed the artifact at the start, including those skipped above, so
    // the list is not proof that each one reloaded.
    return ids;
}

} // namespace tavrin
