// What state a page is in and what an agent should do next: the page probe, the health
// classification, the user's attention event, and "page.observe".

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/Text.hpp"

#include "EmbeddedResources.hpp"

namespace tavrin {

namespace {

// Turns a page's state into something an agent can act on. probePage runs the probe script;
// probedObservation decides whether its answer, or its failure, still makes an observation;
// observation joins the parsed probe with the engine's navigation state, a health status and next
// steps. observePage adds the user's notice on top, and pageObserve and observePageAfterDelay are
// its two callers here. Answers arrive later, so callbacks test a weak copy of `alive_` before
// they use the service. `lastAttention_` remembers each tab's last address and status, so that an
// unchanged problem is not announced twice.
constexpr std::string_view captchaStatus = "captcha_required";

// Lists the quiet states and not the bad ones, so a status added later raises a notice unless it
// is named here.
bool needsAttention(std::string_view status)
{
    return status != "ok" && status != "loading";
}

// Folds the probe's finer reasons into the statuses the rest of the code branches on:
// "unusual_traffic" and "human_verification" both become "captcha_required". A reason not listed
// becomes "blocked_source"; the original reason survives in the health's own field.
std::string statusForBlockReason(std::string_view reason)
{
    if (reason == "captcha" || reason == "human_verification" || reason == "unusual_traffic") {
        return std::string(captchaStatus);
    }
    if (reason == "rate_limited") {
        return "rate_limited";
    }
    if (reason == "login_wall") {
        return "login_wall";
    }
    if (reason == "x_internal_error" || reason == "site_error") {
        return "site_error";
    }
    return "blocked_source";
}

// The group index that holds the tab, else the clamped focused one; the group there, or
// the tab alone when that index names no group.
BrowserAgentTab observedTabRecord(const Tab& tab, const BrowserAgentWindowModel& window)
{
    const BrowserWindowState& state = window.agentWindowState();
    const std::int64_t index =
        state.groupIndexContaining(tab.id).value_or(state.clampedFocusedGroupIndex());
    // The sign is tested before the cast: -1 as a size_t would be a huge number. Both tests are
    // needed before the index is used on the groups.
    if (index >= 0 && std::size_t(index) < state.groups.size()) {
        return BrowserAgentService::agentTab(tab, state.groups[std::size_t(index)], index, window);
    }
    // A group made for this record only, with the tab as its single member; it is not added to the
    // window's state.
    const TabGroup alone({tab}, tab.id, 1.0);
    return BrowserAgentService::agentTab(tab, alone, index, window);
}

} // namespace

// The order matters: the helpers have to be defined before the probe expression that uses them.
// The probe resource follows "return " directly, so it has to be an expression that starts on that
// same line; after a line break JavaScript would end the statement and return undefined.
std::string BrowserAgentService::pageProbeScript()
{
    // The script is one function expression called at once; the shared phrase list and
    // form rule are defined around it.
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           std::string(resources::agent_attention_reason_js) +
           std::string(resources::agent_page_form_js) + "return " +
           std::string(resources::agent_page_probe_js) + ";\n})()";
}

// Does not throw on a malformed answer: a parse error or a failed field check leads to the
// fallback probe. One bad required field discards all the parsed ones, since the probe is built in
// a single expression.
BrowserAgentService::PageProbe BrowserAgentService::pageProbe(std::string_view result)
{
    try {
        const Json object = json::parse(result);
        json::requireObject(object, "PageProbe");
        return {
            .title = json::requireString(object, "title"),
            .url = json::optionalString(object, "url"),
            .text = json::requireString(object, "text"),
            .textLength = json::requireInteger(object, "textLength"),
            .domNodeCount = json::requireInteger(object, "domNodeCount"),
            .meaningfulContent = json::requireBool(object, "meaningfulContent"),
            .blockedSource = json::requireBool(object, "blockedSource"),
            .blockReason = json::optionalString(object, "blockReason"),
            .visibleErrorText = json::optionalString(object, "visibleErrorText"),
            .visibleInteractiveCount = json::requireInteger(object, "visibleInteractiveCount"),
            .modalCount = json::requireInteger(object, "modalCount"),
            .overlayCount = json::requireInteger(object, "overlayCount"),
            .focusedElement = json::optionalString(object, "focusedElement"),
        };
    } catch (const std::exception&) {
        // A page that answered with something else: its raw text stands in for the body.
        PageProbe fallback;
        // The remaining fields keep their defaults. The empty string that probedObservation passes
        // for a page it could not probe also ends here, with length 0 and no meaningful content.
        fallback.text = std::string(result);
        fallback.textLength = std::int64_t(text::graphemes(result).size());
        // Counts user-visible characters after trimming, and the bound is strict: 40 characters do
        // not count as content, 41 do. The length above is taken from the untrimmed text.
        fallback.meaningfulContent = text::graphemes(text::trimmed(result)).size() > 40;
        return fallback;
    }
}

// The first match wins, so the order is the rule. Engine facts come before what the probe saw,
// because a dead or failed page gives a probe that means little. A block comes before content, or
// a verification page with plenty of text would pass as "ok".
BrowserAgentPageHealth BrowserAgentService::health(const PageProbe& probe, const Tab& tab,
                                                   const BrowserAgentNavigationState& navigation)
{
    if (navigation.crashed) {
        return {.status = "page_crashed", .reason = "web_content_process_terminated"};
    }
    if (navigation.phase == "failed") {
        return {.status = "navigation_failed",
                .reason = navigation.lastErrorMessage,
                .visibleErrorText = probe.visibleErrorText};
    }
    // Tested before the content checks, so a page still arriving with little text is not called
    // blank.
    if (tab.isLoading) {
        return {.status = "loading"};
    }
    if (probe.blockedSource) {
        // A block without a reason takes "blocked_source" as its reason, which
        // statusForBlockReason maps to the status of the same name.
        const std::string reason = probe.blockReason.value_or("blocked_source");
        return {.status = statusForBlockReason(reason),
                .reason = reason,
                .visibleErrorText = probe.visibleErrorText};
    }
    if (probe.meaningfulContent) {
        return {.status = "ok"};
    }
    return {.status = "blank",
            .reason = "no_meaningful_content",
            .visibleErrorText = probe.visibleErrorText};
}

// The strings are steps for the agent to choose from; nothing here carries them out. A status
// without a branch of its own gets "continue".
std::vector<std::string> BrowserAgentService::suggestedNextActions(const BrowserAgentPageHealth& health)
{
    const std::string& status = health.status;
    if (status == captchaStatus) {
        return {"request_user_intervention", "pause_this_source",
                "try_alternate_source_for_research"};
    }
    if (status == "site_error") {
        return {"reload_once", "inspect_errors", "try_alternate_source_or_report_failure"};
    }
    if (status == "rate_limited") {
        return {"pause_site_actions", "wait_before_retrying", "try_alternate_source_for_research",
                "do_not_rapid_retry"};
    }
    if (status == "blank") {
        return {"wait_meaningful", "reload_once", "inspect_errors"};
    }
    if (status == "navigation_failed" || status == "page_crashed") {
        return {"reload_once", "inspect_errors", "report_if_repeated"};
    }
    if (status == "login_wall") {
        return {"ask_user_to_sign_in_or_use_another_source"};
    }
    return {"continue"};
}

std::string BrowserAgentService::activityTitle(std::string_view healthStatus)
{
    // The map holds views, which stay valid because their characters are string literals or a
    // constant made from one. Keys added here need the same lifetime.
    static const std::map<std::string_view, std::string_view> titles{
        {captchaStatus, "Verification required"},
        {"rate_limited", "Site rate limit detected"},
        {"login_wall", "Sign-in required"},
        {"site_error", "Site error detected"},
        {"blank", "Page looks empty"},
        {"navigation_failed", "Navigation failed"},
        {"page_crashed", "Page crashed"},
    };
    const auto found = titles.find(healthStatus);
    return std::string(found == titles.end() ? "Page needs attention" : found->second);
}

// Fills the navigation state before it judges health, because health reads it. The result is only
// built here; observePage decides whether the user hears of it.
BrowserAgentObservation BrowserAgentService::observation(std::string_view result,
                                                         BrowserAgentWindowModel& window,
                                                         const Tab& tab)
{
    const PageProbe probe = pageProbe(result);
    BrowserAgentObservation observation;
    observation.tab = observedTabRecord(tab, window);
    // Without an engine the diagnostics and navigation keep their defaults, and the health rests
    // on the probe and the tab alone.
    if (const auto engine = window.controller(tab)) {
        observation.diagnostics = engine->agentDiagnostics();
        observation.navigation = engine->agentNavigationState();
    }
    observation.health = health(probe, tab, observation.navigation);
    // The page's text is left out and only its length passed on; the visible error text travels in
    // the health.
    observation.page = {
        .title = probe.title,
        .url = probe.url,
        .textLength = probe.textLength,
        .domNodeCount = probe.domNodeCount,
        .meaningfulContent = probe.meaningfulContent,
        .blockedSource = probe.blockedSource,
        .blockReason = probe.blockReason,
        .visibleInteractiveCount = probe.visibleInteractiveCount,
        .modalCount = probe.modalCount,
        .overlayCount = probe.overlayCount,
        .focusedElement = probe.focusedElement,
    };
    observation.suggestedNextActions = suggestedNextActions(observation.health);
    // Only a captcha status sets this. A login wall still gets a card in the feed, but not the
    // intervention prompt.
    observation.requiresUserIntervention = observation.health.status == captchaStatus;
    return observation;
}

// The address comes from the tab's record, not from what the probe reported. This text is both the
// detail of the feed event and the body of the captcha prompt.
std::string BrowserAgentService::diagnosticText(const BrowserAgentObservation& observation)
{
    const BrowserAgentPageHealth& health = observation.health;
    return "Tavrin detected a page state that needs attention.\nTab: " + observation.tab.title +
           "\nURL: " + observation.tab.url.value_or("unknown") + "\nHealth: " + health.status +
           "\nReason: " + health.reason.value_or("unknown") +
           "\nVisible error: " + health.visibleErrorText.value_or("");
}

// Announces a problem once per tab, address and status. Blank twice in a row at one address gives
// one card; blank, then ok, then blank gives two, because the ok in between is recorded as well.
void BrowserAgentService::notifyUserIfNeeded(const BrowserAgentObservation& observation,
                                             BrowserAgentWindowModel& window)
{
    const BrowserAgentTab& tab = observation.tab;
    const std::string& status = observation.health.status;
    const std::pair<std::optional<std::string>, std::string> seen{tab.url, status};
    const auto last = lastAttention_.find(tab.id);
    const bool isRepeat = last != lastAttention_.end() && last->second == seen;
    // Stored after the comparison, which would otherwise always find a repeat, and before the
    // return below, so that good states are recorded too and a returning problem counts as new.
    lastAttention_[tab.id] = seen;
    if (!needsAttention(status)) {
        return;
    }
    const std::string diagnostic = diagnosticText(observation);
    // Runs before the repeat check, so a captcha prompt is sent for each observation, while the
    // feed event is published only when something changed.
    if (observation.requiresUserIntervention) {
        // The window absorbs a prompt for the same tab and address.
        window.notifyCaptchaIntervention(
            tab.id, tab.title, tab.url ? URL::parse(*tab.url) : std::nullopt,
            observation.health.reason.value_or(std::string(captchaStatus)), diagnostic);
    }
    if (isRepeat) {
        return;
    }
    BrowserAgentActivityEvent event;
    // A captcha is published as an intervention that requires the user; every other state is a
    // diagnostic card.
    event.category = observation.requiresUserIntervention
                         ? BrowserAgentActivityCategory::intervention
                         : BrowserAgentActivityCategory::diagnostic;
    event.visibility = observation.requiresUserIntervention
                           ? BrowserAgentActivityVisibility::requiresUser
                           : BrowserAgentActivityVisibility::card;
    event.title = activityTitle(status);
    event.message = tab.title;
    event.createdAt = clock_->now();
    event.suggestedActions = {
        BrowserAgentActivityAction{.id = "open",
                                   .title = "Open Tab",
                                   .systemImage = "arrow.up.forward.square",
                                   .url = tab.url},
        BrowserAgentActivityAction{
            .id = "copy", .title = "Copy Diagnostic", .systemImage = "doc.on.doc"},
    };
    event.tabId = tab.id;
    event.relatedURL = tab.url;
    event.detail = diagnostic;
    window.publishAgentActivity(event);
}

// Sorts failed probes into those that still say something about the page and those that do not. A
// page not yet loaded and a crashed one become successful observations; a closed tab and any other
// script failure stay failures with their code.
BrowserAgentObservationResponse BrowserAgentService::probedObservation(
    const BrowserAgentJSResponse& response, BrowserAgentWindowModel& window, const Tab& tab)
{
    // A page whose process died cannot run the probe, and that is exactly what the
    // observation has to tell: it is made from the tab's navigation state alone. Nor has
    // a page that has not arrived yet anything to probe: the tab is loading it, and says so.
    if (!response.ok && response.code == pageNotLoadedCode) {
        // A copy, since the caller's tab is const. With isLoading set, health answers "loading"
        // unless the navigation has crashed or failed, and "loading" raises no notice.
        Tab arriving = tab;
        arriving.isLoading = true;
        return BrowserAgentObservationResponse::success(response.id,
                                                        observation("", window, arriving));
    }
    // A tab that closed under the probe has no engine to ask (asking would make one).
    if (!response.ok && response.code == "tab_not_found") {
        return BrowserAgentObservationResponse::failure(response.id, response.code,
                                                        response.message);
    }
    const auto engine = window.controller(tab);
    // The empty probe does no harm here: health tests for a crash before it looks at the probe.
    if (!response.ok && engine && engine->agentNavigationState().crashed) {
        return BrowserAgentObservationResponse::success(response.id, observation("", window, tab));
    }
    if (!response.ok) {
        return BrowserAgentObservationResponse::failure(response.id, response.code,
                                                        response.message);
    }
    return BrowserAgentObservationResponse::success(response.id,
                                                    observation(response.text, window, tab));
}

// The completion receives the window together with the observation, so the caller can notify it;
// the window is null when the tab was not found or when the window or service has gone.
void BrowserAgentService::probePage(const BrowserAgentRequest& request,
                                    const BrowserAgentWindows& windows, ProbeCompletion completion)
{
    const auto addressed = tab(parameter(request, "id"), windows);
    if (!addressed) {
        completion(BrowserAgentObservationResponse::failure(request.id, "tab_not_found",
                                                            "Tab not found."),
                   nullptr);
        return;
    }
    // The page answers later: by then the window or the service may be gone.
    const std::weak_ptr<BrowserAgentWindowModel> weakWindow = addressed->window;
    const std::weak_ptr<bool> alive = alive_;
    // The tab as it stood at the request: its title, address and loading flag in the observation
    // date from then, while the navigation state is read when the answer comes.
    const Tab tabAsRequested = addressed->tab;
    evaluateJavaScript(
        pageProbeScript(), request, *addressed->window, tabAsRequested,
        [weakWindow, alive, tabAsRequested,
         completion = std::move(completion)](BrowserAgentJSResponse response) {
            // The lock holds the window until the completion has returned, so it cannot vanish
            // halfway through.
            const auto window = weakWindow.lock();
            if (!window || !alive.lock()) {
                completion(BrowserAgentObservationResponse::failure(
                               response.id, "window_not_found", "Window is no longer available."),
                           nullptr);
                return;
            }
            completion(probedObservation(response, *window, tabAsRequested), window);
        },
        ScriptEffect::reads);
}

// Notifies first and completes afterwards: the notice reads the response, which is then moved
// away, and the window's feed is up to date before the caller continues.
void BrowserAgentService::observePage(const BrowserAgentRequest& request,
                                      const BrowserAgentWindows& windows,
                                      ObservationCompletion completion)
{
    const std::weak_ptr<bool> alive = alive_;
    probePage(request, windows,
              [this, alive, completion = std::move(completion)](
                  BrowserAgentObservationResponse response,
                  std::shared_ptr<BrowserAgentWindowModel> window) {
                  // `this` may be used only after alive.lock() succeeds. The completion is called
                  // either way, so a caller is answered even when the service has gone.
                  if (response.ok && window && alive.lock()) {
                      notifyUserIfNeeded(response.observation, *window);
                  }
                  completion(std::move(response));
              });
}

// Gives the caller an observation or nothing: every failure, a destroyed service included, becomes
// nullopt, and the error code is not passed on.
void BrowserAgentService::observePageAfterDelay(
    const BrowserAgentRequest& request, const BrowserAgentWindows& windows, double delay,
    std::function<void(std::optional<BrowserAgentObservation>)> completion)
{
    const std::weak_ptr<bool> alive = alive_;
    // The request and windows are captured by value because the caller's references may have ended
    // when the delay runs out. The tab is looked up only then, so one closed during the wait gives
    // nullopt.
    scheduler_->after(delay, [this, alive, request, windows, completion = std::move(completion)] {
        if (!alive.lock()) {
            completion(std::nullopt);
            return;
        }
        observePage(request, windows, [completion](BrowserAgentObservationResponse response) {
            if (!response.ok) {
                completion(std::nullopt);
                return;
            }
            completion(std::move(response.observation));
        });
    });
}

// Successes and failures both pass through response(), so the error code of a failed probe reaches
// the agent.
void BrowserAgentService::pageObserve(const Call& call)
{
    observePage(call.request, call.windows,
                [completion = call.completion](BrowserAgentObservationResponse response) {
                    completion(response.response());
                });
}

} // namespace tavrin
