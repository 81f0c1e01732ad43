// The spare web view made ahead: the next tab that loads an address takes it, whether its
// blank page has finished or is still starting, and the tab reads only its own page (no
// blank page in its history or its reports, its page's messages reach it); another spare
// follows once that page has loaded; a spare whose process ended, or whose environment
// went, is never handed out.

#include "WebKitTabControllerGuiFixture.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// How far the spare's blank page has come when the next tab takes the view: finished; let go
// to its process and cut short there by the tab's own page; begun in its process, whose
// commit and finish of it the browser hears only after the tab asked for its own page and
// heard that load start (a browser busy for a moment while the process went on); or not at
// all, its process still starting (an agent's tab.open right after the browser starts).
enum class SpareBlankPage { finished, underway, heardOnlyAfterTheTake, processStillStarting };

class WebKitTabControllerSpareViewGuiTests : public testing::WebKitTabControllerGuiFixture,
                                             public ::testing::WithParamInterface<SpareBlankPage> {
protected:
    void servePages()
    {
        server_.route("/first", {200, "text/html; charset=utf-8",
                                 "<!doctype html><title>First</title><p>first page"
                                 "<script>console.error('from the first page')</script>"});
        server_.route("/second", {200, "text/html; charset=utf-8",
                                  "<!doctype html><title>Second</title><p>second"});
    }

    bool heardConsole(const std::string& message) const
    {
        const auto events = controller_->agentDiagnostics().events;
        return std::any_of(events.begin(), events.end(), [&](const auto& event) {
            return event.kind == "console" && event.message.find(message) != std::string::npos;
        });
    }

    // Lets the spare's blank page go on in its process and, before the browser hears
    // anything more of it, makes the tab over the view and asks for the tab's page there.
    static gboolean takeAsTheBlankPageGoesOn(WebKitWebView* view, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<WebKitTabControllerSpareViewGuiTests*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || self->controller_) {
            return FALSE;
        }
        g_signal_handlers_disconnect_by_data(view, data);
        webkit_policy_decision_use(decision);
        if (GetParam() != SpareBlankPage::heardOnlyAfterTheTake) {
            self->take();
            return TRUE;
        }
        // The answer goes to the web process, which starts the blank page; a moment later
        // the browser is busy and hears nothing of it while the process commits and
        // finishes the page. Those reach the browser after the tab took the view and asked
        // for its page.
        g_timeout_add(
            self->delayMilliseconds_,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<WebKitTabControllerSpareViewGuiTests*>(data);
                if (!self->controller_) {
                    g_usleep(self->holdMicroseconds_);
                    self->take();
                }
                return G_SOURCE_REMOVE;
            },
            self);
        return TRUE;
    }

    void take()
    {
        loadEvents_.push_back("the tab takes the view");
        open(URL::parse(firstPage_));
        controller_->navigate(*URL::parse(firstPage_));
    }

    // What the view reported, in order, and at which address.
    static void recordLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        static constexpr const char* names[] = {"started", "redirected", "committed", "finished"};
        const char* uri = webkit_web_view_get_uri(view);
        static_cast<std::vector<std::string>*>(data)->push_back(std::string(names[event]) + " " +
                                                                (uri ? uri : ""));
    }

    // Whether the blank page's commit and finish reached the browser only after the tab
    // took the view, once it had heard the tab's own load start.
    bool blankPageHeardAfterTheTake() const
    {
        const auto taken = std::find(loadEvents_.begin(), loadEvents_.end(),
                                     std::string("the tab takes the view"));
        const auto started = std::find_if(taken, loadEvents_.end(), [](const std::string& event) {
            return event.rfind("started ", 0) == 0;
        });
        return std::find(started, loadEvents_.end(), std::string("committed about:blank")) !=
               loadEvents_.end();
    }

    std::string trace() const
    {
        std::string text;
        for (const std::string& event : loadEvents_) {
            text += "\n  " + event;
        }
        return text;
    }

    // Makes the spare again and forgets the tab of an earlier try.
    void startOver()
    {
        controller_->releaseFocusTracking();
        controller_->stop();
        controller_->callbacks = {};
        controller_.reset();
        gtk_window_destroy(GTK_WINDOW(window_));
        window_ = nullptr;
        reported_.clear();
        loadEvents_.clear();
        // One spare in the browser: another environment's drops any this one has made
        // since, so that the next is made afresh, its blank page still to load.
        WebKitEnvironment::incognito()->prepareSpareWebView();
    }

    std::string firstPage_;
    unsigned delayMilliseconds_ = 0;
    gulong holdMicroseconds_ = 0;
    std::vector<std::string> loadEvents_;
};

