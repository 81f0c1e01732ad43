#include "Infrastructure/WebKitTabController.hpp"

#include "Application/ScriptDialog.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;

namespace {

const char* pageA =
    "<!doctype html><title>Page A</title><body><a id='next' href='/b'>next</a></body>";
const char* pageB = "<!doctype html><title>Page B</title>"
                    "<link rel='icon' sizes='16x16' href='/small.png'>"
                    "<link rel='apple-touch-icon' href='/touch.png'>"
                    "<link rel='mask-icon' href='/mask.svg'><body>B</body>";

// An address on this machine where nothing listens.
int closedPort()
{
    LocalHTTPServer server;
    return server.port();
}

class WebKitTabControllerGuiTests : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        WebKitTabControllerGuiFixture::SetUp();
        server_.route("/a", {200, "text/html; charset=utf-8", pageA});
        server_.route("/b", {200, "text/html; charset=utf-8", pageB});
    }
};

TEST_F(WebKitTabControllerGuiTests, LoadsPagesAndMirrorsTitleAddressHistoryAndIcon)
{
    WebKitTabController& controller = open();
    EXPECT_EQ(controller.agentNavigationState().phase, "idle");

    const std::string a = server_.url("/a");
    controller.navigate(*URL::parse(a));
    // The command reports the tab before anything loads.
    ASSERT_FALSE(reported_.empty());
    EXPECT_TRUE(reported_.front().isLoading);
    EXPECT_EQ(reported_.front().title, "127.0.0.1");
    EXPECT_EQ(reported_.front().securityState, SecurityState::local);
    EXPECT_EQ(controller.agentNavigationState().lastEvent, "navigate");
    waitUntilFinished(a);
    waitForTitle("Page A");
    EXPECT_FALSE(controller.tab().canGoBack);

    const std::string b = server_.url("/b");
    load(b);
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller.tab().faviconURL.has_value(); }, 10));
    EXPECT_EQ(controller.tab().faviconURL->absoluteString(), server_.url("/touch.png"));
    waitForTitle("Page B");
    EXPECT_TRUE(controller.tab().canGoBack);
    EXPECT_FALSE(controller.tab().canGoForward);

    controller.goBack();
    waitUntilFinished(a);
    waitForTitle("Page A");
    EXPECT_FALSE(controller.tab().canGoBack);
    EXPECT_TRUE(controller.tab().canGoForward);
    // Page A has no icon link: the site's own icon address stands in.
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller.tab().faviconURL.has_value(); }, 10));
    EXPECT_EQ(controller.tab().faviconURL->absoluteString(), server_.url("/favicon.ico"));

    controller.goForward();
    waitUntilFinished(b);
    controller.reload();
    EXPECT_TRUE(controller.tab().isLoading);
    waitUntilFinished(b);

    EXPECT_EQ(navigationMessages(),
              (std::vector<std::string>{"navigate", "didStartProvisionalNavigation", "didFinish",
                                        "navigate", "didStartProvisionalNavigation", "didFinish",
                                        "goBack", "didStartProvisionalNavigation", "didFinish",
                                        "goForward", "didStartProvisionalNavigation", "didFinish",
                                        "reload", "didStartProvisionalNavigation", "didFinish"}));
    EXPECT_EQ(controller.agentNavigationState().phase, "finished");
    // Every report went out after its change, with the tab as it then stood.
    EXPECT_EQ(reported_.back(), controller.tab());
}

TEST_F(WebKitTabControllerGuiTests, APageLeftWhileItsIconsLoadComesBackFinished)
{
    // The icons answer late: the page is left for A while they still load, and going
    // forward brings it back from WebKit's page cache with those loads cut short.
    server_.route("/slow", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Slow icons</title>"
                            "<link rel='icon' href='/slow-icon.png'>"
                            "<link rel='apple-touch-icon' href='/slow-touch.png'><body>S</body>"});
    server_.route("/slow-icon.png", {.status = 404, .contentType = "text/plain", .delaySeconds = 3});
    server_.route("/slow-touch.png", {.status = 404, .contentType = "text/plain", .delaySeconds = 3});
    WebKitTabController& controller = open();
    const std::string a = server_.url("/a");
    const std::string slow = server_.url("/slow");
    load(a);
    load(slow);
    controller.goBack();
    waitUntilFinished(a);
    controller.goForward();
    waitUntilFinished(slow);
    EXPECT_EQ(controller.agentNavigationState().phase, "finished");
    EXPECT_EQ(controller.tab().title, "Slow icons");
    EXPECT_FALSE(controller.tab().isLoading);
}

