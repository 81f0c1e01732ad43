/*
 * Checks how SuggestionService turns typed text, open tabs, history, commands and themes into the
 * rows shown for each use case. A typical test fills a window with tabs and the fake history with
 * records, asks a newly built service for a presentation, and compares its intent, section ids and
 * row ids. The fixture shares one command bus and one fake history among the services it builds,
 * so what a test sets on the fake before a call decides what that call sees. Most presentations
 * also go through one consistency check that ties the sectioned rows to the flat list. The later
 * tests cover the flat list, very long input, and the splitting of a keyword from the query.
 */
#include "Application/SuggestionService.hpp"

#include "Application/ThemeService.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tavrin {
namespace {

// Position matters here: the expected ids such as "search-brave-page" and the subtitle "Search
// with Brave" come from this entry, so reordering the default engines breaks these tests.
const SearchEngine& brave()
{
    return SearchEngine::defaults().at(0);
}
// The engine that the typed keyword "ddg" resolves to. The search context test compares the whole
// engine with this entry, not just its keyword.
const SearchEngine& duckDuckGo()
{
    return SearchEngine::defaults().at(2);
}

// The parse result is dereferenced without a check, so pass only literals that are known to parse.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

// Builds a tab visited at a given number of seconds since 1970. That time is what the recency
// order of tab rows rests on, so tests choose it to fix the expected order. Passing std::nullopt
// gives a tab without an address.
Tab tab(const std::string& title, std::optional<std::string> address, double visited)
{
    Tab tab = Tab::fresh(address ? std::optional(url(*address)) : std::nullopt,
                         Date::fromSecondsSince1970(visited));
    tab.title = title;
    return tab;
}

// Puts all the tabs into a single group. The test for repeated rows builds its window by hand
// because it needs two groups.
BrowserWindowState windowWith(std::vector<Tab> tabs)
{
    return BrowserWindowState(UUID(), {TabGroup(std::move(tabs))});
}

// A history store that answers like the library's: records whose address or title
// holds the query ignoring case, newest first, at most `limit`. It remembers what it
// was asked, and can be told to fail.
class FakeHistory final : public HistoryReadable {
public:
    std::vector<HistoryRecord> records;
    // One (query, limit) pair per call, in call order. It grows across calls, so a loop that
    // checks it per case has to clear it first.
    std::vector<std::pair<std::string, int>> searches;
    // Makes each search throw after it has been logged, which lets a test tell a failed search
    // from one that was not made.
    bool fails = false;
    // Skips the text match but still sorts and applies the limit. Tests use it to see what the
    // service itself filters or asks for, apart from the store's own matching.
    bool matchesEverything = false;

    void add(std::int64_t id, const std::string& title, const std::string& address, double visited)
    {
        records.push_back({id, url(address), title, Date::fromSecondsSince1970(visited), 1});
    }

