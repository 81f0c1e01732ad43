/*
 * Loads pages from a local test server into real WebKit views and tells from an ad element's
 * computed style, and from the requests the server received, whether the blocking rules are in
 * force. Installs and compiles finish asynchronously, so a test starts one, runs the main queue
 * until its completion flag is set, and then loads a page. The installs go into the fixture's
 * content manager, which the views under test are built over. Each load also records its own query
 * string for the request check, so that check has to come before the next load.
 */
#include "Infrastructure/WebKitContentBlocker.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"

#include "Support/JSON.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <webkit/webkit.h>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;
using tavrin::testing::TemporaryDirectory;

namespace {

// GoogleTest builds a new fixture object for every test, so the filter folder, the content manager
// and the load count all start afresh.
class WebKitContentBlockerGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTK has to be initialised before the first web view is built; calling it again for the
        // next test does nothing.
        gtk_init();
        // Both constructors hand their caller a reference of its own, which is why the pointers
        // adopt it here.
        store_ = GObjectPtr<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new((folder_.path() / "filters").c_str()));
        manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    }

    // What an install reported. The error means something only once `done` is true; after a
    // success it stays empty.
    struct Install {
        bool done = false;
        std::optional<WebKitContentBlocker::BlockerError> error;
    };

    // Returns at once, with the install still under way: the caller waits for `done`. The callback
    // holds the state by value through a shared pointer, so the state outlives a test that stops
    // early at a failed assertion.
    std::shared_ptr<Install> install(const std::vector<std::string>& exemptions)
    {
        auto state = std::make_shared<Install>();
        WebKitContentBlocker(store_.get())
            .installDefaultRules(manager_.get(), exemptions, [state](auto error) {
                state->error = std::move(error);
                state->done = true;
            });
        return state;
    }

    // Loads a page in `shown` (else a fresh view over the manager) and answers whether an
    // element with the class "ad-banner" is still displayed.
    bool adBannerVisible(LocalHTTPServer& server, WebKitWebView* shown = nullptr)
    {
        // The tracker's script and pixel are served by the test server itself: the rules
        // match the tracker's host name anywhere in the address, so a path carries it.
        // Each load asks for them under a new query and nothing may be cached, so every
        // fetch that is not blocked reaches the server.
        const std::string load = "?load=" + std::to_string(++loads_);
        // Kept for requestedByLastLoad. The first load of a test uses "?load=1" and the next
        // "?load=2", so a request left over from an earlier load can't pass for one of this load.
        lastLoad_ = load;
        // Registered again on every load because the markup carries that load's query.
        server.route("/page", {200, "text/html",
                               "<html><body><div class='ad-banner'>ad</div><script src='" +
                                   std::string(trackerScript) + load + "'></script><img src='" +
                                   std::string(trackerPixel) + load + "'></body></html>",
                               0, noStore});
        server.route(trackerScript, {200, "text/javascript", "window.tracked = true;", 0, noStore});
        server.route(trackerPixel, {200, "image/gif", "GIF89a", 0, noStore});
        // The content manager is a construct-only property of a web view, so a fresh view must get
        // the fixture's manager here.
        GtkWidget* view = shown ? GTK_WIDGET(g_object_ref(shown))
                                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                                          "user-content-manager", manager_.get(),
                                                          nullptr));
        g_object_ref_sink(view);
        bool loaded = false;
        // The finished event also follows a load that failed, so the flag says that loading has
        // ended, not that it succeeded.
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 *static_cast<bool*>(flag) = true;
                             }
                         }),
                         &loaded);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server.url("/page").c_str());
        // An EXPECT, since GoogleTest's fatal assertions need a function returning void: after a
        // timeout the failure is recorded and the method goes on.
        EXPECT_TRUE(MainQueue::runUntil([&] { return loaded; }, 20));
        struct Answer {
            bool done = false;
            std::string value;
        } answer;
        // A hiding rule changes neither the element nor its class, so the script asks for the
        // computed style, where the rule shows up as "none". The length of -1 says the script ends
        // at its null character.
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view), "getComputedStyle(document.querySelector('.ad-banner')).display",
            -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                // The finish call returns null when the evaluation failed. Otherwise both the
                // value and the string made from it belong to this callback, which releases them.
                if (value) {
                    gchar* text = jsc_value_to_string(value);
                    answer->value = text;
                    g_free(text);
                    g_object_unref(value);
                }
                answer->done = true;
            },
            &answer);
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.done; }, 10));
        // The handler writes to a local variable. A view passed in by a test is loaded again
        // later, and a handler left connected would then write to a stack frame that is gone.
        g_signal_handlers_disconnect_by_data(view, &loaded);
        g_object_unref(view);
        // Only "none" counts as hidden. A plain div gives "block", and a failed evaluation leaves
        // the text empty; both answer true.
        return answer.value != "none";
    }

    // Whether the last page load fetched `path`. WebKit may fetch an uncached image
    // twice, so the check is whether it was asked for at all, not how often.
    bool requestedByLastLoad(const LocalHTTPServer& server, const std::string& path) const
    {
        // Compares the whole target, query included, such as
        // "/img/doubleclick.net/pixel.gif?load=3" after the third load.
        const auto targets = server.requestedTargets();
        return std::find(targets.begin(), targets.end(), path + lastLoad_) != targets.end();
    }

    inline static const std::map<std::string, std::string> noStore{{"Cache-Control", "no-store"}};
    int loads_ = 0;
    std::string lastLoad_;

    static constexpr const char* trackerScript = "/lib/google-analytics.com/analytics.js";
    static constexpr const char* trackerPixel = "/img/doubleclick.net/pixel.gif";

    // Members are destroyed in reverse order, so the store is released before the folder it keeps
    // its filters in.
    TemporaryDirectory folder_;
    GObjectPtr<WebKitUserContentFilterStore> store_;
    GObjectPtr<WebKitUserContentManager> manager_;
};

} // namespace

