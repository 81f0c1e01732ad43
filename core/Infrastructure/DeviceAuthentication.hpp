#pragma once

// Device-owner authentication: the person at the computer proves presence by typing
// the password of the account that runs the browser. The interface and the PAM check
// need no toolkit, so the window view model and headless tests can include this file.

#include "Application/DeviceAuthenticator.hpp"
#include "Support/Result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

// Checks an account password with PAM. Blocks while PAM works (pam_unix waits about
// two seconds after a wrong password unless a fail-delay callback is set), so callers
// run it on a worker thread. Copies are independent; nothing is kept between checks.
class PAMPasswordCheck {
public:
    enum class Outcome {
        accepted,
        wrongPassword, // the person may try again
        refused,       // the check ran and said no; trying again will not help
        error,         // the check could not run; see message
    };
    struct Answer {
        Outcome outcome = Outcome::error;
        std::string message; // PAM's text for the status, for refusals and errors
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    // Called by PAM instead of its own wait after a failure: the PAM status and the
    // delay PAM asked for, in microseconds.
    using FailDelay = std::function<void(int status, unsigned microseconds)>;

    // One message PAM's conversation sends, with its style (PAM_PROMPT_ECHO_OFF, ...).
    struct Message {
        int style = 0;
        std::string text;
    };

    // `configurationFolder` replaces /etc/pam.d for this check (tests bring their own
    // stacks); empty means the system's.
    explicit PAMPasswordCheck(std::string service = defaultService(), FailDelay failDelay = {},
                              std::filesystem::path configurationFolder = {});

    // "tavrin" when the system has a PAM service file of that name, else "other".
    static std::string defaultService();
    // The login name of the user running the process.
    static std::optional<std::string> currentUserName();

    Answer check(const std::string& user, const std::string& password) const;

    const std::string& service() const { return service_; }

    // The conversation's replies, one per message (nothing for the informational ones),
    // or nothing at all when a message asks for something this check cannot give.
    using Reply = std::optional<std::string>;
    static std::optional<std::vector<Reply>>
    conversationReplies(const std::vector<Message>& messages, const std::string& user,
                        const std::string& password);
    // How a status of pam_authenticate reads; `message` is PAM's text for it.
    static Answer answerFor(int status, std::string message);

private:
    std::string service_;
    FailDelay failDelay_;
    std::filesystem::path configurationFolder_;
};

// The device's authenticator: a small modal window that shows the reason and asks for
// the account password, checked off the main thread. A wrong password may be typed
// again; the third wrong one fails with "Authentication failed.". Without a display it
// fails at once; it never answers true without a successful check.
class LocalDeviceAuthenticator final : public DeviceAuthenticator {
public:
    static constexpr int maximumAttempts = 3;

    // Checks one typed password; called on a worker thread.
    using PasswordCheck = std::function<PAMPasswordCheck::Answer(const std::string& password)>;

    // Checks the password of the user running the browser with PAM.
    LocalDeviceAuthenticator();
    explicit LocalDeviceAuthenticator(PasswordCheck check);

    void authenticate(const std::string& reason, Completion<bool> completion) override;

private:
    PasswordCheck check_;
};

} // namespace tavrin
