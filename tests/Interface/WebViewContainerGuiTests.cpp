#include "Interface/WebViewContainer.hpp"

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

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

    // The left pane now shows the second tab: its view moves over, the first leaves.
    container(second_).updateView(left);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    EXPECT_EQ(parentOf(first_->webView()), nullptr);
    EXPECT_EQ(gtk_widget_get_first_child(right.gtkWidget()), nullptr);

    // While WebKit presents an element fullscreen, the view stays where it is.
    right.attach(second_->webView(), true);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    right.attach(second_->webView(), false, EngineState::exiting);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
    right.attach(second_->webView(), false);
    EXPECT_EQ(parentOf(second_->webView()), right.gtkWidget());
    EXPECT_TRUE(gtk_widget_get_hexpand(GTK_WIDGET(second_->webView())));

    // A host that goes lets go of its view; the controller keeps it for the next host.
    hosts_.pop_back();
    EXPECT_EQ(parentOf(second_->webView()), nullptr);
    container(second_).updateView(left);
    EXPECT_EQ(parentOf(second_->webView()), left.gtkWidget());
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

} // namespace
