#pragma once

// The browser's application in miniature, for gui tests of what only the running
// application does (its windows' close buttons, Quit): a real GtkApplication with the main
// menu's actions and accelerators, a window coordinator over real WebKit tabs, and its
// first window presented as the application presents it, root view included.
//
//     PresentedBrowserApp app(state);
//     app.run({[&] { ... app.coordinator ... }, [&] { ... app.endRun(); }}, 120);
//     EXPECT_TRUE(app.quitByItself());
//
// The steps run one after another, each on a turn of the application's own main loop (the
// first once the application has started, as the browser builds its windows then), so a
// quit the browser asks for during a step ends the run before the next step.

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Interface/Window/MainMenu.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CoordinatorHarness.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

class PresentedBrowserApp {
public:
    explicit PresentedBrowserApp(BrowserWindowState state) : state_(std::move(state)) {}

    ~PresentedBrowserApp()
    {
        // As the application ends: the menu, the windows, then the pages.
        menu.reset();
        primaryPresentation.reset();
        coordinator.reset();
        registry->removeAllControllers();
        MainQueue::drain();
    }

    // Runs the application and `steps` in it; returns once the application quits, by the
    // browser's own Quit, by endRun() or after `deadlineSeconds`. A step with a fatal
    // failure ends the run.
    void run(std::vector<std::function<void()>> steps, double deadlineSeconds)
    {
        steps_ = std::move(steps);
        application = Gtk::Application::create("app.tavrin.browser.presentedtest" +
                                                   std::to_string(::getpid()),
                                               Gio::Application::Flags::NON_UNIQUE);
        application->signal_activate().connect([this] {
            // The run lasts until a quit, whatever windows come and go.
            application->hold();
            start();
            runStep(0);
        });
        const unsigned deadline = g_timeout_add(
            guint(deadlineSeconds * 1000), +[](gpointer self) -> gboolean {
                auto* app = static_cast<PresentedBrowserApp*>(self);
                app->deadlinePassed_ = true;
                app->application->quit();
                return G_SOURCE_REMOVE;
            },
            this);
        application->run(0, nullptr);
        finished_ = true;
        if (!deadlinePassed_) {
            g_source_remove(deadline);
        }
    }

    // Ends the run from a step.
    void endRun()
    {
        endedByTest_ = true;
        application->quit();
    }

    // Whether the run ended by the browser's own quit.
    bool quitByItself() const { return !deadlinePassed_ && !endedByTest_ && !aborted_; }
    bool deadlinePassed() const { return deadlinePassed_; }
    // How many steps ran (a quit in one step leaves the later ones unrun).
    std::size_t stepsRun() const { return stepsRun_; }

    std::shared_ptr<BrowserViewModel> window() const
    {
        return coordinator ? (*coordinator)->primaryWindow() : nullptr;
    }
    GtkWindow* toplevel() const
    {
        return primaryPresentation ? GtkNativeWindow::toplevel(primaryPresentation->presentedWindow())
                                   : nullptr;
    }

    std::shared_ptr<WebKitBrowserProfile> profile = WebKitBrowserProfile::incognito();
    std::shared_ptr<TabRegistry> registry =
        std::make_shared<TabRegistry>(profile, std::make_shared<MainQueueScheduler>());
    Glib::RefPtr<Gtk::Application> application;
    std::unique_ptr<CoordinatorHarness> coordinator;
    std::shared_ptr<BrowserWindowPresentationHandle> primaryPresentation;
    std::unique_ptr<MainMenu> menu;

private:
    // What the browser does at its start: the coordinator over the window, the menu, and
    // the first window presented and registered.
    void start()
    {
        auto presenter = std::make_shared<NativeBrowserWindowPresenter>(
            application->gobj(), [](const std::shared_ptr<BrowserViewModel>& model) -> Gtk::Widget* {
                return Gtk::make_managed<BrowserRootView>(model);
            });
        coordinator = std::make_unique<CoordinatorHarness>(CoordinatorHarnessOptions{
            .initialWindowState = state_,
            .customize = [this, presenter](BrowserAppCoordinator::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
                parameters.windowPresenter = presenter;
                parameters.windowCloseConfirmation = nullptr;
                applyNativeWindowDefaults(parameters, application->gobj());
            }});
        menu = MainMenu::install(*application, coordinator->coordinator);
        auto model = (*coordinator)->primaryWindow();
        ASSERT_NE(model, nullptr);
        primaryPresentation = presenter->presentWindow(model, coordinator->coordinator);
        ASSERT_NE(primaryPresentation, nullptr);
        auto native = primaryPresentation->presentedWindow();
        (*coordinator)->registerNativeWindow(native, model->id());
        native->present();
    }

    void runStep(std::size_t index)
    {
        if (finished_) {
            return;
        }
        if (::testing::Test::HasFatalFailure()) {
            aborted_ = true;
            application->quit();
            return;
        }
        if (index >= steps_.size()) {
            return;
        }
        ++stepsRun_;
        steps_[index]();
        // The next step on a later turn: a quit asked for meanwhile ends the run first.
        MainQueue::async([this, index] { runStep(index + 1); });
    }

    BrowserWindowState state_;
    std::vector<std::function<void()>> steps_;
    std::size_t stepsRun_ = 0;
    bool deadlinePassed_ = false;
    bool endedByTest_ = false;
    bool aborted_ = false;
    bool finished_ = false;
};

} // namespace tavrin::testing
