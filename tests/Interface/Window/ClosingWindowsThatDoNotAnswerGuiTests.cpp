// The browser's window closed by its × and the browser quit by Ctrl+Q, as a person does
// both, over an ordinary page, a page still loading, a handler that works a few seconds
// and one whose process stops answering: only the last is asked about ("The page is not
// answering"), with Wait as the default. Wait keeps the window (and the browser) and gives
// the keyboard back where it was; Close ends the page's web process, so that nothing of it
// reaches the network afterwards, and the window closes or the browser quits. The
// application is real (its menu's Quit and accelerator, its presented window and root
// view); the pages are real WebKit views served by a test server.

#include "Application/ScriptDialog.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/ClosingPagesGuiTestSupport.hpp"
#include "TestSupport/PresentedBrowserApp.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

enum class ClosePath { windowCloseButton, quitChord };

// The busy handler outlasts the question, a Wait and the question again: its page answers
// only if it was left to run.
constexpr double busySeconds = 20;

// Moves the pointer to the middle of the widget and clicks there, through the X server.
void clickInto(GtkWindow* window, GtkWidget* widget)
{
    graphene_point_t inWindow;
    const graphene_point_t point = GRAPHENE_POINT_INIT(float(gtk_widget_get_width(widget)) / 2,
                                                       float(gtk_widget_get_height(widget)) / 2);
    ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(window), &point, &inWindow));
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &surfaceX, &surfaceY);
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(xWindowID(*Glib::wrap(window))) +
                        " " + std::to_string(int(inWindow.x + surfaceX)) + " " +
                        std::to_string(int(inWindow.y + surfaceY)) + " click 1"));
}

bool hasKeyboardIn(GtkWindow* window, GtkWidget* widget)
{
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return gtk_window_is_active(window) && focus &&
           (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

class ClosingWindowsThatDoNotAnswerGui
    : public ::testing::TestWithParam<std::tuple<ClosePath, ClosingPage>> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initializeGtk()) << "no display"; }
};

} // namespace

