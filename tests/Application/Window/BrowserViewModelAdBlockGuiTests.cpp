// Ad blocking over the real WebKit profile: one switch for every window of the profile.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The rules match a tracker's host name anywhere in an address, so the test server serves
// the tracker's script under a path that carries it. Nothing may be cached: every fetch
// that is not blocked reaches the server.
class TrackerPages {
public:
    explicit TrackerPages(LocalHTTPServer& server) : server_(server)
    {
        server_.route("/blank", {200, "text/html", "<!doctype html><title>blank</title>"});
        server_.route(trackerScript, {200, "text/javascript", "window.tracked = true;", 0, noStore});
    }

    // Loads a new page that asks for the tracker in the window's focused tab and answers
    // whether the tracker was fetched.
    bool loadFetchesTracker(BrowserViewModel& window)
    {
        const std::string load = "?load=" + std::to_string(++loads_);
        server_.route("/page", {200, "text/html",
                                "<!doctype html><title>page" + load + "</title><script src='" +
                                    std::string(trackerScript) + load + "'></script>",
                                0, noStore});
        const std::string pageURL = server_.url("/page" + load);
        window.navigateActiveTab(URL::parse(pageURL).value());
        const bool loaded = MainQueue::runUntil(
            [&] {
                const auto tab = window.focusedTab();
                return tab && tab->url && tab->url->absoluteString() == pageURL &&
                       !tab->isLoading && tab->title == "page" + load;
            },
            20);
        EXPECT_TRUE(loaded) << "the page did not finish loading";
        const auto targets = server_.requestedTargets();
        return std::find(targets.begin(), targets.end(), std::string(trackerScript) + load) !=
               targets.end();
    }

    static constexpr const char* trackerScript = "/lib/google-analytics.com/analytics.js";

private:
    inline static const std::map<std::string, std::string> noStore{{"Cache-Control", "no-store"}};
    LocalHTTPServer& server_;
    int loads_ = 0;
};

} // namespace

TEST(BrowserViewModelAdBlockGui, BlockingSwitchedOffAndOnInOneWindowBlocksInTheOther)
{
    gtk_init();
    LocalHTTPServer server;
    TrackerPages pages(server);
    auto profile = WebKitBrowserProfile::incognito();
    auto registry = std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    const auto options = [&] {
        return WindowHarnessOptions{
            .windowState = BrowserWindowState(
                UUID(), {TabGroup({Tab::fresh(URL::parse(server.url("/blank")))})}),
            .withLibrary = false,
            .customize = [&](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
            }};
    };
    WindowHarness first(options());
    WindowHarness second(options());
    // The second window's page is shown, as a person would see it.
    GtkWidget* toplevel = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(toplevel), 800, 600);
    gtk_window_set_child(GTK_WINDOW(toplevel), GTK_WIDGET(WebKitTabController::webViewOf(
                                                   *second->engine(second.focusedTab().id))));
    gtk_window_present(GTK_WINDOW(toplevel));

    // The first window's start compiles the real list; the second adopts it. Nobody
    // switched it, so neither window says so.
    int finishedSteps = 0;
    auto counting = registry->contentBlocking().changed.connect([&] { ++finishedSteps; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return finishedSteps > 0; }, 60));
    counting.disconnect();
    ASSERT_TRUE(first->isAdBlockEnabled());
    EXPECT_EQ(first->statusMessage(), "Ready");
    EXPECT_TRUE(second->isAdBlockEnabled());
    EXPECT_EQ(second->statusMessage(), "Ready");

    first->toggleAdBlock();
    EXPECT_FALSE(second->isAdBlockEnabled());
    EXPECT_TRUE(pages.loadFetchesTracker(*second)) << "blocking off still blocked";

    first->toggleAdBlock();
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->isAdBlockEnabled(); }, 60));
    EXPECT_EQ(first->statusMessage(), "AdBlock enabled");
    EXPECT_TRUE(second->isAdBlockEnabled());
    EXPECT_FALSE(pages.loadFetchesTracker(*second)) << "the tracker script was fetched";

    first.model.reset();
    second.model.reset();
    registry->removeAllControllers();
    gtk_window_destroy(GTK_WINDOW(toplevel));
}
