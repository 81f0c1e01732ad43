// A window model over the real WebKit profile: only the tab each pane shows loads.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The address comes from the server's own url(), so the tests can later compare it as a plain
// string with tab and history addresses.
Tab pageTab(const LocalHTTPServer& server, const std::string& path)
{
    return Tab::fresh(URL::parse(server.url(path)));
}

// A plain page titled "Start" served at "/start", and a tab for it.
Tab startTab(LocalHTTPServer& server)
{
    server.route("/start",
                 {200, "text/html; charset=utf-8", "<!doctype html><title>Start</title>"});
    return pageTab(server, "/start");
}

} // namespace

// Three tabs sit in two panes, so one of them is in the background. The test first shows that this
// one has neither an engine nor a request, then brings it forward and expects both.
TEST(BrowserViewModelGui, OnlyTheTabsThePanesShowGetALoadingPage)
{
    gtk_init();
    LocalHTTPServer server;
    for (const char* path : {"/left", "/right", "/later"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><title>") + path + "</title>"});
    }
    const Tab left = pageTab(server, "/left");
    const Tab right = pageTab(server, "/right");
    const Tab later = pageTab(server, "/later");
    // The first pane holds two tabs with left selected, and the second holds right alone. That
    // makes left and right the shown tabs and later the hidden one.
    const BrowserWindowState state(UUID(), {TabGroup({left, later}, left.id), TabGroup({right})});

    auto profile = WebKitBrowserProfile::incognito();
    // The test creates the registry itself so that it can count the controllers and remove them at
    // the end. The customize callback below hands it to the model together with its own scheduler,
    // so both work on the same one.
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    WindowHarness window({.windowState = state,
                          .withLibrary = false,
                          .customize = [&](BrowserViewModel::Parameters& parameters) {
                              parameters.tabRegistry = registry;
                              parameters.scheduler = registry->scheduler();
                          }});

    // Three tabs but two controllers, one for each pane's shown tab.
    ASSERT_EQ(registry->controllerCount(), 2u);
    for (const Tab& shown : {left, right}) {
        auto engine = window->engine(shown.id);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->tab().isLoading);
        EXPECT_NE(WebKitTabController::webViewOf(*engine), nullptr);
    }
    EXPECT_EQ(window->engine(later.id), nullptr);
    // The check on "/later" below means something only once the other two pages have been
    // requested. Before that, its absence would merely show that nothing had started yet.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return server.wasRequested("/left") && server.wasRequested("/right"); }, 20));
    EXPECT_FALSE(server.wasRequested("/later"));

    // Selecting the background tab (here by its page going fullscreen) gives it its page.
    window->tabControllerDidChangeElementFullscreen(later.id, true);
    // The engine must exist as soon as the call returns, while the request needs turns of the main
    // loop and is therefore waited for.
    ASSERT_NE(window->engine(later.id), nullptr);
    EXPECT_TRUE(MainQueue::runUntil([&] { return server.wasRequested("/later"); }, 20));

    window.model.reset();
    registry->removeAllControllers();
}

namespace {

// A window model over the real WebKit profile, its focused tab shown in a toplevel.
struct RealWindow {
    // The order of these members matters: the registry is built from the profile, and the
    // constructor's customize callback reads the registry, so both must exist before the window is
    // made.
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    std::unique_ptr<WindowHarness> window;
    GtkWidget* toplevel = nullptr;