TEST_F(WebKitContentBlockerGuiTests, BuiltInListCompilesAndHidesAdsUnlessTheSiteIsExempt)
{
    LocalHTTPServer server;
    // The control: with no rules installed the ad shows and both trackers are fetched, so their
    // absence further down is the rules' doing.
    EXPECT_TRUE(adBannerVisible(server));
    EXPECT_TRUE(requestedByLastLoad(server, trackerScript));
    EXPECT_TRUE(requestedByLastLoad(server, trackerPixel));

    auto first = install({});
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->done; }, 30));
    ASSERT_FALSE(first->error) << first->error->description();
    EXPECT_FALSE(adBannerVisible(server));
    EXPECT_FALSE(requestedByLastLoad(server, trackerScript)) << "a blocked script was fetched";
    EXPECT_FALSE(requestedByLastLoad(server, trackerPixel)) << "a blocked image was fetched";

    // The exempt host is the one the test page comes from. The ad can return only if this install
    // replaces the first one's rules, not adds to them.
    auto exempt = install({"127.0.0.1"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return exempt->done; }, 30));
    ASSERT_FALSE(exempt->error);
    EXPECT_TRUE(adBannerVisible(server));
    EXPECT_TRUE(requestedByLastLoad(server, trackerScript));
    EXPECT_TRUE(requestedByLastLoad(server, trackerPixel));
}

TEST_F(WebKitContentBlockerGuiTests, AFailedCompileReportsWebKitsReasonAndKeepsTheInstalledList)
{
    LocalHTTPServer server;
    auto first = install({});
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->done; }, 30));
    ASSERT_FALSE(first->error);

    bool done = false;
    std::optional<WebKitContentBlocker::BlockerError> error;
    // Valid JSON, but a trigger has to be an object, so WebKit refuses to compile it.
    WebKitContentBlocker(store_.get())
        .compile("broken", "[{\"trigger\": 3}]", [&](auto filter, auto failure) {
            EXPECT_FALSE(filter);
            error = failure;
            done = true;
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, 30));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description().empty());
    EXPECT_FALSE(adBannerVisible(server)); // the earlier list still blocks
}

TEST_F(WebKitContentBlockerGuiTests, SwitchingOffMakesAnInstallStillCompilingStale)
{
    LocalHTTPServer server;
    auto pending = install({});
    // The main queue hasn't run since the install began, so its completion is still to come when
    // the rules are removed.
    WebKitContentBlocker::removeAllRules(manager_.get());
    ASSERT_TRUE(MainQueue::runUntil([&] { return pending->done; }, 30));
    // A stale install still calls back, and without an error; what it must not do is apply its
    // rules.
    EXPECT_FALSE(pending->error);
    EXPECT_TRUE(adBannerVisible(server));
}

TEST_F(WebKitContentBlockerGuiTests, OnlyTheNewestOfTwoInstallsApplies)
{
    LocalHTTPServer server;
    auto older = install({});
    // Only the newer install exempts the page's host, so the ad would be hidden if the older list
    // were applied last or alongside it.
    auto newer = install({"127.0.0.1"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return older->done && newer->done; }, 30));
    EXPECT_TRUE(adBannerVisible(server));
}

// Every web view has a content manager of its own: the filters installed into the
// environment's reach the views made before and after, and switching blocking off and on
// again reaches them all.
TEST_F(WebKitContentBlockerGuiTests, EveryViewOfAnEnvironmentFollowsItsInstallsAndRemovals)
{
    LocalHTTPServer server;
    // Built over the fixture's manager, so that install() and removeAllRules act on this
    // environment's views.
    WebKitEnvironment environment(
        GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral()), manager_);
    const auto before = environment.createWebView();
    EXPECT_TRUE(adBannerVisible(server, before.get()));

    auto first = install({});
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->done; }, 30));
    ASSERT_FALSE(first->error);
    const auto after = environment.createWebView();
    const auto popup = environment.createRelatedWebView(after.get());
    // The rows borrow their views from the pointers above; the name tells in a failure message
    // which view it was.
    struct Row {
        const char* name;
        WebKitWebView* view;
    };
    const Row rows[] = {{"a view made before the install", before.get()},
                        {"a view made after it", after.get()},
                        {"a window a page opened", popup.get()}};
    for (const Row& row : rows) {
        EXPECT_FALSE(adBannerVisible(server, row.view)) << row.name;
        EXPECT_FALSE(requestedByLastLoad(server, trackerScript)) << row.name;
    }

    // Nothing is waited for here: the removal must already hold for the very next load.
    WebKitContentBlocker::removeAllRules(manager_.get());
    for (const Row& row : rows) {
        EXPECT_TRUE(adBannerVisible(server, row.view)) << row.name << ", switched off";
    }
    // This view starts with no filters to copy, so it shows below whether a later install reaches
    // views made while blocking was off.
    const auto whileOff = environment.createWebView();
    EXPECT_TRUE(adBannerVisible(server, whileOff.get())) << "a view made while switched off";

    auto again = install({});
    ASSERT_TRUE(MainQueue::runUntil([&] { return again->done; }, 30));
    ASSERT_FALSE(again->error);
    for (const Row& row : rows) {
        EXPECT_FALSE(adBannerVisible(server, row.view)) << row.name << ", switched on again";
    }
    EXPECT_FALSE(adBannerVisible(server, whileOff.get())) << "made while off, switched on again";
    const auto last = environment.createWebView();
    EXPECT_FALSE(adBannerVisible(server, last.get())) << "a view made after switching on again";
    EXPECT_FALSE(requestedByLastLoad(server, trackerPixel));
}
