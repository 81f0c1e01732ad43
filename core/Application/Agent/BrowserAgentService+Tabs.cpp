// The methods that change what a window shows: opening, selecting, closing, navigating,
// stepping through and reloading tabs, and opening, focusing and resizing panes. Each
// acts through the window's own operations and answers at once with its word, or, when
// asked to wait for a meaningful page, with an observation of the tab it opened.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentURLRule.hpp"

namespace tavrin {

namespace {

// Turns an agent's tab and pane requests into calls on a window, answering through the completion
// carried by the call. A load into a tab that already exists takes a fixed path: refuse if a
// question already stands before the person, start the load, then poll the engine until the load
// goes on, raises a question or runs out of time. The refusal has to come before the act, because
// afterwards it could no longer say that nothing was done. Opening, navigating, back, forward and
// reload share that path, and differ in their wording and in the step that finally answers. Pane
// requests act on the first window of the call and answer at once.
constexpr std::string_view meaningfulWord = "meaningful";
constexpr std::string_view invalidURL = "Missing or invalid url.";
constexpr std::string_view invalidTabURL = "Missing or invalid tab/url.";
constexpr std::string_view invalidSplitRatio = "Missing or invalid split index/ratio.";
constexpr std::string_view noWindow = "No Tavrin window is available.";

BrowserAgentResponse failure(const BrowserAgentRequest& request, std::string_view code,
                             std::string_view message)
{
    return BrowserAgentResponse::failure(request.id, std::string(code), std::string(message));
}

BrowserAgentResponse okWord(const BrowserAgentRequest& request, std::string word)
{
    return BrowserAgentResponse::success(request.id, BrowserAgentValue::ok(std::move(word)));
}

// A missing url and one that agentNavigableURL turns down both come back empty, so callers report
// them with the same error.
std::optional<URL> urlParameter(const BrowserAgentRequest& request)
{
    const auto text = BrowserAgentService::parameter(request, "url");
    return text ? agentNavigableURL(*text) : std::nullopt;
}

// An absent parameter compares unequal to the word, so a request without "wait" gets the plain
// answer, as does one with any other value.
bool asksToWaitForMeaningfulPage(const BrowserAgentRequest& request)
{
    return BrowserAgentService::parameter(request, "wait") == meaningfulWord;
}

std::optional<UUID> focusedTabID(const BrowserAgentWindowModel& window)
{
    const auto focused = window.focusedTab();
    return focused ? std::optional(focused->id) : std::nullopt;
}

// Whether the window holds the tab (an operation that opened nothing names none).
bool holdsTab(const BrowserAgentWindowModel& window, const UUID& tabID)
{
    return window.agentWindowState().groupIndexContaining(tabID).has_value();
}

// Sent both when the act was held back and when the act itself raised the question. Only the
// second half of the message tells the agent which of the two happened.
constexpr std::string_view personAskedCode = "page_asks_person";

// What the page asks the person, in an agent's answer, and what became of the act.
std::string personAskedMessage(BrowserEngine::PersonQuestion question, std::string_view act)
{
    std::string text;
    // The callers filter the question first: "none" never gets here, and a page dialog only with
    // the words for an act not done. With leavePage and the opening words for that case, the text
    // reads "The page asks the person whether to leave it; the address was not opened."
    switch (question) {
    case BrowserEngine::PersonQuestion::leavePage:
        text = "The page asks the person whether to leave it";
        break;
    case BrowserEngine::PersonQuestion::resendForm:
        text = "The person is asked whether to send the page's form again";
        break;
    case BrowserEngine::PersonQuestion::pageDialog:
    case BrowserEngine::PersonQuestion::none:
        text = "The page is asking the person (its alert, confirmation or prompt stands)";
        break;
    }
    return text + "; " + std::string(act) + ".";
}

// The engine of the window's focused tab, which a load of the window's "active" tab
// loads in (none: the window opens a new tab for it).
std::shared_ptr<BrowserEngine> focusedEngine(BrowserAgentWindowModel& window)
{
    // Looks without creating anything, so it can run before the load to find whose question would
    // stand in the way. An empty result makes the later steps skip both the refusal and the
    // polling.
    const auto focused = window.focusedTab();
    return focused ? window.controller(*focused) : nullptr;
}

// Each pair holds the wording for two outcomes: the first text when a question already stood and
// nothing was done, the second when the act was started and its load now hangs on the person's
// answer. Both are clauses without a full stop, since personAskedMessage puts them after a
// semicolon and closes the sentence.
constexpr BrowserAgentService::ActWords openWords{"the address was not opened",
                                                  "the address opens only if they let it"};
constexpr BrowserAgentService::ActWords navigateWords{"the tab was not navigated",
                                                      "the tab navigates only if they let it"};
constexpr BrowserAgentService::ActWords backWords{"the tab did not go back",
                                                  "the tab goes back only if they let it"};
constexpr BrowserAgentService::ActWords forwardWords{"the tab did not go forward",
                                                     "the tab goes forward only if they let it"};
constexpr BrowserAgentService::ActWords reloadWords{"the tab was not reloaded",
                                                    "the tab reloads only if they let it"};

} // namespace

// A load an agent asked for, until it has begun or is put to the person.
struct BrowserAgentService::AskedLoad {
    std::optional<std::string> id;
    // The window is held strongly, so it can still be asked whether it is closing when a later
    // poll runs.
    std::shared_ptr<BrowserAgentWindowModel> window;
    UUID tabID;
    // Weak, so that polling does not keep the engine of a closed tab alive; an engine that has
    // gone is answered as a tab not found.
    std::weak_ptr<BrowserEngine> engine;
    ActWords words;
    Completion completion;
    // The step that answers once the load is taken to have gone on. A check ends in this step, in
    // a failure through the completion, or in another timer, and never in two of them, so the
    // agent is not answered twice.
    std::function<void()> goesOn;
    // Fixed when polling starts and not moved by later checks, so repeated polls cannot stretch
    // the wait.
    Date deadline;
};

// Returns true when it has already answered the call; the caller must then return without acting,
// or the agent would get a second answer. A missing engine counts as having no question.
bool BrowserAgentService::refusesWhilePersonIsAsked(const Call& call,
                                                    const std::shared_ptr<BrowserEngine>& engine,
                                                    const ActWords& words)
{
    // The load would wait behind the question, and come whatever the person answers it,
    // long after the agent was told: the agent hears of the question and nothing is done.
    const auto question = engine ? engine->personQuestion() : BrowserEngine::PersonQuestion::none;
    if (question == BrowserEngine::PersonQuestion::none) {
        return false;
    }
    call.completion(failure(call.request, personAskedCode, personAskedMessage(question, words.notDone)));
    return true;
}

void BrowserAgentService::answerOnceLoadGoesOn(
    const Call& call, const std::shared_ptr<BrowserAgentWindowModel>& window,
    const std::shared_ptr<BrowserEngine>& engine, const ActWords& words,
    std::function<void()> goesOn)
{
    // Without an engine there is no load to follow: a new tab, a pane, a research tab, or a window
    // that had no focused tab before the load. The answer then goes out at once.
    if (!engine || !window) {
        goesOn();
        return;
    }
    // Everything a later check needs is copied in here, because the checks that follow run from a
    // timer and must not lean on the caller's arguments.
    auto load = std::make_shared<AskedLoad>(AskedLoad{
        .id = call.request.id,
        .window = window,
        .tabID = engine->tab().id,
        .engine = engine,
        .words = words,
        .completion = call.completion,
        .goesOn = std::move(goesOn),
        .deadline = clock_->now().addingSeconds(askedLoadDecisionWait),
    });
    // The first check runs right here and not on a timer, so a load that is already decided is
    // answered without a poll's delay.
    checkAskedLoad(load);
}

void BrowserAgentService::checkAskedLoad(const std::shared_ptr<AskedLoad>& load)
{
    const auto engine = load->engine.lock();
    // The engine may outlive its place in the window, so all three are tested: the engine gone,
    // the window closing, and the tab no longer among the window's groups. The last also ends the
    // poll for a tab that has moved to another window.
    if (!engine || load->window->agentIsClosing() || !holdsTab(*load->window, load->tabID)) {
        load->completion(BrowserAgentResponse::failure(load->id, "tab_not_found", "Tab not found."));
        return;
    }
    // Read before the undecided test below: a load held up by one of these two questions must be
    // reported as such, even if the deadline has passed as well. A page dialog is not caught here
    // and leaves the outcome to that test.
    const auto question = engine->personQuestion();
    // The act raised the question: the load waits on the person's answer.
    if (question == BrowserEngine::PersonQuestion::leavePage ||
        question == BrowserEngine::PersonQuestion::resendForm) {
        load->completion(BrowserAgentResponse::failure(
            load->id, std::string(personAskedCode), personAskedMessage(question, load->words.onlyIfLet)));
        return;
    }
    // Reaching the deadline counts as going on: a load still undecided by then gets its normal
    // answer and not an error. The test includes the exact moment of the deadline.
    if (!engine->isAskedLoadUndecided() ||
        clock_->now().timeIntervalSince(load->deadline) >= 0) {
        load->goesOn();
        return;
    }
    // The timer can fire after the service has gone. The weak flag is tested before any member is
    // touched, and the agent still gets an answer, since the completion lives in the load and not
    // in the service.
    const std::weak_ptr<bool> alive = alive_;
    scheduler_->after(askedLoadPoll, [this, alive, load] {
        if (!alive.lock()) {
            load->completion(BrowserAgentResponse::failure(load->id, "agent_unavailable",
                                                           "Tavrin agent is unavailable."));
            return;
        }
        checkAskedLoad(load);
    });
}

void BrowserAgentService::answerAfterMeaningfulWait(const Call& call,
                                                    const std::optional<UUID>& tabID,
                                                    const std::string& word)
{
    // Holds copies of the id, word and completion, as it runs after the delay. A wait that brings
    // no observation is still a success and answers with the plain word, for example "opening", so
    // an agent that asked to wait must be ready for either form.
    auto answer = [id = call.request.id, word, completion = call.completion](
                      std::optional<BrowserAgentObservation> observation) {
        if (!observation) {
            completion(BrowserAgentResponse::success(id, BrowserAgentValue::ok(word)));
            return;
        }
        completion(
            BrowserAgentResponse::success(id, BrowserAgentValue::observation(std::move(*observation))));
    };
    // With no known tab, the observation is addressed to "active", meaning whichever tab that
    // names once the delay is over. It keeps the id of the original request so that the answer
    // matches it.
    if (!tabID) {
        const BrowserAgentRequest observe{call.request.id, "page.observe", {{"id", "active"}},
                                          std::nullopt};
        observePageAfterDelay(observe, call.windows, meaningfulWaitDelay, std::move(answer));
        return;
    }
    // The page the tab was just sent to, once its load has ended: observing after the
    // delay alone read the page it replaced whenever the new one was slow to arrive.
    observeLoadedPageAfterDelay(*tabID, call.request.id, call.windows, meaningfulWaitDelay,
                                std::move(answer));
}

// Builds the answering step without running it, for answerOnceLoadGoesOn to call once the load
// goes on. The choice between the plain answer and the observation is made then, so the wait for a
// meaningful page starts only after the load is let through.
std::function<void()> BrowserAgentService::answerPlainOrAfterMeaningfulWait(
    const Call& call, std::optional<UUID> tabID, std::string word,
    BrowserAgentResponse plainAnswer)
{
    // The parts of the call are copied one by one because the step may run from a later poll, when
    // the reference to the call may no longer hold. The service itself is captured as a bare
    // pointer, so the step must run only where the service is known to be alive, as checkAskedLoad
    // makes sure.
    return [this, request = call.request, windows = call.windows, socketPath = call.socketPath,
            completion = call.completion, tabID = std::move(tabID), word = std::move(word),
            plainAnswer = std::move(plainAnswer)] {
        if (!asksToWaitForMeaningfulPage(request)) {
            completion(plainAnswer);
            return;
        }
        answerAfterMeaningfulWait({request, windows, socketPath, completion}, tabID, word);
    };
}

void BrowserAgentService::tabOpen(const Call& call)
{
    const auto url = urlParameter(call.request);
    if (!url) {
        call.completion(failure(call.request, "invalid_navigation", invalidURL));
        return;
    }
    auto window = viewModel(parameter(call.request, "id"), call.windows);
    // An id that matches no window is not an error here: the first window takes the load. Only a
    // call with no windows at all fails.
    if (!window && !call.windows.empty()) {
        window = call.windows.front();
    }
    if (!window) {
        call.completion(
            failure(call.request, "window_not_found", "No Tavrin window is available."));
        return;
    }
    // A value that is not one of the three named below is treated like "active" and loads in the
    // focused tab. The three names appear again in the branches further down, and the two places
    // must agree, or a load into the focused tab would skip the check for a standing question.
    const std::string disposition = parameter(call.request, "disposition").value_or("active");
    const bool loadsFocusedTab =
        disposition != "new-tab" && disposition != "split" && disposition != "research-group";
    // Taken before the load starts, since this is the engine whose page might object to being
    // left. The other dispositions leave it empty, so they are neither refused nor polled.
    const auto focused = loadsFocusedTab ? focusedEngine(*window) : nullptr;
    if (refusesWhilePersonIsAsked(call, focused, openWords)) {
        return;
    }
    std::optional<UUID> opened;
    if (disposition == "new-tab") {
        opened = window->agentNewTab(*url);
    } else if (disposition == "split") {
        opened = window->agentSplit(*url);
    } else if (disposition == "research-group") {
        // The group falls back to "Research", and the tab is brought forward only for the exact
        // text "true"; "1" or "yes" leaves it in the background.
        opened = window->openResearchTab(*url, parameter(call.request, "group").value_or("Research"),
                                         parameter(call.request, "activate") == "true");
    } else {
        window->navigateActiveTab(*url);
    }
    // The tab that was opened or loaded, which a research tab opened in the background,
    // or a new tab opened behind the one the person types in, is not the focused one.
    if (opened && !holdsTab(*window, *opened)) {
        opened.reset();
    }
    // Read after the load was started, so if the window had no focused tab and made one for the
    // address, that new tab is the one named. It also stands in when the window does not hold the
    // tab it reported as opened.
    const std::optional<UUID> loaded = opened ? opened : focusedTabID(*window);
    // The word callers read stays; the tab's id beside it lets an agent address the tab it
    // opened by its id rather than as "active", which is whatever tab the person has in front.
    auto opening = BrowserAgentResponse::success(
        call.request.id, BrowserAgentValue::ok("opening", loaded ? std::optional(loaded->uuidString())
                                                                 : std::nullopt));
    // The polling follows the engine that was focused before the load, while the wait for a
    // meaningful page follows the tab named above.
    answerOnceLoadGoesOn(
        call, window, focused, openWords,
        answerPlainOrAfterMeaningfulWait(call, loaded, "opening", std::move(opening)));
}

void BrowserAgentService::tabSelect(const Call& call)
{
    const auto identifier = parameter(call.request, "id");
    const auto window = viewModel(identifier, call.windows);
    const auto tabID = UUID::parse(identifier.value_or(""));
    // Both are needed: the window to act on, and an id that reads as a UUID. A missing id becomes
    // empty text and fails here, and so does the word "active", which other tab requests accept.
    if (!window || !tabID) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    window->select(*tabID);
    call.completion(okWord(call.request, "selected"));
}

void BrowserAgentService::tabClose(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    // The page is asked as for the person's close; a page the person keeps is no close.
    addressed->window->requestClose(
        addressed->tab.id, [request = call.request, completion = call.completion](bool closed) {
            // The answer comes from the window's callback, possibly long after this method has
            // returned, which is why the request and completion are copied into it.
            completion(closed ? okWord(request, "closed")
                              : failure(request, "close_refused",
                                        "The page asked to stay open; the tab was not closed."));
        });
}

void BrowserAgentService::tabNavigate(const Call& call)
{
    const auto identifier = parameter(call.request, "id");
    const auto window = viewModel(identifier, call.windows);
    const auto url = urlParameter(call.request);
    if (!window || !url) {
        call.completion(failure(call.request, "invalid_navigation", invalidTabURL));
        return;
    }
    std::optional<UUID> loaded;
    std::shared_ptr<BrowserEngine> engine;
    // A missing id means the same as "active". This path lets the window choose the tab, and reads
    // the focused tab only after the load, so that a tab made for the address is the one waited
    // for.
    if (!identifier || *identifier == "active") {
        engine = focusedEngine(*window);
        if (refusesWhilePersonIsAsked(call, engine, navigateWords)) {
            return;
        }
        window->navigateActiveTab(*url);
        loaded = focusedTabID(*window);
    } else {
        const UUID tabID = *UUID::parse(*identifier);
        for (const Tab& candidate : window->agentWindowState().allTabs()) {
            if (candidate.id != tabID) {
                continue;
            }
            // The question is looked for on the named tab's own engine and before the tab is
            // selected, so a refused navigation does not change which tab the person sees.
            engine = window->controller(candidate);
            if (refusesWhilePersonIsAsked(call, engine, navigateWords)) {
                return;
            }
            // Done only once the refusal is past, so a navigation that is refused leaves the
            // references to the tab's present page as they were.
            invalidateDOMReferences(tabID);
            window->select(tabID);
            if (engine) {
                engine->navigate(*url);
            }
            loaded = tabID;
            break;
        }
    }
    answerOnceLoadGoesOn(call, window, engine, navigateWords,
                         answerPlainOrAfterMeaningfulWait(call, loaded, "navigating",
                                                          okWord(call.request, "navigating")));
}

void BrowserAgentService::tabBack(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    // The same engine serves the check before the act and the polling after it, so a question
    // raised by going back itself is reported too, with the other wording.
    const auto engine = addressed->window->controller(addressed->tab);
    if (refusesWhilePersonIsAsked(call, engine, backWords)) {
        return;
    }
    // The window's result separates having no earlier page from a step that was started; without
    // this test the agent would be told "back" when nothing moved.
    if (!addressed->window->agentGoBack(addressed->tab.id)) {
        call.completion(failure(call.request, "invalid_navigation", "No previous page."));
        return;
    }
    // The answer is always the plain word: a "wait" parameter is not looked at here, nor when
    // going forward or reloading.
    answerOnceLoadGoesOn(call, addressed->window, engine, backWords,
                         [request = call.request, completion = call.completion] {
                             completion(okWord(request, "back"));
                         });
}

void BrowserAgentService::tabForward(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    const auto engine = addressed->window->controller(addressed->tab);
    if (refusesWhilePersonIsAsked(call, engine, forwardWords)) {
        return;
    }
    // Mirrors tabBack: false means there is no later page, and it is answered before any polling
    // starts.
    if (!addressed->window->agentGoForward(addressed->tab.id)) {
        call.completion(failure(call.request, "invalid_navigation", "No next page."));
        return;
    }
    answerOnceLoadGoesOn(call, addressed->window, engine, forwardWords,
                         [request = call.request, completion = call.completion] {
                             completion(okWord(request, "forward"));
                         });
}

void BrowserAgentService::tabReload(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    const auto engine = addressed->window->controller(addressed->tab);
    if (refusesWhilePersonIsAsked(call, engine, reloadWords)) {
        return;
    }
    // Comes after the refusal and before the reload: a refused reload keeps the references, while
    // a started one drops them before the page is replaced.
    invalidateDOMReferences(addressed->tab.id);
    addressed->window->agentReload(addressed->tab.id);
    answerOnceLoadGoesOn(call, addressed->window, engine, reloadWords,
                         [request = call.request, completion = call.completion] {
                             completion(okWord(request, "reloading"));
                         });
}

void BrowserAgentService::splitOpen(const Call& call)
{
    if (call.windows.empty()) {
        call.completion(failure(call.request, "window_not_found", noWindow));
        return;
    }
    const auto url = urlParameter(call.request);
    if (!url) {
        call.completion(failure(call.request, "invalid_navigation", invalidURL));
        return;
    }
    // Only the first window is used, and an id in the request is not read. No standing question is
    // looked for, because the address goes to a pane of its own and not into a page that is
    // already open.
    const UUID opened = call.windows.front()->agentSplit(*url);
    // The tab's id is added only if the window really holds the tab; otherwise the agent gets the
    // word alone and not an id it could not address.
    call.completion(BrowserAgentResponse::success(
        call.request.id,
        BrowserAgentValue::ok("split_opening", holdsTab(*call.windows.front(), opened)
                                                   ? std::optional(opened.uuidString())
                                                   : std::nullopt)));
}

void BrowserAgentService::splitFocus(const Call& call)
{
    if (call.windows.empty()) {
        call.completion(failure(call.request, "window_not_found", noWindow));
        return;
    }
    // An absent index is read as empty text, so a missing index and one that is not a number fail
    // in the same way.
    const auto index = wholeNumber(parameter(call.request, "index").value_or(""));
    if (!index) {
        call.completion(failure(call.request, "invalid_split", "Missing split index."));
        return;
    }
    call.windows.front()->agentFocusGroup(*index);
    call.completion(okWord(call.request, "split_focused"));
}

void BrowserAgentService::splitResize(const Call& call)
{
    if (call.windows.empty()) {
        call.completion(failure(call.request, "window_not_found", noWindow));
        return;
    }
    const auto index = wholeNumber(parameter(call.request, "index").value_or(""));
    // Only finite numbers read: the ratio is a weight against the other panes.
    const auto ratio = fractionalNumber(parameter(call.request, "ratio").value_or(""));
    // The order matters: the index is read only after it is known to be there, and its sign is
    // tested before the cast to an unsigned type. With three panes, 0 to 2 pass and 3 is refused,
    // so setSplitRatio is called only for a pane that exists.
    if (!index || !ratio || *index < 0 ||
        std::uint64_t(*index) >= call.windows.front()->agentWindowState().groups.size()) {
        call.completion(failure(call.request, "invalid_split", invalidSplitRatio));
        return;
    }
    call.windows.front()->setSplitRatio(*index, *ratio);
    call.completion(okWord(call.request, "split_resized"));
}

} // namespace tavrin
