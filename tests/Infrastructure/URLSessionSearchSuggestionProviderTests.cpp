#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tavrin {
namespace {

using testing::LocalHTTPServer;
using Phrases = std::vector<std::string>;

SearchEngine engineWithSuggestions(std::optional<std::string> suggestURLTemplate)
{
    SearchEngine engine = SearchEngine::defaults().front();
    engine.suggestURLTemplate = std::move(suggestURLTemplate);
    return engine;
}

// Starts a request and runs the main context until it completes.
std::optional<Phrases> fetch(const std::string& query, const SearchEngine& engine,
                             GCancellable* cancellable = nullptr)
{
    std::optional<Phrases> result;
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions(query, engine, cancellable,
                         [&](Phrases phrases) { result = std::move(phrases); });
    MainQueue::runUntil([&] { return result.has_value(); }, 20);
    return result;
}

LocalHTTPServer::Response json(std::string body, int status = 200)
{
    return {status, "application/json", std::move(body)};
}

TEST(URLSessionSearchSuggestionProviderTests, ParsesBothAnswerForms)
{
    struct Case {
        const char* name;
        const char* body;
        Phrases expected;
    };
    const Case cases[] = {
        {"array form",
         R"(["new", ["new york", "news", "newton"]])",
         {"new york", "news", "newton"}},
        {"array form keeps the first five",
         R"(["q", ["1","2","3","4","5","6","7","8"], {}])",
         {"1", "2", "3", "4", "5"}},
        {"array form ignores the elements around the list",
         R"([42, ["a"], "more", [1, 2]])",
         {"a"}},
        {"array form with an empty list", R"(["q", []])", {}},
        {"array form with numbers in the list", R"(["q", [1, 2, 3]])", {}},
        {"array form with one non-string", R"(["q", ["a", null]])", {}},
        {"object form in order, skipping what is not a string phrase",
         R"([{"phrase": "b"}, {"other": "x"}, {"phrase": 3}, {"phrase": ""}, {"phrase": "a"}])",
         {"b", "", "a"}},
        {"object form keeps the first five",
         R"([{"phrase":"1"},{"phrase":"2"},{"phrase":"3"},{"phrase":"4"},{"phrase":"5"},{"phrase":"6"}])",
         {"1", "2", "3", "4", "5"}},
        {"phrases are kept as received",
         R"(["q", ["  spaced  ", "dup", "dup"]])",
         {"  spaced  ", "dup", "dup"}},
        {"objects mixed with other values", R"([{"phrase": "a"}, "b"])", {}},
        {"top-level object", R"({"phrase": "a", "suggestions": ["a"]})", {}},
        {"top-level string", R"("a")", {}},
        {"empty array", "[]", {}},
        {"malformed JSON", R"(["q", ["a", "b")", {}},
        {"trailing garbage", R"(["q", ["a"]] x)", {}},
        {"empty body", "", {}},
        {"not UTF-8", "[\"q\", [\"\xff\"]]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLSessionSearchSuggestionProvider::parseSuggestions(c.body), c.expected);
    }
}

TEST(URLSessionSearchSuggestionProviderTests, FetchesTheArrayFormWithTheQueryEncodedAsAQueryValue)
{
    LocalHTTPServer server;
    server.route("/suggest", json(R"(["new york & co", ["new york & co=1+2 tickets", "b"]])"));
    const SearchEngine engine = engineWithSuggestions(server.url("/suggest?client=x&q={query}"));

    const auto phrases = fetch("  new york & co=1+2 ", engine);

    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, (Phrases{"new york & co=1+2 tickets", "b"}));
    // Trimmed, spaces as %20, and "&", "=", "+" escaped so that they stay in the value.
    EXPECT_EQ(server.requestedTargets(),
              (std::vector<std::string>{"/suggest?client=x&q=new%20york%20%26%20co%3D1%2B2"}));
}

TEST(URLSessionSearchSuggestionProviderTests, FetchesTheObjectForm)
{
    LocalHTTPServer server;
    server.route("/ac/", json(R"([{"phrase": "cats"}, {"phrase": "cat food"}, {"score": 1}])"));
    const auto phrases =
        fetch("cat", engineWithSuggestions(server.url("/ac/?q={query}&type=list")));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, (Phrases{"cats", "cat food"}));
}

