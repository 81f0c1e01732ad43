// The act methods ("act.click", "act.type", "act.fill", "act.press", "act.scroll",
// "act.select"): an action on a page element, graded by how sure the browser is that it
// took effect. The target is probed before, the action runs, the page is observed a
// moment later and the target probed again, all in the tab acted on. Failed, unhealthy or
// sensitive actions are also shown to the person at the browser.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/NavigationPolicy.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <array>

namespace tavrin {

namespace {

// Statuses of an action that ran. They raise no confidence level; actionConfidence uses them only
// to give a reason when nothing observable changed.
constexpr std::array<std::string_view, 6> dispatchedStatuses{
    "clicked", "filled", "typed", "selected", "pressed", "scrolled"};
// One of these ends the chain without observing the page and fixes the confidence at "low".
// "not_followed" is set by runAction itself when the browser's navigation rule stops a clicked
// link.
constexpr std::array<std::string_view, 4> failedStatuses{"not_found", "not_interactable",
                                                         "unknown_action", "not_followed"};
// Page states that force the confidence to "low", even when the action led to a new address.
constexpr std::array<std::string_view, 6> unhealthyStatuses{
    "captcha_required", "blank", "site_error", "rate_limited", "navigation_failed", "page_crashed"};
// The unhealthy states plus "blocked_source" and "login_wall". Those two put a card before the
// person but do not lower the confidence: a click that lands on a login wall is still graded
// "high" for having navigated.
constexpr std::array<std::string_view, 8> attentionStatuses{
    "captcha_required",  "blank",        "site_error",     "rate_limited",
    "navigation_failed", "page_crashed", "blocked_source", "login_wall"};
// Matched as parts of the lowercased label, not as whole words: a button labelled "Unsubscribe" is
// caught by "subscribe".
constexpr std::array<std::string_view, 10> sensitiveWords{
    "follow", "unfollow", "delete", "remove", "submit",
    "post",   "publish",  "purchase", "buy",  "subscribe"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool holds(const std::vector<std::string>& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The element an action works on: the whole document for "html".
std::string actionElement(const BrowserAgentService::Target& target)
{
    // performAction builds this target for a press or scroll that names no element. Both
    // conditions count: a target with an element key goes through elementExpression whatever its
    // selector says.
    if (target.elementKey.empty() && target.selector == "html") {
        return "dom.documentElement()";
    }
    return BrowserAgentService::elementExpression(target);
}

// Looks the tab up afresh by its id. The steps of an action are asynchronous, so a tab copied
// earlier may since have changed its address or closed; none means that this window no longer has
// it.
std::optional<Tab> currentTab(const BrowserAgentWindowModel& window, const UUID& tabID)
{
    for (const auto& group : window.agentWindowState().groups) {
        for (const auto& tab : group.tabs) {
            if (tab.id == tabID) {
                return tab;
            }
        }
    }
    return std::nullopt;
}

// A tab that is gone gives an empty reference. Without an address readPageAfter sees no
// navigation, so closing the tab does not count as one.
BrowserAgentPageReference pageReference(const std::optional<Tab>& tab)
{
    if (!tab) {
        return {};
    }
    return {tab->title, tab->url ? std::optional(tab->url->absoluteString()) : std::nullopt};
}

// Keeps the id of the agent's request and names the tab explicitly, so the follow-up steps stay
// with the tab acted on.
BrowserAgentRequest internalRequest(const std::optional<std::string>& id, std::string method,
                                    const UUID& tabID)
{
    return {id, std::move(method), {{"id", tabID.uuidString()}}, std::nullopt};
}

} // namespace

// Only looks at the element. It is the second half of the comparison; the first probe comes back
// with the action's own result from probedActionScript.
std::string BrowserAgentService::targetProbeScript(const Target& target)
{
    return helperCallScript("helpers.probe(" + actionElement(target) + ")");
}

// Reads a probe from the page's JSON. "exists", "visible", "text", "disabled" and "rect" are
// required, the rest optional. Anything missing or of the wrong type gives no probe at all rather
// than a half-filled one, and callers then skip the before-and-after comparison.
std::optional<BrowserAgentService::TargetProbe>
BrowserAgentService::targetProbe(const std::optional<std::string>& result)
{
    if (!result) {
        return std::nullopt;
    }
    try {
        const Json value = Json::parse(*result);
        TargetProbe probe;
        probe.exists = json::requireBool(value, "exists");
        probe.visible = json::requireBool(value, "visible");
        probe.text = json::requireString(value, "text");
        probe.label = json::optionalString(value, "label").value_or(std::string());
        probe.tag = json::optionalString(value, "tag");
        probe.role = json::optionalString(value, "role");
        probe.disabled = json::requireBool(value, "disabled");
        const auto& rect = json::requireValue(value, "rect");
        if (!rect.is_array()) {
            return std::nullopt;
        }
        // An entry that is not a number throws, and the handler below then drops the whole probe.
        for (const auto& number : rect) {
            probe.rect.push_back(number.get<double>());
        }
        return probe;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Probes and acts in one script call, which saves a round trip between the two. runAction expects
// the reply to be JSON with "probe" and "status", and optionally "navigates" and "link".
std::string BrowserAgentService::probedActionScript(std::string_view action,
                                                    const Target& target,
                                                    const BrowserAgentRequest& request)
{
    // Each parameter passes through javascriptString, so the agent's text enters the script as a
    // string literal and not as code. A missing one takes the fallback: a scroll with no
    // parameters goes one "page" "down".
    auto value = [&](std::string_view key, std::string_view fallback) {
        return javascriptString(parameter(request, key).value_or(std::string(fallback)));
    };
    return helperCallScript("helpers.probedAction(" + javascriptString(action) + ", " +
                            actionElement(target) + ", {text: " + value("text", "") +
                            ", value: " + value("value", "") + ", key: " + value("key", "") +
                            ", amount: " + value("amount", "page") +
                            ", direction: " + value("direction", "down") + "})");
}

// Gives the text to report when the navigation policy would stop the clicked link, and none when
// the click may run its course.
std::optional<std::string>
BrowserAgentService::linkNotFollowedMessage(std::string_view link,
                                            const std::optional<URL>& pageURL)
{
    // The browser's own rule for a navigation no person's press started (an agent's click
    // runs as the page's script does): an address it cannot read is left to the engine.
    const auto url = URL::parse(link);
    if (!url) {
        return std::nullopt;
    }
    const NavigationPolicy::NavigationAction click{.url = url, .pageURL = pageURL};
    const auto decision = NavigationPolicy::decide(click);
    // Only these two decisions mean that the link leads nowhere. Every other decision returns no
    // message, and the action is observed as usual.
    if (decision != NavigationPolicy::ActionDecision::ignore &&
        decision != NavigationPolicy::ActionDecision::refuse) {
        return std::nullopt;
    }
    return "The element was clicked, but the browser did not follow its link to " +
           std::string(link) +
           ": such a link (another program's, the browser's own page, or the web from an "
           "artifact) is followed only when a person presses it.";
}

// Collects the reasons first, then takes the level from the first rule that fits, so the order of
// the rules is the grading. A click that navigates to a rate-limited page has the reasons
// "navigation_detected" and "page_health_rate_limited", and its level is "low" because page health
// is tested before navigation.
BrowserAgentActionConfidence BrowserAgentService::actionConfidence(
    std::string_view status, bool navigated, const std::optional<BrowserAgentObservation>& observation,
    const std::optional<TargetProbe>& before, const std::optional<TargetProbe>& after)
{
    BrowserAgentActionConfidence confidence;
    auto& reasons = confidence.reasons;
    if (navigated) {
        reasons.push_back("navigation_detected");
    }
    if (observation && observation->health.status != "ok") {
        reasons.push_back("page_health_" + observation->health.status);
    }
    // Needs both probes. After a navigation there is no second one, since observeAfterAction does
    // not look for the old element on a new page. A button going from "Follow" to "Following"
    // gives "target_text_changed" and so "high".
    if (before && after) {
        if (before->exists && !after->exists) {
            reasons.push_back("target_disappeared");
        }
        if (before->text != after->text) {
            reasons.push_back("target_text_changed");
        }
        // Recorded as a reason, but no rule below raises the level for it: a target that only
        // became hidden on a page with meaningful content is graded "medium".
        if (before->visible && !after->visible) {
            reasons.push_back("target_became_hidden");
        }
    }
    if (observation && observation->page.modalCount > 0) {
        reasons.push_back("modal_or_dialog_visible");
    }
    // Must stay after all the checks above, because it speaks for the case where none of them
    // found anything. A failed or unrecognised status gets no such reason.
    if (reasons.empty() && isOneOf(dispatchedStatuses, status)) {
        reasons.push_back("action_dispatched_no_observable_change");
    }

    // Failure comes first: an action that never took effect must not be graded up by a change the
    // page made on its own.
    if (isOneOf(failedStatuses, status)) {
        confidence.level = "low";
    } else if (observation && isOneOf(unhealthyStatuses, observation->health.status)) {
        confidence.level = "low";
    } else if (navigated) {
        confidence.level = "high";
    } else if (holds(reasons, "target_disappeared") || holds(reasons, "target_text_changed") ||
               holds(reasons, "modal_or_dialog_visible")) {
        confidence.level = "high";
    } else if (observation && observation->page.meaningfulContent) {
        confidence.level = "medium";
    } else {
        confidence.level = "unknown";
    }

    if (after) {
        confidence.targetStillExists = after->exists;
    }
    // Set only when there is something to compare; without both probes the field keeps its
    // default, which is different from reporting unchanged text.
    if (before && after) {
        confidence.targetTextChanged = before->text != after->text;
    }
    confidence.targetBecameHidden = before && after && before->visible && !after->visible;
    if (observation) {
        confidence.modalAppeared = observation->page.modalCount > 0;
        confidence.pageHealthStatus = observation->health.status;
    }
    return confidence;
}

// Decides what the person sees. The first match wins: a sensitive click, a page state needing
// attention, a failed action, then low confidence. None means that the action passes without
// notice.
std::optional<BrowserAgentActivityEvent>
BrowserAgentService::activityForAction(std::string_view action,
                                       const BrowserAgentActionResult& result,
                                       const std::optional<TargetProbe>& before,
                                       const UUID& tabID)
{
    const std::string targetText = before ? text::trimmed(before->text) : std::string();
    // The label is preferred, as an icon button may have no text; an empty label falls back to the
    // trimmed text. With no probe the string is empty and no sensitive word can match.
    const std::string lowered =
        text::lowercased(before && !before->label.empty() ? before->label : targetText);
    // Clicks only: typing into a field labelled "Post" is not sensitive. The outcome plays no
    // part, so a sensitive click that failed still gets the card instead of the "Action failed"
    // hint.
    const bool sensitive =
        action == "click" && std::any_of(sensitiveWords.begin(), sensitiveWords.end(),
                                         [&](std::string_view word) {
                                             return lowered.find(word) != std::string::npos;
                                         });
    // There is no health without an observation, as after a failed action or with "wait" set to
    // "none"; the attention branch is then passed over.
    const std::optional<std::string> health =
        result.observation ? std::optional(result.observation->health.status) : std::nullopt;
    const std::string level = result.confidence ? result.confidence->level : "unknown";

    BrowserAgentActivityEvent event;
    if (sensitive) {
        event.category = BrowserAgentActivityCategory::sensitiveAction;
        event.visibility = BrowserAgentActivityVisibility::card;
        event.title = "Action needs verification";
    } else if (health && isOneOf(attentionStatuses, *health)) {
        event.category = BrowserAgentActivityCategory::diagnostic;
        event.visibility = BrowserAgentActivityVisibility::card;
        event.title = activityTitle(*health);
    } else if (isOneOf(failedStatuses, result.status)) {
        event.category = BrowserAgentActivityCategory::page;
        event.visibility = BrowserAgentActivityVisibility::hint;
        event.title = "Action failed";
    } else if (level == "low") {
        event.category = BrowserAgentActivityCategory::page;
        event.visibility = BrowserAgentActivityVisibility::hint;
        event.title = "Action has low confidence";
    } else {
        return std::nullopt;
    }
    const std::optional<std::string> beforeURL = result.before ? result.before->url : std::nullopt;
    const std::optional<std::string> afterURL = result.after ? result.after->url : std::nullopt;
    // Falls back to the address before the action when the tab has closed or shows none now, so
    // "Open Tab" still has somewhere to lead if either is known.
    const std::optional<std::string> related = afterURL ? afterURL : beforeURL;
    event.message = targetText.empty() ? result.status : targetText;
    // Every line is present even when its value is unknown, so the copied details keep one layout.
    event.detail = text::join({"Action: " + std::string(action), "Status: " + result.status,
                               "Confidence: " + level, "Target: " + targetText,
                               "Health: " + health.value_or("unknown"),
                               "Before: " + beforeURL.value_or(""),
                               "After: " + afterURL.value_or("")},
                              "\n");
    event.suggestedActions = {
        {.id = "open", .title = "Open Tab", .systemImage = "arrow.up.forward.square",
         .url = related},
        {.id = "copy", .title = "Copy Details", .systemImage = "doc.on.doc"},
    };
    event.tabId = tabID;
    event.relatedURL = related;
    return event;
}

void BrowserAgentService::act(const Call& call)
{
    // Takes what follows the first dot: "act.click" becomes "click". A name without a dot would
    // come through whole, since npos + 1 wraps to 0.
    const std::string_view method = call.request.method;
    performAction(call.request, call.windows, std::string(method.substr(method.find('.') + 1)),
                  call.completion);
}

// Checks the request, then gathers everything the asynchronous steps need into one ActionChain.
// The completion is called once, by a refusal here or at the end of the chain; if the service goes
// away in between, the chain stops without calling it.
void BrowserAgentService::performAction(const BrowserAgentRequest& request,
                                        const BrowserAgentWindows& windows, std::string action,
                                        Completion completion)
{
    // A key press or a scroll can apply to the page as a whole, so these two fall back to the
    // document element below.
    const bool needsTarget = action != "press" && action != "scroll";
    const auto addressed = tab(parameter(request, "id"), windows);
    auto resolved = addressed ? target(request, addressed->tab.id) : std::nullopt;
    if (addressed && !resolved && !needsTarget) {
        resolved = Target{"html", ""};
    }
    // For a press or scroll only a missing tab can lead here, as the fallback has already supplied
    // a target, hence "tab_not_found". The other actions answer "node_not_found" in both cases.
    if (!addressed || !resolved) {
        completion(BrowserAgentResponse::failure(request.id,
                                                 needsTarget ? "node_not_found" : "tab_not_found",
                                                 "Tab, selector or ref not found."));
        return;
    }
    // "fill" and "select" replace what the element holds: without their value they would
    // empty a field the person typed into. The empty text given on purpose is a value.
    const std::string_view needed =
        action == "fill" ? "text" : action == "select" ? "value" : std::string_view();
    // Tests presence, not content, and runs before any script, so a refused request leaves the
    // field untouched.
    if (!needed.empty() && !parameter(request, needed)) {
        completion(BrowserAgentResponse::failure(request.id, "invalid_action",
                                                 "Missing " + std::string(needed) + " to " +
                                                     action + "."));
        return;
    }
    // The callbacks share this record and keep it alive after performAction has returned. "before"
    // is fixed here, ahead of the script, and every later address is compared with it.
    auto chain = std::make_shared<ActionChain>(ActionChain{
        .request = request,
        .windows = windows,
        .action = std::move(action),
        .target = *resolved,
        .window = addressed->window,
        .tabID = addressed->tab.id,
        .before = pageReference(addressed->tab),
        .completion = std::move(completion),
    });
    runAction(chain);
}

// Runs the script, then takes one of three ways: finish at once for a failure or a link not
// followed, finish unobserved for "wait" set to "none", or wait for a navigation and observe the
// page.
void BrowserAgentService::runAction(const std::shared_ptr<ActionChain>& chain)
{
    const auto acted = currentTab(*chain->window, chain->tabID);
    if (!acted) {
        chain->completion(
            BrowserAgentResponse::failure(chain->request.id, "tab_not_found", "Tab not found."));
        return;
    }
    // Has to be taken before the script runs. A fast load could start and end before the callback,
    // and a mark taken there would already include it, leaving awaitNavigationStart no change to
    // see.
    chain->navigationBefore = navigationMark(chain);
    evaluateJavaScript(
        probedActionScript(chain->action, chain->target, chain->request), chain->request,
        *chain->window, *acted,
        [this, alive = std::weak_ptr<bool>(alive_), chain](BrowserAgentJSResponse response) {
            // The callback holds a plain pointer to the service; the weak reference shows whether
            // it still exists, so this test must come before any use of a member.
            if (alive.expired()) {
                return;
            }
            // The script itself could not be run, so the agent gets that error alone, without a
            // confidence or an activity event.
            if (!response.ok) {
                chain->completion(response.failureResponse());
                return;
            }
            try {
                const Json outcome = Json::parse(response.text);
                const Json& probe = outcome.at("probe");
                // The probe is JSON carried as a string inside the JSON reply, hence the second
                // parse. If it is absent as a string, targetBefore stays empty and nothing can be
                // compared or matched as sensitive.
                if (probe.is_string()) {
                    chain->targetBefore = targetProbe(probe.get<std::string>());
                }
                chain->status = outcome.at("status").get<std::string>();
                // Only a literal true counts. Otherwise awaitNavigationStart goes straight on to
                // the observation instead of polling until its deadline.
                const auto navigates = outcome.find("navigates");
                chain->navigates = navigates != outcome.end() && navigates->is_boolean() &&
                                   navigates->get<bool>();
                const auto link = outcome.find("link");
                if (link != outcome.end() && link->is_string() && chain->status == "clicked") {
                    // Read again so that the policy judges the link against the address the tab
                    // has now.
                    const auto tabNow = currentTab(*chain->window, chain->tabID);
                    if (auto refused = linkNotFollowedMessage(
                            link->get<std::string>(), tabNow ? tabNow->url : std::nullopt)) {
                        // The new status must be in place before finishAction, which grades by it:
                        // "not_followed" gives "low" confidence. No load is coming, so waiting and
                        // observing are skipped.
                        chain->status = "not_followed";
                        chain->navigates = false;
                        readPageAfter(chain);
                        finishAction(chain, std::nullopt, std::nullopt, *refused);
                        return;
                    }
                }
            } catch (const std::exception&) {
                // A reply that is not the expected JSON is taken as the status itself, so a bare
                // "not_found" is still recognised as a failure below.
                chain->status = response.text;
            }
            // Comes before each of the exits below, because finishAction copies the page after
            // from the chain.
            readPageAfter(chain);
            if (isOneOf(failedStatuses, chain->status)) {
                // Passing the status as the message also makes finishAction grade the failure when
                // the agent asked not to wait.
                finishAction(chain, std::nullopt, std::nullopt, chain->status);
                return;
            }
            const auto wait = parameter(chain->request, "wait");
            if (wait == "none") {
                finishAction(chain, std::nullopt, std::nullopt, std::nullopt);
                return;
            }
            // Set once here and not in awaitNavigationStart, which runs again at every poll and
            // would keep pushing the deadline back. The continuation needs no alive check of its
            // own: it is called either directly or after the poll has made one.
            chain->navigationDeadline = clock_->now().addingSeconds(navigationStartWait);
            awaitNavigationStart(chain, [this, chain] { observeAfterAction(chain); });
        });
}

namespace {

constexpr std::string_view loadStartEvent = "didStartProvisionalNavigation";

} // namespace

// Joins the engine's last navigation event and its time with a newline. The time tells a repeated
// event from the earlier one, so reloading the same address still changes the mark. A tab without
// an engine gives an empty mark.
std::string BrowserAgentService::navigationMark(const std::shared_ptr<ActionChain>& chain)
{
    const auto acted = currentTab(*chain->window, chain->tabID);
    const auto engine = acted ? chain->window->controller(*acted) : nullptr;
    if (!engine) {
        return {};
    }
    const auto state = engine->agentNavigationState();
    return state.lastEvent.value_or("") + "\n" +
           (state.lastEventAt ? std::to_string(state.lastEventAt->secondsSince1970()) : "");
}

void BrowserAgentService::awaitNavigationStart(const std::shared_ptr<ActionChain>& chain,
                                               std::function<void()> then)
{
    // A click that goes on to load a document (the page said so) has its navigation
    // started by the engine some time after the click returned, and the tab takes the new
    // address when the load commits: a moment on a quiet machine, seconds on a loaded
    // one. Wait for that, not for a guessed delay: the tab's address changing, or the
    // engine ending a load that kept it (the same address again, a failure).
    readPageAfter(chain);
    const std::string mark = navigationMark(chain);
    // A changed mark is not enough, since the start of the load changes it too. If the start
    // arrives at second 12 the polling goes on; when a different event follows at 13, the load
    // counts as ended. The newline makes the prefix match the whole event name.
    const bool ended = mark != chain->navigationBefore &&
                       !mark.starts_with(std::string(loadStartEvent) + "\n");
    // Any one of these ends the wait. Reaching the deadline is not an error: the page is then
    // observed as it stands.
    if (!chain->navigates || chain->navigated || ended ||
        clock_->now() >= chain->navigationDeadline ||
        !currentTab(*chain->window, chain->tabID)) {
        then();
        return;
    }
    // Polls through the scheduler instead of blocking the thread. The lambda is mutable so that
    // the continuation can be moved on from one turn to the next.
    scheduler_->after(navigationStartPoll, [this, alive = std::weak_ptr<bool>(alive_), chain,
                                            then = std::move(then)]() mutable {
        if (alive.expired()) {
            return;
        }
        awaitNavigationStart(chain, std::move(then));
    });
}

void BrowserAgentService::observeAfterAction(const std::shared_ptr<ActionChain>& chain)
{
    const auto wait = parameter(chain->request, "wait");
    // Without "wait", or with "meaningful", the page gets 0.35 seconds to settle; other values get
    // 0.1. "none" has already been answered in runAction.
    const double delay = !wait || *wait == "meaningful" ? 0.35 : 0.1;
    const std::weak_ptr<bool> alive = alive_;
    observePageAfterDelay(
        internalRequest(chain->request.id, "page.observe", chain->tabID), chain->windows,
        delay,
        [this, alive, chain](std::optional<BrowserAgentObservation> observation) {
            if (alive.expired()) {
                return;
            }
            // A navigation the click started is usually under way only now.
            readPageAfter(chain);
            const auto acted = currentTab(*chain->window, chain->tabID);
            // On a new page the old selector could match an unrelated element, and a closed tab
            // has nothing to probe, so the action finishes with the observation alone.
            if (chain->navigated || !acted) {
                finishAction(chain, observation, std::nullopt, std::nullopt);
                return;
            }
            evaluateJavaScript(
                targetProbeScript(chain->target),
                internalRequest(chain->request.id, "page.targetProbe", chain->tabID),
                *chain->window, *acted,
                [this, alive, chain, observation](BrowserAgentJSResponse probe) {
                    if (alive.expired()) {
                        return;
                    }
                    // A failed probe does not fail the action; it only leaves out the comparison
                    // of the target.
                    finishAction(chain, observation,
                                 probe.ok ? targetProbe(probe.text) : std::nullopt,
                                 std::nullopt);
                },
                ScriptEffect::reads);
        });
}

// Refreshes the page after and the navigated flag. It runs several times for one action, at each
// poll among others, so repeating it must do no harm.
void BrowserAgentService::readPageAfter(const std::shared_ptr<ActionChain>& chain)
{
    // The page after is the acted-on tab's, whichever tab has the focus now.
    chain->after = pageReference(currentTab(*chain->window, chain->tabID));
    // The addresses are compared as whole strings, so going from "/a" to "/a#b" counts as a
    // navigation too.
    const bool navigated =
        chain->before.url && chain->after.url && *chain->before.url != *chain->after.url;
    // The references are dropped only at the first change seen, not again at every later call.
    if (navigated && !chain->navigated) {
        invalidateDOMReferences(chain->tabID);
    }
    // Once true it stays true: a tab that goes from A to B and back to A has still navigated.
    chain->navigated = chain->navigated || navigated;
}

// The common end of every chain whose script ran. Even a failed action is answered as a success of
// the request; the agent learns the outcome from the result's status and confidence.
void BrowserAgentService::finishAction(const std::shared_ptr<ActionChain>& chain,
                                       const std::optional<BrowserAgentObservation>& observation,
                                       const std::optional<TargetProbe>& targetAfter,
                                       const std::optional<std::string>& message)
{
    BrowserAgentActionResult result;
    result.status = chain->status;
    result.navigated = chain->navigated;
    result.message = message;
    result.before = chain->before;
    result.after = chain->after;
    // A message means the outcome is known without waiting. With "wait" set to "none", "not_found"
    // is therefore still graded "low", while "clicked" gets "unknown" with the reason
    // "wait_disabled". A request without "wait" counts as waited.
    const bool waited = message || parameter(chain->request, "wait") != "none";
    if (waited) {
        result.confidence = actionConfidence(chain->status, chain->navigated, observation,
                                             chain->targetBefore, targetAfter);
    } else {
        result.confidence = BrowserAgentActionConfidence{.level = "unknown",
                                                         .reasons = {"wait_disabled"}};
    }
    result.observation = observation;
    // A sensitive click is shown even when the agent did not wait for its outcome.
    const auto event = activityForAction(chain->action, result, chain->targetBefore, chain->tabID);
    // The same event goes to the window and, below, into the answer, so the person and the agent
    // are told the same thing.
    if (event) {
        chain->window->publishAgentActivity(*event);
    }
    chain->completion(
        BrowserAgentResponse::success(chain->request.id, BrowserAgentValue::action(result), event));
}

} // namespace tavrin