TEST_F(WebKitTabControllerGuiTests, HistoryMovesWithoutHistoryOnlyCorrectTheFlags)
{
    WebKitTabController& controller = open();
    controller.goBack();
    controller.goForward();
    ASSERT_EQ(reported_.size(), 2u);
    EXPECT_FALSE(reported_[0].canGoBack);
    EXPECT_FALSE(reported_[1].canGoForward);
    EXPECT_FALSE(controller.tab().isLoading);
    EXPECT_TRUE(navigationMessages().empty());
}

// A page asked for while the tab's earlier load still looked up its server: the earlier
// load's failure, reported once the new load has started, never puts its error page in
// place of the page asked for, whatever it failed with.
TEST_F(WebKitTabControllerGuiTests, TheLateFailureOfAReplacedLoadNeverTakesThePlaceOfTheNewOne)
{
    struct Case {
        const char* what;
        GQuark domain;
        int code;
    };
    const Case cases[] = {
        {"an address lookup that failed", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND},
        {"a connection that failed", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED},
    };
    WebKitTabController& controller = open();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/asked" + std::to_string(++number);
        server_.route(path, {.body = "<!doctype html><title>Asked for</title><p>here</p>",
                             .delaySeconds = 0.5});
        const std::string asked = server_.url(path);
        controller.navigate(*URL::parse(asked));
        // The new load has started when the earlier one's failure comes.
        const auto started = [&] {
            const auto& events = controller.agentDiagnostics().events;
            return std::count_if(events.begin(), events.end(), [&](const auto& event) {
                return event.message == "didStartProvisionalNavigation" && event.url == asked;
            });
        };
        ASSERT_TRUE(MainQueue::runUntil([&] { return started() == 1; }, 10));
        GError* error = g_error_new_literal(c.domain, c.code, "the earlier load failed");
        gboolean handled = FALSE;
        g_signal_emit_by_name(controller.webView(), "load-failed", WEBKIT_LOAD_STARTED,
                              "https://earlier.invalid/", error, &handled);
        g_error_free(error);
        waitUntilFinished(asked);
        waitForTitle("Asked for");
        EXPECT_EQ(controller.tab().url->absoluteString(), asked);
        EXPECT_EQ(text("document.title"), "Asked for");
        // The earlier failure is kept among the diagnostics.
        const auto messages = navigationMessages();
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "didFailProvisionalNavigation: the earlier load failed"),
                  messages.end());
    }
}

TEST_F(WebKitTabControllerGuiTests,
       AFailedHttpsLoadShowsTheErrorPageAtTheFailingAddressAndStaysWarning)
{
    WebKitTabController& controller = open();
    const std::string failing =
        "https://127.0.0.1:" + std::to_string(closedPort()) + "/a/b?x=1&y=2";
    controller.navigate(*URL::parse(failing));
    const auto failedReport = [&] {
        return std::find_if(reported_.begin(), reported_.end(),
                            [](const Tab& tab) { return tab.title == "Can\u2019t Open Page"; });
    };
    ASSERT_TRUE(MainQueue::runUntil([&] { return failedReport() != reported_.end(); }, 20));
    waitUntilFinished(failing);
    waitForTitle("Can't Open Page");

    // The error page finished at the failing address, and from the failure on the
    // https address never reads as secure, not even while the error page loads.
    EXPECT_EQ(controller.tab().securityState, SecurityState::warning);
    for (auto report = failedReport(); report != reported_.end(); ++report) {
        EXPECT_EQ(report->securityState, SecurityState::warning) << report->title;
        EXPECT_EQ(report->url->absoluteString(), failing);
    }
    const auto links = evaluate(
        "Array.from(document.querySelectorAll('a')).map(a => a.getAttribute('href')).join(' ')");
    ASSERT_TRUE(links.hasValue());
    EXPECT_EQ(links.value(), failing + " tavrin://open?url=" +
                                 percentEncode(failing, PercentEncodingSet::queryValue) +
                                 "&disposition=active");
    EXPECT_EQ(evaluate("document.querySelector('code').textContent").value(), failing);

    const auto diagnostics = controller.agentDiagnostics();
    ASSERT_EQ(diagnostics.navigationErrors.size(), 1u);
    EXPECT_EQ(diagnostics.navigationErrors[0].message.rfind("didFailProvisionalNavigation: ", 0),
              0u);
    EXPECT_TRUE(diagnostics.navigationErrors[0].domain.has_value());
    // The error page shows the failure and leaves it standing.
    const auto navigation = controller.agentNavigationState();
    EXPECT_EQ(navigation.phase, "failed");
    EXPECT_EQ(navigation.lastErrorMessage, diagnostics.navigationErrors[0].message);
}

