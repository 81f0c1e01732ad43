// A page's alert, confirmation or prompt from a tab the person is not looking at waits,
// its page held and its tab's row marked, until the person opens that tab; the dialog
// never brings its tab to the front and never takes what the person types meanwhile, in
// the palette or in another page's field. A dialog that comes on screen while the person
// types (the tab on screen asks) keeps out the keys typed on from before it came, the
// Return meant for the field among them, and answers to the person's next Return. The
// dialog ends with its tab and with its window. Keys and clicks go through the X server
// of the test's own display, with real WebKit pages from a test server.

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

using testing::messageOf;
using testing::TypingInBackground;
using testing::visibleDialogs;

// Where the person types while a page asks.
enum class Typing { inPalette, inOtherPagesField, inTheAskingPagesField };
// What happens to the dialog that waits for its tab.
enum class Then { personOpensTheTab, tabCloses, windowCloses, agentReadsThenPersonOpens };

struct Case {
    const char* name;
    const char* asks; // "confirm" or "prompt"
    Typing typing;
    Then then;
    BrowserTabPlacement placement;
};

// The field page echoes its field into its title, and asks once three letters are in it
// when it is the one that asks; its dialog's answer lands in the title too.
const char* fieldPage = R"(<!doctype html><title>%TITLE%</title>
<body style='margin:0'><input id=f style='width:100vw;height:100vh;font-size:40px' autofocus>
<script>
const f = document.getElementById('f');
const asks = %ASKS%;
let asked = false;
f.addEventListener('input', () => {
  document.title = 'typed:' + f.value;
  if (asks && !asked && f.value.length >= 3) {
    asked = true;
    setTimeout(() => {
      const answer = asks === 'prompt' ? prompt('asking') : confirm('asking');
      document.title = 'answered:' + JSON.stringify(answer);
    }, 0);
  }
});
</script>)";

std::string pageHTML(const std::string& title, const std::string& asks)
{
    std::string html = fieldPage;
    html.replace(html.find("%TITLE%"), 7, title);
    html.replace(html.find("%ASKS%"), 6, asks.empty() ? "''" : "'" + asks + "'");
    return html;
}

class PagesThatAskWaitForTheirTabGuiTests : public testing::ScriptDialogWindowGuiTest {
protected:
    void runCase(const Case& c);
};

