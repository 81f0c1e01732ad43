// The coordinator: restore, opening, presentation, focus marks and saving. Closing windows
// and moving tabs between them are in BrowserAppCoordinator+Closing.cpp.

#include "Application/Window/BrowserAppCoordinator.hpp"

#include "Application/CommandBus.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Domain/Command.hpp"
#include "Domain/SearchEngine.hpp"
#include "Support/StartTrace.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tavrin {

namespace {

template <typename T> void require(const T& part, const char* name)
{
    if (!part) {
        throw std::invalid_argument(std::string("The window coordinator needs its ") + name);
    }
}

} // namespace

std::string WindowCloseConfirmationText::informativeText(std::size_t tabCount)
{
    if (tabCount == 1) {
        return "This will close the current tab in this window.";
    }
    return "This will close " + std::to_string(tabCount) + " tabs in this window.";
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

std::shared_ptr<BrowserAppCoordinator> BrowserAppCoordinator::create(Parameters parameters)
{
    require(parameters.shortcutService, "shortcut service");
    require(parameters.windowPresenter, "window presenter");
    require(parameters.windowCloseConfirmation, "close confirmation");
    require(parameters.scheduler, "scheduler");
    require(parameters.clock, "clock");
    require(parameters.makeProfile, "profile maker");
    require(parameters.windowServices, "window services");
    auto coordinator = std::make_shared<BrowserAppCoordinator>(Private{}, parameters);
    coordinator->construct(parameters);
    return coordinator;
}

BrowserAppCoordinator::BrowserAppCoordinator(Private, Parameters& parameters)
    : homepage_(parameters.homepage)
{
}

BrowserAppCoordinator::~BrowserAppCoordinator()
{
    shortcutSubscription_.disconnect();
}

void BrowserAppCoordinator::construct(Parameters& parameters)
{
    // 1-2.
    shortcutService_ = parameters.shortcutService;
    scheduler_ = parameters.scheduler;
    clock_ = parameters.clock;
    makeProfile_ = parameters.makeProfile;
    windowServices_ = parameters.windowServices;
    agentEndpoint_ = parameters.agentEndpoint;
    terminalSessions_ = parameters.terminalSessions;
    clipboard_ = parameters.clipboard;
    systemOpener_ = parameters.systemOpener;
    filePanels_ = parameters.filePanels;
    // 3-4.
    tabRegistry_ = parameters.tabRegistry
                       ? parameters.tabRegistry
                       : std::make_shared<TabRegistry>(makeProfile_(false), scheduler_);
    privateTabRegistry_ = parameters.privateTabRegistry;
    // 5-6. Built from an initial workspace or window state and no session of its own, the
    // coordinator keeps its hands off the session file unless told otherwise.
    const bool sessionGiven = parameters.sessionService != nullptr;
    sessionService_ = sessionGiven
                          ? parameters.sessionService
                          : std::make_shared<SessionService>(SessionService::defaultFileSession());
    persistsWorkspace_ = parameters.persistsWorkspace.value_or(
        sessionGiven || (!parameters.initialWorkspace && !parameters.initialWindowState));
    // 7-9.
    automaticallyPresentsDetachedWindows_ = parameters.automaticallyPresentsDetachedWindows;
    windowPresenter_ = parameters.windowPresenter;
    windowCloseConfirmation_ = parameters.windowCloseConfirmation;
    // 10. The menus are built from the shortcut service and observe the coordinator.
    shortcutSubscription_ = shortcutService_->changed.connect([this] { changed.emit(); });

    // 11.
    const Date now = clock_->now();
    std::vector<BrowserWindowState> states;
    // What of the session file could not be read, said once in the first window.
    std::optional<std::string> sessionNotice;
    if (parameters.initialWorkspace) {
        states = restoredWindowStates(*parameters.initialWorkspace, homepage_, now);
    } else if (parameters.initialWindowState) {
        // Kept even when private: the caller asked for exactly this window.
        states.push_back(restoredWindowState(*parameters.initialWindowState, homepage_, now));
    } else {
        startTrace::mark("session: read starts");
        states = restoredWindowStates(sessionService_->restoreWorkspace(homepage_), homepage_, now);
        startTrace::mark("session: read");
        sessionNotice = sessionService_->store->loadNotice();
    }
    // 12-13. The models are made with the coordinator already attached (weakly).
    std::vector<std::shared_ptr<BrowserViewModel>> built;
    built.reserve(states.size());
    for (const BrowserWindowState& state : states) {
        built.push_back(makeViewModel(state));
    }
    windows_ = std::move(built);
    // 14.
    if (!windows_.empty()) {
        focusedWindowID_ = windows_.front()->id();
        windows_.front()->noteMarkedFocused();
        primaryWindowID_ = windows_.front()->id();
        if (sessionNotice) {
            windows_.front()->reportStartProblem(*sessionNotice);
        }
        // Programs that read the token from its file are refused until it is written: the
        // person learns why, rather than only the log.
        if (const auto tokenProblem = agentEndpoint_ ? agentEndpoint_->tokenFileProblem()
                                                     : std::nullopt) {
            windows_.front()->reportStartProblem(BrowserViewModel::agentTokenNotWrittenMessage +
                                                 *tokenProblem +
                                                 BrowserViewModel::agentTokenNotWrittenAfterwards);
        }
    }
    // 15. The application shows the primary window itself; the others get theirs once
    // the main loop runs, never inside construction.
    if (automaticallyPresentsDetachedWindows_) {
        std::weak_ptr<BrowserAppCoordinator> weakSelf = weak_from_this();
        scheduler_->post([weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->presentRestoredDetachedWindows();
            }
        });
    }
}