TEST_F(WebKitTabControllerGuiTests, ACrashedPageIsReportedUntilTheNextLoadStarts)
{
    WebKitTabController& controller = open();
    const std::string a = server_.url("/a");
    load(a);
    webkit_web_view_terminate_web_process(controller.webView());
    ASSERT_TRUE(MainQueue::runUntil([&] { return controller.hasCrashed(); }, 10));
    EXPECT_EQ(controller.tab().title, "Page crashed");
    EXPECT_EQ(controller.tab().securityState, SecurityState::warning);
    EXPECT_EQ(controller.tab().url->absoluteString(), a);
    const auto state = controller.agentNavigationState();
    EXPECT_EQ(state.phase, "crashed");
    EXPECT_TRUE(state.crashed);
    EXPECT_EQ(state.lastErrorMessage, "webContentProcessDidTerminate");

    controller.reload();
    waitUntilFinished(a);
    EXPECT_FALSE(controller.agentNavigationState().crashed);
    waitForTitle("Page A");
}

// A tab closed while its page waits on an alert takes the alert with it.
TEST_F(WebKitTabControllerGuiTests, APageDialogEndsWithItsTab)
{
    WebKitTabController& controller = open();
    load(server_.url("/a"));
    webkit_web_view_evaluate_javascript(controller.webView(),
                                        "setTimeout(() => alert('Still here'), 0)", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(MainQueue::runUntil(
        [] { return tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
        10));
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    controller_->releaseFocusTracking();
    controller_.reset();
    EXPECT_TRUE(MainQueue::runUntil(
        [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
        10));
}

// A page with text typed in and a beforeunload handler has the person answer "Leave this
// page?" before its tab closes or the browser loads another address in it. Staying keeps
// the tab as the page that stayed; a page without a handler closes at once.
TEST_F(WebKitTabControllerGuiTests, APageThatAsksBeforeItIsLeftHasThePersonAnswer)
{
    server_.route("/ask", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Draft</title><textarea></textarea><script>"
                           "addEventListener('beforeunload', event => {"
                           " if (document.querySelector('textarea').value) {"
                           " event.preventDefault(); event.returnValue = ''; } });</script>"});
    WebKitTabController& controller = open();
    const std::string asking = server_.url("/ask");
    const std::string other = server_.url("/b");
    const auto leaveQuestion = [] {
        GtkWindow* dialog = nullptr;
        MainQueue::runUntil(
            [&] {
                dialog = tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
                return dialog != nullptr;
            },
            10);
        return dialog;
    };
    const auto press = [](GtkWindow* dialog, const char* name) {
        GtkWidget* button = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), name);
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button, "clicked");
    };

    // Nothing typed, nothing to ask: the page may close.
    load(asking);
    std::optional<bool> mayClose;
    controller.askToClose([&](bool answer) { mayClose = answer; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return mayClose.has_value(); }, 10));
    EXPECT_TRUE(*mayClose);
    EXPECT_EQ(tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName), nullptr);

    ASSERT_EQ(text("document.querySelector('textarea').value = 'typed'; 'ok'"), "ok");
    struct Case {
        const char* button;
        bool mayClose;
    };
    for (const Case& c : {Case{WebKitScriptDialogs::cancelButtonName, false},
                          Case{WebKitScriptDialogs::okButtonName, true}}) {
        SCOPED_TRACE(c.button);
        mayClose.reset();
        controller.askToClose([&](bool answer) { mayClose = answer; });
        GtkWindow* dialog = leaveQuestion();
        ASSERT_NE(dialog, nullptr) << "the page was not asked";
        EXPECT_STREQ(gtk_window_get_title(dialog), "Leave this page?");
        // The person takes their time: the tab waits for the answer.
        settle(WebKitTabController::closeAnswerSeconds + 0.5);
        EXPECT_FALSE(mayClose.has_value());
        press(dialog, c.button);
        ASSERT_TRUE(MainQueue::runUntil([&] { return mayClose.has_value(); }, 10));
        EXPECT_EQ(*mayClose, c.mayClose);
        MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            5);
    }

    // Staying on the page leaves the tab reading the page that stayed, whatever started
    // the leave.
    struct Leave {
        const char* what;
        std::function<void()> start;
    };
    const Leave leaves[] = {
        {"a typed address", [&] { controller.navigate(*URL::parse(other)); }},
        {"a reload", [&] { controller.reload(); }},
        {"a forced reload", [&] { controller.forceReload(); }},
        {"a history move", [&] { controller.goBack(); }},
        {"the page's own navigation",
         [&] { controller.evaluateAgentJavaScript("location.href = '/b'", [](auto) {}); }},
    };
    // The history move needs a page before this one.
    ASSERT_EQ(text("document.querySelector('textarea').value = ''; 'ok'"), "ok");
    load(other);
    load(asking);
    ASSERT_EQ(text("document.querySelector('textarea').value = 'typed'; 'ok'"), "ok");
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.what);
        leave.start();
        GtkWindow* dialog = leaveQuestion();
        ASSERT_NE(dialog, nullptr) << "the page was not asked";
        press(dialog, WebKitScriptDialogs::cancelButtonName);
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return !controller.tab().isLoading && controller.tab().url &&
                       controller.tab().url->absoluteString() == asking &&
                       !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
            },
            5))
            << (controller.tab().url ? controller.tab().url->absoluteString() : "no address")
            << (controller.tab().isLoading ? " loading" : "");
        EXPECT_EQ(controller.tab().title, "Draft");
        EXPECT_TRUE(controller.tab().canGoBack);
        EXPECT_FALSE(controller.tab().canGoForward);
        settle(0.5);
        EXPECT_EQ(controller.tab().url->absoluteString(), asking);
        EXPECT_FALSE(controller.tab().isLoading);
    }
    // Leaving it loads the address.
    controller.navigate(*URL::parse(other));
    GtkWindow* dialog = leaveQuestion();
    ASSERT_NE(dialog, nullptr);
    press(dialog, WebKitScriptDialogs::okButtonName);
    waitUntilFinished(other);
}

