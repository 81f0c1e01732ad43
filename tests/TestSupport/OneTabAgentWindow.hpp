#pragma once

// A window of one tab over a real WebKit engine, its view shown in a GTK window of its
// own: the stand-in window of the gui tests and benchmarks that read one page.
//
//     OneTabAgentWindow window;
//     window.show(WebKitEnvironment::incognito(), URL::parse(address), 1200, 800);
//     window.waitUntilLoaded();

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/InertAgentWindowActions.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

namespace tavrin::testing {

class OneTabAgentWindow : public InertAgentWindowActions {
public:
    ~OneTabAgentWindow() override
    {
        if (engine_) {
            engine_->stop();
        }
        if (window_) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
    }

    // Opens `url` in the tab and shows its view in a window of that size (the view's
    // own size when `width` is 0).
    void show(const std::shared_ptr<WebKitEnvironment>& environment, const std::optional<URL>& url,
              int width = 0, int height = 0)
    {
        tab_ = Tab::fresh(url);
        state_.groups.front().tabs = {tab_};
        state_.groups.front().activeTabID = tab_.id;
        engine_ = WebKitTabController::create(tab_, environment);
        window_ = gtk_window_new();
        if (width > 0) {
            gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        }
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(engine_->webView()));
        gtk_window_present(GTK_WINDOW(window_));
    }

    // Whether the tab's load finished within `seconds`.
    bool waitUntilLoaded(double seconds = 20)
    {
        return MainQueue::runUntil(
            [&] {
                return engine_->navigationPhase() == NavigationPhase::finished &&
                       !engine_->tab().isLoading;
            },
            seconds);
    }

    // The script's result in the agent's script world, "" on failure.
    std::string evaluate(const std::string& script, double seconds = 20)
    {
        std::optional<std::string> result;
        engine_->evaluateAgentJavaScript(script, [&](Result<std::string> value) {
            result = value ? value.value() : std::string();
        });
        MainQueue::runUntil([&] { return result.has_value(); }, seconds);
        return result.value_or("");
    }

    WebKitTabController& engine() { return *engine_; }
    const Tab& tab() const { return tab_; }

    UUID windowID() const override { return state_.id; }
    const BrowserWindowState& agentWindowState() const override { return state_; }
    std::optional<std::string> agentRightPanelName() const override { return std::nullopt; }
    std::optional<std::string> agentLeftPanelName() const override { return std::nullopt; }
    std::optional<UUID> agentElementFullscreenTabID() const override { return std::nullopt; }
    std::optional<Tab> focusedTab() const override { return tab_; }
    std::shared_ptr<BrowserEngine> controller(const Tab&) override { return engine_; }
    void publishAgentActivity(const BrowserAgentActivityEvent&) override {}
    std::uint64_t agentFocusSerial() const override { return 1; }

protected:
    Tab tab_;
    BrowserWindowState state_;
    std::shared_ptr<WebKitTabController> engine_;
    GtkWidget* window_ = nullptr;
};

} // namespace tavrin::testing
