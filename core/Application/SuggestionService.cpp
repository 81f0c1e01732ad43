/*
 * Turns typed text into suggestion rows, either grouped into sections for a palette or as one flat
 * list. The typed text is first resolved to a search engine and a query. An intent is then
 * inferred from it, which sets how many tab and history rows are gathered and which sections are
 * offered. Row builders give each row an id naming its target, and duplicates are later dropped by
 * comparing these ids, so an id has to stay stable for one target and differ between targets.
 * Sectioned results pass through makePresentation, which applies the row limit and numbers the
 * rows; the flat list has its own deduplication and cut. Nothing here changes the service's own
 * fields after construction.
 */
#include "Application/SuggestionService.hpp"

#include "Domain/ShortcutCatalog.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tavrin {

namespace {

constexpr std::string_view openTabsTitle = "Open Tabs";

// Pasted text can be megabytes: every test below walks it at most once, stops as soon as
// its answer is known, and copies no more of it than it returns.

// Whether the text holds two or more runs of letters, marks and numbers.
bool hasSeveralTokens(std::string_view text)
{
    // The callback's result says whether to go on: the first run makes count 1 and continues, the
    // second makes it 2 and stops the walk. The count therefore ends at 2 at most and is not a
    // total; tokenCount gives that.
    int count = 0;
    text::forEachAlphanumericRun(text, [&count](std::string_view) { return ++count < 2; });
    return count >= 2;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return text::lowercased(a) == text::lowercased(b);
}

// The id comes from the tab's own UUID, so two tabs showing the same page under the same title
// remain two rows. A tab without an address still gets a subtitle, which keeps the row from having
// an empty second line.
Suggestion tabRow(const Tab& tab)
{
    return {
        .id = "tab-" + tab.id.uuidString(),
        .title = tab.title,
        .subtitle = tab.url ? tab.url->absoluteString() : "Switch to tab",
        .kind = SuggestionKind::tab,
        .commandID = BrowserCommandID::focusAddressBar,
        .tabID = tab.id,
        .url = tab.url,
        .faviconURL = tab.faviconURL,
    };
}

// The id is built from the record's id and not its address, and has a prefix of its own. A page
// that is both open and in the history can therefore appear as a tab row and as a history row;
// deduplication does not merge them.
Suggestion historyRow(const HistoryRecord& record)
{
    return {
        .id = "history-" + std::to_string(record.id),
        .title = record.title,
        .subtitle = record.url.absoluteString(),
        .kind = SuggestionKind::history,
        .commandID = BrowserCommandID::navigate,
        .url = record.url,
    };
}

// A row's id names what it opens, and is compared, never shown. Text of any ordinary
// length stands in it whole; a longer text (a paste can be megabytes, and the row is
// copied into each list that holds it) by its start, its length and a digest of it all.
constexpr std::size_t wholeTextInIDBytes = 1024;

// A text of exactly 1024 bytes is still kept whole; from 1025 bytes on the shortened form is used.
// Two long texts with the same start and length are told apart by the digest alone. std::hash is
// only required to agree with itself within one run of the program, so such an id must not be
// stored and compared in a later run.
std::string rowID(std::string_view prefix, std::string_view text)
{
    if (text.size() <= wholeTextInIDBytes) {
        std::string id;
        id.reserve(prefix.size() + text.size());
        return id.append(prefix).append(text);
    }
    // Reading text[end] is in range because the text is longer than the limit here. The loop steps
    // back over UTF-8 continuation bytes so that no character is split: if a three-byte character
    // starts at byte 1023, byte 1024 is a continuation byte, end becomes 1023 and the whole
    // character is left out.
    std::size_t end = wholeTextInIDBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(prefix) + std::string(text.substr(0, end)) + "\u2026 (" +
           std::to_string(text.size()) + " bytes, " +
           std::to_string(std::hash<std::string_view>{}(text)) + ")";
}

// The engine's keyword is part of the id, so the same words searched with two engines are two
// different rows. The title is the query without any keyword, because callers pass the resolved
// query and not the typed text.
Suggestion searchRow(const SearchEngine& engine, const std::string& query, URL url)
{
    return {
        .id = rowID("search-" + engine.keyword + "-", query),
        .title = query,
        .subtitle = "Search with " + engine.name,
        .kind = SuggestionKind::search,
        .commandID = BrowserCommandID::navigate,
        .url = std::move(url),
    };
}

// The typed address as its "Open" line names it: the short display text, with the port
// kept when the address gives one, since two servers on one host differ only by it.
std::string openLineText(const URLParser& parser, const URL& url)
{
    const std::optional<int> port = url.port();
    const std::optional<std::string> host = url.host();
    // Without both a port and a host there is no authority to build, so the parser's display text
    // is used unchanged.
    if (!port || !host || host->empty()) {
        return parser.normalizedDisplayText(url);
    }
    // A colon in the host marks an IPv6 address, which needs brackets to keep its own colons apart
    // from the one before the port: host "::1" with port 8080 becomes "[::1]:8080".
    const bool isIPv6 = host->find(':') != std::string::npos;
    const std::string authority =
        (isIPv6 ? "[" + *host + "]" : *host) + ":" + std::to_string(*port);
    const std::string path = url.path();
    // A bare "/" is dropped, so "localhost" with port 3000 reads "localhost:3000", while the path
    // "/app" gives "localhost:3000/app". Only the path is appended; a query string or fragment
    // does not show in this line.
    return path == "/" ? authority : authority + path;
}

Suggestion themeRow(const ThemeSchema& theme)
{
    return {
        .id = "theme-" + theme.id,
        .title = theme.name,
        .subtitle = "Change color theme",
        .kind = SuggestionKind::theme,
        .commandID = BrowserCommandID::changeTheme,
        .themeID = theme.id,
    };
}

// Tests the length only, so a text of spaces counts as typed words. Callers that want blanks to
// mean "nothing typed" have to trim first, as presentation does.
bool isEmptyQuery(std::string_view query)
{
    return query.empty();
}

} // namespace

// The context is resolved from the member text_, not from the parameter, so text_ must be declared
// before context_ in the class: members are initialized in declaration order, whatever order this
// list has.
SuggestionQuery::SuggestionQuery(std::string_view text, const SearchEngine& defaultSearchEngine,
                                 const std::vector<SearchEngine>& searchEngines)
    : text_(text), context_(SearchEngine::resolveQuery(text_, defaultSearchEngine, searchEngines))
{
}

// The command bus, the shortcut service and the history are kept as plain pointers and not owned,
// so they must outlive this service. The last two may be null: shortcut texts then come from the
// fixed catalog, and there are no history rows. The other arguments are held by value.
SuggestionService::SuggestionService(const CommandBus& commandBus,
                                     NavigationService navigationService,
                                     std::vector<ThemeSchema> themes,
                                     const ShortcutService* shortcutService,
                                     HistoryReadable* history,
                                     std::vector<SearchEngine> searchEngines)
    : commandBus_(&commandBus), navigationService_(std::move(navigationService)),
      themes_(std::move(themes)), shortcutService_(shortcutService), history_(history),
      searchEngines_(std::move(searchEngines))
{
}

// MARK: - Text functions

std::string SuggestionService::normalizedSearchText(std::string_view text)
{
    const std::string lowercased = text::lowercased(text);
    std::string normalized;
    // Runs are joined by one space, and the space is added only before a later run, so the result
    // has none at either end. "Foo-Bar (2)" becomes "foo bar 2", and text made of punctuation
    // alone becomes empty.
    text::forEachAlphanumericRun(lowercased, [&normalized](std::string_view token) {
        if (!normalized.empty()) {
            normalized += ' ';
        }
        normalized += token;
        return true;
    });
    return normalized;
}

// Counts to the end of the text, since the callback keeps returning true. Where it only matters
// whether there are two or more runs, hasSeveralTokens stops sooner.
int SuggestionService::tokenCount(std::string_view text)
{
    int count = 0;
    text::forEachAlphanumericRun(text, [&count](std::string_view) {
        ++count;
        return true;
    });
    return count;
}

bool SuggestionService::isURLLikeInput(std::string_view text)
{
    // Valid text is looked at where it lies; broken bytes are replaced in a trimmed copy.
    return isURLLikeTrimmedInput(text::CheckedText(text).trimmed());
}

