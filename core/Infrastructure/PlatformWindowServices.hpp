#pragma once

// What each browser window gets of its own on the desktop: a connection to the library
// database (none when it cannot be opened), the keyring vault behind the account-password
// check, and the remote search suggestions; and the browsing profiles over WebKitGTK.

#include "Application/Window/BrowserAppCoordinator.hpp"

namespace tavrin {

class PlatformWindowServices final : public WindowServicesFactory {
public:
    WindowServices makeWindowServices() override;

    // Until this is called, each window's library database opens only when the window
    // first needs it; the application calls it once its first window is on screen (and
    // before it quits), opening the waiting ones. Windows made later open theirs at once.
    static void openDeferredLibraries();
};

// Starts the first page loads of the tabs made so far, before their window is realized.
void startPendingPageLoads();

// The normal profile (persistent website data) or a new private one (an ephemeral
// network session of its own).
std::shared_ptr<BrowserProfile> makeWebKitProfile(bool isPrivate);

// Fills what a coordinator made for the desktop leaves out: the main loop, the system
// clock, the window services, the WebKit profiles, the file panels, the desktop's
// clipboard and opener, and the process-wide agent endpoint.
void applyPlatformWindowDefaults(BrowserAppCoordinator::Parameters& parameters);

} // namespace tavrin
