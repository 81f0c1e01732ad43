#include "Infrastructure/KeychainPasswordVault.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using VaultError = KeychainPasswordVault::VaultError;

TEST(KeychainPasswordVaultTests, TheAccountIsOriginUserNameAndUpperCaseIdBetweenBars)
{
    const auto id = UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value();
    const PasswordCredential credential{id, "https://a.example:8443", "ann|admin", Date(), Date()};
    EXPECT_EQ(KeychainPasswordVault::account(credential),
              "https://a.example:8443|ann|admin|0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(KeychainPasswordVaultTests, ErrorsCompareByCaseAndStatusAndDescribeThemselves)
{
    EXPECT_EQ(VaultError::keychainStatus(4, "one text"), VaultError::keychainStatus(4, "another"));
    EXPECT_FALSE(VaultError::keychainStatus(4) == VaultError::keychainStatus(5));
    EXPECT_FALSE(VaultError::itemNotFound() == VaultError::encodingFailed());
    EXPECT_EQ(VaultError::keychainStatus(2, "org.freedesktop.Secret.Error: locked").description(),
              "Keyring error 2: org.freedesktop.Secret.Error: locked");
    EXPECT_EQ(VaultError::keychainStatus(7).description(), "Keyring error 7");
}
