// The window's saved passwords against the keyring daemon that the gui test runner starts:
// save, reveal and delete go through the real vault; the service name is the test's own.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

TEST(BrowserViewModelPasswordsGui, SaveRevealAndDeleteThroughTheKeyring)
{
    const std::string service = "app.tavrin.test.window-passwords." + UUID().uuidString();
    std::shared_ptr<KeychainPasswordVault> vault;
    WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
        vault = std::make_shared<KeychainPasswordVault>(service, parameters.deviceAuthenticator);
        parameters.passwordVault = vault;
    }});
    window.deviceAuthenticator->answer = true;

    bool saved = false;
    window->saveCredential(" https://site.test ", "ada", "s3cret \"x\"", std::nullopt, false,
                           [&] { saved = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return saved; }, 20));
    ASSERT_EQ(window->statusMessage(), "Credential saved");
    const auto credential = window->credentialStore()->credential("https://site.test", "ada");
    ASSERT_TRUE(credential);

    window->revealPassword(*credential);
    ASSERT_TRUE(MainQueue::runUntil([&] { return window->revealedPassword().has_value(); }, 20))
        << window->statusMessage();
    EXPECT_EQ(window->revealedPassword(), "s3cret \"x\"");
    EXPECT_EQ(window->revealedCredentialID(), credential->id);
    EXPECT_EQ(window->statusMessage(), "Password revealed locally");
    EXPECT_EQ(window.deviceAuthenticator->reasons.back(), "Reveal password for https://site.test");

    window->deleteCredential(*credential);
    EXPECT_EQ(window->statusMessage(), "Credential deleted");
    EXPECT_EQ(window->revealedPassword(), std::nullopt);
    EXPECT_EQ(window->credentialStore()->credential("https://site.test", "ada"), std::nullopt);

    // The item is gone from the keyring: revealing it again fails.
    window->revealPassword(*credential);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return window->statusMessage().rfind("Reveal failed: ", 0) == 0; }, 20))
        << window->statusMessage();
}
