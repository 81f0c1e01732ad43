// The browser's own error page always reads as the failed load it shows: to the tab and to
// agents (its phase stays "failed", with the failure as its last event, and its finish
// carries the error page's own title), never as a page that loaded, even when WebKit
// reports a start of the failed load at that address late (before the error page starts,
// or once it has committed or finished), or passes the page's title on late.

#include "WebKitTabControllerGuiFixture.hpp"

#include <webkit/webkit.h>

#include <ostream>
#include <string>

namespace tavrin {
namespace {

// When WebKit reports one more start at the failed address, with nothing asked for.
enum class LateStart { none, rightAfterTheFailure, onceTheErrorPageCommitted, afterItsFinish };

struct ErrorPageCase {
    const char* name;
    LateStart lateStart;
    // WebKit passes the error page's title on only after the tab has read its finish (a
    // loaded machine): the tab never hears of it.
    bool titlePassedOnLate;

    friend void PrintTo(const ErrorPageCase& row, std::ostream* os) { *os << row.name; }
};

class WebKitTabControllerErrorPageGuiTests
    : public testing::WebKitTabControllerGuiFixture,
      public ::testing::WithParamInterface<ErrorPageCase> {
protected:
    // One more start at the view's address, before anything else the main loop has.
    static void startAgainSoon(WebKitWebView* view)
    {
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer data) -> gboolean {
                g_signal_emit_by_name(data, "load-changed", WEBKIT_LOAD_STARTED);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(view), g_object_unref);
    }

    // Runs before the tab's own handler: once the tab has heard the failure (and put up
    // its error page), a start at the failed address comes before anything else.
    static gboolean startAgainAfterTheFailure(WebKitWebView* view, WebKitLoadEvent, gchar*,
                                              GError*, gpointer)
    {
        startAgainSoon(view);
        g_signal_handlers_disconnect_by_func(view, (gpointer)startAgainAfterTheFailure, nullptr);
        return FALSE;
    }

    // The error page's commit, or its finish, is followed by a start at its address.
    static void startAgainOnceItStands(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitTabControllerErrorPageGuiTests*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || self->failing_ != uri) {
            return;
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->errorPageCommitted_ = true;
        }
        const LateStart when = GetParam().lateStart;
        if ((when == LateStart::onceTheErrorPageCommitted && event == WEBKIT_LOAD_COMMITTED) ||
            (when == LateStart::afterItsFinish && event == WEBKIT_LOAD_FINISHED &&
             self->errorPageCommitted_)) {
            startAgainSoon(view);
            g_signal_handlers_disconnect_by_func(view, (gpointer)startAgainOnceItStands, data);
        }
    }

    static void holdTheTitle(WebKitWebView* view, GParamSpec*, gpointer)
    {
        g_signal_stop_emission_by_name(view, "notify::title");
    }

    std::string failing_;
    bool errorPageCommitted_ = false;
};

TEST_P(WebKitTabControllerErrorPageGuiTests, TheErrorPageReadsAsTheFailedLoad)
{
    const ErrorPageCase& row = GetParam();
    // An address on this machine where nothing listens.
    {
        testing::LocalHTTPServer closed;
        failing_ = closed.url("/missing");
    }
    const std::string failing = failing_;
    // The tab takes the spare, whose handlers run before the tab's own.
    environment_->prepareSpareWebView();
    WebKitWebView* spare = environment_->spareWebView();
    ASSERT_NE(spare, nullptr);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            const char* uri = webkit_web_view_get_uri(spare);
            return !webkit_web_view_is_loading(spare) && uri && std::string(uri) == "about:blank";
        },
        30));
    if (row.lateStart == LateStart::rightAfterTheFailure) {
        g_signal_connect(spare, "load-failed", G_CALLBACK(startAgainAfterTheFailure), nullptr);
    } else if (row.lateStart != LateStart::none) {
        g_signal_connect(spare, "load-changed", G_CALLBACK(startAgainOnceItStands), this);
    }
    if (row.titlePassedOnLate) {
        g_signal_connect(spare, "notify::title", G_CALLBACK(holdTheTitle), nullptr);
    }
    open(URL::parse(failing));
    ASSERT_EQ(controller_->webView(), spare);
    waitUntilFinished(failing);
    // Whatever WebKit reports of the error page from here on.
    settle(0.5);

    EXPECT_TRUE(controller_->isShowingErrorPage());
    EXPECT_EQ(controller_->navigationPhase(), NavigationPhase::failed);
    const BrowserAgentNavigationState state = controller_->agentNavigationState();
    EXPECT_EQ(state.phase, "failed");
    EXPECT_TRUE(state.lastErrorMessage.has_value());
    EXPECT_EQ(controller_->tab().title, "Can't Open Page");
    EXPECT_FALSE(controller_->tab().isLoading);
    for (const auto& message : navigationMessages()) {
        EXPECT_NE(message, "didFinish") << "the error page was reported as a page that loaded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebKitTabControllerErrorPageGuiTests,
    ::testing::Values(ErrorPageCase{"ReportedOnce", LateStart::none, false},
                      ErrorPageCase{"TheFailedLoadStartsAgainLate",
                                    LateStart::rightAfterTheFailure, true},
                      ErrorPageCase{"TheTitleIsPassedOnLate", LateStart::none, true},
                      ErrorPageCase{"AStartOnceTheErrorPageCommitted",
                                    LateStart::onceTheErrorPageCommitted, false},
                      ErrorPageCase{"AStartAfterItsFinish", LateStart::afterItsFinish, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavrin
