/*
 * Builds a window model on fakes and keeps handles to them, so that a test can steer and inspect
 * what the model uses. The constructor works in dependency order: profile and scheduler, registry,
 * stores and services, window state, and last the model that receives them. Model signals then
 * feed a counter and a list in the harness until the destructor cuts them.
 */
#include "TestSupport/WindowHarness.hpp"

#include "Application/ShortcutService.hpp"
#include "Domain/Command.hpp"
#include "Domain/ShortcutCatalog.hpp"
#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrin::testing {

namespace {

// Throws on a bad address, so a mistyped homepage stops the constructor instead of dereferencing
// an empty result.
URL parsed(const std::string& address)
{
    auto url = URL::parse(address);
    if (!url) {
        throw std::invalid_argument("not an address: " + address);
    }
    return *url;
}

} // namespace

Tab WindowHarness::tab(const std::string& address)
{
    // The time is fixed, so it does not vary between runs.
    return Tab::fresh(parsed(address), Date::fromSecondsSince1970(1'600'000'000));
}

BrowserWindowState WindowHarness::windowWithGroups(int groups, int tabsPerGroup, bool isPrivate)
{
    std::vector<TabGroup> panes;
    for (int g = 0; g < groups; ++g) {
        std::vector<Tab> tabs;
        for (int t = 0; t < tabsPerGroup; ++t) {
            // Two groups of three tabs yield g0-t0 to g0-t2, then g1-t0 to g1-t2, so an address
            // tells where its tab started.
            tabs.push_back(
                tab("https://g" + std::to_string(g) + "-t" + std::to_string(t) + ".test/"));
        }
        panes.emplace_back(std::move(tabs));
    }
    BrowserWindowState state(UUID(), std::move(panes));
    state.isPrivate = isPrivate;
    return state;
}

WindowHarness::WindowHarness(WindowHarnessOptions options)
{
    std::filesystem::create_directories(terminalHome());
    if (options.tabRegistry) {
        registry = options.tabRegistry;
        // The casts give null for other types. With a shared registry, isPrivate affects the
        // window state alone; the profile stays the registry's.
        profile = std::dynamic_pointer_cast<FakeBrowserProfile>(registry->profile());
        scheduler = std::dynamic_pointer_cast<FakeScheduler>(registry->scheduler());
        if (!profile || !scheduler) {
            throw std::invalid_argument("a shared registry must be built on the fakes");
        }
    } else {
        profile = std::make_shared<FakeBrowserProfile>(options.isPrivate);
        scheduler = std::make_shared<FakeScheduler>();
        registry = std::make_shared<TabRegistry>(profile, scheduler);
    }
    clock = std::make_shared<FixedClock>();

    sessionStore = std::make_shared<CountingSessionStore>();
    sessionStore->workspace = options.storedWorkspace;
    sessionService = std::make_shared<SessionService>(sessionStore);

    // Stays empty without a library, in which case throwingLibrary has no effect.
    std::optional<LibraryStores> library;
    if (options.withLibrary) {
        dataStore = std::make_unique<BrowserDataStore>(
            std::make_shared<SQLiteDatabase>((directory.path() / "Tavrin.sqlite").string()));
        library = dataStore->libraryStores();
        if (options.throwingLibrary) {
            throwingLibrary = std::make_unique<ThrowingLibrary>(*library);
            library = throwingLibrary->stores();
        }
    }

    commandBus = std::make_shared<CommandBus>(Command::defaults());
    shortcutService = std::make_shared<ShortcutService>(
        std::make_unique<MemoryShortcutRepository>(options.storedShortcutOverrides),
        ShortcutCatalog::allShortcuts());
    passwordVault = std::make_shared<FakePasswordVault>();
    deviceAuthenticator = std::make_shared<FakeDeviceAuthenticator>();
    suggestionFetcher = std::make_shared<FakeSearchSuggestionFetcher>();
    // The parameters hold this weakly, so the member keeps it alive. It is made even when
    // withCoordinator is false, but the model then gets an empty pointer.
    coordinator = std::make_shared<RecordingCoordinator>();
    agentEndpoint = std::make_shared<RecordingAgentEndpoint>();
    clipboard = std::make_shared<RecordingClipboard>();
    systemOpener = std::make_shared<RecordingSystemOpener>();
    filePanels = std::make_shared<RecordingFilePanels>();
    terminalSessions = std::make_shared<RecordingTerminalSessions>();
    nativeWindow = std::make_shared<FakeNativeWindow>();

    // A given state can be turned private here, but a private one is not turned back. Without a
    // state, a private window gets one homepage tab, while an ordinary window leaves this empty
    // for the model to restore.
    std::optional<BrowserWindowState> state = options.windowState;
    if (state && options.isPrivate) {
        state->isPrivate = true;
    }
    if (!state && options.isPrivate) {
        BrowserWindowState fresh(UUID(), {TabGroup({tab(options.homepage)})});
        fresh.isPrivate = true;
        state = fresh;
    }

    parameters_.emplace(BrowserViewModel::Parameters{
        .homepage = parsed(options.homepage),
        .windowState = state,
        .sessionService = sessionService,
        .commandBus = commandBus,
        .themeService = ThemeService{ThemeService::defaultThemes()},
        .navigationService = NavigationService{},
        .shortcutService = shortcutService,
        .searchEngines = options.searchEngines,
        .libraryStores = library,
        .passwordVault = passwordVault,
        .profile = nullptr,
        .tabRegistry = registry,
        .appCoordinator = options.withCoordinator ? std::weak_ptr<WindowCoordinating>(coordinator)
                                                  : std::weak_ptr<WindowCoordinating>(),
        .persistsSession = options.persistsSession,
        .deviceAuthenticator = deviceAuthenticator,
        .searchSuggestionProvider = suggestionFetcher,
        .passwordAutofillInjector = nullptr,
        .downloadActionHandler = nullptr,
        .installsTerminalAgentGuidance = options.installsTerminalAgentGuidance,
        .defaultTerminalCWD = terminalHome(),
        .scheduler = scheduler,
        .clock = clock,
        .agentEndpoint = agentEndpoint,
        .clipboard = clipboard,
        .systemOpener = systemOpener,
        .filePanels = filePanels,
        .terminalSessions = terminalSessions,
    });
    // Edits the stored copy, so parameters() returns the changes too. A fake replaced here leaves
    // the harness's own member on the old one.
    if (options.customize) {
        options.customize(*parameters_);
    }
    model = BrowserViewModel::create(*parameters_);
    model->setNativeWindow(nativeWindow);
    // Connected after creation, so signals raised while the model is built are not counted.
    changedConnection_ = model->changed.connect([this] { ++changeCount; });
    findConnection_ = model->findStateChanged.connect(
        [this](const UUID& tabID) { findStateChanges.push_back(tabID); });
}

WindowHarness::~WindowHarness()
{
    // The model is shared and may outlive the harness, whose address both handlers capture.
    changedConnection_.disconnect();
    findConnection_.disconnect();
}

FakeBrowserEngine* WindowHarness::engine(const UUID& tabID) const
{
    return fakeEngine(*registry, tabID);
}

bool WindowHarness::settleUntil(const std::function<bool()>& condition, double seconds) const
{
    return MainQueue::runUntil(
        [&] {
            // Settling before the check lets the condition see what the scheduled work has just
            // done.
            settle();
            return condition();
        },
        seconds);
}

Tab WindowHarness::focusedTab() const
{
    auto focused = model->focusedTab();
    if (!focused) {
        // ADD_FAILURE does not end the test, so a placeholder tab is returned rather than reading
        // an empty optional.
        ADD_FAILURE() << "the window has no focused tab";
        return tab("https://missing.test/");
    }
    return *focused;
}

} // namespace tavrin::testing
