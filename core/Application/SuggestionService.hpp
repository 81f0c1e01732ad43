#pragma once

// Computes what the palette lists while the user types: open tabs, history, the typed
// address or a search for the text and remote search phrases in the address field;
// open tabs in the tab switcher; commands by category and themes in the command
// palette; themes in the theme picker. A calculator over what it is given: it keeps no
// state between calls, starts no work and never fails.
//
// The service borrows its collaborators (command bus, shortcut service, history). The
// window builds a new one for every refresh, so it must not outlive them.

#include "Application/CommandBus.hpp"
#include "Application/NavigationService.hpp"
#include "Application/ShortcutService.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/LibraryStoring.hpp"
#include "Domain/SearchEngine.hpp"
#include "Domain/Suggestion.hpp"
#include "Domain/ThemeSchema.hpp"
#include "Support/Text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// The typed text as every look-up of one refresh reads it, worked out once: checked for
// UTF-8, trimmed, and resolved to an engine and query. Pasted text can be megabytes, and
// each look-up used to check, trim and resolve it again. Borrows the text.
class SuggestionQuery {
public:
    SuggestionQuery(std::string_view text, const SearchEngine& defaultSearchEngine,
                    const std::vector<SearchEngine>& searchEngines);
    SuggestionQuery(const SuggestionQuery&) = delete;
    SuggestionQuery& operator=(const SuggestionQuery&) = delete;

    const text::CheckedText& text() const { return text_; }
    const SearchEngineQuery& context() const { return context_; }
    // Hands the resolved query over (the remote phrases' request keeps it) once no
    // presentation reads this any more.
    SearchEngineQuery takeContext() { return std::move(context_); }

private:
    text::CheckedText text_;
    SearchEngineQuery context_;
};

class SuggestionService {
public:
    // Remote phrases kept for one query.
    static constexpr int remotePhraseLimit = 5;
    // The fewest typed letters that find a theme by the start of its name in the commands.
    static constexpr std::size_t minimumThemeNamePrefix = 3;

    SuggestionService(const CommandBus& commandBus, NavigationService navigationService,
                      std::vector<ThemeSchema> themes,
                      const ShortcutService* shortcutService = nullptr,
                      HistoryReadable* history = nullptr,
                      std::vector<SearchEngine> searchEngines = {});

    // The grouped list for one use case. `tabs` replaces the window's own tabs (the tab
    // switcher lists every window's tabs); `remoteSearchPhrases` is empty on the first
    // pass and holds the suggestion service's answer on the second.
    SuggestionPresentation
    presentation(std::string_view text, const BrowserWindowState& window,
                 const SearchEngine& searchEngine, SuggestionUseCase useCase,
                 const std::optional<std::vector<Tab>>& tabs = std::nullopt,
                 const std::vector<std::string>& remoteSearchPhrases = {}) const;
    // The same for a query worked out once (`query`), which the caller may read again.
    SuggestionPresentation
    presentation(const SuggestionQuery& query, const BrowserWindowState& window,
                 const SearchEngine& searchEngine, SuggestionUseCase useCase,
                 const std::optional<std::vector<Tab>>& tabs = std::nullopt,
                 const std::vector<std::string>& remoteSearchPhrases = {}) const;
    // The typed text checked, trimmed and resolved with the service's engines.
    SuggestionQuery query(std::string_view text, const SearchEngine& defaultSearchEngine) const;

    // A flat list under explicit switches and limits.
    std::vector<Suggestion> suggestions(std::string_view text, const BrowserWindowState& window,
                                        const SearchEngine& searchEngine,
                                        const SuggestionOptions& options) const;

    // Tabs whose title or address contains the query (ignoring case; every tab for an
    // empty query), most recently visited first, at most `limit`.
    std::vector<Suggestion> tabSuggestions(std::string_view query, const std::vector<Tab>& tabs,
                                           int limit) const;

