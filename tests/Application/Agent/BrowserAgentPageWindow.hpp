#pragma once

// A browser window in miniature for the agent's tests against real pages: one pane of
// tabs over WebKit engines, each shown tab's view in a GTK window of its own.

#include "TestSupport/InertAgentWindowActions.hpp"
#include "TestSupport/TestSupport.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing {

// A window of one pane over real engines; a shown tab's view sits in a GTK window.
class PageWindow final : public InertAgentWindowActions {
public:
    PageWindow() { state_.groups.front().tabs.clear(); }
    ~PageWindow() override
    {
        for (auto& [id, engine] : engines_) {
            engine->stop();
        }
        for (GtkWidget* window : windows_) {
            gtk_window_destroy(GTK_WINDOW(window));
        }
    }

    // Adds a tab loading `url`; `shown` puts its view on screen.
    Tab add(const std::shared_ptr<WebKitEnvironment>& environment, const std::string& url,
            bool shown)
    {
        Tab tab = Tab::fresh(URL::parse(url));
        auto engine = WebKitTabController::create(tab, environment);
        engine->callbacks.onHandleTavrinURL = [this](const URL& url) { routed.push_back(url); };
        engine->callbacks.onExternalURLOpened = [this](const URL& url, bool) {
            launched.push_back(url);
        };
        if (shown) {
            GtkWidget* window = gtk_window_new();
            gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
            gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(engine->webView()));
            gtk_window_present(GTK_WINDOW(window));
            windows_.push_back(window);
        }
        // The window's copy of the tab follows its page, as the window model's does.
        engine->callbacks.onStateChanged = [this](const Tab& changed) {
            for (auto& group : state_.groups) {
                for (auto& kept : group.tabs) {
                    if (kept.id == changed.id) {
                        kept = changed;
                    }
                }
            }
        };
        engines_[tab.id] = engine;
        state_.groups.front().tabs.push_back(tab);
        if (!state_.groups.front().activeTabID) {
            state_.groups.front().activeTabID = tab.id;
        }
        return tab;
    }
    // `seconds` bounds the wait: a page of a megabyte takes longer to load on a busy machine.
    void waitUntilLoaded(const Tab& tab, double seconds = 20)
    {
        auto engine = engines_.at(tab.id);
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return engine->navigationPhase() == NavigationPhase::finished &&
                       !engine->tab().isLoading;
            },
            seconds));
    }

    UUID windowID() const override { return state_.id; }
    const BrowserWindowState& agentWindowState() const override { return state_; }
    std::optional<std::string> agentRightPanelName() const override { return std::nullopt; }
    std::optional<std::string> agentLeftPanelName() const override { return std::nullopt; }
    std::optional<UUID> agentElementFullscreenTabID() const override { return std::nullopt; }
    std::optional<Tab> focusedTab() const override { return state_.focusedTab(); }
    std::shared_ptr<BrowserEngine> controller(const Tab& tab) override
    {
        const auto found = engines_.find(tab.id);
        return found == engines_.end() ? nullptr : found->second;
    }
    void publishAgentActivity(const BrowserAgentActivityEvent& event) override
    {
        events.push_back(event);
    }
    std::uint64_t agentFocusSerial() const override { return 0; }

    WebKitTabController& engine(const Tab& tab) { return *engines_.at(tab.id); }
    // The tab's own engine, for its callbacks and state.
    std::shared_ptr<WebKitTabController> engine(const UUID& tabID) const
    {
        const auto found = engines_.find(tabID);
        return found == engines_.end() ? nullptr : found->second;
    }

    std::vector<BrowserAgentActivityEvent> events;
    // What the tabs' pages routed to the window or launched in another application.
    std::vector<URL> routed;
    std::vector<URL> launched;

private:
    BrowserWindowState state_;
    std::map<UUID, std::shared_ptr<WebKitTabController>> engines_;
    std::vector<GtkWidget*> windows_;
};

// The fixture of the agent's tests against real pages: a page window over a private
// WebKit environment, pages served over loopback, and the service that answers the
// agent's requests.
class AgentPageGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        environment = WebKitEnvironment::incognito();
        window = std::make_shared<PageWindow>();
    }
    void TearDown() override { window.reset(); }

    Tab page(const std::string& path, const std::string& body)
    {
        server.route(path, {200, "text/html; charset=utf-8", body});
        const Tab tab = window->add(environment, server.url(path), true);
        window->waitUntilLoaded(tab);
        return tab;
    }

    BrowserAgentResponse ask(std::string method, std::map<std::string, std::string> params)
    {
        std::optional<BrowserAgentResponse> answer;
        service.handle({"g-1", std::move(method), std::move(params), std::nullopt}, {window},
                       "/run/agent.sock",
                       [&](BrowserAgentResponse response) { answer = std::move(response); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 20));
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }
    BrowserAgentActionResult act(std::string method, std::map<std::string, std::string> params)
    {
        const auto response = ask(std::move(method), std::move(params));
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        const auto* result =
            response.ok ? response.result->get<BrowserAgentActionResult>() : nullptr;
        return result ? *result : BrowserAgentActionResult{};
    }
    // A script's text in the tab (the agent's script world, which shares the page's DOM).
    std::string run(const Tab& tab, const std::string& script)
    {
        std::optional<BrowserAgentJSResponse> answer;
        BrowserAgentService::evaluateJavaScript(
            script, {"g-0", "page.text", {{"id", tab.id.uuidString()}}, std::nullopt}, {window},
            [&](BrowserAgentJSResponse response, std::optional<UUID>) { answer = response; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10));
        EXPECT_TRUE(answer && answer->ok) << (answer ? answer->message : "") << script;
        return answer ? answer->text : std::string();
    }
    int number(const Tab& tab, const std::string& script) { return std::stoi(run(tab, script)); }
    static void settle(double seconds) { MainQueue::runUntil([] { return false; }, seconds); }

    LocalHTTPServer server;
    std::shared_ptr<WebKitEnvironment> environment;
    std::shared_ptr<PageWindow> window;
    BrowserAgentService service;
};

// The fixture of the page scripts' tests: one WebKit view in a shown window, showing
// pages served over loopback, and the scripts run in the agent's world.
class SingleViewPageGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        environment = WebKitEnvironment::incognito();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_window_present(GTK_WINDOW(window));
    }
    void TearDown() override
    {
        if (engine) {
            engine->stop();
        }
        gtk_window_destroy(GTK_WINDOW(window));
    }

    // Serves `body` and shows it in the window's view.
    void load(const std::string& body)
    {
        const std::string path = "/page" + std::to_string(++pageCount);
        server.route(path, {200, "text/html; charset=utf-8", body});
        if (engine) {
            engine->stop();
        }
        engine = WebKitTabController::create(Tab::fresh(URL::parse(server.url(path))), environment);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(engine->webView()));
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return engine->navigationPhase() == NavigationPhase::finished &&
                       !engine->tab().isLoading;
            },
            20));
    }

    std::string run(const std::string& script)
    {
        std::optional<Result<std::string>> answer;
        engine->evaluateAgentJavaScript(script, [&](Result<std::string> result) {
            answer = std::move(result);
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10));
        if (!answer || !*answer) {
            ADD_FAILURE() << "the script failed";
            return {};
        }
        return answer->value();
    }

    LocalHTTPServer server;
    std::shared_ptr<WebKitEnvironment> environment;
    std::shared_ptr<WebKitTabController> engine;
    GtkWidget* window = nullptr;
    int pageCount = 0;
};

} // namespace tavrin::testing
