// "page.inspect" and "page.verify": a visual account of a page (geometry, landmarks,
// controls, forms, text blocks, what blocks it) and a conservative verdict on whether it
// shows that an agent's goal was reached.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/Text.hpp"

#include "EmbeddedResources.hpp"

#include <algorithm>
#include <functional>

namespace tavrin {

namespace {

// Compares whole strings exactly and keeps the earlier copy, so the order of first appearance
// survives. The scan is linear, which suits the short lists built here.
void appendUnique(std::vector<std::string>& list, const std::string& entry)
{
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(entry);
    }
}

// {a, b, a} becomes {a, b}. Sorting would be simpler but would lose the order in which the actions
// were suggested.
std::vector<std::string> unique(const std::vector<std::string>& list)
{
    std::vector<std::string> result;
    for (const auto& entry : list) {
        appendUnique(result, entry);
    }
    return result;
}

// A missing key or a value that is not an array gives an empty list. Callers must name T
// themselves, because it cannot be deduced from a lambda or function passed as a std::function.
template <typename T>
std::vector<T> decodedList(const Json& object, const char* key,
                           const std::function<T(const Json&)>& decode)
{
    std::vector<T> list;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return list;
    }
    try {
        for (const auto& item : *found) {
            list.push_back(decode(item));
        }
    } catch (const std::exception&) {
        // One item that fails to decode discards the whole list, including those already decoded,
        // so a caller gets either the full list or none of it.
        return {};
    }
    return list;
}

// An empty needle is found in any text, which is why callers check that the target is not empty
// first.
bool contains(const std::string& haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string::npos;
}

std::string replacingDashes(std::string text)
{
    std::replace(text.begin(), text.end(), '-', '_');
    return text;
}

} // namespace

// The order matters: the helper scripts must be defined before the return statement runs. The
// inspection script has to begin on the same line as "return", since JavaScript ends the statement
// at a line break there and would yield undefined.
std::string BrowserAgentService::inspectionScript()
{
    // The script is one function expression called at once; the shared phrase list and
    // form rule are defined around it.
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           std::string(resources::agent_attention_reason_js) +
           std::string(resources::agent_page_form_js) + "return " +
           std::string(resources::agent_inspection_js) + ";\n})()";
}

// Does not fail on bad script output: parse and decoding errors leave the affected parts empty.
// The observation is made beforehand by the caller, so it is kept whatever happens to the JSON
// here.
BrowserAgentPageInspection BrowserAgentService::inspection(std::string_view json,
                                                           const BrowserAgentObservation& observation)
{
    BrowserAgentPageInspection result;
    result.observation = observation;
    Json object;
    try {
        object = Json::parse(json);
    } catch (const std::exception&) {
        object = Json();
    }
    if (object.is_object()) {
        if (const auto visual = object.find("visual"); visual != object.end()) {
            // A visual summary that fails to decode is reset on its own; the landmarks, controls,
            // forms and signals below are still read.
            try {
                result.visual = browserAgentVisualSummaryFromJSON(*visual);
            } catch (const std::exception&) {
                result.visual = {};
            }
        }
        result.landmarks = decodedList<BrowserAgentVisualElement>(
            object, "landmarks", browserAgentVisualElementFromJSON);
        result.controls = decodedList<BrowserAgentVisualElement>(
            object, "controls", browserAgentVisualElementFromJSON);
        result.forms = decodedList<BrowserAgentFormSummary>(object, "forms",
                                                            browserAgentFormSummaryFromJSON);
        result.blockingSignals = decodedList<std::string>(
            object, "blockingSignals", [](const Json& value) { return json::asString(value, "signal"); });
    }
    // Has to follow the decoding of the blocking signals, which it reads. It runs even when the
    // JSON was unusable, and the plan then rests on the observation alone.
    result.recoveryPlan = inspectionRecoveryPlan(observation, result.blockingSignals);
    return result;
}

// Starts from the observation's own suggestions and appends to them, so those stay first. With a
// healthy status, no interactive elements and one modal, the additions are
// inspect_visual_state_before_acting and then resolve_visible_dialog_before_page_actions.
std::vector<std::string>
BrowserAgentService::inspectionRecoveryPlan(const BrowserAgentObservation& observation,
                                            const std::vector<std::string>& blockingSignals)
{
    std::vector<std::string> plan = observation.suggestedNextActions;
    // Limited to a page reported as "ok": healthy yet without visible controls, it needs a look
    // before any action.
    if (observation.health.status == "ok" && observation.page.visibleInteractiveCount == 0) {
        plan.push_back("inspect_visual_state_before_acting");
    }
    if (observation.page.modalCount > 0) {
        plan.push_back("resolve_visible_dialog_before_page_actions");
    }
    if (observation.page.overlayCount > 0) {
        plan.push_back("check_overlay_or_toast_for_error");
    }
    if (!blockingSignals.empty()) {
        plan.push_back("quote_blocking_signal_to_user_if_stuck");
    }
    return unique(plan);
}

