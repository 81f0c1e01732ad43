// "The page is not answering" comes only for a page whose web process does not answer:
// an ordinary page, a page still loading and a handler that works a few seconds are waited
// for on every way a tab closes, on a loaded machine too. When the question comes, Return
// means Wait; Close ends the page, so that nothing of it runs or reaches the network
// afterwards; and once the question goes, its window and the widget that had the keyboard
// have it again. The engines are real WebKit views; the pages come from a test server.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/ScriptDialog.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ClosingPagesGuiTestSupport.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Ctrl+W and the row's × ask through one request, an agent's tab.close through the agent
// service; the group closes through another; the window's × and Quit ask every page of the
// window in turn.
enum class ClosePath { closeTab, agentClose, closeOtherTabs, closeWindow };
using Page = ClosingPage;

// Longer than WebKit needs to find the busy handler's process silent.
constexpr double busySeconds = 12;

class ClosingPagesThatDoNotAnswerGui
    : public ::testing::TestWithParam<std::tuple<ClosePath, Page>> {};

} // namespace

TEST_P(ClosingPagesThatDoNotAnswerGui, OnlyASilentPageIsAskedAboutAndCloseEndsIt)
{
    const auto [path, kind] = GetParam();
    gtk_init();
    LocalHTTPServer server;
    routeClosingPages(server, "/page", kind, busySeconds);

    ClosingPagesWindow pages(server, "/other", "/page");
    auto& window = pages.window;
    const Tab& other = pages.other;
    const Tab& page = pages.page;
    ASSERT_TRUE(pages.showPage([&](const Tab& tab) {
        return tab.title == "Page" && tab.isLoading == (kind == Page::loading);
    })) << "the page never loaded";
    // The group close spares the tab on screen.
    if (path == ClosePath::closeOtherTabs) {
        window->select(other.id);
    }

    // WebKit's word that the page's process was ended, as the browser asked.
    GObjectPtr<WebKitWebView> view = GObjectPtr<WebKitWebView>::retain(pages.pageView());
    ASSERT_NE(view.get(), nullptr);
    const WebProcessEndWatch processEnd(view.get());

    const auto closeStarted = std::chrono::steady_clock::now();
    // A window's close hears every page's answer; its tabs stay in the model.
    std::optional<bool> windowMayClose;
    // The agent's answer: the tab closed, or the page kept it.
    BrowserAgentService agent;
    std::optional<BrowserAgentResponse> agentAnswer;
    switch (path) {
    case ClosePath::closeTab:
        window->requestClose(page.id, [](bool) {});
        break;
    case ClosePath::agentClose:
        agent.handle({"close-1", "tab.close", {{"id", page.id.uuidString()}}, std::nullopt},
                     {window.model}, "/run/agent.sock",
                     [&](BrowserAgentResponse response) { agentAnswer = std::move(response); });
        break;
    case ClosePath::closeOtherTabs:
        window->closeOtherTabsInFocusedGroup();
        break;
    case ClosePath::closeWindow:
        window->askPagesToClose([&](bool mayClose) { windowMayClose = mayClose; });
        break;
    }

    bool wasAsked = false;
    GtkWindow* question = nullptr;
    window.settleUntil(
        [&] {
            question = visibleDialogTitled(ScriptDialog::notAnsweringTitle);
            wasAsked = wasAsked || question != nullptr;
            const bool answered = path == ClosePath::closeWindow ? windowMayClose.has_value()
                                                                 : !isOpen(*window, page.id);
            return question != nullptr || answered;
        },
        40);
    if (kind != Page::busyHandler) {
        EXPECT_FALSE(wasAsked) << "a page that answers was taken for a silent one";
        if (path == ClosePath::closeWindow) {
            EXPECT_EQ(windowMayClose, true) << "the window never heard its pages' answer";
        } else {
            EXPECT_FALSE(isOpen(*window, page.id)) << "the tab never closed";
        }
        if (path == ClosePath::agentClose) {
            EXPECT_TRUE(window.settleUntil([&] { return agentAnswer.has_value(); }, 10));
            EXPECT_TRUE(agentAnswer && agentAnswer->ok) << "the agent never heard the close";
        }
    } else {
        ASSERT_NE(question, nullptr) << "the silent page was never asked about";
        // Return presses Wait: it never drops a page that may still answer.
        GtkWidget* byDefault = gtk_window_get_default_widget(question);
        EXPECT_EQ(buttonLabel(byDefault), "Wait");
        EXPECT_EQ(buttonLabel(findNamedWidget(GTK_WIDGET(question),
                                          WebKitScriptDialogs::cancelButtonName)),
                  "Wait");
        pressNamed(question, WebKitScriptDialogs::okButtonName);
        EXPECT_TRUE(window.settleUntil(
            [&] {
                return path == ClosePath::closeWindow ? windowMayClose == true
                                                      : !isOpen(*window, page.id);
            },
            10))
            << "Close left the page";
        EXPECT_TRUE(window.settleUntil([&] { return processEnd.ended(); }, 10))
            << "the closed page's web process runs on";
        if (path == ClosePath::agentClose) {
            EXPECT_TRUE(window.settleUntil([&] { return agentAnswer.has_value(); }, 10));
            EXPECT_TRUE(agentAnswer && agentAnswer->ok)
                << "the agent never heard that the person closed the page";
        }
        // The handler would have ended by now and sent its request: nothing of the page
        // may run on once the person closed it.
        const auto handlerEnd = closeStarted + std::chrono::duration<double>(busySeconds + 3);
        window.settleUntil([&] { return std::chrono::steady_clock::now() > handlerEnd; },
                           busySeconds + 10);
        EXPECT_FALSE(server.wasRequested("/after"))
            << "the closed page ran on and reached the network";
    }
}

