#pragma once

// What each browser window gets of its own on the desktop: a connection to the library
// database (none when it cannot be opened), the keyring vault behind the account-password
// check, and the remote search suggestions.

#include "Application/Window/BrowserAppCoordinator.hpp"

namespace tavrin {

class PlatformWindowServices final : public WindowServicesFactory {
public:
    WindowServices makeWindowServices() override;
};

} // namespace tavrin