    // Needs gtk_init() to have run and the model to have an engine for the tab as soon as it is
    // built, since the engine is dereferenced without a check. The toplevel is given the view of
    // this first tab; tabs opened later are not put into it here.
    explicit RealWindow(const Tab& tab)
    {
        window = std::make_unique<WindowHarness>(WindowHarnessOptions{
            .windowState = BrowserWindowState(UUID(), {TabGroup({tab})}),
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
            }});
        toplevel = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(toplevel), 800, 600);
        gtk_window_set_child(GTK_WINDOW(toplevel),
                             GTK_WIDGET(WebKitTabController::webViewOf(*(*window)->engine(tab.id))));
        gtk_window_present(GTK_WINDOW(toplevel));
    }
    // The model goes first, then the controllers, and the toplevel last, as it still holds the web
    // view as its child. Tests declare the server before this object and their copies of the model
    // after it, so the server outlives the window and those copies are gone before this runs.
    ~RealWindow()
    {
        window->model.reset();
        registry->removeAllControllers();
        gtk_window_destroy(GTK_WINDOW(toplevel));
    }
    // The first star unwraps the unique_ptr and the second is the harness's own operator, which
    // gives the model.
    BrowserViewModel& operator*() const { return **window; }

    // Whether the focused tab finishes loading within `seconds` (a loaded machine can take
    // long to start WebKit's processes; the wait ends as soon as it has).
    bool loaded(double seconds = 30) const
    {
        return MainQueue::runUntil(
            [this] {
                // This follows the focus, so after another tab is opened it speaks of that one.
                // Having no focused tab counts as not loaded.
                const auto tab = (**this).focusedTab();
                return tab && !tab->isLoading;
            },
            seconds);
    }
};

// Compares the whole address, so scheme, port and path must all match, and returns the first match
// among the 50 most recent records. An address that is not among them gives nullopt, which the
// tests read as "no visit".
std::optional<HistoryRecord> visitOf(const RealWindow& real, const std::string& url)
{
    for (const HistoryRecord& found : real.window->dataStore->history()->recentHistory(50)) {
        if (found.url.absoluteString() == url) {
            return found;
        }
    }
    return std::nullopt;
}

// Turns the service's callback into a return value by running the main loop until the answer
// arrives. After 20 seconds without one the expectation fails and a failure response is returned,
// so the caller's check of ok stops the test before it reads a result.
BrowserAgentResponse askAgent(BrowserAgentService& service,
                              const std::shared_ptr<BrowserViewModel>& model, std::string method,
                              std::map<std::string, std::string> params)
{
    std::optional<BrowserAgentResponse> answer;
    service.handle({"s-1", std::move(method), std::move(params), std::nullopt}, {model},
                   "/run/agent.sock",
                   [&](BrowserAgentResponse response) { answer = std::move(response); });
    // EXPECT is needed here because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
    return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
}

// An address on this machine where nothing listens.
int closedPort()
{
    // The server is destroyed on return, after its port number has been read, so the port is
    // closed by the time the caller uses it.
    LocalHTTPServer server;
    return server.port();
}

} // namespace

// The navigation starts inside the page and not through the model, so the tab and the history can
// learn of it only from what the engine reports.
TEST(BrowserViewModelGui, AClickedLinkReachesTheWindowsTabAndHistory)
{
    gtk_init();
    LocalHTTPServer server;
    server.route("/start", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Start</title><a id=go href=\"/next\">next</a>"});
    server.route("/next", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Next page</title><p>here</p>"});
    const Tab start = pageTab(server, "/start");
    RealWindow real(start);
    BrowserViewModel& window = *real;
    auto engine = window.engine(start.id);
    // The title is part of the condition because right after the click the tab may still read as
    // loaded with "Start". Checking isLoading alone could end the second wait before the
    // navigation had begun.
    const auto settled = [&](const std::string& title) {
        const auto tab = window.focusedTab();
        return tab && !tab->isLoading && tab->title == title;
    };
    ASSERT_TRUE(MainQueue::runUntil([&] { return settled("Start"); }, 20));

    // The script's own answer is ignored: the click merely starts the navigation, and the wait
    // below is what shows that it arrived.
    engine->evaluateAgentJavaScript("document.getElementById('go').click(); ''",
                                    [](Result<std::string>) {});
    ASSERT_TRUE(MainQueue::runUntil([&] { return settled("Next page"); }, 20));
    EXPECT_EQ(window.focusedTab()->url->absoluteString(), server.url("/next"));
    bool recorded = false;
    for (const HistoryRecord& record : real.window->dataStore->history()->recentHistory(10)) {
        recorded = recorded || record.url.absoluteString() == server.url("/next");
    }
    EXPECT_TRUE(recorded);
}

