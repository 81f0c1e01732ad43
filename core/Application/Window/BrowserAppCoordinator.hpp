#pragma once

// The one owner of every browser window. It restores the saved workspace when it is made
// (or opens one homepage window), builds one BrowserViewModel per window, opens, presents,
// focuses and closes windows, moves tabs between windows of one kind, keeps the tab
// registries of normal and private windows, and saves the workspace after changes.
//
// Made only by create(), as a std::shared_ptr: windows hold it weakly (WindowCoordinating),
// and so do its own scheduled steps. It never touches GTK: native windows come from a
// BrowserWindowPresenting, the question before a close from a WindowCloseConfirmation,
// both supplied by the interface (Interface/Window) or by tests.
//
// Saving: a change of a window marks the workspace dirty and starts one short timer
// (workspaceWriteDelay) at the main loop's default priority, so a burst of changes costs
// one write and the write never waits behind drawing (a frame clock that never goes idle
// would hold an idle-priority write back for good); closing a window and flushWorkspace()
// (at quit, and on a termination signal) write at once. A write that fails (a full disk)
// is not dropped: the workspace as it then stands is written again after
// workspaceRetryDelay, doubling up to workspaceRetryLongestDelay while it keeps failing,
// and at quit; the focused window says once that the tabs are not saved, and once more
// when they are (BrowserViewModel::reportSessionSaving).
//
// Main thread only.

#include "Application/DeviceAuthenticator.hpp"
#include "Application/PasswordVault.hpp"
#include "Application/SearchSuggestionFetching.hpp"
#include "Application/SessionService.hpp"
#include "Application/ShortcutService.hpp"
#include "Application/Window/DeferredLibrary.hpp"
#include "Application/Window/Published.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <sigc++/sigc++.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

class BrowserAppCoordinator;
class BrowserViewModel;

// ---------------------------------------------------------------------------
// Presentation: how a window gets a native window of its own
// ---------------------------------------------------------------------------

// One presented window. The coordinator keeps it until the window closes.
class BrowserWindowPresentationHandle {
public:
    virtual ~BrowserWindowPresentationHandle() = default;
    // The native window that shows the model, or nothing.
    virtual std::shared_ptr<NativeWindow> presentedWindow() const = 0;
    // Closes that window; its close reaches the coordinator as a report from the system.
    virtual void closePresentedWindow() = 0;
};

class BrowserWindowPresenting {
public:
    virtual ~BrowserWindowPresenting() = default;
    // Shows the model in a new native window, raised and given the keyboard. Keeps nothing.
    virtual std::shared_ptr<BrowserWindowPresentationHandle>
    presentWindow(const std::shared_ptr<BrowserViewModel>& model,
                  const std::shared_ptr<BrowserAppCoordinator>& coordinator) = 0;
};

// Asks the person whether a window with siblings may close; answers once, later or at once.
using WindowCloseAnswer = std::function<void(bool mayClose)>;
using WindowCloseConfirmation = std::function<void(
    const std::shared_ptr<BrowserViewModel>& model,
    const std::shared_ptr<NativeWindow>& presentingWindow, WindowCloseAnswer answer)>;

// ---------------------------------------------------------------------------
// What every new window gets of its own
// ---------------------------------------------------------------------------

struct WindowServices {
    // The window's own connection to the library; none when it could not be opened.
    std::optional<LibraryStores> libraryStores;
    std::shared_ptr<PasswordVault> passwordVault;
    std::shared_ptr<DeviceAuthenticator> deviceAuthenticator;
    std::shared_ptr<SearchSuggestionFetching> searchSuggestionProvider;
    // Set when `libraryStores` stand for a database still to be opened.
    std::shared_ptr<DeferredLibrary> deferredLibrary;
};

class WindowServicesFactory {
public:
    virtual ~WindowServicesFactory() = default;
    // Called once per window being built.
    virtual WindowServices makeWindowServices() = 0;
};

// A new profile of one kind: the normal one (persistent website data) or a fresh private
// one (website data in memory only, shared with no earlier private profile).
using BrowserProfileMaker = std::function<std::shared_ptr<BrowserProfile>(bool isPrivate)>;

// The text of the question before a window with siblings closes.
struct WindowCloseConfirmationText {
    static constexpr const char* message = "Close this window?";
    static constexpr const char* closeButton = "Close Window";
    static constexpr const char* cancelButton = "Cancel";
    // "This will close the current tab in this window." for one tab, else
    // "This will close N tabs in this window." (zero included).
    static std::string informativeText(std::size_t tabCount);
};

