/*
 * Checks how typed text becomes a destination: an address loads as it is, other text becomes a
 * search, and blank text leads nowhere. With two arguments, destination knows a single engine and
 * treats keywords as ordinary words. With a list of engines as the third argument, a leading
 * keyword picks another engine for that one search, and the second argument serves the rest.
 * Results are compared as strings, with nullopt for no destination.
 */
#include "Application/NavigationService.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Expected hosts depend on the order of the default list: 0 is Brave, 1 Google and 3 Bing.
const SearchEngine& builtIn(std::size_t index)
{
    return SearchEngine::defaults().at(index);
}

std::optional<std::string> text(const std::optional<URL>& url)
{
    return url ? std::optional(url->absoluteString()) : std::nullopt;
}

TEST(NavigationServiceTests, DestinationWithOneEngine)
{
    struct Case {
        const char* text;
        std::optional<std::string> destination;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"example.com", "https://example.com"},
        {"localhost:3000", "http://localhost:3000"},
        {"ddg cats", "https://www.bing.com/search?q=ddg%20cats"}, // keywords play no part
        {" a b&c ", "https://www.bing.com/search?q=a%20b%26c"},
    };
    const NavigationService service{URLParser()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text(service.destination(c.text, builtIn(3))), c.destination);
    }
}

TEST(NavigationServiceTests, DestinationWithKeywordsOfTheListedEngines)
{
    struct Case {
        const char* text;
        std::optional<std::string> destination;
    };
    // A keyword counts only with a space after it: "ddg" alone is searched for with the given
    // engine, while "bing " names an engine but no words, so there is no destination. Text after a
    // keyword is searched for even when it looks like an address.
    const Case cases[] = {
        {"ddg example.com", "https://duckduckgo.com/?q=example.com"},
        {"DDG Cats & Dogs", "https://duckduckgo.com/?q=Cats%20%26%20Dogs"},
        {"google localhost", "https://www.google.com/search?q=localhost"},
        {"example.com", "https://example.com"},
        {"  plain words  ", "https://search.brave.com/search?q=plain%20words"},
        {"ddg", "https://search.brave.com/search?q=ddg"},
        {"bing ", std::nullopt},
        {"bing    ", std::nullopt},
        {"", std::nullopt},
    };
    const NavigationService service{URLParser()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text(service.destination(c.text, builtIn(0), SearchEngine::defaults())),
                  c.destination);
    }
}

TEST(NavigationServiceTests, DefaultEngineSearchesTextWithoutKeyword)
{
    const NavigationService service{URLParser()};
    EXPECT_EQ(text(service.destination("two words", builtIn(1), SearchEngine::defaults())),
              "https://www.google.com/search?q=two%20words");
}

} // namespace
} // namespace tavrin
