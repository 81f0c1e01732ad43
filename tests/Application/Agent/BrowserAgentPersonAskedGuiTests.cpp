// An agent's reload or navigation of a tab whose page asks the person something (its own
// confirmation, or "Send the form again?" that a reload of a form's answer raises) is
// answered as asked, never as done: a window model over WebKit engines in a shown window,
// pages served over loopback by a server that counts the forms sent to it.

#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/AgentWindowGuiTest.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>

namespace tavrin {
namespace {

const char* formPage = "<!doctype html><title>Order</title><form method='post' action='/sent'>"
                       "<input name='item' value='book'></form>";
const char* askingPage = "<!doctype html><title>Asks</title><script>"
                         "addEventListener('load', () => setTimeout(() => {"
                         " const ok = confirm('Go on?'); fetch('/after?' + ok); }, 100));"
                         "</script>";

class BrowserAgentPersonAskedGuiTests : public testing::AgentWindowGuiTest {
protected:
    void SetUp() override
    {
        server.route("/form", {200, "text/html; charset=utf-8", formPage});
        server.route("/asks", {200, "text/html; charset=utf-8", askingPage});
        server.route("/other", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>Other</title>other"});
        // Counts the forms sent: an order made twice is what a false "reloading" hides.
        server.fallback([this](const testing::LocalHTTPServer::Request& request) {
            if (request.target.rfind("/sent", 0) == 0 && request.method == "POST") {
                ++formsSent;
                return testing::LocalHTTPServer::Response{
                    200, "text/html; charset=utf-8", "<!doctype html><title>Ordered</title>ok"};
            }
            return testing::LocalHTTPServer::Response{200, "text/plain", "ok"};
        });
    }

    void start(const std::string& path) { AgentWindowGuiTest::start(path, 1000, 700); }

    // A script's text in the first tab.
    using AgentWindowGuiTest::run;
    std::string run(const std::string& script) { return run(firstTab, script); }

    static GtkWindow* openDialog(double seconds = 20)
    {
        GtkWindow* dialog = nullptr;
        MainQueue::runUntil(
            [&] {
                dialog = testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
                return dialog != nullptr;
            },
            seconds);
        return dialog;
    }
    // Presses the dialog's button and waits until no dialog stands.
    static void answer(GtkWindow* dialog, const char* button)
    {
        GtkWidget* pressed = testing::findNamedWidget(GTK_WIDGET(dialog), button);
        ASSERT_NE(pressed, nullptr) << button;
        g_signal_emit_by_name(pressed, "clicked");
        EXPECT_TRUE(MainQueue::runUntil(
            [] { return !testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); }, 10));
    }
    static void settle(double seconds) { MainQueue::runUntil([] { return false; }, seconds); }

    std::atomic<int> formsSent{0};
};

// The tab shows a form's answer; an agent reloads it. The page asks the person whether to
// send the form again, the agent hears that it asks, the person cancels: the form reached
// the server once, and the tab reads the answer it shows.
TEST_F(BrowserAgentPersonAskedGuiTests, AReloadThatAsksToSendAFormAgainIsAnsweredAsAsked)
{
    start("/form");
    ASSERT_EQ(run("document.forms[0].submit(); 'ok'"), "ok");
    waitUntilShows(server.url("/sent"));
    ASSERT_EQ(formsSent.load(), 1);

    struct Case {
        const char* what;
        Params params;
    };
    const Case cases[] = {
        {"the active tab", {}},
        {"the tab by its id", {{"id", firstTab.uuidString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BrowserAgentResponse reloaded = ask("tab.reload", c.params);
        EXPECT_FALSE(reloaded.ok) << "answered as reloading while the person is asked";
        ASSERT_TRUE(reloaded.error.has_value());
        EXPECT_EQ(reloaded.error->code, "page_asks_person");
        EXPECT_EQ(reloaded.error->message, "The person is asked whether to send the page's form "
                                           "again; the tab reloads only if they let it.");
        GtkWindow* question = openDialog();
        ASSERT_NE(question, nullptr) << "the page never asked";
        EXPECT_STREQ(gtk_window_get_title(question), "Send the form again?");

        // A second agent's reload meanwhile is refused, and asks nothing more.
        const BrowserAgentResponse second = ask("tab.reload", {});
        ASSERT_TRUE(second.error.has_value());
        EXPECT_EQ(second.error->code, "page_asks_person");
        EXPECT_EQ(second.error->message, "The person is asked whether to send the page's form "
                                         "again; the tab was not reloaded.");

        answer(question, WebKitScriptDialogs::cancelButtonName);
        // Nothing was sent again, nor asked again.
        settle(1.0);
        EXPECT_EQ(testing::visibleToplevelNamed(WebKitScriptDialogs::windowName), nullptr);
        EXPECT_EQ(formsSent.load(), 1) << "the form was sent again";
        waitUntilShows(server.url("/sent"));
    }

    // Nothing asked: a navigation away answers as it always did.
    const BrowserAgentResponse away = ask("tab.navigate", {{"url", server.url("/other")}});
    ASSERT_TRUE(away.ok) << (away.error ? away.error->code : "");
    waitUntilShows(server.url("/other"));
    EXPECT_EQ(formsSent.load(), 1);
}

// The page's own confirmation stands; an agent reloads or navigates the tab. Nothing is
// done and the agent hears that the page is asking the person; once the person answers,
// the page stays as it was (no load comes late, behind the question).
TEST_F(BrowserAgentPersonAskedGuiTests, ALoadAskedWhileThePagesConfirmationStandsIsRefused)
{
    start("/asks");
    struct Case {
        const char* what;
        std::string method;
        Params params;
        std::string message;
    };
    const Case cases[] = {
        {"reload", "tab.reload", {}, "the tab was not reloaded."},
        {"navigate", "tab.navigate", {{"url", server.url("/other")}}, "the tab was not navigated."},
        {"navigate by id",
         "tab.navigate",
         {{"id", firstTab.uuidString()}, {"url", server.url("/other")}},
         "the tab was not navigated."},
        {"open in the tab", "tab.open", {{"url", server.url("/other")}}, "the address was not opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            // The page asks again once the test reloads it.
            const std::size_t fetched = server.timesRequested("/asks");
            ASSERT_EQ(run("location.reload(); 'ok'"), "ok");
            ASSERT_TRUE(MainQueue::runUntil(
                [&] { return server.timesRequested("/asks") > fetched; }, 20));
        }
        GtkWindow* question = openDialog();
        ASSERT_NE(question, nullptr) << "the page never asked";
        const std::size_t fetchedBefore = server.timesRequested("/asks");
        const std::size_t answersBefore = server.timesRequested("/after");
        const BrowserAgentResponse response = ask(c.method, c.params);
        EXPECT_FALSE(response.ok) << "answered as done while the page asks the person";
        ASSERT_TRUE(response.error.has_value());
        EXPECT_EQ(response.error->code, "page_asks_person");
        EXPECT_EQ(response.error->message,
                  "The page is asking the person (its alert, confirmation or prompt stands); " +
                      c.message);

        answer(question, WebKitScriptDialogs::okButtonName);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return server.timesRequested("/after") > answersBefore; }, 10));
        // A load that waited behind the question would have begun by now.
        settle(1.0);
        EXPECT_FALSE(server.wasRequested("/other")) << "the navigation came after all";
        EXPECT_EQ(server.timesRequested("/asks"), fetchedBefore) << "the reload came after all";
        waitUntilShows(server.url("/asks"));
    }
}

} // namespace
} // namespace tavrin
