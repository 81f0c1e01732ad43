// The methods that change what a window shows: opening, selecting, closing, navigating,
// stepping through and reloading tabs, and opening, focusing and resizing panes. Each
// acts through the window's own operations and answers at once with its word, or, when
// asked to wait for a meaningful page, with an observation of the tab it opened.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentURLRule.hpp"

namespace tavrin {

namespace {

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

std::optional<URL> urlParameter(const BrowserAgentRequest& request)
{
    const auto text = BrowserAgentService::parameter(request, "url");
    return text ? agentNavigableURL(*text) : std::nullopt;
}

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

} // namespace

void BrowserAgentService::answerAfterMeaningfulWait(const Call& call,
                                                    const std::optional<UUID>& tabID,
                                                    const std::string& word)
{
    auto answer = [id = call.request.id, word, completion = call.completion](
                      std::optional<BrowserAgentObservation> observation) {
        if (!observation) {
            completion(BrowserAgentResponse::success(id, BrowserAgentValue::ok(word)));
            return;
        }
        completion(
            BrowserAgentResponse::success(id, BrowserAgentValue::observation(std::move(*observation))));
    };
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

void BrowserAgentService::tabOpen(const Call& call)
{
    const auto url = urlParameter(call.request);
    if (!url) {
        call.completion(failure(call.request, "invalid_navigation", invalidURL));
        return;
    }
    auto window = viewModel(parameter(call.request, "id"), call.windows);
    if (!window && !call.windows.empty()) {
        window = call.windows.front();
    }
    if (!window) {
        call.completion(
            failure(call.request, "window_not_found", "No Tavrin window is available."));
        return;
    }
    const std::string disposition = parameter(call.request, "disposition").value_or("active");
    std::optional<UUID> opened;
    if (disposition == "new-tab") {
        opened = window->agentNewTab(*url);
    } else if (disposition == "split") {
        opened = window->agentSplit(*url);
    } else if (disposition == "research-group") {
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
    const std::optional<UUID> loaded = opened ? opened : focusedTabID(*window);
    if (!asksToWaitForMeaningfulPage(call.request)) {
        // The word callers read stays; the tab's id beside it lets an agent address the
        // tab it opened by its id rather than as "active", which is whatever tab the
        // person has in front.
        call.completion(BrowserAgentResponse::success(
            call.request.id,
            BrowserAgentValue::ok("opening", loaded ? std::optional(loaded->uuidString())
                                                    : std::nullopt)));
        return;
    }
    answerAfterMeaningfulWait(call, loaded, "opening");
}

void BrowserAgentService::tabSelect(const Call& call)
{
    const auto identifier = parameter(call.request, "id");
    const auto window = viewModel(identifier, call.windows);
    const auto tabID = UUID::parse(identifier.value_or(""));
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
    if (!identifier || *identifier == "active") {
        window->navigateActiveTab(*url);
        loaded = focusedTabID(*window);
    } else {
        const UUID tabID = *UUID::parse(*identifier);
        for (const Tab& candidate : window->agentWindowState().allTabs()) {
            if (candidate.id != tabID) {
                continue;
            }
            invalidateDOMReferences(tabID);
            window->select(tabID);
            if (const auto engine = window->controller(candidate)) {
                engine->navigate(*url);
            }
            loaded = tabID;
            break;
        }
    }
    if (!asksToWaitForMeaningfulPage(call.request)) {
        call.completion(okWord(call.request, "navigating"));
        return;
    }
    answerAfterMeaningfulWait(call, loaded, "navigating");
}

void BrowserAgentService::tabBack(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    if (!addressed->window->agentGoBack(addressed->tab.id)) {
        call.completion(failure(call.request, "invalid_navigation", "No previous page."));
        return;
    }
    call.completion(okWord(call.request, "back"));
}

void BrowserAgentService::tabForward(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    if (!addressed->window->agentGoForward(addressed->tab.id)) {
        call.completion(failure(call.request, "invalid_navigation", "No next page."));
        return;
    }
    call.completion(okWord(call.request, "forward"));
}

void BrowserAgentService::tabReload(const Call& call)
{
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(failure(call.request, "tab_not_found", "Tab not found."));
        return;
    }
    invalidateDOMReferences(addressed->tab.id);
    addressed->window->agentReload(addressed->tab.id);
    call.completion(okWord(call.request, "reloading"));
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
    const UUID opened = call.windows.front()->agentSplit(*url);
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
    if (!index || !ratio || *index < 0 ||
        std::uint64_t(*index) >= call.windows.front()->agentWindowState().groups.size()) {
        call.completion(failure(call.request, "invalid_split", invalidSplitRatio));
        return;
    }
    call.windows.front()->setSplitRatio(*index, *ratio);
    call.completion(okWord(call.request, "split_resized"));
}

} // namespace tavrin