// A page that never says whether it may close (its handler never returns) is closed only
// when the person chooses to: "The page is not answering" offers Close and Wait, and Wait
// asks again later, unless the page answers meanwhile.
TEST_F(WebKitTabControllerGuiTests, APageThatNeverAnswersIsClosedOnlyByThePersonsChoice)
{
    server_.route("/hang", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Hang</title><script>"
                            "addEventListener('beforeunload', () => { for (;;) {} });</script>"});
    WebKitTabController& controller = open();
    load(server_.url("/hang"));
    std::optional<bool> mayClose;
    controller.askToClose([&](bool answer) { mayClose = answer; });
    for (const char* button : {WebKitScriptDialogs::cancelButtonName,
                               WebKitScriptDialogs::okButtonName}) {
        SCOPED_TRACE(button);
        GtkWindow* dialog = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                dialog = tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
                return dialog != nullptr || mayClose.has_value();
            },
            30));
        ASSERT_FALSE(mayClose.has_value()) << "the page was closed without asking";
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(dialog), ScriptDialog::notAnsweringTitle);
        press(dialog, button);
        ASSERT_TRUE(MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            10));
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return mayClose.has_value(); }, 10));
    EXPECT_TRUE(*mayClose);
    webkit_web_view_terminate_web_process(controller.webView());
}