// Expects text already trimmed: white space anywhere, even at the ends, rules an address out.
// Scheme, local host and IPv4 forms are accepted by pattern before the domain test is tried.
bool SuggestionService::isURLLikeTrimmedInput(std::string_view trimmed)
{
    if (trimmed.empty() || text::containsWhiteSpace(trimmed)) {
        return false;
    }
    if (URLParser::matchesSchemePattern(trimmed) ||
        URLParser::matchesLocalHostOrIPv4Pattern(trimmed)) {
        return true;
    }
    return URLParser().looksLikeDomain(trimmed);
}

// MARK: - Presentation

SuggestionPresentation
SuggestionService::presentation(std::string_view text, const BrowserWindowState& window,
                                const SearchEngine& searchEngine, SuggestionUseCase useCase,
                                const std::optional<std::vector<Tab>>& tabs,
                                const std::vector<std::string>& remoteSearchPhrases) const
{
    // The temporary query outlives the call it is passed to, which matters because the other
    // overload works on views into its text. The presentation returned holds rows with strings of
    // their own.
    return presentation(query(text, searchEngine), window, searchEngine, useCase, tabs,
                        remoteSearchPhrases);
}

SuggestionQuery SuggestionService::query(std::string_view text,
                                         const SearchEngine& defaultSearchEngine) const
{
    return SuggestionQuery(text, defaultSearchEngine, searchEngines_);
}

SuggestionPresentation
SuggestionService::presentation(const SuggestionQuery& query, const BrowserWindowState& window,
                                const SearchEngine& searchEngine, SuggestionUseCase useCase,
                                const std::optional<std::vector<Tab>>& tabs,
                                const std::vector<std::string>& remoteSearchPhrases) const
{
    // Views of the typed text, never copies: it can be megabytes.
    const std::string_view trimmed = query.text().trimmed();
    const SearchEngineQuery& context = query.context();
    // The query searched for, after a keyword or the trimmed text (which the resolved
    // query is then).
    const std::string& effectiveQuery = context.query;
    // A list that is given replaces the window's tabs even when it is empty, so an empty list
    // means no tab rows, while no list means the tabs of the window.
    const std::vector<Tab> candidateTabs = tabs ? *tabs : window.allTabs();

    // These three cases return before any intent is inferred and match against the trimmed text,
    // not the resolved query. A search keyword typed there is thus matched as ordinary words.
    switch (useCase) {
    case SuggestionUseCase::tabSwitcher: {
        std::vector<RawSuggestionSection> sections;
        sections.push_back({"tabs", SuggestionSectionRole::tabs, std::string(openTabsTitle),
                            tabSuggestions(trimmed, candidateTabs, 50)});
        return makePresentation(SuggestionIntent::tab, std::move(sections), false, false, 50);
    }
    case SuggestionUseCase::commands:
        return commandPresentation(trimmed);
    case SuggestionUseCase::themes:
        return themePresentation(trimmed);
    case SuggestionUseCase::addressSearch:
    case SuggestionUseCase::newTab:
        break;
    }

    const SuggestionIntent intent = inferIntent(trimmed, context, useCase);
    // The limits are taken from the resolved query, which can be empty although something was
    // typed. Tab and history rows are searched with that same query, so a leading keyword does not
    // spoil their matches.
    const LocalLimits limits = localSuggestionLimits(intent, effectiveQuery, useCase);
    // The limit is applied inside tabSuggestions, before the filter runs. The filter can only
    // remove rows, so fewer than limits.tabs may remain, and removed rows are not replaced by
    // further matches.
    std::vector<Suggestion> tabRows = filterLocalSuggestions(
        tabSuggestions(effectiveQuery, candidateTabs, limits.tabs), effectiveQuery, intent);
    std::vector<Suggestion> historyRows =
        historySuggestions(effectiveQuery, limits.history, intent);
    std::optional<Suggestion> primary = primarySuggestion(trimmed, context, intent);
    std::vector<Suggestion> remoteRows;
    // Phrases handed in for any other intent are ignored. The flag set from isSearch below tells
    // the caller by the same rule whether remote phrases are of use for this text.
    if (intent == SuggestionIntent::search) {
        remoteRows = remoteSearchRows(remoteSearchPhrases, context);
    }
    const bool isSearch = intent == SuggestionIntent::search;
    return makePresentation(intent,
                            addressSearchSections(intent, std::move(primary), std::move(remoteRows),
                                                  std::move(tabRows), std::move(historyRows)),
                            intent == SuggestionIntent::empty, isSearch,
                            useCase == SuggestionUseCase::newTab ? 50 : 12);
}

