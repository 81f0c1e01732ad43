// A page with typed text asks "Leave this page?" on every way a person or an agent closes
// it, whether it is the tab on screen or one behind it, and however long its beforeunload
// handler works before it asks. The engines are real WebKit views; the pages come from a
// test server. Staying keeps the tab and its text.

#include "Application/ScriptDialog.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ClosingPagesGuiTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Ctrl+W, the row's × and an agent's tab.close all ask through one request; the window's
// × and Quit ask every page of the window in turn.
enum class ClosePath { closeTab, closeOtherTabs, closeTabsToRight, closeWindow };
// A shown page has its view in a presented window; one behind has its view in no window and
// another tab selected.
enum class Place { shown, behind };
enum class Handler { quick, slow };

// Both handlers ask only if the textarea holds text, so the test has to type before it closes.
// They differ only in the busy loop, which blocks the page's script and runs before the text is
// looked at.
const char* draftPage(Handler handler)
{
    // The slow handler works two seconds before it asks: far longer than WebKit waits.
    return handler == Handler::quick
               ? "<!doctype html><title>Draft</title><textarea></textarea><script>"
                 "addEventListener('beforeunload', event => {"
                 " if (document.querySelector('textarea').value) {"
                 " event.preventDefault(); event.returnValue = ''; } });</script>"
               : "<!doctype html><title>Draft</title><textarea></textarea><script>"
                 "addEventListener('beforeunload', event => {"
                 " const until = Date.now() + 2000; while (Date.now() < until) {}"
                 " if (document.querySelector('textarea').value) {"
                 " event.preventDefault(); event.returnValue = ''; } });</script>";
}

// The tuple's order is relied on by closeCases and by the std::get calls that build the test
// names.
class ClosingPagesThatAskGui
    : public ::testing::TestWithParam<std::tuple<ClosePath, Place, Handler>> {};

} // namespace