void PagesThatAskWaitForTheirTabGuiTests::runCase(const Case& c)
{
    const bool ownDialog = c.typing == Typing::inTheAskingPagesField;
    server.route("/asking", {200, "text/html; charset=utf-8",
                             pageHTML("Asking", ownDialog ? c.asks : "")});
    server.route("/typing", {200, "text/html; charset=utf-8", pageHTML("Typing", "")});
    const Tab asking = Tab::fresh(URL::parse(server.url("/asking")));
    const Tab typing = Tab::fresh(URL::parse(server.url("/typing")));
    // The person looks at the page they type in; the asking one is behind it, unless the
    // page on screen is itself the one that asks.
    const Tab& shown = ownDialog ? asking : typing;
    BrowserWindowState state(UUID(), {TabGroup({asking, typing}, shown.id)});
    state.tabPlacement = c.placement;
    makeHarness(std::move(state));
    presentRoot(*harness, 1180, 760, true);
    window->present();
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->is_active(); }, 20));
    // The page behind loads too: its script runs and asks.
    (*harness)->controller(asking);
    (*harness)->controller(typing);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return allLoaded() && titleOf(asking.id) == "Asking" && titleOf(typing.id) == "Typing"; },
        30));
    WebKitWebView* const askingView = WebKitTabController::webViewOf(*(*harness)->engine(asking.id));
    WebKitWebView* const shownView = WebKitTabController::webViewOf(*(*harness)->engine(shown.id));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return gtk_widget_get_mapped(GTK_WIDGET(shownView)) &&
                   gtk_widget_get_width(GTK_WIDGET(shownView)) > 100;
        },
        20));
    ASSERT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(askingView)) && !ownDialog);

    const std::string text = "message typed across";
    // Key by key, as a person types, and for a field the Return that ends it.
    std::vector<std::string> typed{"key", "--delay", "90"};
    for (const char letter : text) {
        typed.push_back(letter == ' ' ? "space" : std::string(1, letter));
    }
    std::optional<TypingInBackground> keys;
    if (c.typing == Typing::inPalette) {
        clickInto(GTK_WIDGET(shownView));
        for (int press = 0; press < 3 && !(*harness)->isCommandPalettePresented(); ++press) {
            ASSERT_TRUE(testing::xdotool("key --clearmodifiers ctrl+t"));
            MainQueue::runUntil([&] { return (*harness)->isCommandPalettePresented(); }, 15);
        }
        ASSERT_TRUE((*harness)->isCommandPalettePresented()) << "Ctrl+T opened no palette";
        keys.emplace(typed);
    } else {
        // A click into the field gives the page the keyboard, as a person's does.
        clickInto(GTK_WIDGET(shownView));
        typed.push_back("Return");
        keys.emplace(typed);
    }
    ASSERT_TRUE(keys->started());

    // Three letters in, the page behind asks (an agent's script has it ask, as a timer of
    // its own would); the page on screen asks by itself.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return c.typing == Typing::inPalette ? (*harness)->commandQuery().size() >= 3
                                                 : titleOf(shown.id).size() >= 9;
        },
        30))
        << "the typing never began: " << titleOf(shown.id);
    if (!ownDialog) {
        (*harness)->engine(asking.id)->evaluateAgentJavaScript(
            std::string("setTimeout(() => { const a = ") + c.asks +
                "('asking'); document.title = 'answered:' + JSON.stringify(a); }, 0); 'ok'",
            [](auto) {});
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return keys->done(); }, 60)) << "xdotool never ended";
    ASSERT_TRUE(MainQueue::runUntil([&] { return WebKitScriptDialogs::hasOpenDialog(askingView); },
                                    20))
        << "the page never asked";

    if (ownDialog) {
        // On screen at once, over its own page; what was typed on and its Return stay out.
        ASSERT_TRUE(MainQueue::runUntil([] { return visibleDialogs().size() == 1; }, 20))
            << "the dialog of the page on screen did not show";
        pause();
        ASSERT_EQ(visibleDialogs().size(), 1u)
            << "the Return meant for the field answered the dialog: " << titleOf(asking.id);
        GtkWindow* dialog = visibleDialogs()[0];
        EXPECT_EQ(messageOf(dialog), "asking");
        if (GtkWidget* field =
                testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::textFieldName)) {
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "")
                << "the dialog took the keys typed for the page's field";
        }
        EXPECT_EQ(titleOf(asking.id).rfind("answered:", 0), std::string::npos)
            << "the Return meant for the field answered the dialog: " << titleOf(asking.id);
        EXPECT_TRUE(markedRows().empty()) << "the tab on screen is marked as waiting";
        // The person's own Return, after a look at the dialog, answers it.
        ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_window_is_active(dialog); }, 20));
        ASSERT_TRUE(testing::xdotool("key --clearmodifiers Return"));
        EXPECT_TRUE(MainQueue::runUntil([] { return visibleDialogs().empty(); }, 20))
            << "the person's Return did not answer the dialog";
        const std::string answered =
            std::string(c.asks) == "prompt" ? "answered:\"\"" : "answered:true";
        EXPECT_TRUE(MainQueue::runUntil([&] { return titleOf(asking.id) == answered; }, 40))
            << titleOf(asking.id);
        return;
    }

    // Behind: held, its row marked, its tab behind, and every key went where it was typed.
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(visibleDialogs().empty()) << "the dialog of a tab behind came on screen";
    EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(askingView));
    EXPECT_EQ((*harness)->windowState().groups[0].activeTab()->id, typing.id)
        << "the dialog brought its tab to the front";
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return markedRows() == std::vector<std::string>{"Asking"}; }, 10))
        << "the asking tab's row is not marked: " << markedRows().size();
    if (c.typing == Typing::inPalette) {
        EXPECT_TRUE(MainQueue::runUntil([&] { return (*harness)->commandQuery() == text; }, 10))
            << "the palette lost what was typed: " << (*harness)->commandQuery();
    } else {
        EXPECT_TRUE(
            MainQueue::runUntil([&] { return titleOf(typing.id) == "typed:" + text; }, 10))
            << "the field lost what was typed: " << titleOf(typing.id);
    }
    EXPECT_EQ(titleOf(asking.id), "Asking") << "the page behind got an answer";

    switch (c.then) {
    case Then::agentReadsThenPersonOpens:
    case Then::personOpensTheTab: {
        std::optional<std::string> read;
        if (c.then == Then::agentReadsThenPersonOpens) {
            // The agent's read waits with the page; nothing of it shows the tab or the
            // dialog.
            (*harness)->engine(asking.id)->evaluateAgentJavaScript(
                "document.title", BrowserEngine::AgentScriptEffect::reads,
                [&](auto result) { read = result ? "read" : "failed"; });
            MainQueue::runUntil([] { return false; }, 0.5);
            EXPECT_TRUE(visibleDialogs().empty()) << "the agent's read showed the dialog";
            EXPECT_EQ((*harness)->windowState().groups[0].activeTab()->id, typing.id);
            EXPECT_TRUE(WebKitScriptDialogs::hasDialogWaitingForItsTab(askingView));
        }
        if ((*harness)->isCommandPalettePresented()) {
            (*harness)->dismissCommandPalette();
        }
        (*harness)->select(asking.id);
        ASSERT_TRUE(MainQueue::runUntil(
            [] {
                const auto dialogs = visibleDialogs();
                return dialogs.size() == 1 && messageOf(dialogs[0]) == "asking";
            },
            20))
            << "the tab opened later does not show its dialog";
        GtkWindow* dialog = visibleDialogs()[0];
        EXPECT_EQ(gtk_window_get_transient_for(dialog), window->gobj());
        EXPECT_TRUE(MainQueue::runUntil([&] { return markedRows().empty(); }, 10))
            << "the row stays marked with its dialog on screen";
        if (GtkWidget* field =
                testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::textFieldName)) {
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "");
            gtk_editable_set_text(GTK_EDITABLE(field), "mine");
        }
        GtkWidget* ok = testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::okButtonName);
        ASSERT_NE(ok, nullptr);
        g_signal_emit_by_name(ok, "clicked");
        const std::string answered =
            std::string(c.asks) == "prompt" ? "answered:\"mine\"" : "answered:true";
        EXPECT_TRUE(MainQueue::runUntil([&] { return titleOf(asking.id) == answered; }, 40))
            << titleOf(asking.id);
        if (c.then == Then::agentReadsThenPersonOpens) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return read.has_value(); }, 20))
                << "the agent's read never ended";
        }
        break;
    }
    case Then::tabCloses: {
        std::optional<bool> closed;
        (*harness)->requestClose(asking.id, [&](bool answer) { closed = answer; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return closed.has_value(); }, 20));
        EXPECT_TRUE(*closed) << "the waiting dialog kept its tab";
        EXPECT_FALSE(testing::isOpen(**harness, asking.id));
        EXPECT_TRUE(MainQueue::runUntil([&] { return markedRows().empty(); }, 10));
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(visibleDialogs().empty()) << "a closed tab's dialog came on screen";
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
            << "the waiting dialog outlived its window";
        MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(visibleDialogs().empty()) << "the dialog came on screen as its window went";
        break;
    }
    }
}

