#include "Interface/WebViewContainer.hpp"

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

using EngineState = ElementFullscreenTracker::EngineState;

// Two tabs without pages (no web process needed) and a window with two panes.
class WebViewContainerGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        Gtk::init_gtkmm_internals(); // the host is a gtkmm widget
        environment_ = WebKitEnvironment::incognito();
        first_ = WebKitTabController::create(Tab::fresh(std::nullopt), environment_);
        second_ = WebKitTabController::create(Tab::fresh(std::nullopt), environment_);
        window_ = gtk_window_new();
        panes_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_child(GTK_WINDOW(window_), panes_);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    }
    void TearDown() override
    {
        hosts_.clear();
        gtk_window_destroy(GTK_WINDOW(window_));
        for (const auto& controller : {first_, second_}) {
            controller->releaseFocusTracking();
        }
    }

    WebViewContainer container(const std::shared_ptr<WebKitTabController>& controller,
                               BrowserFocusRestorationRequest request = {})
    {
        return {controller, std::move(request),
                [this](const UUID& tabID, const BrowserFocusTarget& target) {
                    restored_.emplace_back(tabID, target);
                },
                [this](const UUID& tabID) { clicked_.push_back(tabID); }};
    }

    WebViewHostView& addHost(const WebViewContainer& container)
    {
        hosts_.push_back(container.makeView());
        gtk_box_append(GTK_BOX(panes_), hosts_.back()->gtkWidget());
        return *hosts_.back();
    }

    static BrowserFocusRestorationRequest
    request(std::int64_t generation, std::optional<UUID> tabID, BrowserFocusTarget target)
    {
        return {.generation = generation, .tabID = tabID, .target = target};
    }

    static GtkWidget* parentOf(WebKitWebView* view)
    {
        return gtk_widget_get_parent(GTK_WIDGET(view));
    }

    std::shared_ptr<WebKitEnvironment> environment_;
    std::shared_ptr<WebKitTabController> first_;
    std::shared_ptr<WebKitTabController> second_;
    GtkWidget* window_ = nullptr;
    GtkWidget* panes_ = nullptr;
    std::vector<std::unique_ptr<WebViewHostView>> hosts_;
    std::vector<std::pair<UUID, BrowserFocusTarget>> restored_;
    std::vector<UUID> clicked_;
};

TEST_F(WebViewContainerGuiTests, ActsOnEachPageRequestOnceOnALaterTurn)
{
    const UUID tab = first_->tab().id;
    WebViewHostView& host =
        addHost(container(first_, request(1, tab, BrowserFocusTarget::webEditableInput())));
    EXPECT_TRUE(restored_.empty()); // never inside the update
    MainQueue::drain();
    ASSERT_EQ(restored_.size(), 1u);
    EXPECT_EQ(restored_[0], std::make_pair(tab, BrowserFocusTarget::webEditableInput()));

    container(first_, request(1, tab, BrowserFocusTarget::webEditableInput())).updateView(host);
    MainQueue::drain();
    EXPECT_EQ(restored_.size(), 1u);

    // Targets outside the page are the window's own business and use up nothing.
    for (const BrowserFocusTarget target :
         {BrowserFocusTarget::addressSearch(), BrowserFocusTarget::commandPalette(),
          BrowserFocusTarget::findBar(), BrowserFocusTarget::panel(BrowserPanel::settings)}) {
        container(first_, request(2, tab, target)).updateView(host);
    }
    container(first_, request(3, second_->tab().id, BrowserFocusTarget::page())).updateView(host);
    container(first_, request(4, std::nullopt, BrowserFocusTarget::page())).updateView(host);
    MainQueue::drain();
    EXPECT_EQ(restored_.size(), 1u);
    EXPECT_EQ(host.lastRestoredFocusGeneration(), 1);

    container(first_, request(2, tab, BrowserFocusTarget::page())).updateView(host);
    MainQueue::drain();
    ASSERT_EQ(restored_.size(), 2u);
    EXPECT_EQ(restored_[1], std::make_pair(tab, BrowserFocusTarget::page()));

    // A new host for the same tab acts once more on the request still current.
    addHost(container(first_, request(2, tab, BrowserFocusTarget::page())));
    MainQueue::drain();
    EXPECT_EQ(restored_.size(), 3u);
}

