// Pages in real windows: a tab moved to a new window draws there as soon as that window
// shows, the Developer Tools command opens WebKit's inspector beside the page, and a page
// whose web process died says so in its pane and comes back with Reload.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/RootViewGuiTest.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing::WindowHarness;

constexpr const char* greenPage = "<!doctype html><title>green</title>"
                                  "<body style='margin:0;height:100vh;background:#00c000'></body>";

bool isGreen(const testing::Pixel& p)
{
    return p.red < 40 && p.green > 160 && p.blue < 40 && p.alpha > 200;
}

// Whether the middle of the web view, as its window draws it now, shows the green page.
bool drawsGreen(Gtk::Window& window, WebKitWebView* webView)
{
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(webView));
    const auto bounds = testing::boundsIn(*view, window);
    if (!bounds || bounds->width < 40 || bounds->height < 40) {
        return false;
    }
    const testing::PixelMap map(testing::renderWidget(window));
    return isGreen(map.at(static_cast<int>(bounds->x + bounds->width / 2),
                          static_cast<int>(bounds->y + bounds->height / 2))) &&
           isGreen(map.at(static_cast<int>(bounds->x + bounds->width / 4),
                          static_cast<int>(bounds->y + bounds->height * 3 / 4)));
}

// Views watched until they are finalized: GLib clears a slot when its view goes, and the
// deque keeps every slot in place.
struct WeakViews {
    std::deque<gpointer> slots;

    bool add(WebKitWebView* view)
    {
        if (!view) {
            return false;
        }
        gpointer& slot = slots.emplace_back(view);
        g_object_add_weak_pointer(G_OBJECT(view), &slot);
        return true;
    }

    std::ptrdiff_t alive() const
    {
        return std::count_if(slots.begin(), slots.end(), [](gpointer view) { return view; });
    }

    ~WeakViews()
    {
        for (gpointer& slot : slots) {
            if (slot) {
                g_object_remove_weak_pointer(G_OBJECT(slot), &slot);
            }
        }
    }
};

class WebContentWindowsGuiTests : public testing::RootViewGuiTest {
protected:
    void SetUp() override
    {
        server.route("/green", {200, "text/html; charset=utf-8", greenPage});
        server.route("/other-green",
                     {200, "text/html; charset=utf-8",
                      "<!doctype html><title>other green</title>"
                      "<body style='margin:0;height:100vh;background:#00c000'></body>"});
    }

    void TearDown() override
    {
        if (second) {
            second->close();
            second.reset();
        }
        RootViewGuiTest::TearDown();
        for (auto& harness : harnesses) {
            harness->model.reset();
        }
        registry->removeAllControllers();
    }

    WindowHarness& makeWindow(BrowserWindowState state)
    {
        harnesses.push_back(std::make_unique<WindowHarness>(testing::WindowHarnessOptions{
            .windowState = std::move(state),
            .withLibrary = false,
            .customize = [this](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
            }}));
        return *harnesses.back();
    }

    bool loaded(WindowHarness& harness, const std::string& title)
    {
        return MainQueue::runUntil(
            [&] {
                const auto tab = harness->focusedTab();
                return tab && !tab->isLoading && tab->title == title;
            },
            30);
    }

    testing::LocalHTTPServer server;
    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    std::vector<std::unique_ptr<WindowHarness>> harnesses;
    std::unique_ptr<Gtk::Window> second;
};