// The order of the tests is the rule: nothing typed wins over the use case, the use case over the
// keyword, and the keyword over the look of the text. The query passed must be trimmed, both for
// the empty test and for the address test.
SuggestionIntent SuggestionService::inferIntent(std::string_view query,
                                                const SearchEngineQuery& context,
                                                SuggestionUseCase useCase)
{
    if (isEmptyQuery(query)) {
        return SuggestionIntent::empty;
    }
    switch (useCase) {
    case SuggestionUseCase::themes:
        return SuggestionIntent::theme;
    case SuggestionUseCase::commands:
        return SuggestionIntent::command;
    case SuggestionUseCase::tabSwitcher:
        return SuggestionIntent::tab;
    case SuggestionUseCase::addressSearch:
    case SuggestionUseCase::newTab:
        break;
    }
    // After a keyword the rest is a search even when it looks like an address.
    if (context.isKeywordOverride) {
        return SuggestionIntent::search;
    }
    return isURLLikeTrimmedInput(query) ? SuggestionIntent::urlLike : SuggestionIntent::search;
}

SuggestionService::LocalLimits SuggestionService::localSuggestionLimits(SuggestionIntent intent,
                                                                        std::string_view query,
                                                                        SuggestionUseCase useCase)
{
    // This tests the query and not the intent, so a search whose resolved query is empty is
    // treated like an untouched field: recent tabs, up to 50 on a new tab and 6 otherwise, and no
    // history.
    if (isEmptyQuery(query)) {
        return useCase == SuggestionUseCase::newTab ? LocalLimits{50, 0} : LocalLimits{6, 0};
    }
    switch (intent) {
    case SuggestionIntent::search:
        // One word gets up to three tabs and three history rows; "foo bar" gets two of each, as
        // several words more likely mean a web search than a page already known.
        return hasSeveralTokens(query) ? LocalLimits{2, 2} : LocalLimits{3, 3};
    case SuggestionIntent::urlLike:
        return {2, 2};
    default:
        return {4, 3};
    }
}

// Matches the lower-cased query as one substring of a tab's title or address, newest visit first.
// An empty query keeps every tab, which is how the lists of recent tabs are made. A limit of zero
// or less returns at once, so the casts to size_t below see positive values only.
std::vector<Suggestion> SuggestionService::tabSuggestions(std::string_view query,
                                                          const std::vector<Tab>& tabs,
                                                          int limit) const
{
    if (limit <= 0) {
        return {};
    }
    // Lower-casing shrinks a text at most threefold and grows it at most by half, so a
    // text eight times longer than every tab's title and address is in none of them:
    // a long paste is not lower-cased whole only to be found nowhere.
    std::size_t longest = 0;
    for (const Tab& tab : tabs) {
        longest = std::max({longest, tab.title.size(),
                            tab.url ? tab.url->absoluteString().size() : std::size_t{0}});
    }
    // The division rounds down: with a longest text of 12 bytes, a query of 103 bytes is still
    // searched for (103 / 8 is 12) and one of 104 is not. An empty query always passes.
    if (query.size() / 8 > longest) {
        return {};
    }
    const std::string lowercasedQuery = text::lowercased(query);
    // Pointers into the caller's list are sorted instead of tabs, so no Tab is copied or moved;
    // they are valid only while that list is unchanged.
    std::vector<const Tab*> kept;
    for (const Tab& tab : tabs) {
        if (lowercasedQuery.empty() ||
            text::lowercased(tab.title).find(lowercasedQuery) != std::string::npos ||
            (tab.url && text::lowercased(tab.url->absoluteString()).find(lowercasedQuery) !=
                            std::string::npos)) {
            kept.push_back(&tab);
        }
    }
    // Sorting comes before the cut, so the limit drops the tabs visited longest ago. The stable
    // sort leaves tabs with equal times in the order they were given.
    std::ranges::stable_sort(
        kept, [](const Tab* a, const Tab* b) { return a->lastVisited > b->lastVisited; });
    if (kept.size() > static_cast<std::size_t>(limit)) {
        kept.resize(static_cast<std::size_t>(limit));
    }
    std::vector<Suggestion> rows;
    rows.reserve(kept.size());
    for (const Tab* tab : kept) {
        rows.push_back(tabRow(*tab));
    }
    return rows;
}

