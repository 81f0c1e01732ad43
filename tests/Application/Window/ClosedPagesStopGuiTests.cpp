// Nothing of a closed tab's page runs after the close: a page that opens dialogs in a
// loop, with a request after each, requests nothing more once its tab or its window has
// closed while one of its dialogs stood. The engines are real WebKit views; the pages
// come from a test server that logs every request.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cctype>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

enum class Closing { itsTab, itsWindow };

std::vector<std::string> pings(const LocalHTTPServer& server)
{
    std::vector<std::string> found;
    for (const std::string& target : server.requestedTargets()) {
        if (target.rfind("/ping-", 0) == 0) {
            found.push_back(target);
        }
    }
    return found;
}

class ClosedPagesStopGui : public ::testing::TestWithParam<std::tuple<Closing, std::string>> {};

} // namespace

TEST_P(ClosedPagesStopGui, APageInADialogLoopRequestsNothingAfterTheClose)
{
    const auto& [closing, dialog] = GetParam();
    gtk_init();
    LocalHTTPServer server;
    server.route("/loop", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Loop</title><script>"
                           "addEventListener('load', () => setTimeout(() => {"
                           " for (let i = 0; i < 500; i++) { " +
                               dialog +
                               "('step ' + i); fetch('/ping-' + i); } }, 0));</script>"});
    server.route("/other", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Other</title><body>other</body>"});

    auto registry = makeWebKitRegistry();
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    const Tab looping = Tab::fresh(URL::parse(server.url("/loop")));
    WindowHarness window(
        windowOver(registry, BrowserWindowState(UUID(), {TabGroup({other, looping})})));
    window->select(looping.id);
    // The person looks at the looping page: its view is drawn in a shown window, so its
    // dialog comes on screen rather than waiting for its tab to be shown.
    GtkWidget* shown = gtk_window_new();
    {
        auto selected = std::dynamic_pointer_cast<WebKitTabController>(window->engine(looping.id));
        ASSERT_NE(selected, nullptr);
        gtk_window_set_child(GTK_WINDOW(shown), GTK_WIDGET(selected->webView()));
    }
    gtk_window_present(GTK_WINDOW(shown));
    ASSERT_TRUE(window.settleUntil(
        [] { return visibleToplevelNamed(WebKitScriptDialogs::windowName) != nullptr; }, 60))
        << "the page's first dialog never came";
    gtk_window_set_child(GTK_WINDOW(shown), nullptr);
    gtk_window_destroy(GTK_WINDOW(shown));
    ASSERT_TRUE(pings(server).empty());

    // The test keeps the page's view, to hear its process end.
    auto page = std::dynamic_pointer_cast<WebKitTabController>(window->engine(looping.id));
    ASSERT_NE(page, nullptr);
    auto view = GObjectPtr<WebKitWebView>::retain(page->webView());
    page.reset();
    bool processEnded = false;
    g_signal_connect(view.get(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer ended) { *static_cast<bool*>(ended) = true; }),
                     &processEnded);

    switch (closing) {
    case Closing::itsTab: {
        std::optional<bool> closed;
        window->requestClose(looping.id, [&](bool answer) { closed = answer; });
        ASSERT_TRUE(window.settleUntil([&] { return closed.has_value(); }, 30));
        ASSERT_TRUE(*closed);
        break;
    }
    case Closing::itsWindow: {
        std::optional<bool> mayClose;
        window->askPagesToClose([&](bool answer) { mayClose = answer; });
        ASSERT_TRUE(window.settleUntil([&] { return mayClose.has_value(); }, 30));
        ASSERT_TRUE(*mayClose);
        // As the coordinator closes a window: its engines go, then its model.
        registry->removeControllers({other.id, looping.id});
        window.model.reset();
        break;
    }
    }
    MainQueue::runUntil([&] { return processEnded || !pings(server).empty(); }, 60);
    EXPECT_EQ(pings(server), std::vector<std::string>{}) << "the closed page ran on";
    EXPECT_TRUE(processEnded) << "the closed page's process still runs";
    EXPECT_TRUE(MainQueue::runUntil(
        [] { return visibleToplevelNamed(WebKitScriptDialogs::windowName) == nullptr; }, 10))
        << "the page's dialog outlived its tab";

    g_signal_handlers_disconnect_by_data(view.get(), &processEnded);
    window.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(
    EveryDialog, ClosedPagesStopGui,
    ::testing::Combine(::testing::Values(Closing::itsTab, Closing::itsWindow),
                       ::testing::Values(std::string("alert"), std::string("confirm"),
                                         std::string("prompt"))),
    [](const auto& info) {
        const Closing closing = std::get<0>(info.param);
        const std::string& dialog = std::get<1>(info.param);
        std::string name = closing == Closing::itsTab ? "ItsTab" : "ItsWindow";
        name += dialog;
        name[name.size() - dialog.size()] = static_cast<char>(std::toupper(dialog[0]));
        return name;
    });
