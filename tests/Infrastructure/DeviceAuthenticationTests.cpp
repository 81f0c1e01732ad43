/*
 * Checks the password side of device authentication without a prompt on screen. Pure functions are
 * tested directly: the replies to PAM's messages and the mapping of statuses to outcomes. Whole
 * PAM runs use a small stack written to a temporary folder, the system's own stack, or a real
 * account named in environment variables. In those runs the wait after a failure goes to a
 * callback, which lets the tests record it and finish without sleeping. The authenticator is also
 * run without a display, where it must fail without checking a password.
 */
#include "Infrastructure/DeviceAuthentication.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <security/pam_appl.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tavrin;

namespace {

using Outcome = PAMPasswordCheck::Outcome;
using Message = PAMPasswordCheck::Message;
using Reply = PAMPasswordCheck::Reply;

// A check whose failures return at once, recording what PAM asked to wait.
struct FastFailures {
    std::vector<int> statuses;
    PAMPasswordCheck check(std::string service = PAMPasswordCheck::defaultService())
    {
        // The callback points back to this object, so the returned check must not outlive it.
        return PAMPasswordCheck(std::move(service),
                                [this](int status, unsigned) { statuses.push_back(status); });
    }
};

// A PAM stack of our own: pam_exec hands the password the conversation gave to a
// script that accepts exactly one, and pam_faildelay asks for a long wait on failure.
class OwnPAMStack {
public:
    static constexpr const char* service = "tavrin-test";
    // Spaces, double quotes and a non-ASCII character show that the password arrives byte for
    // byte. It is placed between single quotes in the script, so it must not contain one itself.
    static constexpr const char* rightPassword = "correct horse ✓ \"battery\"";

    OwnPAMStack()
    {
        const auto script = folder_ / "check-password";
        // An empty IFS and -r keep spaces and backslashes, and the empty delimiter reads up to a
        // null byte or the end of input. The comparison comes last, so its result is the script's
        // exit status, which pam_exec turns into success or failure.
        tavrin::testing::writeFile(script, std::string("#!/bin/bash\n"
                                                       "IFS= read -r -d '' typed\n"
                                                       "[ \"$typed\" = '") +
                                               rightPassword + "' ]\n");
        ::chmod(script.c_str(), 0700);
        // PAM finds a stack by file name, so the file is named after the service. When the script
        // succeeds, success=1 skips one module, pam_deny, and pam_permit accepts. When it fails,
        // the result is ignored and pam_deny ends the stack with a failure. The delay is in
        // microseconds, so 3000000 asks for about 3 seconds.
        tavrin::testing::writeFile(folder_ / service,
                                   "auth optional pam_faildelay.so delay=3000000\n"
                                   "auth [success=1 default=ignore] pam_exec.so expose_authtok " +
                                       script.string() +
                                       "\n"
                                       "auth requisite pam_deny.so\n"
                                       "auth required pam_permit.so\n");
    }

    PAMPasswordCheck check(PAMPasswordCheck::FailDelay failDelay) const
    {
        // The stack is read from the temporary folder instead of the system's PAM folder. The
        // folder goes away with this object, so checks must run while it exists.
        return PAMPasswordCheck(service, std::move(failDelay), folder_.path());
    }

private:
    tavrin::testing::TemporaryDirectory folder_;
};

} // namespace