TEST_F(WebKitTabControllerGuiTests, CountsVisibleMatchesFindsAndZoomsWithinLimits)
{
    server_.route("/text", {200, "text/html; charset=utf-8",
                            "<!doctype html><body><p>AAaa and Aa</p><textarea>aa</textarea>"
                            "<script>var x = 'aa';</script><input value='aa'></body>"});
    WebKitTabController& controller = open();
    load(server_.url("/text"));

    std::optional<std::int64_t> blank;
    controller.countMatches(" \n ", [&](std::int64_t count) { blank = count; });
    EXPECT_EQ(blank, 0); // answered before the call returns

    struct Case {
        std::string needle;
        std::int64_t expected;
    };
    for (const Case& c : {Case{"aa", 3}, Case{"AA", 3}, Case{"a", 7}, Case{"\"quote\\", 0}}) {
        std::optional<std::int64_t> count;
        controller.countMatches(c.needle, [&](std::int64_t value) { count = value; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return count.has_value(); }, 10));
        EXPECT_EQ(*count, c.expected) << c.needle;
    }

    std::vector<bool> found;
    controller.find("and", false, [&](bool result) { found.push_back(result); });
    controller.find("and", false, [&](bool result) { found.push_back(result); });
    controller.find("zebra", true, [&](bool result) { found.push_back(result); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return found.size() == 3; }, 10));
    EXPECT_EQ(found, (std::vector<bool>{true, true, false}));
    controller.finishFind();

    webkit_web_view_set_zoom_level(controller.webView(), 2.95);
    controller.zoomIn(0.1);
    EXPECT_DOUBLE_EQ(controller.zoomFactor(), 3.0);
    webkit_web_view_set_zoom_level(controller.webView(), 0.55);
    controller.zoomOut(0.1);
    EXPECT_DOUBLE_EQ(controller.zoomFactor(), 0.5);
    controller.resetZoom();
    controller.zoomIn(0.1);
    EXPECT_DOUBLE_EQ(controller.zoomFactor(), 1.1);
}

TEST_F(WebKitTabControllerGuiTests, AgentScriptsAnswerTextOrTheirError)
{
    open();
    load(server_.url("/a"));
    struct Case {
        std::string script;
        std::string expected;
    };
    for (const Case& c :
         {Case{"'x' + document.title", "xPage A"}, Case{"1 + 2", "3"}, Case{"undefined", ""},
          Case{"({a: [1, true, null]})", "{\"a\":[1,true,null]}"},
          Case{"window.fromAgent = 5; 'ok'", "ok"}, Case{"window.fromAgent", "5"}}) {
        const auto result = evaluate(c.script);
        ASSERT_TRUE(result.hasValue()) << c.script;
        EXPECT_EQ(result.value(), c.expected) << c.script;
    }
    for (const std::string script : {"throw new Error('boom')", "this is not javascript"}) {
        const auto result = evaluate(script);
        ASSERT_FALSE(result.hasValue()) << script;
        EXPECT_THROW(result.value(), ScriptEvaluationError) << script;
    }
}

TEST_F(WebKitTabControllerGuiTests, PageContentCannotRouteOrLaunchWithoutAGestureButTheBrowserCan)
{
    // Each frame asks for one address on its own, so no request replaces another.
    server_.route(
        "/frame",
        {200, "text/html; charset=utf-8",
         "<script>location.href = 'tavrin://open?url=https%3A%2F%2Fevil.example';</script>"});
    server_.route(
        "/redirecting",
        {200, "text/html; charset=utf-8",
         "<!doctype html><title>R</title>"
         "<iframe src='/frame'></iframe><iframe src='x-tavrin-test:frame'></iframe>"
         "<script>setTimeout(() => { location.href = 'x-tavrin-test:page'; }, 0);</script>"});
    WebKitTabController& controller = open();
    load(server_.url("/redirecting"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return server_.wasRequested("/frame"); }, 10));
    MainQueue::runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(routed_.empty());
    EXPECT_TRUE(external_.empty());
    const std::size_t reportsBefore = reported_.size();

    const URL typed = *URL::parse("tavrin://open?url=https%3A%2F%2Fexample.com&disposition=active");
    controller.navigate(typed);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !routed_.empty(); }, 10));
    EXPECT_EQ(routed_, std::vector<URL>{typed});

    const URL external = *URL::parse("x-tavrin-test:typed");
    controller.navigate(external);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !external_.empty(); }, 10));
    EXPECT_EQ(external_.front(), std::make_pair(external, false)); // nothing handles the scheme
    EXPECT_EQ(navigationMessages().back(), "openExternalURL");
    // Addresses handed on never load here: the tab still shows its page, not a load
    // that never ends.
    EXPECT_EQ(reported_.size(), reportsBefore);
    EXPECT_FALSE(controller.tab().isLoading);
    EXPECT_EQ(controller.tab().url->absoluteString(), server_.url("/redirecting"));
}

