/*
 * Checks how the platform's real services are put together, without using them for any work. One
 * test asks a single factory for two windows' services and compares pointers to see what is shared
 * and what is not. The other passes partly filled parameters through the function that supplies
 * defaults, then uses dynamic casts to see which concrete types it chose.
 */
#include "Infrastructure/PlatformWindowServices.hpp"

#include "Infrastructure/GdkClipboardAdapter.hpp"
#include "Infrastructure/GioSystemOpener.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

TEST(PlatformWindowServices, EachWindowGetsItsOwnLibraryVaultAndSuggestions)
{
    PlatformWindowServices factory;
    WindowServices first = factory.makeWindowServices();
    WindowServices second = factory.makeWindowServices();

    ASSERT_TRUE(first.libraryStores);
    const LibraryStores& stores = *first.libraryStores;
    // Each store is a separate pointer in the bundle, so one left unset would go unnoticed until a
    // window used it.
    for (bool present :
         {stores.historyReader != nullptr, stores.historyRecorder != nullptr,
          stores.historyLister != nullptr, stores.bookmarkStore != nullptr,
          stores.searchEngineStore != nullptr, stores.credentialStore != nullptr,
          stores.adBlockExemptionStore != nullptr, stores.downloadStore != nullptr}) {
        EXPECT_TRUE(present);
    }
    EXPECT_NE(first.libraryStores->bookmarkStore, second.libraryStores->bookmarkStore)
        << "a connection per window";

    // The window holds its vault through an interface; the cast gives access to the service name
    // and authenticator it was built with.
    auto vault = std::dynamic_pointer_cast<KeychainPasswordVault>(first.passwordVault);
    ASSERT_NE(vault, nullptr);
    // Saved passwords are found by this name, so changing it would leave those already in a
    // keyring out of reach.
    EXPECT_EQ(vault->service(), "app.tavrin.browser.passwords");
    // Within a window, the vault and the other users of device authentication share one
    // authenticator, while the last check shows that two windows do not.
    EXPECT_EQ(vault->authenticator(), first.deviceAuthenticator);
    EXPECT_NE(first.searchSuggestionProvider, nullptr);
    EXPECT_NE(first.deviceAuthenticator, second.deviceAuthenticator);
}

TEST(PlatformWindowServices, DefaultsFillOnlyWhatIsMissing)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    BrowserAppCoordinator::Parameters parameters{.homepage = *URL::parse("https://home.test/")};
    // Only the scheduler is filled in beforehand. It is a fake, so replacing it with a platform
    // scheduler would show in the pointer comparison below.
    parameters.scheduler = scheduler;

    applyPlatformWindowDefaults(parameters);

    EXPECT_EQ(parameters.scheduler, scheduler);
    EXPECT_NE(std::dynamic_pointer_cast<SystemClock>(parameters.clock), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<PlatformWindowServices>(parameters.windowServices),
              nullptr);
    EXPECT_TRUE(parameters.makeProfile);
    EXPECT_NE(parameters.agentEndpoint, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<GdkClipboardAdapter>(parameters.clipboard), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<GioSystemOpener>(parameters.systemOpener), nullptr);
}
