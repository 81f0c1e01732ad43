#include "Infrastructure/PlatformWindowServices.hpp"

#include "Application/Window/RegistryAgentEndpoint.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/DeviceAuthentication.hpp"
#include "Infrastructure/GtkFilePanels.hpp"
#include "Infrastructure/GdkClipboardAdapter.hpp"
#include "Infrastructure/GioSystemOpener.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/AppPaths.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// The repositories keep their connection alive: the store itself may go. A failure is
// the deferred library's to judge: a file another program holds is opened again later
// (and those tries wait only briefly, on the main thread as they are), anything else
// leaves the window without library data.
std::shared_ptr<DeferredLibrary> makeLibrary()
{
    auto isRetry = std::make_shared<bool>(false);
    auto library = DeferredLibrary::create(
        [isRetry] {
            const bool waitsBriefly = std::exchange(*isRetry, true);
            return std::optional<LibraryStores>(
                BrowserDataStore::standard(waitsBriefly)->libraryStores());
        },
        std::make_shared<MainQueueScheduler>(), BrowserDataStore::temporaryFailure,
        []() -> std::optional<std::filesystem::path> {
            // Where standard() opens the file: writes that wait are journaled beside it.
            const auto folder = AppPaths::applicationFolder();
            if (!folder) {
                return std::nullopt;
            }
            return *folder / BrowserDataStore::databaseFile().filename();
        });
    library->readThrough(
        [] { return std::optional<LibraryStores>(BrowserDataStore::standardForReading()->libraryStores()); });
    return library;
}

struct DeferredLibraries {
    bool isDeferring = true;
    std::vector<std::weak_ptr<DeferredLibrary>> waiting;
};

DeferredLibraries& deferredLibraries()
{
    static DeferredLibraries libraries;
    return libraries;
}

} // namespace

void PlatformWindowServices::openDeferredLibraries()
{
    deferredLibraries().isDeferring = false;
    auto waiting = std::exchange(deferredLibraries().waiting, {});
    for (const auto& weak : waiting) {
        if (auto library = weak.lock()) {
            library->open();
        }
    }
}

void startPendingPageLoads()
{
    WebKitTabController::startPendingInitialLoads();
}

WindowServices PlatformWindowServices::makeWindowServices()
{
    WindowServices services;
    // Every window writes through a deferred library, which keeps what a busy database
    // cannot take yet; only the first window's waits for its first frame to open it.
    auto library = makeLibrary();
    if (deferredLibraries().isDeferring) {
        deferredLibraries().waiting.push_back(library);
    } else if (library->open(); library->isOpen() && !library->open()) {
        library.reset(); // the window works without library data
    }
    if (library) {
        services.libraryStores = library->stores();
        services.deferredLibrary = std::move(library);
    }
    services.deviceAuthenticator = std::make_shared<LocalDeviceAuthenticator>();
    services.passwordVault = std::make_shared<KeychainPasswordVault>(
        std::string(KeychainPasswordVault::defaultService), services.deviceAuthenticator);
    services.searchSuggestionProvider = std::make_shared<URLSessionSearchSuggestionProvider>();
    return services;
}

std::shared_ptr<BrowserProfile> makeWebKitProfile(bool isPrivate)
{
    if (isPrivate) {
        return WebKitBrowserProfile::incognito();
    }
    return WebKitBrowserProfile::standard();
}

void applyPlatformWindowDefaults(BrowserAppCoordinator::Parameters& parameters)
{
    if (!parameters.scheduler) {
        parameters.scheduler = std::make_shared<MainQueueScheduler>();
    }
    if (!parameters.clock) {
        parameters.clock = std::make_shared<SystemClock>();
    }
    if (!parameters.windowServices) {
        parameters.windowServices = std::make_shared<PlatformWindowServices>();
    }
    if (!parameters.makeProfile) {
        parameters.makeProfile = makeWebKitProfile;
    }
    if (!parameters.filePanels) {
        parameters.filePanels = std::make_shared<GtkFilePanels>();
    }
    if (!parameters.clipboard) {
        parameters.clipboard = std::make_shared<GdkClipboardAdapter>();
    }
    if (!parameters.systemOpener) {
        parameters.systemOpener = std::make_shared<GioSystemOpener>();
    }
    if (!parameters.agentEndpoint) {
        parameters.agentEndpoint =
            std::make_shared<RegistryAgentEndpoint>(BrowserAgentRegistry::shared());
    }
}

} // namespace tavrin