// The first page has its title in the markup, while the second sets it 300 ms after its script
// runs. The late title has to reach the visit already recorded, without adding a second one.
TEST(BrowserViewModelGui, HistoryHoldsThePageTitleWhetherItCameWithTheLoadOrLater)
{
    gtk_init();
    LocalHTTPServer server;
    server.route("/titled", {200, "text/html; charset=utf-8",
                             "<!doctype html><title>Titled at load</title><p>here</p>"});
    server.route("/late", {200, "text/html; charset=utf-8",
                           "<!doctype html><p>late</p><script>setTimeout(() => {"
                           "document.title = 'Titled later'; }, 300);</script>"});
    const Tab start = pageTab(server, "/titled");
    RealWindow real(start);
    BrowserViewModel& window = *real;
    // Reads the history afresh on each call, so a wait built on it notices when the title of an
    // existing record changes.
    const auto record = [&](const std::string& path) -> std::optional<HistoryRecord> {
        for (const HistoryRecord& found : real.window->dataStore->history()->recentHistory(10)) {
            if (found.url.absoluteString() == server.url(path)) {
                return found;
            }
        }
        return std::nullopt;
    };
    // The finished load already carries the page's title: the tab never shows the host.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const auto tab = window.focusedTab();
            return tab && !tab->isLoading && record("/titled");
        },
        30));
    EXPECT_EQ(window.focusedTab()->title, "Titled at load");
    // Read without any further wait: a record that began with a placeholder title and was
    // corrected later could fail here.
    EXPECT_EQ(record("/titled")->title, "Titled at load");

    window.engine(start.id)->navigate(*URL::parse(server.url("/late")));
    // The record is checked for existence before its title is read, as there is none until the
    // visit is stored. The text after the assertion is evaluated only on failure and shows which
    // of the two was missing.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return record("/late") && record("/late")->title == "Titled later"; }, 30))
        << (record("/late") ? record("/late")->title : "no visit");
    // The bookmarks panel lists the same.
    bool listed = false;
    // This list comes from the window model, whereas record() asks the data store, so the late
    // title must be visible through both.
    for (const HistoryRecord& shown : window.recentHistory()) {
        listed = listed || (shown.url.absoluteString() == server.url("/late") && shown.title == "Titled later");
    }
    EXPECT_TRUE(listed);
    // A count of 1 shows that the title change updated the visit and was not counted as a new one.
    EXPECT_EQ(record("/titled")->visitCount, 1);
    EXPECT_EQ(record("/late")->visitCount, 1);
}

TEST(BrowserViewModelGui, TypingIntoTheFindBarCountsThePagesMatches)
{
    gtk_init();
    LocalHTTPServer server;
    // The paragraph "abab ab" holds "ab" at offsets 0, 2 and 5, which gives the three matches
    // expected below. The letter "a" alone occurs at the same three places.
    server.route("/text", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Text</title><p>abab ab</p>"});
    const Tab page = pageTab(server, "/text");
    RealWindow real(page);
    BrowserViewModel& window = *real;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window.focusedTab() && !window.focusedTab()->isLoading &&
                     window.focusedTab()->title == "Text"; },
        20));

    window.openFindInPage();
    // The two queries follow each other without a turn of the main loop between them, as in fast
    // typing, so the count for the first can still be outstanding when the second is set.
    window.updateFindQuery("a");
    window.updateFindQuery("ab");
    // "1/3" means that the first of three matches is the current one. The count is waited for
    // because it does not have to be there when updateFindQuery returns.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window.findState(page.id).matchCounterText() == "1/3"; }, 20))
        << window.findState(page.id).matchCounterText();
}

