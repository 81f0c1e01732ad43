// The spare web view made ahead: the next tab that loads an address takes it, whether its
// blank page has finished or is still starting, and the tab reads only its own page (no
// blank page in its history or its reports, its page's messages reach it); another spare
// follows once that page has loaded; a spare whose process ended, or whose environment
// went, is never handed out.

#include "WebKitTabControllerGuiFixture.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <string>

namespace tavrin {
namespace {

class WebKitTabControllerSpareViewGuiTests : public testing::WebKitTabControllerGuiFixture,
                                             public ::testing::WithParamInterface<bool> {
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
};

// The tab takes the spare once its blank page has finished (true), or at once while its
// process is still starting (false): an agent's tab.open right after the browser starts.
TEST_P(WebKitTabControllerSpareViewGuiTests, TheNextTabTakesTheSpareAndReadsOnlyItsOwnPage)
{
    const bool spareFinished = GetParam();
    servePages();
    environment_->prepareSpareWebView();
    WebKitWebView* spare = environment_->spareWebView();
    ASSERT_NE(spare, nullptr);
    if (spareFinished) {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                const char* uri = webkit_web_view_get_uri(spare);
                return !webkit_web_view_is_loading(spare) && uri &&
                       std::string(uri) == "about:blank";
            },
            30))
            << "the spare's blank page never finished";
    }

    const std::string first = server_.url("/first");
    open(URL::parse(first));
    EXPECT_EQ(controller_->webView(), spare) << "the tab made a view of its own";
    EXPECT_EQ(environment_->spareWebView(), nullptr) << "the spare was handed out twice";
    waitUntilFinished(first);
    waitForTitle("First");

    EXPECT_FALSE(controller_->tab().canGoBack) << "the blank page went into the history";
    EXPECT_EQ(text("String(history.length)"), "1");
    for (const Tab& reported : reported_) {
        EXPECT_TRUE(!reported.url || reported.url->absoluteString() != "about:blank")
            << "the tab reported the spare's blank page";
    }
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
}

INSTANTIATE_TEST_SUITE_P(WhenItIsTaken, WebKitTabControllerSpareViewGuiTests,
                         ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? std::string("BlankPageFinished")
                                               : std::string("ProcessStillStarting");
                         });

class WebKitEnvironmentSpareViewGuiTests : public testing::WebKitTabControllerGuiFixture {};

TEST_F(WebKitEnvironmentSpareViewGuiTests, ASpareWhoseProcessEndedIsNeverHandedOut)
{
    server_.route("/page",
                  {200, "text/html; charset=utf-8", "<!doctype html><title>Page</title><p>text"});
    environment_->prepareSpareWebView();
    // Held here, so that a new view cannot be made at the dropped spare's address.
    const auto spare = GObjectPtr<WebKitWebView>::retain(environment_->spareWebView());
    ASSERT_NE(spare.get(), nullptr);
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return !webkit_web_view_is_loading(spare.get()); }, 30));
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
