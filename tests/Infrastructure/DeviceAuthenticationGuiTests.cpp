// The device-owner prompt on a real display, driven the way a person would: type into
// the password field, press Return or a button, close the window. The password check
// is a stand-in, so no account is needed.

#include "Infrastructure/DeviceAuthentication.hpp"

#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tavrin;

namespace {

using Outcome = PAMPasswordCheck::Outcome;

GtkWidget* findNamed(GtkWidget* root, std::string_view name)
{
    return tavrin::testing::findNamedWidget(root, name);
}

// Null means that no prompt is on screen; the helpers below wait on this both for the prompt to
// appear and for it to go away.
GtkWindow* visiblePrompt()
{
    return tavrin::testing::visibleToplevelNamed("tavrin-authentication-prompt");
}

// A password check that answers from a script and records what it was given.
struct ScriptedCheck {
    std::mutex mutex;
    std::vector<std::string> typed;
    std::vector<PAMPasswordCheck::Answer> answers;

    // The returned function points back to this object, so the script must outlive the
    // authenticator that holds it.
    LocalDeviceAuthenticator::PasswordCheck function()
    {
        return [this](const std::string& password) {
            std::lock_guard lock(mutex);
            typed.push_back(password);
            // A check beyond the script gets an error instead of blocking, so an unexpected extra
            // attempt ends the test with a visible reason.
            if (answers.empty()) {
                return PAMPasswordCheck::Answer{Outcome::error, "script ran out"};
            }
            auto answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
    std::size_t checks()
    {
        std::lock_guard lock(mutex);
        return typed.size();
    }
};

class DeviceAuthenticationGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The accessibility bus adds seconds to the first window and nothing to the test.
        g_setenv("GTK_A11Y", "none", false);
        // gtk_init_check returns false without a display, where gtk_init would end the process. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(gtk_init_check()) << "needs a display";
    }

    // Returns with the prompt on screen, so part() can be used straight away. The default reason
    // serves tests that do not look at the text.
    void start(const std::string& reason = "Reveal password for https://a.example")
    {
        authenticator.authenticate(reason, [this](Result<bool> result) { outcome = result; });
        ASSERT_TRUE(MainQueue::runUntil([] { return visiblePrompt() != nullptr; }, 30));
    }

    GtkWidget* part(std::string_view name) { return findNamed(GTK_WIDGET(visiblePrompt()), name); }

    // Types a password and presses Return, then waits until the check has answered
    // and the prompt is ready again or gone.
    void enter(const std::string& password, bool withButton = false)
    {
        // Counted before submitting, so the wait below can tell this check from earlier ones in
        // the same prompt.
        const std::size_t before = check.checks();
        GtkWidget* entry = part("tavrin-authentication-password");
        ASSERT_NE(entry, nullptr);
        gtk_editable_set_text(GTK_EDITABLE(entry), password.c_str());
        if (withButton) {
            g_signal_emit_by_name(part("tavrin-authentication-confirm"), "clicked");
        } else {
            // Return in the field's text activates the prompt's default button.
            GtkWidget* text = gtk_widget_get_first_child(entry);
            while (text && !GTK_IS_TEXT(text)) {
                text = gtk_widget_get_next_sibling(text);
            }
            ASSERT_NE(text, nullptr);
            g_signal_emit_by_name(text, "activate");
        }
        // Waits in two stages. The field is still usable just after submitting, so its state means
        // nothing until the count has risen; after that an outcome, a missing field or a usable
        // field shows that the check has answered.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                if (check.checks() == before) {
                    return false;
                }
                GtkWidget* field = part("tavrin-authentication-password");
                return outcome.has_value() || !field || gtk_widget_get_sensitive(field);
            },
            30));
    }

    // Waits for the outcome and then for the window to go, so a test can start the next prompt
    // without finding the old one. A timeout yields a failed result instead of reading an empty
    // optional.
    Result<bool> answer()
    {
        EXPECT_TRUE(MainQueue::runUntil([&] { return outcome.has_value(); }, 30));
        EXPECT_TRUE(MainQueue::runUntil([] { return visiblePrompt() == nullptr; }, 30))
            << "the prompt goes away with its answer";
        return outcome.value_or(Result<bool>::failure(std::runtime_error("no answer")));
    }

    // value() throws the stored error of a failed result. A success or an error of another type
    // gives nullopt, which the callers then report through has_value().
    static std::optional<DeviceAuthenticationError> failureOf(const Result<bool>& result)
    {
        try {
            result.value();
        } catch (const DeviceAuthenticationError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // Must be declared before the authenticator, whose initializer calls check.function(). Members
    // are destroyed in reverse order, so the script also outlives the function that points to it.
    ScriptedCheck check;
    LocalDeviceAuthenticator authenticator{check.function()};
    std::optional<Result<bool>> outcome;
};

} // namespace

TEST_F(DeviceAuthenticationGuiTests, ThePromptShowsTheReasonAndTheRightPasswordAnswersTrue)
{
    check.answers = {{Outcome::accepted, {}}};
    start("Export password for https://a.example");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(part("tavrin-authentication-reason"))),
                 "Export password for https://a.example");
    EXPECT_TRUE(gtk_window_get_modal(visiblePrompt()));

    // The check mark takes several bytes in UTF-8; the comparison of typed shows that the text
    // reaches the check unchanged.
    enter("hunter2 ✓");
    EXPECT_TRUE(answer().value());
    EXPECT_EQ(check.typed, std::vector<std::string>{"hunter2 ✓"});
}

TEST_F(DeviceAuthenticationGuiTests, AWrongPasswordMayBeTypedAgain)
{
    check.answers = {{Outcome::wrongPassword, "Authentication failure"},
                     {Outcome::wrongPassword, "Authentication failure"},
                     {Outcome::accepted, {}}};
    start();
    // Submitted with the button, while the later attempts use Return, so both ways of confirming
    // are covered.
    enter("first", true);
    // A wrong password must not end the request while attempts remain; the same prompt stays open
    // and shows the message.
    EXPECT_FALSE(outcome.has_value());
    GtkWidget* message = part("tavrin-authentication-message");
    EXPECT_TRUE(gtk_widget_get_visible(message));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message)), "Wrong password. Try again.");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(part("tavrin-authentication-password"))), "")
        << "the wrong password is cleared";

    enter("second");
    EXPECT_FALSE(outcome.has_value());
    enter("third");
    EXPECT_TRUE(answer().value());
    EXPECT_EQ(check.typed, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DeviceAuthenticationGuiTests, TheThirdWrongPasswordFailsTheAuthentication)
{
    // Exactly three answers are scripted. A fourth attempt would get the script's error instead,
    // and the count of 3 below confirms where the prompt stops.
    check.answers.assign(3, {Outcome::wrongPassword, "Authentication failure"});
    start();
    enter("one");
    enter("two");
    enter("three");
    const auto error = failureOf(answer());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), "Authentication failed.");
    EXPECT_EQ(check.checks(), 3u);
}

TEST_F(DeviceAuthenticationGuiTests, CancellingOrClosingThePromptCancels)
{
    // Both ways must give the same error code and text, so callers need not know how the prompt
    // was dismissed.
    const std::vector<std::pair<std::string, std::function<void(GtkWindow*)>>> ways = {
        {"window closed", [](GtkWindow* prompt) { gtk_window_close(prompt); }},
        {"cancel button",
         [](GtkWindow* prompt) {
             g_signal_emit_by_name(findNamed(GTK_WIDGET(prompt), "tavrin-authentication-cancel"),
                                   "clicked");
         }},
    };
    for (const auto& [name, dismiss] : ways) {
        // The fixture is used for both rounds; a leftover outcome would make answer() return the
        // previous round's result at once.
        outcome.reset();
        start();
        dismiss(visiblePrompt());
        const auto error = failureOf(answer());
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(error->code(), DeviceAuthenticationError::Code::cancelled) << name;
        EXPECT_EQ(error->description(), "Authentication was cancelled.") << name;
    }
    // Dismissing the prompt must not send an empty or half-typed password to the check.
    EXPECT_EQ(check.checks(), 0u);
}

TEST_F(DeviceAuthenticationGuiTests, ARefusalAnswersFalseAndABrokenCheckFailsWithItsReason)
{
    check.answers = {{Outcome::refused, "Permission denied"}};
    start();
    enter("pw");
    // A refusal is a completed answer of false, not an error, and it comes after one attempt
    // without a retry.
    EXPECT_FALSE(answer().value());

    outcome.reset();
    check.answers = {
        {Outcome::error, "Authentication service cannot retrieve authentication info"}};
    start();
    enter("pw");
    const auto error = failureOf(answer());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), DeviceAuthenticationError::Code::unavailable);
    // Searched for as a part because the unavailable error puts its own words before the reason.
    EXPECT_NE(error->description().find("cannot retrieve authentication info"), std::string::npos);
}

TEST_F(DeviceAuthenticationGuiTests, ThePromptCannotBeDismissedWhileThePasswordIsChecked)
{
    // Both flags pass between the thread running the check and the test's main thread, so they are
    // atomic.
    std::atomic<bool> release{false};
    std::atomic<bool> checking{false};
    // A separate authenticator whose check stays busy until released, which holds the prompt in
    // its checking state for as long as the test needs.
    LocalDeviceAuthenticator slow([&](const std::string&) {
        checking = true;
        while (!release) {
            std::this_thread::yield();
        }
        return PAMPasswordCheck::Answer{Outcome::accepted, {}};
    });
    slow.authenticate("Reveal password for https://a.example",
                      [this](Result<bool> result) { outcome = result; });
    ASSERT_TRUE(MainQueue::runUntil([] { return visiblePrompt() != nullptr; }, 30));
    gtk_editable_set_text(GTK_EDITABLE(part("tavrin-authentication-password")), "pw");
    g_signal_emit_by_name(part("tavrin-authentication-confirm"), "clicked");
    // Dismissing before the check has started would be an ordinary cancel, so the test waits until
    // it is running.
    ASSERT_TRUE(MainQueue::runUntil([&] { return checking.load(); }, 30));

    gtk_window_close(visiblePrompt());
    g_signal_emit_by_name(part("tavrin-authentication-cancel"), "clicked");
    // The condition is never true, so the loop simply runs for the whole 0.2 and gives a wrongly
    // accepted close or cancel time to take effect.
    MainQueue::runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_NE(visiblePrompt(), nullptr);

    // Lets the check finish. The earlier attempts to dismiss must not have been saved up, so the
    // answer is still true.
    release = true;
    EXPECT_TRUE(answer().value());
}

TEST_F(DeviceAuthenticationGuiTests, EveryCallAsksAgain)
{
    check.answers = {{Outcome::accepted, {}}, {Outcome::accepted, {}}};
    for (int call = 0; call < 2; ++call) {
        outcome.reset();
        start();
        enter("pw");
        EXPECT_TRUE(answer().value());
    }
    // Two checks for two calls show that an earlier success is not remembered.
    EXPECT_EQ(check.checks(), 2u);
}
