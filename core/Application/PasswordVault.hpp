#pragma once

// Where saved passwords are kept: one secret per credential, read only after the device
// owner has authenticated. The keyring implementation is KeychainPasswordVault.

#include "Domain/PasswordModels.hpp"
#include "Support/Result.hpp"

#include <string>

namespace tavrin {

class PasswordVault {
public:
    virtual ~PasswordVault() = default;

    // Stores `password` as the credential's item, replacing any item under the same
    // account in one step. `completion` runs later, on the main context.
    virtual void save(const std::string& password, const PasswordCredential& credential,
                      Completion<void> completion) = 0;
    // Asks the authenticator with `reason`, then reads the password. `completion` runs
    // later, on the main context. A password kept where it cannot be read now (a locked
    // keyring) is an error of its own, never "not found".
    virtual void revealPassword(const PasswordCredential& credential, const std::string& reason,
                                Completion<std::string> completion) = 0;
    // Removes the credential's item; an item that does not exist is no error. Throws,
    // also when the item is there but cannot be removed now (a locked keyring).
    virtual void deletePassword(const PasswordCredential& credential) = 0;
};

} // namespace tavrin