TEST_F(WebKitTabControllerGuiTests, ARedirectOfATypedAddressLaunchesButNeverRoutes)
{
    // The address for another application stands for mailto: and the like; nothing on
    // this machine handles it, so it is reported as not opened.
    const auto redirect = [](const std::string& location) {
        return LocalHTTPServer::Response{302, "text/html", "", 0, {{"Location", location}}};
    };
    server_.route("/to-app", redirect("x-tavrin-test:redirected"));
    server_.route("/to-router", redirect("tavrin://open?url=https%3A%2F%2Fevil.example"));
    WebKitTabController& controller = open();
    const std::string a = server_.url("/a");
    load(a);

    controller.navigate(*URL::parse(server_.url("/to-app")));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !external_.empty(); }, 10));
    EXPECT_EQ(external_, (std::vector<std::pair<URL, bool>>{
                             {*URL::parse("x-tavrin-test:redirected"), false}}));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !controller.tab().isLoading; }, 10));

    // The server chose the browser address, not the person: the tab shows why the
    // address it was asked for did not open.
    const std::string typed = server_.url("/to-router");
    controller.navigate(*URL::parse(typed));
    waitUntilFinished(typed);
    waitForTitle("Can't Open Page");
    EXPECT_TRUE(routed_.empty());
    EXPECT_EQ(controller.tab().securityState, SecurityState::warning);
    EXPECT_NE(text("document.body.textContent").find("tavrin://open"), std::string::npos);

    // A reload is the browser's load too.
    server_.route("/c", {200, "text/html", "<!doctype html><title>C</title>"});
    const std::string c = server_.url("/c");
    load(c);
    server_.route("/c", redirect("x-tavrin-test:reloaded"));
    controller.reload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return external_.size() == 2; }, 10));
    EXPECT_EQ(external_.back().first.absoluteString(), "x-tavrin-test:reloaded");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !controller.tab().isLoading; }, 10));

    // A page's own load that a server redirects the same way leaves nothing.
    // Its own script moves on as it loads, so the test waits for the page to stand rather
    // than for a finished phase the next move may overtake.
    server_.route("/page-goes", {200, "text/html",
                                 "<script>setTimeout(() => { location.href = '/to-router'; }, 0);"
                                 "setTimeout(() => { location.href = '/to-app'; }, 300);</script>"});
    const std::string pageGoes = server_.url("/page-goes");
    controller.navigate(*URL::parse(pageGoes));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return controller.tab().url && controller.tab().url->absoluteString() == pageGoes &&
                   !controller.tab().isLoading;
        },
        20));
    MainQueue::runUntil([] { return false; }, 1.0);
    EXPECT_TRUE(routed_.empty());
    EXPECT_EQ(external_.size(), 2u);
    EXPECT_EQ(controller.tab().url->absoluteString(), pageGoes);
}

TEST_F(WebKitTabControllerGuiTests, APageTickingItsTitleIsReportedAtMostOnceASecond)
{
    server_.route("/ticking", {200, "text/html; charset=utf-8",
                               "<!doctype html><title>tick 0</title><script>"
                               "let n = 0; const timer = setInterval(() => {"
                               "document.title = 'tick ' + (++n); if (n === 20) clearInterval(timer);"
                               "}, 100);</script>"});
    WebKitTabController& controller = open();
    const std::string ticking = server_.url("/ticking");
    load(ticking);
    const std::size_t reportsAtFinish = reported_.size();
    // 20 changes over two seconds; the last one is reported once its second is up.
    waitForTitle("tick 20");
    MainQueue::runUntil([] { return false; }, 1.2);
    std::size_t titleReports = 0;
    for (std::size_t i = reportsAtFinish; i < reported_.size(); ++i) {
        titleReports += reported_[i].title != reported_[i - 1].title;
    }
    EXPECT_LE(titleReports, 4u);
    EXPECT_GE(titleReports, 2u);
    EXPECT_EQ(controller.tab().title, "tick 20");
}

TEST_F(WebKitTabControllerGuiTests, AutofillFillsOnlyThePageOfTheAuthenticatedOrigin)
{
    server_.route(
        "/login",
        {200, "text/html; charset=utf-8",
         "<!doctype html><body><input id='outside' type='text'><form>"
         "<input id='hidden' type='text' style='display:none'>"
         "<input id='user' type='email'><input id='pass' type='password'></form></body>"});
    WebKitTabController& controller = open();
    const std::string login = server_.url("/login");
    load(login);
    const std::string fields = "['outside', 'hidden', 'user', 'pass'].map(id => "
                               "document.getElementById(id).value).join('|')";

    controller.autofillPasswordForm("ann", "s3cret \"x\"", "https://example.com");
    controller.autofillPasswordForm("ann", "s3cret \"x\"",
                                    server_.url("/").substr(0, 16)); // another port
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(text(fields), "|||");

    controller.autofillPasswordForm("ann", "s3cret \"x\"", *URL::parse(login)->origin());
    ASSERT_TRUE(MainQueue::runUntil([&] { return text(fields) != "|||"; }, 10));
    EXPECT_EQ(text(fields), "||ann|s3cret \"x\"");
    EXPECT_EQ(text("document.activeElement.id"), "pass");
}