// Works in three steps: gather evidence, stop at a blocked page, then judge by goal. Only the
// blocked verdict has high confidence; "verified" goes no further than medium, because it rests on
// words found in the page.
BrowserAgentVerificationResult
BrowserAgentService::verification(const std::optional<std::string>& goal,
                                  const std::optional<std::string>& target,
                                  const BrowserAgentPageInspection& inspection)
{
    const auto& observation = inspection.observation;
    BrowserAgentVerificationResult result;
    // "Page-Loaded" and "page_loaded" become the same key. A missing goal turns into page_loaded,
    // which has no branch of its own and is judged by page health at the end.
    result.goal = text::lowercased(replacingDashes(goal.value_or("page_loaded")));
    result.target = target;
    result.inspection = inspection;
    // Lowercased to match the lowercased page text; the result keeps the target in the caller's
    // spelling.
    const std::string targetKey = text::lowercased(target.value_or(""));

    std::vector<std::string> parts{observation.tab.title, observation.tab.url.value_or("")};
    for (const auto& block : inspection.visual.topTextBlocks) {
        parts.push_back(block);
    }
    for (const auto* list : {&inspection.landmarks, &inspection.controls}) {
        for (const auto& element : *list) {
            parts.push_back(element.label);
        }
    }
    for (const auto& form : inspection.forms) {
        parts.push_back(form.label);
    }
    // Joining with line breaks keeps a word from being matched across two neighbouring parts, as
    // "fol" and "low" would be if they were simply run together.
    const std::string page = text::lowercased(text::join(parts, "\n"));

    // Holds at most eight different entries, so the order of the calls is also their priority. A
    // visible target, two signals, an error and four controls already make eight, and the note
    // that decide would add is then dropped; the verdict itself does not depend on the list.
    auto addEvidence = [&](const std::string& entry) {
        if (entry.empty() || result.evidence.size() >= 8) {
            return;
        }
        appendUnique(result.evidence, entry);
    };
    if (!targetKey.empty() && contains(page, targetKey)) {
        addEvidence("target_visible:" + targetKey);
    }
    for (const auto& signal : inspection.blockingSignals) {
        addEvidence("blocking_signal:" + signal);
    }
    if (const auto& error = observation.health.visibleErrorText; error && !error->empty()) {
        addEvidence("visible_error:" + text::graphemePrefix(*error, 240));
    }
    // Counts labelled controls only. If two of the first six have no label, all six are looked at
    // and four are added.
    int controls = 0;
    for (const auto& control : inspection.controls) {
        if (controls == 4) {
            break;
        }
        if (!control.label.empty()) {
            addEvidence("control:" + control.label);
            ++controls;
        }
    }

    static const std::vector<std::string> blockedStatuses{
        "captcha_required", "blocked_source", "login_wall",        "site_error",
        "rate_limited",     "page_crashed",   "navigation_failed",
    };
    const std::string& health = observation.health.status;
    if (std::find(blockedStatuses.begin(), blockedStatuses.end(), health) !=
        blockedStatuses.end()) {
        // Returns before the goal is considered, since words left on a blocked page prove nothing
        // about the action. The observation decides whether the user has to step in.
        result.status = observation.requiresUserIntervention ? "needs_user" : "blocked";
        result.confidence = "high";
        result.suggestedNextActions = inspection.recoveryPlan;
        return result;
    }

    const bool healthyAndMeaningful = health == "ok" && observation.page.meaningfulContent;
    // "following" contains "follow", so the English word sets both flags. The branches below
    // depend on this: the follow goal tests following first, and the unfollow goal demands that it
    // be absent.
    const bool following = contains(page, "following") || contains(page, "siguiendo");
    const bool followWord = contains(page, "follow") || contains(page, "seguir");
    // Sets the whole verdict at once. An empty evidence string is skipped by addEvidence, and an
    // empty list of actions is filled in near the end.
    auto decide = [&](std::string status, std::string confidence,
                      std::vector<std::string> nextActions, std::string evidence = {}) {
        addEvidence(evidence);
        result.status = std::move(status);
        result.confidence = std::move(confidence);
        result.suggestedNextActions = std::move(nextActions);
    };
    const std::vector<std::string> inspectControls{"inspect_controls",
                                                   "take_screenshot_if_visual_state_unclear"};
    const std::string& key = result.goal;
    if (key == "follow") {
        if (following) {
            decide("verified", "medium", {}, "visible_following_state");
        } else if (followWord) {
            decide("unverified", "medium",
                   {"do_not_claim_follow_succeeded", "inspect_controls",
                    "ask_user_before_retrying_sensitive_action"},
                   "follow_button_still_visible");
        } else {
            decide("unknown", "low", inspectControls);
        }
    } else if (key == "unfollow") {
        // The reverse of the follow goal: a follow word without a following word suggests that the
        // button has returned to its first state.
        if (followWord && !following) {
            decide("verified", "medium", {}, "follow_button_visible_after_unfollow");
        } else if (following) {
            decide("unverified", "medium",
                   {"do_not_claim_unfollow_succeeded", "ask_user_before_retrying_sensitive_action"},
                   "following_state_still_visible");
        } else {
            decide("unknown", "low", inspectControls);
        }
    } else if (key == "submit" || key == "publish" || key == "post" || key == "delete" ||
               key == "purchase") {
        // These goals are not answered with "verified" on any path. Even a healthy page with no
        // dialog or overlay gives only "unknown", because the look of a page does not show that a
        // purchase or a deletion went through.
        if (healthyAndMeaningful && observation.page.modalCount == 0 &&
            observation.page.overlayCount == 0) {
            decide("unknown", "low",
                   {"verify_with_site_specific_success_text",
                    "do_not_claim_sensitive_action_without_explicit_success_signal"});
        } else {
            decide("unverified", "low",
                   {"inspect_errors", "do_not_retry_sensitive_action_without_user_confirmation"});
        }
    } else if (key == "navigate" || key == "navigation") {
        // The searched text includes the tab's address, so a target such as "/settings" matches
        // through the URL even when the page does not show it.
        if (!targetKey.empty() && contains(page, targetKey)) {
            decide("verified", "medium", {});
        } else if (healthyAndMeaningful) {
            decide("unknown", "medium",
                   {"compare_current_url_with_expected_url", "inspect_top_text_blocks"});
        } else {
            decide("unverified", "low", inspection.recoveryPlan);
        }
    } else if (healthyAndMeaningful) {
        decide("verified", "medium", {}, "page_health_ok");
    } else {
        decide("unverified", "low", inspection.recoveryPlan);
    }
    // The verified branches pass an empty list and get these general steps instead, so the agent
    // is always told something to do next.
    if (result.suggestedNextActions.empty()) {
        result.suggestedNextActions = {"continue", "verify_final_state_matches_user_intent"};
    }
    result.suggestedNextActions = unique(result.suggestedNextActions);
    return result;
}