TEST_P(ClosingWindowsThatDoNotAnswerGui, OnlyASilentPageIsAskedAboutAndTheBrowserClosesAfterIt)
{
    if (!onOwnDisplay()) {
        return;
    }
    const auto [path, kind] = GetParam();
    const bool silent = kind == ClosingPage::busyHandler;
    LocalHTTPServer server;
    routeClosingPages(server, "/page", kind, busySeconds);
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    const Tab page = Tab::fresh(URL::parse(server.url("/page")));
    PresentedBrowserApp app(BrowserWindowState(UUID(), {TabGroup({other, page}, page.id)}));

    GObjectPtr<WebKitWebView> view;
    std::unique_ptr<WebProcessEndWatch> processEnd;
    GtkWindow* browserWindow = nullptr;
    std::chrono::steady_clock::time_point closeStarted;
    // Whether "The page is not answering" ever stood, looked for on every turn from the
    // close on.
    bool wasAsked = false;
    guint askedWatch = 0;
    std::size_t windowsAfterWait = 0;
    bool windowShownAfterWait = false;

    const auto waitForQuestion = [&](double seconds) -> GtkWindow* {
        GtkWindow* question = nullptr;
        MainQueue::runUntil(
            [&] {
                question = visibleDialogTitled(ScriptDialog::notAnsweringTitle);
                return question != nullptr;
            },
            seconds);
        return question;
    };

    app.run(
        {// The window on screen, its pages loaded, the keyboard in the page; then the close.
         [&] {
             browserWindow = app.toplevel();
             ASSERT_NE(browserWindow, nullptr);
             ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_window_is_active(browserWindow); },
                                             20))
                 << "the browser's window never had the keyboard";
             std::shared_ptr<BrowserEngine> engine;
             ASSERT_TRUE(MainQueue::runUntil(
                 [&] {
                     engine = app.window()->engine(page.id);
                     return engine && engine->tab().title == "Page" &&
                            engine->tab().isLoading == (kind == ClosingPage::loading);
                 },
                 30))
                 << "the page never loaded";
             view = GObjectPtr<WebKitWebView>::retain(WebKitTabController::webViewOf(*engine));
             ASSERT_NE(view.get(), nullptr);
             processEnd = std::make_unique<WebProcessEndWatch>(view.get());
             ASSERT_TRUE(MainQueue::runUntil(
                 [&] {
                     return gtk_widget_get_mapped(GTK_WIDGET(view.get())) &&
                            gtk_widget_get_width(GTK_WIDGET(view.get())) > 100;
                 },
                 20));
             clickInto(browserWindow, GTK_WIDGET(view.get()));
             ASSERT_TRUE(MainQueue::runUntil(
                 [&] { return hasKeyboardIn(browserWindow, GTK_WIDGET(view.get())); }, 10))
                 << "the page never had the keyboard";

             askedWatch = g_timeout_add(
                 20,
                 +[](gpointer asked) -> gboolean {
                     if (visibleDialogTitled(ScriptDialog::notAnsweringTitle)) {
                         *static_cast<bool*>(asked) = true;
                     }
                     return G_SOURCE_CONTINUE;
                 },
                 &wasAsked);
             closeStarted = std::chrono::steady_clock::now();
             switch (path) {
             case ClosePath::windowCloseButton:
                 gtk_window_close(browserWindow);
                 break;
             case ClosePath::quitChord:
                 ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+q"));
                 break;
             }
             if (!silent) {
                 return;
             }
             // Return presses Wait: it never drops a page that may still answer.
             GtkWindow* question = waitForQuestion(60);
             ASSERT_NE(question, nullptr) << "the silent page was never asked about";
             wasAsked = true;
             ASSERT_TRUE(MainQueue::runUntil(
                 [&] {
                     question = visibleDialogTitled(ScriptDialog::notAnsweringTitle);
                     return question && gtk_window_is_active(question);
                 },
                 20))
                 << "the question never took the keyboard";
             EXPECT_EQ(buttonLabel(gtk_window_get_default_widget(question)), "Wait");
             pressNamed(question, WebKitScriptDialogs::cancelButtonName);
             EXPECT_TRUE(MainQueue::runUntil(
                 [&] {
                     return !visibleDialogTitled(ScriptDialog::notAnsweringTitle) &&
                            hasKeyboardIn(browserWindow, GTK_WIDGET(view.get()));
                 },
                 10))
                 << "the page never had the keyboard back after Wait";
             windowsAfterWait = app.coordinator ? (*app.coordinator)->windows().size() : 0;
             windowShownAfterWait = gtk_widget_get_visible(GTK_WIDGET(browserWindow));
         },
         // A quit the browser asked for meanwhile has ended the run before this step.
         [&] {
             if (silent) {
                 GtkWindow* question = waitForQuestion(40);
                 ASSERT_NE(question, nullptr) << "the silent page was not asked about again";
                 pressNamed(question, WebKitScriptDialogs::okButtonName);
             }
             if (path == ClosePath::quitChord) {
                 return; // the browser's quit ends the run
             }
             EXPECT_TRUE(MainQueue::runUntil(
                 [&] {
                     return !gtk_widget_get_visible(GTK_WIDGET(browserWindow)) &&
                            (*app.coordinator)->windows().empty();
                 },
                 40))
                 << "the window never closed";
             app.endRun();
         }},
        busySeconds + 120);
    if (askedWatch != 0) {
        g_source_remove(askedWatch);
    }
    ASSERT_FALSE(app.deadlinePassed()) << "the browser neither closed nor quit";
    ASSERT_FALSE(HasFatalFailure());
    if (path == ClosePath::quitChord) {
        EXPECT_TRUE(app.quitByItself()) << "the browser never quit";
    }
    EXPECT_EQ(wasAsked, silent) << (silent ? "the silent page was never asked about"
                                           : "a page that answers was taken for a silent one");
    if (!silent) {
        return;
    }
    EXPECT_EQ(app.stepsRun(), 2u) << "Wait let the browser quit";
    EXPECT_EQ(windowsAfterWait, 1u) << "Wait let the window close";
    EXPECT_TRUE(windowShownAfterWait) << "Wait hid the window";
    EXPECT_TRUE(MainQueue::runUntil([&] { return processEnd->ended(); }, 10))
        << "the closed page's web process runs on";
    // The handler would have ended by now and sent its request: nothing of the page may
    // run on once the person closed it.
    const auto handlerEnd = closeStarted + std::chrono::duration<double>(busySeconds + 3);
    MainQueue::runUntil([&] { return std::chrono::steady_clock::now() > handlerEnd; },
                        busySeconds + 10);
    EXPECT_FALSE(server.wasRequested("/after"))
        << "the closed page ran on and reached the network";
}