TEST(BrowserViewModelGui, ANewTabIsWaitedForAsThePageItWasOpenedFor)
{
    gtk_init();
    LocalHTTPServer server;
    // Slow pages: a wait that missed their load would observe the blank view instead.
    for (const char* path : {"/slow", "/slower"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><title>") + path +
                                "</title><main><h1>The page asked for</h1></main>",
                            1.5});
    }
    RealWindow real(startTab(server));
    const auto model = real.window->model;
    ASSERT_TRUE(real.loaded());
    BrowserAgentService service;
    const std::string slow = server.url("/slow");
    ASSERT_TRUE(
        askAgent(service, model, "tab.open", {{"url", slow}, {"disposition", "new-tab"}}).ok);
    // The new tab has taken the focus, and its id is kept so that the checks below cannot be met
    // by some other tab.
    const auto opened = model->focusedTab();
    ASSERT_TRUE(opened);
    // A new tab reads as loading within the turns of the main loop that follow, as an
    // agent's next request finds it, not only once the engine has started its load.
    const auto loading = [&] {
        const auto tab = model->focusedTab();
        return tab && tab->id == opened->id && tab->isLoading;
    };
    // Each call runs at most one turn and does not block, so the 20 turns are normally over long
    // before the server's 1.5 second delay. The tab has to read as loading while the page is still
    // on its way.
    for (int turn = 0; turn < 20 && !loading(); ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(loading());
    const auto waited = askAgent(service, model, "tab.wait", {{"id", opened->id.uuidString()}});
    ASSERT_TRUE(waited.ok) << waited.error->message;
    // get() gives a pointer that is checked for null first, so an answer of another kind fails the
    // test instead of being read as an observation.
    const auto* observation = waited.result->get<BrowserAgentObservation>();
    ASSERT_NE(observation, nullptr);
    // The page's own address together with the "ok" status shows that the wait lasted until the
    // delayed page was there.
    EXPECT_EQ(observation->page.url, slow);
    EXPECT_EQ(observation->health.status, "ok");

    // The wait of tab.open itself looks at the new tab while it loads, never at a blank view.
    const std::string slower = server.url("/slower");
    const auto meaningful =
        askAgent(service, model, "tab.open",
                 {{"url", slower}, {"disposition", "new-tab"}, {"wait", "meaningful"}});
    ASSERT_TRUE(meaningful.ok);
    observation = meaningful.result->get<BrowserAgentObservation>();
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(observation->tab.url, slower);
    // Any status but "blank" is accepted here, so the answer may still describe a page that is
    // loading. For the same reason the address is compared on the tab and not on the page.
    EXPECT_NE(observation->health.status, "blank");
    // The events of the whole test are scanned, so this covers the first tab and its wait as well.
    for (const auto& event : model->agentActivityEvents()) {
        EXPECT_NE(event.title, "Page looks empty");
    }
}