    std::vector<HistoryRecord> searchHistory(const std::string& query, int limit) override
    {
        // Logged before the failure check, so a throwing call still counts. The failing history
        // test relies on this when it expects exactly one search.
        searches.emplace_back(query, limit);
        if (fails) {
            throw std::runtime_error("disk I/O error");
        }
        std::vector<HistoryRecord> found;
        for (const HistoryRecord& record : records) {
            if (matchesEverything || text::containsCaseInsensitive(record.title, query) ||
                text::containsCaseInsensitive(record.url.absoluteString(), query)) {
                found.push_back(record);
            }
        }
        // A stable sort, so records with equal visit times keep the order in which they were added
        // and the expected rows stay predictable.
        std::ranges::stable_sort(
            found, [](const auto& a, const auto& b) { return a.lastVisited > b.lastVisited; });
        // With ten matches and a limit of 2 the two newest remain, and a limit of 0 leaves
        // nothing. A negative limit would turn into a huge unsigned number here and cut nothing.
        if (found.size() > static_cast<std::size_t>(limit)) {
            found.erase(found.begin() + limit, found.end());
        }
        return found;
    }
};

// Keeps shortcut overrides in a plain member, so a test can seed `stored` before it hands the
// object over to a ShortcutService.
class MemoryShortcutOverrides final : public ShortcutOverrideStoring {
public:
    ShortcutOverrideMap stored;
    ShortcutOverrideMap loadShortcutOverrides() override { return stored; }
    void saveShortcutOverrides(const ShortcutOverrideMap& overrides) override
    {
        stored = overrides;
    }
};

// Reduces rows to their ids, so that one comparison checks content, order and count together.
std::vector<std::string> ids(const std::vector<Suggestion>& rows)
{
    std::vector<std::string> result;
    for (const Suggestion& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

std::vector<std::string> sectionIDs(const SuggestionPresentation& presentation)
{
    std::vector<std::string> result;
    for (const SuggestionSection& section : presentation.sections) {
        result.push_back(section.id);
    }
    return result;
}

// Returns the first section with this id, or null when there is none. The pointer leads into the
// presentation's own vector, so the presentation must stay alive, in a named variable, for as long
// as the pointer is used.
const SuggestionSection* section(const SuggestionPresentation& presentation, const std::string& id)
{
    for (const SuggestionSection& section : presentation.sections) {
        if (section.id == id) {
            return &section;
        }
    }
    return nullptr;
}

// A section that does not exist counts as zero rows. Since a consistent presentation has no empty
// sections, zero means the section was left out.
std::size_t rowCount(const SuggestionPresentation& presentation, const std::string& sectionID)
{
    const SuggestionSection* found = section(presentation, sectionID);
    return found ? found->items.size() : 0;
}

// The numbering rules every presentation keeps.
void expectConsistent(const SuggestionPresentation& presentation)
{
    // Rebuilds the flat list by walking the sections in order. Its size before each push is the
    // index the next row must carry, so numbering runs on across section borders: after one
    // primary row and five search rows, the first tab row has index 6.
    std::vector<Suggestion> concatenated;
    for (const SuggestionSection& section : presentation.sections) {
        // A section without rows has to be dropped, not shown with a bare title.
        EXPECT_FALSE(section.items.empty()) << section.id;
        for (const SuggestionSectionItem& item : section.items) {
            EXPECT_EQ(item.index, static_cast<int>(concatenated.size())) << item.id();
            concatenated.push_back(item.suggestion);
        }
    }
    // The flat list and the sections must hold the same rows in the same order, or an index taken
    // from a section would point at a different row in the list.
    EXPECT_EQ(concatenated, presentation.suggestions);
    std::vector<std::string> all = ids(presentation.suggestions);
    // adjacent_find compares neighbours only, so the ids are sorted first to bring equal ones
    // together.
    std::ranges::sort(all);
    EXPECT_EQ(std::ranges::adjacent_find(all), all.end()) << "repeated row id";
}

// GoogleTest creates a new fixture object for each test, so neither the records nor the search log
// leak from one test into the next.
class SuggestionServiceTests : public ::testing::Test {
protected:
    CommandBus bus{Command::defaults()};
    FakeHistory history;

    // A null history store stands for a window without history, and null shortcuts make command
    // rows fall back to the catalog's bindings. The service gets pointers here, so whatever is
    // passed has to outlive it.
    SuggestionService service(HistoryReadable* historyStore,
                              const ShortcutService* shortcuts = nullptr)
    {
        return SuggestionService(bus, NavigationService{}, ThemeService::defaultThemes(), shortcuts,
                                 historyStore, SearchEngine::defaults());
    }
    // Each call builds another service on the same bus and history. Two calls in one test
    // therefore share only what those two hold, and a flag set on the fake in between is seen by
    // the second.
    SuggestionService service() { return service(&history); }
};

// With nothing typed, the address field offers the six most recent tabs while the new tab use case
// offers all eight. Neither needs the history store.
TEST_F(SuggestionServiceTests, EmptyAddressFieldListsTheMostRecentTabsAndQuickActions)
{
    std::vector<Tab> tabs;
    for (int i = 0; i < 8; ++i) {
        // Visit times rise with the index, from 1000 to 1007, so tab 7 is the most recent and the
        // expected order is the reverse of the window's order.
        tabs.push_back(tab("Tab " + std::to_string(i),
                           "https://site" + std::to_string(i) + ".test/", 1000 + i));
    }
    const BrowserWindowState window = windowWith(tabs);
    // This record is newer than every tab. If history were consulted for an empty field, it would
    // show up in the rows or in the search log.
    history.add(1, "Anything", "https://history.test/", 5000);

    const auto address =
        service().presentation("  ", window, brave(), SuggestionUseCase::addressSearch);
    EXPECT_EQ(address.intent, SuggestionIntent::empty);
    EXPECT_TRUE(address.showsQuickActions);
    EXPECT_FALSE(address.allowsRemoteSearchSuggestions);
    EXPECT_EQ(sectionIDs(address), std::vector<std::string>{"tabs"});
    EXPECT_EQ(address.sections.front().title, "Open Tabs");
    std::vector<std::string> newestSix;
    // Counts down from 7 to 2, which makes six rows. Tabs 1 and 0 are the oldest and fall outside
    // the quota.
    for (int i = 7; i >= 2; --i) {
        newestSix.push_back("tab-" + tabs[i].id.uuidString());
    }
    EXPECT_EQ(ids(address.suggestions), newestSix);
    // The store must not even be asked. Checking the rows alone would miss a search whose result
    // was thrown away.
    EXPECT_TRUE(history.searches.empty());
    expectConsistent(address);

    const auto newTab = service().presentation("", window, brave(), SuggestionUseCase::newTab);
    EXPECT_EQ(newTab.intent, SuggestionIntent::empty);
    EXPECT_TRUE(newTab.showsQuickActions);
    EXPECT_EQ(newTab.suggestions.size(), 8u);
}

// The "Open" line names the server the person typed: the port stays in it.
TEST_F(SuggestionServiceTests, OpenLineKeepsTheTypedPort)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"127.0.0.1:8080/x", "Open 127.0.0.1:8080/x"},
        {"localhost:3000", "Open localhost:3000"},
        {"https://example.com:8443/a/b?x=1", "Open example.com:8443/a/b"},
        {"https://[::1]:8443/", "Open [::1]:8443"},
        {"example.com/a", "Open example.com/a"},
    };
    const BrowserWindowState window = windowWith({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto presentation =
            service().presentation(c.text, window, brave(), SuggestionUseCase::addressSearch);
        const auto* primary = section(presentation, "primary");
        // ASSERT rather than EXPECT, because the following lines dereference the pointer and take
        // the first item.
        ASSERT_NE(primary, nullptr);
        ASSERT_FALSE(primary->items.empty());
        EXPECT_EQ(primary->items.front().suggestion.subtitle, c.line);
    }
}

// The kind of text decides the quotas. Address-like text and searches of several words get two tab
// rows and two history rows, and a search of one word gets three of each. Ten candidates on both
// sides make sure the quota is what limits the count.
TEST_F(SuggestionServiceTests, IntentQuotasAndPrimaryRowFollowTheTypedText)
{
    // Plenty of tabs and history entries that match every query below, so the quotas show.
    std::vector<Tab> tabs;
    // Each title contains all the queries used below, so the tab matching never lowers the row
    // count by itself.
    for (int i = 0; i < 10; ++i) {
        tabs.push_back(
            tab("foo-bar example.com 192.168.0.1 localhost:8080/x page " + std::to_string(i),
                "https://example.com/" + std::to_string(i), 100 + i));
    }
    // Needed because the history titles lack the word "page". Without it the "page" case would
    // find no records and its quota could not be seen.
    history.matchesEverything = true;
    for (int i = 0; i < 10; ++i) {
        history.add(i + 1, "foo-bar example.com 192.168.0.1 localhost:8080/x " + std::to_string(i),
                    "https://example.com/h" + std::to_string(i), 500 + i);
    }
    const BrowserWindowState window = windowWith(tabs);

    // `historySearch` is the one call the store should receive, with the query after trimming and
    // after removing a keyword. `primary` is compared as a whole row, so each of its fields
    // counts.
    struct Case {
        const char* text;
        SuggestionIntent intent;
        std::vector<std::string> sections;
        std::size_t tabRows;
        std::pair<std::string, int> historySearch;
        std::optional<Suggestion> primary;
    };
    // The primary row's address shows the scheme that was filled in: https for "example.com", but
    // http for localhost and for a bare IP address. The blanks around " localhost:8080/x " are
    // gone from the id, the title and the history query alike.
    const Case cases[] = {
        {"example.com",
         SuggestionIntent::urlLike,
         {"primary", "tabs", "history"},
         2,
         {"example.com", 2},
         Suggestion{"open-url-https://example.com", "example.com", "Open example.com",
                    SuggestionKind::search, BrowserCommandID::navigate, std::nullopt,
                    url("https://example.com")}},
        {" localhost:8080/x ",
         SuggestionIntent::urlLike,
         {"primary", "tabs", "history"},
         2,
         {"localhost:8080/x", 2},
         Suggestion{"open-url-http://localhost:8080/x", "localhost:8080/x", "Open localhost:8080/x",
                    SuggestionKind::search, BrowserCommandID::navigate, std::nullopt,
                    url("http://localhost:8080/x")}},
        {"192.168.0.1",
         SuggestionIntent::urlLike,
         {"primary", "tabs", "history"},
         2,
         {"192.168.0.1", 2},
         Suggestion{"open-url-http://192.168.0.1", "192.168.0.1", "Open 192.168.0.1",
                    SuggestionKind::search, BrowserCommandID::navigate, std::nullopt,
                    url("http://192.168.0.1")}},
        {"page",
         SuggestionIntent::search,
         {"primary", "tabs", "history"},
         3,
         {"page", 3},
         Suggestion{"search-brave-page", "page", "Search with Brave", SuggestionKind::search,
                    BrowserCommandID::navigate, std::nullopt,
                    url("https://search.brave.com/search?q=page")}},
        // No dot, so no address: a search of two words, with the lower quotas.
        {"foo-bar",
         SuggestionIntent::search,
         {"primary", "tabs", "history"},
         2,
         {"foo-bar", 2},
         Suggestion{"search-brave-foo-bar", "foo-bar", "Search with Brave", SuggestionKind::search,
                    BrowserCommandID::navigate, std::nullopt,
                    url("https://search.brave.com/search?q=foo-bar")}},
        // A keyword makes the rest a search on that engine, even when it looks like an
        // address; tabs and history are matched on the text after the keyword.
        {"ddg example.com",
         SuggestionIntent::search,
         {"primary", "tabs", "history"},
         2,
         {"example.com", 2},
         Suggestion{"search-ddg-example.com", "example.com", "Search with DuckDuckGo",
                    SuggestionKind::search, BrowserCommandID::navigate, std::nullopt,
                    url("https://duckduckgo.com/?q=example.com")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The fake keeps logging across cases, and the check below expects exactly one search per
        // presentation.
        history.searches.clear();
        const auto presentation =
            service().presentation(c.text, window, brave(), SuggestionUseCase::addressSearch);
        EXPECT_EQ(presentation.intent, c.intent);
        EXPECT_EQ(sectionIDs(presentation), c.sections);
        EXPECT_EQ(rowCount(presentation, "tabs"), c.tabRows);
        // Checks that the service asks once, with the cleaned text, and passes the row quota as
        // the limit instead of fetching more.
        EXPECT_EQ(history.searches, (std::vector<std::pair<std::string, int>>{c.historySearch}));
        // Remote phrases are allowed for searches and refused for addresses, so text that looks
        // like an address is not offered for a remote lookup.
        EXPECT_EQ(presentation.allowsRemoteSearchSuggestions, c.intent == SuggestionIntent::search);
        EXPECT_FALSE(presentation.showsQuickActions);
        ASSERT_NE(section(presentation, "primary"), nullptr);
        EXPECT_EQ(section(presentation, "primary")->title,
                  c.intent == SuggestionIntent::urlLike ? "Open" : "Search");
        EXPECT_EQ(section(presentation, "primary")->items.front().suggestion, c.primary);
        expectConsistent(presentation);
    }
}

// "ddg " picks an engine but leaves nothing to search for. The intent is still a search, yet there
// is no primary row and no history lookup, and the tabs get the six rows of an empty field.
TEST_F(SuggestionServiceTests, AKeywordAloneGivesNoPrimaryRowAndTheEmptyQuotas)
{
    std::vector<Tab> tabs;
    for (int i = 0; i < 8; ++i) {
        tabs.push_back(
            tab("Tab " + std::to_string(i), "https://t" + std::to_string(i) + ".test/", i));
    }
    const auto presentation =
        service().presentation("ddg ", windowWith(tabs), brave(), SuggestionUseCase::addressSearch);
    EXPECT_EQ(presentation.intent, SuggestionIntent::search);
    EXPECT_EQ(sectionIDs(presentation), std::vector<std::string>{"tabs"});
    EXPECT_EQ(presentation.suggestions.size(), 6u);
    EXPECT_TRUE(history.searches.empty());
}

TEST_F(SuggestionServiceTests, RecognisesAddressLikeInput)
{
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"example.com", true},
        {"  example.com/path?q=1  ", true},
        {"HTTPS://x", true},
        {"ftp://files", true},
        {"file:///tmp/a", true},
        {"localhost", true},
        {"LOCALHOST:3000/a", true},
        {"localhost:x", false},
        {"192.168.0.1", true},
        {"10.0.0.1:8080/admin", true},
        {"1.2.3", false},
        {"foo-bar", false},
        {"example.com and more", false},
        {"http://a b", false},
        {"", false},
        {"   ", false},
        {"a.b", false},
        {"münchen.de", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SuggestionService::isURLLikeInput(c.text), c.expected);
    }
}

// Punctuation becomes a word break, runs of breaks collapse into one space, and lower-casing
// reaches beyond ASCII, so "ÉCOLE:été" gives "école été" and two tokens. Text made only of
// punctuation gives an empty string and zero tokens. The token count matters elsewhere, since
// searches of one word and of several words get different quotas.
TEST_F(SuggestionServiceTests, NormalizesSearchTextIntoWords)
{
    struct Case {
        const char* text;
        const char* normalized;
        int tokens;
    };
    const Case cases[] = {
        {"Foo-Bar, baz", "foo bar baz", 3},
        {"  --  ", "", 0},
        {"example.com/a_b", "example com a b", 4},
        {"Straße 42", "straße 42", 2},
        {"ÉCOLE:été", "école été", 2},
        {"東京 タワー", "東京 タワー", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SuggestionService::normalizedSearchText(c.text), c.normalized);
        EXPECT_EQ(SuggestionService::tokenCount(c.text), c.tokens);
    }
}

// The phrase filter is the service's own and works on normalized text: "Foo-Bar release notes"
// becomes "foo bar release notes", which holds "foo bar".
TEST_F(SuggestionServiceTests, SeveralWordsKeepOnlyLocalRowsHoldingThePhrase)
{
    // A store that matches loosely: the service still shows only rows that hold the
    // typed words in order, once punctuation is ignored.
    history.matchesEverything = true;
    history.add(1, "Foo-Bar release notes", "https://one.test/", 30);
    // Has both words, but in the wrong order, so it must be filtered out even though the store
    // returns it.
    history.add(2, "Bar foo", "https://two.test/", 20);
    history.add(3, "Something else", "https://three.test/bar/foo", 10);
    const auto presentation = service().presentation("foo bar", windowWith({}), brave(),
                                                     SuggestionUseCase::addressSearch);
    ASSERT_NE(section(presentation, "history"), nullptr);
    EXPECT_EQ(ids(presentation.suggestions),
              (std::vector<std::string>{"search-brave-foo bar", "history-1"}));

    // One word: no such filtering.
    const auto oneWord =
        service().presentation("foo", windowWith({}), brave(), SuggestionUseCase::addressSearch);
    // All three records come back, including the two that lack the phrase, which shows that the
    // filter depends on the number of words typed.
    EXPECT_EQ(rowCount(oneWord, "history"), 3u);
}

// Matching ignores case and looks at the title and the address. Rows are ordered by last visit,
// and tabs with the same visit time keep the order they have in the list.
TEST_F(SuggestionServiceTests, TabsMatchTitleOrAddressAndTiesKeepTheirOrder)
{
    // The most recently visited tab of all, but without "guide" anywhere, so its absence from the
    // first result shows that recency does not replace matching.
    const Tab noAddress = tab("Switch board", std::nullopt, 50);
    const Tab older = tab("Docs", "https://docs.test/Guide", 10);
    const Tab tieA = tab("Guide A", "https://a.test/", 20);
    const Tab tieB = tab("guide b", "https://b.test/", 20);
    const Tab newest = tab("Other", "https://other.test/guide", 30);
    const std::vector<Tab> tabs{noAddress, older, tieA, tieB, newest};

    // The visit times 30, 20, 20, 10 give the expected order. The two tabs at 20 are the tie, and
    // the newest and oldest tabs match by address only.
    const auto rows = service().tabSuggestions("GUIDE", tabs, 10);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{
                             "tab-" + newest.id.uuidString(), "tab-" + tieA.id.uuidString(),
                             "tab-" + tieB.id.uuidString(), "tab-" + older.id.uuidString()}));
    EXPECT_EQ(service().tabSuggestions("guide", tabs, 2).size(), 2u);
    // A limit of zero means no rows, not an unlimited list.
    EXPECT_TRUE(service().tabSuggestions("guide", tabs, 0).empty());

    // A tab without an address says so and is found by its title alone.
    const auto switchRows = service().tabSuggestions("switch", tabs, 10);
    ASSERT_EQ(switchRows.size(), 1u);
    EXPECT_EQ(switchRows.front(), (Suggestion{.id = "tab-" + noAddress.id.uuidString(),
                                              .title = "Switch board",
                                              .subtitle = "Switch to tab",
                                              .kind = SuggestionKind::tab,
                                              .commandID = BrowserCommandID::focusAddressBar,
                                              .tabID = noAddress.id}));
    // "to tab" occurs in the displayed text "Switch to tab" only. Finding nothing shows that this
    // substitute subtitle is not searched.
    EXPECT_TRUE(service().tabSuggestions("to tab", tabs, 10).empty());

    Tab withIcon = tab("Icon", "https://icon.test/", 1);
    withIcon.faviconURL = url("https://icon.test/favicon.ico");
    // An empty query matches the tab. Plain `auto` copies the row, which is needed because the
    // returned vector is a temporary that is gone after this statement.
    const auto iconRow = service().tabSuggestions("", {withIcon}, 1).front();
    EXPECT_EQ(iconRow.url, withIcon.url);
    EXPECT_EQ(iconRow.faviconURL, withIcon.faviconURL);
    EXPECT_EQ(iconRow.subtitle, "https://icon.test/");
}

