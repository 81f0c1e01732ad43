#pragma once

// A real browser window model built from fakes in one line, for headless tests:
//
//     WindowHarness window;                                   // one homepage tab
//     WindowHarness window({.windowState = WindowHarness::windowWithGroups(2, 3)});
//     WindowHarness privateWindow({.isPrivate = true, .withCoordinator = true});
//     WindowHarness second({.windowState = state, .tabRegistry = window.registry});
//
//     window->focusedTab();               // the model
//     window.engine(tabID)->report(...);  // its fake engine (null when the tab has none)
//     window.settle();                    // runs the tasks the window scheduled
//
// Everything is reachable for checks: the scheduler, clock, profile, registry, session
// store, library database (in a temporary folder), coordinator and the port recorders.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin::testing {

struct WindowHarnessOptions {
    // None: the model restores its window from the session store (a new window with one
    // homepage tab when the store holds nothing).
    std::optional<BrowserWindowState> windowState;
    // What the session store holds before the window is built.
    std::optional<BrowserWorkspace> storedWorkspace;
    // A private profile and a private window state.
    bool isPrivate = false;
    // A library database in a temporary folder; false: the window has no library.
    bool withLibrary = true;
    // The library's stores behind throwing decorators (harness.throwingLibrary).
    bool throwingLibrary = false;
    // A RecordingCoordinator as the window's coordinator.
    bool withCoordinator = false;
    bool persistsSession = false;
    bool installsTerminalAgentGuidance = false;
    std::vector<SearchEngine> searchEngines = SearchEngine::defaults();
    // Share another window's registry (and so its profile and scheduler).
    std::shared_ptr<TabRegistry> tabRegistry;
    std::string homepage = "https://home.test/";
    // What the shortcut store holds before the shortcut service reads it.
    ShortcutOverrideMap storedShortcutOverrides;
    // The last word on the parameters, just before the model is built.
    std::function<void(BrowserViewModel::Parameters&)> customize;
};

class WindowHarness {
public:
    explicit WindowHarness(WindowHarnessOptions options = {});
    ~WindowHarness();

    // A window of `groups` panes of `tabsPerGroup` tabs each, the first pane focused, each
    // pane's first tab active; tab t of group g is at "https://g<g>-t<t>.test/".
    static BrowserWindowState windowWithGroups(int groups, int tabsPerGroup,
                                               bool isPrivate = false);
    static Tab tab(const std::string& address);

    BrowserViewModel* operator->() const { return model.get(); }
    BrowserViewModel& operator*() const { return *model; }

    // The tab's fake engine, or null when it has none.
    FakeBrowserEngine* engine(const UUID& tabID) const;
    // The focused tab (fails the test when there is none).
    Tab focusedTab() const;
    // Runs posted and idle work until none is left.
    void settle() const { scheduler->runUntilIdle(); }
    // Runs the main loop, and at each turn the work the window scheduled (commands run as
    // scheduled tasks, which this harness runs by hand), until `condition` holds or
    // `seconds` pass; whether it held.
    bool settleUntil(const std::function<bool()>& condition, double seconds) const;
    // The model's `changed` signals seen since the window was built.
    int changeCount = 0;
    std::vector<UUID> findStateChanges;

    // The folder a terminal opened without one starts in (made with the harness).
    std::filesystem::path terminalHome() const { return directory.path() / "terminal-home"; }
    // Parameters like this window's, for building another window on the same fakes.
    BrowserViewModel::Parameters parameters() const { return *parameters_; }

    TemporaryDirectory directory;
    std::shared_ptr<FakeScheduler> scheduler;
    std::shared_ptr<FixedClock> clock;
    std::shared_ptr<FakeBrowserProfile> profile;
    std::shared_ptr<TabRegistry> registry;
    std::shared_ptr<CountingSessionStore> sessionStore;
    std::shared_ptr<SessionService> sessionService;
    std::unique_ptr<BrowserDataStore> dataStore;
    std::unique_ptr<ThrowingLibrary> throwingLibrary;
    std::shared_ptr<CommandBus> commandBus;
    std::shared_ptr<ShortcutService> shortcutService;
    std::shared_ptr<FakePasswordVault> passwordVault;
    std::shared_ptr<FakeDeviceAuthenticator> deviceAuthenticator;
    std::shared_ptr<FakeSearchSuggestionFetcher> suggestionFetcher;
    std::shared_ptr<RecordingCoordinator> coordinator;
    std::shared_ptr<RecordingAgentEndpoint> agentEndpoint;
    std::shared_ptr<RecordingClipboard> clipboard;
    std::shared_ptr<RecordingSystemOpener> systemOpener;
    std::shared_ptr<RecordingFilePanels> filePanels;
    std::shared_ptr<RecordingTerminalSessions> terminalSessions;
    std::shared_ptr<FakeNativeWindow> nativeWindow;
    std::shared_ptr<BrowserViewModel> model;

private:
    std::optional<BrowserViewModel::Parameters> parameters_;
    sigc::connection changedConnection_;
    sigc::connection findConnection_;
};

} // namespace tavrin::testing