std::vector<Suggestion>
SuggestionService::filterLocalSuggestions(std::vector<Suggestion> suggestions,
                                          std::string_view query, SuggestionIntent intent)
{
    if (suggestions.empty() || intent != SuggestionIntent::search) {
        return suggestions;
    }
    const std::string normalizedQuery = normalizedSearchText(query);
    // The words are counted after normalizing, so "foo-bar" counts as two and is filtered as "foo
    // bar". A query of one word, or of punctuation only, leaves the rows as they came.
    if (!hasSeveralTokens(normalizedQuery)) {
        return suggestions;
    }
    // Several words typed: "foo bar" should find "Foo-Bar", not rows holding only one.
    std::erase_if(suggestions, [&](const Suggestion& suggestion) {
        // The words must stand next to each other and in the typed order within the title or
        // within the subtitle: "foo bar" keeps "My Foo-Bar page" but drops "Bar Foo" and "Foo and
        // Bar", unless the subtitle matches.
        return normalizedSearchText(suggestion.title).find(normalizedQuery) == std::string::npos &&
               normalizedSearchText(suggestion.subtitle).find(normalizedQuery) == std::string::npos;
    });
    return suggestions;
}

// Gives the store's rows in the store's order, unfiltered, as the flat list uses them;
// historySuggestions adds the filter for several words. A missing store, an empty query or a limit
// of zero or less gives no rows without a lookup.
std::vector<Suggestion> SuggestionService::historyRows(const std::string& query, int limit) const
{
    if (!history_ || query.empty() || limit <= 0) {
        return {};
    }
    std::vector<HistoryRecord> records;
    try {
        records = history_->searchHistory(query, limit);
    } catch (...) {
        // A failing history store costs the history rows, never the palette.
        return {};
    }
    std::vector<Suggestion> rows;
    rows.reserve(records.size());
    for (const HistoryRecord& record : records) {
        rows.push_back(historyRow(record));
    }
    return rows;
}

std::vector<Suggestion> SuggestionService::historySuggestions(const std::string& query, int limit,
                                                              SuggestionIntent intent) const
{
    return filterLocalSuggestions(historyRows(query, limit), query, intent);
}

std::optional<Suggestion> SuggestionService::primarySuggestion(std::string_view text,
                                                               const SearchEngineQuery& context,
                                                               SuggestionIntent intent) const
{
    // Without a query there is nothing to open or search for, so there is no primary row, even if
    // a keyword was typed.
    if (context.query.empty()) {
        return std::nullopt;
    }
    // An address that navigation cannot turn into a destination falls through to a search row, so
    // text that merely looks like an address can still lead somewhere.
    if (intent == SuggestionIntent::urlLike) {
        if (auto url = navigationService_.destination(context)) {
            const std::string display = openLineText(navigationService_.parser, *url);
            // The fields are initialized in the order written, so the id is read from url before
            // the last line moves it away. The display text is made beforehand for the same
            // reason.
            return Suggestion{
                .id = rowID("open-url-", url->absoluteString()),
                .title = std::string(text),
                .subtitle = "Open " + display,
                .kind = SuggestionKind::search,
                .commandID = BrowserCommandID::navigate,
                .url = std::move(url),
            };
        }
    }
    return searchSuggestion(text, context);
}

// The text is used only to tell whether anything was typed; title, engine and destination come
// from the context, so for a keyword search the row shows the words after the keyword.
std::optional<Suggestion>
SuggestionService::searchSuggestion(std::string_view text, const SearchEngineQuery& context) const
{
    if (text.empty() || context.query.empty()) {
        return std::nullopt;
    }
    std::optional<URL> url = navigationService_.destination(context);
    if (!url) {
        return std::nullopt;
    }
    return searchRow(context.engine, context.query, std::move(*url));
}

std::vector<Suggestion> SuggestionService::enrichedSearchSuggestions(
    const std::vector<std::string>& phrases, std::string_view text,
    const SearchEngine& searchEngine, const SuggestionOptions& options) const
{
    // Returns only rows for the remote phrases, resolved against the same engine the typed text
    // would use. The row for the typed text itself is not among them.
    if (!options.includeSearch || phrases.empty()) {
        return {};
    }
    return remoteSearchRows(phrases, searchContext(text, searchEngine));
}

