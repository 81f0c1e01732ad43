// "tab.wait": checks a tab at once and then on main-loop timers until it has loaded (or,
// for "meaningful", until its page shows something worth reading) or the deadline passes.
// A tab still loading is also checked again as soon as the window has taken in a change
// its engine reports, so a finished load is answered then rather than at the next timer.
// The page is probed as soon as the engine finishes its load, while the tab waits for the
// page's title and the window takes the finish in: the wait then answers with that probe
// when the tab reports the finish, unless the page's document has moved on since. The
// answer's tab record and page summary tell of one moment: while the tab still reads
// behind the page probed (the stand-in title of a page that has its own, an address the
// page has since moved to), the answer waits for the tab to take it in. Whatever path the
// answer takes (the tab found loaded at once, a tab that never caught up), its tab record
// reads the title and the same-site address the probe read.
// A tab that closes while it is waited for (the person's close, the agent's own, its
// window's) ends the wait at the close with "tab_not_found"; a tab that only leaves the
// windows the wait looks in (moved to a new window) is waited for until the deadline.
// Nothing blocks the main loop: each check is its own step.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/TabClosedNotification.hpp"
#include "Support/NotificationCenter.hpp"
#include "Support/StartTrace.hpp"

#include <sigc++/connection.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

// One wait, held by each of its scheduled checks until it answers.
struct BrowserAgentService::Wait {
    UUID tabID;
    bool meaningful = false;
    Date deadline;
    BrowserAgentWindows windows;
    std::optional<std::string> id;
    Completion completion;
    // At the deadline a tab still loading is observed as it stands rather than timed out.
    bool observesAtDeadline = false;
    // The next timed check, and the engine's report that brings a check forward: each
    // check cancels both before it looks, so one wait never runs two chains of checks.
    ScheduledTask timedCheck;
    ScheduledTask reportedCheck;
    sigc::connection engineChange;
    // The probe sent as the engine finished the page's load: the document it read, its
    // answer once it came, and, when the tab was found loaded before that, what the
    // observation is then made for.
    struct EarlyProbe {
        std::string document;
        std::optional<BrowserAgentJSResponse> answer;
        std::optional<Tab> answersFor;
        std::weak_ptr<BrowserAgentWindowModel> window;
    };
    sigc::connection engineFinish;
    std::shared_ptr<EarlyProbe> earlyProbe;
    // Until when the early probe waits for a tab that reads behind it.
    std::optional<Date> catchUpUntil;
    // Heard as the tab closes; the wait then answers at once.
    NotificationCenter::Observation tabClosed;
    bool answered = false;

    // Answers once; whatever else is still scheduled for the wait then does nothing.
    void finish(BrowserAgentResponse response)
    {
        if (std::exchange(answered, true)) {
            return;
        }
        timedCheck.cancel();
        reportedCheck.cancel();
        engineChange.disconnect();
        engineFinish.disconnect();
        tabClosed.reset();
        earlyProbe.reset();
        completion(std::move(response));
    }
};