    // Remote phrases as search rows: trimmed, without blanks, repeats and the query
    // itself, at most five.
    std::vector<Suggestion> enrichedSearchSuggestions(const std::vector<std::string>& phrases,
                                                      std::string_view text,
                                                      const SearchEngine& searchEngine,
                                                      const SuggestionOptions& options) const;

    // The engine and query the typed text stands for (keywords of the service's engines).
    SearchEngineQuery searchContext(std::string_view text,
                                    const SearchEngine& defaultSearchEngine) const;

    // Lower-cased, split at everything that is not a letter, mark or number, pieces
    // joined with single spaces: "Foo-Bar, baz" becomes "foo bar baz".
    static std::string normalizedSearchText(std::string_view text);
    static int tokenCount(std::string_view text);
    // A scheme address, localhost, a dotted IPv4 address or a domain-like text, with no
    // white space inside.
    static bool isURLLikeInput(std::string_view text);

    const CommandBus& commandBus() const { return *commandBus_; }
    const NavigationService& navigationService() const { return navigationService_; }
    const std::vector<ThemeSchema>& themes() const { return themes_; }
    const ShortcutService* shortcutService() const { return shortcutService_; }
    HistoryReadable* history() const { return history_; }
    const std::vector<SearchEngine>& searchEngines() const { return searchEngines_; }

private:
    struct RawSuggestionSection {
        std::string id;
        SuggestionSectionRole role;
        std::string title;
        std::vector<Suggestion> suggestions;
    };
    struct LocalLimits {
        int tabs = 0;
        int history = 0;
    };

    static SuggestionIntent inferIntent(std::string_view trimmedValidQuery,
                                        const SearchEngineQuery& context,
                                        SuggestionUseCase useCase);
    static bool isURLLikeTrimmedInput(std::string_view trimmedValid);
    std::vector<Suggestion> remoteSearchRows(const std::vector<std::string>& phrases,
                                             const SearchEngineQuery& context) const;
    static LocalLimits localSuggestionLimits(SuggestionIntent intent, std::string_view query,
                                             SuggestionUseCase useCase);
    static std::vector<Suggestion> filterLocalSuggestions(std::vector<Suggestion> suggestions,
                                                          std::string_view query,
                                                          SuggestionIntent intent);
    std::vector<Suggestion> historyRows(const std::string& query, int limit) const;
    std::vector<Suggestion> historySuggestions(const std::string& query, int limit,
                                               SuggestionIntent intent) const;
    std::optional<Suggestion> primarySuggestion(std::string_view text,
                                                const SearchEngineQuery& context,
                                                SuggestionIntent intent) const;
    std::optional<Suggestion> searchSuggestion(std::string_view text,
                                               const SearchEngineQuery& context) const;
    static std::vector<RawSuggestionSection>
    addressSearchSections(SuggestionIntent intent, std::optional<Suggestion> primary,
                          std::vector<Suggestion> remoteSuggestions,
                          std::vector<Suggestion> tabSuggestions,
                          std::vector<Suggestion> historySuggestions);
    static SuggestionPresentation makePresentation(SuggestionIntent intent,
                                                   std::vector<RawSuggestionSection> rawSections,
                                                   bool showsQuickActions,
                                                   bool allowsRemoteSearchSuggestions, int limit);
    SuggestionPresentation commandPresentation(std::string_view query) const;
    SuggestionPresentation themePresentation(std::string_view query) const;
    std::vector<Suggestion> commandSuggestions(std::string_view query) const;
    Suggestion commandSuggestion(const Command& command) const;
    std::vector<Suggestion> themeSuggestions(std::string_view query) const;
    static std::vector<Suggestion> deduplicate(std::vector<Suggestion> suggestions);

    const CommandBus* commandBus_;
    NavigationService navigationService_;
    std::vector<ThemeSchema> themes_;
    const ShortcutService* shortcutService_;
    HistoryReadable* history_;
    std::vector<SearchEngine> searchEngines_;
};

} // namespace tavrin
