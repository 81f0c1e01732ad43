// The window view model's state, construction and the steps its operations share.

#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/TerminalAgentGuidance.hpp"
#include "Application/Window/TerminalGuidanceQueue.hpp"

#include <algorithm>
#include <stdexcept>

namespace tavrin {

namespace {

template <typename T> void require(const std::shared_ptr<T>& collaborator, const char* name)
{
    if (!collaborator) {
        throw std::invalid_argument(std::string("A browser window needs its ") + name);
    }
}

// A closed window's model can outlive the close for a turn or two (its views, its engines'
// last reports, the tasks it scheduled): making its tabs an engine again then would load
// their pages anew (timers, dialogs, downloads) in a window nobody sees.
bool hasClosed(const BrowserViewModel& model)
{
    const auto coordinator =
        std::dynamic_pointer_cast<const BrowserAppCoordinator>(model.appCoordinator());
    return coordinator && (coordinator->isClosingWindow(model.id()) ||
                           coordinator->hasClosedWindow(model.id()));
}

} // namespace

bool BrowserViewModel::isClosing() const
{
    return hasClosed(*this);
}

bool BrowserViewModel::agentIsClosing() const
{
    return isClosing();
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

std::shared_ptr<BrowserViewModel> BrowserViewModel::create(Parameters parameters)
{
    require(parameters.sessionService, "session service");
    require(parameters.commandBus, "command bus");
    require(parameters.shortcutService, "shortcut service");
    require(parameters.passwordVault, "password vault");
    require(parameters.deviceAuthenticator, "device authenticator");
    require(parameters.searchSuggestionProvider, "search suggestion provider");
    require(parameters.scheduler, "scheduler");
    require(parameters.clock, "clock");
    if (!parameters.tabRegistry && !parameters.profile) {
        throw std::invalid_argument("A browser window needs a tab registry or a profile");
    }
    auto model = std::make_shared<BrowserViewModel>(Private{}, parameters);
    model->construct(parameters);
    return model;
}

BrowserViewModel::BrowserViewModel(Private, Parameters& parameters) : homepage_(parameters.homepage)
{
}

BrowserViewModel::~BrowserViewModel()
{
    // The agent registry keeps a closed window's entry (and with it this model's storage)
    // no longer than the model.
    if (agentEndpoint_) {
        agentEndpoint_->forgetWindow(id());
    }
}

void BrowserViewModel::construct(Parameters& parameters)
{
    // One batch for the whole construction: nobody observes yet, and the engines of the
    // shown tabs are settled when it closes.
    ChangeBatch::Scope operation(changeBatch_);

    // 1. Every field starts at its declared initial value.
    // 2. The registry, and with it the profile (web environment and content blocker).
    tabRegistry_ = parameters.tabRegistry
                       ? parameters.tabRegistry
                       : std::make_shared<TabRegistry>(parameters.profile, parameters.scheduler);
    // 3-4. The library view and the session service.
    const std::optional<LibraryStores>& library = parameters.libraryStores;
    sessionService_ = parameters.sessionService;
    // 5. The window state: given, else restored from the session.
    BrowserWindowState state = parameters.windowState
                                   ? *parameters.windowState
                                   : sessionService_->restore(parameters.homepage);
    // 6. Search engines: the library's list replaces the given one when it has any. Seeding
    // or listing failures leave the given list.
    std::vector<std::string> refusedEngines;
    std::vector<SearchEngine> engines =
        webSearchEnginesOnly(parameters.searchEngines, refusedEngines);
    deferredLibrary_ = parameters.deferredLibrary;
    if (library && library->searchEngineStore && !isLibraryPending()) {
        try {
            library->searchEngineStore->seedDefaultsIfNeeded(engines);
        } catch (const std::exception&) {
        }
        try {
            std::vector<SearchEngine> stored = library->searchEngineStore->all();
            if (!stored.empty()) {
                engines = webSearchEnginesOnly(std::move(stored), refusedEngines);
            }
        } catch (const std::exception&) {
        }
    }
    // 7.
    commandBus_ = parameters.commandBus;
    themeService_ = parameters.themeService;
    navigationService_ = parameters.navigationService;
    shortcutService_ = parameters.shortcutService;
    searchEngines.set(std::move(engines));
    reportRefusedSearchEngines(refusedEngines);
    // 8. A private window keeps no exemptions and no downloads, whatever the library has.
    hasLibrary_ = library.has_value();
    if (library) {
        historyReader_ = library->historyReader;
        historyRecorder_ = library->historyRecorder;
        historyLister_ = library->historyLister;
        bookmarkStore_ = library->bookmarkStore;
        searchEngineStore_ = library->searchEngineStore;
        credentialStore_ = library->credentialStore;
        if (!state.isPrivate) {
            adBlockExemptionStore_ = library->adBlockExemptionStore;
            downloadStore_ = library->downloadStore;
        }
    }
    // 9.
    passwordVault_ = parameters.passwordVault;
    // 10.
    downloadActions_ = parameters.downloadActionHandler
                           ? parameters.downloadActionHandler
                           : std::static_pointer_cast<DownloadActionHandling>(tabRegistry_);
    // 11.
    passwordAutofillInjector_ = parameters.passwordAutofillInjector;
    appCoordinator_ = parameters.appCoordinator;
    // 12. The content blocker is the profile's.
    // 13.
    deviceAuthenticator_ = parameters.deviceAuthenticator;
    searchSuggestionProvider_ = parameters.searchSuggestionProvider;
    persistsSession_ = parameters.persistsSession;
    installsTerminalAgentGuidance_ = parameters.installsTerminalAgentGuidance;
    tavrinCLIPath_ = parameters.tavrinCLIPath;
    terminalGuidanceQueue_ = parameters.terminalGuidanceQueue ? parameters.terminalGuidanceQueue
                                                              : TerminalGuidanceQueue::shared();
    defaultTerminalCWD_ = parameters.defaultTerminalCWD.empty()
                              ? TerminalAgentGuidance::defaultTerminalCWD()
                              : parameters.defaultTerminalCWD;
    scheduler_ = parameters.scheduler;
    clock_ = parameters.clock;
    agentEndpoint_ = parameters.agentEndpoint;
    clipboard_ = parameters.clipboard;
    systemOpener_ = parameters.systemOpener;
    filePanels_ = parameters.filePanels;
    terminalSessions_ = parameters.terminalSessions;
    // 14.
    if (!passwordAutofillInjector_) {
        passwordAutofillInjector_ = std::make_shared<WebKitPasswordAutofillInjector>(tabRegistry_);
    }
    // 15.
    windowState.set(std::move(state));
    isConstructed_ = true;

    // 16-21.
    registerCommands();
    bootstrapControllers();
    const std::optional<Tab> focused = focusedTab();
    rememberFocus(BrowserFocusTarget::page(),
                  focused ? std::optional<UUID>(focused->id) : std::nullopt, false,
                  TabFocusRecording::automatic);
    if (deferredLibrary_) {
        std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
        deferredLibrary_->observeWaiting([weakSelf](bool isWaiting) {
            if (auto self = weakSelf.lock()) {
                self->libraryWaitingDidChange(isWaiting);
            }
        });
        deferredLibrary_->observeSaving([weakSelf](const std::optional<std::string>& failure) {
            if (auto self = weakSelf.lock()) {
                self->librarySavingDidChange(failure);
            }
        });
    }
    if (isLibraryPending()) {
        // The lists stay empty until the database opens; whatever needs it sooner opens it.
        std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
        deferredLibrary_->whenOpen([weakSelf, given = parameters.searchEngines] {
            if (auto self = weakSelf.lock()) {
                self->libraryDidOpen(given);
            }
        });
    } else {
        reloadLibraryData(true);
    }
    refreshSuggestions();
    refreshExistingTerminalAgentGuidanceIfNeeded();

    // 22. Blocking is a switch of the profile: the task has no reason to keep the window.
    followContentBlockingSwitch();
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    scheduler_->post([weakSelf] {
        if (auto self = weakSelf.lock()) {
            ChangeBatch::Scope task(self->changeBatch_);
            self->startAdBlock();
        }
    });
}

void BrowserViewModel::bootstrapControllers()
{
    // A restored session can hold hundreds of tabs; making an engine for each would start
    // as many web processes at once. Only the tab each pane shows gets one now; the others
    // keep their stored address, title and icon until they are first shown.
    const auto owner = asOwner();
    for (const Tab& tab : windowState().allTabs()) {
        if (tabRegistry_->contains(tab.id)) {
            tabRegistry_->rebind(tab.id, owner);
        }
    }
    for (const TabGroup& group : windowState().groups) {
        if (auto shown = group.activeTab()) {
            engineFor(*shown, owner);
        }
    }
}

void BrowserViewModel::ensureShownTabsHaveEngines()
{
    if (!isConstructed_ || hasClosed(*this)) {
        return;
    }
    for (const TabGroup& group : windowState().groups) {
        auto shown = group.activeTab();
        if (!shown || tabRegistry_->contains(shown->id)) {
            continue;
        }
        try {
            engineFor(*shown, asOwner());
        } catch (const std::exception&) {
            // A pane without a page shows its tab's stored state; the next operation tries
            // again.
        }
    }
}

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

void BrowserViewModel::persistSession()
{
    if (auto coordinator = appCoordinator()) {
        coordinator->noteWindowStateChanged(id());
    } else if (persistsSession_) {
        sessionService_->persist(windowState());
    }
    // Only the open palette shows the rows; opening it computes them afresh.
    if (isCommandPalettePresented()) {
        refreshSuggestions();
    }
}

void BrowserViewModel::rebind(const UUID& tabID)
{
    tabRegistry_->rebind(tabID, asOwner());
}

void BrowserViewModel::markWindowFocused()
{
    if (auto coordinator = appCoordinator()) {
        coordinator->markFocused(id());
    }
}

std::shared_ptr<TabControllerOwner> BrowserViewModel::asOwner()
{
    return shared_from_this();
}

void BrowserViewModel::noteFindStateChanged(const UUID& tabID)
{
    if (std::find(pendingFindStateTabs_.begin(), pendingFindStateTabs_.end(), tabID) ==
        pendingFindStateTabs_.end()) {
        pendingFindStateTabs_.push_back(tabID);
    }
    changeBatch_.noteChange();
}

void BrowserViewModel::noteRegistryStateChanged()
{
    changeBatch_.noteChange();
}

void BrowserViewModel::announceChanges()
{
    std::vector<UUID> findTabs;
    findTabs.swap(pendingFindStateTabs_);
    for (const UUID& tabID : findTabs) {
        findStateChanged.emit(tabID);
    }
    changed.emit();
}

// ---------------------------------------------------------------------------
// Collaborators
// ---------------------------------------------------------------------------

void BrowserViewModel::setAppCoordinator(std::weak_ptr<WindowCoordinating> coordinator)
{
    appCoordinator_ = std::move(coordinator);
}

void BrowserViewModel::setPasswordAutofillInjector(
    std::shared_ptr<PasswordAutofillInjecting> injector)
{
    passwordAutofillInjector_ = std::move(injector);
}

void BrowserViewModel::setNativeWindow(std::weak_ptr<NativeWindow> window)
{
    nativeWindow_ = std::move(window);
}

// ---------------------------------------------------------------------------
// Tabs and engines
// ---------------------------------------------------------------------------

std::optional<Tab> BrowserViewModel::focusedTab() const
{
    return windowState().focusedTab();
}

std::shared_ptr<BrowserEngine> BrowserViewModel::engine(const UUID& tabID) const
{
    return tabRegistry_->controller(tabID);
}

std::shared_ptr<BrowserEngine> BrowserViewModel::controller(const Tab& tab)
{
    return engineFor(tab, asOwner());
}

std::shared_ptr<BrowserEngine>
BrowserViewModel::engineFor(const Tab& tab, const std::shared_ptr<TabControllerOwner>& owner)
{
    if (hasClosed(*this)) {
        return tabRegistry_->controller(tab.id);
    }
    const bool isNew = !tabRegistry_->contains(tab.id);
    std::shared_ptr<BrowserEngine> engine = tabRegistry_->controller(tab, owner);
    // A new engine starts loading its tab's address as it is made, and reports that only
    // on a later turn of the main loop; until then the window (and an agent asking) would
    // read a tab made for an address as a page already loaded.
    if (!isNew || !engine || !engine->tab().isLoading) {
        return engine;
    }
    for (const Tab& stored : windowState().allTabs()) {
        if (stored.id != tab.id || stored.isLoading) {
            continue;
        }
        Tab loading = stored;
        loading.isLoading = true;
        windowState.modify([&](BrowserWindowState& state) { state.updateTab(loading); });
        recordedLoads_[tab.id].isLoadPending = true;
        break;
    }
    return engine;
}

// ---------------------------------------------------------------------------
// Palette and panels used by focus changes
// ---------------------------------------------------------------------------

void BrowserViewModel::setShowsCommandPaletteQuickActions(bool shows)
{
    ChangeBatch::Scope operation(changeBatch_);
    showsCommandPaletteQuickActions.set(shows);
}

void BrowserViewModel::dismissCommandPalette()
{
    ChangeBatch::Scope operation(changeBatch_);
    cancelRemoteSearchSuggestions();
    isCommandPalettePresented.set(false);
    paletteTargetTabID_.reset();
    commandQuery.set("");
    highlightedSuggestionIndex.set(-1);
    paletteMode_ = CommandPaletteMode::search;
    refreshSuggestions();
}

void BrowserViewModel::clearImplicitPanelForFocusChange()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (activePanel() && allowsImplicitDismissal(*activePanel())) {
        activePanel.set(std::nullopt);
        clearRevealedPassword();
    }
}

void BrowserViewModel::reportStartProblem(const std::string& message)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<std::string>& shown = startNotice();
    if (!shown) {
        startNotice.set(message);
    } else if (shown->find(message) == std::string::npos) {
        startNotice.set(*shown + "\n" + message);
    }
}

void BrowserViewModel::reportSessionSaving(const std::optional<std::string>& failure)
{
    ChangeBatch::Scope operation(changeBatch_);
    statusMessage.set(failure ? sessionNotSavedMessage + *failure + sessionNotSavedAfterwards
                              : std::string(sessionSavedAgainMessage));
}

void BrowserViewModel::dismissStartNotice()
{
    ChangeBatch::Scope operation(changeBatch_);
    startNotice.set(std::nullopt);
}

} // namespace tavrin