// The wait's answer may be read from the page as its load finishes, before the tab reports
// it: it is still the page as its load left it, whatever the page changed on the way.
TEST(BrowserViewModelGui, AWaitedPageIsObservedAsItsLoadLeftIt)
{
    gtk_init();
    LocalHTTPServer server;
    // Replaces both the title and the body. The repeated sentence has 25 characters with its
    // trailing space, so 8 repeats give 200, well above the 150 checked below, while the first
    // body holds just the word "Wait".
    const std::string finished =
        "document.title = 'After'; document.body.innerHTML = '<main><h1>After</h1><p>' + "
        "'The page as it finished. '.repeat(8) + '</p></main>';";
    // Builds a page that starts as "Before" and rewrites itself when the given event reaches its
    // window. DOMContentLoaded is fired at the document but bubbles up to the window, so one
    // listener form serves both events.
    const auto page = [&](const std::string& event, const std::string& extra) {
        return "<!doctype html><title>Before</title><p>Wait</p>" + extra +
               "<script>addEventListener('" + event + "', () => { " + finished +
               " });</script>";
    };
    struct Case {
        const char* path;
        std::string body;
        double delay;
    };
    // The cases move the change relative to the load: during the load event of a quick page, after
    // a response held back for 1.5 seconds, during a load event delayed by an image, and at
    // DOMContentLoaded, which comes before load.
    const std::vector<Case> cases{
        {"/at-load", page("load", ""), 0},
        {"/slow-at-load", page("load", ""), 1.5},
        {"/late-image", page("load", "<img src=\"/late.png\">"), 0},
        {"/at-ready", page("DOMContentLoaded", ""), 0},
    };
    for (const Case& c : cases) {
        server.route(c.path, {200, "text/html; charset=utf-8", c.body, c.delay});
    }
    // The window's load event waits for this image request to end, so "/late-image" shows its
    // "Before" state for about a second after its HTML has arrived.
    server.route("/late.png", {200, "image/png", "", 1.0});
    RealWindow real(startTab(server));
    const auto model = real.window->model;
    ASSERT_TRUE(real.loaded());
    BrowserAgentService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = server.url(c.path);
        // Opened without a wait, so it is the separate tab.wait below that has to catch the load,
        // whether it is still running or already over.
        ASSERT_TRUE(
            askAgent(service, model, "tab.open", {{"url", url}, {"disposition", "new-tab"}}).ok);
        const auto opened = model->focusedTab();
        ASSERT_TRUE(opened);
        const auto waited =
            askAgent(service, model, "tab.wait", {{"id", opened->id.uuidString()}});
        ASSERT_TRUE(waited.ok) << waited.error->message;
        const auto* observation = waited.result->get<BrowserAgentObservation>();
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->page.url, url);
        // "Before" here would mean that the page was read ahead of its own load or ready handler.
        EXPECT_EQ(observation->page.title, "After");
        EXPECT_EQ(observation->health.status, "ok");
        EXPECT_TRUE(observation->page.meaningfulContent);
        EXPECT_GT(observation->page.textLength, 150);
        EXPECT_EQ(observation->navigation.phase, "finished");
    }
}