TEST_F(WebViewContainerGuiTests, MovesTheWebViewBetweenPanesAndLeavesItAloneInFullscreen)
{
    WebViewHostView& left = addHost(container(first_));
    WebViewHostView& right = addHost(container(second_));
    EXPECT_EQ(parentOf(first_->webView()), left.gtkWidget());
    EXPECT_EQ(parentOf(second_->webView()), right.gtkWidget());

    // The left pane now shows the second tab: its view moves over; the first stays in the
    // left pane out of sight, realized, so that it shows its frame again when it returns.
    container(second_).updateView(left);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    EXPECT_EQ(parentOf(first_->webView()), left.gtkWidget());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(first_->webView())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(second_->webView())));
    EXPECT_EQ(left.hostedWebView(), second_->webView());
    EXPECT_EQ(gtk_widget_get_first_child(right.gtkWidget()), nullptr);

    // While WebKit presents an element fullscreen, the view stays where it is.
    right.attach(second_->webView(), true);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    right.attach(second_->webView(), false, EngineState::exiting);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    right.attach(second_->webView(), false);
    EXPECT_EQ(parentOf(second_->webView()), right.gtkWidget());
    EXPECT_TRUE(gtk_widget_get_hexpand(GTK_WIDGET(second_->webView())));

    // The element-fullscreen host takes the view whatever WebKit is doing: WebKitGTK draws
    // the element in the view where it stands, so a view left in a hidden pane would show
    // nothing. The panes leave it there until the fullscreen ends.
    WebViewContainer fullscreen = container(second_);
    fullscreen.presentsElementFullscreen = true;
    WebViewHostView& presenter = addHost(fullscreen);
    EXPECT_EQ(parentOf(second_->webView()), presenter.gtkWidget());
    presenter.presentFullscreen(second_->webView());
    EXPECT_EQ(parentOf(second_->webView()), presenter.gtkWidget());
    left.attach(second_->webView(), true);
    right.attach(second_->webView(), false, EngineState::inFullscreen);
    EXPECT_EQ(parentOf(second_->webView()), presenter.gtkWidget());
    right.attach(second_->webView(), false);
    EXPECT_EQ(parentOf(second_->webView()), right.gtkWidget());
    presenter.presentFullscreen(second_->webView());
    EXPECT_EQ(parentOf(second_->webView()), presenter.gtkWidget());
    right.attach(second_->webView(), false);
    hosts_.pop_back(); // the fullscreen view goes with its presentation

    // A host that goes lets go of its view; the controller keeps it for the next host.
    hosts_.pop_back();
    EXPECT_EQ(parentOf(second_->webView()), nullptr);
    container(second_).updateView(left);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    // The first tab shows again where it was kept, and the second goes out of sight.
    container(first_).updateView(left);
    EXPECT_EQ(parentOf(first_->webView()), left.gtkWidget());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(first_->webView())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(second_->webView())));
    EXPECT_EQ(left.hostedWebView(), first_->webView());
}

// A view kept out of sight in a pane leaves it with its tab: the controller takes it out as
// it goes, so the box does not keep the page (and its frames) alive. So does the shown one;
// and a host that goes lets go of the views it kept.
TEST_F(WebViewContainerGuiTests, AKeptViewLeavesThePaneWithItsTabOrItsHost)
{
    struct Case {
        const char* name;
        bool shown; // the closed tab is the one the pane shows
    };
    for (const Case& row : {Case{"kept out of sight", false}, Case{"shown", true}}) {
        auto closing = WebKitTabController::create(Tab::fresh(std::nullopt), environment_);
        WebViewHostView& pane = addHost(container(closing));
        if (!row.shown) {
            container(first_).updateView(pane);
        }
        // The test holds the view on, to see where it is once its tab has gone.
        auto view = GObjectPtr<WebKitWebView>::retain(closing->webView());
        EXPECT_EQ(parentOf(view.get()), pane.gtkWidget()) << row.name;
        closing->releaseFocusTracking();
        closing.reset();
        EXPECT_EQ(parentOf(view.get()), nullptr)
            << row.name << ": the pane kept the closed tab's view";
        if (!row.shown) {
            EXPECT_EQ(parentOf(first_->webView()), pane.gtkWidget()) << row.name;
            EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(first_->webView()))) << row.name;
        }
        hosts_.pop_back();
    }

    // A pane that goes lets go of the view it shows and of those it kept.
    WebViewHostView& pane = addHost(container(first_));
    container(second_).updateView(pane);
    EXPECT_EQ(parentOf(first_->webView()), pane.gtkWidget());
    hosts_.pop_back();
    EXPECT_EQ(parentOf(first_->webView()), nullptr);
    EXPECT_EQ(parentOf(second_->webView()), nullptr);
}