namespace {

constexpr std::int64_t defaultTimeoutMilliseconds = 10'000;

bool isFound(const UUID& tabID, const BrowserAgentWindows& windows, bool& isLoading,
             std::shared_ptr<BrowserEngine>& engine)
{
    for (const auto& window : windows) {
        for (const Tab& tab : window->agentWindowState().allTabs()) {
            if (tab.id != tabID) {
                continue;
            }
            // A tab waited for loads, if it had not begun to; until its first page is
            // there it has not loaded, whatever the tab reads meanwhile.
            engine = window->controller(tab);
            isLoading = tab.isLoading || (engine && !engine->hasLoadedPage());
            return true;
        }
    }
    return false;
}

// Whether the tab has not yet taken in what its page shows: the stand-in title of a page
// that has a title of its own, or another address of the same site, which the page can
// only have moved to within its document (history.pushState, a fragment).
bool tabReadsBehindItsPage(const BrowserAgentObservation& observation)
{
    const auto& page = observation.page;
    const auto& tab = observation.tab;
    const auto tabURL = tab.url ? URL::parse(*tab.url) : std::nullopt;
    if (!page.title.empty() && page.title != tab.title &&
        tab.title == Tab::titleForNewTab(tabURL)) {
        return true;
    }
    if (!page.url || !tabURL || *page.url == *tab.url) {
        return false;
    }
    const auto pageURL = URL::parse(*page.url);
    return pageURL && pageURL->scheme() == tabURL->scheme() && pageURL->host() == tabURL->host() &&
           pageURL->port() == tabURL->port();
}

// The answer's tab record as of the moment the page was probed, on every path a wait
// answers by: a tab that still reads a title older than the page's (the stand-in of a
// page that has its own, the title before the page changed it) or an address of the same
// site the page has since moved to within its document reads what the probe read.
void alignTabWithProbedPage(BrowserAgentObservation& observation)
{
    auto& tab = observation.tab;
    const auto& page = observation.page;
    if (!page.title.empty() && page.title != tab.title) {
        tab.title = page.title;
    }
    if (page.url && tab.url && *page.url != *tab.url) {
        const auto pageURL = URL::parse(*page.url);
        const auto tabURL = URL::parse(*tab.url);
        if (pageURL && tabURL && pageURL->scheme() == tabURL->scheme() &&
            pageURL->host() == tabURL->host() && pageURL->port() == tabURL->port()) {
            tab.url = page.url;
        }
    }
}

bool answersMeaningfulWait(const BrowserAgentObservation& observation)
{
    const std::string& status = observation.health.status;
    return observation.page.meaningfulContent || observation.requiresUserIntervention ||
           (status != "loading" && status != "blank");
}

} // namespace

double BrowserAgentService::waitingSeconds(const BrowserAgentRequest& request)
{
    if (request.method == "tab.wait") {
        const std::int64_t milliseconds = wholeNumber(parameter(request, "timeout").value_or(""))
                                              .value_or(defaultTimeoutMilliseconds);
        return std::clamp(double(milliseconds) / 1000.0, shortestWait, longestWait);
    }
    const bool followsLoad = request.method == "tab.open" || request.method == "tab.navigate" ||
                             request.method == "research.open";
    if (followsLoad && parameter(request, "wait") == "meaningful") {
        return std::max(meaningfulWaitDelay, researchObservationDelay) + loadedPageWaitLimit;
    }
    return 0;
}

void BrowserAgentService::tabWait(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "tab_not_found", "Tab not found."));
        return;
    }
    const std::int64_t milliseconds =
        wholeNumber(parameter(call.request, "timeout").value_or("")).value_or(defaultTimeoutMilliseconds);
    waitForTab(addressed->tab.id, parameter(call.request, "state").value_or("load"),
               double(milliseconds) / 1000.0, call.windows, call.request.id, call.completion);
}

void BrowserAgentService::waitForTab(const UUID& tabID, const std::string& state, double timeout,
                                     const BrowserAgentWindows& windows,
                                     const std::optional<std::string>& id, Completion completion)
{
    const double seconds =
        std::isfinite(timeout) ? std::clamp(timeout, shortestWait, longestWait) : longestWait;
    auto wait = std::make_shared<Wait>(Wait{
        .tabID = tabID,
        .meaningful = state == "meaningful",
        .deadline = clock_->now().addingSeconds(seconds),
        .windows = windows,
        .id = id,
        .completion = std::move(completion),
    });
    endWaitWhenTabCloses(wait);
    check(wait);
}

// Ends the wait with "tab_not_found" as its tab closes (alone, with others, with its window).
void BrowserAgentService::endWaitWhenTabCloses(const std::shared_ptr<Wait>& wait)
{
    const std::weak_ptr<Wait> waiting = wait;
    wait->tabClosed = NotificationCenter::defaultCenter().observe(
        tabClosedNotification, [waiting](const Notification& notification) {
            const auto held = waiting.lock();
            if (held && notification.userInfo.value("tabID", "") == held->tabID.uuidString()) {
                held->finish(
                    BrowserAgentResponse::failure(held->id, "tab_not_found", "Tab not found."));
            }
        });
}