TEST(BrowserViewModelGui, AFinishWaitingForItsTitleIsReportedForThePageThatFinished)
{
    // The page has no title and keeps its page busy for 4 s right after its load, so the
    // finish waits for a title that does not come; the next page is asked for meanwhile.
    gtk_init();
    LocalHTTPServer server;
    // The zero timeout starts the loop after the load handler has returned, so the load itself can
    // finish. The loop then blocks the page's script thread for 4000 ms. Two copies with separate
    // addresses let each round expect a visit count of exactly 1.
    for (const char* path : {"/busy-1", "/busy-2"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            "<!doctype html><p>busy</p><script>addEventListener('load', () => "
                            "setTimeout(() => { const end = Date.now() + 4000; "
                            "while (Date.now() < end) {} }, 0));</script>"});
    }
    for (const char* path : {"/next-1", "/next-2"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><title>Next ") + path + "</title>"});
    }
    RealWindow real(startTab(server));
    BrowserViewModel& window = *real;
    const UUID tabID = window.focusedTab()->id;
    auto engine = window.engine(tabID);
    auto* controller = dynamic_cast<WebKitTabController*>(engine.get());
    ASSERT_NE(controller, nullptr);
    // Waiting for the start page's visit as well keeps its finish from overlapping with the first
    // busy page.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return !window.focusedTab()->isLoading && visitOf(real, server.url("/start")); },
        30));

    // Both delays, 0.2 and 0.5 seconds, are far shorter than the 4 seconds of blocking, so the
    // next navigation is asked for while the busy page still cannot answer.
    struct Case {
        std::string busy;
        std::string next;
        double secondsAfterFinish;
    };
    for (const Case& c : {Case{"/busy-1", "/next-1", 0.2}, Case{"/busy-2", "/next-2", 0.5}}) {
        SCOPED_TRACE(c.busy);
        const std::string busy = server.url(c.busy);
        const std::string next = server.url(c.next);
        window.navigateActiveTab(*URL::parse(busy));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The controller is asked directly because the tab may go on reading as loading
                // while the finish waits for a title. The phase alone could still belong to the
                // previous page, so the address must match too; it can be null, hence the check
                // before the comparison.
                const char* shown = webkit_web_view_get_uri(controller->webView());
                return controller->navigationPhase() == NavigationPhase::finished && shown &&
                       busy == shown;
            },
            30));
        // The condition is never true, so this simply runs the main loop for the given time, and
        // its false result is expected.
        MainQueue::runUntil([] { return false; }, c.secondsAfterFinish);
        window.navigateActiveTab(*URL::parse(next));
        // While the next page loads the tab reads as loading it.
        bool sawNextSettledEarly = false;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto tab = window.focusedTab();
                // Checked on each pass of the wait, because a tab that read as loaded too early
                // could correct itself and leave no trace by the end. For "/next-1" the sign is
                // that address, not loading, with a title other than "Next /next-1".
                if (tab && tab->url && tab->url->absoluteString() == next && !tab->isLoading &&
                    tab->title != "Next " + c.next) {
                    sawNextSettledEarly = true;
                }
                return tab && !tab->isLoading && tab->title == "Next " + c.next &&
                       visitOf(real, next);
            },
            40));
        EXPECT_FALSE(sawNextSettledEarly) << "the next page read as loaded before it was";
        const auto busyVisit = visitOf(real, busy);
        const auto nextVisit = visitOf(real, next);
        ASSERT_TRUE(busyVisit.has_value()) << "the busy page finished: it is a visit";
        // Without a title of its own, the page is recorded under the server's host. Neither the
        // next page's title nor its address may end up in this visit.
        EXPECT_EQ(busyVisit->title, "127.0.0.1");
        EXPECT_EQ(busyVisit->visitCount, 1);
        ASSERT_TRUE(nextVisit.has_value());
        EXPECT_EQ(nextVisit->title, "Next " + c.next);
        EXPECT_EQ(nextVisit->visitCount, 1);
    }
}

TEST(BrowserViewModelGui, ATabOpenedForAFailingAddressKeepsItsAddressAndIsNoVisit)
{
    gtk_init();
    LocalHTTPServer server;
    RealWindow real(startTab(server));
    const auto model = real.window->model;
    ASSERT_TRUE(real.loaded());
    BrowserAgentService service;

    // A port WebKit refuses without a word, and a port where nothing listens.
    for (const std::string failing :
         {std::string("http://127.0.0.1:9/refused"),
          "http://127.0.0.1:" + std::to_string(closedPort()) + "/refused"}) {
        SCOPED_TRACE(failing);
        model->newTab(*URL::parse(failing));
        const UUID opened = model->focusedTab()->id;
        // Read before the main loop has turned again in this test, so the state must come from
        // newTab itself and not from a later report of the engine.
        EXPECT_TRUE(model->focusedTab()->isLoading) << "loading from the moment it exists";
        // The engine pointer is a temporary, so the controller stays usable only as long as the
        // tab keeps its engine. The tab is left open for the rest of the round.
        auto* controller = dynamic_cast<WebKitTabController*>(model->engine(opened).get());
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The tab's state and the controller's are both required, so the checks below see
                // a failure that has reached the model and not just the engine.
                const auto tab = model->focusedTab();
                return tab && !tab->isLoading && tab->title == "Can't Open Page" &&
                       controller->isShowingErrorPage();
            },
            30))
            << model->focusedTab()->title;
        const Tab tab = *model->focusedTab();
        ASSERT_TRUE(tab.url.has_value());
        // The tab keeps the address that was asked for even though an error page is what it
        // displays, which is also what lets reload try it again.
        EXPECT_EQ(tab.url->absoluteString(), failing);
        EXPECT_EQ(tab.securityState, SecurityState::warning);
        EXPECT_FALSE(visitOf(real, failing).has_value()) << "an error page is no visit";

        // The agent reads the failed address in the tab list and in its observation.
        const auto observed = askAgent(service, model, "page.observe", {{"id", opened.uuidString()}});
        ASSERT_TRUE(observed.ok);
        const auto* observation = observed.result->get<BrowserAgentObservation>();
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->tab.url, failing);
        EXPECT_EQ(observation->page.url, failing);
        EXPECT_EQ(observation->health.status, "navigation_failed");

        // Reload tries the address again, and it fails again.
        const auto failures = [&] { return controller->agentDiagnostics().navigationErrors.size(); };
        // The error page, its title and the finished state are all in place before the reload, so
        // they cannot tell the second failure from the first. A growing number of navigation
        // errors can.
        const std::size_t failedBefore = failures();
        model->reload(false);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const auto shown = model->focusedTab();
                return failures() > failedBefore && shown && !shown->isLoading &&
                       controller->isShowingErrorPage() && shown->title == "Can't Open Page";
            },
            30));
        EXPECT_EQ(model->focusedTab()->url->absoluteString(), failing);
        EXPECT_FALSE(visitOf(real, failing).has_value());
    }
}

