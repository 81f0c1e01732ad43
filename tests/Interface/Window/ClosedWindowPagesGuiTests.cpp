// A window closed by its close button ends its pages: two windows over real WebKit
// engines and a server that logs each request; once the second window has closed (its
// close request, the question, "Close Window"), nothing of its pages is requested again,
// whatever it showed (a page that keeps fetching, an ordinary page, an address that became
// a download), while the window that stays goes on.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"
#include "Interface/Window/WindowCloseConfirmation.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The title goes into the document's title, which the test waits for, and into a visible
// paragraph. The script is pasted in as it stands, so the default empty one leaves an empty script
// element.
std::string page(const std::string& title, const std::string& script = "")
{
    return "<!doctype html><title>" + title + "</title><p>" + title + "</p><script>" + script +
           "</script>";
}

} // namespace

TEST(ClosedWindowPagesGui, AWindowClosedByItsCloseButtonRequestsNothingMore)
{
    // No Gtk::Application is created here, so GTK and gtkmm's type wrapping are started by hand,
    // before the first widget is made.
    ASSERT_TRUE(gtk_init_check()) << "no display";
    Gtk::init_gtkmm_internals();
    // A folder of the test's own: the listing at the end can then expect the one downloaded file
    // and nothing else.
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    LocalHTTPServer server;
    const std::string body(64 * 1024, 'd');
    server.route("/home", {200, "text/html; charset=utf-8", page("Home")});
    // The page asks for /ping?n=0, /ping?n=1 and so on, about ten times a second. The changing
    // number makes each address new, so a cached answer cannot stand in for a request, and the
    // empty catch keeps a failed fetch from ending in an unhandled rejection.
    server.route("/pinging", {200, "text/html; charset=utf-8",
                              page("Pinging", "let n = 0; setInterval(() => "
                                              "fetch('/ping?n=' + n++).catch(() => {}), 100);")});
    server.route("/ping", {200, "text/plain", "pong"});
    server.route("/plain", {200, "text/html; charset=utf-8", page("Plain")});
    server.route("/files/file.bin", attachment(body, "file.bin"));
    // The window that stays counts on, one request after the other: it shows that time
    // passed for pages that still run.
    server.route("/ticking", {200, "text/html; charset=utf-8",
                              page("Ticking", "let n = 0; setInterval(() => "
                                              "fetch('/tick?n=' + n++).catch(() => {}), 100);")});
    server.route("/tick", {200, "text/plain", "tock"});

    CoordinatorHarness app({.homepage = server.url("/home"),
                            .customize = [](BrowserAppCoordinator::Parameters& parameters) {
                                parameters.scheduler = std::make_shared<MainQueueScheduler>();
                                // The flag is ignored: whichever kind of profile is asked for, an
                                // incognito one is made.
                                parameters.makeProfile = [](bool) {
                                    return std::shared_ptr<BrowserProfile>(
                                        WebKitBrowserProfile::incognito());
                                };
                                parameters.windowPresenter =
                                    std::make_shared<NativeBrowserWindowPresenter>(
                                        nullptr, [](const std::shared_ptr<BrowserViewModel>& model)
                                            -> Gtk::Widget* {
                                            return Gtk::make_managed<BrowserRootView>(model);
                                        });
                                // The real question is wired in, so the close below has to go
                                // through its dialog.
                                parameters.windowCloseConfirmation = askToCloseWindow;
                            }});
    const auto registry = app->tabRegistry();
    // False while the tab has no engine. The title is compared too, because an engine that has not
    // begun its page may also report that it is not loading.
    auto loaded = [&](const UUID& tabID, const std::string& title) {
        const auto engine = registry->controller(tabID);
        return engine && !engine->tab().isLoading && engine->tab().title == title;
    };

    auto kept = app->openWindow(Tab::fresh(URL::parse(server.url("/ticking"))), true);
    const UUID tickingTab = kept->windowState().allTabs().front().id;
    auto closing = app->openWindow(Tab::fresh(URL::parse(server.url("/pinging"))), true);
    const UUID closingID = closing->id();
    // With the two splits the window holds three tabs, which the wait below takes in this order: 0
    // pinging, 1 plain, 2 the file.
    closing->split(URL::parse(server.url("/plain")));
    closing->split(URL::parse(server.url("/files/file.bin")));
    // Kept by value, as the ids and addresses are still needed once the window is gone.
    const std::vector<Tab> closedTabs = closing->windowState().allTabs();
    ASSERT_EQ(closedTabs.size(), 3u);
    // The third tab is not waited for by title, since its address became a download: the finished
    // download stands for it. Three pings show that the page's timer repeats.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return loaded(tickingTab, "Ticking") && loaded(closedTabs[0].id, "Pinging") &&
                   loaded(closedTabs[1].id, "Plain") && server.timesRequested("/ping") >= 3 &&
                   !closing->downloads().empty() &&
                   closing->downloads().front().state == DownloadState::finished;
        },
        90))
        << "the second window's pages never all arrived";
    std::vector<GObject*> views;
    views.reserve(closedTabs.size()); // each slot is a weak pointer: it must not move
    for (const Tab& tab : closedTabs) {
        if (const auto engine = registry->controller(tab.id)) {
            // A weak pointer holds no reference: the view can still go, and GObject then writes
            // null into this slot.
            views.push_back(G_OBJECT(WebKitTabController::webViewOf(*engine)));
            g_object_add_weak_pointer(views.back(), reinterpret_cast<gpointer*>(&views.back()));
        }
    }
    // The tab that only downloaded may be gone already; the two pages are there.
    ASSERT_GE(views.size(), 2u);
    // The test gives up its own hold on the window's model, so that it does not keep alive what
    // should end; from here the window is found by its id.
    closing.reset();

    // The window manager's close, as the × sends it, and the person's "Close Window".
    GtkWindow* window = GtkNativeWindow::toplevel(app->nativeWindow(closingID));
    ASSERT_NE(window, nullptr);
    // This only asks to close: the window stays until the question is answered.
    gtk_window_close(window);
    ASSERT_TRUE(MainQueue::runUntil(
        [] { return visibleToplevelNamed(WindowCloseConfirmationNames::window) != nullptr; }, 10));
    GtkWidget* closeButton =
        findNamedWidget(GTK_WIDGET(visibleToplevelNamed(WindowCloseConfirmationNames::window)),
                        WindowCloseConfirmationNames::closeButton);
    ASSERT_NE(closeButton, nullptr);
    g_signal_emit_by_name(closeButton, "clicked");
    // The coordinator forgets the window in a later turn of the main loop; the drain then runs
    // work still queued before the tabs are checked.
    ASSERT_TRUE(MainQueue::runUntil([&] { return app->window(closingID) == nullptr; }, 10));
    MainQueue::drain();

    for (const Tab& tab : closedTabs) {
        EXPECT_FALSE(registry->contains(tab.id)) << tab.url->absoluteString()
                                                 << ": a closed window's tab has an engine again";
    }
    // Its pages go with their views.
    EXPECT_TRUE(MainQueue::runUntil(
        [&] {
            return std::all_of(views.begin(), views.end(), [](GObject* view) { return !view; });
        },
        30))
        << "a closed window's page is still alive";
    // Counted only after the wait for the views to go, so pings sent while the window was closing
    // belong to the baseline.
    const std::size_t pings = server.timesRequested("/ping");
    const std::size_t ticks = server.timesRequested("/tick");
    // Fifteen more ticks at 100 ms take about a second and a half: from 40 the wait runs to 55,
    // time in which a surviving pinging page would have sent about as many.
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.timesRequested("/tick") >= ticks + 15; }, 60))
        << "the window that stays stopped counting";

    EXPECT_EQ(server.timesRequested("/ping"), pings) << "the closed window's page still fetches";
    EXPECT_EQ(server.timesRequested("/pinging"), 1u);
    EXPECT_EQ(server.timesRequested("/plain"), 1u);
    EXPECT_EQ(server.timesRequested("/files/file.bin"), 1u) << "the file was downloaded again";
    // A repeated download under another name, or a partial file left behind, would add an entry
    // and break the comparison.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(downloadsFolder.path())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"file.bin"});
    // Taken by reference, because removal needs the very address that was registered. A view still
    // alive here would otherwise write into the vector's freed memory when it ends later; a null
    // slot has nothing left to remove.
    for (GObject*& view : views) {
        if (view) {
            g_object_remove_weak_pointer(view, reinterpret_cast<gpointer*>(&view));
        }
    }
}
