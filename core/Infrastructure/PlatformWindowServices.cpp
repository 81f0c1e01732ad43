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
    try {
        return BrowserDataStore::standard()->libraryStores();
    } catch (const std::exception&) {
        // The window works without library data.
        return std::nullopt;
    }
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