TEST(DeviceAuthenticationTests, AStackThatAsksForThePasswordAcceptsOnlyTheRightOne)
{
    OwnPAMStack stack;
    std::vector<unsigned> delays;
    // Only failing statuses are recorded, so the list stays empty after an accepted password even
    // if PAM also calls back on success.
    const auto check = stack.check([&](int status, unsigned microseconds) {
        if (status != PAM_SUCCESS) {
            delays.push_back(microseconds);
        }
    });

    EXPECT_EQ(check.check("anyone", OwnPAMStack::rightPassword).outcome, Outcome::accepted);
    EXPECT_TRUE(delays.empty());

    // A prefix of the right password, so a comparison that stopped early would be caught.
    const auto wrong = check.check("anyone", "correct horse");
    EXPECT_EQ(wrong.outcome, Outcome::wrongPassword);
    EXPECT_FALSE(wrong.message.empty());
    ASSERT_EQ(delays.size(), 1u) << "PAM's wait after the failure goes through our callback";
    // PAM varies the requested delay at random, so only its presence is checked, not an exact
    // value.
    EXPECT_GT(delays.front(), 0u);

    // An empty password still goes through the stack and counts as wrong, not as an error.
    EXPECT_EQ(check.check("anyone", "").outcome, Outcome::wrongPassword);
}

