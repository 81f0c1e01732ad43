#pragma once

// What a browser window needs of the world outside its own state: the main loop, the time,
// the browsing profile that makes its tab engines, the agent endpoint, the coordinator
// that owns every window, and the desktop (native window, clipboard, opener, file
// choosers, terminal processes). The window view model reaches all of them through these
// interfaces only, so its tests run the real model over fakes; the platform adapters live
// in Infrastructure and are wired in app/.
//
// Everything here is used on the main thread.

#include "Application/BrowserEngine.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/LibraryStoring.hpp"
#include "Support/Date.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class BrowserAgentWindowModel;
class BrowserViewModel;

// ---------------------------------------------------------------------------
// Scheduler: work for a later turn of the main loop
// ---------------------------------------------------------------------------

// A piece of scheduled work. cancel() stops it if it has not started; copies share one
// state. Dropping every copy does not cancel: the work still runs.
class ScheduledTask {
public:
    ScheduledTask() = default;

    void cancel();
    // Neither cancelled nor run yet.
    bool isPending() const;

    // A new handle and `work` wrapped so that it runs at most once and only while the
    // handle is not cancelled. Schedulers hand the wrapped work to their loop.
    static std::pair<ScheduledTask, std::function<void()>> wrap(std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> state_;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // On a later turn of the main loop, never inside this call.
    virtual ScheduledTask post(std::function<void()> work) = 0;
    // Once the main loop has nothing more urgent to do.
    virtual ScheduledTask postIdle(std::function<void()> work) = 0;
    // After `seconds` (a negative or non-finite delay counts as none).
    virtual ScheduledTask after(double seconds, std::function<void()> work) = 0;
};

// The GLib main context (MainQueue).
class MainQueueScheduler final : public Scheduler {
public:
    ScheduledTask post(std::function<void()> work) override;
    ScheduledTask postIdle(std::function<void()> work) override;
    ScheduledTask after(double seconds, std::function<void()> work) override;
};

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
};

// ---------------------------------------------------------------------------
// BrowserProfile: one kind of browsing (normal or private)
// ---------------------------------------------------------------------------

// What every tab of one profile shares: the web environment its engines are made on
// (cookies, storage, page scripts) and the content rules installed on it. Windows of one
// kind share one profile through their tab registry, so switching the rules off in one
// window switches them off for every window of that kind.
class BrowserProfile {
public:
    // Nothing when the rules went in (or a newer install overtook this one), else why not.
    using ContentRulesCompletion = std::function<void(std::optional<std::string> errorDescription)>;

    virtual ~BrowserProfile() = default;

    virtual bool isPrivate() const = 0;
    // A new engine for the tab; it starts loading the tab's address when it has one.
    virtual std::shared_ptr<BrowserEngine> makeEngine(const Tab& tab) = 0;
    // The engine of a page's window.open(), built on what its opener handed over; it
    // loads nothing itself. Nothing when the configuration is not this profile's kind.
    virtual std::shared_ptr<BrowserEngine>
    makePopupEngine(const Tab& tab, const std::shared_ptr<PopupConfiguration>& configuration) = 0;
    // Compiles the built-in blocking rules with the exempt domains and, once compiled,
    // replaces the profile's rules with them. The completion runs later, on the main loop.
    virtual void installContentRules(const std::vector<std::string>& exemptDomains,
                                     ContentRulesCompletion completion) = 0;
    // Blocking off for every page of the profile; an install still compiling is dropped.
    virtual void removeContentRules() = 0;
    // The domains the blocking rules always exempt, whatever the user chose.
    virtual std::vector<std::string> builtInExemptDomains() const { return {}; }
    // Removes every kind of website data of the profile; returns before it is done.
    virtual void clearWebsiteData() = 0;
    // Forgets which icon every page had, in this profile and in the saved one (history is
    // shared by both kinds, and the saved profile's icons name the pages visited); returns
    // before it is done.
    virtual void clearPageIcons() = 0;
};

// ---------------------------------------------------------------------------
// AgentEndpoint: the process-wide agent server as a window sees it
// ---------------------------------------------------------------------------

class AgentEndpoint {
public:
    virtual ~AgentEndpoint() = default;

    virtual std::string socketPath() const = 0;
    virtual std::string token() const = 0;
    virtual std::string tcpHost() const = 0;
    virtual std::uint16_t tcpPort() const = 0;
    // Starts the listeners when needed and keeps the window (weakly) under its id.
    virtual void registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window) = 0;
    // The window's model is going: nothing of it is kept any longer.
    virtual void forgetWindow(const UUID& /*windowID*/) {}
    // Forgets the element references agents took from the tab's page.
    virtual void invalidateDOMReferences(const UUID& tabID) = 0;
    // Forgets everything kept for a tab that closed.
    virtual void forgetTab(const UUID& tabID) { invalidateDOMReferences(tabID); }
    // Scrolls to and outlines the element an agent's reference names; nothing when the
    // reference or tab cannot be found.
    virtual void highlight(const std::string& ref, const std::optional<UUID>& tabID) = 0;
    // Why the token is not in the file that programs outside the browser's terminals read
    // it from (they are refused until it is); none while it is there.
    virtual std::optional<std::string> tokenFileProblem() const { return std::nullopt; }
};