// The completion may run before this method returns, as it does for an unknown tab, or later from
// the script's callback. Callers must be ready for both.
void BrowserAgentService::inspectPage(const BrowserAgentRequest& request,
                                      const BrowserAgentWindows& windows,
                                      std::function<void(InspectionResponse)> completion)
{
    const auto addressed = tab(parameter(request, "id"), windows);
    if (!addressed) {
        completion({request.id, false, {}, "tab_not_found", "Tab not found."});
        return;
    }
    // The script answers later, when the service or the window may be gone. Both are therefore
    // held weakly, and the captured this may be used only after the check at the top of the
    // callback.
    evaluateJavaScript(
        inspectionScript(), request, *addressed->window, addressed->tab,
        [this, alive = std::weak_ptr<bool>(alive_), window = std::weak_ptr(addressed->window),
         tab = addressed->tab,
         completion = std::move(completion)](BrowserAgentJSResponse response) {
            // The lock keeps the window alive for the rest of the callback. A vanished service
            // gets the same answer as a vanished window.
            const auto holder = window.lock();
            if (alive.expired() || !holder) {
                completion({response.id, false, {}, "window_not_found",
                            "Window is no longer available."});
                return;
            }
            if (!response.ok) {
                completion({response.id, false, {}, response.code, response.message});
                return;
            }
            // The one script result is read twice: first for the general observation, then for the
            // visual details that are added to it. The user is notified before the agent gets its
            // answer.
            const auto seen = observation(response.text, *holder, tab);
            notifyUserIfNeeded(seen, *holder);
            completion({response.id, true, inspection(response.text, seen), {}, {}});
        },
        ScriptEffect::reads);
}

void BrowserAgentService::pageInspect(const Call& call)
{
    inspectPage(call.request, call.windows,
                [completion = call.completion](InspectionResponse outcome) {
                    completion(outcome.response());
                });
}

void BrowserAgentService::pageVerify(const Call& call)
{
    // Goal and target are read now and kept by value, for the same reason that the completion is
    // copied: the request may be gone when the page answers. The callback does not capture this,
    // so the verdict is computed without any state of the service.
    inspectPage(call.request, call.windows,
                [completion = call.completion, goal = parameter(call.request, "goal"),
                 target = parameter(call.request, "target")](InspectionResponse outcome) {
                    // A failed inspection is passed on as it is. Judging its empty contents would
                    // present a missing tab or a script error as a verdict about the page.
                    if (!outcome.ok) {
                        completion(outcome.response());
                        return;
                    }
                    completion(BrowserAgentResponse::success(
                        outcome.id, BrowserAgentValue::verification(
                                        verification(goal, target, outcome.inspection))));
                });
}

} // namespace tavrin
