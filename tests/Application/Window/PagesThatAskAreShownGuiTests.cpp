// A page's alert, confirmation or prompt from a tab behind another shows that tab in its
// pane as the dialog comes on screen, so that the person sees the page that asks; the
// keyboard stays in the pane the person uses. One page's dialog stands at a time: a second
// waits until the first is answered, and a dialog ends with its tab or its window, the
// next waiting one then coming on screen. An agent that shows another tab meanwhile is
// obeyed, and the dialog names its own. The engines are real WebKit views; the pages come
// from a test server.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The page dialogs on screen now, oldest first.
std::vector<GtkWindow*> visibleDialogs()
{
    std::vector<GtkWindow*> dialogs;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        g_object_unref(window);
        const char* name = gtk_widget_get_name(GTK_WIDGET(window));
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && name &&
            std::string(name) == WebKitScriptDialogs::windowName) {
            dialogs.push_back(window);
        }
    }
    return dialogs;
}

std::string messageOf(GtkWindow* dialog)
{
    GtkWidget* message = findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::messageName);
    return message ? gtk_label_get_text(GTK_LABEL(message)) : "";
}

// What the page behind opens, and what happens while its dialog stands.
enum class Asks { alert, confirm, framePrompt };
enum class Meanwhile {
    nothing,
    // The tab on screen asked first: the second dialog waits for the person's answer.
    firstDialogStands,
    // The tab is closed (as by the person or an agent's tab.close) while its dialog
    // stands, a third page's dialog waiting behind it; or while its own dialog waits.
    tabCloses,
    tabClosesWhileWaiting,
    // The window closes while one dialog stands and another waits.
    windowClosesWhileWaiting,
    // An agent's tab.select shows another tab of the pane while the dialog stands.
    agentSelectsAnother,
};

struct Case {
    const char* what;
    Asks asks;
    std::size_t group; // the pane of the tab that asks (0 has the keyboard)
    bool isPrivate;
    Meanwhile meanwhile;
};

const char* pageHTML =
    "<!doctype html><title>%s</title><body>%s"
    "<iframe srcdoc='<p>frame</p>'></iframe></body>";

std::string page(const std::string& title)
{
    std::string html = pageHTML;
    html.replace(html.find("%s"), 2, title);
    html.replace(html.find("%s"), 2, title);
    return html;
}

std::string askingScript(Asks asks, const std::string& message)
{
    switch (asks) {
    case Asks::alert:
        return "setTimeout(() => alert('" + message + "'), 0); 'ok'";
    case Asks::confirm:
        return "setTimeout(() => confirm('" + message + "'), 0); 'ok'";
    case Asks::framePrompt:
        return "const w = document.querySelector('iframe').contentWindow;"
               " w.setTimeout(() => w.prompt('" + message + "'), 0); 'ok'";
    }
    return "";
}

bool isOpen(const BrowserViewModel& model, const UUID& tabID)
{
    for (const Tab& tab : model.windowState().allTabs()) {
        if (tab.id == tabID) {
            return true;
        }
    }
    return false;
}

bool press(GtkWindow* dialog, const char* buttonName)
{
    GtkWidget* button = findNamedWidget(GTK_WIDGET(dialog), buttonName);
    if (!button) {
        return false;
    }
    g_signal_emit_by_name(button, "clicked");
    return true;
}

// Runs what is already posted (a few turns of the main loop), before a check that
// something did not happen.
void runPostedWork(const WindowHarness& window)
{
    int turns = 0;
    window.settleUntil([&] { return ++turns > 20; }, 60);
}