TEST(URLSessionSearchSuggestionProviderTests, FailuresGiveNoPhrases)
{
    struct Case {
        const char* name;
        LocalHTTPServer::Response response;
    };
    const Case cases[] = {
        {"500 with a valid body", json(R"(["q", ["a", "b"]])", 500)},
        {"404 with a valid body", json(R"(["q", ["a", "b"]])", 404)},
        {"malformed JSON", json(R"(["q", ["a")")},
        {"an HTML page", {200, "text/html", "<html><body>busy</body></html>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPServer server;
        server.route("/suggest", c.response);
        const auto phrases = fetch("q", engineWithSuggestions(server.url("/suggest?q={query}")));
        ASSERT_TRUE(phrases.has_value());
        EXPECT_EQ(*phrases, Phrases{});
        EXPECT_TRUE(server.wasRequested("/suggest"));
    }
}

TEST(URLSessionSearchSuggestionProviderTests, AnUnreachableServiceGivesNoPhrases)
{
    int closedPort = 0;
    {
        LocalHTTPServer server;
        closedPort = server.port();
    }
    const auto phrases =
        fetch("q", engineWithSuggestions("http://127.0.0.1:" + std::to_string(closedPort) +
                                         "/?q={query}"));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, Phrases{});
}

TEST(URLSessionSearchSuggestionProviderTests,
     SendsNoRequestWithoutQueryOrTemplateAndStillCompletesLater)
{
    LocalHTTPServer server;
    server.route("/suggest", json(R"(["q", ["a"]])"));
    struct Case {
        const char* name;
        std::string query;
        std::optional<std::string> suggestTemplate;
    };
    const Case cases[] = {
        {"blank query", " \t\n ", server.url("/suggest?q={query}")},
        {"empty query", "", server.url("/suggest?q={query}")},
        {"no suggestion template", "q", std::nullopt},
        {"a template that is no address", "q", "not an address {query}"},
        {"a template libsoup cannot fetch", "q", "ftp://127.0.0.1/{query}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Phrases> result;
        URLSessionSearchSuggestionProvider provider;
        provider.suggestions(c.query, engineWithSuggestions(c.suggestTemplate), nullptr,
                             [&](Phrases phrases) { result = std::move(phrases); });
        EXPECT_FALSE(result.has_value()) << "completed before the call returned";
        ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 5));
        EXPECT_EQ(*result, Phrases{});
    }
    EXPECT_TRUE(server.requestedTargets().empty());
}

TEST(URLSessionSearchSuggestionProviderTests, ATemplateWithoutPlaceholderIsRequestedAsItIs)
{
    LocalHTTPServer server;
    server.route("/fixed", json(R"(["q", ["fixed"]])"));
    const auto phrases = fetch("anything", engineWithSuggestions(server.url("/fixed?x=1")));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, Phrases{"fixed"});
    EXPECT_EQ(server.requestedTargets(), std::vector<std::string>{"/fixed?x=1"});
}

TEST(URLSessionSearchSuggestionProviderTests, CancellingASlowRequestCompletesAtOnceWithNoPhrases)
{
    LocalHTTPServer server;
    auto slow = json(R"(["q", ["too late"]])");
    slow.delaySeconds = 30;
    server.route("/slow", slow);
    const SearchEngine engine = engineWithSuggestions(server.url("/slow?q={query}"));
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

    std::optional<Phrases> result;
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions("q", engine, cancellable.get(),
                         [&](Phrases phrases) { result = std::move(phrases); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.wasRequested("/slow"); }, 10));
    EXPECT_FALSE(result.has_value());

    g_cancellable_cancel(cancellable.get());
    // Far sooner than the server would answer: the cancelled request does not wait.
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 10));
    EXPECT_EQ(*result, Phrases{});
}

TEST(URLSessionSearchSuggestionProviderTests, OverlappingRequestsEachGetTheirOwnAnswer)
{
    LocalHTTPServer server;
    server.fallback([](const LocalHTTPServer::Request& request) {
        const std::string query = request.target.substr(request.target.find("q=") + 2);
        return json(R"(["x", [")" + query + R"( one"]])");
    });
    const SearchEngine engine = engineWithSuggestions(server.url("/s?q={query}"));
    std::optional<Phrases> first;
    std::optional<Phrases> second;
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions("alpha", engine, nullptr, [&](Phrases phrases) { first = phrases; });
    provider.suggestions("beta", engine, nullptr, [&](Phrases phrases) { second = phrases; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return first && second; }, 20));
    EXPECT_EQ(*first, Phrases{"alpha one"});
    EXPECT_EQ(*second, Phrases{"beta one"});
}

} // namespace
} // namespace tavrin