// The quotas add up to the full list: 1 primary row, 5 remote phrases, 3 tabs and 3 history
// entries make 12.
TEST_F(SuggestionServiceTests, AOneWordSearchFillsAllTwelveRowsAcrossFourSections)
{
    std::vector<Tab> tabs;
    // Four tabs, and four records below, are one more than each quota of three, so the cut is
    // exercised in both sections.
    for (int i = 0; i < 4; ++i) {
        tabs.push_back(
            tab("rust " + std::to_string(i), "https://tab" + std::to_string(i) + ".test/", i));
    }
    for (int i = 0; i < 4; ++i) {
        history.add(i + 1, "rust " + std::to_string(i),
                    "https://hist" + std::to_string(i) + ".test/", i);
    }
    // Six phrases for five places. None equals the typed text, so the quota is the reason one of
    // them is missing.
    const std::vector<std::string> phrases{"rust lang", "rust book",     "rust game",
                                           "rustup",    "rust analyzer", "rust embedded"};
    // The std::nullopt takes the place of an explicit tab list, so the tabs come from the window.
    const auto presentation = service().presentation(
        "rust", windowWith(tabs), brave(), SuggestionUseCase::addressSearch, std::nullopt, phrases);

    EXPECT_EQ(sectionIDs(presentation),
              (std::vector<std::string>{"primary", "search", "tabs", "history"}));
    EXPECT_EQ(presentation.suggestions.size(), 12u);
    EXPECT_EQ(rowCount(presentation, "primary"), 1u);
    EXPECT_EQ(rowCount(presentation, "search"), 5u);
    EXPECT_EQ(rowCount(presentation, "tabs"), 3u);
    EXPECT_EQ(rowCount(presentation, "history"), 3u);
    EXPECT_EQ(section(presentation, "search")->title, "Suggestions");
    // Indexes start at zero and run through all the sections, so the twelfth row carries 11.
    EXPECT_EQ(presentation.sections.back().items.back().index, 11);
    expectConsistent(presentation);
}