void BrowserAgentService::check(const std::shared_ptr<Wait>& wait)
{
    if (wait->answered) {
        return;
    }
    wait->timedCheck.cancel();
    wait->reportedCheck.cancel();
    wait->engineChange.disconnect();
    wait->engineFinish.disconnect();
    bool isLoading = false;
    std::shared_ptr<BrowserEngine> engine;
    const bool found = isFound(wait->tabID, wait->windows, isLoading, engine);
    if (!found || isLoading) {
        if (clock_->now() < wait->deadline) {
            checkAfter(wait, waitCheckInterval);
            if (engine) {
                checkWhenReported(wait, engine);
                const std::weak_ptr<bool> alive = alive_;
                const std::weak_ptr<Wait> waiting = wait;
                wait->engineFinish = engine->pageLoadFinished.connect([this, alive, waiting] {
                    const auto held = waiting.lock();
                    if (held && alive.lock()) {
                        probeEarly(held);
                    }
                });
            }
            return;
        }
        if (!found || !wait->observesAtDeadline) {
            wait->finish(BrowserAgentResponse::failure(wait->id, "timeout",
                                                           "Timed out waiting for tab."));
            return;
        }
    }
    startTrace::mark("tab.wait: loaded, observing the page");
    if (!answerWithEarlyProbe(wait, engine)) {
        observeForWait(wait);
    }
}

void BrowserAgentService::checkWhenReported(const std::shared_ptr<Wait>& wait,
                                            const std::shared_ptr<BrowserEngine>& engine)
{
    const std::weak_ptr<bool> alive = alive_;
    const std::weak_ptr<Wait> waiting = wait;
    wait->engineChange = engine->changed.connect([this, alive, waiting] {
        const auto held = waiting.lock();
        if (!held || !alive.lock()) {
            return;
        }
        // Not inside the engine's report, and after the window has taken it in (the
        // window hears of it on a turn it posts right after this signal): the check runs
        // on the turn after that.
        held->engineChange.disconnect();
        held->reportedCheck = scheduler_->post([this, alive, waiting] {
            const auto again = waiting.lock();
            if (!again || !alive.lock()) {
                return;
            }
            again->reportedCheck = scheduler_->post([this, alive, waiting] {
                const auto last = waiting.lock();
                if (last && alive.lock()) {
                    check(last);
                }
            });
        });
    });
}

void BrowserAgentService::probeEarly(const std::shared_ptr<Wait>& wait)
{
    const auto addressed = tab(wait->tabID.uuidString(), wait->windows);
    const auto engine = addressed ? addressed->window->controller(addressed->tab) : nullptr;
    if (!engine) {
        return;
    }
    startTrace::mark("tab.wait: the page's load finished, probing it");
    auto early = std::make_shared<Wait::EarlyProbe>();
    early->document = documentMark(*engine);
    wait->earlyProbe = early;
    const BrowserAgentRequest observe{
        wait->id, "page.observe", {{"id", wait->tabID.uuidString()}}, std::nullopt};
    const std::weak_ptr<bool> alive = alive_;
    // The wait is held until the page answers: once the tab is found loaded, nothing else
    // holds it while this answer is out.
    evaluateJavaScript(
        pageProbeScript(), observe, *addressed->window, addressed->tab,
        [this, alive, wait, early](BrowserAgentJSResponse response) {
            startTrace::mark("tab.wait: the page answered the probe");
            early->answer = std::move(response);
            if (!alive.lock() || wait->earlyProbe != early || !early->answersFor) {
                return;
            }
            // The tab was found loaded while the answer was out: it is
            // looked at again now that the page has answered.
            check(wait);
        },
        ScriptEffect::reads);
}

bool BrowserAgentService::answerWithEarlyProbe(const std::shared_ptr<Wait>& wait,
                                               const std::shared_ptr<BrowserEngine>& engine)
{
    const auto early = std::exchange(wait->earlyProbe, nullptr);
    // A probe of another document (the page went on to another since), or one that
    // failed, answers nothing: the page is probed as it stands now.
    if (!early || !engine || early->document != documentMark(*engine) ||
        (early->answer && !early->answer->ok)) {
        return false;
    }
    const auto addressed = tab(wait->tabID.uuidString(), wait->windows);
    if (!addressed) {
        return false;
    }
    if (early->answer) {
        auto observed = probedObservation(*early->answer, *addressed->window, addressed->tab);
        if (observed.ok && tabReadsBehindItsPage(observed.observation)) {
            const Date now = clock_->now();
            if (!wait->catchUpUntil) {
                wait->catchUpUntil = std::min(now.addingSeconds(tabCatchUpLimit), wait->deadline);
            }
            // The probe stands for the tab once it has taken in what the page showed;
            // a tab that never does is observed afresh as it stands then.
            if (now >= *wait->catchUpUntil) {
                return false;
            }
            wait->earlyProbe = early;
            checkAfter(wait, waitCheckInterval);
            checkWhenReported(wait, engine);
            return true;
        }
        answerWait(wait, std::move(observed), addressed->window);
        return true;
    }
    // Still out: the observation is made when the answer comes, for the tab as it is now.
    early->answersFor = addressed->tab;
    early->window = addressed->window;
    wait->earlyProbe = early;
    return true;
}