TEST_P(WebKitTabControllerSpareViewGuiTests, TheNextTabTakesTheSpareAndReadsOnlyItsOwnPage)
{
    servePages();
    const std::string first = server_.url("/first");
    firstPage_ = first;
    environment_->prepareSpareWebView();
    WebKitWebView* spare = environment_->spareWebView();
    ASSERT_NE(spare, nullptr);
    if (GetParam() == SpareBlankPage::underway) {
        g_signal_connect(spare, "decide-policy", G_CALLBACK(takeAsTheBlankPageGoesOn), this);
        ASSERT_TRUE(MainQueue::runUntil([&] { return controller_ != nullptr; }, 30))
            << "the spare's blank page never went to its process";
    } else if (GetParam() == SpareBlankPage::heardOnlyAfterTheTake) {
        // How long the process takes to load the blank page varies: a busy machine may need
        // a longer pause, or another try, before the page has loaded unheard.
        // The pause before the browser is busy: one that let the blank page be heard
        // before the take was too long, one that left the process no time to begin it too
        // short.
        delayMilliseconds_ = 10;
        constexpr int attempts = 12;
        for (int attempt = 0;; ++attempt) {
            holdMicroseconds_ = (400 + 50 * attempt) * 1000;
            g_signal_connect(spare, "load-changed", G_CALLBACK(recordLoad), &loadEvents_);
            g_signal_connect(spare, "decide-policy", G_CALLBACK(takeAsTheBlankPageGoesOn), this);
            ASSERT_TRUE(MainQueue::runUntil([&] { return controller_ != nullptr; }, 30))
                << "the spare's blank page never went to its process";
            ASSERT_TRUE(MainQueue::runUntil(
                [&] { return blankPageHeardAfterTheTake() || !controller_->tab().isLoading; }, 20));
            if (blankPageHeardAfterTheTake()) {
                break;
            }
            ASSERT_LT(attempt + 1, attempts)
                << "the blank page was always heard before the take:" << trace();
            const bool heardBefore = loadEvents_.front() != "the tab takes the view";
            delayMilliseconds_ = heardBefore ? delayMilliseconds_ * 2 / 3 : delayMilliseconds_ + 4;
            startOver();
            environment_->prepareSpareWebView();
            spare = environment_->spareWebView();
            ASSERT_NE(spare, nullptr);
        }
    } else if (GetParam() == SpareBlankPage::finished) {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const char* uri = webkit_web_view_get_uri(spare);
                return !webkit_web_view_is_loading(spare) && uri &&
                       std::string(uri) == "about:blank";
            },
            30))
            << "the spare's blank page never finished";
    }

    if (!controller_) {
        open(URL::parse(first));
    }
    EXPECT_EQ(controller_->webView(), spare) << "the tab made a view of its own";
    EXPECT_EQ(environment_->spareWebView(), nullptr) << "the spare was handed out twice";
    waitUntilFinished(first);
    waitForTitle("First");

    EXPECT_FALSE(controller_->tab().canGoBack) << "the blank page went into the history";
    EXPECT_EQ(text("String(history.length)"), "1");
    for (const Tab& reported : reported_) {
        EXPECT_TRUE(!reported.url || reported.url->absoluteString() != "about:blank")
            << "the tab reported the spare's blank page";
        EXPECT_NE(reported.title, "Can't Open Page") << "the tab showed an error page";
    }
    EXPECT_FALSE(controller_->isShowingErrorPage());
    EXPECT_EQ(controller_->navigationPhase(), NavigationPhase::finished);
    EXPECT_TRUE(server_.wasRequested("/first"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return heardConsole("from the first page"); }, 10))
        << "the page's messages did not reach its tab";

    // Its history is the tab's own from here on.
    const std::string second = server_.url("/second");
    load(second);
    EXPECT_TRUE(controller_->tab().canGoBack);
    controller_->goBack();
    waitUntilFinished(first);
    EXPECT_FALSE(controller_->tab().canGoBack);

    // Another spare follows for the tab after this one.
    EXPECT_TRUE(MainQueue::runUntil([&] { return environment_->spareWebView() != nullptr; }, 20))
        << "no spare was made after the first was taken";
    EXPECT_NE(environment_->spareWebView(), spare);
    if (HasFailure() && !loadEvents_.empty()) {
        std::fprintf(stderr, "what the view reported:%s\n", trace().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(WhenItIsTaken, WebKitTabControllerSpareViewGuiTests,
                         ::testing::Values(SpareBlankPage::finished, SpareBlankPage::underway,
                                           SpareBlankPage::heardOnlyAfterTheTake,
                                           SpareBlankPage::processStillStarting),
                         [](const auto& info) {
                             switch (info.param) {
                             case SpareBlankPage::finished:
                                 return std::string("BlankPageFinished");
                             case SpareBlankPage::underway:
                                 return std::string("BlankPageUnderway");
                             case SpareBlankPage::heardOnlyAfterTheTake:
                                 return std::string("BlankPageHeardOnlyAfterTheTake");
                             case SpareBlankPage::processStillStarting:
                                 break;
                             }
                             return std::string("ProcessStillStarting");
                         });

class WebKitEnvironmentSpareViewGuiTests : public testing::WebKitTabControllerGuiFixture {
protected:
    void TearDown() override
    {
        for (GtkWidget* window : windows_) {
            gtk_window_destroy(GTK_WINDOW(window));
        }
        WebKitTabControllerGuiFixture::TearDown();
    }

    std::vector<GtkWidget*> windows_;
};

TEST_F(WebKitEnvironmentSpareViewGuiTests, ASpareWhoseProcessEndedIsNeverHandedOut)
{
    server_.route("/page",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Page</title><p>text"});
    environment_->prepareSpareWebView();
    // Held here, so that a new view cannot be made at the dropped spare's address.
    const auto spare = GObjectPtr<WebKitWebView>::retain(environment_->spareWebView());
    ASSERT_NE(spare.get(), nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !webkit_web_view_is_loading(spare.get()); }, 30));
    webkit_web_view_terminate_web_process(spare.get());
    ASSERT_TRUE(MainQueue::runUntil([&] { return environment_->spareWebView() == nullptr; }, 10))
        << "a spare without its process stayed on offer";

    const std::string page = server_.url("/page");
    open(URL::parse(page));
    EXPECT_NE(controller_->webView(), spare.get());
    waitUntilFinished(page);
    waitForTitle("Page");
}

// At start the spare waits for the first page: its process starting beside that page's
// held the first paint back.
TEST_F(WebKitEnvironmentSpareViewGuiTests, TheSpareForAfterALoadComesOnlyOnceThePageHasLoaded)
{
    server_.route("/page",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Page</title><p>text"});
    const std::string page = server_.url("/page");
    open(URL::parse(page));
    environment_->prepareSpareWebViewOnceLoaded(controller_->webView());
    EXPECT_EQ(environment_->spareWebView(), nullptr) << "made beside the page's load";
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
            // Never while the page is still loading.
            if (environment_->spareWebView() != nullptr) {
                EXPECT_FALSE(webkit_web_view_is_loading(controller_->webView()))
                    << "made while the page was loading";
                return true;
            }
            return false;
        },
        30))
        << "no spare after the page had loaded";
}