// Every path over every page; the page that stays silent on the paths that differ in who
// waits on its answer (one tab, a whole window).
std::vector<std::tuple<ClosePath, Page>> closeCases()
{
    std::vector<std::tuple<ClosePath, Page>> cases;
    for (ClosePath path : {ClosePath::closeTab, ClosePath::agentClose, ClosePath::closeOtherTabs,
                           ClosePath::closeWindow}) {
        for (Page page : {Page::ordinary, Page::loading, Page::slowHandler, Page::busyHandler}) {
            if (page == Page::busyHandler && path == ClosePath::closeOtherTabs) {
                continue;
            }
            cases.emplace_back(path, page);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, ClosingPagesThatDoNotAnswerGui, ::testing::ValuesIn(closeCases()),
    [](const auto& info) {
        std::string name;
        switch (std::get<0>(info.param)) {
        case ClosePath::closeTab:
            name = "CloseTab";
            break;
        case ClosePath::agentClose:
            name = "AgentClose";
            break;
        case ClosePath::closeOtherTabs:
            name = "CloseOtherTabs";
            break;
        case ClosePath::closeWindow:
            name = "CloseWindow";
            break;
        }
        return name + closingPageName(std::get<1>(info.param));
    });

// The question of the browser's own takes the keyboard while it stands; once it goes, by
// Wait or by Close, its window is the active one again and the field that had the keyboard
// has it, so that the next chord acts at once.
TEST(ClosingPagesThatDoNotAnswerKeyboardGui, TheKeyboardComesBackWhereItWasAfterTheQuestion)
{
    if (!onOwnDisplay()) {
        return;
    }
    gtk_init();
    LocalHTTPServer server;
    server.route("/hang", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Hang</title><script>"
                           "addEventListener('beforeunload', () => { for (;;) {} });</script>"});
    ClosingPagesWindow pages(server, "/hang", "/hang");
    auto& window = pages.window;
    const Tab& page = pages.page;
    ASSERT_TRUE(
        pages.showPage([](const Tab& tab) { return tab.title == "Hang" && !tab.isLoading; }));
    const std::shared_ptr<BrowserEngine>& engine = pages.engine;

    GtkWidget* browserWindow = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* field = gtk_entry_new();
    auto* view = std::dynamic_pointer_cast<WebKitTabController>(engine)->webView();
    gtk_widget_set_size_request(GTK_WIDGET(view), 400, 300);
    gtk_box_append(GTK_BOX(box), field);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
    gtk_window_set_child(GTK_WINDOW(browserWindow), box);
    gtk_window_present(GTK_WINDOW(browserWindow));
    ASSERT_TRUE(window.settleUntil([&] { return gtk_window_is_active(GTK_WINDOW(browserWindow)); },
                                   20));
    gtk_widget_grab_focus(field);
    const auto keyboardIsBack = [&] {
        return gtk_window_is_active(GTK_WINDOW(browserWindow)) &&
               gtk_root_get_focus(GTK_ROOT(browserWindow)) != nullptr &&
               (gtk_root_get_focus(GTK_ROOT(browserWindow)) == field ||
                gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(browserWindow)), field));
    };
    ASSERT_TRUE(window.settleUntil(keyboardIsBack, 10));

    std::optional<bool> closed;
    window->requestClose(page.id, [&](bool answer) { closed = answer; });
    for (const char* button :
         {WebKitScriptDialogs::cancelButtonName, WebKitScriptDialogs::okButtonName}) {
        SCOPED_TRACE(button);
        GtkWindow* question = nullptr;
        ASSERT_TRUE(window.settleUntil(
            [&] {
                question = visibleDialogTitled(ScriptDialog::notAnsweringTitle);
                return question != nullptr && gtk_window_is_active(question);
            },
            40))
            << "the question never took the keyboard";
        pressNamed(question, button);
        EXPECT_TRUE(window.settleUntil(
            [&] {
                return !visibleDialogTitled(ScriptDialog::notAnsweringTitle) && keyboardIsBack();
            },
            10))
            << "the window never had the keyboard back";
    }
    EXPECT_TRUE(window.settleUntil([&] { return !isOpen(*window, page.id); }, 10));

    gtk_window_destroy(GTK_WINDOW(browserWindow));
}