TEST_F(WebKitTabControllerGuiTests, AutofillFillsWhatThePageShows)
{
    struct Case {
        std::string body;
        std::string expected; // the values of #user and #pass, where the page has them
    };
    const Case cases[] = {
        {"<input id='pass' type='password'>", "pw"},
        {"<input id='user'><input id='pass' type='password' style='visibility:hidden'>", "|"},
        {"<input id='pass' type='password'><input id='user' type='search'>", "ann|pw"},
        {"<input id='user' type='checkbox'><input id='pass' type='PASSWORD'>", "on|pw"},
    };
    WebKitTabController& controller = open();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "/form" + std::to_string(i);
        server_.route(path, {200, "text/html; charset=utf-8",
                             "<!doctype html><body>" + cases[i].body + "</body>"});
        load(server_.url(path));
        controller.autofillPasswordForm("ann", "pw", *URL::parse(server_.url(path))->origin());
        const std::string values =
            "['user', 'pass'].filter(id => document.getElementById(id)).map(id => "
            "document.getElementById(id).value).join('|')";
        MainQueue::runUntil([&] { return text(values) == cases[i].expected; }, 2);
        EXPECT_EQ(text(values), cases[i].expected) << cases[i].body;
    }
}

TEST_F(WebKitTabControllerGuiTests,
       ATabWithoutAnAddressLoadsNothingAndReportsFocusChangesByTheirRule)
{
    WebKitTabController& controller = open();
    EXPECT_EQ(webkit_web_view_get_uri(controller.webView()), nullptr);
    EXPECT_FALSE(controller.tab().isLoading);

    std::vector<std::pair<bool, bool>> reports; // focus, with a descriptor
    controller.callbacks.onEditableFocusChanged =
        [&](const UUID& tabID, bool focused,
            const std::optional<WebEditableFocusDescriptor>& descriptor) {
            EXPECT_EQ(tabID, controller.tab().id);
            reports.emplace_back(focused, descriptor.has_value());
        };
    const WebEditableFocusDescriptor field(std::string("input"), std::nullopt, std::nullopt,
                                           std::nullopt, std::string("text"), {0, 1}, false);
    controller.setEditableFocus(false, std::nullopt); // nothing changed: silent
    controller.setEditableFocus(true, field);
    controller.setEditableFocus(true, field);        // each new field is reported
    controller.setEditableFocus(true, std::nullopt); // same state, nothing new: silent
    controller.setEditableFocus(false, std::nullopt);
    controller.setEditableFocus(false, std::nullopt); // a loss is reported once
    controller.setEditableFocus(false, field);        // reported, without the descriptor
    EXPECT_EQ(reports, (std::vector<std::pair<bool, bool>>{
                           {true, true}, {true, true}, {false, false}, {false, false}}));
    EXPECT_FALSE(controller.hasEditableFocus());

    std::vector<bool> fullscreen;
    controller.callbacks.onElementFullscreenChanged = [&](const UUID&, bool active) {
        fullscreen.push_back(active);
    };
    controller.setElementFullscreenActive(true);
    controller.setElementFullscreenActive(true);
    controller.setElementFullscreenActive(false);
    EXPECT_EQ(fullscreen, (std::vector<bool>{true, false}));

    controller.releaseFocusTracking();
    controller.releaseFocusTracking();
    EXPECT_FALSE(environment_->isTabRegistered(controller.tab().id));
}