// At start the first page's process is already starting when an agent's new tab asks for
// a view (before any spare): that one tab loads in it rather than start a process of its
// own beside it. The two share it as a page and its popup do (closing one never ends the
// other's page), and at quit neither reads as crashed.
TEST_F(WebKitEnvironmentSpareViewGuiTests, TheOneTabAskedForWhileTheFirstPageStartsSharesItsProcess)
{
    for (const char* name : {"first", "second", "third"}) {
        server_.route(std::string("/") + name,
                      {200, "text/html; charset=utf-8",
                       std::string("<!doctype html><title>") + name + "</title><p>" + name});
    }
    // Made as the browser's start makes its first tab, whose load waits for the start.
    open(URL::parse(server_.url("/first")));
    WebKitTabController::startPendingInitialLoads();
    ASSERT_EQ(environment_->spareWebView(), nullptr);
    const auto tabFor = [&](const char* name) {
        auto tab = WebKitTabController::create(
            Tab::fresh(URL::parse(server_.url(std::string("/") + name))), environment_);
        GtkWidget* window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(tab->webView()));
        gtk_window_present(GTK_WINDOW(window));
        windows_.push_back(window);
        return tab;
    };
    const auto second = tabFor("second");
    const auto third = tabFor("third");
    waitForTitle("first");
    for (const auto& tab : {second, third}) {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return !tab->tab().isLoading &&
                       tab->tab().title == (tab == second ? "second" : "third");
            },
            20))
            << "a tab made at start did not load its page";
    }
    // The process is theirs together: neither is ended for the other's tab alone.
    EXPECT_TRUE(WebKitEnvironment::sharesWebProcess(controller_->webView()));
    EXPECT_TRUE(WebKitEnvironment::sharesWebProcess(second->webView()));
    EXPECT_FALSE(WebKitEnvironment::sharesWebProcess(third->webView()));

    // The browser quits: the first page's end is the second's too, and neither is a crash.
    controller_->endPage();
    EXPECT_TRUE(MainQueue::runUntil([&] { return second->hasCrashed(); }, 10))
        << "the second tab started a process of its own";
    EXPECT_TRUE(WebKitEnvironment::wasWebProcessEnded(second->webView()));
    EXPECT_NE(second->navigationPhase(), NavigationPhase::crashed);
    EXPECT_EQ(second->tab().title, "second");
    settle(0.5);
    EXPECT_FALSE(third->hasCrashed()) << "a later tab shared the first page's process too";
    for (const auto& tab : {second, third}) {
        tab->stop();
        tab->callbacks = {};
    }
}

