#include "Infrastructure/PlatformWindowServices.hpp"

#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/DeviceAuthentication.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"

#include <exception>

namespace tavrin {

namespace {

// The repositories keep their connection alive: the store itself may go.
std::optional<LibraryStores> openLibrary()
{
    std::unique_ptr<BrowserDataStore> store;
    try {
        store = BrowserDataStore::standard();
    } catch (const std::exception&) {
        // The window works without library data.
        return std::nullopt;
    }
    LibraryStores stores;
    stores.historyReader = store->history();
    stores.historyRecorder = store->history();
    stores.historyLister = store->history();
    stores.bookmarkStore = store->bookmarks();
    stores.searchEngineStore = store->searchEngines();
    stores.credentialStore = store->credentials();
    stores.adBlockExemptionStore = store->adBlockExemptions();
    stores.downloadStore = store->downloads();
    return stores;
}

} // namespace

WindowServices PlatformWindowServices::makeWindowServices()
{
    WindowServices services;
    services.libraryStores = openLibrary();
    services.deviceAuthenticator = std::make_shared<LocalDeviceAuthenticator>();
    services.passwordVault = std::make_shared<KeychainPasswordVault>(
        std::string(KeychainPasswordVault::defaultService), services.deviceAuthenticator);
    services.searchSuggestionProvider = std::make_shared<URLSessionSearchSuggestionProvider>();
    return services;
}

} // namespace tavrin
