// The window's saved passwords against the keyring daemon that the gui test runner starts:
// save, reveal and delete go through the real vault; the service name is the test's own.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/PrivateKeyringCollection.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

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

// A keyring locked when an import starts raises its unlock prompt for the first write;
// dismissed, the import ends there and says what to do. No later row asks again.
TEST(BrowserViewModelPasswordsGui, ALockedKeyringAsksOnceDuringAnImport)
{
    if (tavrin::testing::ranOnOwnDisplay()) {
        return;
    }
    PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().empty());
    ASSERT_TRUE(collection.lock());
    const std::string service = "app.tavrin.test.locked-import." + UUID().uuidString();
    WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.passwordVault = std::make_shared<KeychainPasswordVault>(
            service, parameters.deviceAuthenticator, collection.path());
    }});
    std::string csv = "url,username,password\n";
    for (int row = 0; row < 4; ++row) {
        csv += "https://site" + std::to_string(row) + ".test,user,pw\n";
    }
    std::optional<PasswordCSVImportResult> result;
    window->importPasswords(csv, [&](Result<PasswordCSVImportResult> r) { result = r.value(); });

    // Every unlock prompt the keyring raises is dismissed, as a person pressing Cancel.
    std::set<std::string> prompts;
    const bool ended = MainQueue::runUntil(
        [&] {
            std::string output;
            if (runProgram({"xdotool", "search", "--onlyvisible", "--name", "Unlock"}, &output) == 0) {
                std::istringstream windows(output);
                for (std::string id; windows >> id;) {
                    if (prompts.insert(id).second) {
                        runProgram({"xdotool", "windowfocus", id, "key", "Escape"}, &output);
                    }
                }
            }
            return result.has_value();
        },
        90);
    ASSERT_TRUE(ended) << "the import is still waiting; prompts seen: " << prompts.size();
    EXPECT_EQ(prompts.size(), 1u) << "one prompt for the import, not one a row";
    EXPECT_EQ(window->statusMessage(),
              "The keyring is locked: 0 of 4 imported; unlock it and import again");
    EXPECT_EQ(result, (PasswordCSVImportResult{0, 4}));
}