// Phrases are trimmed, and blank ones, repeats and the typed text itself are dropped before the
// limit of five applies. "TOM" goes because it equals "tom" apart from case, and the second "tom &
// jerry" because the trimmed first one is already there. "tom d" would be the sixth row and is
// cut.
TEST_F(SuggestionServiceTests, RemotePhrasesAreCleanedAndSearchTheirOwnText)
{
    const std::vector<std::string> phrases{"  tom & jerry  ", "TOM",     "",      "   ",
                                           "tom & jerry",     "tom=1+1", "tom a", "tom b",
                                           "tom c",           "tom d"};
    const auto rows =
        service().enrichedSearchSuggestions(phrases, " tom ", brave(), SuggestionOptions::search);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"search-brave-tom & jerry",
                                                   "search-brave-tom=1+1", "search-brave-tom a",
                                                   "search-brave-tom b", "search-brave-tom c"}));
    // The ampersand has to be encoded as %26. Left bare it would end the query value, and the
    // engine would search for "tom " alone.
    EXPECT_EQ(rows[0],
              (Suggestion{.id = "search-brave-tom & jerry",
                          .title = "tom & jerry",
                          .subtitle = "Search with Brave",
                          .kind = SuggestionKind::search,
                          .commandID = BrowserCommandID::navigate,
                          .url = url("https://search.brave.com/search?q=tom%20%26%20jerry")}));
    // "=" and "+" stay inside the one query value.
    EXPECT_EQ(rows[1].url->absoluteString(), "https://search.brave.com/search?q=tom%3D1%2B1");

    // A keyword picks the engine of the rows, and the phrase equal to the rest is dropped.
    const auto keywordRows = service().enrichedSearchSuggestions(
        {"Cats", "cats meme"}, "ddg cats", brave(), SuggestionOptions::search);
    // "Cats" is compared with "cats", the text after the keyword, and not with the whole "ddg
    // cats". Only then is it recognised as a repeat of what was typed.
    EXPECT_EQ(ids(keywordRows), std::vector<std::string>{"search-ddg-cats meme"});
    EXPECT_EQ(keywordRows[0].subtitle, "Search with DuckDuckGo");

    // The same phrases with the palette's options give no rows, so the options decide whether
    // remote phrases are used at all.
    EXPECT_TRUE(
        service()
            .enrichedSearchSuggestions(phrases, "tom", brave(), SuggestionOptions::commandPalette)
            .empty());
}