TEST_F(WebViewContainerGuiTests,
       AnyButtonPressedInsideThePageReportsContentFocusWithoutTakingTheClick)
{
    WebViewHostView& host = addHost(container(first_));
    gtk_window_present(GTK_WINDOW(window_));
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return gtk_widget_get_width(host.gtkWidget()) > 0; }, 10));

    GtkEventController* monitor = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(host.gtkWidget());
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) {
            monitor = controller;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(monitor)), 0u);
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(monitor), GTK_PHASE_CAPTURE);

    g_signal_emit_by_name(monitor, "pressed", 1, 10.0, 10.0);
    g_signal_emit_by_name(monitor, "pressed", 1, -5.0, 10.0); // outside the pane
    EXPECT_EQ(clicked_, std::vector<UUID>{first_->tab().id});
    EXPECT_EQ(gtk_event_controller_get_current_event(monitor), nullptr);
}

// Real pointer input moves the display's one pointer, which the gui tests running beside
// this one share: the test runs itself again on a display and bus of its own. True in the
// test that started it (the child has reported by then), false in the child.
bool runAgainOnADisplayOfItsOwn()
{
    if (std::getenv("TAVRIN_TEST_OWN_DISPLAY")) {
        return false;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const char* argv[] = {"xvfb-run",         "-a",           "-s",   "-screen 0 1280x1024x24",
                          "dbus-run-session", "--",           "env",  "TAVRIN_TEST_OWN_DISPLAY=1",
                          self.c_str(),       filter.c_str(), nullptr};
    gchar* output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool spawned =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &output, nullptr, &status, &error);
    EXPECT_TRUE(spawned) << (error ? error->message : "");
    g_clear_error(&error);
    EXPECT_TRUE(spawned && g_spawn_check_wait_status(status, nullptr)) << (output ? output : "");
    g_free(output);
    return true;
}

// Presses and releases the first button over `widget` at `x`, `y` of it, through the X
// server as a person's mouse would. The window is found by its title.
void clickWithTheMouse(GtkWidget* window, GtkWidget* widget, double x, double y)
{
    graphene_point_t inWindow;
    const graphene_point_t point =
        GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    ASSERT_TRUE(gtk_widget_compute_point(widget, window, &point, &inWindow));
    double surfaceX = 0;
    double surfaceY = 0; // the window's own shadow and frame inside its surface
    gtk_native_get_surface_transform(GTK_NATIVE(window), &surfaceX, &surfaceY);
    const std::string command =
        std::string("xdotool search --sync --name '^") + gtk_window_get_title(GTK_WINDOW(window)) +
        "$' mousemove --window %1 " + std::to_string(static_cast<int>(inWindow.x + surfaceX)) +
        " " + std::to_string(static_cast<int>(inWindow.y + surfaceY)) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(WebViewContainerGuiTests, AMouseClickInAPaneReportsItsTabAndStillReachesThePage)
{
    if (runAgainOnADisplayOfItsOwn()) {
        return;
    }
    tavrin::testing::LocalHTTPServer server;
    server.route("/", {200, "text/html",
                       "<!doctype html><title>ready</title>"
                       "<body style='margin:0;height:100vh' "
                       "onmousedown=\"document.title = 'pressed ' + event.button\"></body>"});
    WebViewHostView& left = addHost(container(first_));
    WebViewHostView& right = addHost(container(second_));
    gtk_window_set_title(GTK_WINDOW(window_), "Tavrin click test");
    gtk_window_present(GTK_WINDOW(window_));
    first_->navigate(*URL::parse(server.url("/")));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !first_->tab().isLoading && first_->tab().title == "ready" &&
                   gtk_widget_get_width(right.gtkWidget()) > 0;
        },
        20));
    MainQueue::runUntil([] { return false; }, 0.3); // the page on screen

    clickWithTheMouse(window_, left.gtkWidget(), 40, 40);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !clicked_.empty(); }, 10));
    EXPECT_EQ(clicked_, std::vector<UUID>{first_->tab().id});
    EXPECT_TRUE(MainQueue::runUntil([&] { return first_->tab().title == "pressed 0"; }, 10))
        << "the page did not get the click: " << first_->tab().title;

    clickWithTheMouse(window_, right.gtkWidget(), 40, 40);
    ASSERT_TRUE(MainQueue::runUntil([&] { return clicked_.size() == 2; }, 10));
    EXPECT_EQ(clicked_, (std::vector<UUID>{first_->tab().id, second_->tab().id}));
}

} // namespace
