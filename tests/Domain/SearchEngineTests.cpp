/*
 * Checks the built-in search engines, the filling of address templates, the resolving of typed
 * text to an engine and a query, and the JSON form of an engine. Typed text first goes through
 * resolveQuery, which picks an engine by a leading keyword or keeps the default one; the query is
 * then escaped into that engine's search or suggestion template. An unusable search template falls
 * back to the first built-in engine, whereas an unusable suggestion template gives no address. The
 * tests refer to built-in engines by position, so the order of the table matters to nearly all of
 * them.
 */
#include "Domain/SearchEngine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrin {
namespace {

// Returns a reference into the shared table. at() throws on a position outside it, so a shortened
// table shows up as a test failure instead of a stray read.
const SearchEngine& builtIn(std::size_t index)
{
    return SearchEngine::defaults().at(index);
}

// Each engine gets a new UUID, so two engines made with the same keyword and name are still
// unequal. The tie and ordering tests depend on that to tell which engine was chosen.
SearchEngine engineWithKeyword(std::string keyword, std::string name)
{
    return SearchEngine{UUID(),
                        std::move(name),
                        std::move(keyword),
                        "https://search.example/?q={query}",
                        std::nullopt,
                        false};
}

// The ids are fixed literals, so an engine remembered by its id can be found again in a later run.
// The row order also fixes the positions used with builtIn(): 0 Brave, 1 Google, 2 DuckDuckGo, 3
// Bing.
TEST(SearchEngineTests, BuiltInEnginesHaveFixedIdsKeywordsAndOneDefault)
{
    struct Row {
        const char* id;
        const char* name;
        const char* keyword;
        bool isDefault;
        bool offersSuggestions;
    };
    const Row rows[] = {
        {"8C793CB2-8237-4D97-A46D-3E03327C6CB6", "Brave", "brave", true, true},
        {"550090D4-A97C-4869-A65F-63A8B8734278", "Google", "google", false, true},
        {"2217A050-4D64-40C9-B600-0C4919C69B6E", "DuckDuckGo", "ddg", false, true},
        {"78154B51-D55C-44BE-826F-A5469A2DF30C", "Bing", "bing", false, false},
    };
    const auto& engines = SearchEngine::defaults();
    // Ends the test on a size mismatch, because the loop indexes rows by the number of engines.
    ASSERT_EQ(engines.size(), std::size(rows));
    for (std::size_t i = 0; i < engines.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(engines[i].id.uuidString(), rows[i].id);
        EXPECT_EQ(engines[i].name, rows[i].name);
        EXPECT_EQ(engines[i].keyword, rows[i].keyword);
        EXPECT_EQ(engines[i].isDefault, rows[i].isDefault);
        EXPECT_EQ(engines[i].suggestURLTemplate.has_value(), rows[i].offersSuggestions);
        EXPECT_TRUE(engines[i].searchURLTemplate.starts_with("https://"));
    }
    EXPECT_EQ(&SearchEngine::defaults(), &engines) << "the table is built once";
}

TEST(SearchEngineTests, BuiltInTemplatesKeepTheirPathsAndQueryKeys)
{
    struct Case {
        std::size_t engine;
        const char* searchSuffix;
        const char* suggestSuffix; // nullptr: no suggestions
    };
    const Case cases[] = {
        {0, "/search?q={query}", "/api/suggest?q={query}"},
        {1, "/search?q={query}", "/complete/search?client=firefox&q={query}"},
        {2, "/?q={query}", "/ac/?q={query}&type=list"},
        {3, "/search?q={query}", nullptr},
    };
    for (const Case& c : cases) {
        const SearchEngine& engine = builtIn(c.engine);
        SCOPED_TRACE(engine.name);
        EXPECT_TRUE(engine.searchURLTemplate.ends_with(c.searchSuffix));
        // A null suffix skips the suggestion checks here; that the template is really absent is
        // checked by the offersSuggestions column in the test above.
        if (c.suggestSuffix) {
            ASSERT_TRUE(engine.suggestURLTemplate);
            EXPECT_TRUE(engine.suggestURLTemplate->starts_with("https://"));
            EXPECT_TRUE(engine.suggestURLTemplate->ends_with(c.suggestSuffix));
        }
    }
    // Google's suggestions come from their own host, not the search host.
    EXPECT_NE(builtIn(1).suggestURL("x")->host(), builtIn(1).searchURL("x").host());
}

TEST(SearchEngineTests, QueriesAreEncodedAsOneQueryValue)
{
    struct Case {
        const char* query;
        const char* encoded;
    };
    // Everything but A-Z a-z 0-9 - . _ ~ is escaped, so "&", "=", "+" and "#" stay
    // part of the query instead of ending or splitting the parameter.
    const Case cases[] = {
        {"cats", "cats"}, {"a b&c", "a%20b%26c"}, {"c++", "c%2B%2B"},
        {"x=1", "x%3D1"}, {"café", "caf%C3%A9"},  {"50%", "50%25"},
        {"#1", "%231"},   {"a/b?c", "a%2Fb%3Fc"}, {"-._~", "-._~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(builtIn(2).searchURL(c.query).absoluteString(),
                  std::string("https://duckduckgo.com/?q=") + c.encoded);
        // Every placeholder is replaced, not just the first: "a b&c" gives
        // "q=a%20b%26c&again=a%20b%26c".
        EXPECT_EQ(SearchEngine::fillTemplate("q={query}&again={query}", c.query),
                  std::string("q=") + c.encoded + "&again=" + c.encoded);
    }
}

TEST(SearchEngineTests, EncodedQueryReadsBackAsTheTypedText)
{
    for (const char* query : {"a b&c", "c++", "x=1&y=2", "café #1 50%"}) {
        SCOPED_TRACE(query);
        const auto items = builtIn(0).searchURL(query).queryItems();
        // One item proves that the "&" in the query did not split it; a query such as "x=1&y=2"
        // would otherwise arrive as two parameters.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].name, "q");
        EXPECT_EQ(items[0].value, std::string(query));
    }
}

// The placeholder is matched with its exact case. A template without it is returned as it stands,
// and the query then does not appear in the address.
TEST(SearchEngineTests, TemplatesAreFilledExactlyAndLeftAloneWithoutPlaceholder)
{
    EXPECT_EQ(SearchEngine::fillTemplate("https://a.example/static", "x"),
              "https://a.example/static");
    EXPECT_EQ(SearchEngine::fillTemplate("https://a.example/?q={QUERY}", "x"),
              "https://a.example/?q={QUERY}");
}

TEST(SearchEngineTests, BrokenSearchTemplateFallsBackToTheFirstEnginesHost)
{
    SearchEngine engine = engineWithKeyword("x", "Broken");
    const std::string expected = "https://search.brave.com/search?q=a%20b%26c";
    // An empty template, one with blanks in it, and one that is nothing but the placeholder do not
    // yield a web address once filled. The query survives the fallback, escaped in the usual way.
    for (const char* brokenTemplate : {"", "not a url {query}", "{query}"}) {
        SCOPED_TRACE(brokenTemplate);
        engine.searchURLTemplate = brokenTemplate;
        EXPECT_EQ(engine.searchURL("a b&c").absoluteString(), expected);
    }
    // Shows that the fallback address is exactly the one the first engine produces for the same
    // query.
    EXPECT_EQ(builtIn(0).searchURL("a b&c").absoluteString(), expected);
}

// A template is only ever a web address: one of another scheme (a script, a data page, a
// local file, the browser's own pages) is never filled in, whatever the case or blanks of
// its scheme; the search goes to the first built-in engine and no suggestion is asked.
TEST(SearchEngineTests, TemplatesOfOtherSchemesThanTheWebAreNeverUsed)
{
    const std::string fallback = "https://search.brave.com/search?q=a%20b";
    // The last two entries do have a web scheme but name no host of their own, so the typed query
    // could end up as the host. Checking the scheme alone would not be enough to refuse them.
    for (const char* refused :
         {"javascript:document.title='PWNED'//{query}", "JavaScript:alert('{query}')",
          "  javascript:void(0)//{query}", "java\tscript:x//{query}",
          "data:text/html,<script>alert('{query}')</script>", "file:///etc/passwd?{query}",
          "tavrin://settings/{query}", "about:blank#{query}", "ftp://files.example/{query}",
          "blob:https://a.example/{query}", "https:{query}", "https:///{query}"}) {
        SCOPED_TRACE(refused);
        SearchEngine engine = engineWithKeyword("x", "Refused");
        engine.searchURLTemplate = refused;
        // The same template is used for both purposes because the outcomes differ: the search is
        // redirected to the first engine, while the suggestion has no address at all.
        engine.suggestURLTemplate = refused;
        EXPECT_EQ(engine.searchURL("a b").absoluteString(), fallback);
        EXPECT_FALSE(engine.suggestURL("a b"));
    }
    // The other side of the rule: plain http, an upper-case scheme and a local host with a port
    // are all accepted, so the check must not be narrowed to lower-case https.
    for (const char* taken : {"https://a.example/?q={query}", "HTTP://a.example/{query}",
                              "http://localhost:8080/find?q={query}"}) {
        SCOPED_TRACE(taken);
        SearchEngine engine = engineWithKeyword("x", "Taken");
        engine.searchURLTemplate = taken;
        engine.suggestURLTemplate = taken;
        EXPECT_NE(engine.searchURL("a b").absoluteString(), fallback);
        EXPECT_TRUE(engine.suggestURL("a b"));
    }
}

TEST(SearchEngineTests, SuggestionAddresses)
{
    EXPECT_EQ(builtIn(1).suggestURL("a b")->absoluteString(),
              "https://suggestqueries.google.com/complete/search?client=firefox&q=a%20b");
    // Text after the placeholder is kept, so the list parameter still follows the escaped query.
    EXPECT_EQ(builtIn(2).suggestURL("c++")->absoluteString(),
              "https://duckduckgo.com/ac/?q=c%2B%2B&type=list");
    EXPECT_FALSE(builtIn(3).suggestURL("cats"));

    // Filled with the query, this template is just "cats", which is no web address. The result
    // stays empty, unlike a search, which would go to the first engine.
    SearchEngine broken = engineWithKeyword("x", "Broken");
    broken.suggestURLTemplate = "{query}";
    EXPECT_FALSE(broken.suggestURL("cats")) << "no fallback for suggestions";
}

// A keyword counts only at the very start of the text and only when a space follows it. What
// remains is trimmed at both ends and keeps its own case and inner blanks; text without a keyword
// goes to the default engine, trimmed too.
TEST(SearchEngineTests, ResolvesKeywordsOfTheBuiltInEngines)
{
    struct Case {
        const char* text;
        std::size_t engine;
        const char* query;
        bool isKeywordOverride;
    };
    // "ddg" alone is an ordinary search for that word, but "ddg " selects engine 2 with an empty
    // query. Leading blanks or a tab after the keyword prevent the match. "googler news" does not
    // match "google", because the next character is not a space.
    const Case cases[] = {
        {"ddg cats", 2, "cats", true},
        {"DDG Cats", 2, "Cats", true},
        {"ddg   spaced  out  ", 2, "spaced  out", true},
        {"ddg", 0, "ddg", false},
        {"ddg ", 2, "", true},
        {"  ddg cats", 0, "ddg cats", false},
        {"ddg\tcats", 0, "ddg\tcats", false},
        {"googler news", 0, "googler news", false},
        {"google news", 1, "news", true},
        {"bing example.com", 3, "example.com", true},
        {"  plain words \n", 0, "plain words", false},
        {"", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchEngineQuery resolved =
            SearchEngine::resolveQuery(c.text, builtIn(0), SearchEngine::defaults());
        EXPECT_EQ(resolved.engine, builtIn(c.engine));
        EXPECT_EQ(resolved.query, c.query);
        EXPECT_EQ(resolved.isKeywordOverride, c.isKeywordOverride);
    }
}

// "g news today" begins with both keywords. Trying "g" first would search for "news today" in the
// wrong engine, so the longer keyword is tried first, and swapping the list must change nothing.
TEST(SearchEngineTests, LongerKeywordWinsWhateverTheListOrder)
{
    const SearchEngine shortKeyword = engineWithKeyword("g", "Short");
    const SearchEngine longKeyword = engineWithKeyword("g news", "Long");
    for (const auto& engines :
         {std::vector{shortKeyword, longKeyword}, std::vector{longKeyword, shortKeyword}}) {
        auto resolved = SearchEngine::resolveQuery("g news today", builtIn(0), engines);
        EXPECT_EQ(resolved.engine, longKeyword);
        EXPECT_EQ(resolved.query, "today");

        resolved = SearchEngine::resolveQuery("g weather", builtIn(0), engines);
        EXPECT_EQ(resolved.engine, shortKeyword);
        EXPECT_EQ(resolved.query, "weather");
    }
}

TEST(SearchEngineTests, KeywordsAreOrderedByTheirLengthAsStoredBlanksIncluded)
{
    // "g" padded to eight characters sorts before "g news" (six): the padding counts for
    // the order, though only the trimmed keyword is matched.
    const SearchEngine padded = engineWithKeyword("   g    ", "Padded");
    const SearchEngine longKeyword = engineWithKeyword("g news", "Long");
    for (const auto& engines :
         {std::vector{padded, longKeyword}, std::vector{longKeyword, padded}}) {
        // Both keywords fit this text, so the result shows which one was tried first: the padded
        // "g" leaves "news today", while "g news" would have left "today".
        const auto resolved = SearchEngine::resolveQuery("g news today", builtIn(0), engines);
        EXPECT_EQ(resolved.engine, padded);
        EXPECT_EQ(resolved.query, "news today");
    }
}

// Reversing the list reverses the winner, so the tie is settled by position and not by name or id.
// Sorting the keywords by length must therefore keep the order of equal ones.
TEST(SearchEngineTests, FirstListedEngineWinsBetweenEqualKeywords)
{
    const SearchEngine first = engineWithKeyword("k", "First");
    const SearchEngine second = engineWithKeyword("k", "Second");
    EXPECT_EQ(SearchEngine::resolveQuery("k x", builtIn(0), {first, second}).engine, first);
    EXPECT_EQ(SearchEngine::resolveQuery("k x", builtIn(0), {second, first}).engine, second);
}

TEST(SearchEngineTests, KeywordsAreComparedTrimmedAndLowerCasedAndEmptyOnesIgnored)
{
    const SearchEngine padded = engineWithKeyword("  WiKi ", "Padded");
    const SearchEngine blank = engineWithKeyword(" \t", "Blank");
    const std::vector engines{blank, padded};

    auto resolved = SearchEngine::resolveQuery("wiki Rome", builtIn(0), engines);
    EXPECT_EQ(resolved.engine, padded);
    EXPECT_EQ(resolved.query, "Rome");

    // The text starts with a blank, which is what an empty keyword followed by its separating
    // space would look like. If blank keywords were not skipped, this would select the blank
    // engine.
    resolved = SearchEngine::resolveQuery("  Rome", builtIn(0), engines);
    EXPECT_EQ(resolved.engine, builtIn(0));
    EXPECT_FALSE(resolved.isKeywordOverride);
}

// With an empty list the default engine's own keyword still works. Once a list is given, only the
// engines in it count, so "brave x" stays a plain query when just engine 2 is listed, although the
// default engine handles it.
TEST(SearchEngineTests, DefaultEngineKeywordCountsOnlyWhenListedOrListEmpty)
{
    auto resolved = SearchEngine::resolveQuery("brave x", builtIn(0), {});
    EXPECT_EQ(resolved.engine, builtIn(0));
    EXPECT_EQ(resolved.query, "x");
    EXPECT_TRUE(resolved.isKeywordOverride);

    resolved = SearchEngine::resolveQuery("brave x", builtIn(0), {builtIn(2)});
    EXPECT_EQ(resolved.engine, builtIn(0));
    EXPECT_EQ(resolved.query, "brave x");
    EXPECT_FALSE(resolved.isKeywordOverride);
}

TEST(SearchEngineTests, QueryIsCutByCharactersNotByLowerCasedBytes)
{
    // "İ" lower-cases to two code points ("i" and a combining dot) but stays one
    // user-perceived character; "ß" keeps its length.
    struct Case {
        const char* keyword;
        const char* text;
        const char* query;
    };
    // In UTF-8 "İST" takes 4 bytes but 5 once lower-cased. With the space, the query starts at
    // byte 5 of the typed text; an offset measured in the lowered text would be 6, in the middle
    // of the two-byte "Ö". The last row writes its accent as a separate combining mark, which
    // belongs to the letter before it.
    const Case cases[] = {
        {"İst", "İST Ölçü Ünİ", "Ölçü Ünİ"},
        {"İİ", "İİ Ölçü", "Ölçü"},
        {"straße", "STRAßE Weg", "Weg"},
        {"日本", "日本 東京", "東京"},
        {"e\u0301t", "E\u0301T Été", "Été"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchEngine engine = engineWithKeyword(c.keyword, "Local");
        const auto resolved = SearchEngine::resolveQuery(c.text, builtIn(0), {engine});
        EXPECT_EQ(resolved.engine, engine);
        EXPECT_EQ(resolved.query, c.query);
        EXPECT_TRUE(resolved.isKeywordOverride);
    }
}

// Only the start of a text is lower-cased to find a keyword: the outcome must be the one
// the whole lower-cased text gives, with letters that shrink or grow when lowered, a
// capital sigma (lowered by what follows it) and a long tail after the keyword.
TEST(SearchEngineTests, KeywordsAreFoundAtTheStartOfLongText)
{
    // Begins with the space that ends a keyword, so each text below is a possible keyword followed
    // by a long query. The sigmas near the end come far after the point where the keyword is
    // decided and must not affect it.
    const std::string tail = " " + std::string(100'000, 'Q') + " \u03A3\u03A3 end";
    struct Case {
        const char* keyword;
        std::string text;
        bool isKeyword;
    };
    // A capital sigma becomes the final form at the end of a word and the ordinary form elsewhere,
    // so two of them lower to an ordinary one followed by a final one. A cut that hid the
    // following letter or space could pick the wrong form. The Kelvin sign shrinks from three
    // bytes to one, while "İ" grows from two to three.
    const Case cases[] = {
        {"kkk", "\u212A\u212A\u212A" + tail, true},       // Kelvin signs lower to "k"
        {"\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3" + tail, true}, // final sigma
        {"\u03BF\u03B4\u03BF\u03C3", "\u039F\u0394\u039F\u03A3" + tail, false},
        {"\u03C3\u03C3", "\u03A3\u03A3" + tail, false}, // the second sigma is final
        {"\u03C3\u03C2", "\u03A3\u03A3" + tail, true},
        {"i\u0307i\u0307", "\u0130\u0130" + tail, true},
        {"wiki", "WIKI" + tail, true},
        {"wiki", "WIKIPEDIA" + tail, false},
        {"wiki", std::string(4, 'W') + "IKI" + tail, false},
        {"long keyword here", "LONG KEYWORD HERE" + tail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        const SearchEngine engine = engineWithKeyword(c.keyword, "Local");
        const auto resolved = SearchEngine::resolveQuery(c.text, builtIn(0), {engine});
        EXPECT_EQ(resolved.isKeywordOverride, c.isKeyword);
        // None of these texts has outer blanks to trim, so the query is shorter than the text
        // exactly when a keyword was cut off.
        EXPECT_EQ(resolved.query.size() < c.text.size(), c.isKeyword);
    }
}

// Typed text is a view, and what lies after it is not the text's: a text that ends where
// readable memory ends stops the process at a read past its last byte. Lengths around
// four times the longest keyword, where only the start is lowered, and one ten times that.
TEST(SearchEngineTests, ResolvingReadsNoByteBeyondTheText)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Maps two adjoining pages. The first holds the text and the second, made inaccessible below,
    // catches any read that runs past it. Protection works on whole pages, so the size is taken
    // from the system and not assumed.
    void* mapped = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* const area = static_cast<char*>(mapped);
    ASSERT_EQ(::mprotect(area + page, page, PROT_NONE), 0);
    const std::vector<SearchEngine>& engines = SearchEngine::defaults();
    // The first four texts are 28 bytes long, the fourth ending in a two-byte character; the
    // others have 27, 29, 56 and 280 bytes. The limit is thus met exactly, missed by one on either
    // side, and clearly exceeded.
    const std::vector<std::string> texts = {
        std::string(28, 'a'),
        "a%20b&c=d+e/f%3Fg%23h~%C3%BC",
        "g " + std::string(26, 'a'),
        std::string(26, 'a') + "\u00FC",
        std::string(27, 'a'),
        std::string(29, 'a'),
        std::string(56, 'a'),
        "w " + std::string(278, 'A'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A text longer than one page would start before the mapping.
        ASSERT_LE(text.size(), page);
        // Places the last byte of the text directly before the blocked page. With pages of 4096
        // bytes, a text of 28 bytes starts at offset 4068.
        char* const start = area + page - text.size();
        std::memcpy(start, text.data(), text.size());
        const std::string_view atTheEdge(start, text.size());
        // Worked out from the ordinary string, outside the guarded area, so the child process
        // below has a result to compare with.
        const SearchEngineQuery expected = SearchEngine::resolveQuery(text, engines[0], engines);
        // Runs the block in a child process, so a stray read fails this check instead of ending
        // the whole test program. Exit code 0 means the results were equal as well, and std::_Exit
        // leaves at once without running exit handlers or static destructors.
        EXPECT_EXIT(
            {
                const bool same =
                    SearchEngine::resolveQuery(atTheEdge, engines[0], engines) == expected;
                std::_Exit(same ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    ::munmap(mapped, 2 * page);
}

// The suggestion template is the only optional field: its key is written when there is a template
// and left out otherwise. The built-in engines cover both situations.
TEST(SearchEngineTests, JSONRoundTripOmitsAbsentSuggestionTemplate)
{
    for (const SearchEngine& engine : SearchEngine::defaults()) {
        SCOPED_TRACE(engine.name);
        const Json json = engine.toJSON();
        EXPECT_EQ(json.at("id"), engine.id.uuidString());
        EXPECT_EQ(json.contains("suggestURLTemplate"), engine.suggestURLTemplate.has_value());
        EXPECT_EQ(SearchEngine::fromJSON(json), engine);
    }
}

// A null suggestion template reads as absent, which is also how a missing key reads in the round
// trip above. The lower-case id still compares equal to the fourth built-in engine.
TEST(SearchEngineTests, JSONDecodingReadsLowerCaseIdsNullSuggestionsAndIgnoresUnknownKeys)
{
    const Json json = json::parse(R"({
        "id": "78154b51-d55c-44be-826f-a5469a2df30c", "name": "Bing", "keyword": "bing",
        "searchURLTemplate": "https://www.bing.com/search?q={query}",
        "suggestURLTemplate": null, "isDefault": false, "extra": [1, 2]
    })");
    EXPECT_EQ(SearchEngine::fromJSON(json), builtIn(3));
}

TEST(SearchEngineTests, JSONDecodingFailsOnMissingNullOrMistypedRequiredKeys)
{
    const Json valid = builtIn(1).toJSON();
    // The suggestion template is left out of this list because it may be missing or null.
    for (const char* key : {"id", "name", "keyword", "searchURLTemplate", "isDefault"}) {
        SCOPED_TRACE(key);
        Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(SearchEngine::fromJSON(missing), JSONDecodingError);
        Json null = valid;
        null[key] = nullptr;
        EXPECT_THROW(SearchEngine::fromJSON(null), JSONDecodingError);
        Json mistyped = valid;
        // The number 7 is wrong for every key here, since the fields are strings apart from
        // isDefault, which is a boolean. A number must not be converted to true.
        mistyped[key] = 7;
        EXPECT_THROW(SearchEngine::fromJSON(mistyped), JSONDecodingError);
    }
    Json badID = valid;
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(SearchEngine::fromJSON(badID), JSONDecodingError);
    // The outer value has to be an object; an empty array throws the same exception type as a bad
    // field.
    EXPECT_THROW(SearchEngine::fromJSON(Json::array()), JSONDecodingError);
}

TEST(SearchEngineTests, EnginesDifferingInAnyFieldAreNotEqual)
{
    // The second engine suits this test because it has a suggestion template and is not the
    // default. With an engine lacking either property, resetting the template or setting the flag
    // would change nothing and the copy would stay equal.
    const SearchEngine base = builtIn(1);
    // One copy for each field, each changed in that field alone. A new field in the engine needs
    // another copy here, or leaving it out of the comparison would go unnoticed.
    std::vector<SearchEngine> variants(6, base);
    variants[0].id = UUID();
    variants[1].name = "google";
    variants[2].keyword = "Google";
    variants[3].searchURLTemplate += " ";
    variants[4].suggestURLTemplate.reset();
    variants[5].isDefault = true;
    for (const SearchEngine& variant : variants) {
        EXPECT_NE(variant, base);
    }
}

} // namespace
} // namespace tavrin