std::vector<Suggestion>
SuggestionService::remoteSearchRows(const std::vector<std::string>& phrases,
                                    const SearchEngineQuery& context) const
{
    std::vector<std::string> kept;
    for (const std::string& phrase : phrases) {
        std::string trimmed = text::trimmed(phrase);
        // A phrase equal to the query in any letter case is dropped, since the primary row already
        // offers it, but phrases are compared with each other exactly. For the query "cats", the
        // phrases " Cats ", "cat food", "cat food " and "Cat food" leave "cat food" and "Cat
        // food".
        if (trimmed.empty() || equalIgnoringCase(trimmed, context.query) ||
            std::ranges::find(kept, trimmed) != kept.end()) {
            continue;
        }
        kept.push_back(std::move(trimmed));
        // The limit counts phrases kept, not phrases read, so dropped ones do not use up places.
        if (kept.size() == static_cast<std::size_t>(remotePhraseLimit)) {
            break;
        }
    }
    std::vector<Suggestion> rows;
    rows.reserve(kept.size());
    for (const std::string& phrase : kept) {
        // searchURL encodes the phrase as a query value: a phrase holding "&" or "="
        // must stay one search, not add parameters to the engine's address.
        rows.push_back(searchRow(context.engine, phrase, context.engine.searchURL(phrase)));
    }
    return rows;
}

SearchEngineQuery SuggestionService::searchContext(std::string_view text,
                                                   const SearchEngine& defaultSearchEngine) const
{
    return SearchEngine::resolveQuery(text, defaultSearchEngine, searchEngines_);
}

std::vector<SuggestionService::RawSuggestionSection>
SuggestionService::addressSearchSections(SuggestionIntent intent, std::optional<Suggestion> primary,
                                         std::vector<Suggestion> remoteSuggestions,
                                         std::vector<Suggestion> tabSuggestions,
                                         std::vector<Suggestion> historySuggestions)
{
    // Moves the primary row out, so it may be called once per run; the two branches below exclude
    // each other. Without a primary row it yields an empty section, which makePresentation later
    // leaves out.
    auto primaryRows = [&] {
        std::vector<Suggestion> rows;
        if (primary) {
            rows.push_back(std::move(*primary));
        }
        return rows;
    };
    std::vector<RawSuggestionSection> sections;
    if (intent == SuggestionIntent::urlLike) {
        sections.push_back({"primary", SuggestionSectionRole::primary, "Open", primaryRows()});
    } else if (intent == SuggestionIntent::search) {
        sections.push_back({"primary", SuggestionSectionRole::primary, "Search", primaryRows()});
        sections.push_back(
            {"search", SuggestionSectionRole::search, "Suggestions", std::move(remoteSuggestions)});
    }
    // Section order is also priority: makePresentation fills the limit from the front and keeps
    // the first of two equal ids, so tabs and history are the first to lose rows when space runs
    // out.
    sections.push_back({"tabs", SuggestionSectionRole::tabs, std::string(openTabsTitle),
                        std::move(tabSuggestions)});
    sections.push_back(
        {"history", SuggestionSectionRole::history, "History", std::move(historySuggestions)});
    return sections;
}

SuggestionPresentation SuggestionService::makePresentation(
    SuggestionIntent intent, std::vector<RawSuggestionSection> rawSections, bool showsQuickActions,
    bool allowsRemoteSearchSuggestions, int limit)
{
    SuggestionPresentation presentation;
    presentation.intent = intent;
    presentation.showsQuickActions = showsQuickActions;
    presentation.allowsRemoteSearchSuggestions = allowsRemoteSearchSuggestions;
    // The ids are compared where the flat list holds them, neither copied nor hashed: a
    // search row's id holds up to a kilobyte of the typed text, and a list of at most a
    // few dozen rows compares lengths first. The list is given its room first, so they stay put.
    const auto limitRows = static_cast<std::size_t>(std::max(limit, 0));
    std::size_t offered = 0;
    for (const RawSuggestionSection& raw : rawSections) {
        offered += raw.suggestions.size();
    }
    // takenIDs holds views into the strings of this vector. A reallocation would move the strings
    // and could leave those views dangling, so the reserved room has to cover every row pushed
    // below.
    presentation.suggestions.reserve(std::min(offered, limitRows));
    std::vector<std::string_view> takenIDs;
    for (RawSuggestionSection& raw : rawSections) {
        SuggestionSection section{std::move(raw.id), raw.role, std::move(raw.title), {}};
        for (Suggestion& suggestion : raw.suggestions) {
            if (presentation.suggestions.size() >= limitRows ||
                std::ranges::find(takenIDs, std::string_view(suggestion.id)) != takenIDs.end()) {
                continue;
            }
            // The index is the row's place in the flat list and runs on across sections: sections
            // of 1, 5 and 2 accepted rows get 0, then 1 to 5, then 6 and 7. Skipped rows take no
            // number, so there are no gaps.
            const int index = static_cast<int>(presentation.suggestions.size());
            // The flat list gets a copy first and the section takes the original afterwards. The
            // view is taken from the copy, because the original is moved from two lines later.
            presentation.suggestions.push_back(suggestion);
            takenIDs.push_back(presentation.suggestions.back().id);
            section.items.push_back({index, std::move(suggestion)});
        }
        if (!section.items.empty()) {
            presentation.sections.push_back(std::move(section));
        }
    }
    return presentation;
}

