#pragma once

// A real window coordinator built from fakes, for headless tests and benchmarks:
//
//     CoordinatorHarness app;                                 // restores from an empty store
//     CoordinatorHarness app({.storedWorkspace = workspace});
//     app->openPrivateWindow(false);
//     app.settle();                                           // runs what was scheduled
//
// Its windows are real BrowserViewModels over fake profiles (FakeBrowserEngines); the
// presenter, the close question, the window services and the session store are fakes
// that record what the coordinator asks of them.

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

// One presented window: a FakeNativeWindow whose close reports back to the coordinator,
// as a real window's close request does.
class FakePresentationHandle final : public BrowserWindowPresentationHandle {
public:
    FakePresentationHandle(UUID windowID, std::weak_ptr<BrowserAppCoordinator> coordinator);

    std::shared_ptr<NativeWindow> presentedWindow() const override { return window; }
    void closePresentedWindow() override;

    UUID windowID;
    std::shared_ptr<FakeNativeWindow> window = std::make_shared<FakeNativeWindow>();
    int closeCount = 0;

private:
    std::weak_ptr<BrowserAppCoordinator> coordinator_;
};

class FakeWindowPresenter final : public BrowserWindowPresenting {
public:
    std::shared_ptr<BrowserWindowPresentationHandle>
    presentWindow(const std::shared_ptr<BrowserViewModel>& model,
                  const std::shared_ptr<BrowserAppCoordinator>& coordinator) override;

    // The ids of the windows presented, in order.
    std::vector<UUID> presented;
    std::vector<std::shared_ptr<FakePresentationHandle>> handles;
    // Answers handles without a native window.
    bool answersWithoutWindow = false;
};

// Keeps each question for the test to answer, or answers at once when told to.
class FakeCloseConfirmation {
public:
    struct Question {
        UUID windowID;
        std::size_t tabCount;
        std::shared_ptr<NativeWindow> presentingWindow;
        WindowCloseAnswer answer;
    };
    std::vector<Question> questions;
    std::optional<bool> immediateAnswer;

    WindowCloseConfirmation function();
    // Answers the oldest open question.
    void answer(bool mayClose);
};

// No library (unless a test asks for one), fake vault, authenticator and fetcher.
class FakeWindowServices final : public WindowServicesFactory {
public:
    WindowServices makeWindowServices() override;
    int madeCount = 0;
};

struct CoordinatorHarnessOptions {
    // What the session store holds before the coordinator restores from it.
    std::optional<BrowserWorkspace> storedWorkspace;
    std::optional<BrowserWorkspace> initialWorkspace;
    std::optional<BrowserWindowState> initialWindowState;
    // False: the coordinator makes its own file session.
    bool givesSessionService = true;
    std::optional<bool> persistsWorkspace;
    bool automaticallyPresentsDetachedWindows = false;
    std::string homepage = "https://home.test/";
    // The last word on the parameters, just before the coordinator is made (a real
    // presenter and close question, for example).
    std::function<void(BrowserAppCoordinator::Parameters&)> customize;
};

class CoordinatorHarness {
public:
    explicit CoordinatorHarness(CoordinatorHarnessOptions options = {});
    ~CoordinatorHarness();

    BrowserAppCoordinator* operator->() const { return coordinator.get(); }
    BrowserAppCoordinator& operator*() const { return *coordinator; }

    // Runs posted work, then lets the workspace write's short timer fall due.
    void settle() const
    {
        scheduler->runUntilIdle();
        if (coordinator && coordinator->hasPendingWorkspaceWrite()) {
            scheduler->advance(BrowserAppCoordinator::workspaceWriteDelay);
            scheduler->runUntilIdle();
        }
    }
    // The window at a position of `windows()`.
    std::shared_ptr<BrowserViewModel> window(std::size_t index) const;
    // The fake engine of a tab in either registry, or null.
    FakeBrowserEngine* engine(const UUID& tabID) const;
    // Every profile made so far of a kind, in order (the current one last).
    std::vector<std::shared_ptr<FakeBrowserProfile>> profiles(bool isPrivate) const;
    // The ids of the windows, in order.
    std::vector<UUID> windowIDs() const;

    int changeCount = 0;

    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<CountingSessionStore> sessionStore = std::make_shared<CountingSessionStore>();
    std::shared_ptr<SessionService> sessionService;
    std::shared_ptr<ShortcutService> shortcutService;
    std::shared_ptr<FakeWindowPresenter> presenter = std::make_shared<FakeWindowPresenter>();
    FakeCloseConfirmation confirmation;
    std::shared_ptr<FakeWindowServices> windowServices = std::make_shared<FakeWindowServices>();
    std::shared_ptr<RecordingAgentEndpoint> agentEndpoint =
        std::make_shared<RecordingAgentEndpoint>();
    std::shared_ptr<RecordingTerminalSessions> terminalSessions =
        std::make_shared<RecordingTerminalSessions>();
    std::vector<std::shared_ptr<FakeBrowserProfile>> madeProfiles;
    std::shared_ptr<BrowserAppCoordinator> coordinator;

private:
    sigc::connection changedConnection_;
};

} // namespace tavrin::testing