// The coordinator's detach, step by step: the tab leaves its window's model, a new
// window's model adopts it, and the new window's pane takes the running page's view.
TEST_F(WebContentWindowsGuiTests, ATabMovedToANewWindowDrawsItsPageThereWithoutAResize)
{
    const Tab green = Tab::fresh(URL::parse(server.url("/green")));
    const Tab other = Tab::fresh(URL::parse(server.url("/other")));
    WindowHarness& first = makeWindow(BrowserWindowState(UUID(), {TabGroup({other, green}, green.id)}));
    presentRoot(first, 1180, 760, true);
    ASSERT_TRUE(loaded(first, "green"));
    WebKitWebView* view = WebKitTabController::webViewOf(*first->engine(green.id));
    ASSERT_TRUE(MainQueue::runUntil([&] { return drawsGreen(*window, view); }, 30))
        << "the page never showed in its first window";

    std::optional<Tab> moved = first->extractTabForMove(green.id);
    ASSERT_TRUE(moved);
    WindowHarness& target = makeWindow(BrowserWindowState(UUID(), {TabGroup({*moved}, moved->id)}));
    target->adoptRecordedLoad(*moved);
    target->selectLocal(moved->id, true);
    second = std::make_unique<Gtk::Window>();
    second->set_default_size(1180, 760);
    auto* content = Gtk::make_managed<Gtk::Box>();
    content->append(*Gtk::make_managed<BrowserRootView>(target.model));
    second->set_child(*content);
    configureTavrinWindow(*second, target->windowState().viewMode, target->activeTheme());
    ASSERT_TRUE(testing::presentAndWait(*second));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return gtk_widget_get_root(GTK_WIDGET(view)) == GTK_ROOT(second->gobj()); }, 10))
        << "the new window did not take the page's view";

    const bool drawn = MainQueue::runUntil([&] { return drawsGreen(*second, view); }, 30);
    if (!drawn) {
        testing::savePNG(testing::renderWidget(*second),
                         ::testing::TempDir() + "moved-tab-window.png");
    }
    EXPECT_TRUE(drawn) << "the moved tab's page stayed blank in its new window";
}

// The command the palette and the shortcut run, on the window's own model and view.
TEST_F(WebContentWindowsGuiTests, TheDeveloperToolsCommandOpensTheInspectorOnTheShownPage)
{
    const Tab green = Tab::fresh(URL::parse(server.url("/green")));
    WindowHarness& harness = makeWindow(BrowserWindowState(UUID(), {TabGroup({green})}));
    presentRoot(harness, 1180, 760, true);
    ASSERT_TRUE(loaded(harness, "green"));
    WebKitWebView* page = WebKitTabController::webViewOf(*harness->engine(green.id));
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(page);

    harness->commandBus().execute(BrowserCommandID::openDeveloperTools);
    const bool shown = MainQueue::runUntil(
        [&] {
            WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
            return view && gtk_widget_get_mapped(GTK_WIDGET(view)) &&
                   gtk_widget_get_height(GTK_WIDGET(view)) > 50;
        },
        60);
    EXPECT_TRUE(shown) << "no inspector appeared";
    if (shown) {
        webkit_web_inspector_close(inspector);
    }
}