TEST(BrowserViewModelGui, AMeaningfulWaitOfTabOpenAnswersForTheNavigationItStarted)
{
    gtk_init();
    LocalHTTPServer server;
    // This start page has a heading in a main element, unlike the one from startTab. An answer
    // given too early would therefore find a page with content and report the wrong one, which the
    // address checks below would catch.
    server.route("/start", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Start</title><main><h1>Start page</h1></main>"});
    for (const char* path : {"/slow-1", "/slow-2"}) {
        server.route(path, {200, "text/html; charset=utf-8",
                            std::string("<!doctype html><title>") + path +
                                "</title><main><h1>The page asked for</h1></main>",
                            1.5});
    }
    RealWindow real(pageTab(server, "/start"));
    const auto model = real.window->model;
    ASSERT_TRUE(real.loaded());
    BrowserAgentService service;
    // The controller is fetched once and used again in the second round, which relies on tab.open
    // without a disposition reusing the focused tab.
    auto* controller =
        dynamic_cast<WebKitTabController*>(model->engine(model->focusedTab()->id).get());
    ASSERT_NE(controller, nullptr);

    // From a page that loaded, and from a navigation that failed.
    const std::string failing = "http://127.0.0.1:" + std::to_string(closedPort()) + "/gone";
    // The paths are std::string so that the comparison below looks at their text and not at
    // pointers.
    for (const std::string path : {"/slow-1", "/slow-2"}) {
        SCOPED_TRACE(path);
        // The first round starts from the loaded start page. The second first drives the tab to an
        // error page and waits for it to settle, so that an old failure is in place when tab.open
        // is asked.
        if (path == "/slow-2") {
            model->navigateActiveTab(*URL::parse(failing));
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    return controller->isShowingErrorPage() && !model->focusedTab()->isLoading;
                },
                30));
        }
        const std::string slow = server.url(path);
        const auto answer = askAgent(service, model, "tab.open", {{"url", slow}, {"wait", "meaningful"}});
        ASSERT_TRUE(answer.ok);
        const auto* observation = answer.result->get<BrowserAgentObservation>();
        ASSERT_NE(observation, nullptr);
        EXPECT_EQ(observation->tab.url, slow);
        EXPECT_EQ(observation->page.url, slow);
        // Each slow page has its own path as its title, so "/slow-2" cannot be mistaken for the
        // page left by the first round.
        EXPECT_EQ(observation->page.title, path);
        // In the second round this also shows that the earlier failed navigation does not colour
        // the answer for the new one.
        EXPECT_EQ(observation->health.status, "ok");
        EXPECT_EQ(observation->navigation.phase, "finished");
    }
}
