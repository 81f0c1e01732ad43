// "research.open" and "research.openMany" open sources side by side in a research pane
// of the first window; "link.open" and "link.artifact" answer browser links for the agent
// to hand on.
//
// Every address passes the agent URL rule (no javascript: or data: page in the person's
// window), and a links file opens at most 50 sources: a longer file is refused whole
// rather than filling the window with web views.

#include "Application/Agent/BrowserAgentFiles.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentURLRule.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Support/AtomicFile.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Turns four agent requests into new tabs or link text. Both research methods check the request
// first, open tabs in the front window, then look up each returned id in that window's state to
// build the record they answer with. The batch method gets its addresses from a file through
// researchURLs, while the single one may put off its answer until the page has loaded. The link
// methods touch no window and answer at once with a string. Research requests check for a window
// before anything else, so with none open even a bad address yields window_not_found.
constexpr std::string_view invalidResearchURL = "Missing or invalid research url.";
constexpr std::string_view missingLinksFile = "Missing research links file.";
// Stands for three cases: a file that could not be read, JSON of the wrong shape, and a
// well-formed list in which no address was usable.
constexpr std::string_view badLinksFile =
    "Links file must contain a JSON array of URLs or objects with a url field.";

// The new tab's agent record, found in the window as it stands.
std::optional<BrowserAgentTab> researchTab(const BrowserAgentWindowModel& window, const UUID& tabID)
{
    const BrowserWindowState& state = window.agentWindowState();
    // Counted by index because agentTab needs the group's position to tell whether the tab is
    // active.
    for (std::size_t index = 0; index < state.groups.size(); ++index) {
        const TabGroup& group = state.groups[index];
        for (const Tab& tab : group.tabs) {
            if (tab.id == tabID) {
                return BrowserAgentService::agentTab(tab, group, static_cast<std::int64_t>(index),
                                                     window);
            }
        }
    }
    // Not an error in itself: openResearch then answers without a tab record, and openManyResearch
    // leaves the tab out of its list.
    return std::nullopt;
}

} // namespace

// Returns nothing when the document as a whole is unusable, and a list, perhaps empty, when its
// shape is right. Single bad entries are dropped: three strings of which the URL rule refuses one
// give two URLs, in file order and with duplicates kept.
std::optional<std::vector<URL>> BrowserAgentService::researchURLs(std::string_view bytes)
{
    Json document;
    try {
        document = json::parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!document.is_array()) {
        return std::nullopt;
    }
    // An empty array passes both tests, since all_of holds for no items. It comes out as an empty
    // list, which the caller has to refuse itself.
    const bool allStrings =
        std::all_of(document.begin(), document.end(), [](const Json& item) { return item.is_string(); });
    const bool allObjects =
        std::all_of(document.begin(), document.end(), [](const Json& item) { return item.is_object(); });
    // The two forms may not be mixed: one string beside one object refuses the whole document, as
    // does an array of numbers.
    if (!allStrings && !allObjects) {
        return std::nullopt;
    }
    std::vector<URL> urls;
    for (const Json& item : document) {
        // Points at the string to read, either the item itself or its url value, so both forms
        // share the check below. The document outlives the loop, so the pointer stays valid.
        const Json* text = &item;
        if (item.is_object()) {
            const auto found = item.find("url");
            // An object without a url string is passed over and does not fail the rest.
            if (found == item.end() || !found->is_string()) {
                continue;
            }
            text = &*found;
        }
        if (auto url = agentNavigableURL(text->get<std::string>())) {
            urls.push_back(std::move(*url));
        }
    }
    return urls;
}

// Each value is encoded on its own before joining, so the separators between the two parameters
// stay as written.
std::string BrowserAgentService::tavrinOpenLink(std::string_view url, std::string_view disposition)
{
    return "tavrin://open?url=" + percentEncode(url, PercentEncodingSet::queryValue) +
           "&disposition=" + percentEncode(disposition, PercentEncodingSet::queryValue);
}

void BrowserAgentService::openResearch(const Call& call)
{
    const BrowserAgentRequest& request = call.request;
    const auto text = parameter(request, "url");
    // A missing address and a refused one both end up empty here and get the same message.
    const auto url = text ? agentNavigableURL(*text) : std::nullopt;
    if (call.windows.empty()) {
        call.completion(BrowserAgentResponse::failure(request.id, "window_not_found",
                                                      "No Tavrin window is available."));
        return;
    }
    if (!url) {
        call.completion(BrowserAgentResponse::failure(request.id, "invalid_navigation",
                                                      std::string(invalidResearchURL)));
        return;
    }
    const auto window = call.windows.front();
    // Activation needs the exact text "true"; any other value opens the tab in the background as
    // far as this call is concerned.
    const UUID tabID = window->openResearchTab(*url, parameter(request, "group").value_or("Research"),
                                               parameter(request, "activate") == "true");
    const auto tab = researchTab(*window, tabID);
    // The window took the request but its state does not show the tab yet, so the answer is a
    // success without a tab id.
    if (!tab) {
        call.completion(
            BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("research_opening")));
        return;
    }
    if (parameter(request, "wait") != "meaningful") {
        call.completion(BrowserAgentResponse::success(request.id, BrowserAgentValue::tab(*tab)));
        return;
    }
    // The page gets a moment to start loading; the answer then describes the new tab's
    // page once its load has ended, or the tab itself when the page could not be read.
    std::weak_ptr<bool> alive = alive_;
    // The callback may run after this method has returned, so it holds its own copies of the
    // request, the windows, the completion and the tab record, and nothing that refers to the
    // call.
    observeLoadedPageAfterDelay(
        tab->id, request.id, call.windows, researchObservationDelay,
        [this, alive, request, windows = call.windows, completion = call.completion,
         opened = *tab](std::optional<BrowserAgentObservation> observation) {
            // This branch uses only captured values, so it needs no check that the service still
            // exists.
            if (observation) {
                completion(BrowserAgentResponse::success(
                    request.id, BrowserAgentValue::observation(std::move(*observation))));
                return;
            }
            // Has to come before answerResearchWait, a member call on a service that may be gone.
            // The agent still gets its answer, with the tab as recorded at opening.
            if (alive.expired()) {
                completion(BrowserAgentResponse::success(request.id, BrowserAgentValue::tab(opened)));
                return;
            }
            answerResearchWait(request, windows, opened, completion);
        });
}