// ---------------------------------------------------------------------------
// BrowserAppCoordinator
// ---------------------------------------------------------------------------

class BrowserAppCoordinator final : public WindowCoordinating,
                                    public std::enable_shared_from_this<BrowserAppCoordinator> {
    struct Private {};

public:
    struct Parameters {
        URL homepage; // the address of every new or repaired window's first tab
        std::optional<BrowserWindowState> initialWindowState;
        std::optional<BrowserWorkspace> initialWorkspace;
        // None: the session file in the application folder.
        std::shared_ptr<SessionService> sessionService;
        std::shared_ptr<ShortcutService> shortcutService; // required; shared by all windows
        // None: a registry over a new profile of the kind.
        std::shared_ptr<TabRegistry> tabRegistry;
        std::shared_ptr<TabRegistry> privateTabRegistry;
        bool automaticallyPresentsDetachedWindows = false;
        std::shared_ptr<BrowserWindowPresenting> windowPresenter; // required
        WindowCloseConfirmation windowCloseConfirmation;          // required
        // None: on exactly when a session service was given, or when neither an initial
        // workspace nor an initial window state was.
        std::optional<bool> persistsWorkspace;

        // The platform.
        std::shared_ptr<Scheduler> scheduler; // required
        std::shared_ptr<Clock> clock;         // required
        // Required: the private profile is renewed whenever the last private window goes.
        BrowserProfileMaker makeProfile;
        std::shared_ptr<WindowServicesFactory> windowServices; // required
        std::shared_ptr<AgentEndpoint> agentEndpoint;
        std::shared_ptr<TerminalSessions> terminalSessions;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<SystemOpener> systemOpener;
        std::shared_ptr<FilePanels> filePanels;
    };

    // Throws std::invalid_argument when a required part is missing. Restores the windows;
    // with automaticallyPresentsDetachedWindows, every restored window but the first gets
    // its native window on a later turn of the main loop. Writes nothing.
    static std::shared_ptr<BrowserAppCoordinator> create(Parameters parameters);

    BrowserAppCoordinator(Private, Parameters& parameters);
    ~BrowserAppCoordinator() override;
    BrowserAppCoordinator(const BrowserAppCoordinator&) = delete;
    BrowserAppCoordinator& operator=(const BrowserAppCoordinator&) = delete;

    // Once per operation that changed the windows or the focus mark, and whenever the
    // shortcut service changes (the menus are built from it).
    sigc::signal<void()> changed;

    // --- State
    const std::vector<std::shared_ptr<BrowserViewModel>>& windows() const { return windows_; }
    const std::optional<UUID>& focusedWindowID() const { return focusedWindowID_; }
    const std::optional<UUID>& primaryWindowID() const { return primaryWindowID_; }
    const std::shared_ptr<TabRegistry>& tabRegistry() const { return tabRegistry_; }
    // Replaced by a registry over a fresh private profile whenever the last private
    // window closes. Made when first asked for: a start without private windows does not
    // set up a private network session before its first window shows.
    const std::shared_ptr<TabRegistry>& privateTabRegistry() const;
    ShortcutService& shortcutService() const { return *shortcutService_; }
    const std::shared_ptr<SessionService>& sessionService() const { return sessionService_; }
    bool persistsWorkspace() const { return persistsWorkspace_; }
    bool automaticallyPresentsDetachedWindows() const
    {
        return automaticallyPresentsDetachedWindows_;
    }

    // The marked window, else the first; nothing without windows.
    std::shared_ptr<BrowserViewModel> focusedWindow() const;
    // The window the application shows itself; never another one.
    std::shared_ptr<BrowserViewModel> primaryWindow() const;
    std::shared_ptr<BrowserViewModel> window(const UUID& windowID) const;
    // The window holding the tab (the first in window order).
    std::shared_ptr<BrowserViewModel> windowHoldingTab(const UUID& tabID) const;
    // A new workspace id on every read; the normal windows' states in window order.
    BrowserWorkspace workspace() const;

    // --- Opening
    std::shared_ptr<BrowserViewModel> openWindow(const std::optional<Tab>& tab,
                                                 std::optional<bool> present) override;
    std::shared_ptr<BrowserViewModel> openPrivateWindow(std::optional<bool> present) override;
    // The new window holds `tab` (as it is) or a homepage tab; it is focused, registered
    // with the agent endpoint, presented when `present` (else the coordinator's default)
    // says so, and the workspace is marked for saving.
    std::shared_ptr<BrowserViewModel> openWindow(const std::optional<Tab>& tab, bool isPrivate,
                                                 std::optional<bool> present);

    // --- Focus
    // Unknown ids are ignored. Saves nothing.
    void markFocused(const UUID& windowID) override;

    // --- Native windows
    // Keeps the native window that shows the window (weakly).
    void registerNativeWindow(const std::weak_ptr<NativeWindow>& window, const UUID& windowID);
    // What the coordinator knows of a window's native side (for views and tests).
    std::shared_ptr<BrowserWindowPresentationHandle> presentationHandle(const UUID& windowID) const;
    bool hasNativeWindowEntry(const UUID& windowID) const
    {
        return nativeWindows_.contains(windowID);
    }
    std::shared_ptr<NativeWindow> nativeWindow(const UUID& windowID) const;
    // While closeWindow() runs for the id.
    bool isClosingWindow(const UUID& windowID) const
    {
        return closingWindowIDs_.contains(windowID);
    }
    // Whether the window has closed, by any path. Its model may outlive the close for a
    // turn or two (its views, its engines' last reports): it must make no engine again.
    bool hasClosedWindow(const UUID& windowID) const
    {
        return closedWindowIDs_.contains(windowID);
    }

    // --- Closing
    // At once true for an unknown window or one being closed. Otherwise the confirmation
    // answers (none for the last window), then the window's pages, each asked in turn
    // whether it may close (a page that asks has the person answer).
    void shouldCloseWindow(const UUID& windowID,
                           const std::shared_ptr<NativeWindow>& presentingWindow,
                           WindowCloseAnswer answer);
    // Asks every window's pages in turn whether they may close, for quitting the browser:
    // `answer(true)` once all allow it, `answer(false)` as soon as one is kept.
    void askPagesToQuit(std::function<void(bool mayQuit)> answer);
    // Once they allowed it: ends every window's pages, so that none runs on through the
    // application's shutdown. The windows and their tabs stay as they are, for the
    // workspace saved at quit.
    void endPagesForQuit();
    // Closes the window once shouldCloseWindow agrees.
    void requestCloseWindow(const UUID& windowID,
                            const std::shared_ptr<NativeWindow>& presentingWindow);
    // Closing the only window keeps it in the saved workspace, as quitting does: the next
    // start brings it back. Any other window closed is dropped from it.
    void closeWindow(const UUID& windowID) override;
    // A native window closed: while closeWindow() runs for it only the presentation
    // entries go; otherwise the window is dropped as closeWindow() would.
    void noteWindowClosedFromSystem(const UUID& windowID);
    std::size_t windowCount() const override { return windows_.size(); }

    // --- Saving
    // How long after the first change of a burst the workspace is written.
    static constexpr double workspaceWriteDelay = 0.5;
    // How long after a failed write the workspace is written again: the first delay, then
    // twice the last, never more than the longest.
    static constexpr double workspaceRetryDelay = 1.0;
    static constexpr double workspaceRetryLongestDelay = 8.0;
    // Why the last write of the workspace failed; none once one was written.
    const std::optional<std::string>& workspaceWriteFailure() const { return workspaceWriteFailure_; }
    void noteWindowStateChanged(const UUID& windowID) override;
    // Writes the workspace now (dropping a pending write); for quitting.
    void flushWorkspace();
    bool hasPendingWorkspaceWrite() const;

    // --- Tabs across windows
    void selectTab(const UUID& tabID) override;
    void closeTab(const UUID& tabID) override;
    void detachTabToNewWindow(const UUID& tabID) override;
    void dropTabToNewWindow(const UUID& tabID) override;
    void moveTabToWindow(const UUID& tabID, const UUID& targetWindowID,
                         const std::optional<UUID>& targetGroupID,
                         std::optional<std::int64_t> index) override;
    // The tabs of every window of the kind, most recently visited first; equal times keep
    // window, group and strip order. A window's tab switcher asks for its own kind only.
    std::vector<Tab> allTabsSortedByLastVisited(bool isPrivate) const override;

    // --- Window states (pure)
    // The normal windows, each repaired; one default window when none is left.
    static std::vector<BrowserWindowState> restoredWindowStates(const BrowserWorkspace& workspace,
                                                                const URL& defaultURL, Date now);
    // Focus normalized; a window without tabs gets a homepage tab in its focused group.
    static BrowserWindowState restoredWindowState(BrowserWindowState state, const URL& defaultURL,
                                                  Date now);
    // One group holding one homepage tab (or `tab`), dark theme, vertical tabs.
    static BrowserWindowState defaultWindowState(const URL& defaultURL, bool isPrivate, Date now,
                                                 const std::optional<Tab>& tab = std::nullopt);

private:
    void construct(Parameters& parameters);
    std::shared_ptr<BrowserViewModel> makeViewModel(const BrowserWindowState& state);
    const std::shared_ptr<TabRegistry>& registry(const BrowserWindowState& state) const;
    std::optional<std::size_t> indexOfWindow(const UUID& windowID) const;
    // Drops every window with the id; the models (and their presentation) are released on
    // the next turn, since the call may come from inside one of them.
    void removeWindow(const UUID& windowID);
    // Before the last saved (non-private) window closes: keeps the workspace as it
    // stands, to be written while no saved window is left.
    void keepWorkspaceIfLastWindow(const UUID& windowID);
    void setFocusedWindowID(const std::optional<UUID>& windowID);
    void moveMarksOffClosedWindow(const UUID& windowID);
    void presentWindow(const std::shared_ptr<BrowserViewModel>& model);
    void presentRestoredDetachedWindows();
    void releaseTabControllers(const BrowserViewModel& model);
    void endTerminalSessions(const BrowserViewModel& model);
    void cleanupPrivateBrowsingStateIfNeeded();
    void detach(const UUID& tabID);
    // Marks the workspace dirty: one idle write for any number of changes.
    void persistWorkspace();
    void writeWorkspace();
    // The saved windows open now, after those kept from closing the last of them.
    BrowserWorkspace workspaceToSave() const;
    // Releases on the next turn of the main loop, or with the coordinator.
    void retire(std::shared_ptr<void> object);

    // `changed` fires once when the outermost operation that changed anything ends.
    ChangeBatch changeBatch_{{}, [this] { changed.emit(); }};

    std::vector<std::shared_ptr<BrowserViewModel>> windows_;
    std::optional<UUID> focusedWindowID_;
    std::shared_ptr<TabRegistry> tabRegistry_;
    mutable std::shared_ptr<TabRegistry> privateTabRegistry_;
    std::shared_ptr<ShortcutService> shortcutService_;
    URL homepage_;
    std::shared_ptr<SessionService> sessionService_;
    bool persistsWorkspace_ = false;
    bool automaticallyPresentsDetachedWindows_ = false;
    std::shared_ptr<BrowserWindowPresenting> windowPresenter_;
    WindowCloseConfirmation windowCloseConfirmation_;
    std::optional<UUID> primaryWindowID_;
    std::map<UUID, std::weak_ptr<NativeWindow>> nativeWindows_;
    std::map<UUID, std::shared_ptr<BrowserWindowPresentationHandle>> detachedWindowControllers_;
    std::set<UUID> closingWindowIDs_;
    std::set<UUID> closedWindowIDs_;
    sigc::connection shortcutSubscription_;

    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<Clock> clock_;
    BrowserProfileMaker makeProfile_;
    std::shared_ptr<WindowServicesFactory> windowServices_;
    std::shared_ptr<AgentEndpoint> agentEndpoint_;
    std::shared_ptr<TerminalSessions> terminalSessions_;
    std::shared_ptr<Clipboard> clipboard_;
    std::shared_ptr<SystemOpener> systemOpener_;
    std::shared_ptr<FilePanels> filePanels_;
    // The private profile served a window since it was last cleared.
    bool privateProfileUsed_ = false;
    std::optional<ScheduledTask> pendingWorkspaceWrite_;
    std::optional<std::string> workspaceWriteFailure_;
    // The delay before the next try of a failed write.
    double workspaceRetryWait_ = workspaceRetryDelay;
    // The saved windows kept when the last open one closed (private ones remaining); they
    // are written before any saved window opened after them.
    std::optional<BrowserWorkspace> workspaceOfLastWindow_;
    // Closed windows' models and presentations, until the next turn.
    std::vector<std::shared_ptr<void>> retired_;
};

} // namespace tavrin
