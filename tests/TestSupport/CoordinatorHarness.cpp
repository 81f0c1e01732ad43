/*
 * Wires a real BrowserAppCoordinator to fakes that the harness also holds, so a test can drive the
 * one and read the others. The constructor fills the session store, gathers the parameters, lets
 * the customize hook change them, and only then creates the coordinator. A window's close goes
 * from its handle to the fake window and back to the coordinator by window id, while close
 * questions wait in a list until the test answers them.
 */
#include "TestSupport/CoordinatorHarness.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Domain/ShortcutCatalog.hpp"

#include <stdexcept>

namespace tavrin::testing {

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------

FakePresentationHandle::FakePresentationHandle(UUID windowID,
                                               std::weak_ptr<BrowserAppCoordinator> coordinator)
    : windowID(windowID), coordinator_(std::move(coordinator))
{
}

void FakePresentationHandle::closePresentedWindow()
{
    ++closeCount;
    window->close();
    // The handle holds the coordinator weakly, so a handle kept by a test does not keep the
    // coordinator alive. Once the coordinator is gone, the close is still counted but reported to
    // nobody.
    if (auto coordinator = coordinator_.lock()) {
        coordinator->noteWindowClosedFromSystem(windowID);
    }
}

std::shared_ptr<BrowserWindowPresentationHandle>
FakeWindowPresenter::presentWindow(const std::shared_ptr<BrowserViewModel>& model,
                                   const std::shared_ptr<BrowserAppCoordinator>& coordinator)
{
    presented.push_back(model->id());
    auto handle = std::make_shared<FakePresentationHandle>(model->id(), coordinator);
    // The handle itself is still recorded and returned; only its presentedWindow() becomes null.
    if (answersWithoutWindow) {
        handle->window = nullptr;
    }
    handles.push_back(handle);
    return handle;
}

WindowCloseConfirmation FakeCloseConfirmation::function()
{
    // The returned function captures this object by pointer, so the FakeCloseConfirmation must
    // outlive every call of it.
    return [this](const std::shared_ptr<BrowserViewModel>& model,
                  const std::shared_ptr<NativeWindow>& presentingWindow, WindowCloseAnswer answer) {
        // Recorded before any immediate answer, so the question is already in the list while the
        // caller's answer code runs.
        questions.push_back(
            {model->id(), model->windowState().allTabs().size(), presentingWindow, answer});
        if (immediateAnswer) {
            answer(*immediateAnswer);
        }
    };
}

void FakeCloseConfirmation::answer(bool mayClose)
{
    for (Question& question : questions) {
        if (question.answer) {
            // The callback is moved out and its slot cleared before the call, because answering
            // may raise another question, and the push_back could then move the vector's elements.
            // Clearing also marks this question as answered: with two open, the first call settles
            // index 0 and the next one index 1. The return right after the call keeps the loop
            // from using stale references.
            auto answer = std::move(question.answer);
            question.answer = nullptr;
            answer(mayClose);
            return;
        }
    }
    // Throwing makes a test fail when it expects a question that was never asked.
    throw std::logic_error("no open question to answer");
}

WindowServices FakeWindowServices::makeWindowServices()
{
    // Each call makes new fakes, so the results of two calls share no vault, authenticator or
    // suggestion fetcher.
    ++madeCount;
    WindowServices services;
    services.passwordVault = std::make_shared<FakePasswordVault>();
    services.deviceAuthenticator = std::make_shared<FakeDeviceAuthenticator>();
    services.searchSuggestionProvider = std::make_shared<FakeSearchSuggestionFetcher>();
    return services;
}

// ---------------------------------------------------------------------------
// The harness
// ---------------------------------------------------------------------------

CoordinatorHarness::CoordinatorHarness(CoordinatorHarnessOptions options)
{
    sessionStore->workspace = options.storedWorkspace;
    sessionService = std::make_shared<SessionService>(sessionStore);
    shortcutService = std::make_shared<ShortcutService>(
        std::make_unique<MemoryShortcutRepository>(), ShortcutCatalog::allShortcuts());
    auto homepage = URL::parse(options.homepage);
    // Checked here because the parameters below dereference the parsed address.
    if (!homepage) {
        throw std::invalid_argument("not an address: " + options.homepage);
    }

    BrowserAppCoordinator::Parameters parameters{
        .homepage = *homepage,
        .initialWindowState = options.initialWindowState,
        .initialWorkspace = options.initialWorkspace,
        .sessionService = options.givesSessionService ? sessionService : nullptr,
        .shortcutService = shortcutService,
        .tabRegistry = nullptr,
        .privateTabRegistry = nullptr,
        .automaticallyPresentsDetachedWindows = options.automaticallyPresentsDetachedWindows,
        .windowPresenter = presenter,
        .windowCloseConfirmation = confirmation.function(),
        .persistsWorkspace = options.persistsWorkspace,
        .scheduler = scheduler,
        .clock = clock,
        .makeProfile =
            [this](bool isPrivate) {
                // The harness keeps every profile it hands out, in the order of the requests, and
                // profiles() relies on that order.
                auto profile = std::make_shared<FakeBrowserProfile>(isPrivate);
                madeProfiles.push_back(profile);
                return profile;
            },
        .windowServices = windowServices,
        .agentEndpoint = agentEndpoint,
        .terminalSessions = terminalSessions,
    };
    // A fake replaced by the hook stays in the harness's own field, but the coordinator then uses
    // the replacement.
    if (options.customize) {
        options.customize(parameters);
    }
    coordinator = BrowserAppCoordinator::create(std::move(parameters));
    // Connected only after create returns, so changeCount leaves out anything signalled while the
    // coordinator was being made.
    changedConnection_ = coordinator->changed.connect([this] { ++changeCount; });
}

CoordinatorHarness::~CoordinatorHarness()
{
    // The slot writes to changeCount through this, and a test may still hold the coordinator after
    // the harness is gone.
    changedConnection_.disconnect();
}

std::shared_ptr<BrowserViewModel> CoordinatorHarness::window(std::size_t index) const
{
    // at() throws std::out_of_range when there is no window at that position.
    return coordinator->windows().at(index);
}

FakeBrowserEngine* CoordinatorHarness::engine(const UUID& tabID) const
{
    // Both registries are dereferenced, the private one only when the first has no fake engine for
    // the tab.
    if (auto* found = fakeEngine(*coordinator->tabRegistry(), tabID)) {
        return found;
    }
    return fakeEngine(*coordinator->privateTabRegistry(), tabID);
}

std::vector<std::shared_ptr<FakeBrowserProfile>> CoordinatorHarness::profiles(bool isPrivate) const
{
    std::vector<std::shared_ptr<FakeBrowserProfile>> result;
    for (const auto& profile : madeProfiles) {
        if (profile->isPrivate() == isPrivate) {
            result.push_back(profile);
        }
    }
    return result;
}

std::vector<UUID> CoordinatorHarness::windowIDs() const
{
    std::vector<UUID> ids;
    for (const auto& model : coordinator->windows()) {
        ids.push_back(model->id());
    }
    return ids;
}

} // namespace tavrin::testing