// The tab made over the starting one (an agent's new tab right after the start) shares the
// starting page's process, and its page loads first there: the starting page, not shown,
// waits for it. It waits no longer than the other page's load, its own tab being shown, a
// load asked for in it, the other tab's close, or a few seconds.
struct FirstPageYieldCase {
    const char* name;
    bool firstShown;
    double yieldSeconds;
    double secondDelay; // before the other tab's page is answered
    enum class Then { nothing, showFirst, loadInFirst, closeSecond } then;
    bool firstBeforeSecond; // the first tab's page commits before the other page loads

    friend void PrintTo(const FirstPageYieldCase& row, std::ostream* os) { *os << row.name; }
};

class WebKitEnvironmentFirstPageYieldGuiTests
    : public WebKitEnvironmentSpareViewGuiTests,
      public ::testing::WithParamInterface<FirstPageYieldCase> {
protected:
    void TearDown() override
    {
        WebKitTabController::firstLoadYieldSeconds = savedYieldSeconds_;
        WebKitEnvironmentSpareViewGuiTests::TearDown();
    }

    const double savedYieldSeconds_ = WebKitTabController::firstLoadYieldSeconds;
    testing::LocalHTTPServer slow_;
};

TEST_P(WebKitEnvironmentFirstPageYieldGuiTests, TheStartingPageLetsTheSharingTabLoadFirst)
{
    using Then = FirstPageYieldCase::Then;
    const FirstPageYieldCase& row = GetParam();
    WebKitTabController::firstLoadYieldSeconds = row.yieldSeconds;
    for (const char* name : {"first", "third"}) {
        server_.route(std::string("/") + name,
                      {200, "text/html; charset=utf-8",
                       std::string("<!doctype html><title>") + name + "</title><p>" + name});
    }
    slow_.route("/second", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>second</title><p>second", row.secondDelay});

    // What WebKit did, in order: a page of the first tab committed, the second's loaded.
    std::vector<std::string> events;
    const auto record = +[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* events = static_cast<std::vector<std::string>*>(data);
        const std::string uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
        const std::string path = uri.substr(std::min(uri.rfind('/'), uri.size()));
        if (event == WEBKIT_LOAD_COMMITTED && path != "/second") {
            events->push_back(path + " committed");
        } else if (event == WEBKIT_LOAD_FINISHED && path == "/second") {
            events->push_back("/second loaded");
        }
    };
    const auto position = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };

    // The first tab as the start makes it; not shown once the other tab comes over it.
    open(URL::parse(server_.url("/first")));
    g_signal_connect(controller_->webView(), "load-changed", G_CALLBACK(record), &events);
    WebKitTabController::startPendingInitialLoads();
    if (!row.firstShown) {
        gtk_widget_set_visible(GTK_WIDGET(controller_->webView()), FALSE);
    }
    auto second =
        WebKitTabController::create(Tab::fresh(URL::parse(slow_.url("/second"))), environment_);
    g_signal_connect(second->webView(), "load-changed", G_CALLBACK(record), &events);
    GtkWidget* secondWindow = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(secondWindow), GTK_WIDGET(second->webView()));
    gtk_window_present(GTK_WINDOW(secondWindow));
    windows_.push_back(secondWindow);

    if (row.then != Then::nothing) {
        // The other page was asked for: the first one waits meanwhile.
        ASSERT_TRUE(MainQueue::runUntil([&] { return slow_.wasRequested("/second"); }, 20));
        settle(0.3);
        ASSERT_FALSE(server_.wasRequested("/first")) << "the starting page did not wait";
        switch (row.then) {
        case Then::showFirst:
            gtk_widget_set_visible(GTK_WIDGET(controller_->webView()), TRUE);
            break;
        case Then::loadInFirst:
            controller_->navigate(*URL::parse(server_.url("/third")));
            break;
        case Then::closeSecond:
            second->stop();
            second->callbacks = {};
            second.reset();
            gtk_window_destroy(GTK_WINDOW(secondWindow));
            windows_.pop_back();
            break;
        case Then::nothing:
            break;
        }
    }

    const std::string firstPage = row.then == Then::loadInFirst ? "/third" : "/first";
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return position(firstPage + " committed") < std::ssize(events); }, 20))
        << "the first tab's page never loaded";
    if (row.firstBeforeSecond) {
        EXPECT_LT(position(firstPage + " committed"), position("/second loaded"));
    } else {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return position("/second loaded") < std::ssize(events); }, 20));
        EXPECT_LT(position("/second loaded"), position(firstPage + " committed"))
            << "the starting page loaded before the tab that shares its process";
    }
    waitForTitle(firstPage.substr(1));
    if (second) {
        second->stop();
        second->callbacks = {};
    }
}