// MARK: - Commands and themes

Suggestion SuggestionService::commandSuggestion(const Command& command) const
{
    std::optional<std::string> shortcutText;
    if (shortcutService_) {
        shortcutText = shortcutService_->displayText(command.id);
    }
    // The catalog's default is the fallback both when there is no shortcut service and when the
    // service gives no text for this command.
    if (!shortcutText) {
        if (const auto definition = ShortcutCatalog::shortcut(command.id)) {
            shortcutText = definition->displayText();
        }
    }
    return {
        .id = "command-" + std::string(rawValue(command.id)),
        .title = command.title,
        .subtitle = command.subtitle,
        .kind = SuggestionKind::command,
        .commandID = command.id,
        .shortcutText = std::move(shortcutText),
    };
}

std::vector<Suggestion> SuggestionService::commandSuggestions(std::string_view query) const
{
    std::vector<Suggestion> rows;
    for (const Command& command : commandBus_->matching(query)) {
        rows.push_back(commandSuggestion(command));
    }
    return rows;
}

SuggestionPresentation SuggestionService::commandPresentation(std::string_view query) const
{
    const std::vector<Command> matched = commandBus_->matching(query);
    const std::vector<Command>& known = commandBus_->commands();
    std::vector<RawSuggestionSection> sections;
    // Typed words put the section of the best row first, and so on, so that the list's
    // first row (the one ↓ highlights) is the best match; without words the sections
    // keep the catalog's order.
    std::vector<std::pair<CommandCategory, std::string_view>> order(commandCategoryNames.begin(),
                                                                   commandCategoryNames.end());
    if (!isEmptyQuery(query)) {
        const auto bestRow = [&](CommandCategory category) {
            const auto found = std::ranges::find_if(matched, [&](const Command& command) {
                const auto listed = std::ranges::find(known, command.id, &Command::id);
                return listed != known.end() && listed->category == category;
            });
            // The result is the position of the category's first match, or the number of matches
            // if it has none. For matches in categories A, B, A, the values are A 0, B 1 and any
            // other 3, so categories without a match sort last and the stable sort keeps their
            // order.
            return found - matched.begin();
        };
        std::ranges::stable_sort(order, [&](const auto& a, const auto& b) {
            return bestRow(a.first) < bestRow(b.first);
        });
    }
    for (const auto& [category, categoryName] : order) {
        RawSuggestionSection section{"command-" + std::string(categoryName),
                                     SuggestionSectionRole::commands,
                                     std::string(displayTitle(category)),
                                     {}};
        for (const Command& command : matched) {
            // The bus's own table decides the category; a command it does not list has
            // no section.
            const auto listed = std::ranges::find(known, command.id, &Command::id);
            if (listed != known.end() && listed->category == category) {
                section.suggestions.push_back(commandSuggestion(command));
            }
        }
        sections.push_back(std::move(section));
    }
    // Themes follow the commands whatever was typed. An empty query yields no theme rows, so the
    // section then disappears like any other empty one.
    sections.push_back(
        {"themes", SuggestionSectionRole::themes, "Themes", themeSuggestions(query)});
    return makePresentation(isEmptyQuery(query) ? SuggestionIntent::empty
                                                : SuggestionIntent::command,
                            std::move(sections), true, false, 80);
}

