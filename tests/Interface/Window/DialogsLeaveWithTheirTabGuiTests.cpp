// A page's alert, confirmation or prompt on screen leaves the screen when its tab stops
// being shown by anyone's hand but the person's (an agent opens or selects another tab,
// the tab moves to another pane): the keyboard goes back to the window, what the person
// types next goes to the tab they see, and the dialog waits, its page held and its row
// marked, until the person opens its tab again; shown again, it keeps out the keys typed
// before it came back. It ends with its window as a waiting dialog does. Keys go through
// the X server of the test's own display, with real WebKit pages from a test server.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Tabs/TabDialogMark.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ClosingPagesGuiTestSupport.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/ScriptDialogGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::fieldTextOf;
using testing::messageOf;
using testing::TypingInBackground;
using testing::visibleDialogs;

// How the asking tab stops being shown while its dialog stands.
enum class Away { agentOpensActiveTab, agentSelectsTab, movedToOtherPane };
// What follows while the dialog is away.
enum class Then {
    personClosesTabSeen,   // Ctrl+W closes the tab on screen, then the person comes back
    personTypesInTabSeen,  // text and Return go to the tab on screen, then back
    pageSeenAsksAtOnce,    // hostile: the page now shown asks the moment the other hid
    agentReads,            // an agent reads the asking page while its dialog waits
    windowCloses,          // the window goes while the dialog waits
};

struct Case {
    const char* name;
    const char* asks; // "alert", "confirm" or "prompt"
    Away away;
    Then then;
    BrowserTabPlacement placement;
};

// Echoes its field into its title (the asking page does not: its title is its answer); asks when told to by the test (as a timer of its own
// would), and puts its answer in its title.
const char* fieldPage = R"(<!doctype html><title>%TITLE%</title>
<body style='margin:0'><input id=f style='width:100vw;height:100vh;font-size:40px' autofocus>
<script>
const f = document.getElementById('f');
if (%ECHOES%) f.addEventListener('input', () => { document.title = 'typed:' + f.value; });
</script>)";

std::string pageHTML(const std::string& title)
{
    std::string html = fieldPage;
    html.replace(html.find("%TITLE%"), 7, title);
    html.replace(html.find("%ECHOES%"), 8, title == "Asking" ? "false" : "true");
    return html;
}

std::string askScript(const std::string& asks)
{
    return "setTimeout(() => { const a = " + asks +
           "('asking'); document.title = 'answered:' + JSON.stringify(a); }, 0); 'ok'";
}

class DialogsLeaveWithTheirTabGuiTests : public testing::ScriptDialogWindowGuiTest,
                                         public ::testing::WithParamInterface<Case> {
protected:
    UUID activeTab() { return (*harness)->focusedTabLocation()->tab.id; }

    void runCase(const Case& c);
    // The person opens the asking tab: its dialog is back, keeps out a Return pressed at
    // once, and answers the person's next one.
    void personComesBack(const Case& c, const UUID& asking);
};

void DialogsLeaveWithTheirTabGuiTests::personComesBack(const Case& c, const UUID& asking)
{
    // The person types on, a Return among the keys, while the tab comes back: what was
    // typed on from before the dialog came back does not answer it.
    std::vector<std::string> typed{"key", "--delay", "90"};
    for (const char letter : std::string("typedonwhileshown")) {
        typed.push_back(std::string(1, letter));
    }
    typed.push_back("Return");
    TypingInBackground keys(typed);
    ASSERT_TRUE(keys.started());
    MainQueue::runUntil([] { return false; }, 0.4);
    if (activeTab() != asking) {
        (*harness)->select(asking);
    }
    ASSERT_TRUE(MainQueue::runUntil(
        [] {
            const auto dialogs = visibleDialogs();
            return dialogs.size() == 1 && messageOf(dialogs[0]) == "asking";
        },
        20))
        << "the dialog did not come back with its tab";
    GtkWindow* dialog = visibleDialogs()[0];
    EXPECT_EQ(gtk_window_get_transient_for(dialog), window->gobj());
    EXPECT_TRUE(MainQueue::runUntil([&] { return markedRows().empty(); }, 10))
        << "the row stays marked with its dialog on screen";
    EXPECT_FALSE(WebKitScriptDialogs::hasDialogWaitingForItsTab(
        WebKitTabController::webViewOf(*(*harness)->engine(asking))));
    ASSERT_TRUE(MainQueue::runUntil([&] { return keys.done(); }, 60)) << "xdotool never ended";
    MainQueue::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(titleOf(asking).rfind("answered:", 0), std::string::npos)
        << "a key typed before the dialog came back answered it";
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_window_is_active(dialog); }, 20));
    ASSERT_EQ(visibleDialogs().size(), 1u);
    // The person's own Return, after a look at it, answers it.
    pause();
    if (fieldTextOf(dialog)) {
        EXPECT_EQ(*fieldTextOf(dialog), "") << "the prompt took keys meant for another tab";
    }
    ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
    EXPECT_TRUE(MainQueue::runUntil([] { return visibleDialogs().empty(); }, 20))
        << "the person's Return did not answer the dialog";
    const std::string asks = c.asks;
    const std::string answered = asks == "prompt"  ? "answered:\"\""
                                 : asks == "alert" ? "answered:undefined"
                                                   : "answered:true";
    EXPECT_TRUE(MainQueue::runUntil([&] { return titleOf(asking) == answered; }, 40))
        << titleOf(asking);
}