using Then = FirstPageYieldCase::Then;
INSTANTIATE_TEST_SUITE_P(
    Cases, WebKitEnvironmentFirstPageYieldGuiTests,
    ::testing::Values(
        FirstPageYieldCase{"NotShownWaitsForTheOtherPage", false, 30, 0.6, Then::nothing, false},
        FirstPageYieldCase{"ShownLoadsAtOnce", true, 30, 8, Then::nothing, true},
        FirstPageYieldCase{"WaitsAFewSecondsAtMost", false, 1, 8, Then::nothing, true},
        FirstPageYieldCase{"ShownMeanwhileLoadsAtOnce", false, 30, 8, Then::showFirst, true},
        FirstPageYieldCase{"ALoadAskedForMeanwhileGoesAtOnce", false, 30, 8, Then::loadInFirst,
                           true},
        FirstPageYieldCase{"TheOtherTabClosedMeanwhile", false, 30, 8, Then::closeSecond, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebKitEnvironmentSpareViewGuiTests, OneSpareInTheBrowserAndNoneOfAnEnvironmentThatWent)
{
    auto other = WebKitEnvironment::incognito();
    environment_->prepareSpareWebView();
    ASSERT_NE(environment_->spareWebView(), nullptr);
    // Making one for another environment drops the first: one spare process at most.
    other->prepareSpareWebView();
    EXPECT_EQ(environment_->spareWebView(), nullptr);
    EXPECT_NE(other->spareWebView(), nullptr);
    // The spare's handlers call into its environment: it goes with it.
    other.reset();
    EXPECT_EQ(environment_->spareWebView(), nullptr);
    environment_->prepareSpareWebView();
    EXPECT_NE(environment_->spareWebView(), nullptr);
    // A tab of the other environment, made after the spare was taken and remade, never
    // gets a spare it does not own.
    auto third = WebKitEnvironment::incognito();
    EXPECT_EQ(third->takeSpareWebView().get(), nullptr);
    EXPECT_NE(environment_->spareWebView(), nullptr);
}

} // namespace
} // namespace tavrin