TEST_F(WebKitTabControllerGuiTests, ATabMadeForAFailingAddressLoadsFromTheStartAndFailsAtThatAddress)
{
    // A port WebKit gives up without naming a failure, and a port where nothing listens.
    for (const std::string failing :
         {std::string("http://127.0.0.1:9/refused"),
          "http://127.0.0.1:" + std::to_string(closedPort()) + "/refused"}) {
        SCOPED_TRACE(failing);
        if (controller_) {
            TearDown();
            controller_.reset();
            window_ = nullptr;
            reported_.clear();
        }
        WebKitTabController& controller = open(URL::parse(failing));
        // Loading from the moment it exists, before its load has had a turn to start.
        EXPECT_TRUE(controller.tab().isLoading);
        EXPECT_EQ(controller.agentNavigationState().phase, "loading");
        EXPECT_FALSE(controller.hasLoadedPage()) << "only the view's empty document so far";

        waitUntilFinished(failing);
        waitForTitle("Can't Open Page");
        EXPECT_EQ(controller.tab().securityState, SecurityState::warning);
        EXPECT_EQ(controller.agentNavigationState().phase, "failed");
        // The error page itself stands at the failed address and names it.
        EXPECT_EQ(text("location.href"), failing);
        EXPECT_EQ(text("document.querySelector('code').textContent"), failing);
        for (const Tab& report : reported_) {
            EXPECT_EQ(report.url->absoluteString(), failing) << report.title;
        }
        // One load, from its start to its error page: once the tab reads done, it stays so.
        const auto done = std::ranges::find_if(reported_, [](const Tab& tab) { return !tab.isLoading; });
        ASSERT_NE(done, reported_.end());
        EXPECT_TRUE(std::all_of(done, reported_.end(), [](const Tab& tab) { return !tab.isLoading; }))
            << "read loading again after it had failed";
        EXPECT_TRUE(controller.hasLoadedPage()) << "the error page is its page";
    }
}

TEST_F(WebKitTabControllerGuiTests, APageWhoseLoadGoesOnShowsItsTitleAndIsThereOnceCommitted)
{
    // The image holds the load until the test ends (the server's end cuts its wait short):
    // however long a loaded machine takes to show the title, the load still goes on.
    server_.route("/held.png", {200, "image/png", "", 600.0});
    server_.route("/held", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Held page</title><body><p>Words</p>"
                            "<img src='/held.png'></body>"});
    WebKitTabController& controller = open(URL::parse(server_.url("/held")));
    EXPECT_FALSE(controller.hasLoadedPage());
    EXPECT_TRUE(MainQueue::runUntil([&] { return controller.tab().title == "Held page"; }, 60))
        << "the title is still " << controller.tab().title;
    EXPECT_TRUE(controller.tab().isLoading) << "the load had ended: the test proves nothing";
    EXPECT_TRUE(controller.hasLoadedPage());
    EXPECT_EQ(text("document.title"), "Held page");
}

// A finished load is reported with its page's title as soon as WebKit passes the title on,
// even while the page's own scripts keep it from answering anything (the document asked for
// its title answers only after them); a page without a title is reported with its host once
// its document answers.
TEST_F(WebKitTabControllerGuiTests, AFinishedLoadIsReportedWithItsTitleWhileThePageIsStillBusy)
{
    // Only the title itself may end the wait for it here.
    const double limit = std::exchange(WebKitTabController::finishTitleWaitSeconds, 600.0);
    struct Restore {
        double limit;
        ~Restore() { WebKitTabController::finishTitleWaitSeconds = limit; }
    } restore{limit};
    // Spins once its load has finished: no script of the browser's runs in it again.
    const std::string busyAfterLoad =
        "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, 0));</script>";
    struct Case {
        const char* name;
        std::string body;
        std::string title;
        bool staysBusy;
    };
    const std::vector<Case> cases = {
        {"/busy-named", "<!doctype html><title>Busy page</title>" + busyAfterLoad, "Busy page",
         true},
        {"/busy-scripted",
         "<!doctype html><script>document.title = 'Named by its script';</script>" + busyAfterLoad,
         "Named by its script", true},
        {"/idle-named", "<!doctype html><title>Idle page</title><p>words</p>", "Idle page", false},
        {"/untitled", "<!doctype html><p>no title</p>", "127.0.0.1", false},
    };
    WebKitTabController& controller = open();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server_.route(test.name, {200, "text/html; charset=utf-8", test.body});
        const std::string url = server_.url(test.name);
        controller.navigate(*URL::parse(url));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                return !controller.tab().isLoading && controller.tab().url &&
                       controller.tab().url->absoluteString() == url;
            },
            30))
            << "the finished load was never reported";
        EXPECT_EQ(controller.tab().title, test.title);
        // The finish is reported with its title: never with the host first.
        for (const Tab& report : reported_) {
            if (!report.isLoading && report.url && report.url->absoluteString() == url) {
                EXPECT_EQ(report.title, test.title);
            }
        }
        if (test.staysBusy) {
            // The next page needs a process that answers.
            webkit_web_view_terminate_web_process(controller.webView());
        }
    }
}

} // namespace
