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

#include <exception>
#include <vector>

namespace tavrin {

namespace {

// The repositories keep their connection alive: the store itself may go.
std::optional<LibraryStores> openLibrary()
{
    try {
        return BrowserDataStore::standard()->libraryStores();
    } catch (const std::exception&) {
        // The window works without library data.
        return std::nullopt;
    }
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
    if (deferredLibraries().isDeferring) {
        auto library = DeferredLibrary::create(openLibrary);
        deferredLibraries().waiting.push_back(library);
        services.libraryStores = library->stores();
        services.deferredLibrary = std::move(library);
    } else {
        services.libraryStores = openLibrary();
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
