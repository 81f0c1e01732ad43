#pragma once

// Saved passwords live only in the user's keyring (the Secret Service, through
// libsecret), one item per credential; the library database keeps the metadata. Every
// reveal asks the device owner first. No toolkit or libsecret types appear here.

#include "Domain/PasswordModels.hpp"
#include "Application/DeviceAuthenticator.hpp"
#include "Application/PasswordVault.hpp"
#include "Support/Result.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class KeychainPasswordVault final : public PasswordVault {
public:
    class VaultError : public std::runtime_error {
    public:
        enum class Code {
            keychainStatus,
            authenticationFailed,
            encodingFailed,
            itemNotFound,
            keyringUnavailable,
        };

        // `status` is the keyring's error code; `detail` its message, shown in the
        // description but not part of the error's identity.
        static VaultError keychainStatus(std::int32_t status, const std::string& detail = {});
        static VaultError authenticationFailed();
        static VaultError encodingFailed();
        static VaultError itemNotFound();
        // Nothing on the session bus keeps secrets, or what answers has no keyring to keep
        // them in.
        static VaultError keyringUnavailable();
        // The error a keyring call failed with: `domain` is the name of its GLib error
        // domain, `code` its code in that domain, `message` its text.
        static VaultError fromKeyring(std::string_view domain, int code,
                                      const std::string& message);

        Code code() const { return code_; }
        std::int32_t status() const { return status_; }
        std::string description() const { return what(); }

        friend bool operator==(const VaultError& a, const VaultError& b)
        {
            return a.code_ == b.code_ && a.status_ == b.status_;
        }

    private:
        VaultError(Code code, std::int32_t status, const std::string& message)
            : std::runtime_error(message), code_(code), status_(status)
        {
        }
        Code code_;
        std::int32_t status_;
    };

    static constexpr std::string_view defaultService = "app.tavrin.browser.passwords";
    // The libsecret schema of the items; its attributes are "service" and "account".
    static constexpr std::string_view schemaName = "app.tavrin.browser.passwords";

    // `collection`: the alias or the D-Bus object path of the keyring collection new items
    // go to and whose state the settings show.
    KeychainPasswordVault(std::string service, std::shared_ptr<DeviceAuthenticator> authenticator,
                          std::string collection = "default");

    void save(const std::string& password, const PasswordCredential& credential,
              Completion<void> completion) override;
    void revealPassword(const PasswordCredential& credential, const std::string& reason,
                        Completion<std::string> completion) override;
    void deletePassword(const PasswordCredential& credential) override;
    void readKeyringState(Completion<PasswordKeyringState> completion) override;
    void findUnchangedPasswords(std::vector<StoredPasswordCandidate> candidates,
                                Completion<std::vector<bool>> completion) override;

    const std::string& service() const { return service_; }
    const std::shared_ptr<DeviceAuthenticator>& authenticator() const { return authenticator_; }

    // origin + "|" + username + "|" + the upper-case id: the id ends the text, so a bar
    // inside the origin or user name cannot make two credentials share an item.
    static std::string account(const PasswordCredential& credential);

private:
    const std::string service_;
    const std::shared_ptr<DeviceAuthenticator> authenticator_;
    const std::string collection_;
};

} // namespace tavrin