std::vector<BrowserWindowState>
BrowserAppCoordinator::restoredWindowStates(const BrowserWorkspace& workspace,
                                            const URL& defaultURL, Date now)
{
    std::vector<BrowserWindowState> states;
    for (const BrowserWindowState& state : workspace.windows) {
        if (!state.isPrivate) {
            states.push_back(restoredWindowState(state, defaultURL, now));
        }
    }
    if (states.empty()) {
        states.push_back(defaultWindowState(defaultURL, false, now));
    }
    return states;
}

BrowserWindowState BrowserAppCoordinator::restoredWindowState(BrowserWindowState state,
                                                              const URL& defaultURL, Date now)
{
    state.normalizeFocus();
    repairSplitRatios(state.groups);
    if (state.hasTabs()) {
        return state;
    }
    state.normalizeFocus();
    const std::int64_t index = state.clampedFocusedGroupIndex();
    state.groups[index].insertTab(Tab::fresh(defaultURL, now), std::nullopt, true);
    state.focusedGroupIndex = index;
    return state;
}

BrowserWindowState BrowserAppCoordinator::defaultWindowState(const URL& defaultURL, bool isPrivate,
                                                             Date now,
                                                             const std::optional<Tab>& tab)
{
    Tab first = tab ? *tab : Tab::fresh(defaultURL, now);
    const UUID firstID = first.id;
    TabGroup group(UUID(), std::nullopt, std::nullopt, {std::move(first)}, firstID, 1.0);
    return BrowserWindowState(UUID(), {std::move(group)}, 0, ViewMode::standard,
                              std::string(BrowserWindowState::defaultThemeID), isPrivate,
                              BrowserTabPlacement::vertical, false, false,
                              BrowserWindowState::defaultLeftSidebarWidth,
                              BrowserWindowState::defaultRightPanelWidth);
}

const std::shared_ptr<TabRegistry>&
BrowserAppCoordinator::registry(const BrowserWindowState& state) const
{
    return state.isPrivate ? privateTabRegistry() : tabRegistry_;
}

const std::shared_ptr<TabRegistry>& BrowserAppCoordinator::privateTabRegistry() const
{
    if (!privateTabRegistry_) {
        privateTabRegistry_ = std::make_shared<TabRegistry>(makeProfile_(true), scheduler_);
    }
    return privateTabRegistry_;
}

std::shared_ptr<BrowserViewModel>
BrowserAppCoordinator::makeViewModel(const BrowserWindowState& state)
{
    WindowServices services = windowServices_->makeWindowServices();

    BrowserViewModel::Parameters parameters{.homepage = homepage_};
    parameters.windowState = state;
    // Never written through: the window reports its changes to the coordinator.
    parameters.sessionService = sessionService_;
    parameters.commandBus = std::make_shared<CommandBus>(Command::defaults());
    parameters.themeService = ThemeService{ThemeService::defaultThemes()};
    parameters.navigationService = NavigationService();
    parameters.shortcutService = shortcutService_;
    parameters.searchEngines = SearchEngine::defaults();
    parameters.libraryStores = std::move(services.libraryStores);
    parameters.deferredLibrary = std::move(services.deferredLibrary);
    parameters.passwordVault = std::move(services.passwordVault);
    parameters.tabRegistry = registry(state);
    parameters.appCoordinator = weak_from_this();
    parameters.persistsSession = false;
    parameters.deviceAuthenticator = std::move(services.deviceAuthenticator);
    parameters.searchSuggestionProvider = std::move(services.searchSuggestionProvider);
    parameters.installsTerminalAgentGuidance = true;
    parameters.scheduler = scheduler_;
    parameters.clock = clock_;
    parameters.agentEndpoint = agentEndpoint_;
    parameters.clipboard = clipboard_;
    parameters.systemOpener = systemOpener_;
    parameters.filePanels = filePanels_;
    parameters.terminalSessions = terminalSessions_;

    if (state.isPrivate) {
        privateProfileUsed_ = true;
    }
    auto model = BrowserViewModel::create(std::move(parameters));
    if (agentEndpoint_) {
        agentEndpoint_->registerWindow(model);
    }
    return model;
}