TEST_P(ClosingPagesThatAskGui, ThePageIsAskedAndStayingKeepsIt)
{
    const auto [path, place, handler] = GetParam();
    gtk_init();
    LocalHTTPServer server;
    server.route("/draft", {200, "text/html; charset=utf-8", draftPage(handler)});
    server.route("/other", {200, "text/html; charset=utf-8",
                            "<!doctype html><title>Other</title><body>other</body>"});

    ClosingPagesWindow pages(server, "/other", "/draft");
    auto& window = pages.window;
    const Tab& other = pages.other;
    const Tab& draft = pages.page;
    // Waits for the load to end as well as for the title, since the script below needs the
    // textarea and the close needs the handler in place.
    ASSERT_TRUE(pages.showPage([](const Tab& tab) { return !tab.isLoading && tab.title == "Draft"; }))
        << "the draft never loaded";
    const std::shared_ptr<BrowserEngine>& page = pages.engine;
    // The page on screen is in a window; the one behind another tab is in none.
    GtkWidget* browserWindow = gtk_window_new();
    // The pointer made by the cast ends with this statement; the engine held by pages keeps the
    // controller, and with it the view, in use.
    auto* view = std::dynamic_pointer_cast<WebKitTabController>(page)->webView();
    if (place == Place::shown) {
        gtk_window_set_child(GTK_WINDOW(browserWindow), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(browserWindow));
    }
    // Empty means no answer yet. A failed script stores "failed", so the wait ends at once and the
    // comparison after it reports the failure.
    std::optional<std::string> typed;
    page->evaluateAgentJavaScript("document.querySelector('textarea').value = 'typed'; 'ok'",
                                  [&](Result<std::string> result) {
                                      typed = result.hasValue() ? result.value() : "failed";
                                  });
    ASSERT_TRUE(MainQueue::runUntil([&] { return typed.has_value(); }, 20));
    ASSERT_EQ(*typed, "ok");
    // Done after typing, so the draft is the selected tab until it has its text. With other
    // selected, the group closes have the draft to act on.
    if (place == Place::behind) {
        window->select(other.id);
    }

    // Holds true when the page was kept: both callbacks report whether the close may go on, so
    // their answer is negated. The group closes take no callback and leave it empty.
    std::optional<bool> answered;
    switch (path) {
    case ClosePath::closeTab:
        window->requestClose(draft.id, [&](bool closed) { answered = !closed; });
        break;
    case ClosePath::closeOtherTabs:
        window->closeOtherTabsInFocusedGroup();
        break;
    case ClosePath::closeTabsToRight:
        window->closeTabsToRightInFocusedGroup();
        break;
    case ClosePath::closeWindow:
        window->askPagesToClose([&](bool mayClose) { answered = !mayClose; });
        break;
    }

    GtkWindow* question = nullptr;
    // Also stops when the tab is gone, so a close that never asks fails straight away and not
    // after 60 seconds.
    const bool asked = window.settleUntil(
        [&] {
            question = visibleDialogTitled(ScriptDialog::leaveTitle);
            return question != nullptr || !isOpen(*window, draft.id);
        },
        60);
    // Checked first, because a vanished tab ends the wait with true as well.
    ASSERT_TRUE(isOpen(*window, draft.id)) << "the tab closed without asking";
    ASSERT_TRUE(asked && question) << "the page was never asked";
    // Two seconds of work in the handler must not be taken for a page that is not answering.
    EXPECT_EQ(visibleDialogTitled(ScriptDialog::notAnsweringTitle), nullptr);

    // Staying is the dialog's cancel button, found by widget name so that the test does not depend
    // on its label.
    GtkWidget* stay =
        findNamedWidget(GTK_WIDGET(question), WebKitScriptDialogs::cancelButtonName);
    ASSERT_NE(stay, nullptr);
    // Runs the button's click handlers directly, with no need for pointer or keyboard focus.
    g_signal_emit_by_name(stay, "clicked");
    // Only these two paths passed a callback; waiting on the others would run into the time limit.
    if (path == ClosePath::closeTab || path == ClosePath::closeWindow) {
        ASSERT_TRUE(window.settleUntil([&] { return answered.has_value(); }, 30));
        EXPECT_TRUE(*answered) << "the close went on after Stay";
    }
    // The result is not checked: this only gives the dialog time to go before the tab and its text
    // are looked at.
    window.settleUntil([] { return !visibleDialogTitled(ScriptDialog::leaveTitle); }, 10);
    EXPECT_TRUE(isOpen(*window, draft.id));
    // Cleared so that the next wait cannot be met by the "ok" left from the first script.
    typed.reset();
    page->evaluateAgentJavaScript("document.querySelector('textarea').value",
                                  [&](Result<std::string> result) {
                                      typed = result.hasValue() ? result.value() : "failed";
                                  });
    ASSERT_TRUE(window.settleUntil([&] { return typed.has_value(); }, 20));
    // A reloaded page would have an empty textarea, so this shows that the same document lived on,
    // beyond the tab merely staying in the list.
    EXPECT_EQ(*typed, "typed");

    // The view is taken out first, so that destroying the window does not take down a child the
    // tab's engine still uses.
    if (place == Place::shown) {
        gtk_window_set_child(GTK_WINDOW(browserWindow), nullptr);
    }
    gtk_window_destroy(GTK_WINDOW(browserWindow));
}

// Every path, place and handler, but the group closes, which spare the tab on screen.
std::vector<std::tuple<ClosePath, Place, Handler>> closeCases()
{
    std::vector<std::tuple<ClosePath, Place, Handler>> cases;
    for (ClosePath path : {ClosePath::closeTab, ClosePath::closeOtherTabs,
                           ClosePath::closeTabsToRight, ClosePath::closeWindow}) {
        for (Place place : {Place::shown, Place::behind}) {
            // Four paths, two places and two handlers make 16 cases; the two group closes with the
            // page shown drop 2 x 2 of them, which leaves 12.
            const bool spared = place == Place::shown && (path == ClosePath::closeOtherTabs ||
                                                         path == ClosePath::closeTabsToRight);
            for (Handler handler : {Handler::quick, Handler::slow}) {
                if (!spared) {
                    cases.emplace_back(path, place, handler);
                }
            }
        }
    }
    return cases;
}

// GoogleTest needs unique names of letters, digits and underscores, so each is joined from all
// three values, as in CloseTabBehindSlowHandler.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, ClosingPagesThatAskGui, ::testing::ValuesIn(closeCases()),
    [](const auto& info) {
        const ClosePath path = std::get<0>(info.param);
        const Place place = std::get<1>(info.param);
        const Handler handler = std::get<2>(info.param);
        std::string name;
        switch (path) {
        case ClosePath::closeTab:
            name = "CloseTab";
            break;
        case ClosePath::closeOtherTabs:
            name = "CloseOtherTabs";
            break;
        case ClosePath::closeTabsToRight:
            name = "CloseTabsToRight";
            break;
        case ClosePath::closeWindow:
            name = "CloseWindow";
            break;
        }
        name += place == Place::shown ? "Shown" : "Behind";
        name += handler == Handler::quick ? "QuickHandler" : "SlowHandler";
        return name;
    });