// Phrases handed over with address-like text are ignored. This matters when an answer for an
// earlier search arrives after the text has turned into an address.
TEST_F(SuggestionServiceTests, RemotePhrasesShowOnlyForSearches)
{
    const std::vector<std::string> phrases{"example.com login"};
    const auto address =
        service().presentation("example.com", windowWith({}), brave(),
                               SuggestionUseCase::addressSearch, std::nullopt, phrases);
    EXPECT_EQ(section(address, "search"), nullptr);
    const auto search =
        service().presentation("example", windowWith({}), brave(), SuggestionUseCase::addressSearch,
                               std::nullopt, {"example sentences"});
    EXPECT_EQ(rowCount(search, "search"), 1u);
    // The first pass, before the phrases arrive, has no suggestion section at all.
    const auto firstPass = service().presentation("example", windowWith({}), brave(),
                                                  SuggestionUseCase::addressSearch);
    EXPECT_EQ(sectionIDs(firstPass), std::vector<std::string>{"primary"});
    // The flag does not depend on phrases being present, so a caller can read it from this first
    // result to decide whether to fetch them.
    EXPECT_TRUE(firstPass.allowsRemoteSearchSuggestions);
}

// Repeats are recognised by row id. The "tab-" and "history-" prefixes keep the two ids apart, so
// the same page stays available both as an open tab and as a history entry.
TEST_F(SuggestionServiceTests, APageOpenInATabAndInHistoryGivesTwoRows)
{
    const Tab open = tab("Kernel news", "https://lwn.test/", 10);
    history.add(7, "Kernel news", "https://lwn.test/", 5);
    const auto presentation = service().presentation("kernel", windowWith({open}), brave(),
                                                     SuggestionUseCase::addressSearch);
    EXPECT_EQ(ids(presentation.suggestions),
              (std::vector<std::string>{"search-brave-kernel", "tab-" + open.id.uuidString(),
                                        "history-7"}));
    // Index 2 follows from the order checked above: the primary row, the tab, then the history
    // entry.
    EXPECT_EQ(presentation.suggestions[2], (Suggestion{.id = "history-7",
                                                       .title = "Kernel news",
                                                       .subtitle = "https://lwn.test/",
                                                       .kind = SuggestionKind::history,
                                                       .commandID = BrowserCommandID::navigate,
                                                       .url = url("https://lwn.test/")}));
}

// Having no store and having a store that throws lead to the same result: the history section is
// left out, the other sections remain, and the error does not reach the caller.
TEST_F(SuggestionServiceTests, WithoutAWorkingHistoryThereAreNoHistoryRows)
{
    const Tab open = tab("News", "https://news.test/", 10);
    history.add(1, "News", "https://news.test/old", 5);

    const auto privateWindow = service(nullptr).presentation("news", windowWith({open}), brave(),
                                                             SuggestionUseCase::addressSearch);
    EXPECT_EQ(sectionIDs(privateWindow), (std::vector<std::string>{"primary", "tabs"}));

    history.fails = true;
    const auto failing = service().presentation("news", windowWith({open}), brave(),
                                                SuggestionUseCase::addressSearch);
    EXPECT_EQ(sectionIDs(failing), (std::vector<std::string>{"primary", "tabs"}));
    // Exactly one call was logged. The service without a store could not reach the fake, and the
    // failing search was not tried again.
    EXPECT_EQ(history.searches.size(), 1u);
}

// When a tab list is passed, it replaces the window's tabs, so "Own" does not appear. The second
// `a` is dropped and the first keeps its place.
TEST_F(SuggestionServiceTests, TabSwitcherListsTheGivenTabsWithoutRepeats)
{
    const Tab a = tab("Alpha", "https://a.test/", 3);
    const Tab b = tab("Beta", "https://b.test/", 2);
    const Tab own = tab("Own", "https://own.test/", 1);
    const auto presentation = service().presentation(
        "", windowWith({own}), brave(), SuggestionUseCase::tabSwitcher, std::vector<Tab>{a, b, a});
    EXPECT_EQ(presentation.intent, SuggestionIntent::tab);
    EXPECT_FALSE(presentation.showsQuickActions);
    EXPECT_FALSE(presentation.allowsRemoteSearchSuggestions);
    EXPECT_EQ(ids(presentation.suggestions),
              (std::vector<std::string>{"tab-" + a.id.uuidString(), "tab-" + b.id.uuidString()}));
    expectConsistent(presentation);

    // Sixty tabs with the same title and address still give 50 rows, so repeats are judged by tab
    // id and not by content, and 50 is the switcher's limit.
    std::vector<Tab> many;
    for (int i = 0; i < 60; ++i) {
        many.push_back(tab("T", "https://t.test/", i));
    }
    const auto limited =
        service().presentation("t", windowWith(many), brave(), SuggestionUseCase::tabSwitcher);
    EXPECT_EQ(limited.suggestions.size(), 50u);
}

