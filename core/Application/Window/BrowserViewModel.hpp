#pragma once

// The model of one browser window: everything the window shows, as observable state, and
// every operation a person, a menu, a shortcut, a page or an agent applies to the window.
// One class split over several sources by concern (BrowserViewModel.cpp: state and
// construction; +Focus.cpp: focus bookkeeping; the others as their sections below say).
//
// Made only by create(), as a std::shared_ptr: the tab engines, the agent endpoint and
// the tasks the window schedules hold it weakly and do nothing once it is gone. It never
// touches GTK or WebKit: tabs are driven through BrowserEngine (made by the tab registry's
// profile), the desktop through the ports of WindowPorts.hpp.
//
// Observing: every published field is a Published<T> (`model->statusMessage()` reads,
// `model->statusMessage.changed` observes). `changed` fires once when an outermost
// operation or engine callback that changed anything ends, the state consistent by then;
// `findStateChanged(tabID)` comes just before it for each tab whose find state changed.
//
// Main thread only.

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Application/BrowserEngine.hpp"
#include "Application/CommandBus.hpp"
#include "Application/DeviceAuthenticator.hpp"
#include "Application/NavigationService.hpp"
#include "Application/PasswordCSVTransferService.hpp"
#include "Application/PasswordVault.hpp"
#include "Application/SearchSuggestionFetching.hpp"
#include "Application/KeyEventCapture.hpp"
#include "Application/SessionService.hpp"
#include "Application/ShortcutService.hpp"
#include "Application/SuggestionService.hpp"
#include "Application/ThemeService.hpp"
#include "Application/Window/BrowserWindowTypes.hpp"
#include "Application/Window/DeferredLibrary.hpp"
#include "Application/Window/PasswordAutofillInjecting.hpp"
#include "Application/Window/Published.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "Domain/BrowserFocusModels.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/LibraryModels.hpp"
#include "Domain/PasswordModels.hpp"
#include "Domain/PrivacyModels.hpp"
#include "Domain/SearchEngine.hpp"
#include "Domain/Suggestion.hpp"
#include "Support/GObjectPtr.hpp"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

class TerminalGuidanceQueue;