INSTANTIATE_TEST_SUITE_P(
    EveryPage, ClosingWindowsThatDoNotAnswerGui,
    ::testing::Combine(::testing::Values(ClosePath::windowCloseButton, ClosePath::quitChord),
                       ::testing::Values(ClosingPage::ordinary, ClosingPage::loading,
                                         ClosingPage::slowHandler, ClosingPage::busyHandler)),
    [](const auto& info) {
        const std::string name = std::get<0>(info.param) == ClosePath::windowCloseButton
                                     ? "WindowCloseButton"
                                     : "QuitChord";
        return name + closingPageName(std::get<1>(info.param));
    });

namespace {

// Pages that keep reaching the network on their own, as a person leaves them open when
// quitting: one polling at once, one polling while an image of it still loads.
struct PollingPageCase {
    const char* name;
    std::string body;
    bool loading;
};

void PrintTo(const PollingPageCase& page, std::ostream* out)
{
    *out << page.name;
}

class QuittingEndsPagesGui : public ::testing::TestWithParam<PollingPageCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(initializeGtk()) << "no display"; }
};

const std::string pollingScript =
    "<script>(function tick() { fetch('/tick').finally(() => setTimeout(tick, 50)); })();"
    "</script>";

} // namespace

TEST_P(QuittingEndsPagesGui, NothingOfThePagesRunsOnOnceTheBrowserQuitsAndTheTabsKeepThem)
{
    if (!onOwnDisplay()) {
        return;
    }
    const PollingPageCase& page = GetParam();
    LocalHTTPServer server;
    server.route("/poll", {200, "text/html; charset=utf-8",
                           "<!doctype html><title>Poll</title>" + page.body + pollingScript});
    server.route("/tick", {200, "text/plain", "tick"});
    server.route("/never", {200, "image/png", "", 120});
    routeClosingPages(server, "/page", ClosingPage::ordinary, busySeconds);
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    const Tab polling = Tab::fresh(URL::parse(server.url("/poll")));
    PresentedBrowserApp app(BrowserWindowState(UUID(), {TabGroup({other, polling}, polling.id)}));

    app.run({[&] {
                 GtkWindow* browserWindow = app.toplevel();
                 ASSERT_NE(browserWindow, nullptr);
                 ASSERT_TRUE(MainQueue::runUntil(
                     [&] { return gtk_window_is_active(browserWindow); }, 20))
                     << "the browser's window never had the keyboard";
                 ASSERT_TRUE(MainQueue::runUntil(
                     [&] {
                         auto engine = app.window()->engine(polling.id);
                         return engine && engine->tab().title == "Poll" &&
                                engine->tab().isLoading == page.loading &&
                                server.timesRequested("/tick") >= 3;
                     },
                     30))
                     << "the page never polled";
                 // The run goes on until the browser quits (its pages asked first).
                 ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+q"));
             }},
            120);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app.quitByItself()) << "the browser never quit";
    const std::size_t ticksAtQuit = server.timesRequested("/tick");
    // The page polls every 50 ms: two seconds would hear from it many times over. It asks
    // once at a time, so one request may have been on its way as the page ended (a busy
    // machine delivers it late); none may be asked after.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    MainQueue::runUntil([&] { return std::chrono::steady_clock::now() > later; }, 10);
    EXPECT_LE(server.timesRequested("/tick"), ticksAtQuit + 1)
        << "the page ran on and reached the network after the browser quit";

    // The workspace saved at quit comes back with the page as it was, not as a crash.
    ASSERT_NE(app.window(), nullptr);
    for (const Tab& tab : (*app.coordinator)->workspace().windows.at(0).allTabs()) {
        if (tab.id == polling.id) {
            EXPECT_EQ(tab.title, "Poll");
            EXPECT_EQ(tab.url, polling.url);
        } else {
            // The tab behind was never shown: it keeps its address, and no crash either.
            EXPECT_NE(tab.title, "Page crashed");
            EXPECT_EQ(tab.url, other.url);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, QuittingEndsPagesGui,
                         ::testing::Values(PollingPageCase{"PollingPage", "<p>text</p>", false},
                                           PollingPageCase{"PollingLoadingPage",
                                                           "<img src='/never'>", true}),
                         [](const auto& info) { return std::string(info.param.name); });