// With nothing typed, the palette shows each default command once and applies no quota. Commands
// are grouped by category, and the section id is "command-" followed by the category's raw value.
TEST_F(SuggestionServiceTests, CommandPaletteGroupsEveryCommandByCategory)
{
    const auto presentation =
        service().presentation("", windowWith({}), brave(), SuggestionUseCase::commands);
    EXPECT_EQ(presentation.intent, SuggestionIntent::empty);
    EXPECT_TRUE(presentation.showsQuickActions);
    EXPECT_FALSE(presentation.allowsRemoteSearchSuggestions);
    EXPECT_EQ(presentation.suggestions.size(), Command::defaults().size());
    // The order of the sections is part of the expectation. A new category, or one that is moved,
    // has to be reflected in this list.
    EXPECT_EQ(sectionIDs(presentation),
              (std::vector<std::string>{"command-navigation", "command-tabs", "command-layout",
                                        "command-privacy", "command-appearance", "command-settings",
                                        "command-terminal"}));
    for (const SuggestionSection& section : presentation.sections) {
        SCOPED_TRACE(section.id);
        EXPECT_EQ(section.role, SuggestionSectionRole::commands);
        for (const SuggestionSectionItem& item : section.items) {
            // Looks the command up again through the row's id and checks the section against the
            // command's own category. A command filed under the wrong heading would otherwise go
            // unnoticed, because the totals would still agree.
            const Command& command = Command::defaultCommand(*item.suggestion.commandID);
            EXPECT_EQ(section.id, "command-" + std::string(rawValue(command.category)));
            EXPECT_EQ(section.title, displayTitle(command.category));
        }
    }
    expectConsistent(presentation);

    const auto newWindow =
        std::ranges::find(presentation.suggestions, "command-newWindow", &Suggestion::id);
    ASSERT_NE(newWindow, presentation.suggestions.end());
    const Command& newWindowCommand = Command::defaultCommand(BrowserCommandID::newWindow);
    EXPECT_EQ(newWindow->kind, SuggestionKind::command);
    EXPECT_EQ(newWindow->commandID, BrowserCommandID::newWindow);
    EXPECT_EQ(newWindow->title, newWindowCommand.title);
    EXPECT_EQ(newWindow->subtitle, newWindowCommand.subtitle);
}

// The word "theme" adds a section with all the themes after the command sections. The blanks
// around it show that the text is trimmed first.
TEST_F(SuggestionServiceTests, TypingThemeInThePaletteAddsEveryThemeLast)
{
    const auto presentation =
        service().presentation(" theme ", windowWith({}), brave(), SuggestionUseCase::commands);
    EXPECT_EQ(presentation.intent, SuggestionIntent::command);
    // Calling back() on an empty vector is undefined, so the test has to stop here if there are no
    // sections.
    ASSERT_FALSE(presentation.sections.empty());
    const SuggestionSection& themes = presentation.sections.back();
    EXPECT_EQ(themes.id, "themes");
    EXPECT_EQ(themes.role, SuggestionSectionRole::themes);
    EXPECT_EQ(themes.title, "Themes");
    ASSERT_EQ(themes.items.size(), 2u);
    EXPECT_EQ(themes.items[0].suggestion, (Suggestion{.id = "theme-dark",
                                                      .title = "Dark",
                                                      .subtitle = "Change color theme",
                                                      .kind = SuggestionKind::theme,
                                                      .commandID = BrowserCommandID::changeTheme,
                                                      .themeID = "dark"}));
    EXPECT_EQ(themes.items[1].suggestion.id, "theme-light");
    expectConsistent(presentation);

    // "color" and "Schema" bring up the themes as well, while "reload" serves as the
    // counterexample.
    for (const char* text : {"color", "Schema", "reload"}) {
        SCOPED_TRACE(text);
        const auto other =
            service().presentation(text, windowWith({}), brave(), SuggestionUseCase::commands);
        // The conversion to std::string makes this compare the characters. Two `const char*`
        // values would be compared by address.
        EXPECT_EQ(section(other, "themes") != nullptr, std::string(text) != "reload");
    }
}