// ---------------------------------------------------------------------------
// Windows and marks
// ---------------------------------------------------------------------------

std::optional<std::size_t> BrowserAppCoordinator::indexOfWindow(const UUID& windowID) const
{
    for (std::size_t index = 0; index < windows_.size(); ++index) {
        if (windows_[index]->id() == windowID) {
            return index;
        }
    }
    return std::nullopt;
}

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::window(const UUID& windowID) const
{
    auto index = indexOfWindow(windowID);
    return index ? windows_[*index] : nullptr;
}

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::windowHoldingTab(const UUID& tabID) const
{
    for (const auto& model : windows_) {
        if (model->windowState().groupIndexContaining(tabID)) {
            return model;
        }
    }
    return nullptr;
}

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::focusedWindow() const
{
    if (focusedWindowID_) {
        if (auto model = window(*focusedWindowID_)) {
            return model;
        }
    }
    return windows_.empty() ? nullptr : windows_.front();
}

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::primaryWindow() const
{
    return primaryWindowID_ ? window(*primaryWindowID_) : nullptr;
}

BrowserWorkspace BrowserAppCoordinator::workspace() const
{
    BrowserWorkspace result;
    result.id = UUID();
    result.windows.reserve(windows_.size());
    for (const auto& model : windows_) {
        if (!model->windowState().isPrivate) {
            result.windows.push_back(model->windowState());
        }
    }
    return result;
}

void BrowserAppCoordinator::markFocused(const UUID& windowID)
{
    const auto index = indexOfWindow(windowID);
    if (!index) {
        return;
    }
    // Agents address the most recently focused window first.
    windows_[*index]->noteMarkedFocused();
    if (focusedWindowID_ == windowID) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    focusedWindowID_ = windowID;
    changeBatch_.noteChange();
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::openWindow(const std::optional<Tab>& tab,
                                                                    std::optional<bool> present)
{
    return openWindow(tab, false, present);
}

std::shared_ptr<BrowserViewModel>
BrowserAppCoordinator::openPrivateWindow(std::optional<bool> present)
{
    return openWindow(std::nullopt, true, present);
}

std::shared_ptr<BrowserViewModel> BrowserAppCoordinator::openWindow(const std::optional<Tab>& tab,
                                                                    bool isPrivate,
                                                                    std::optional<bool> present)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A moved tab keeps its engine: the registry of its kind still holds it, and the new
    // window's construction binds it to the new window.
    auto model = makeViewModel(defaultWindowState(homepage_, isPrivate, clock_->now(), tab));
    windows_.push_back(model);
    focusedWindowID_ = model->id();
    model->noteMarkedFocused();
    changeBatch_.noteChange();
    if (present.value_or(automaticallyPresentsDetachedWindows_)) {
        presentWindow(model);
    }
    persistWorkspace();
    return model;
}

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------

void BrowserAppCoordinator::presentWindow(const std::shared_ptr<BrowserViewModel>& model)
{
    model->setAppCoordinator(weak_from_this());
    auto handle = windowPresenter_->presentWindow(model, shared_from_this());
    const UUID id = model->id();
    if (auto replaced = detachedWindowControllers_.find(id);
        replaced != detachedWindowControllers_.end()) {
        retire(replaced->second);
    }
    detachedWindowControllers_[id] = handle;
    nativeWindows_[id] = handle ? handle->presentedWindow() : nullptr;
}

void BrowserAppCoordinator::presentRestoredDetachedWindows()
{
    const auto snapshot = windows_;
    for (const auto& model : snapshot) {
        const UUID id = model->id();
        if (id == primaryWindowID_ || detachedWindowControllers_.contains(id)) {
            continue;
        }
        presentWindow(model);
    }
}

