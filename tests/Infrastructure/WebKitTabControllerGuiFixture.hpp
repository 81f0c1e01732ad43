#pragma once

// One tab controller shown in a window, with everything it reported to its window: the
// fixture of the tab controller's gui tests.

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing {

class WebKitTabControllerGuiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        environment_ = WebKitEnvironment::incognito();
    }
    void TearDown() override
    {
        if (controller_) {
            controller_->releaseFocusTracking();
            controller_->stop();
            controller_->callbacks = {};
        }
        if (window_) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
    }

    WebKitTabController& open(std::optional<URL> url = std::nullopt)
    {
        return openTab(Tab::fresh(url));
    }

    // A controller for a tab as a window hands it over (one restored from the session,
    // one reopened after its close).
    WebKitTabController& openTab(Tab tab)
    {
        controller_ = WebKitTabController::create(std::move(tab), environment_);
        controller_->callbacks.onStateChanged = [this](const Tab& tab) {
            reported_.push_back(tab);
        };
        controller_->callbacks.onHandleTavrinURL = [this](const URL& url) {
            routed_.push_back(url);
        };
        controller_->callbacks.onExternalURLOpened = [this](const URL& url, bool opened) {
            external_.emplace_back(url, opened);
        };
        controller_->callbacks.onOpenNewTab = [this](const URL& url) { newTabs_.push_back(url); };
        controller_->callbacks.onCreatePopupTab =
            [this](const std::optional<URL>& initialURL,
                   const std::shared_ptr<PopupConfiguration>&) -> std::shared_ptr<BrowserEngine> {
            popupsAsked_.push_back(initialURL);
            return nullptr;
        };
        window_ = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window_), windowTitle);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(controller_->webView()));
        gtk_window_present(GTK_WINDOW(window_));
        return *controller_;
    }

    // Waits until the tab has finished a load whose address is `url` (its error page
    // counts), then lets the favicon script answer.
    void waitUntilFinished(const std::string& url)
    {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // An error page leaves the navigation failed.
                const bool shown =
                    controller_->navigationPhase() == NavigationPhase::finished ||
                    (controller_->navigationPhase() == NavigationPhase::failed &&
                     controller_->isShowingErrorPage());
                return shown && !controller_->tab().isLoading && controller_->tab().url &&
                       controller_->tab().url->absoluteString() == url;
            },
            20))
            << url << " phase " << rawValue(controller_->navigationPhase());
    }

    // The title may follow the finished load by a moment.
    void waitForTitle(const std::string& title)
    {
        ASSERT_TRUE(MainQueue::runUntil([&] { return controller_->tab().title == title; }, 10))
            << "title is " << controller_->tab().title << ", expected " << title;
    }

    void load(const std::string& url)
    {
        controller_->navigate(*URL::parse(url));
        waitUntilFinished(url);
    }

    Result<std::string> evaluate(const std::string& script)
    {
        std::optional<Result<std::string>> answer;
        controller_->evaluateAgentJavaScript(
            script, [&](Result<std::string> result) { answer = std::move(result); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.has_value(); }, 10)) << script;
        return answer.value_or(Result<std::string>::failure(std::runtime_error("no answer")));
    }

    // The script's text, or "" when it failed.
    std::string text(const std::string& script)
    {
        const auto result = evaluate(script);
        return result.hasValue() ? result.value() : std::string();
    }

    // Lets the page and WebKit go on for a while.
    static void settle(double seconds) { MainQueue::runUntil([] { return false; }, seconds); }

    std::vector<std::string> navigationMessages() const
    {
        std::vector<std::string> messages;
        for (const auto& event : controller_->agentDiagnostics().events) {
            if (event.kind == "navigation") {
                messages.push_back(event.message);
            }
        }
        return messages;
    }

    LocalHTTPServer server_;
    std::shared_ptr<WebKitEnvironment> environment_;
    std::shared_ptr<WebKitTabController> controller_;
    GtkWidget* window_ = nullptr;
    std::vector<Tab> reported_;
    std::vector<URL> routed_;
    std::vector<std::pair<URL, bool>> external_;
    std::vector<URL> newTabs_;
    std::vector<std::optional<URL>> popupsAsked_;

    // The title of the tab's window, by which a test that clicks finds it on its display.
    static constexpr const char* windowTitle = "Tavrin tab controller test";

    // The person's real click (XTEST) at a point of the tab's window.
    static void personClicksAt(int x, int y)
    {
        std::string output;
        ASSERT_EQ(tavrin::testing::runProgram({"xdotool", "search", "--sync", "--onlyvisible",
                                               "--name", windowTitle, "mousemove", "--window",
                                               "%1", std::to_string(x), std::to_string(y),
                                               "click", "1"},
                                              &output),
                  0)
            << output;
    }

    // The page's dialog once it stands on screen (null when none came within `seconds`).
    GtkWindow* openDialog(double seconds = 10)
    {
        GtkWindow* dialog = nullptr;
        MainQueue::runUntil(
            [&] {
                dialog = tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
                return dialog != nullptr;
            },
            seconds);
        return dialog;
    }

    // A dialog's button, by its widget name, pressed as a click presses it.
    static void press(GtkWindow* dialog, const char* name)
    {
        GtkWidget* button = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), name);
        ASSERT_NE(button, nullptr) << name;
        g_signal_emit_by_name(button, "clicked");
    }
};

} // namespace tavrin::testing
