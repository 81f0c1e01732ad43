// Ctrl+W pressed through the X server on a page that answers and on a page whose
// "Leave this page?" handler never ends: the first closes without a question of the
// browser's own; the second gets "The page is not answering", and Close ends its web
// process. Either way the window has the keyboard again, and the next Ctrl+W acts at once.

#include "Application/ScriptDialog.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ClosingPagesGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

// Runs the same close twice, each round in a freshly built window of three tabs with the page
// under test in the middle. Each round waits for the window, the pages and the keyboard to be
// ready, sends a real key chord, then polls the main loop for either a question or a closed tab.
// The silent round also answers the question and waits for the web process to end. Both rounds
// finish with a second chord, which must take the tab count from two to one, and with a teardown
// that lets the next round start afresh.
class CloseChordOnSilentPagesGuiTests : public testing::WindowChordsGuiTest {};

TEST_F(CloseChordOnSilentPagesGuiTests, OnlyASilentPageIsAskedAboutAndTheNextChordActsAtOnce)
{
    // xdotool types into whichever window has the keyboard, so no chord is sent unless this check
    // passes.
    if (!testing::onOwnDisplay()) {
        return;
    }
    server.route("/ordinary", {200, "text/html; charset=utf-8",
                               "<!doctype html><title>Page</title>"
                               "<body style='margin:0;height:100vh'><p>text"});
    // The endless loop holds the page's script thread, so the handler never returns an answer to
    // the close.
    server.route("/hung", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Page</title>"
                           "<body style='margin:0;height:100vh'><p>text<script>"
                           "addEventListener('beforeunload', () => { for (;;) {} });</script>"});
    // Serves /first and /last, the neighbours that remain once the middle tab has closed.
    server.fallback([](const testing::LocalHTTPServer::Request& request) {
        return testing::LocalHTTPServer::Response{
            .body = "<!doctype html><title>Other " + request.target +
                    "</title><body style='margin:0;height:100vh'><p>other"};
    });
    struct Case {
        const char* name;
        const char* path;
        bool silent;
    };
    for (const Case& c : {Case{"an ordinary page", "/ordinary", false},
                          Case{"a page whose handler never ends", "/hung", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<Tab> tabs{Tab::fresh(URL::parse(server.url("/first"))),
                              Tab::fresh(URL::parse(server.url(c.path))),
                              Tab::fresh(URL::parse(server.url("/last")))};
        // The id is kept apart from the tab, so later lookups can tell whether that tab is still
        // open.
        const UUID closed = tabs[1].id;
        BrowserWindowState state(UUID(), {TabGroup(tabs, closed)});
        makeHarness(std::move(state));
        presentRoot(*harness, 1180, 760, true);
        window->present();
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
        ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded(); }, 30));

        const std::shared_ptr<BrowserEngine> engine = (*harness)->engine(closed);
        ASSERT_NE(engine, nullptr);
        // A reference of the test's own keeps the view object valid after its tab closes, for the
        // watch below.
        GObjectPtr<WebKitWebView> view =
            GObjectPtr<WebKitWebView>::retain(WebKitTabController::webViewOf(*engine));
        ASSERT_NE(view.get(), nullptr);
        // The watch starts before the chord, so a process that ends early in the close is still
        // noticed.
        const testing::WebProcessEndWatch processEnd(view.get());

        // The keyboard in the page, as a person's click puts it.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // A click needs a mapped widget with a real size; a view not yet laid out would
                // give it nowhere to land.
                return gtk_widget_get_mapped(GTK_WIDGET(view.get())) &&
                       gtk_widget_get_width(GTK_WIDGET(view.get())) > 100;
            },
            20));
        clickInto(GTK_WIDGET(view.get()));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The focus may sit on the view itself or on a widget inside it, and either counts
                // as the page having the keyboard.
                Gtk::Widget* focus = window->get_focus();
                return focus && (focus->gobj() == GTK_WIDGET(view.get()) ||
                                 gtk_widget_is_ancestor(focus->gobj(), GTK_WIDGET(view.get())));
            },
            10));

        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
        bool wasAsked = false;
        GtkWindow* question = nullptr;
        // The result is dropped because both outcomes end the wait; the checks below tell them
        // apart. wasAsked stays true once a question has been seen, even if the tab closes in the
        // same pass.
        MainQueue::runUntil(
            [&] {
                question = testing::visibleDialogTitled(ScriptDialog::notAnsweringTitle);
                wasAsked = wasAsked || question != nullptr;
                return question != nullptr || !testing::isOpen(**harness, closed);
            },
            60);
        if (!c.silent) {
            EXPECT_FALSE(wasAsked) << "a page that answers was taken for a silent one";
        } else {
            ASSERT_NE(question, nullptr) << "the silent page was never asked about";
            // A person answers the question once it has the keyboard (a key, or the click
            // that gives it the keyboard).
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    // Looked up again on each pass, so the pointer used below belongs to the
                    // dialog visible now.
                    question = testing::visibleDialogTitled(ScriptDialog::notAnsweringTitle);
                    return question && gtk_window_is_active(question);
                },
                20))
                << "the question never took the keyboard";
            GtkWidget* close =
                testing::findNamedWidget(GTK_WIDGET(question), WebKitScriptDialogs::okButtonName);
            ASSERT_NE(close, nullptr);
            // Emitting the signal runs the button's handlers without depending on the pointer's
            // position.
            g_signal_emit_by_name(close, "clicked");
        }
        EXPECT_TRUE(MainQueue::runUntil([&] { return !testing::isOpen(**harness, closed); }, 20))
            << "the tab never closed";
        ASSERT_EQ(tabCount(), 2u);
        if (c.silent) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return processEnd.ended(); }, 10))
                << "the closed page's web process runs on";
        }

        // The window has the keyboard again: the next chord acts at once.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                // Both conditions matter: a chord sent while the question still showed could go to
                // the dialog instead of the window.
                return window->is_active() &&
                       !testing::visibleDialogTitled(ScriptDialog::notAnsweringTitle);
            },
            10))
            << "the window never had the keyboard back";
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return tabCount() == 1; }, 20))
            << "the next Ctrl+W closed no tab; the status says: "
            << (*harness)->statusMessage();

        // The loop builds a new harness each round, so this one is taken down by hand. The model
        // goes first, since it is reached through the harness.
        RootViewGuiTest::TearDown();
        harness->model.reset();
        harness.reset();
        registry->removeAllControllers();
    }
}

} // namespace
} // namespace tavrin