void BrowserAppCoordinator::registerNativeWindow(const std::weak_ptr<NativeWindow>& window,
                                                 const UUID& windowID)
{
    nativeWindows_[windowID] = window;
}

std::shared_ptr<BrowserWindowPresentationHandle>
BrowserAppCoordinator::presentationHandle(const UUID& windowID) const
{
    auto found = detachedWindowControllers_.find(windowID);
    return found == detachedWindowControllers_.end() ? nullptr : found->second;
}

std::shared_ptr<NativeWindow> BrowserAppCoordinator::nativeWindow(const UUID& windowID) const
{
    auto found = nativeWindows_.find(windowID);
    return found == nativeWindows_.end() ? nullptr : found->second.lock();
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

void BrowserAppCoordinator::noteWindowStateChanged(const UUID& windowID)
{
    if (indexOfWindow(windowID)) {
        persistWorkspace();
    }
}

void BrowserAppCoordinator::persistWorkspace()
{
    if (!persistsWorkspace_ || hasPendingWorkspaceWrite()) {
        return;
    }
    std::weak_ptr<BrowserAppCoordinator> weakSelf = weak_from_this();
    pendingWorkspaceWrite_ = scheduler_->after(workspaceWriteDelay, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->writeWorkspace();
        }
    });
}

void BrowserAppCoordinator::flushWorkspace()
{
    if (pendingWorkspaceWrite_) {
        pendingWorkspaceWrite_->cancel();
    }
    if (persistsWorkspace_) {
        writeWorkspace();
    }
}

bool BrowserAppCoordinator::hasPendingWorkspaceWrite() const
{
    return pendingWorkspaceWrite_ && pendingWorkspaceWrite_->isPending();
}

void BrowserAppCoordinator::writeWorkspace()
{
    pendingWorkspaceWrite_.reset();
    // The session service normalizes every window; a write it could not make is made again
    // later, of the workspace as it stands then, so that no change waits for the next one.
    std::optional<std::string> failure = sessionService_->persist(workspaceToSave());
    if (!failure) {
        workspaceRetryWait_ = workspaceRetryDelay;
        if (std::exchange(workspaceWriteFailure_, std::nullopt)) {
            if (const auto shown = focusedWindow()) {
                shown->reportSessionSaving(std::nullopt);
            }
        }
        return;
    }
    if (sessionService_->store->savesNothing()) {
        // Said at the start: nothing of this run is kept, and trying again changes nothing.
        return;
    }
    const double wait = workspaceRetryWait_;
    workspaceRetryWait_ = std::min(workspaceRetryWait_ * 2, workspaceRetryLongestDelay);
    std::weak_ptr<BrowserAppCoordinator> weakSelf = weak_from_this();
    pendingWorkspaceWrite_ = scheduler_->after(wait, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->writeWorkspace();
        }
    });
    // Said once for a stretch of failures, not at every try.
    if (!std::exchange(workspaceWriteFailure_, failure)) {
        if (const auto shown = focusedWindow()) {
            shown->reportSessionSaving(failure);
        }
    }
}

BrowserWorkspace BrowserAppCoordinator::workspaceToSave() const
{
    // The last saved window closed while private ones remained waits for the next start;
    // a saved window opened after it goes beside it, never over it, so both come back.
    BrowserWorkspace saved = workspace();
    if (workspaceOfLastWindow_) {
        saved.windows.insert(saved.windows.begin(), workspaceOfLastWindow_->windows.begin(),
                             workspaceOfLastWindow_->windows.end());
    }
    return saved;
}

// ---------------------------------------------------------------------------
// Bookkeeping
// ---------------------------------------------------------------------------

void BrowserAppCoordinator::retire(std::shared_ptr<void> object)
{
    // The call that drops a window may come from inside that window (its last tab closed
    // by a shortcut, a detach it asked for): what it is made of goes on the next turn.
    // The coordinator keeps it until then, never the scheduler's queue: a window's model
    // holds the scheduler, so queued work holding the model would keep both, and all the
    // model holds, for good whenever that turn never comes (the browser ending first).
    if (!object) {
        return;
    }
    retired_.push_back(std::move(object));
    if (retired_.size() > 1) {
        return; // the release is already asked for
    }
    scheduler_->post([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            // Out of the list first: a model's end may retire something else.
            auto released = std::exchange(self->retired_, {});
        }
    });
}

} // namespace tavrin