// One case a test, each on a display of its own, so that each stays short on a busy machine.
class PagesThatAskWaitForTheirTabCases : public PagesThatAskWaitForTheirTabGuiTests,
                                         public ::testing::WithParamInterface<Case> {};

TEST_P(PagesThatAskWaitForTheirTabCases, ADialogOfATabBehindWaitsForItsTabAndTakesNoKeys)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    // A window manager gives a new dialog the keyboard, as on a person's desktop.
    testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    SCOPED_TRACE(GetParam().name);
    runCase(GetParam());
}

const Case cases[] = {
    {"BehindConfirmWhileTypingInAField_TabOpenedLater",
     "confirm", Typing::inOtherPagesField, Then::personOpensTheTab, BrowserTabPlacement::vertical},
    {"BehindPromptWhileTypingInThePalette_TabOpenedLater", "prompt", Typing::inPalette,
     Then::personOpensTheTab, BrowserTabPlacement::top},
    {"BehindPromptWhileTypingInThePalette_TabCloses", "prompt", Typing::inPalette,
     Then::tabCloses, BrowserTabPlacement::vertical},
    {"BehindConfirmWhileTypingInAField_WindowCloses", "confirm", Typing::inOtherPagesField,
     Then::windowCloses, BrowserTabPlacement::top},
    {"BehindPromptAnAgentReads_TabOpenedLater", "prompt", Typing::inOtherPagesField,
     Then::agentReadsThenPersonOpens, BrowserTabPlacement::vertical},
    {"OnScreenPromptWhileTypingInItsField", "prompt", Typing::inTheAskingPagesField,
     Then::personOpensTheTab, BrowserTabPlacement::vertical},
    {"OnScreenConfirmWhileTypingInItsField", "confirm", Typing::inTheAskingPagesField,
     Then::personOpensTheTab, BrowserTabPlacement::top},
};

INSTANTIATE_TEST_SUITE_P(Rows, PagesThatAskWaitForTheirTabCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tavrin