std::vector<Suggestion> SuggestionService::themeSuggestions(std::string_view query) const
{
    const std::string lowercased = text::lowercased(query);
    const bool asksForThemes = lowercased.find("theme") != std::string::npos ||
                               lowercased.find("color") != std::string::npos ||
                               lowercased.find("schema") != std::string::npos;
    // A person also asks for a theme by its name ("light", "Dark mode"), or its first
    // letters ("lig"): that theme alone is offered.
    const std::string typed = text::lowercased(text::trimmed(query));
    const auto named = [&typed](const ThemeSchema& theme) {
        // The two tests run in opposite directions: the typed text may contain the whole name, as
        // "dark mode" contains "dark", or the name may begin with the typed text. Empty strings
        // are excluded first, because an empty string is found in every text.
        const std::string name = text::lowercased(theme.name);
        return !name.empty() && !typed.empty() &&
               (typed.find(name) != std::string::npos ||
                (typed.size() >= minimumThemeNamePrefix && name.starts_with(typed)));
    };
    std::vector<Suggestion> rows;
    for (const ThemeSchema& theme : themes_) {
        if (asksForThemes || named(theme)) {
            rows.push_back(themeRow(theme));
        }
    }
    return rows;
}

SuggestionPresentation SuggestionService::themePresentation(std::string_view query) const
{
    static const text::Regex themeWord("theme", {.caseInsensitive = true});
    // Removing the word leaves what narrows the list: "Dark theme" becomes "dark", while "theme"
    // alone becomes empty and lists all themes. The intent below is still decided by the unreduced
    // query, so "theme" alone counts as typed text.
    const std::string filter = text::lowercased(text::trimmed(themeWord.replacingAll(query, "")));
    std::vector<Suggestion> rows;
    for (const ThemeSchema& theme : themes_) {
        if (filter.empty() || text::lowercased(theme.name).find(filter) != std::string::npos) {
            rows.push_back(themeRow(theme));
        }
    }
    std::vector<RawSuggestionSection> sections;
    sections.push_back({"themes", SuggestionSectionRole::themes, "Themes", std::move(rows)});
    return makePresentation(isEmptyQuery(query) ? SuggestionIntent::empty : SuggestionIntent::theme,
                            std::move(sections), false, false, 20);
}

// MARK: - Flat list

std::vector<Suggestion> SuggestionService::suggestions(std::string_view text,
                                                       const BrowserWindowState& window,
                                                       const SearchEngine& searchEngine,
                                                       const SuggestionOptions& options) const
{
    const std::string trimmed = text::trimmed(text);
    const SearchEngineQuery context = searchContext(text, searchEngine);
    // Tabs and history are searched without the keyword, while themes and commands below get the
    // whole trimmed text.
    const std::string effectiveQuery = context.isKeywordOverride ? context.query : trimmed;

    std::vector<Suggestion> rows;
    auto append = [&rows](std::vector<Suggestion> more) {
        rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    };
    if (options.includeTabs) {
        append(tabSuggestions(effectiveQuery, window.allTabs(), options.tabLimit));
    }
    if (options.includeThemes) {
        append(themeSuggestions(trimmed));
    }
    if (options.includeCommands) {
        append(commandSuggestions(trimmed));
    }
    if (options.includeHistory) {
        append(historyRows(effectiveQuery, options.historyLimit));
    }
    if (options.includeSearch && !trimmed.empty()) {
        if (auto row = searchSuggestion(trimmed, context)) {
            rows.push_back(std::move(*row));
        }
    }
    // Duplicates go before the cut, so they do not use up places in the limit. The order of the
    // blocks above is the order of the result, with the search row last and therefore first to be
    // cut; a negative limit counts as zero.
    rows = deduplicate(std::move(rows));
    if (rows.size() > static_cast<std::size_t>(std::max(options.limit, 0))) {
        rows.resize(static_cast<std::size_t>(std::max(options.limit, 0)));
    }
    return rows;
}

std::vector<Suggestion> SuggestionService::deduplicate(std::vector<Suggestion> suggestions)
{
    // The set keeps copies of the ids, because erase_if moves rows forward while it works and
    // views into them would not hold. An id already in the set makes insert report false, so the
    // first row with an id stays.
    std::unordered_set<std::string> seen;
    std::erase_if(suggestions,
                  [&](const Suggestion& suggestion) { return !seen.insert(suggestion.id).second; });
    return suggestions;
}

} // namespace tavrin