TEST(DeviceAuthenticationTests, TheConversationAnswersPasswordAndNamePromptsAndNothingElse)
{
    struct Case {
        std::string name;
        std::vector<Message> messages;
        // Two levels of empty: an empty optional means the whole conversation fails, while an
        // empty Reply inside the list means that one message takes no answer. PAM matches replies
        // to messages by position, so notices keep their place.
        std::optional<std::vector<Reply>> replies;
    };
    const std::vector<Case> cases = {
        {"password prompt", {{PAM_PROMPT_ECHO_OFF, "Password: "}}, std::vector<Reply>{"s3cret"}},
        {"login prompt", {{PAM_PROMPT_ECHO_ON, "login:"}}, std::vector<Reply>{"alice"}},
        {"notices get no reply",
         {{PAM_TEXT_INFO, "Hello"}, {PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_ERROR_MSG, "Oops"}},
         std::vector<Reply>{std::nullopt, "s3cret", std::nullopt}},
        {"a radio prompt fails the conversation", {{PAM_RADIO_TYPE, "Pick"}}, std::nullopt},
        {"a binary prompt fails the conversation",
         {{PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_BINARY_PROMPT, ""}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // In the binary case the password prompt before it could be answered, yet the result is
        // still no replies at all.
        EXPECT_EQ(PAMPasswordCheck::conversationReplies(c.messages, "alice", "s3cret"), c.replies)
            << c.name;
    }
}

TEST(DeviceAuthenticationTests, PAMStatusesMapToAnswers)
{
    // Only PAM_AUTH_ERR means a mistyped password, the outcome after which typing again makes
    // sense. Exhausted tries and denied permission are refusals, and the remaining failures say
    // that the check itself did not work.
    const std::vector<std::pair<int, Outcome>> cases = {
        {PAM_SUCCESS, Outcome::accepted},        {PAM_AUTH_ERR, Outcome::wrongPassword},
        {PAM_MAXTRIES, Outcome::refused},        {PAM_PERM_DENIED, Outcome::refused},
        {PAM_USER_UNKNOWN, Outcome::error},      {PAM_AUTHINFO_UNAVAIL, Outcome::error},
        {PAM_CRED_INSUFFICIENT, Outcome::error}, {PAM_CONV_ERR, Outcome::error},
        {PAM_SYSTEM_ERR, Outcome::error},        {PAM_ABORT, Outcome::error},
    };
    for (const auto& [status, outcome] : cases) {
        const auto answer = PAMPasswordCheck::answerFor(status, "text");
        EXPECT_EQ(answer.outcome, outcome) << status;
        // The text is dropped on success and passed on unchanged for every other outcome.
        EXPECT_EQ(answer.message, outcome == Outcome::accepted ? "" : "text") << status;
    }
}

TEST(DeviceAuthenticationTests, AnUnknownAccountIsNeverAcceptedAndTheFailDelayIsOurs)
{
    // Runs the system's own PAM stack; no account is created or needed.
    FastFailures failures;
    const auto answer = failures.check().check("tavrin-no-such-user-7f3c", "not the password");
    // Which failure comes back depends on how the machine's stack is set up, so the test rules out
    // only acceptance.
    EXPECT_NE(answer.outcome, Outcome::accepted);
    for (int status : failures.statuses) {
        EXPECT_NE(status, PAM_SUCCESS);
    }

    // Whether the system's stack asks for a wait is its own configuration; ours always
    // does (pam_faildelay): the callback is given the wait, and PAM does not sleep it out.
    OwnPAMStack stack;
    std::vector<std::pair<int, unsigned>> asked;
    const auto started = std::chrono::steady_clock::now();
    const auto wrong = stack
                           .check([&](int status, unsigned microseconds) {
                               asked.emplace_back(status, microseconds);
                           })
                           .check("anyone", "not the password");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(wrong.outcome, Outcome::wrongPassword);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked.front().first, PAM_SUCCESS);
    ASSERT_GT(asked.front().second, 0u);
    // With a requested wait of around 3 seconds, a run that PAM had slept through could not finish
    // sooner than the wait it reported. The steady clock keeps changes of the system time out of
    // the measurement.
    EXPECT_LT(elapsed, std::chrono::microseconds(asked.front().second))
        << "PAM slept the wait itself";
}

TEST(DeviceAuthenticationTests, RealAccountPasswordIsAcceptedAndAWrongOneRefusedFast)
{
    const char* user = std::getenv("TAVRIN_TEST_PAM_USER");
    const char* password = std::getenv("TAVRIN_TEST_PAM_PASSWORD");
    // Both variables are needed; with either one unset the test is skipped, not failed.
    if (!user || !password) {
        GTEST_SKIP() << "set TAVRIN_TEST_PAM_USER and TAVRIN_TEST_PAM_PASSWORD to an existing "
                        "account's name and password to check PAM end to end";
    }
    FastFailures failures;
    EXPECT_EQ(failures.check().check(user, password).outcome, Outcome::accepted);
    // Adding a suffix makes the password certainly different from the real one, whatever that is.
    EXPECT_EQ(failures.check().check(user, std::string(password) + "-wrong").outcome,
              Outcome::wrongPassword);
    EXPECT_FALSE(failures.statuses.empty()) << "the wrong password should go through our delay";
}

TEST(DeviceAuthenticationTests, TheCurrentUserHasAName)
{
    const auto name = PAMPasswordCheck::currentUserName();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

// Depends on the process having no usable display; nothing in the test arranges that.
TEST(DeviceAuthenticationTests, WithoutADisplayTheAuthenticatorFailsLaterAndNeverChecks)
{
    // Atomic because the authenticator may run the check on another thread.
    std::atomic<int> checks{0};
    LocalDeviceAuthenticator authenticator([&](const std::string&) {
        ++checks;
        return PAMPasswordCheck::Answer{Outcome::accepted, {}};
    });
    std::optional<Result<bool>> outcome;
    authenticator.authenticate("Reveal password for https://a.example",
                               [&](Result<bool> result) { outcome = result; });
    // The callback must not run inside authenticate(), so a caller can finish its own setup before
    // the answer comes.
    EXPECT_FALSE(outcome.has_value()) << "answers on a later turn";
    ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 5));
    // Makes sure that value() below will throw; with a success the try block would pass without
    // checking anything.
    ASSERT_FALSE(outcome->hasValue());
    try {
        outcome->value();
    } catch (const DeviceAuthenticationError& error) {
        EXPECT_EQ(error.code(), DeviceAuthenticationError::Code::unavailable);
    }
    // The scripted check would accept anything, so a count of zero shows that the failure came
    // before any password was asked for.
    EXPECT_EQ(checks, 0);
}

TEST(DeviceAuthenticationTests, ErrorsCarryTheirMessages)
{
    EXPECT_EQ(DeviceAuthenticationError::cancelled().description(),
              "Authentication was cancelled.");
    EXPECT_EQ(DeviceAuthenticationError::failed().description(), "Authentication failed.");
    // Only this error carries a reason of its own, added after fixed words; the other two have
    // constant texts.
    EXPECT_EQ(DeviceAuthenticationError::unavailable("no account").description(),
              "Authentication is not available: no account");
}