void DialogsLeaveWithTheirTabGuiTests::runCase(const Case& c)
{
    server.route("/asking", {200, "text/html; charset=utf-8", pageHTML("Asking")});
    server.route("/other", {200, "text/html; charset=utf-8", pageHTML("Other")});
    const Tab asking = Tab::fresh(URL::parse(server.url("/asking")));
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    std::vector<TabGroup> groups;
    if (c.away == Away::movedToOtherPane) {
        groups = {TabGroup({asking}, asking.id), TabGroup({other}, other.id)};
    } else if (c.away == Away::agentOpensActiveTab) {
        groups = {TabGroup({asking}, asking.id)};
    } else {
        groups = {TabGroup({asking, other}, asking.id)};
    }
    BrowserWindowState state(UUID(), groups);
    state.tabPlacement = c.placement;
    makeHarness(std::move(state));
    presentRoot(*harness, 1180, 760, true);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
    (*harness)->controller(asking);
    if (c.away != Away::agentOpensActiveTab) {
        (*harness)->controller(other);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return allLoaded() && titleOf(asking.id) == "Asking"; },
                                    30));
    WebKitWebView* const askingView = WebKitTabController::webViewOf(*(*harness)->engine(asking.id));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return gtk_widget_get_mapped(GTK_WIDGET(askingView)) &&
                   gtk_widget_get_width(GTK_WIDGET(askingView)) > 100;
        },
        20));

    // The page on screen asks; the person has seen its dialog.
    (*harness)->engine(asking.id)->evaluateAgentJavaScript(askScript(c.asks), [](auto) {});
    ASSERT_TRUE(MainQueue::runUntil([] { return visibleDialogs().size() == 1; }, 20))
        << "the page on screen did not ask";
    GtkWindow* dialog = visibleDialogs()[0];
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_window_is_active(dialog); }, 20))
        << "the dialog never had the keyboard";
    pause();

    // Not by the person's hand, the asking tab stops being shown.
    UUID seen = other.id;
    switch (c.away) {
    case Away::agentOpensActiveTab:
        seen = (*harness)->agentNewTab(*URL::parse(server.url("/other")));
        ASSERT_NE(seen, asking.id) << "the agent's tab did not come to the front";
        break;
    case Away::agentSelectsTab:
        (*harness)->select(other.id);
        break;
    case Away::movedToOtherPane:
        // The asking pane is focused; its only tab moves beside the other pane's.
        (*harness)->moveActiveTabToAdjacentGroup(1);
        break;
    }
    if (c.away == Away::movedToOtherPane) {
        // Shown in the other pane, still on screen: its dialog stays with it.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return gtk_widget_get_mapped(GTK_WIDGET(askingView)) &&
                       visibleDialogs().size() == 1;
            },
            20))
            << "the moved tab's dialog did not stay with it";
        if (!gtk_widget_get_mapped(GTK_WIDGET(askingView))) {
            return;
        }
        // Then an agent shows the other tab of that pane.
        seen = other.id;
        pause();
        (*harness)->select(other.id);
    }
    ASSERT_EQ(activeTab(), seen);
    EXPECT_TRUE(MainQueue::runUntil([] { return visibleDialogs().empty(); }, 10))
        << "the dialog of the tab the person no longer sees stays on screen";
    EXPECT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 10))
        << "the keyboard did not come back to the window";
    EXPECT_TRUE(WebKitScriptDialogs::hasOpenDialog(askingView)) << "the page got an answer";
    EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(askingView));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return markedRows() == std::vector<std::string>{"Asking"}; }, 10))
        << "the asking tab's row is not marked: " << markedRows().size();
    EXPECT_EQ(titleOf(asking.id), "Asking");

    switch (c.then) {
    case Then::personClosesTabSeen: {
        ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 10));
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+w"));
        EXPECT_TRUE(MainQueue::runUntil([&] { return !testing::isOpen(**harness, seen); }, 20))
            << "the person's Ctrl+W did not close the tab they see";
        EXPECT_EQ(titleOf(asking.id), "Asking") << "Ctrl+W answered the dialog";
        EXPECT_TRUE(testing::isOpen(**harness, asking.id));
        personComesBack(c, asking.id);
        break;
    }
    case Then::personTypesInTabSeen: {
        WebKitWebView* const seenView = WebKitTabController::webViewOf(*(*harness)->engine(seen));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return window->is_active() && gtk_widget_get_mapped(GTK_WIDGET(seenView)) &&
                       gtk_widget_get_width(GTK_WIDGET(seenView)) > 100;
            },
            10));
        ASSERT_TRUE(testing::xdotool("type --delay 60 across"));
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
        // The first key may come before the page's field has the keyboard back on a busy
        // machine; the rest is the tab's.
        EXPECT_TRUE(MainQueue::runUntil(
            [&] {
                const std::string title = titleOf(seen);
                return title.rfind("typed:", 0) == 0 && title.find("cross") != std::string::npos;
            },
            20))
            << "the tab on screen did not get what was typed: " << titleOf(seen);
        EXPECT_EQ(titleOf(asking.id), "Asking") << "the hidden dialog was answered";
        personComesBack(c, asking.id);
        break;
    }
    case Then::pageSeenAsksAtOnce: {
        // The page shown now asks the moment the other's dialog left, while the person
        // presses Return meant for it: its dialog keeps that out, and the hidden one
        // stays hidden.
        (*harness)->engine(seen)->evaluateAgentJavaScript(askScript("confirm"), [](auto) {});
        ASSERT_TRUE(testing::xdotool("key --delay 40 a b Return"));
        ASSERT_TRUE(MainQueue::runUntil([] { return visibleDialogs().size() == 1; }, 20))
            << "the page on screen did not ask";
        MainQueue::runUntil([] { return false; }, 0.3);
        ASSERT_EQ(visibleDialogs().size(), 1u) << "the other tab's dialog came back";
        GtkWindow* seenDialog = visibleDialogs()[0];
        EXPECT_EQ(titleOf(seen).rfind("answered:", 0), std::string::npos)
            << "a Return typed before the dialog came answered it";
        EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(askingView));
        GtkWidget* ok =
            testing::findNamedWidget(GTK_WIDGET(seenDialog), WebKitScriptDialogs::okButtonName);
        ASSERT_NE(ok, nullptr);
        g_signal_emit_by_name(ok, "clicked");
        WebKitWebView* const seenView = WebKitTabController::webViewOf(*(*harness)->engine(seen));
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return !WebKitScriptDialogs::hasOpenDialog(seenView); }, 20));
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(visibleDialogs().empty()) << "the hidden dialog came over another tab";
        personComesBack(c, asking.id);
        break;
    }
    case Then::agentReads: {
        std::optional<std::string> read;
        (*harness)->engine(asking.id)->evaluateAgentJavaScript(
            "document.title", BrowserEngine::AgentScriptEffect::reads,
            [&](auto result) { read = result ? "read" : "failed"; });
        MainQueue::runUntil([] { return false; }, 0.5);
        EXPECT_TRUE(visibleDialogs().empty()) << "the agent's read showed the dialog";
        EXPECT_EQ(activeTab(), seen) << "the agent's read brought its tab to the front";
        EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(askingView));
        personComesBack(c, asking.id);
        EXPECT_TRUE(MainQueue::runUntil([&] { return read.has_value(); }, 20))
            << "the agent's read never ended";
        break;
    }
    case Then::windowCloses: {
        GObjectPtr<WebKitWebView> view = GObjectPtr<WebKitWebView>::retain(askingView);
        RootViewGuiTest::TearDown();
        harness->model.reset();
        harness.reset();
        registry->removeAllControllers();
        EXPECT_TRUE(MainQueue::runUntil(
            [&] { return !WebKitScriptDialogs::hasOpenDialog(view.get()); }, 20))
            << "the hidden dialog outlived its window";
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(visibleDialogs().empty()) << "the dialog came on screen as its window went";
        break;
    }
    }
}