void BrowserAgentService::observeForWait(const std::shared_ptr<Wait>& wait)
{
    const BrowserAgentRequest observe{
        wait->id, "page.observe", {{"id", wait->tabID.uuidString()}}, std::nullopt};
    const std::weak_ptr<bool> alive = alive_;
    probePage(observe, wait->windows,
              [this, alive, wait](BrowserAgentObservationResponse response,
                                  std::shared_ptr<BrowserAgentWindowModel> window) {
                  if (!alive.lock()) {
                      wait->finish(BrowserAgentResponse::failure(
                          wait->id, "agent_unavailable", "Tavrin agent is unavailable."));
                      return;
                  }
                  answerWait(wait, std::move(response), window);
              });
}

void BrowserAgentService::answerWait(const std::shared_ptr<Wait>& wait,
                                     BrowserAgentObservationResponse response,
                                     const std::shared_ptr<BrowserAgentWindowModel>& window)
{
    if (wait->answered) {
        return;
    }
    startTrace::mark("tab.wait: observed");
    // A page that goes with its tab (the person closed it, or its window, while the probe
    // was out) fails the probe: that is no failure of the page's script. The wait answers
    // as for a tab closed while it waits, or one whose page is gone.
    if (!response.ok) {
        bool isLoading = false;
        std::shared_ptr<BrowserEngine> engine;
        if (!isFound(wait->tabID, wait->windows, isLoading, engine)) {
            check(wait);
            return;
        }
        if (!engine) {
            wait->finish(
                BrowserAgentResponse::failure(wait->id, "tab_not_found", "Tab not found."));
            return;
        }
    }
    // Only the observation that answers tells the user: a poll that goes on would repeat
    // the same news every interval.
    const bool answers =
        !response.ok || !wait->meaningful || answersMeaningfulWait(response.observation);
    if (answers) {
        if (response.ok) {
            alignTabWithProbedPage(response.observation);
        }
        if (response.ok && window) {
            notifyUserIfNeeded(response.observation, *window);
        }
        wait->finish(response.response());
        return;
    }
    if (clock_->now() >= wait->deadline) {
        wait->finish(BrowserAgentResponse::failure(
            wait->id, "timeout", "Timed out waiting for meaningful page state."));
        return;
    }
    checkAfter(wait, meaningfulCheckInterval);
}

void BrowserAgentService::observeLoadedPageAfterDelay(
    const UUID& tabID, const std::optional<std::string>& requestID,
    const BrowserAgentWindows& windows, double delay,
    std::function<void(std::optional<BrowserAgentObservation>)> completion)
{
    auto wait = std::make_shared<Wait>(Wait{
        .tabID = tabID,
        .meaningful = false,
        .deadline = clock_->now().addingSeconds(loadedPageWaitLimit),
        .windows = windows,
        .id = requestID,
        .completion =
            [completion = std::move(completion)](BrowserAgentResponse response) {
                const auto* observation =
                    response.ok && response.result ? response.result->get<BrowserAgentObservation>()
                                                   : nullptr;
                completion(observation ? std::optional(*observation) : std::nullopt);
            },
        .observesAtDeadline = true,
    });
    endWaitWhenTabCloses(wait);
    checkAfter(wait, delay);
}

void BrowserAgentService::checkAfter(const std::shared_ptr<Wait>& wait, double seconds)
{
    const std::weak_ptr<bool> alive = alive_;
    wait->timedCheck.cancel();
    wait->timedCheck = scheduler_->after(seconds, [this, alive, wait] {
        if (!alive.lock()) {
            wait->finish(BrowserAgentResponse::failure(wait->id, "agent_unavailable",
                                                           "Tavrin agent is unavailable."));
            return;
        }
        check(wait);
    });
}

} // namespace tavrin
