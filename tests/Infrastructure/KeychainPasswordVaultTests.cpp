/*
 * Checks the parts of the vault that need no keyring: how an account string is put together and
 * how errors compare and read. A credential's origin, name and id are joined into the text under
 * which its item is stored, so a change to that format would leave existing items unfound. Errors
 * are built either directly from a status or from a GLib domain, code and message, and the second
 * way sorts failures into "no keyring answers" and everything else.
 */
#include "Infrastructure/KeychainPasswordVault.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using VaultError = KeychainPasswordVault::VaultError;

TEST(KeychainPasswordVaultTests, TheAccountIsOriginUserNameAndUpperCaseIdBetweenBars)
{
    // The id is parsed from lower case and must come out in upper case, since the account is
    // compared as exact text.
    const auto id = UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value();
    // The bar inside the name is kept without escaping, so the account can be built from its parts
    // but not reliably split back into them.
    const PasswordCredential credential{id, "https://a.example:8443", "ann|admin", Date(), Date()};
    EXPECT_EQ(KeychainPasswordVault::account(credential),
              "https://a.example:8443|ann|admin|0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(KeychainPasswordVaultTests, ErrorsCompareByCaseAndStatusAndDescribeThemselves)
{
    // The text is left out of the comparison, so callers can test for a status without knowing how
    // the keyring worded it.
    EXPECT_EQ(VaultError::keychainStatus(4, "one text"), VaultError::keychainStatus(4, "another"));
    EXPECT_FALSE(VaultError::keychainStatus(4) == VaultError::keychainStatus(5));
    EXPECT_FALSE(VaultError::itemNotFound() == VaultError::encodingFailed());
    EXPECT_EQ(VaultError::keychainStatus(2, "org.freedesktop.Secret.Error: locked").description(),
              "Keyring error 2: org.freedesktop.Secret.Error: locked");
    // Without a text the description ends after the number, with no trailing colon.
    EXPECT_EQ(VaultError::keychainStatus(7).description(), "Keyring error 7");
}

// What a person reads when the keyring cannot be reached says what to do, never the name
// of a GLib error domain; other failures keep their code and text.
TEST(KeychainPasswordVaultTests, AKeyringThatDoesNotAnswerIsNamedWithWhatToStart)
{
    const std::string noKeyring = "No keyring answers: start a Secret Service such as GNOME "
                                  "Keyring or KeePassXC, with a default keyring, and try again.";
    struct Case {
        const char* domain;
        int code;
        const char* message;
        std::string description;
    };
    // Domain and code decide together: code 2 means an absent service in the D-Bus domain but a
    // locked collection in libsecret's. D-Bus code 9 shows that the domain alone is not enough
    // either, since a refused access comes from a service that did answer.
    const std::vector<Case> cases{
        {"g-dbus-error-quark", 19,
         "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d",
         noKeyring},
        {"g-dbus-error-quark", 2,
         "The name org.freedesktop.secrets was not provided by any .service files", noKeyring},
        {"g-dbus-error-quark", 4, "Did not receive a reply", noKeyring},
        {"g-dbus-error-quark", 3, "The name is not activatable", noKeyring},
        {"g-spawn-exit-error-quark", 1, "Error spawning command line \u201cdbus-launch\u201d",
         noKeyring},
        {"g-io-error-quark", 1, "Could not connect: No such file or directory", noKeyring},
        {"g-io-error-quark", 24, "Timeout was reached", noKeyring},
        {"secret-error", 2, "Cannot store a secret in a locked collection",
         "Keyring error 2: Cannot store a secret in a locked collection"},
        {"g-dbus-error-quark", 9, "Access denied", "Keyring error 9: Access denied"},
    };
    for (const Case& c : cases) {
        const VaultError error = VaultError::fromKeyring(c.domain, c.code, c.message);
        EXPECT_EQ(error.description(), c.description) << c.domain << " " << c.code;
        EXPECT_EQ(error.description().find("quark"), std::string::npos);
    }
    // The message is arbitrary here, which shows that the classification does not depend on its
    // wording.
    EXPECT_EQ(VaultError::fromKeyring("g-dbus-error-quark", 19, "x"), VaultError::keyringUnavailable());
}

