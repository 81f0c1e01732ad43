#pragma once

// Device-owner authentication: the person at the computer proves presence before a
// saved password is read. The window model asks through this interface; the PAM-backed
// implementation lives in Infrastructure/DeviceAuthentication.

#include "Support/Result.hpp"

#include <stdexcept>
#include <string>

namespace tavrin {

// Why an authentication ended without an answer.
class DeviceAuthenticationError : public std::runtime_error {
public:
    enum class Code {
        cancelled,   // the person dismissed the prompt
        failed,      // too many wrong passwords
        unavailable, // no display, no account, or the password check itself broke
    };

    static DeviceAuthenticationError cancelled();
    static DeviceAuthenticationError failed();
    static DeviceAuthenticationError unavailable(const std::string& detail);

    Code code() const { return code_; }
    std::string description() const { return what(); }

    friend bool operator==(const DeviceAuthenticationError& a, const DeviceAuthenticationError& b)
    {
        return a.code_ == b.code_ && a.description() == b.description();
    }

private:
    DeviceAuthenticationError(Code code, const std::string& message)
        : std::runtime_error(message), code_(code)
    {
    }
    Code code_;
};

class DeviceAuthenticator {
public:
    virtual ~DeviceAuthenticator() = default;

    // Asks the device owner, showing `reason`. `completion` runs once, later, on the
    // main context: true when the owner authenticated; false when the check ran and
    // refused without an error; otherwise the error (DeviceAuthenticationError for
    // our own). Every call asks again: nothing is remembered between calls.
    virtual void authenticate(const std::string& reason, Completion<bool> completion) = 0;
};

} // namespace tavrin
