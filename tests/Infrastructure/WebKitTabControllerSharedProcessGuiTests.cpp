// Closing one tab never ends another tab's page. Two tabs share a web process when one took
// the starting page's process at start, or when one is the other's popup: a tab closed while
// its page does not answer ("The page is not answering", Close), or while its page's alert
// stands, then goes without its process, and the other tab's page (with what the person
// typed into it) answers again once the closed page's script is over. A tab alone in its
// process still has that process ended.

#include "Application/ScriptDialog.hpp"
#include "WebKitTabControllerGuiFixture.hpp"

#include <webkit/webkit.h>

#include <ostream>
#include <string>

namespace tavrin {
namespace {

// Longer than WebKit needs to find the busy handler's process silent.
constexpr int busySeconds = 12;

enum class Sharer { startingPage, opener, none };
enum class CloseWhile { notAnswering, alertStands };

struct SharedProcessCase {
    const char* name;
    Sharer sharer;
    CloseWhile closeWhile;
    // The closed tab's process ends with it (it holds no other tab's page).
    bool endsProcess;

    friend void PrintTo(const SharedProcessCase& row, std::ostream* os) { *os << row.name; }
};

class WebKitTabControllerSharedProcessGuiTests
    : public testing::WebKitTabControllerGuiFixture,
      public ::testing::WithParamInterface<SharedProcessCase> {
protected:
    void TearDown() override
    {
        if (otherWindow_) {
            gtk_window_destroy(GTK_WINDOW(otherWindow_));
        }
        WebKitTabControllerGuiFixture::TearDown();
    }

    static void noteEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer ended)
    {
        *static_cast<bool*>(ended) = true;
    }

    // The script's text once the page answers, however long its process stays busy.
    std::string answerOf(WebKitTabController& tab, const std::string& script, double seconds)
    {
        std::optional<Result<std::string>> answer;
        tab.evaluateAgentJavaScript(script,
                                    [&](Result<std::string> result) { answer = std::move(result); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, seconds)) << script;
        return answer && answer->hasValue() ? answer->value() : std::string();
    }

    GtkWidget* otherWindow_ = nullptr;
};

TEST_P(WebKitTabControllerSharedProcessGuiTests, ClosingOneTabNeverEndsAnotherTabsPage)
{
    const SharedProcessCase& row = GetParam();
    server_.route("/person", {200, "text/html; charset=utf-8",
                              "<!doctype html><title>Person</title><input id=typed>"});
    server_.route("/other",
                  {200, "text/html; charset=utf-8",
                   "<!doctype html><title>Other</title><script>"
                   "addEventListener('beforeunload', () => { const end = Date.now() + " +
                       std::to_string(busySeconds * 1000) +
                       "; while (Date.now() < end) {} });</script><p>other"});

    // The person's tab, with text typed into its page.
    const std::string personPage = server_.url("/person");
    open(URL::parse(personPage));
    waitUntilFinished(personPage);
    ASSERT_EQ(text("document.getElementById('typed').value = 'typed text'"), "typed text");
    bool personEnded = false;
    g_signal_connect(controller_->webView(), "web-process-terminated", G_CALLBACK(noteEnded),
                     &personEnded);

    // The other tab, in the person's page's process or in one of its own.
    const auto otherURL = URL::parse(server_.url("/other"));
    std::shared_ptr<WebKitTabController> other;
    switch (row.sharer) {
    case Sharer::startingPage:
        environment_->shareStartingWebProcess(controller_->webView());
        other = WebKitTabController::create(Tab::fresh(otherURL), environment_);
        break;
    case Sharer::opener:
        other = WebKitTabController::createPopup(
            Tab::fresh(std::nullopt), environment_,
            WebKitPopupConfiguration(controller_->webView()));
        other->navigate(*otherURL);
        break;
    case Sharer::none:
        other = WebKitTabController::create(Tab::fresh(otherURL), environment_);
        break;
    }
    otherWindow_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(otherWindow_), GTK_WIDGET(other->webView()));
    gtk_window_present(GTK_WINDOW(otherWindow_));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return !other->tab().isLoading && other->tab().title == "Other"; }, 20))
        << "the other tab's page never loaded";
    EXPECT_EQ(WebKitEnvironment::sharesWebProcess(other->webView()), row.sharer != Sharer::none);
    EXPECT_EQ(WebKitEnvironment::sharesWebProcess(controller_->webView()),
              row.sharer != Sharer::none);
    const auto otherView = GObjectPtr<WebKitWebView>::retain(other->webView());
    bool otherEnded = false;
    g_signal_connect(otherView.get(), "web-process-terminated", G_CALLBACK(noteEnded),
                     &otherEnded);

    switch (row.closeWhile) {
    case CloseWhile::notAnswering: {
        std::optional<bool> mayClose;
        other->askToClose([&](bool answer) { mayClose = answer; });
        GtkWindow* dialog = openDialog(busySeconds);
        ASSERT_NE(dialog, nullptr) << "the person was not asked";
        EXPECT_STREQ(gtk_window_get_title(dialog), ScriptDialog::notAnsweringTitle);
        press(dialog, WebKitScriptDialogs::okButtonName);
        ASSERT_TRUE(MainQueue::runUntil([&] { return mayClose.has_value(); }, 10));
        EXPECT_TRUE(*mayClose);
        break;
    }
    case CloseWhile::alertStands:
        webkit_web_view_evaluate_javascript(other->webView(),
                                            "setTimeout(() => alert('Still here'), 0)", -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(openDialog(), nullptr) << "the alert never stood";
        break;
    }
    // The window lets the tab go.
    gtk_window_destroy(GTK_WINDOW(std::exchange(otherWindow_, nullptr)));
    other->releaseFocusTracking();
    other->callbacks = {};
    other.reset();

    if (row.endsProcess) {
        EXPECT_TRUE(MainQueue::runUntil([&] { return otherEnded; }, 10))
            << "the closed page's process runs on";
    }
    // The person's page answers, with their text, once the closed page's script is over.
    EXPECT_EQ(answerOf(*controller_, "document.getElementById('typed').value", busySeconds + 20),
              "typed text");
    EXPECT_FALSE(personEnded) << "closing the other tab ended the person's page";
    EXPECT_FALSE(controller_->hasCrashed());
    EXPECT_NE(controller_->tab().title, "Page crashed");
    if (!row.endsProcess) {
        EXPECT_FALSE(otherEnded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebKitTabControllerSharedProcessGuiTests,
    ::testing::Values(
        SharedProcessCase{"StartingPageNotAnswering", Sharer::startingPage,
                          CloseWhile::notAnswering, false},
        SharedProcessCase{"StartingPageWhileAlertStands", Sharer::startingPage,
                          CloseWhile::alertStands, false},
        SharedProcessCase{"PopupNotAnswering", Sharer::opener, CloseWhile::notAnswering, false},
        SharedProcessCase{"PopupWhileAlertStands", Sharer::opener, CloseWhile::alertStands,
                          false},
        SharedProcessCase{"LoneTabNotAnswering", Sharer::none, CloseWhile::notAnswering, true},
        SharedProcessCase{"LoneTabWhileAlertStands", Sharer::none, CloseWhile::alertStands,
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavrin
