/*
 * Checks the table of methods the agent service knows and the text parsers its requests rely on.
 * The dispatch tests go through one local helper that calls `handle` and hands back the single
 * answer, while the parser tests call static functions with tables of text and expected value. The
 * method names, the advertised commands and `isBuilt` are checked against one another, so a change
 * to one of them that leaves the others behind fails here. The tests share no state, since those
 * that need a service make their own.
 */
#include "Application/Agent/BrowserAgentService.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace tavrin {
namespace {

using testing::FakeWindow;

// Runs one request and returns the one answer; fails the test unless the completion ran
// exactly once before `handle` returned.
BrowserAgentResponse dispatch(BrowserAgentService& service, const BrowserAgentRequest& request,
                              const BrowserAgentWindows& windows = {})
{
    std::vector<BrowserAgentResponse> answers;
    // The completion writes to the local `answers` through a reference, so it has to run before
    // this function returns. A method that answers later, from a timer for example, cannot be
    // tested with this helper.
    service.handle(request, windows, "/tmp/agent.sock",
                   [&](BrowserAgentResponse response) { answers.push_back(std::move(response)); });
    EXPECT_EQ(answers.size(), 1u) << request.method;
    // ASSERT macros return void and cannot be used in a function with a result, so a missing
    // answer is recorded above and a failure with code "none" stands in. That keeps `front()` from
    // being called on an empty vector.
    return answers.empty() ? BrowserAgentResponse::failure(std::nullopt, "none", "none")
                           : answers.front();
}

TEST(BrowserAgentServiceTests, CapabilitiesListEveryMethodInDispatchOrderWithOrWithoutWindows)
{
    BrowserAgentService service;
    const BrowserAgentWindows windows{std::make_shared<FakeWindow>()};
    for (const auto& given : {BrowserAgentWindows{}, windows}) {
        // The parameter no method asks for must not turn the answer into an error, and the answer
        // must be the same for an empty window list and for one window.
        const auto response = dispatch(
            service, {"c-1", "browser.capabilities", {{"unexpected", "ignored"}}, std::nullopt},
            given);
        ASSERT_TRUE(response.ok);
        EXPECT_EQ(response.id, "c-1");
        EXPECT_FALSE(response.activity);
        const auto* capabilities = response.result->get<BrowserAgentCapabilities>();
        ASSERT_NE(capabilities, nullptr);
        EXPECT_EQ(capabilities->protocolVersion, 2);
        // The number is pinned, so adding or removing a method means changing it here. It is an
        // ASSERT because the ranges below step three places in from either end, which needs at
        // least three commands.
        ASSERT_EQ(capabilities->commands.size(), 48u);
        const std::vector<std::string> first(capabilities->commands.begin(),
                                             capabilities->commands.begin() + 3);
        const std::vector<std::string> last(capabilities->commands.end() - 3,
                                            capabilities->commands.end());
        EXPECT_EQ(first, (std::vector<std::string>{"browser.capabilities", "browser.userAgent",
                                                   "browser.state"}));
        EXPECT_EQ(last,
                  (std::vector<std::string>{"artifact.update", "link.open", "link.artifact"}));
        EXPECT_EQ(capabilities->snapshotFormats,
                  (std::vector<std::string>{"a11y-json", "compact-json", "compact-markdown"}));
        EXPECT_EQ(capabilities->artifactTypes, (std::vector<std::string>{"markdown", "html"}));
        EXPECT_EQ(capabilities->tavrinURLActions,
                  (std::vector<std::string>{"open", "tab", "artifact", "panel", "highlight"}));
    }
}

TEST(BrowserAgentServiceTests, MethodNamesAreDistinctAndMatchTheAdvertisedCommands)
{
    const auto names = BrowserAgentService::methodNames();
    const std::set<std::string_view> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    const auto commands = BrowserAgentService::capabilities().commands;
    // With both end iterators given, `std::equal` also compares the lengths. A command that is
    // only missing at the end, or one added there, fails just as a swapped pair does.
    EXPECT_TRUE(std::equal(names.begin(), names.end(), commands.begin(), commands.end()));
}

TEST(BrowserAgentServiceTests, UnknownMethodsAreRefusedQuotingTheNameAsSent)
{
    BrowserAgentService service;
    struct Case {
        std::optional<std::string> id;
        std::string method;
    };
    // Names are matched exactly: a capital letter or a space at either end makes a name unknown.
    // The second case must answer "Unknown method ' browser.capabilities'." with its space intact,
    // and a request without an id gets an answer without one.
    const std::vector<Case> cases{
        {"1", "Browser.capabilities"},
        {"2", " browser.capabilities"},
        {"3", "browser.capabilities "},
        {"4", "tabs"},
        {std::nullopt, ""},
        {std::nullopt, "page.delete"},
    };
    for (const auto& [id, method] : cases) {
        const auto response = dispatch(service, {id, method, {}, std::nullopt});
        EXPECT_FALSE(response.ok) << method;
        EXPECT_EQ(response.id, id) << method;
        EXPECT_FALSE(response.result) << method;
        ASSERT_TRUE(response.error) << method;
        EXPECT_EQ(response.error->code, "unknown_method");
        EXPECT_EQ(response.error->message, "Unknown method '" + method + "'.");
    }
}

TEST(BrowserAgentServiceTests, MethodsNotBuiltYetSayNotImplementedInsteadOfSucceeding)
{
    BrowserAgentService service;
    for (const auto name : BrowserAgentService::methodNames()) {
        const std::string method(name);
        const auto response =
            dispatch(service, {"n", method, {}, std::nullopt}, {std::make_shared<FakeWindow>()});
        if (response.ok) {
            continue; // built
        }
        // A built method may fail here too, since no parameters are sent. For such a method just
        // the presence of an error and the returned id are checked, whatever the error code.
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.id, "n");
        if (!BrowserAgentService::isBuilt(method)) {
            EXPECT_EQ(response.error->code, "not_implemented") << method;
            EXPECT_EQ(response.error->message, "Method '" + method + "' is not available yet.");
        }
    }
}

// Whatever the request carries, a method without its branch gives the one answer, and a
// built method never gives it.
TEST(BrowserAgentServiceTests, EveryMethodNotBuiltAndOnlySuchAMethodAnswersNotImplemented)
{
    BrowserAgentService service;
    const BrowserAgentWindows noWindows;
    const BrowserAgentWindows oneWindow{std::make_shared<FakeWindow>()};
    const std::map<std::string, std::string> noParams;
    const std::map<std::string, std::string> params{{"id", "11111111-2222-4333-8444-555555555555"},
                                                    {"url", "https://example.com/"},
                                                    {"query", "x"},
                                                    {"selector", "a"},
                                                    {"text", "x"},
                                                    {"index", "0"}};
    std::size_t notBuilt = 0;
    for (const auto name : BrowserAgentService::methodNames()) {
        const std::string method(name);
        notBuilt += BrowserAgentService::isBuilt(method) ? 0 : 1;
        // Two window lists times two parameter sets give four requests for one method, so 48
        // methods make 192. The trace names the combination, because the method name alone would
        // not tell which of the four failed.
        for (const auto* windows : {&noWindows, &oneWindow}) {
            for (const auto* given : {&noParams, &params}) {
                SCOPED_TRACE(method + (windows->empty() ? " without windows" : " with a window") +
                             (given->empty() ? ", no parameters" : ", parameters"));
                const auto response =
                    dispatch(service, {"q", method, *given, std::nullopt}, *windows);
                const bool saysNotImplemented =
                    response.error && response.error->code == "not_implemented";
                // Comparing the two booleans checks both directions at once: a built method that
                // says "not_implemented" fails, and so does an unbuilt one that gives some other
                // answer.
                EXPECT_EQ(saysNotImplemented, !BrowserAgentService::isBuilt(method));
                if (saysNotImplemented) {
                    EXPECT_FALSE(response.ok);
                    EXPECT_EQ(response.id, "q");
                    EXPECT_FALSE(response.result);
                    EXPECT_FALSE(response.activity);
                    EXPECT_EQ(response.error->message,
                              "Method '" + method + "' is not available yet.");
                }
            }
        }
    }
    EXPECT_TRUE(BrowserAgentService::isBuilt("browser.capabilities"));
    EXPECT_FALSE(BrowserAgentService::isBuilt("page.delete")) << "not a method at all";
    // At least one listed method must be built. The count goes up once per method, outside the two
    // inner loops, so it compares directly with `methodCount`.
    EXPECT_LT(notBuilt, BrowserAgentService::methodCount);
}

TEST(BrowserAgentServiceTests, ParameterReadsAbsentAndEmptyApart)
{
    const BrowserAgentRequest request{std::nullopt, "tab.open", {{"url", ""}}, std::nullopt};
    // A key sent with empty text comes back as an empty string, not as nullopt, so a caller can
    // tell "sent empty" from "not sent".
    EXPECT_EQ(BrowserAgentService::parameter(request, "url"), std::optional<std::string>(""));
    EXPECT_EQ(BrowserAgentService::parameter(request, "id"), std::nullopt);
}

TEST(BrowserAgentServiceTests, WholeNumbersAreSignedDecimalTextAndNothingElse)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The range is that of a signed 64-bit integer, and a value outside it is refused rather than
    // clamped: 9223372036854775807 is read, one more gives nullopt. A single leading sign is
    // allowed, and leading zeros do not mean octal, so "007" is 7.
    const std::vector<Case> cases{
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"١", std::nullopt}, // an Arabic-Indic digit is not 0 to 9
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BrowserAgentService::wholeNumber(text), expected) << "\"" << text << "\"";
    }
}

TEST(BrowserAgentServiceTests, FractionalNumbersMustBeFiniteAndFillTheWholeText)
{
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    // Hexadecimal floats are accepted: "0x1p-2" is 1 times 2 to the power of -2, or 0.25. "1e999"
    // is too large for a double and is refused instead of becoming infinity. The last case needs
    // its explicit length of 4, as a plain literal would end at the zero byte and arrive as a
    // valid "0.5". The comparison is exact, so "1e-2" must round to the same double as the literal
    // 0.01.
    const std::vector<Case> cases{
        {"0.5", 0.5},
        {"+0.25", 0.25},
        {"-1", -1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e-2", 0.01},
        {"0x1p-2", 0.25},
        {"0", 0.0},
        {"", std::nullopt},
        {" 0.5", std::nullopt},
        {"0.5 ", std::nullopt},
        {"0.5\n", std::nullopt},
        {"0,5", std::nullopt},
        {"half", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"1e999", std::nullopt},
        {std::string("0.5\0", 4), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(BrowserAgentService::fractionalNumber(text), expected) << "\"" << text << "\"";
    }
}

} // namespace
} // namespace tavrin