// The pane of a tab whose web process died shows the crash and a Reload button, not the
// dead page's last picture (the tab in front) or an empty pane (a tab in the background,
// once selected); Reload loads the tab's address again and the page draws once more.
TEST_F(WebContentWindowsGuiTests, ACrashedPageSaysSoInItsPaneAndReloadBringsItBack)
{
    const Tab front = Tab::fresh(URL::parse(server.url("/green")));
    const Tab back = Tab::fresh(URL::parse(server.url("/other-green")));
    WindowHarness& harness =
        makeWindow(BrowserWindowState(UUID(), {TabGroup({front, back}, back.id)}));
    presentRoot(harness, 1180, 760, true);
    ASSERT_TRUE(loaded(harness, "other green"));
    harness->selectLocal(front.id, true);
    ASSERT_TRUE(loaded(harness, "green"));
    WebKitWebView* frontView = WebKitTabController::webViewOf(*harness->engine(front.id));
    WebKitWebView* backView = WebKitTabController::webViewOf(*harness->engine(back.id));
    ASSERT_TRUE(MainQueue::runUntil([&] { return drawsGreen(*window, frontView); }, 30));

    const auto crashView = [&]() -> Gtk::Widget* {
        Gtk::Widget* view = testing::findByClass(*root, "crashed-page-view");
        return view && view->get_mapped() ? view : nullptr;
    };
    // What the pane shows: the crash with its Reload button, and no page.
    const auto showsCrash = [&](WebKitWebView* page) {
        Gtk::Widget* view = crashView();
        Gtk::Widget* reload = view ? testing::findByClass(*view, "crashed-page-reload") : nullptr;
        auto* title =
            view ? dynamic_cast<Gtk::Label*>(testing::findByClass(*view, "crashed-page-title"))
                 : nullptr;
        return view && reload && reload->get_mapped() && title &&
               title->get_text().raw() == "Page crashed" &&
               !gtk_widget_get_mapped(GTK_WIDGET(page)) && !drawsGreen(*window, page);
    };

    struct Case {
        const char* name;
        Tab tab;
        WebKitWebView* view;
        const char* title;
    };
    for (const Case& crash : {Case{"in front", front, frontView, "green"},
                              Case{"in the background", back, backView, "other green"}}) {
        SCOPED_TRACE(crash.name);
        if (crash.tab.id == back.id) {
            ASSERT_NE(harness.focusedTab().id, back.id);
        }
        webkit_web_view_terminate_web_process(crash.view);
        auto* engine = dynamic_cast<WebKitTabController*>(harness->engine(crash.tab.id).get());
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(MainQueue::runUntil([&] { return engine->hasCrashed(); }, 20));
        if (crash.tab.id == back.id) {
            harness->selectLocal(back.id, true);
        }
        EXPECT_TRUE(MainQueue::runUntil([&] { return showsCrash(crash.view); }, 10))
            << "the pane does not show the crash";

        // Reload, as a click on the button does.
        Gtk::Widget* view = crashView();
        ASSERT_NE(view, nullptr);
        auto* reload = dynamic_cast<Gtk::Button*>(testing::findByClass(*view, "crashed-page-reload"));
        ASSERT_NE(reload, nullptr);
        g_signal_emit_by_name(reload->gobj(), "clicked");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !engine->hasCrashed(); }, 20))
            << "Reload did not load the page again";
        ASSERT_TRUE(loaded(harness, crash.title)) << "Reload did not load the page again";
        EXPECT_EQ(crashView(), nullptr) << "the crash stays shown after the reload";
        EXPECT_TRUE(MainQueue::runUntil([&] { return drawsGreen(*window, crash.view); }, 30))
            << "the reloaded page does not draw";
    }
}

// A window open for days opens and closes thousands of pages: the view of every page that
// closed is freed, whether its tab closed alone or as a pane of a split, so nothing of the
// page (its view, its drawing, its web process's share) stays behind.
TEST_F(WebContentWindowsGuiTests, EveryClosedPagesViewIsFreed)
{
    struct Case {
        const char* name;
        int pages;
        bool asSplits;
    };
    const std::vector<Case> cases{
        {"a tab", 1, false},
        {"five tabs", 5, false},
        {"two split panes", 2, true},
    };
    const Tab first = Tab::fresh(URL::parse(server.url("/other-green")));
    WindowHarness& harness = makeWindow(BrowserWindowState(UUID(), {TabGroup({first})}));
    presentRoot(harness, 1180, 760, true);
    ASSERT_TRUE(loaded(harness, "other green"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeakViews views;
        std::vector<UUID> opened;
        for (int page = 0; page < c.pages; ++page) {
            const auto url = URL::parse(server.url("/green"));
            c.asSplits ? harness->split(url) : harness->newTab(url);
            ASSERT_TRUE(loaded(harness, "green")) << "page " << page;
            opened.push_back(harness->focusedTab()->id);
            ASSERT_TRUE(views.add(WebKitTabController::webViewOf(*harness->engine(opened.back()))));
        }
        for (const UUID& tabID : opened) {
            harness->close(tabID, true);
        }
        EXPECT_TRUE(MainQueue::runUntil([&] { return views.alive() == 0; }, 30))
            << views.alive() << " of " << views.slots.size()
            << " closed pages' views are still alive";
        EXPECT_EQ(harness->windowState().allTabs().size(), 1u);
    }
}

} // namespace
} // namespace tavrin