// ---------------------------------------------------------------------------
// WindowCoordinating: the owner of every window, held weakly by each
// ---------------------------------------------------------------------------

class WindowCoordinating {
public:
    virtual ~WindowCoordinating() = default;

    virtual void markFocused(const UUID& windowID) = 0;
    // The window's tabs, groups, splits, layout or theme changed: save the workspace.
    virtual void noteWindowStateChanged(const UUID& windowID) = 0;
    virtual std::size_t windowCount() const = 0;
    virtual void closeWindow(const UUID& windowID) = 0;
    // Selects the tab in whichever window holds it; nothing when none does.
    virtual void selectTab(const UUID& tabID) = 0;
    // Closes the tab in whichever window holds it, kept in that window's reopen stack,
    // once its page allows it (as the person's close asks it); nothing when none does.
    virtual void closeTab(const UUID& tabID) = 0;
    virtual void detachTabToNewWindow(const UUID& tabID) = 0;
    virtual void dropTabToNewWindow(const UUID& tabID) = 0;
    virtual void moveTabToWindow(const UUID& tabID, const UUID& targetWindowID,
                                 const std::optional<UUID>& targetGroupID,
                                 std::optional<std::int64_t> index) = 0;
    // The tabs of every window of one kind, most recently visited first.
    virtual std::vector<Tab> allTabsSortedByLastVisited(bool isPrivate) const = 0;
    // `present` none leaves the choice to the coordinator.
    virtual std::shared_ptr<BrowserViewModel> openWindow(const std::optional<Tab>& tab,
                                                         std::optional<bool> present) = 0;
    virtual std::shared_ptr<BrowserViewModel> openPrivateWindow(std::optional<bool> present) = 0;
};

// ---------------------------------------------------------------------------
// The desktop. Each interface grows with the operations that use it.
// ---------------------------------------------------------------------------

// The toplevel window that shows the model, once the interface has made one.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // Whether the window has the keyboard focus of the desktop.
    virtual bool isKeyWindow() const = 0;
    // Raises the window and gives it the keyboard.
    virtual void present() = 0;
    // Closes the window as its close button would.
    virtual void close() = 0;
};

class Clipboard {
public:
    // Names one text this process put on the clipboard; never 0.
    using Token = std::uint64_t;

    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard holds with one plain text; answers the token of
    // that content.
    virtual Token setText(const std::string& text) = 0;
    // Empties the clipboard only while it still holds the content `token` names: a later
    // copy, ours or another application's, is left alone.
    virtual void clearIfStillOurs(Token token) = 0;
    void setString(const std::string& text) { setText(text); }
};

// The desktop answers later: each request's answer runs once, on the main loop, telling
// whether the desktop took it.
class SystemOpener {
public:
    using Answer = std::function<void(bool accepted)>;

    virtual ~SystemOpener() = default;
    // Hands the address (a page or a file) to the desktop's default application for it.
    virtual void openURI(const URL& url, Answer answer) = 0;
    // Shows the file selected in the file manager, else opens the folder that holds it.
    virtual void revealInFileManager(const std::filesystem::path& path, Answer answer) = 0;
};

class FilePanels {
public:
    // The chosen file, or nothing when the person cancelled. Called once, later.
    using Choice = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~FilePanels() = default;
    // One existing file with one of the extensions ("csv", "txt"; empty: any); `message`
    // tells the person what to choose.
    virtual void chooseFileToOpen(const std::vector<std::string>& allowedExtensions,
                                  const std::string& message, Choice choice) = 0;
    virtual void chooseSaveLocation(const std::string& suggestedName, const std::string& message,
                                    Choice choice) = 0;
};

// The shells of the terminal tabs, process-wide, keyed by terminal tab id.
class TerminalSessions {
public:
    virtual ~TerminalSessions() = default;
    virtual bool hasSession(const std::string& terminalTabID) const = 0;
    // Ends the session's shell and forgets the session; nothing for an unknown id.
    virtual void terminate(const std::string& terminalTabID) = 0;
};

// ---------------------------------------------------------------------------
// LibraryStores: a window's view of its library database
// ---------------------------------------------------------------------------

// Why library writes wait rather than fail: another program holds the database file, the
// disk has no room for them, or the disk failed a write (an I/O error). Each may pass.
enum class LibraryWaitReason { held, noRoom, diskFailure };

// Each store may be absent: all of them when the database could not be opened, the
// exemption and download stores in a private window. In practice the three history
// stores are one repository.
struct LibraryStores {
    std::shared_ptr<HistoryReadable> historyReader;
    std::shared_ptr<HistoryRecording> historyRecorder;
    std::shared_ptr<HistoryListing> historyLister;
    std::shared_ptr<BookmarkStoring> bookmarkStore;
    std::shared_ptr<SearchEngineStoring> searchEngineStore;
    std::shared_ptr<CredentialMetadataStoring> credentialStore;
    std::shared_ptr<AdBlockDomainExemptionStoring> adBlockExemptionStore;
    std::shared_ptr<DownloadStoring> downloadStore;
    // What the person is told once about opening the library (a damaged file kept aside
    // and a new one made); none when there is nothing to tell.
    std::optional<std::string> openingNotice = std::nullopt;
};

} // namespace tavrin
