#pragma once

// Where saved passwords are kept: one secret per credential, read only after the device
// owner has authenticated. The keyring implementation is KeychainPasswordVault.

#include "Domain/PasswordModels.hpp"
#include "Support/Result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// Whether the vault can be used now, as the passwords settings show it.
enum class PasswordKeyringState { unlocked, locked, unavailable };

// What the passwords settings say of the keyring; nothing known yet reads as a check.
inline std::string passwordKeyringStateText(std::optional<PasswordKeyringState> state)
{
    if (!state) {
        return "Checking the keyring…";
    }
    switch (*state) {
    case PasswordKeyringState::unlocked:
        return "Unlocked with device authentication";
    case PasswordKeyringState::locked:
        return "Locked: unlock the default keyring in your keyring tool to save and fill "
               "passwords";
    case PasswordKeyringState::unavailable:
        break;
    }
    return "No keyring answers: start a Secret Service such as GNOME Keyring or KeePassXC";
}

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

    // Reads whether the keyring is there and unlocked now. `completion` runs on the main
    // context.
    virtual void readKeyringState(Completion<PasswordKeyringState> completion) = 0;

    // A password an import would store, with the credential it would be stored under.
    struct StoredPasswordCandidate {
        PasswordCredential credential;
        std::string password;
    };
    // For each candidate, in order, whether its item already holds exactly that password:
    // an import leaves those alone, since every write can cost the keyring a rewrite of
    // its whole file. Nothing is revealed and no one is asked; an item that cannot be read
    // now (a locked keyring) counts as different, and so does every candidate when the
    // vault cannot tell. `completion` runs on the main context.
    virtual void findUnchangedPasswords(std::vector<StoredPasswordCandidate> candidates,
                                        Completion<std::vector<bool>> completion)
    {
        completion(std::vector<bool>(candidates.size(), false));
    }
};

} // namespace tavrin