void BrowserAgentService::answerResearchWait(const BrowserAgentRequest& request,
                                             const BrowserAgentWindows& windows,
                                             BrowserAgentTab opened, const Completion& completion)
{
    // The tab as it was opened; whether it is active is read again now.
    if (!windows.empty()) {
        // The front window is passed alone because the tab was opened there; with the full list,
        // activeAgentTab could move on to another window's tab. If nothing is active, the recorded
        // value stays.
        if (const auto active = activeAgentTab({windows.front()})) {
            opened.isActive = active->id == opened.id;
        }
    }
    completion(BrowserAgentResponse::success(request.id, BrowserAgentValue::tab(opened)));
}

// All checks run before the first tab opens, so a refused file leaves the window as it was.
void BrowserAgentService::openManyResearch(const Call& call)
{
    const BrowserAgentRequest& request = call.request;
    const auto fail = [&](std::string_view message) {
        call.completion(
            BrowserAgentResponse::failure(request.id, "invalid_navigation", std::string(message)));
    };
    if (call.windows.empty()) {
        call.completion(BrowserAgentResponse::failure(request.id, "window_not_found",
                                                      "No Tavrin window is available."));
        return;
    }
    const auto file = parameter(request, "file");
    const auto resolved = file ? agentfiles::resolve(*file, request) : std::nullopt;
    // No file parameter, an empty one and a path that does not resolve share one message.
    if (!file || file->empty() || !resolved) {
        return fail(missingLinksFile);
    }
    const auto read = AtomicFile::readRegularFile(
        *resolved,
        {.maximumBytes = agentfiles::maximumReadBytes, .followsLinks = true});
    if (read.status != AtomicFile::ReadStatus::read) {
        return fail(badLinksFile);
    }
    const auto urls = researchURLs(read.bytes);
    if (!urls || urls->empty()) {
        return fail(badLinksFile);
    }
    // Counts the addresses that passed, not the entries in the file: with a limit of 50, a file of
    // 60 entries of which 12 were dropped gives 48 and is opened.
    if (urls->size() > maximumResearchLinks) {
        return fail("Links file holds more than " + std::to_string(maximumResearchLinks) + " URLs.");
    }

    const auto window = call.windows.front();
    const std::string group = parameter(request, "group").value_or("Research");
    const bool activate = parameter(request, "activate") == "true";
    std::vector<BrowserAgentTab> tabs;
    // At most the first tab is activated, so the focus does not jump along as the others open.
    for (std::size_t position = 0; position < urls->size(); ++position) {
        const UUID tabID =
            window->openResearchTab((*urls)[position], group, position == 0 && activate);
        if (auto tab = researchTab(*window, tabID)) {
            tabs.push_back(std::move(*tab));
        }
    }

    // Counts the tabs found in the window, which can be fewer than the addresses opened.
    const std::size_t count = tabs.size();
    BrowserAgentActivityEvent event;
    event.category = BrowserAgentActivityCategory::research;
    event.visibility = BrowserAgentActivityVisibility::hint;
    event.title = "Research group updated";
    event.message = std::to_string(count) + (count == 1 ? " source" : " sources") + " opened in " + group;
    event.suggestedActions = {
        {.id = "open", .title = "Open Group", .systemImage = "rectangle.split.2x1"},
        {.id = "pin", .title = "Pin", .systemImage = "pin"}};
    // One address per line, with the break put before each one but the first, so the text has no
    // trailing line break.
    std::string detail;
    for (const BrowserAgentTab& tab : tabs) {
        if (tab.url) {
            detail += (detail.empty() ? "" : "\n") + *tab.url;
        }
    }
    event.detail = detail;
    // The list can be empty when no opened tab was found; front() would then be undefined, and the
    // note goes out without a tab.
    if (!tabs.empty()) {
        event.tabId = tabs.front().id;
        event.relatedURL = tabs.front().url;
    }
    window->publishAgentActivity(event);
    // The list is moved out here, so the event fields read from it have to be filled in before
    // this point.
    call.completion(
        BrowserAgentResponse::success(request.id, BrowserAgentValue::tabs(std::move(tabs)), event));
}

// Answers with a link for the agent to use and opens nothing; without a disposition the link says
// "split".
void BrowserAgentService::linkOpen(const Call& call)
{
    const auto url = parameter(call.request, "url");
    if (!url) {
        call.completion(BrowserAgentResponse::failure(call.request.id, "invalid_link", "Missing url."));
        return;
    }
    call.completion(BrowserAgentResponse::success(
        call.request.id,
        BrowserAgentValue::link(
            tavrinOpenLink(*url, parameter(call.request, "disposition").value_or("split")))));
}

void BrowserAgentService::linkArtifact(const Call& call)
{
    const auto id = parameter(call.request, "artifactId");
    // An empty id is refused like a missing one, because the artifact link is built from the id
    // alone.
    if (!id || id->empty()) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "invalid_link", "Missing artifact id."));
        return;
    }
    call.completion(BrowserAgentResponse::success(
        call.request.id, BrowserAgentValue::link(TavrinArtifactRegistry::artifactURL(*id))));
}

} // namespace tavrin
