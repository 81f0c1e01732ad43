#pragma once

// The refusals of the credential writer and the vault that the window tells apart: it
// says why a credential was not stored, and ends an import that cannot go on.

#include <cstddef>
#include <stdexcept>

namespace tavrin {

// The longest user name or password stored, in bytes: far beyond any real login, and
// short of what would make the keyring and the lists slow.
inline constexpr std::size_t passwordFieldMaximumBytes = 4096;

class PasswordFieldTooLongError : public std::runtime_error {
public:
    PasswordFieldTooLongError()
        : std::runtime_error("a user name or password is longer than 4096 bytes")
    {
    }
};
static_assert(passwordFieldMaximumBytes == 4096, "the message above names the bound");

// A write the keyring refused because it is locked: the person dismissed its unlock
// prompt, or no prompt could be shown. Writing again brings the same prompt again.
class PasswordKeyringLockedError : public std::runtime_error {
public:
    PasswordKeyringLockedError() : std::runtime_error("The keyring is locked.") {}
};

} // namespace tavrin