// In the palette a theme name counts from three letters on: "lig" offers Light and "li" offers
// nothing. In "light theme" the general word "theme" wins over the name, so both themes are
// offered.
TEST_F(SuggestionServiceTests, ATypedThemeNameOffersThatThemeAmongTheCommands)
{
    struct Case {
        std::string typed;
        std::vector<std::string> themes;
    };
    const std::vector<Case> cases{
        {"light", {"theme-light"}},
        {"Dark", {"theme-dark"}},
        {"dark mode", {"theme-dark"}},
        {"lig", {"theme-light"}},
        {"li", {}},
        {"reload", {}},
        {"light theme", {"theme-dark", "theme-light"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto presentation =
            service().presentation(c.typed, windowWith({}), brave(), SuggestionUseCase::commands);
        // Stays empty when there is no themes section, which is what the cases with an empty list
        // expect.
        std::vector<std::string> offered;
        if (const SuggestionSection* themes = section(presentation, "themes")) {
            for (const SuggestionSectionItem& item : themes->items) {
                offered.push_back(item.suggestion.id);
            }
        }
        EXPECT_EQ(offered, c.themes);
        expectConsistent(presentation);
    }
}

// What ↓ and Return run after a word is typed into Ctrl+K: the first row of the list.
// A command whose title holds the typed words comes before one that matches only by its
// subtitle or keywords, and a command that closes tabs never comes first for a word its
// title does not hold.
TEST_F(SuggestionServiceTests, ThePalettesFirstRowIsTheCommandTheTypedWordsName)
{
    struct Case {
        std::string typed;
        std::string firstRow;
    };
    // Each entry fixes the row that Return would run. "light" leads to a theme and not a command,
    // since no command comes ahead of it for that word.
    const std::vector<Case> cases{
        // The examples the README gives.
        {"toggle sidebar", "command-toggleLeftSidebar"},
        // Every split command's title holds "split"; the best scored leads.
        {"split", "command-splitTabLeft"},
        {"light", "theme-light"},
        {"theme", "command-changeTheme"},
        // Words that many rows hold.
        // "close" merges the split back, which closes no tab; the rows that close tabs
        // are weighed by their titles alone.
        {"close", "command-closeSplit"},
        {"close tab", "command-closeTab"},
        {"tab", "command-newTab"},
        {"pane", "command-toggleRightPanel"},
        {"group", "command-focusGroup1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto presentation =
            service().presentation(c.typed, windowWith({}), brave(), SuggestionUseCase::commands);
        ASSERT_FALSE(presentation.suggestions.empty());
        EXPECT_EQ(presentation.suggestions.front().id, c.firstRow);
        expectConsistent(presentation);
    }

    // Every word of every command's fields: the first row's title holds the word whenever
    // some row's does, and a row that closes tabs is first for a word its title lacks
    // only when nothing else matches ("remove" finds Close Tab alone).
    const std::vector<BrowserCommandID> closesTabs{
        BrowserCommandID::closeTab, BrowserCommandID::closeOtherTabsInGroup,
        BrowserCommandID::closeTabsToRight, BrowserCommandID::closeActiveTerminal};
    // A set, so a word shared by several commands is tried once, and in the same order on each
    // run.
    std::set<std::string> words;
    for (const Command& command : Command::defaults()) {
        for (const std::string& field : {command.title, command.subtitle}) {
            for (std::string& word : CommandBus::tokens(field)) {
                words.insert(std::move(word));
            }
        }
        for (const std::string& keyword : command.keywords) {
            for (std::string& word : CommandBus::tokens(keyword)) {
                words.insert(std::move(word));
            }
        }
    }
    // Uses the title in the form CommandBus normalizes it to. A substring is enough, so "tab"
    // counts as held by a title with "tabs" in it.
    const auto titleHolds = [](const Suggestion& row, const std::string& word) {
        return CommandBus::normalized(row.title).find(word) != std::string::npos;
    };
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        const auto presentation =
            service().presentation(word, windowWith({}), brave(), SuggestionUseCase::commands);
        // Each word was taken from some command's own title, subtitle or keywords, so at least
        // that command has to match.
        ASSERT_FALSE(presentation.suggestions.empty());
        const Suggestion& first = presentation.suggestions.front();
        // The first row is among the rows searched, so the equality below can fail in one way
        // only: some other row's title holds the word and the first row's does not.
        const bool someTitleHolds = std::ranges::any_of(
            presentation.suggestions, [&](const Suggestion& row) { return titleHolds(row, word); });
        EXPECT_EQ(titleHolds(first, word), someTitleHolds) << "first row: " << first.title;
        // Theme rows carry a command too, so the check goes by command id. The optional is tested
        // before it is dereferenced.
        const auto closes = [&](const Suggestion& row) {
            return row.commandID &&
                   std::ranges::find(closesTabs, *row.commandID) != closesTabs.end();
        };
        // A row that closes tabs may lead without a matching title only if all the offered rows
        // close tabs, so that nothing less drastic was available.
        if (closes(first) && !titleHolds(first, word)) {
            EXPECT_TRUE(std::ranges::all_of(presentation.suggestions, closes))
                << "first row closes tabs: " << first.title;
        }
    }
}

TEST_F(SuggestionServiceTests, CommandRowsShowTheShortcutInForce)
{
    // Returns the text "missing" when the row itself is absent. Without it, a lost row would look
    // the same as a command without a shortcut, and the last check below could pass for the wrong
    // reason.
    const auto shortcutOf = [&](const SuggestionService& service, const std::string& id) {
        const auto presentation =
            service.presentation("", windowWith({}), brave(), SuggestionUseCase::commands);
        const auto found = std::ranges::find(presentation.suggestions, id, &Suggestion::id);
        return found == presentation.suggestions.end() ? std::optional<std::string>("missing")
                                                       : found->shortcutText;
    };
    // Without a shortcut service the catalog's default binding is shown.
    EXPECT_EQ(shortcutOf(service(), "command-newTab"),
              ShortcutCatalog::displayText(BrowserCommandID::newTab));
    // The comparison above would also hold if both sides were empty, so this makes sure there
    // really is a default binding to show.
    ASSERT_TRUE(shortcutOf(service(), "command-newTab").has_value());

    // The override has to be stored before the move below, which gives the object to the
    // ShortcutService and leaves this pointer null.
    auto overrides = std::make_unique<MemoryShortcutOverrides>();
    // Overrides are keyed by the shortcut's id, "new-tab", which is spelled differently from the
    // command's "newTab" in the row id.
    overrides->stored["new-tab"] =
        ShortcutBinding("y", {ShortcutModifier::command, ShortcutModifier::shift});
    const ShortcutService shortcuts(std::move(overrides), ShortcutCatalog::allShortcuts());
    EXPECT_EQ(
        shortcutOf(service(&history, &shortcuts), "command-newTab"),
        ShortcutBinding("y", {ShortcutModifier::command, ShortcutModifier::shift}).displayText());

    // A command that no shortcut runs has no shortcut text.
    const auto withoutShortcut = ShortcutCatalog::commandsWithoutShortcuts();
    // The catalog may have a shortcut for each command, and then there is nothing to check and
    // front() would be invalid.
    if (!withoutShortcut.empty()) {
        EXPECT_EQ(
            shortcutOf(service(), "command-" + std::string(rawValue(withoutShortcut.front().id))),
            std::nullopt);
    }
}

// The word "theme" is not treated as part of a name: "dark theme" filters by "dark", and "THEME"
// alone filters nothing. Unlike in the palette, two letters are enough here, so "li" finds Light.
TEST_F(SuggestionServiceTests, ThemePickerFiltersByName)
{
    struct Case {
        const char* text;
        SuggestionIntent intent;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"", SuggestionIntent::empty, {"theme-dark", "theme-light"}},
        {"dark theme", SuggestionIntent::theme, {"theme-dark"}},
        {"Dark", SuggestionIntent::theme, {"theme-dark"}},
        {"THEME", SuggestionIntent::theme, {"theme-dark", "theme-light"}},
        {"li", SuggestionIntent::theme, {"theme-light"}},
        {"solarized", SuggestionIntent::theme, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto presentation =
            service().presentation(c.text, windowWith({}), brave(), SuggestionUseCase::themes);
        EXPECT_EQ(presentation.intent, c.intent);
        EXPECT_FALSE(presentation.showsQuickActions);
        EXPECT_EQ(ids(presentation.suggestions), c.rows);
        // No match means no section at all, while the intent stays `theme`.
        EXPECT_EQ(presentation.sections.empty(), c.rows.empty());
        expectConsistent(presentation);
    }
}

// The flat list has its own order: tabs, then history, then the search row, whereas a presentation
// starts with the search. For "color theme" it also puts the themes before the commands, the
// reverse of the sectioned palette.
TEST_F(SuggestionServiceTests, FlatListFollowsItsOptions)
{
    const Tab open = tab("Theme park", "https://park.test/", 10);
    history.add(4, "Theme park tickets", "https://tickets.test/", 5);
    const BrowserWindowState window = windowWith({open});
    const std::string tabID = "tab-" + open.id.uuidString();

    struct Case {
        const char* name;
        const char* text;
        SuggestionOptions options;
        std::vector<std::string> rows;
    };
    // In the "limit" case the 2 caps the whole list. The tab and the history entry use it up, and
    // the search row that ends the first case is cut.
    const Case cases[] = {
        {"search",
         "theme park",
         SuggestionOptions::search,
         {tabID, "history-4", "search-brave-theme park"}},
        {"new tab without a query", "", SuggestionOptions::newTab(false), {tabID}},
        {"tab switcher", "park", SuggestionOptions::tabSwitcher, {tabID}},
        {"limit", "theme park", {true, true, true, false, false, 2, 6, 5}, {tabID, "history-4"}},
        {"themes before commands",
         "color theme",
         SuggestionOptions::commandPalette,
         {"theme-dark", "theme-light", "command-changeTheme"}},
        {"keyword",
         "ddg theme park",
         SuggestionOptions::search,
         {tabID, "history-4", "search-ddg-theme park"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(service().suggestions(c.text, window, brave(), c.options)), c.rows);
    }

    // Repeated rows are kept once.
    const BrowserWindowState twice(UUID(), {TabGroup({open}), TabGroup({open})});
    // The same tab sits in both groups and gives the same row id twice, so one row remains.
    EXPECT_EQ(ids(service().suggestions("park", twice, brave(), SuggestionOptions::tabSwitcher)),
              std::vector<std::string>{tabID});
}

// The typed text is checked, trimmed and resolved once per refresh: for long pasted text,
// broken bytes and keywords alike the primary row is what the straightforward computation
// over the whole text gives, byte for byte, and the query worked out once gives the
// presentation the text gives.
TEST_F(SuggestionServiceTests, ALongPasteGivesThePrimaryRowOfTheWholeText)
{
    // Adds whole pieces until the text reaches 50,000 bytes, so it may run over by less than one
    // piece and does not end in the middle of one.
    const auto repeated = [](std::string_view start, std::string_view piece) {
        std::string text(start);
        while (text.size() < 50'000) {
            text += piece;
        }
        return text;
    };
    // `opened` selects the check: empty means a search row, "-" means the trimmed text is already
    // the full address, and anything else is the prefix to put before it.
    struct Case {
        std::string typed;
        SuggestionIntent intent;
        std::string opened; // what the row opens, when not a search: before the trimmed text
    };
    const std::vector<Case> cases{
        {repeated(" ", "\u00e9t\u00e9 "), SuggestionIntent::search, ""},
        // A blank after a prepended mark is no white space of its own: the parser opens it.
        {repeated("example.com/", "\u0600 "), SuggestionIntent::search, "https://"},
        {repeated("", "word ") + "\n", SuggestionIntent::search, ""},
        {repeated("ddg ", "Caf\u00c9 "), SuggestionIntent::search, ""},
        {repeated("broken \xff", "\xe2\x82 x "), SuggestionIntent::search, ""},
        {repeated("https://example.com/", "abcdefgh/"), SuggestionIntent::urlLike, "-"},
    };
    // Works out the expected destination from the whole text, independently of the service's own
    // query object.
    const NavigationService navigation;
    for (const Case& c : cases) {
        // The start of the text is enough to recognise the case, and it keeps 50,000 bytes out of
        // each failure message.
        SCOPED_TRACE(c.typed.substr(0, 24));
        const SuggestionPresentation presentation =
            service().presentation(c.typed, windowWith({}), brave(), SuggestionUseCase::addressSearch);
        expectConsistent(presentation);
        EXPECT_EQ(presentation.intent, c.intent);
        ASSERT_FALSE(presentation.suggestions.empty());
        const Suggestion& primary = presentation.suggestions.front();

        const std::string trimmed = text::trimmed(c.typed);
        const SearchEngineQuery resolved =
            SearchEngine::resolveQuery(c.typed, brave(), SearchEngine::defaults());
        // EXPECT_TRUE on a comparison is used for the long values, because EXPECT_EQ would print
        // both of them in full when it fails.
        EXPECT_TRUE(primary.url == navigation.destination(c.typed, brave(), SearchEngine::defaults()));
        if (c.opened.empty()) {
            const std::string encoded = percentEncode(resolved.query, PercentEncodingSet::queryValue);
            EXPECT_TRUE(primary.url->absoluteString() ==
                        text::replacingAll(resolved.engine.searchURLTemplate, "{query}", encoded));
            EXPECT_TRUE(primary.title == resolved.query);
            const std::string idStart = "search-" + resolved.engine.keyword + "-";
            // The title keeps the whole query, but the id holds only its start. The first 1000
            // bytes must appear unchanged, and the check below leaves fewer than 200 bytes for
            // whatever follows them.
            EXPECT_TRUE(primary.id.starts_with(idStart + resolved.query.substr(0, 1000)));
            EXPECT_LT(primary.id.size(), idStart.size() + 1200) << "the id holds the start";
            // Shortening the id must not cut a character in half, and the case with broken bytes
            // has to give a well-formed id as well.
            EXPECT_TRUE(text::isValidUTF8(primary.id));
        } else if (c.opened == "-") {
            EXPECT_TRUE(primary.url->absoluteString() == trimmed);
            EXPECT_TRUE(primary.title == trimmed);
        } else {
            // The intent here is a search because of the blanks in the text, yet the row still
            // opens an address, as the navigation service decides for the same text.
            EXPECT_TRUE(primary.url == URL::parse(c.opened + trimmed));
        }

        // The id tells this text from one that differs only in its last byte.
        std::string other = c.typed;
        // Picks a letter that differs from the present last byte, so the text does change. Where
        // the text ended in a blank, the new letter also survives trimming.
        other.back() = other.back() == 'x' ? 'y' : 'x';
        const SuggestionPresentation otherPresentation =
            service().presentation(other, windowWith({}), brave(), SuggestionUseCase::addressSearch);
        ASSERT_FALSE(otherPresentation.suggestions.empty());
        // Both ids begin with the same 1000 bytes, so they can differ only if the id also depends
        // on the rest of the text. Without that, two long pastes would share one row id.
        EXPECT_NE(otherPresentation.suggestions.front().id, primary.id);

        // Resolves the text once and passes the result on. Its trimmed text, its engine and query,
        // and the presentation made from it must all equal what the raw text gives.
        const SuggestionQuery once = service().query(c.typed, brave());
        EXPECT_TRUE(once.text().trimmed() == trimmed);
        EXPECT_EQ(once.context(), resolved);
        EXPECT_TRUE(service().presentation(once, windowWith({}), brave(),
                                           SuggestionUseCase::addressSearch) == presentation);
    }
}

// The last field tells whether a keyword was recognised. "ddg  cats " gives DuckDuckGo, "cats"
// without the extra blanks, and true.
TEST_F(SuggestionServiceTests, SearchContextUsesTheServicesEngines)
{
    const auto context = service().searchContext("ddg  cats ", brave());
    EXPECT_EQ(context, (SearchEngineQuery{duckDuckGo(), "cats", true}));
    // With no engines configured, "ddg" is an ordinary word: it stays in the query, the engine
    // passed in is used, and the flag is false.
    const SuggestionService withoutEngines(bus, NavigationService{}, {}, nullptr, nullptr, {});
    EXPECT_EQ(withoutEngines.searchContext("ddg cats", brave()),
              (SearchEngineQuery{brave(), "ddg cats", false}));
}

} // namespace
} // namespace tavrin