// A window of two panes of two tabs, each pane's first tab shown and the first pane
// focused; the page behind in pane `c.group` asks, and `c.meanwhile` happens.
void runCase(const LocalHTTPServer& server, const Case& c)
{
        auto registry = makeWebKitRegistry();
        const Tab front = Tab::fresh(URL::parse(server.url("/Front")));
        const Tab behind = Tab::fresh(URL::parse(server.url("/Behind")));
        const Tab otherFront = Tab::fresh(URL::parse(server.url("/Other-front")));
        const Tab otherBehind = Tab::fresh(URL::parse(server.url("/Other-behind")));
        BrowserWindowState state(UUID(), {TabGroup({front, behind}),
                                          TabGroup({otherFront, otherBehind})});
        WindowHarnessOptions options = windowOver(registry, state);
        options.isPrivate = c.isPrivate;
        WindowHarness window(std::move(options));
        window->selectLocal(otherFront.id, false);
        window->focusGroup(0);
        window->selectLocal(front.id, false);
        ASSERT_EQ(window->windowState().clampedFocusedGroupIndex(), 0);

        // Every page loaded, the ones behind too.
        const std::vector<std::pair<Tab, std::string>> tabs{
            {front, "Front"}, {behind, "Behind"}, {otherFront, "Other front"},
            {otherBehind, "Other behind"}};
        for (const auto& [tab, title] : tabs) {
            window->controller(tab);
        }
        ASSERT_TRUE(window.settleUntil(
            [&] {
                for (const auto& [tab, title] : tabs) {
                    const auto engine = window->engine(tab.id);
                    if (!engine || engine->tab().isLoading || engine->tab().title != title) {
                        return false;
                    }
                }
                return true;
            },
            60))
            << "the pages never loaded";
        ASSERT_EQ(window->windowState().groups[0].activeTab()->id, front.id);

        const Tab& asking = c.group == 0 ? behind : otherBehind;
        const Tab& shownBefore = c.group == 0 ? front : otherFront;
        const Tab& otherPaneShown = c.group == 0 ? otherFront : front;
        // Only the view's address is kept: the tab's engine goes with its tab.
        WebKitWebView* const askingView = WebKitTabController::webViewOf(*window->engine(asking.id));
        const auto ask = [&](const Tab& tab, const std::string& script) {
            window->engine(tab.id)->evaluateAgentJavaScript(script, [](auto) {});
        };
        const auto finishCase = [&] {
            registry->removeAllControllers();
            window.model.reset();
            // Nothing of the window's pages is left on screen, now or a turn later.
            EXPECT_TRUE(window.settleUntil([] { return visibleDialogs().empty(); }, 20))
                << "a dialog outlived its window";
        };

        const bool firstStands = c.meanwhile == Meanwhile::firstDialogStands ||
                                 c.meanwhile == Meanwhile::tabClosesWhileWaiting ||
                                 c.meanwhile == Meanwhile::windowClosesWhileWaiting;
        if (firstStands) {
            ask(front, askingScript(Asks::alert, "first"));
            ASSERT_TRUE(window.settleUntil([] { return visibleDialogs().size() == 1; }, 20));
        }
        ask(asking, askingScript(c.asks, "asking"));

        if (firstStands) {
            // The second dialog holds its page, off screen, and its tab stays behind.
            ASSERT_TRUE(window.settleUntil(
                [&] { return WebKitScriptDialogs::hasOpenDialog(askingView); }, 20));
            runPostedWork(window);
            ASSERT_EQ(visibleDialogs().size(), 1u) << "the second dialog did not wait";
            EXPECT_EQ(messageOf(visibleDialogs()[0]), "first");
            EXPECT_EQ(window->windowState().groups[c.group].activeTab()->id, shownBefore.id)
                << "the waiting dialog's tab took the screen from the one that asks";
            if (c.meanwhile == Meanwhile::windowClosesWhileWaiting) {
                finishCase();
                EXPECT_FALSE(WebKitScriptDialogs::hasOpenDialog(askingView))
                    << "the waiting dialog outlived its window";
                return;
            }
            if (c.meanwhile == Meanwhile::tabClosesWhileWaiting) {
                std::optional<bool> closed;
                window->requestClose(asking.id, [&](bool answer) { closed = answer; });
                ASSERT_TRUE(window.settleUntil([&] { return closed.has_value(); }, 20));
                EXPECT_TRUE(*closed) << "the page's waiting dialog kept its tab";
                EXPECT_FALSE(isOpen(*window, asking.id));
                EXPECT_TRUE(window.settleUntil(
                    [&] { return !WebKitScriptDialogs::hasOpenDialog(askingView); }, 20))
                    << "the waiting dialog outlived its tab";
            }
            ASSERT_EQ(visibleDialogs().size(), 1u);
            ASSERT_TRUE(press(visibleDialogs()[0], WebKitScriptDialogs::okButtonName));
            if (c.meanwhile == Meanwhile::tabClosesWhileWaiting) {
                ASSERT_TRUE(window.settleUntil([] { return visibleDialogs().empty(); }, 20));
                runPostedWork(window);
                EXPECT_TRUE(visibleDialogs().empty()) << "a closed tab's dialog came on screen";
                EXPECT_EQ(window->windowState().clampedFocusedGroupIndex(), 0);
                finishCase();
                return;
            }
        }

        ASSERT_TRUE(window.settleUntil(
            [&] {
                const auto dialogs = visibleDialogs();
                return dialogs.size() == 1 && messageOf(dialogs[0]) == "asking";
            },
            20))
            << "the dialog never came on screen";
        ASSERT_TRUE(window.settleUntil(
            [&] { return window->windowState().groups[c.group].activeTab()->id == asking.id; },
            20))
            << "the tab that asks is not shown in its pane";
        const BrowserWindowState& now = window->windowState();
        EXPECT_EQ(now.clampedFocusedGroupIndex(), 0) << "the keyboard moved to another pane";
        EXPECT_EQ(now.groups[1 - c.group].activeTab()->id, otherPaneShown.id);

        if (c.meanwhile == Meanwhile::tabCloses) {
            // A page of the other pane asks meanwhile, and waits its turn.
            ask(otherBehind, askingScript(Asks::confirm, "next"));
            WebKitWebView* const nextView =
                WebKitTabController::webViewOf(*window->engine(otherBehind.id));
            ASSERT_TRUE(window.settleUntil(
                [&] { return WebKitScriptDialogs::hasOpenDialog(nextView); }, 20));
            runPostedWork(window);
            ASSERT_EQ(visibleDialogs().size(), 1u) << "the next dialog did not wait";
            EXPECT_EQ(window->windowState().groups[1].activeTab()->id, otherFront.id);

            std::optional<bool> closed;
            window->requestClose(asking.id, [&](bool answer) { closed = answer; });
            ASSERT_TRUE(window.settleUntil([&] { return closed.has_value(); }, 20));
            EXPECT_TRUE(*closed) << "the page's dialog kept its tab";
            EXPECT_FALSE(isOpen(*window, asking.id));
            EXPECT_FALSE(WebKitScriptDialogs::hasOpenDialog(askingView))
                << "the dialog outlived its tab";
            // The waiting one comes on screen, with its tab, the keyboard where it was.
            ASSERT_TRUE(window.settleUntil(
                [&] {
                    const auto dialogs = visibleDialogs();
                    return dialogs.size() == 1 && messageOf(dialogs[0]) == "next";
                },
                20))
                << "the waiting dialog never came on screen";
            EXPECT_TRUE(window.settleUntil(
                [&] {
                    return window->windowState().groups[1].activeTab()->id == otherBehind.id;
                },
                20));
            EXPECT_EQ(window->windowState().clampedFocusedGroupIndex(), 0);
            ASSERT_TRUE(press(visibleDialogs()[0], WebKitScriptDialogs::okButtonName));
            EXPECT_TRUE(window.settleUntil([] { return visibleDialogs().empty(); }, 20));
            finishCase();
            return;
        }
        if (c.meanwhile == Meanwhile::agentSelectsAnother) {
            // The agent's choice holds; the dialog stays with its page, which still waits
            // on it, and answers it.
            window->select(front.id);
            runPostedWork(window);
            EXPECT_EQ(window->windowState().groups[0].activeTab()->id, front.id);
            ASSERT_EQ(visibleDialogs().size(), 1u);
            EXPECT_EQ(messageOf(visibleDialogs()[0]), "asking");
            EXPECT_TRUE(WebKitScriptDialogs::hasOpenDialog(askingView));
            EXPECT_NE(findNamedWidget(GTK_WIDGET(visibleDialogs()[0]),
                                      WebKitScriptDialogs::askingTabName),
                      nullptr)
                << "the dialog over another tab does not name its own";
            // The answer reaches the page; nothing shows the tab again.
            ASSERT_TRUE(press(visibleDialogs()[0], WebKitScriptDialogs::cancelButtonName));
            EXPECT_TRUE(window.settleUntil([] { return visibleDialogs().empty(); }, 20));
            EXPECT_TRUE(window.settleUntil(
                [&] { return !WebKitScriptDialogs::hasOpenDialog(askingView); }, 20));
            runPostedWork(window);
            EXPECT_EQ(window->windowState().groups[0].activeTab()->id, front.id);
            finishCase();
            return;
        }
        ASSERT_TRUE(press(visibleDialogs()[0], WebKitScriptDialogs::okButtonName));
        EXPECT_TRUE(window.settleUntil([] { return visibleDialogs().empty(); }, 20));
        finishCase();
}

class PagesThatAskAreShownGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        for (const char* title : {"Front", "Behind", "Other front", "Other behind"}) {
            std::string path = std::string("/") + title;
            for (char& c : path) {
                c = c == ' ' ? '-' : c;
            }
            server_.route(path, {200, "text/html; charset=utf-8", page(title)});
        }
    }

    // Each case on its own: one that fails leaves the next to run.
    template <std::size_t count> void run(const Case (&cases)[count])
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            runCase(server_, c);
        }
    }

    LocalHTTPServer server_;
};

} // namespace

TEST_F(PagesThatAskAreShownGui, ADialogFromATabBehindShowsItInItsPane)
{
    const Case cases[] = {
        {"an alert behind the focused tab", Asks::alert, 0, false, Meanwhile::nothing},
        {"a confirmation behind the tab of the other pane", Asks::confirm, 1, false,
         Meanwhile::nothing},
        {"a frame's prompt behind the focused tab", Asks::framePrompt, 0, false,
         Meanwhile::nothing},
        {"an alert behind the focused tab of a private window", Asks::alert, 0, true,
         Meanwhile::nothing},
        {"an agent shows another tab while the alert stands", Asks::confirm, 0, false,
         Meanwhile::agentSelectsAnother},
    };
    run(cases);
}

TEST_F(PagesThatAskAreShownGui, OnePagesDialogStandsAtATimeAndEndsWithItsTab)
{
    const Case cases[] = {
        {"an alert behind while the tab on screen's alert stands", Asks::alert, 0, false,
         Meanwhile::firstDialogStands},
        {"the tab closes while its alert stands", Asks::alert, 0, false, Meanwhile::tabCloses},
        {"the tab closes while its alert waits", Asks::alert, 0, false,
         Meanwhile::tabClosesWhileWaiting},
        {"the window closes while an alert waits", Asks::alert, 0, false,
         Meanwhile::windowClosesWhileWaiting},
    };
    run(cases);
}
