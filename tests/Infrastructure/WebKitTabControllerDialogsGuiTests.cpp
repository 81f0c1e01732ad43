// A page's dialog names who asks and stands over its own window: a frame embedded from
// another site is named by its own host; a tab behind another keeps its dialog until shown,
// and a dialog whose tab goes behind another leaves the screen until its tab is back.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

using namespace tavrin;

namespace {

class WebKitTabControllerDialogsGuiTests
    : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        WebKitTabControllerGuiFixture::SetUp();
        server_.route("/page", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>Dialogs</title><body>page</body>"});
    }

    void waitUntilClosed()
    {
        EXPECT_TRUE(MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            5));
    }
};

// The page is at 127.0.0.1; a frame from localhost and the page itself each open an alert,
// and each dialog names who asks.
TEST_F(WebKitTabControllerDialogsGuiTests, AnEmbeddedFramesDialogNamesTheFramesHost)
{
    const std::string localhost = "http://localhost:" + std::to_string(server_.port());
    server_.route("/frame", {200, "text/html; charset=utf-8",
                             "<!doctype html><script>addEventListener('message', () => "
                             "alert('from the frame'));</script>"});
    server_.route("/framed",
                  {200, "text/html; charset=utf-8",
                   "<!doctype html><title>Framed</title><body>"
                   "<iframe id='other' src='" + localhost + "/frame'></iframe></body>"});
    open();
    load(server_.url("/framed"));
    // The page finishes once its frames have loaded.
    ASSERT_EQ(text("document.readyState"), "complete");

    struct Case {
        const char* who;
        std::string script;
        std::string title;
    };
    const Case cases[] = {
        {"a frame of another host",
         "setTimeout(() => document.getElementById('other').contentWindow.postMessage('go', "
         "'*'), 0); 'ok'",
         "localhost says"},
        {"the page itself", "setTimeout(() => alert('from the page'), 0); 'ok'",
         "127.0.0.1 says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        controller_->evaluateAgentJavaScript(c.script, [](auto) {});
        GtkWindow* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(gtk_window_get_title(dialog)), c.title);
        press(dialog, WebKitScriptDialogs::okButtonName);
        waitUntilClosed();
    }
}

// A page whose tab is behind another (its view in no window) that opens a dialog: the
// dialog stands over the window that showed the tab, and names the tab that asks.
TEST_F(WebKitTabControllerDialogsGuiTests, ADialogFromATabBehindAnotherWaitsUntilItsTabIsShown)
{
    WebKitTabController& controller = open();
    load(server_.url("/page"));
    waitForTitle("Dialogs");
    GtkWidget* view = GTK_WIDGET(controller.webView());
    gtk_window_set_child(GTK_WINDOW(window_), nullptr); // another tab is shown
    ASSERT_EQ(gtk_widget_get_root(view), nullptr);
    // Another window of the browser is the active one.
    GtkWidget* other = gtk_window_new();
    gtk_window_present(GTK_WINDOW(other));

    struct Case {
        const char* dialog;
        const char* script;
    };
    for (const Case& c : {Case{"alert", "setTimeout(() => alert('from behind'), 0); 'ok'"},
                          Case{"confirm", "setTimeout(() => confirm('sure?'), 0); 'ok'"}}) {
        SCOPED_TRACE(c.dialog);
        controller.evaluateAgentJavaScript(c.script, [](auto) {});
        // Held with its page while the tab is behind: nothing on screen.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] { return WebKitScriptDialogs::hasDialogWaitingForItsTab(controller.webView()); },
            10));
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_EQ(openDialog(0.2), nullptr) << "the dialog of a tab behind came on screen";
        EXPECT_TRUE(WebKitScriptDialogs::hasOpenDialog(controller.webView()));
        // The tab shown again: its dialog comes, over its own window, naming no tab.
        gtk_window_set_child(GTK_WINDOW(window_), view);
        GtkWindow* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(WebKitScriptDialogs::hasDialogWaitingForItsTab(controller.webView()));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_))
            << "the dialog does not stand over its own window";
        EXPECT_EQ(tavrin::testing::findNamedWidget(GTK_WIDGET(dialog),
                                                   WebKitScriptDialogs::askingTabName),
                  nullptr);
        press(dialog, WebKitScriptDialogs::okButtonName);
        waitUntilClosed();
        gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    }
    gtk_window_destroy(GTK_WINDOW(other));

    // On screen again, its dialog names no tab: the page shown is the one asking.
    gtk_window_set_child(GTK_WINDOW(window_), view);
    controller.evaluateAgentJavaScript("setTimeout(() => alert('shown'), 0); 'ok'", [](auto) {});
    GtkWindow* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_));
    EXPECT_EQ(tavrin::testing::findNamedWidget(GTK_WIDGET(dialog),
                                               WebKitScriptDialogs::askingTabName),
              nullptr);

    // Another tab is shown while the dialog stands (an agent's doing): the dialog leaves
    // the screen and waits for its tab, and comes back with it, naming no tab.
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    EXPECT_TRUE(MainQueue::runUntil(
        [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
        5))
        << "the dialog of a tab gone behind another stays on screen";
    EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(controller.webView()));
    EXPECT_TRUE(WebKitScriptDialogs::hasOpenDialog(controller.webView()));
    gtk_window_set_child(GTK_WINDOW(window_), view);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog did not come back with its tab";
    EXPECT_FALSE(WebKitScriptDialogs::hasDialogWaitingForItsTab(controller.webView()));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_));
    EXPECT_EQ(tavrin::testing::findNamedWidget(GTK_WIDGET(dialog),
                                               WebKitScriptDialogs::askingTabName),
              nullptr);
    press(dialog, WebKitScriptDialogs::okButtonName);
    waitUntilClosed();
}

} // namespace