class BrowserViewModel final : public TabControllerOwner,
                               public BrowserAgentWindowModel,
                               public std::enable_shared_from_this<BrowserViewModel> {
    struct Private {};

    // The nesting guard behind `changed`, declared before every published field that
    // reports to it.
    ChangeBatch changeBatch_{[this] { ensureShownTabsHaveEngines(); },
                             [this] { announceChanges(); }};
    std::vector<UUID> pendingFindStateTabs_;

public:
    template <typename T> using Field = Published<T, BrowserViewModel>;

    // What a window is built from, in the order the window resolves them. Required ones
    // are marked; create() throws std::invalid_argument when one is missing. The window
    // never makes a platform default itself: the coordinator's platform services give a
    // collaborator the caller leaves out its meaning (the default session file, the
    // standard library database, the keyring vault).
    struct Parameters {
        URL homepage; // required: the address of a tab opened without one
        // None: the session service restores the window (a new one holding a homepage tab
        // when there is nothing to restore).
        std::optional<BrowserWindowState> windowState;
        std::shared_ptr<SessionService> sessionService; // required
        std::shared_ptr<CommandBus> commandBus;         // required
        ThemeService themeService{ThemeService::defaultThemes()};
        NavigationService navigationService;
        std::shared_ptr<ShortcutService> shortcutService; // required; shared by all windows
        // The list to seed the library with, and what the window keeps when the library
        // has none.
        std::vector<SearchEngine> searchEngines;
        // The window's own view of the library database; none when it could not be opened.
        std::optional<LibraryStores> libraryStores;
        std::shared_ptr<PasswordVault> passwordVault; // required
        // Stands for the web environment and the content blocker; used only to make a
        // registry when none is given (a given registry brings its own profile).
        std::shared_ptr<BrowserProfile> profile;
        std::shared_ptr<TabRegistry> tabRegistry;
        std::weak_ptr<WindowCoordinating> appCoordinator;
        bool persistsSession = false;
        std::shared_ptr<DeviceAuthenticator> deviceAuthenticator;           // required
        std::shared_ptr<SearchSuggestionFetching> searchSuggestionProvider; // required
        // None: a WebKitPasswordAutofillInjector over the window's registry.
        std::shared_ptr<PasswordAutofillInjecting> passwordAutofillInjector;
        // None: the tab registry.
        std::shared_ptr<DownloadActionHandling> downloadActionHandler;
        bool installsTerminalAgentGuidance = false;
        // Where a terminal opened without a folder starts; empty: the home folder.
        std::filesystem::path defaultTerminalCWD;
        // The command-line client a terminal's shell reaches as `tavrin`; empty: the one
        // beside this executable.
        std::filesystem::path tavrinCLIPath;
        // Where the folders' agent files are written, off the main loop; none: the
        // process-wide queue.
        std::shared_ptr<TerminalGuidanceQueue> terminalGuidanceQueue;

        // The platform.
        std::shared_ptr<Scheduler> scheduler; // required
        std::shared_ptr<Clock> clock;         // required
        std::shared_ptr<AgentEndpoint> agentEndpoint;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<SystemOpener> systemOpener;
        std::shared_ptr<FilePanels> filePanels;
        std::shared_ptr<TerminalSessions> terminalSessions;
        // Set when `libraryStores` stand for a database still to be opened: the window
        // reads its lists (and the stored search engines and exemptions) once it opens.
        std::shared_ptr<DeferredLibrary> deferredLibrary;
    };

    static std::shared_ptr<BrowserViewModel> create(Parameters parameters);

    BrowserViewModel(Private, Parameters& parameters);
    ~BrowserViewModel() override;
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;

    // --- Observation
    sigc::signal<void()> changed;
    sigc::signal<void(const UUID& tabID)> findStateChanged;

    // --- Identity
    UUID id() const { return windowState().id; }
    UUID windowID() const override { return id(); } // BrowserAgentWindowModel

    // =====================================================================
    // Published state, in declaration order
    // =====================================================================

    Field<BrowserWindowState> windowState{changeBatch_, BrowserWindowState()};
    Field<bool> isCommandPalettePresented{changeBatch_, false};
    Field<std::string> commandQuery{changeBatch_, ""};
    Field<std::vector<Suggestion>> suggestions{changeBatch_, {}};
    Field<std::vector<SuggestionSection>> suggestionSections{changeBatch_, {}};
    Field<bool> showsCommandPaletteQuickActions{changeBatch_, true};
    Field<std::int64_t> highlightedSuggestionIndex{changeBatch_, -1};
    Field<std::optional<BrowserPanel>> activePanel{changeBatch_, std::nullopt};
    Field<std::optional<BrowserPanel>> activeRightPanel{changeBatch_, std::nullopt};
    Field<BrowserSettingsSection> selectedSettingsSection{changeBatch_,
                                                          BrowserSettingsSection::general};
    Field<std::vector<BrowserTerminalTab>> terminalTabs{changeBatch_, {}};
    Field<std::optional<std::string>> activeTerminalTabID{changeBatch_, std::nullopt};
    // The folders (standardized) whose agent files are being written, with how many
    // preparations of each are on their way; a shell there starts once none is.
    Field<std::map<std::string, int>> terminalFoldersBeingPrepared{changeBatch_, {}};
    Field<std::vector<BookmarkRecord>> bookmarks{changeBatch_, {}};
    Field<std::vector<HistoryRecord>> recentHistory{changeBatch_, {}};
    Field<std::vector<PasswordCredential>> savedCredentials{changeBatch_, {}};
    Field<std::vector<AdBlockDomainExemption>> adBlockExemptions{changeBatch_, {}};
    Field<std::vector<DownloadItem>> downloads{changeBatch_, {}};
    Field<std::vector<PermissionGrant>> permissionGrants{changeBatch_, {}};
    Field<std::vector<PermissionPrompt>> permissionPromptQueue{changeBatch_, {}};
    Field<std::optional<PermissionPrompt>> currentPermissionPrompt{changeBatch_, std::nullopt};
    Field<std::optional<BrowserCaptchaInterventionPrompt>> currentCaptchaInterventionPrompt{
        changeBatch_, std::nullopt};
    Field<std::vector<BrowserAgentActivityEvent>> agentActivityEvents{changeBatch_, {}};
    Field<std::optional<BrowserAgentActivityEvent>> currentAgentActivityEvent{changeBatch_,
                                                                              std::nullopt};
    Field<bool> isAgentActivityPinned{changeBatch_, false};
    Field<std::optional<PasswordSavePrompt>> currentPasswordSavePrompt{changeBatch_, std::nullopt};
    Field<std::vector<AutofillCandidate>> autofillCandidates{changeBatch_, {}};
    Field<std::map<UUID, PasswordFieldAnchor>> passwordFieldAnchorsByTab{changeBatch_, {}};
    Field<std::optional<std::string>> revealedPassword{changeBatch_, std::nullopt};
    // The credential `revealedPassword` belongs to; set and cleared with it.
    Field<std::optional<UUID>> revealedCredentialID{changeBatch_, std::nullopt};
    // How far the running password import got; nothing while none runs.
    Field<std::optional<PasswordImportProgress>> passwordImportProgress{changeBatch_, std::nullopt};
    // What the keyring said when last asked; nothing before the first answer.
    Field<std::optional<PasswordKeyringState>> passwordKeyringState{changeBatch_, std::nullopt};
    // Why the library's lists cannot show what is stored ("The library is in use by another
    // program"): a panel says it rather than that there is nothing yet. None while they can.
    Field<std::optional<std::string>> libraryReadProblem{changeBatch_, std::nullopt};
    Field<bool> isAdBlockEnabled{changeBatch_, true};
    Field<std::string> statusMessage{changeBatch_, "Ready"};
    // What the person must know from the start (what of the saved session could not be
    // read, why nothing is kept, a refused search engine), shown in a bar of its own beside
    // the status so that neither hides the other. Stays until dismissed; none when all is
    // well.
    Field<std::optional<std::string>> startNotice{changeBatch_, std::nullopt};
    Field<bool> isTabSwitcherOverlayPresented{changeBatch_, false};
    Field<std::vector<Tab>> tabSwitcherOverlayTabs{changeBatch_, {}};
    Field<std::optional<UUID>> tabSwitcherOverlaySelectedID{changeBatch_, std::nullopt};
    Field<BrowserFocusTarget> activeFocusTarget{changeBatch_, BrowserFocusTarget::page()};
    Field<BrowserFocusRestorationRequest> focusRestorationRequest{changeBatch_, {}};
    Field<std::optional<UUID>> elementFullscreenTabID{changeBatch_, std::nullopt};

    // =====================================================================
    // Collaborators
    // =====================================================================

    CommandBus& commandBus() const { return *commandBus_; }
    const ThemeService& themeService() const { return themeService_; }
    const NavigationService& navigationService() const { return navigationService_; }
    ShortcutService& shortcutService() const { return *shortcutService_; }
    Field<std::vector<SearchEngine>> searchEngines{changeBatch_, {}};
    // Nothing once the coordinator is gone.
    std::shared_ptr<WindowCoordinating> appCoordinator() const { return appCoordinator_.lock(); }
    // From the moment the coordinator starts to close this window, for good: the model may
    // outlive the close for a while, but makes no engine and no tab any more.
    bool isClosing() const;
    void setAppCoordinator(std::weak_ptr<WindowCoordinating> coordinator);

    // Read-only views of what the window was built with (for its own sources and tests).
    const URL& homepage() const { return homepage_; }
    const std::shared_ptr<SessionService>& sessionService() const { return sessionService_; }
    bool hasLibrary() const { return hasLibrary_; }
    const std::shared_ptr<HistoryReadable>& historyReader() const { return historyReader_; }
    const std::shared_ptr<HistoryRecording>& historyRecorder() const { return historyRecorder_; }
    const std::shared_ptr<HistoryListing>& historyLister() const { return historyLister_; }
    const std::shared_ptr<BookmarkStoring>& bookmarkStore() const { return bookmarkStore_; }
    const std::shared_ptr<SearchEngineStoring>& searchEngineStore() const
    {
        return searchEngineStore_;
    }
    const std::shared_ptr<CredentialMetadataStoring>& credentialStore() const
    {
        return credentialStore_;
    }
    const std::shared_ptr<AdBlockDomainExemptionStoring>& adBlockExemptionStore() const
    {
        return adBlockExemptionStore_;
    }
    const std::shared_ptr<DownloadStoring>& downloadStore() const { return downloadStore_; }
    const std::shared_ptr<PasswordVault>& passwordVault() const { return passwordVault_; }
    const PasswordCSVTransferService& passwordCSVTransfer() const { return passwordCSVTransfer_; }
    const std::shared_ptr<PasswordAutofillInjecting>& passwordAutofillInjector() const
    {
        return passwordAutofillInjector_;
    }
    void setPasswordAutofillInjector(std::shared_ptr<PasswordAutofillInjecting> injector);
    // The profile of the window's registry: its web environment and content blocker.
    const std::shared_ptr<BrowserProfile>& profile() const { return tabRegistry_->profile(); }
    TabRegistry& tabRegistry() const { return *tabRegistry_; }
    const std::shared_ptr<TabRegistry>& sharedTabRegistry() const { return tabRegistry_; }
    DownloadActionHandling& downloadActions() const { return *downloadActions_; }
    const std::shared_ptr<DeviceAuthenticator>& deviceAuthenticator() const
    {
        return deviceAuthenticator_;
    }
    const std::shared_ptr<SearchSuggestionFetching>& searchSuggestionProvider() const
    {
        return searchSuggestionProvider_;
    }
    bool persistsSession() const { return persistsSession_; }
    bool installsTerminalAgentGuidance() const { return installsTerminalAgentGuidance_; }

    Scheduler& scheduler() const { return *scheduler_; }
    const Clock& clock() const { return *clock_; }
    const std::shared_ptr<AgentEndpoint>& agentEndpoint() const { return agentEndpoint_; }
    const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
    const std::shared_ptr<SystemOpener>& systemOpener() const { return systemOpener_; }
    const std::shared_ptr<FilePanels>& filePanels() const { return filePanels_; }
    const std::shared_ptr<TerminalSessions>& terminalSessions() const { return terminalSessions_; }
    // The toplevel showing the window, once the interface has one; held weakly.
    std::shared_ptr<NativeWindow> nativeWindow() const { return nativeWindow_.lock(); }
    void setNativeWindow(std::weak_ptr<NativeWindow> window);

    // =====================================================================
    // Private working state (readable for the window's sources and tests)
    // =====================================================================

    const std::optional<ScheduledTask>& searchSuggestionTask() const
    {
        return searchSuggestionTask_;
    }
    CommandPaletteMode paletteMode() const { return paletteMode_; }
    // A command that opens the palette has been run and its task has not yet: keys typed
    // meanwhile belong to the palette's field, not to the page.
    bool isCommandPaletteOpening() const { return commandPaletteOpeningsPending_ > 0; }
    // Grows with every run of a command that shows a terminal to take the keyboard (open,
    // new), at once, before its task runs: the key capture starts holding typed keys for
    // the terminal when a shortcut makes it grow.
    std::uint64_t terminalOpeningSerial() const { return terminalOpeningSerial_; }
    const std::vector<RecentlyClosedTab>& recentlyClosedTabs() const { return recentlyClosedTabs_; }
    const BrowserFocusTarget& windowFocusTarget() const { return windowFocusTarget_; }
    const std::map<UUID, BrowserFocusTarget>& groupFocusTargets() const
    {
        return groupFocusTargets_;
    }
    std::int64_t focusRestorationGeneration() const { return focusRestorationGeneration_; }
    const std::map<UUID, std::function<void(PermissionStatus)>>& permissionPromptCompletions() const
    {
        return permissionPromptCompletions_;
    }
    const std::map<UUID, std::string>& passwordFormOriginsByTab() const
    {
        return passwordFormOriginsByTab_;
    }
    const std::map<UUID, std::set<std::string>>& suppressedPasswordFormSignaturesByTab() const
    {
        return suppressedPasswordFormSignaturesByTab_;
    }

    // =====================================================================
    // Tabs and engines (BrowserViewModel.cpp)
    // =====================================================================

    // The active tab of the focused group, or nothing.
    std::optional<Tab> focusedTab() const;
    // The tab's engine when it has one; never makes one (for the web view host and queries).
    std::shared_ptr<BrowserEngine> engine(const UUID& tabID) const;
    // The tab's engine, made when missing, bound to this window.
    std::shared_ptr<BrowserEngine> controller(const Tab& tab);
    // The step every change of the window's tabs, groups, splits, layout, theme or
    // terminal tabs ends in: the coordinator saves the workspace, or the window saves
    // itself when built to; then the suggestions are recomputed.
    void persistSession();

    // =====================================================================
    // Focus (BrowserViewModel+Focus.cpp)
    // =====================================================================

    // Records `target` for the window, the tab's group and (by `recording`) the tab (none:
    // the focused tab); with `requestRestoration`, asks the page to take focus back.
    void rememberFocus(const BrowserFocusTarget& target, const std::optional<UUID>& tabID,
                       bool requestRestoration, TabFocusRecording recording);
    bool shouldRecordInTab(const BrowserFocusTarget& target, const UUID& tabID,
                           TabFocusRecording recording) const;
    void requestFocusRestoration(const BrowserFocusTarget& target,
                                 const std::optional<UUID>& tabID);
    // An editable field or find bar that is no longer there becomes the page.
    BrowserFocusTarget validatedFocusTarget(const BrowserFocusTarget& target,
                                            const std::optional<UUID>& tabID) const;
    BrowserFocusTarget focusTargetForCurrentSelection(bool allowGroupFallback) const;
    void applyFocusTarget(const BrowserFocusTarget& target);
    void restoreFocusForCurrentSelection(bool allowGroupFallback);
    // Where focus is now, read from what the window shows. Makes no engine.
    BrowserFocusTarget currentEffectiveFocusTarget() const;
    std::optional<BrowserFocusTarget> rememberedFocusTarget(const UUID& tabID) const;
    std::optional<WebEditableFocusDescriptor>
    rememberedEditableFocusDescriptor(const UUID& tabID) const;
    // Before a selection change: the tab being left remembers where focus was.
    void captureCurrentFocusForActiveTab();

    // =====================================================================
    // Tabs, groups and splits (BrowserViewModel+Tabs.cpp)
    // =====================================================================

    // Selects a tab of this window (stamping it when asked), focuses its group, gives it
    // its engine and the focus it had; false when the window does not hold the tab.
    bool selectLocal(const UUID& tabID, bool updateLastVisited);
    // Takes the tab out for a move to another window: its engine stays in the registry,
    // reporting to nobody. Nothing when the window does not hold the tab.
    std::optional<Tab> extractTabForMove(const UUID& tabID);
    // Takes in a tab from another window of the same kind: into the group with the id
    // (else the focused group) at the index (else the end), selected, its engine rebound.
    void insertDetachedTab(const Tab& tab, const std::optional<UUID>& targetGroupID,
                           std::optional<std::int64_t> index);
    // A tab that arrived from another window brings its recorded visit along: its next
    // report is no new load, so it is no new visit.
    void adoptRecordedLoad(const Tab& tab);
    // A tab being left goes to picture-in-picture if it plays media. Makes no engine.
    void requestPictureInPictureForLeavingTab(const UUID& tabID);

    // A tab on `url` (none: the homepage) at the end of the focused group, selected.
    void newTab(const std::optional<URL>& url = std::nullopt);
    // A new pane right of the focused one holding a tab on `url` (none: the homepage).
    void split(const std::optional<URL>& url = std::nullopt);
    // The same for an agent: the keyboard stays where the person types (see
    // BrowserAgentWindowModel).
    UUID agentNewTab(const URL& url) override;
    UUID agentSplit(const URL& url) override;
    void agentFocusGroup(std::int64_t index) override;
    // The person is typing: a focused terminal, or what the shortcut guard counts as text
    // input. What an agent opens must not take the keyboard then.
    bool personIsTyping() const;
    // Selects the tab here, or asks the coordinator to select it in its window.
    void select(const UUID& tabID);
    // Closes the tab, keeping it for reopening when `remember`; the window's last tab
    // closes the window when others are open, else leaves a homepage tab.
    void close(const UUID& tabID, bool remember);
    // The person's close of a tab: its page is asked first, as leaving it by a navigation
    // asks it, and the tab closes (kept for reopening) once the page allows it. While the
    // page's question is up, asking again asks nothing more: `answer`, when given, runs
    // with that question's outcome (true: the tab closed).
    void requestClose(const UUID& tabID, std::function<void(bool closed)> answer) override;
    void requestClose(const UUID& tabID) { requestClose(tabID, nullptr); }
    // Asks the window's pages in turn whether they may close, for closing the window:
    // `answer(true)` once every page allows it, `answer(false)` as soon as one is kept.
    // Each page is asked once per call.
    void askPagesToClose(std::function<void(bool mayClose)> answer);
    // Moves the tab across its group's pinned boundary ("Tab pinned" / "Tab unpinned").
    void setTabPinned(const UUID& tabID, bool isPinned);
    void moveTab(const UUID& tabID, std::int64_t direction, std::int64_t groupIndex);
    // The drop of a dragged tab onto group `groupIndex` of this window, before `beforeID`
    // (none: at the end); a tab of another window is moved here by the coordinator.
    void reorderTab(const UUID& tabID, const std::optional<UUID>& beforeID,
                    std::int64_t groupIndex);
    void detach(const UUID& tabID);
    void dropTabToNewWindow(const UUID& tabID);
    // Focuses the group at the index, clamped to the groups there are.
    void focusGroup(std::int64_t index);
    void setSplitRatio(std::int64_t groupIndex, double ratio);
    // While a divider is dragged: the ratios of the drag's start moved by `deltaRatio`,
    // no pane below the resize floor; nothing saved until finishResizeSplit().
    void previewResizeSplit(std::int64_t afterGroupIndex, const std::vector<double>& startingRatios,
                            double deltaRatio);
    void finishResizeSplit();

    // The keyboard operations on the focused tab and groups.
    enum class SplitPlacement { left, right };
    void duplicateActiveTab();
    void closeActiveTab();
    void closeOtherTabsInFocusedGroup();
    void closeTabsToRightInFocusedGroup();
    void nextTab();
    void previousTab();
    void focusNextGroup();
    void focusPreviousGroup();
    // Focuses the group at the index when split, else selects the tab at the index.
    void focusGroupOrTab(std::int64_t index);
    void splitCurrentPage();
    void closeFocusedSplit();
    void resizeFocusedSplit(double delta);
    void moveActiveTabToAdjacentGroup(std::int64_t direction);
    void splitActiveTab(SplitPlacement direction);
    void detachActiveTab();
    void togglePinActiveTab();
    void setActiveTabPinned(bool isPinned);
    void togglePin(const UUID& tabID);
    // Brings back the newest closed tab where it was ("Tab reopened").
    void reopenClosedTab();

    // Where the tab sits: its group index, its index in the group and a copy of it.
    struct TabLocation {
        std::int64_t groupIndex = 0;
        std::int64_t tabIndex = 0;
        Tab tab;
    };
    std::optional<TabLocation> tabLocation(const UUID& tabID) const;
    std::optional<TabLocation> focusedTabLocation() const;
    // Closes the tabs of the group holding `activeTabID`, keeping each for reopening, and
    // leaves that tab active. No focus step and no window close.
    void closeTabsInFocusedGroup(const std::vector<UUID>& ids, const UUID& activeTabID);
    // Asks each page of `ids` first, as Ctrl+W does, then closes those that let their tab go
    // (never `activeTabID`) and says `status` of how many closed.
    void askThenCloseTabsInFocusedGroup(std::vector<UUID> ids, const UUID& activeTabID,
                                        std::function<std::string(std::size_t)> status);
    void focusRelativeGroup(std::int64_t delta);
    void moveTabSelection(std::int64_t delta);
    void rememberClosedTab(const Tab& tab, const UUID& groupID, std::int64_t groupIndex,
                           std::int64_t tabIndex, bool wasSplitActive);
    std::optional<std::int64_t> groupIndexForReopening(const RecentlyClosedTab& entry) const;
    static constexpr std::size_t maximumRecentlyClosedTabs = 25;
    static constexpr std::int64_t maximumSplitOutGroups = 4;

    // --- Focus and Control-Tab (BrowserViewModel+TabSwitcher.cpp)
    // A view reports that focus moved to a place of its own.
    void noteFocus(const BrowserFocusTarget& target, const std::optional<UUID>& tabID);
    // A click into a pane's page: that group focused, the tab selected, the page recorded.
    void focusWebContent(const UUID& tabID, std::int64_t groupIndex);
    // The web view host acts on a restoration request for the focused tab.
    void applyWebFocusRestoration(const UUID& tabID, const BrowserFocusTarget& target);
    std::optional<Tab> elementFullscreenTab() const;
    // Each Tab pressed with Control held; finishControlTabSwitching() at the release.
    void handleControlTab(bool reverse);
    void finishControlTabSwitching();
    void showTabSwitcherOverlay(const UUID& selectedID);
    void hideTabSwitcherOverlay();
    // The focused group's tabs: by recent use in zen mode, in strip order otherwise.
    std::vector<Tab> currentTabSwitcherOverlayTabs() const;

    // =====================================================================
    // Navigation, find, zoom (BrowserViewModel+Navigation.cpp, +Find.cpp)
    // =====================================================================

    // Loads the address in the focused tab (dropping the agent's element references of
    // its old page); without a focused tab, opens a tab with it.
    void navigateActiveTab(const URL& url);
    // Step the focused tab's history; when the page cannot, says so ("No previous page",
    // "No next page") and corrects the tab's stored flags.
    void goBack();
    void goForward();
    void reload(bool force);
    // Asked of the focused tab's page now, not of its stored flags.
    bool focusedTabCanGoBack() const;
    bool focusedTabCanGoForward() const;
    // Copies the page's current back and forward availability into the stored tab.
    void refreshNavigationAvailability(const Tab& tab, const BrowserEngine& engine);

    // Page zoom of the focused tab, in steps of 0.1 within 0.5 ... 3.0.
    static constexpr double zoomStep = 0.1;
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void printPage();
    void openDeveloperTools();

    // Find in page. A tab id left out means the focused tab; with neither, nothing.
    FindInPageState findState(const UUID& tabID) const;
    void updateFindQuery(const std::string& query, const std::optional<UUID>& tabID = {});
    void findNext(const std::optional<UUID>& tabID = {});
    void findPrevious(const std::optional<UUID>& tabID = {});
    void closeFindInPage(const std::optional<UUID>& tabID = {});
    void openFindInPage();
    void openFindInPage(const UUID& tabID);
    // Searches the page for the tab's trimmed query; the answer applies only while the
    // tab's find state still has the revision and query it was started for.
    void runFind(const UUID& tabID, bool backwards, bool advancesSelection);

private:
    // The given tab, else the focused one; nothing without either.
    std::optional<UUID> findTarget(const std::optional<UUID>& tabID) const;
    // findNext and findPrevious: opens the bar when it is closed, then moves the selection.
    void stepFind(const std::optional<UUID>& tabID, bool backwards);

public:
    // Counts the page's matches of the tab's trimmed query; stale counts are dropped.
    void recountFindMatches(const UUID& tabID);

    // =====================================================================
    // Tab-controller callbacks (BrowserViewModel+Callbacks.cpp; the two focus reports in
    // +Focus.cpp). Delivered by the tab registry's binding.
    // =====================================================================

    void tabControllerDidChange(const Tab& tab) override;
    void tabControllerDidChangeEditableFocus(
        const UUID& tabID, bool hasEditableFocus,
        const std::optional<WebEditableFocusDescriptor>& descriptor) override;
    void tabControllerDidChangeElementFullscreen(const UUID& tabID, bool isActive) override;
    void tabControllerDidReceivePasswordFormMessage(const PasswordFormMessage& message) override;
    void tabControllerDidRequestNewTab(const URL& url) override;
    std::shared_ptr<BrowserEngine>
    tabControllerDidRequestPopup(const std::optional<URL>& initialURL,
                                 const std::shared_ptr<PopupConfiguration>& configuration) override;
    void tabControllerDidRouteExternalURL(const URL& url, bool didOpen) override;
    void tabControllerDidEmitDownload(const DownloadEvent& event) override;
    void tabControllerDidRequestPermission(const PermissionPrompt& prompt,
                                           std::function<void(PermissionStatus)> decide) override;
    void tabControllerDidRequestTavrinURL(const URL& url) override;
    // The download-only window closes and the tab it was opened from is shown again.
    void tabControllerDidOnlyDownload(const UUID& tabID) override;
    // Shows the asking tab in its pane (the keyboard stays where it is).
    void tabControllerDidAskPerson(const UUID& tabID) override;

    // A tab page opened through a popup or a new-tab request counts against this many per
    // `pageOpenedTabWindow` seconds; beyond that a page opens nothing more.
    static constexpr std::size_t maximumPageOpenedTabs = 20;
    static constexpr double pageOpenedTabWindow = 10.0;
    // The window's activity feed: an event with a known id replaces it in place, else goes
    // first (the newest 40 kept); a visible one becomes the current event and its title
    // the status.
    void publishAgentActivity(const BrowserAgentActivityEvent& event);

private:
    // Merges a tab's reported state, records its visit once per finished load, reloads
    // the library lists and saves.
    void handleTabStateChanged(const Tab& tab);
    bool shouldRecordHistory(const Tab& tab) const;
    // Whether a page may open one more tab now; counts it when it may.
    bool admitPageOpenedTab();

    // Per tab: the address whose finished load was last recorded, the title its visit
    // holds, whether a load started since, and the address that load was last seen
    // loading.
    struct RecordedLoad {
        std::optional<URL> url;
        bool isLoadPending = false;
        std::string title;
        std::optional<URL> loadingURL;
    };
    std::map<UUID, RecordedLoad> recordedLoads_;
    std::vector<Date> pageOpenedTabTimes_;

public:

    // =====================================================================
    // Panels, layout, theme (BrowserViewModel+Panels.cpp)
    // =====================================================================

    // The palette surface's own switch for its quick-action grid.
    void setShowsCommandPaletteQuickActions(bool shows);
    // An open bookmarks or downloads panel closes, and a revealed password is hidden.
    void clearImplicitPanelForFocusChange();

    // The terminal when it is the right panel and that panel is shown.
    std::optional<BrowserPanel> visibleRightPanel() const;
    // The window's theme: its stored id's, else "dark", else the first.
    ThemeSchema activeTheme() const;
    // Settings-section panels open the settings panel on their section; the terminal opens
    // the right work panel with a terminal tab in it.
    void openPanel(BrowserPanel panel);
    void closePanel();
    void toggleLeftSidebar();
    void toggleRightPanel();
    void setLeftSidebarWidth(double width); // clamped to 220 ... 420
    void setRightPanelWidth(double width);  // clamped to 300 ... 1400
    void setTabPlacement(BrowserTabPlacement placement);
    void toggleTabPlacement();
    void toggleZenMode();
    // Stores the id as given; the status names the theme it resolves to.
    void changeTheme(const std::string& themeID);
    void selectSettingsSection(BrowserSettingsSection section);
    // A failure's own description becomes the status (no prefix); export then gives "".
    std::string exportShortcutsJSON();
    void importShortcuts(const std::string& json);
    void resetAllShortcuts();

    // =====================================================================
    // Terminal (BrowserViewModel+Terminal.cpp)
    // Terminal tabs belong to the window model only: they are never saved with the session.
    // =====================================================================

    // The tab `activeTerminalTabID` names, else the last tab, else none.
    std::optional<BrowserTerminalTab> activeTerminalTab() const;
    // The terminal panel's record of the tab it shows, as it is: an id that names no tab
    // (a panel rebuilt after its tab closed) reads as the last tab.
    void setActiveTerminalTabID(std::optional<std::string> id);
    // The active tab (or the last one, made active), else a new tab; its folder prepared.
    BrowserTerminalTab ensureTerminalTab();
    // A new active tab in `cwdURL` (none: the default folder), the terminal panel shown.
    BrowserTerminalTab createTerminalTab(const std::optional<URL>& cwdURL = std::nullopt);
    void focusTerminalTab(const std::string& id);
    // Ends the session registered under `id` even when no tab has it.
    void closeTerminalTab(const std::string& id);
    // Collapses the right panel; the tabs and their shells stay.
    void closeTerminalPanel();
    void closeActiveTerminalTab();
    // +1 or -1, wrapping; creates the first tab when there is none.
    void focusAdjacentTerminalTab(int direction);
    // The ten variables a terminal tab's session starts with.
    std::map<std::string, std::string>
    terminalEnvironment(const BrowserTerminalTab& terminal) const;
    // Has the agent files written into the folder, on the guidance queue, when the window
    // installs them (answered true; the folder counts as being prepared until the answer
    // comes back). A failure then becomes the status message, remembered for the folder's
    // next shell.
    bool installTerminalAgentGuidanceIfNeeded(const URL& directory);
    // Whether the tab's folder is still being prepared: its shell waits for it, so that
    // the wrapper and "agent.env" are there, and the notice of a failure is known, when
    // it starts.
    bool isPreparingTerminalFolder(const BrowserTerminalTab& terminal) const;
    // Whether any preparation of this window is still on its way.
    bool isPreparingTerminalGuidance() const { return !terminalFoldersBeingPrepared().empty(); }
    // The line a new shell in this tab's folder shows before its prompt: why the folder's
    // agent files were not prepared the last time it was tried; nothing when they were.
    std::optional<std::string> terminalStartNotice(const BrowserTerminalTab& terminal) const;
    // Whether a terminal of this window has the keyboard: it counts as text input for the
    // shortcut guard, as a focused field of a page does. Told by the terminal panel.
    void setTerminalHasKeyboardFocus(bool hasFocus) { terminalHasKeyboardFocus_ = hasFocus; }
    bool terminalHasKeyboardFocus() const { return terminalHasKeyboardFocus_; }
    // Whether a text field of the window's own chrome (a panel's field, the find bar's)
    // has the keyboard. An open panel or find bar counts as text input only then: with
    // the keyboard on the page or on a button the window's chords act. Told by the view.
    void setChromeFieldHasKeyboardFocus(bool hasFocus) { chromeFieldHasKeyboardFocus_ = hasFocus; }
    bool chromeFieldHasKeyboardFocus() const { return chromeFieldHasKeyboardFocus_; }
    // A terminal's shell could not be started: the reason becomes the status message.
    void reportTerminalStartFailure(const std::string& message);
    // Says a problem of the start in `startNotice`, once: a second one joins the first
    // rather than hiding it. The status message is left to what happens meanwhile.
    void reportStartProblem(const std::string& message);
    // The person has read the start notice: it goes.
    void dismissStartNotice();
    // The open windows could not be written to the session file (the reason), or were
    // written after such a failure (none): said in the status message.
    void reportSessionSaving(const std::optional<std::string>& failure);
    static constexpr const char* sessionNotSavedMessage = "Open tabs not saved: ";
    static constexpr const char* sessionNotSavedAfterwards =
        ". They are saved as soon as the disk takes them";
    static constexpr const char* sessionSavedAgainMessage = "Open tabs saved";
    // A setting kept outside the session (the default search engine) that could not be
    // written: this, then the reason; the window goes on showing the stored one.
    static constexpr const char* settingNotSavedMessage = "Setting not saved: ";
    // Said at start when the agent token could not be written (then the reason and
    // agentTokenNotWrittenAfterwards).
    static constexpr const char* agentTokenNotWrittenMessage =
        "Agents outside Tavrin's terminals are refused: the agent token could not be written (";
    static constexpr const char* agentTokenNotWrittenAfterwards =
        "). It is written as soon as the disk takes it";
    const std::filesystem::path& defaultTerminalCWD() const { return defaultTerminalCWD_; }

    // =====================================================================
    // Library and downloads (BrowserViewModel+Library.cpp, +Downloads.cpp)
    // =====================================================================

    // How many rows a reload reads of each list (exemptions: all of them).
    static constexpr int bookmarkListLimit = 200;
    static constexpr int historyListLimit = 100;
    static constexpr int credentialListLimit = 200;
    static constexpr int downloadListLimit = 200;
    // A window without a bookmark or history store says so rather than pretending.
    static constexpr const char* bookmarksUnavailableMessage =
        "Bookmarks unavailable: the library database is not open";
    static constexpr const char* historyUnavailableMessage =
        "History unavailable: the library database is not open";
    // Another program holds the library file: what the window visits meanwhile is kept and
    // written once the file answers.
    static constexpr const char* libraryBusyMessage =
        "The library database is busy: history is kept and saved once it answers";
    // The disk has no room for the library's writes, or failed one: the same keeping,
    // said as what it waits for.
    static constexpr const char* libraryDiskFullMessage =
        "The disk is full: history is kept and saved once there is room";
    static constexpr const char* libraryDiskFailedMessage =
        "The disk could not write the library: history is kept and saved once it can";
    // What waits for a held library cannot be written to disk either: it is tried again
    // while the browser runs (and at quit), and written once the disk takes it. This, the
    // reason, then libraryNotSavedAfterwards.
    static constexpr const char* libraryNotSavedMessage = "History and bookmarks not saved yet: ";
    static constexpr const char* libraryNotSavedAfterwards = ". They are saved once there is room";
    // A bookmark change in that state: kept, shown, and written then. This, then the reason.
    static constexpr const char* bookmarkWaitsMessage = "Bookmark will be saved when there is room: ";
    static constexpr const char* bookmarkRemovalWaitsMessage =
        "Bookmark removal will be saved when there is room: ";

    // Whether the focused page's exact address is among the loaded bookmarks.
    bool isFocusedTabBookmarked() const;
    // Adds the focused page, or removes it when it is bookmarked; then reloads the lists.
    void toggleBookmarkForFocusedTab();
    // Loads the record's address in the focused tab (a new tab without one) and closes
    // the open panel.
    void openBookmark(const BookmarkRecord& bookmark);
    void openHistory(const HistoryRecord& record);
    void deleteBookmark(const BookmarkRecord& bookmark);
    // The stored history only; the tabs' back and forward lists stay.
    void clearHistory();
    void copyFocusedTabURL();
    // The status follows the desktop's answer.
    void openFocusedTabExternally();

    // The downloads panel's operations on one entry as it shows it.
    void cancelDownload(const DownloadItem& item);
    // Restarts the transfer in the focused tab (resuming when it can) and marks the entry
    // running again.
    void retryDownload(const DownloadItem& item);
    void openDownload(const DownloadItem& item);
    void revealDownload(const DownloadItem& item);
    // The entries go; running transfers go on.
    void removeDownload(const DownloadItem& item);
    void clearDownloads();

private:
    // The stored downloads, newest start first, with those an earlier run of the browser
    // left running closed as interrupted (and written back).
    std::vector<DownloadItem> normalizedStoredDownloads();
    // One event of a tab's transfer: the list entry and its stored row follow it.
    void handleDownloadEvent(const DownloadEvent& event);
    // Changes the entry with the id in place and writes it; nothing without one.
    void updateDownload(const UUID& id, const std::function<void(DownloadItem&)>& change);
    // Writes the entry when the window has a download store; write errors are dropped.
    void storeDownload(const DownloadItem& item);
    // openBookmark and openHistory.
    void openLibraryAddress(const URL& url);

public:

    // =====================================================================
    // Palette and shortcuts (BrowserViewModel+Palette.cpp, +Shortcuts.cpp)
    // =====================================================================

    // Cancels the pending suggestion request and hides the palette: empty text, no
    // highlighted row, search mode; then recomputes the suggestions.
    void dismissCommandPalette();

    // --- Palette (BrowserViewModel+Palette.cpp)
    // Opens the palette in the mode (the bookmark modes open the bookmarks panel instead),
    // with the focused tab's address as text in search mode and empty text otherwise.
    void openCommandPalette(CommandPaletteMode mode);
    void openNewTabSearch();
    // Hides the palette and gives focus back to the current selection.
    void closeCommandPalette();
    CommandPaletteMode commandPaletteMode() const { return paletteMode_; }
    // The chrome's palette surface: typing, the arrow keys, Return, a clicked row, and
    // closing the highlighted tab row of the tab switcher.
    void updateCommandQuery(const std::string& query);
    void moveHighlight(std::int64_t step);
    // The pointer entering a row highlights it; an index outside the list changes nothing.
    void highlightSuggestion(std::int64_t index);
    void acceptHighlightedSuggestion(bool forceNewTab = false, bool forceSplit = false);
    void accept(const Suggestion& suggestion, bool forceNewTab = false, bool forceSplit = false);
    // Opens the typed text as an address or a search; nothing (the palette stays open)
    // when it names no destination.
    void navigateFromCommandQuery(bool forceNewTab = false, bool forceSplit = false);
    void closeHighlightedTabSuggestion();
    static SuggestionUseCase suggestionUseCase(CommandPaletteMode mode);
    // Closes an open bookmarks or downloads panel and gives the page focus; false when
    // no such panel was open.
    bool dismissImplicitPanelIfAllowed();
    // Remote phrases wait this long after the last change of the text.
    static constexpr double remoteSuggestionDelay = 0.15;

    // --- Commands and shortcuts (BrowserViewModel+Shortcuts.cpp)
    // Runs the command on the bus; a failure becomes "Command failed: " and its description.
    void execute(BrowserCommandID commandID, const CommandPayload& payload = {});
    // The menus' entry: the text-input guard, then execute().
    void executeShortcut(BrowserCommandID commandID, const CommandPayload& payload = {});
    // A key-down the key capture offers as a possible shortcut; true when consumed.
    bool handleKeyDownShortcut(const KeyEvent& event);
    // Escape: backs out of the palette, an implicit panel, the find bar or a page field;
    // false when there is nothing to back out of.
    bool handleEscapeForFocus();
    // Whether the command's shortcut may run now (the text-input guard as a query).
    bool canExecuteShortcut(BrowserCommandID commandID) const;
    // The palette, a field of a panel or the find bar with the keyboard, or a focused page
    // field. Makes no engine.
    bool hasTextInputFocusForShortcuts() const;
    // Both of the above: the palette, a panel, the terminal, the find bar or a focused page
    // field, with or without a field an agent's own script focused.
    enum class FieldsAnAgentFocused { count, doNotCount };
    bool textInputHasFocus(FieldsAnAgentFocused agentFields) const;
    // "Press Esc to leave text input before " and the command's shortcut title.
    void reportBlockedShortcut(BrowserCommandID commandID);
    // The shortcut settings rows: "Shortcut updated" / "Shortcut reset", else the error.
    void updateShortcut(const std::string& shortcutID, const std::string& bindingText);
    void resetShortcut(const std::string& shortcutID);

private:
    // Cancels the pending remote-suggestion wait and the request in flight.
    void cancelRemoteSearchSuggestions();
    void applySuggestionPresentation(SuggestionPresentation presentation);
    // `resolved` is the typed text's engine and query, as the local rows resolved it.
    void refreshRemoteSearchSuggestions(bool allowsRemoteSearchSuggestions,
                                        SearchEngineQuery resolved,
                                        std::shared_ptr<SuggestionService> service,
                                        SuggestionUseCase useCase, std::string query,
                                        const SearchEngine& searchEngine);
    // Opens an address from the palette: a split, a new tab or the focused tab.
    void openFromPalette(const URL& url, bool forceNewTab, bool forceSplit);
    // The request for phrases in flight, cancelled by the next refresh or a close.
    GObjectPtr<GCancellable> searchSuggestionCancellable_;

public:

    // =====================================================================
    // Research, router, activity (BrowserViewModel+Research.cpp, +Router.cpp, +Activity.cpp)
    // =====================================================================

    // --- Research tabs
    // A research group is a pane whose purpose is "research" and whose title names the
    // research; every source opened for the same title (any case, trimmed) goes into it.
    static constexpr std::string_view researchGroupPurpose = "research";
    // Opens the address as one more tab of the research group titled `groupTitle` (blank:
    // "Research"), making the group a new pane right of the focused one when the window
    // has none. Without `activate` the keyboard focus stays where it was. Returns the new
    // tab's id.
    UUID openResearchTab(const URL& url, const std::string& groupTitle, bool activate);

private:
    // Tabs behind others that an agent opened: each reads loading at once and gets its
    // engine on a later turn of the main loop, a few loading at a time.
    static constexpr std::size_t loadsBehindAtOnce = 6;
    // Seconds after which a load still running no longer holds its place.
    static constexpr double loadBehindPatience = 10;
    void loadBehind(const UUID& tabID);
    void scheduleLoadsBehind();
    void startLoadsBehind();
    void noteLoadBehindChanged(const Tab& tab);
    // The tab focused when the command palette opened: its Return acts there.
    std::optional<UUID> paletteTargetTabID_;
    // An agent's new tab or split came to the front over `before` at `at`. Within
    // `agentFrontSettleSeconds` the window may not have shown it yet (a loaded machine, a
    // window just mapping): the person's press then was made over `before`.
    struct AgentTookFront {
        UUID tab;
        UUID before;
        Date at;
    };
    static constexpr double agentFrontSettleSeconds = 1.0;
    std::optional<AgentTookFront> agentTookFront_;
    void noteAgentTookFront(const std::optional<Tab>& before);
    // The tab the person types over as they open the palette: the focused one, unless an
    // agent's tab came in front of theirs too recently for them to have seen it.
    std::optional<Tab> tabThePersonTypesOver() const;
    std::deque<UUID> tabsWaitingToLoad_;
    std::map<UUID, Date> tabsLoadingBehind_;
    bool isLoadBehindScheduled_ = false;
    bool isLoadBehindTimerSet_ = false;

public:

    // --- The browser URL router
    // Acts on a "tavrin:" address (hosts open, tab, artifact, panel, highlight); anything
    // that does not fit is ignored without a message. "open" opens only http and https
    // addresses.
    void handleTavrinURL(const URL& url);
    // Selects the first tab showing exactly this address; else opens it by `disposition`
    // ("tab": a new tab; anything else: a split).
    void openArtifactURL(const URL& url, const std::string& disposition);
    struct ArtifactOpenState {
        bool isOpen = false;
        std::vector<UUID> tabIDs; // in allTabs order
        friend bool operator==(const ArtifactOpenState&, const ArtifactOpenState&) = default;
    };
    // The tabs whose address is exactly the artifact's (a file below it does not count).
    ArtifactOpenState artifactOpenState(const std::string& artifactID) const;
    // "tavrin://artifact/" followed by the id.
    static std::string artifactAddress(std::string_view artifactID);

    // --- Agent activity and verification prompts
    // Each acts on the current event (or shown prompt) with the id only; other ids do nothing.
    void toggleAgentActivityPinned(const UUID& id);
    // Unpins, and makes the newest other visible event current (none when there is none).
    void dismissAgentActivity(const UUID& id);
    // Shows what the event refers to: its artifact, else its related address, else its tab.
    void openAgentActivity(const UUID& id);
    // Title, message, detail and related address, the empty ones left out, one a line.
    void copyAgentActivityDetails(const UUID& id);
    // Shows a prompt for the tab; the same tab and address again changes nothing.
    void notifyCaptchaIntervention(const UUID& tabID, const std::string& title,
                                   const std::optional<URL>& url, const std::string& reason,
                                   const std::string& diagnostic);
    void openCaptchaInterventionTab(const UUID& id);
    void copyCaptchaInterventionDiagnostic(const UUID& id);
    void ignoreCaptchaIntervention(const UUID& id);
    void markCaptchaInterventionResolved(const UUID& id);
    // Reloads this window's tabs that show the artifact; returns all their ids, reloaded
    // or not (empty: the artifact is not open here).
    std::vector<UUID> refreshArtifactTabs(const std::string& artifactID) override;

private:
    void routeOpenURL(const URL& url);
    void routeTabURL(const URL& url);
    void routePanelURL(const URL& url);
    void routeHighlightURL(const URL& url);
    // The feed's first event with the id, else the current event as it is, else nothing.
    std::optional<BrowserAgentActivityEvent> agentActivityEventForAction(const UUID& id) const;
    // The shown prompt when its id is `id`.
    std::optional<BrowserCaptchaInterventionPrompt> captchaPrompt(const UUID& id) const;

public:

    // =====================================================================
    // Permissions and ad block (BrowserViewModel+Permissions.cpp, +AdBlock.cpp)
    // =====================================================================

    // --- Site permissions: a page's requests for the camera or the microphone. The
    // decisions (`permissionGrants`) live in this window's memory only; a tab shows the
    // state of its own requests in `activePermissions`.

    // Records the decision and shows it on this window's tabs of that origin; the status
    // says so ("Camera granted", "Screencapture denied").
    PermissionGrant setPermission(const URL& origin, PermissionKind kind, PermissionStatus status);
    // The permissions section of the settings; the shown prompt stays pending.
    void openPermissionsPanelFromPrompt();
    // The person's answer to a prompt, granted or denied (anything else, or an id that is
    // no prompt, does nothing): a decision per kind, the prompt's tab marked, the next
    // prompt shown, and last the page's completion called once.
    void respondToPermissionPrompt(const UUID& id, PermissionStatus status);
    // The decision of an origin (same absolute text) and kind is replaced in place and
    // keeps its id; a new one goes first.
    PermissionGrant upsertPermissionGrant(const URL& origin, PermissionKind kind,
                                          PermissionStatus status);
    // Marks this window's tabs whose address has the origin with the kind's status.
    void updateActiveTabPermission(const URL& origin, PermissionKind kind,
                                   PermissionStatus status);
    // The first decision of the origin and kind.
    std::optional<PermissionGrant> permissionGrant(const URL& origin, PermissionKind kind) const;
    // Marks the prompt's tab, when this window holds it, with each kind's status.
    void markActiveTabPermissions(const PermissionPrompt& prompt,
                                  const std::vector<PermissionKind>& kinds,
                                  PermissionStatus status);
    // Shown when none is, else waiting at the end; a prompt already here is not added.
    void enqueuePermissionPrompt(const PermissionPrompt& prompt);
    // The shown prompt with the id, else the first waiting one.
    std::optional<PermissionPrompt> permissionPrompt(const UUID& id) const;
    // Takes the prompt away (the next waiting one is shown in place of the shown one);
    // calls no completion.
    void removePermissionPrompt(const UUID& id);
    // A closed tab's prompts, shown or waiting, are answered denied and removed; no
    // decision is recorded.
    void denyPermissionPrompts(const UUID& tabID);
    // The same for the tab's prompts of another origin than the page it now shows.
    void denyPermissionPromptsLeftBehind(const UUID& tabID, const std::optional<URL>& address);

    // --- Ad blocking. Whether blocking is on is the profile's (ContentBlockingSwitch),
    // shared by every window of the profile and mirrored in `isAdBlockEnabled`.

    // The ad-block button and command: switches blocking for the whole profile to the
    // opposite of `isAdBlockEnabled`.
    void toggleAdBlock();
    // The focused page's host, lower-cased, without outer dots (a www label stays).
    std::optional<std::string> focusedTabAdBlockDomain() const;
    bool isFocusedTabAdBlockExempt() const;
    bool isFocusedTabAdBlockProtected() const;
    // Exempts the focused site, or takes its own exemption away; while blocking is on the
    // rules are compiled again and the page reloaded.
    void toggleAdBlockForFocusedDomain();
    // The ad-block section's remove button.
    void removeAdBlockExemption(const std::string& domain);
    // The user's exemptions (the store's, else the loaded list) and the built-in ones,
    // once each, sorted.
    std::vector<std::string> activeAdBlockExemptDomains() const;
    // The exempt domain in force that covers `key` (equal, or a parent of it); the most
    // specific one.
    std::optional<std::string> adBlockCoveringDomain(const std::string& key) const;

    // --- Default search engine
    // The engine flagged default, else the first, else the first built-in one.
    SearchEngine defaultSearchEngine() const;
    // Nothing for an id that is not in `searchEngines`; a failing store is ignored.
    void setDefaultSearchEngine(const UUID& id);

private:
    // The engines whose template is a web address; the names of the others are added to
    // `refusedNames` (once each), which reportRefusedSearchEngines says in the status.
    static std::vector<SearchEngine> webSearchEnginesOnly(std::vector<SearchEngine> engines,
                                                          std::vector<std::string>& refusedNames);
    void reportRefusedSearchEngines(const std::vector<std::string>& refusedNames);
    // Answers the waiting prompts of the origin that its decisions now settle.
    void answerPermissionPromptsDecidedBy(const URL& origin);
    // Answers the matching prompts denied and removes them.
    void denyPermissionPromptsWhere(const std::function<bool(const PermissionPrompt&)>& isStale);
    // Mirrors the profile's switch from construction on.
    void followContentBlockingSwitch();
    // The window's start: switches on a profile that was never switched; a later window
    // only adopts the profile's state (no compile, the status untouched).
    void startAdBlock();
    // Compiles again with the exemptions in force when blocking is meant to be on;
    // `onApplied` once the new rules are in. False when blocking is off.
    bool reinstallAdBlockRules(std::function<void()> onApplied);
    void setAdBlockSiteRuleFailure(const std::string& description);

    // Ends the connection with the window.
    struct OwnedConnection {
        sigc::connection connection;
        OwnedConnection() = default;
        OwnedConnection(const OwnedConnection&) = delete;
        OwnedConnection& operator=(const OwnedConnection&) = delete;
        ~OwnedConnection() { connection.disconnect(); }
    };
    OwnedConnection contentBlockingConnection_;

public:

    // =====================================================================
    // Passwords (BrowserViewModel+Passwords.cpp)
    // =====================================================================

    // Origins match when equal after trimming and lower-casing both; user names match
    // exactly (the given one trimmed).

    // The saved credentials matching the focused tab's recorded form origin become the
    // autofill candidates; none without a focused tab or a recorded origin.
    void refreshAutofillCandidatesForFocusedTab();
    // The save or update offer: allowing stores it (and suppresses its form's offers in
    // its tab); dismissing drops it.
    void allowCurrentPasswordSavePrompt();
    void dismissCurrentPasswordSavePrompt();
    // Authenticates, reveals the candidate's password and fills the candidate's tab, but
    // only while its page is still at the form's origin recorded when the fill started.
    void autofill(const AutofillCandidate& candidate);
    // What the status says when the page refused the login at the fill: it went elsewhere,
    // its form is gone, or the frame the offer was for is no longer drawn as it was.
    static constexpr const char* autofillRefusedMessage =
        "Autofill failed: the login form is no longer shown";
    void dismissAutofillCandidates();
    // The first saved credential with a matching origin and user name.
    std::optional<PasswordCredential> matchingCredential(const std::string& origin,
                                                         const std::string& username) const;

    // The passwords settings: add or update, reveal, copy, delete, CSV in and out.
    // `completion`, when given, runs once the outcome is in the status.
    void saveCredential(const std::string& origin, const std::string& username,
                        const std::string& password,
                        const std::optional<PasswordCredential>& existingCredential,
                        bool refreshAutofill, std::function<void()> completion = {});
    void revealPassword(const PasswordCredential& credential);
    // The clipboard is emptied this many seconds later if it still holds the copy.
    static constexpr double copiedPasswordLifetime = 60.0;
    void copyRevealedPassword();
    void deleteCredential(const PasswordCredential& credential);
    void importPasswordsFromCSVFile();
    void exportPasswordsToCSVFile();
    // Stores each record as a credential (one that exists is updated in place); the
    // status reports the counts. Throws only the parser's errors, through `completion`.
    void importPasswords(const std::string& csv, Completion<PasswordCSVImportResult> completion);
    // Stops the running import after the row being written; what was imported stays.
    void cancelPasswordImport();
    // Asks the vault whether the keyring is there and unlocked, for the settings to show.
    void refreshPasswordKeyringState();
    // Every saved credential with its password, one authentication each.
    void exportedPasswordsCSV(Completion<std::string> completion);
    // Opens the passwords settings once the device owner has authenticated.
    void authenticateForPasswords();

    // A password file is text of a few hundred bytes a row: anything larger than this is
    // not one, and reading it whole would hold the window.
    static constexpr std::size_t passwordImportMaximumBytes = 16 * 1024 * 1024;
    static constexpr const char* passwordsUnavailableMessage =
        "Passwords unavailable: the library database is not open";

private:
    void updateAutofillCandidates(const std::string& origin, const UUID& tabID,
                                  const std::optional<PasswordFieldAnchor>& anchor,
                                  const std::optional<std::string>& pageOrigin);
    void suppressPasswordFormSignature(const std::optional<std::string>& signature,
                                       const UUID& tabID);
    bool isPasswordFormSignatureSuppressed(const std::optional<std::string>& signature,
                                           const UUID& tabID) const;
    // The tab left the page whose password field the autofill offer was for (another
    // address, or the same one loaded again): the offer, its anchor, its dismissal and the
    // forms filled or saved on it go with that page.
    void forgetPasswordFieldPage(const UUID& tabID);
    // Forgets what the window kept about a tab that closed.
    void forgetClosedTab(const UUID& tabID);
    // Forgets the focus remembered for groups the window no longer has.
    void forgetGoneGroupFocusTargets();
    // The one writer of credentials: the secret to the vault, then the metadata; answers
    // the stored credential. With `publishes` false the saved list is left as it is: an
    // import publishes it once when all its rows are stored.
    void storeCredential(const std::string& origin, const std::string& username,
                         const std::string& password,
                         const std::optional<PasswordCredential>& existingCredential,
                         Completion<PasswordCredential> completion, bool publishes = true,
                         bool looksUp = true);
    // A running import, taken a row at a time; see +Passwords.cpp.
    struct PasswordImportRun;
    void continuePasswordImport(const std::shared_ptr<PasswordImportRun>& run);
    void publishPasswordImportProgress(PasswordImportRun& run, bool force);
    void finishPasswordImport(const std::shared_ptr<PasswordImportRun>& run);
    std::shared_ptr<PasswordImportRun> passwordImport_;
    void importPasswordsFromFile(const std::filesystem::path& path);
    void exportPasswordsToFile(const std::filesystem::path& path);
    // Every stored credential whose origin is a web address; `skippedCount` the others.
    std::vector<PasswordCredential> exportableCredentials(int& skippedCount) const;
    void exportCSV(std::vector<PasswordCredential> credentials, Completion<std::string> completion);
    // Sets (or, with nothing, clears) the revealed password and its credential together.
    void setRevealedPassword(std::optional<std::string> password,
                             std::optional<UUID> credentialID);

public:
    void clearRevealedPassword() { setRevealedPassword(std::nullopt, std::nullopt); }

    // =====================================================================
    // Commands (BrowserViewModel+Commands.cpp)
    // =====================================================================

    // =====================================================================
    // Agent (BrowserViewModel+Agent.cpp)
    // =====================================================================

    // What agents read of the window (BrowserAgentWindowModel); `focusedTab`,
    // `controller` and `publishAgentActivity` are the window's own members above.
    const BrowserWindowState& agentWindowState() const override { return windowState(); }
    std::optional<std::string> agentRightPanelName() const override;
    std::optional<std::string> agentLeftPanelName() const override;
    std::optional<UUID> agentElementFullscreenTabID() const override;
    std::uint64_t agentFocusSerial() const override { return agentFocusSerial_; }
    bool agentIsClosing() const override;
    // What agents change: `newTab`, `split`, `openResearchTab`, `navigateActiveTab`,
    // `select`, `close`, `focusGroup`, `setSplitRatio` and `notifyCaptchaIntervention`
    // are the window's own members above; these act on a named tab, selection kept.
    bool agentGoBack(const UUID& tabID) override;
    bool agentGoForward(const UUID& tabID) override;
    bool agentReload(const UUID& tabID) override;
    // Called by the coordinator each time it marks this window focused: the window
    // becomes the one agents address first.
    void noteMarkedFocused();

private:
    std::uint64_t agentFocusSerial_ = 0;

public:

private:
    // =====================================================================
    // Shared steps (BrowserViewModel.cpp)
    // =====================================================================

    // Runs the construction steps after the model is owned by its shared_ptr.
    void construct(Parameters& parameters);
    // Binds this window to the engine of each tab each pane shows, making those engines,
    // and rebinds every existing engine of the window's tabs. The other tabs wait for
    // their engine until they are first shown.
    void bootstrapControllers();
    // Every group's active tab has an engine: run when an outermost operation ends.
    void ensureShownTabsHaveEngines();
    // The tab's engine from the registry; a new one's load shows in the window's tab at
    // once.
    std::shared_ptr<BrowserEngine> engineFor(const Tab& tab,
                                             const std::shared_ptr<TabControllerOwner>& owner);
    // Points the tab's existing engine at this window.
    void rebind(const UUID& tabID);
    void markWindowFocused();
    // The owner handed to the registry.
    std::shared_ptr<TabControllerOwner> asOwner();
    // A change of per-tab state kept in the registry.
    void noteFindStateChanged(const UUID& tabID);
    void noteRegistryStateChanged();
    void announceChanges();

    // =====================================================================
    // Filled by the issues that own them; empty until then.
    // =====================================================================

    // Commands: one handler per command in the bus.
    void registerCommands();
    // Library: reloads the library lists (and, when asked, the autofill candidates).
    void reloadLibraryData(bool refreshAutofill);
    // Library: true while the library database is still to be opened.
    bool isLibraryPending() const { return deferredLibrary_ && !deferredLibrary_->isOpen(); }
    // Library: opens a pending library now, for an operation that reads the lists.
    void settleLibrary();
    // Library: what construction leaves for the moment the database opens.
    void libraryDidOpen(const std::vector<SearchEngine>& givenEngines);
    // Library: writes began to wait for a database another program holds, or are all
    // written now.
    void libraryWaitingDidChange(bool isWaiting);
    // What waits for a held library could not be kept on disk (`failure` says why), or is
    // kept again: the window says so, and its lists show only what is kept.
    void librarySavingDidChange(const std::optional<std::string>& failure);
    // Palette: recomputes the palette's rows for its text and mode.
    void refreshSuggestions();
    // Terminal: refreshes the agent files of the default working folder when there.
    void refreshExistingTerminalAgentGuidanceIfNeeded();
    // Ad block: switches blocking on or off for the profile; `completion` once done.
    // `announces`: the status says the outcome; the window's own start says only a failure.
    void setAdBlock(bool enabled, std::function<void()> completion = {}, bool announces = true);

    // --- Collaborators
    std::shared_ptr<CommandBus> commandBus_;
    ThemeService themeService_;
    NavigationService navigationService_;
    std::shared_ptr<ShortcutService> shortcutService_;
    std::weak_ptr<WindowCoordinating> appCoordinator_;
    URL homepage_;
    std::shared_ptr<SessionService> sessionService_;
    bool hasLibrary_ = false;
    std::shared_ptr<DeferredLibrary> deferredLibrary_;
    std::shared_ptr<HistoryReadable> historyReader_;
    std::shared_ptr<HistoryRecording> historyRecorder_;
    std::shared_ptr<HistoryListing> historyLister_;
    std::shared_ptr<BookmarkStoring> bookmarkStore_;
    std::shared_ptr<SearchEngineStoring> searchEngineStore_;
    std::shared_ptr<CredentialMetadataStoring> credentialStore_;
    std::shared_ptr<AdBlockDomainExemptionStoring> adBlockExemptionStore_;
    std::shared_ptr<DownloadStoring> downloadStore_;
    std::shared_ptr<PasswordVault> passwordVault_;
    PasswordCSVTransferService passwordCSVTransfer_;
    std::shared_ptr<PasswordAutofillInjecting> passwordAutofillInjector_;
    std::shared_ptr<TabRegistry> tabRegistry_;
    std::shared_ptr<DownloadActionHandling> downloadActions_;
    std::shared_ptr<DeviceAuthenticator> deviceAuthenticator_;
    std::shared_ptr<SearchSuggestionFetching> searchSuggestionProvider_;
    bool persistsSession_ = false;
    bool installsTerminalAgentGuidance_ = false;
    std::filesystem::path defaultTerminalCWD_;
    std::filesystem::path tavrinCLIPath_;
    // The last failed preparation of each folder, by its standardized path.
    std::map<std::string, std::string> terminalGuidanceFailures_;
    std::shared_ptr<TerminalGuidanceQueue> terminalGuidanceQueue_;
    // Hands a preparation of `folder` (standardized) to the queue and its answer, if the
    // window is still there, to `finished`.
    void prepareTerminalFolder(
        const std::string& folder, std::function<std::optional<std::string>()> job,
        std::function<void(BrowserViewModel&, std::optional<std::string>)> finished);
    bool terminalHasKeyboardFocus_ = false;
    bool chromeFieldHasKeyboardFocus_ = false;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<AgentEndpoint> agentEndpoint_;
    std::shared_ptr<Clipboard> clipboard_;
    std::shared_ptr<SystemOpener> systemOpener_;
    std::shared_ptr<FilePanels> filePanels_;
    std::shared_ptr<TerminalSessions> terminalSessions_;
    std::weak_ptr<NativeWindow> nativeWindow_;
    // Set once the construction steps have stored every collaborator.
    bool isConstructed_ = false;

    // --- Private working state
    std::optional<ScheduledTask> searchSuggestionTask_;
    // Ends the hold of a start notice on the status.
    CommandPaletteMode paletteMode_ = CommandPaletteMode::search;
    int commandPaletteOpeningsPending_ = 0;
    std::uint64_t terminalOpeningSerial_ = 0;
    std::vector<RecentlyClosedTab> recentlyClosedTabs_;
    BrowserFocusTarget windowFocusTarget_ = BrowserFocusTarget::page();
    std::map<UUID, BrowserFocusTarget> groupFocusTargets_;
    std::int64_t focusRestorationGeneration_ = 0;
    std::map<UUID, std::function<void(PermissionStatus)>> permissionPromptCompletions_;
    std::map<UUID, std::string> passwordFormOriginsByTab_;
    std::map<UUID, std::set<std::string>> suppressedPasswordFormSignaturesByTab_;
    // The pending save offer whose tab has shown the page its sign-in landed on: from then
    // on any page of another origin is the person going elsewhere.
    std::optional<UUID> landedSaveOfferID_;
    // Tabs whose current page reported an empty password field, and those whose person
    // dismissed the autofill offer on the current page.
    std::set<UUID> passwordFieldPageTabs_;
    std::set<UUID> autofillDismissedTabs_;
    // For a tab whose current page's login form is in a frame of another site: the page's
    // origin, which the autofill card names beside the frame's.
    std::map<UUID, std::string> passwordFramePageOriginsByTab_;
    // Tabs whose page is being asked whether it may close, with who waits for the answer.
    std::map<UUID, std::vector<std::function<void(bool closed)>>> tabsAskedToClose_;
    // The tab shown when a page opened each of this window's popups, while it is open.
    std::map<UUID, UUID> popupOpeners_;
};

} // namespace tavrin