TEST_P(DialogsLeaveWithTheirTabGuiTests, ADialogLeavesTheScreenWithItsTabAndComesBackWithIt)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    SCOPED_TRACE(GetParam().name);
    runCase(GetParam());
}

const Case cases[] = {
    {"ConfirmAgentOpensActiveTab_CtrlWClosesTheTabSeen", "confirm", Away::agentOpensActiveTab,
     Then::personClosesTabSeen, BrowserTabPlacement::top},
    {"PromptAgentSelectsTab_TypingGoesToTheTabSeen", "prompt", Away::agentSelectsTab,
     Then::personTypesInTabSeen, BrowserTabPlacement::vertical},
    {"AlertAgentSelectsTab_CtrlWClosesTheTabSeen", "alert", Away::agentSelectsTab,
     Then::personClosesTabSeen, BrowserTabPlacement::vertical},
    {"ConfirmAgentSelectsTab_PageSeenAsksAtOnce", "confirm", Away::agentSelectsTab,
     Then::pageSeenAsksAtOnce, BrowserTabPlacement::top},
    {"PromptAgentSelectsTab_AgentReads", "prompt", Away::agentSelectsTab, Then::agentReads,
     BrowserTabPlacement::top},
    {"ConfirmAgentSelectsTab_WindowCloses", "confirm", Away::agentSelectsTab,
     Then::windowCloses, BrowserTabPlacement::vertical},
    {"PromptMovedToOtherPaneThenBehind_TypingGoesToTheTabSeen", "prompt",
     Away::movedToOtherPane, Then::personTypesInTabSeen, BrowserTabPlacement::top},
};

INSTANTIATE_TEST_SUITE_P(Rows, DialogsLeaveWithTheirTabGuiTests, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tavrin
