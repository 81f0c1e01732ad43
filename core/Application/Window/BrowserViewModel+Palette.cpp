// The command palette: opening it in a mode, its rows for the typed text (local rows at
// once, the search engine's phrases after a pause in typing), the highlight, and what
// accepting a row or the typed text opens and where.

#include "Application/Window/BrowserViewModel.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Runs the command palette from opening to acceptance. Opening sets the mode, the starting text
// and the tab the text is meant for; typing and mode changes then rebuild the rows through
// refreshSuggestions, which publishes local rows at once and schedules a delayed request for
// remote phrases. Accepting takes the highlighted row, a fallback row for some modes, or the typed
// text, and acts on it before the palette is dismissed. The mode, the query, the highlight and the
// target tab are shared by all these steps, so they must be set before the rows are computed.
bool opensBookmarksPanel(CommandPaletteMode mode)
{
    return mode == CommandPaletteMode::bookmarks || mode == CommandPaletteMode::addBookmark;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void BrowserViewModel::openCommandPalette(CommandPaletteMode mode)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Set even when the bookmarks panel opens instead and no palette is shown: later refreshes of
    // the rows go by this mode.
    paletteMode_ = mode;
    if (opensBookmarksPanel(mode)) {
        openPanel(BrowserPanel::bookmarks);
        return;
    }

    // With the palette already open, the person is past the moment when an agent's tab could have
    // slipped under their keys, so the focused tab is taken as it is.
    const std::optional<Tab> typedOver =
        isCommandPalettePresented() ? focusedTab() : tabThePersonTypesOver();
    std::string text;
    // Only address editing starts from the page's address; the other modes start with an empty
    // query.
    if (mode == CommandPaletteMode::search) {
        if (typedOver && typedOver->url) {
            text = typedOver->url->absoluteString();
        }
    }
    commandQuery.set(std::move(text));
    // -1 means no row is highlighted, so Return falls through to the typed text or the mode's own
    // fallback.
    highlightedSuggestionIndex.set(-1);
    // Must be tested before the palette is marked as shown below. Moving from one mode to another
    // in an open palette keeps the target chosen when it first opened.
    if (!isCommandPalettePresented()) {
        paletteTargetTabID_ = typedOver ? std::optional(typedOver->id) : std::nullopt;
    }
    isCommandPalettePresented.set(true);
    if (activePanel() && shouldDismissWhenCommandPaletteOpens(*activePanel())) {
        activePanel.set(std::nullopt);
    }
    const bool editsAddress =
        mode == CommandPaletteMode::search || mode == CommandPaletteMode::newTab;
    rememberFocus(editsAddress ? BrowserFocusTarget::addressSearch()
                               : BrowserFocusTarget::commandPalette(),
                  std::nullopt, false, TabFocusRecording::never);
    // Comes last because the rows depend on the mode and query set above, and remote phrases are
    // asked for only once the palette counts as shown.
    refreshSuggestions();
}

// Records an agent's change of the front tab, given the tab that was focused before it. Nothing is
// recorded when either tab is missing or the front did not change; a later change replaces the
// record.
void BrowserViewModel::noteAgentTookFront(const std::optional<Tab>& before)
{
    const std::optional<Tab> front = focusedTab();
    if (before && front && front->id != before->id) {
        agentTookFront_ = AgentTookFront{front->id, before->id, clock_->now()};
    }
}

std::optional<Tab> BrowserViewModel::tabThePersonTypesOver() const
{
    const std::optional<Tab> focused = focusedTab();
    // The focused tab stands unless the record is about that very tab and is still younger than
    // agentFrontSettleSeconds. If the person has since moved to a third tab, the record no longer
    // matches and is ignored.
    if (!focused || !agentTookFront_ || agentTookFront_->tab != focused->id ||
        clock_->now().timeIntervalSince(agentTookFront_->at) >= agentFrontSettleSeconds) {
        return focused;
    }
    // The keys were pressed while the person's own tab still showed.
    const auto before = tabLocation(agentTookFront_->before);
    // The earlier tab may have closed or left this window meanwhile; then the focused one is used
    // after all.
    return before ? std::optional(before->tab) : focused;
}

void BrowserViewModel::openNewTabSearch()
{
    openCommandPalette(CommandPaletteMode::newTab);
}

void BrowserViewModel::closeCommandPalette()
{
    ChangeBatch::Scope operation(changeBatch_);
    // An action that opened a panel has hidden the palette already; the panel keeps the
    // focus it took, rather than giving it to the page (which would close a bookmarks
    // panel the moment it opened).
    const std::optional<BrowserPanel> openedPanel =
        isCommandPalettePresented() ? std::nullopt : activePanel();
    dismissCommandPalette();
    if (openedPanel) {
        rememberFocus(BrowserFocusTarget::panel(*openedPanel), std::nullopt, false,
                      TabFocusRecording::never);
        return;
    }
    rememberFocus(BrowserFocusTarget::page(), std::nullopt, false, TabFocusRecording::never);
    applyFocusTarget(focusTargetForCurrentSelection(true));
}

// Returns true only when a panel was really closed, so a caller can tell whether the gesture was
// used up. Without a panel, or with one that must be closed explicitly, nothing changes.
bool BrowserViewModel::dismissImplicitPanelIfAllowed()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!activePanel() || !allowsImplicitDismissal(*activePanel())) {
        return false;
    }
    activePanel.set(std::nullopt);
    // A password revealed in the panel must not stay revealed once the panel is gone.
    clearRevealedPassword();
    rememberFocus(BrowserFocusTarget::page(), std::nullopt, false, TabFocusRecording::never);
    applyFocusTarget(focusTargetForCurrentSelection(true));
    return true;
}

SuggestionUseCase BrowserViewModel::suggestionUseCase(CommandPaletteMode mode)
{
    switch (mode) {
    case CommandPaletteMode::search:
        return SuggestionUseCase::addressSearch;
    case CommandPaletteMode::newTab:
        return SuggestionUseCase::newTab;
    case CommandPaletteMode::tabSwitcher:
        return SuggestionUseCase::tabSwitcher;
    case CommandPaletteMode::themes:
        return SuggestionUseCase::themes;
    case CommandPaletteMode::settings:
    case CommandPaletteMode::bookmarks:
    case CommandPaletteMode::addBookmark:
    case CommandPaletteMode::commands:
        return SuggestionUseCase::commands;
    }
    // Reached only by a value outside the enumerators above, which all return.
    return SuggestionUseCase::commands;
}

// ---------------------------------------------------------------------------
// The rows
// ---------------------------------------------------------------------------

void BrowserViewModel::refreshSuggestions()
{
    // Setters and reloads can lead here while the window is still being built; the rows wait until
    // everything they draw on is in place.
    if (!isConstructed_) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const BrowserWindowState& window = windowState();
    // A private window never suggests what normal browsing visited.
    auto service = std::make_shared<SuggestionService>(
        *commandBus_, navigationService_, themeService_.themes, shortcutService_.get(),
        window.isPrivate ? nullptr : historyReader_.get(), searchEngines());
    const SuggestionUseCase useCase = suggestionUseCase(paletteMode_);

    // Stays empty outside the tab switcher, or when there is no coordinator to list the other
    // windows' tabs.
    std::optional<std::vector<Tab>> tabs;
    if (paletteMode_ == CommandPaletteMode::tabSwitcher) {
        if (auto coordinator = appCoordinator()) {
            tabs = coordinator->allTabsSortedByLastVisited(window.isPrivate);
        }
    }
    const SearchEngine engine = defaultSearchEngine();
    // The text is checked, trimmed and resolved once for the rows and the remote phrases'
    // request alike, and the rows are moved into the published lists: a paste can be
    // megabytes, and its search row holds it (and its search address) whole.
    std::string query = commandQuery();
    SuggestionQuery typed = service->query(query, engine);
    SuggestionPresentation presentation =
        service->presentation(typed, window, engine, useCase, tabs);
    // Read out before the presentation is moved away on the next line.
    const bool allowsRemoteSearchSuggestions = presentation.allowsRemoteSearchSuggestions;
    applySuggestionPresentation(std::move(presentation));
    // The resolved query and the raw text are handed over, not copied, so neither may be used
    // after this call.
    refreshRemoteSearchSuggestions(allowsRemoteSearchSuggestions, typed.takeContext(),
                                   std::move(service), useCase, std::move(query), engine);
}

void BrowserViewModel::applySuggestionPresentation(SuggestionPresentation presentation)
{
    ChangeBatch::Scope operation(changeBatch_);
    suggestions.set(std::move(presentation.suggestions));
    suggestionSections.set(std::move(presentation.sections));
    showsCommandPaletteQuickActions.set(presentation.showsQuickActions);

    // Keeps the highlight on a row that exists when the list shrinks: index 5 with 3 rows left
    // becomes 2, while -1 stays -1.
    const auto count = static_cast<std::int64_t>(suggestions().size());
    if (count == 0) {
        highlightedSuggestionIndex.set(-1);
    } else if (highlightedSuggestionIndex() >= count) {
        highlightedSuggestionIndex.set(count - 1);
    }
}

// A request has two stages, the waiting timer and the call under way, and either may be present.
// Both are stopped and forgotten, so calling this with nothing pending is harmless.
void BrowserViewModel::cancelRemoteSearchSuggestions()
{
    if (searchSuggestionTask_) {
        searchSuggestionTask_->cancel();
        searchSuggestionTask_.reset();
    }
    if (searchSuggestionCancellable_) {
        g_cancellable_cancel(searchSuggestionCancellable_.get());
        searchSuggestionCancellable_.reset();
    }
}

void BrowserViewModel::refreshRemoteSearchSuggestions(
    bool allowsRemoteSearchSuggestions, SearchEngineQuery resolved,
    std::shared_ptr<SuggestionService> service, SuggestionUseCase useCase, std::string query,
    const SearchEngine& searchEngine)
{
    // Comes before the early returns: even when no new request follows, phrases for the earlier
    // text must not arrive later.
    cancelRemoteSearchSuggestions();
    if (!isCommandPalettePresented() || !allowsRemoteSearchSuggestions) {
        return;
    }
    // There is nothing to ask for when a keyword stands alone with no query after it, or when the
    // engine has no address for suggestions.
    if (resolved.query.empty() || !resolved.engine.suggestURLTemplate) {
        return;
    }

    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    // Each refresh cancels the timer before it, so a request leaves only after the typing has
    // paused for remoteSuggestionDelay. Only a weak reference is held, so a pending timer does not
    // keep a closed window alive.
    searchSuggestionTask_ = scheduler_->after(
        remoteSuggestionDelay,
        [weakSelf, resolved = std::move(resolved), rawText = std::move(query),
         service = std::move(service),
         searchEngine, useCase] {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
            // Kept in the member so that a later refresh can cancel it, and captured by the
            // callback so that the answer can check its own request even after the member has
            // moved on to another.
            self->searchSuggestionCancellable_ = cancellable;
            self->searchSuggestionProvider_->suggestions(
                resolved.query, resolved.engine, cancellable.get(),
                [weakSelf, cancellable, rawText, service, searchEngine,
                 useCase](std::vector<std::string> phrases) {
                    if (g_cancellable_is_cancelled(cancellable.get())) {
                        return;
                    }
                    auto self = weakSelf.lock();
                    // Phrases belong to the exact text they were asked for: an answer for "cat" is
                    // dropped once the field reads "cats", or once the palette is closed.
                    if (!self || !self->isCommandPalettePresented() ||
                        self->commandQuery() != rawText) {
                        return;
                    }
                    // Cleared only if it is still this request's: a newer one must stay
                    // cancellable.
                    if (self->searchSuggestionCancellable_ == cancellable) {
                        self->searchSuggestionCancellable_.reset();
                    }
                    ChangeBatch::Scope operation(self->changeBatch_);
                    // Rebuilds all the rows from the same text with the phrases added, using the
                    // window's state as it is now but the engine and use case of the request.
                    self->applySuggestionPresentation(
                        service->presentation(rawText, self->windowState(), searchEngine, useCase,
                                              std::nullopt, phrases));
                });
        });
}

// ---------------------------------------------------------------------------
// Typing and the highlight
// ---------------------------------------------------------------------------

void BrowserViewModel::updateCommandQuery(const std::string& query)
{
    ChangeBatch::Scope operation(changeBatch_);
    commandQuery.set(query);
    // The old index pointed into rows for the previous text, so it is dropped before the new ones
    // are built.
    highlightedSuggestionIndex.set(-1);
    refreshSuggestions();
}

void BrowserViewModel::moveHighlight(std::int64_t step)
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto count = static_cast<std::int64_t>(suggestions().size());
    if (count == 0) {
        highlightedSuggestionIndex.set(-1);
        return;
    }
    // Stops at both ends without wrapping. With 3 rows, a step of 1 goes from -1 to 0 and leaves 2
    // at 2; a step of -1 from 0 gives -1, back to the typed text.
    highlightedSuggestionIndex.set(
        std::clamp<std::int64_t>(highlightedSuggestionIndex() + step, -1, count - 1));
}

void BrowserViewModel::highlightSuggestion(std::int64_t index)
{
    // An index outside the present rows leaves the highlight as it was, instead of clearing it.
    if (index < 0 || index >= static_cast<std::int64_t>(suggestions().size())) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    highlightedSuggestionIndex.set(index);
}

// ---------------------------------------------------------------------------
// Accepting
// ---------------------------------------------------------------------------

void BrowserViewModel::acceptHighlightedSuggestion(bool forceNewTab, bool forceSplit)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::vector<Suggestion>& rows = suggestions();
    const std::int64_t index = highlightedSuggestionIndex();
    if (index >= 0 && index < static_cast<std::int64_t>(rows.size())) {
        const Suggestion row = rows[static_cast<std::size_t>(index)];
        accept(row, forceNewTab, forceSplit);
        return;
    }
    // With nothing highlighted, the switcher takes its first tab row. If no tab matches, the text
    // is treated as an address or search, which opens in a new tab in this mode.
    if (paletteMode_ == CommandPaletteMode::tabSwitcher) {
        for (const Suggestion& row : rows) {
            if (row.kind == SuggestionKind::tab) {
                const Suggestion first = row;
                accept(first, forceNewTab, forceSplit);
                return;
            }
        }
    }
    // A theme asked for by its name ("light" and Return) is applied, not searched for on
    // the web; the theme picker takes its first theme.
    const bool picksThemes = paletteMode_ == CommandPaletteMode::themes;
    if (picksThemes || suggestionUseCase(paletteMode_) == SuggestionUseCase::commands) {
        // Both sides are lowercased, and blanks around the typed text are dropped, so " Light "
        // matches a theme titled "Light".
        const std::string typed = text::lowercased(text::trimmed(commandQuery()));
        for (const Suggestion& row : rows) {
            if (row.kind == SuggestionKind::theme &&
                (picksThemes || text::lowercased(row.title) == typed)) {
                const Suggestion theme = row;
                accept(theme, forceNewTab, forceSplit);
                return;
            }
        }
    }
    navigateFromCommandQuery(forceNewTab, forceSplit);
}

void BrowserViewModel::accept(const Suggestion& row, bool forceNewTab, bool forceSplit)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The row may live in `suggestions`, which every step below can recompute.
    const Suggestion suggestion = row;
    switch (suggestion.kind) {
    case SuggestionKind::command:
        if (suggestion.commandID) {
            // The three commands that reopen the palette in another mode return at once: the
            // dismissal at the end would close what they just opened.
            switch (*suggestion.commandID) {
            case BrowserCommandID::focusAddressBar:
                openCommandPalette(CommandPaletteMode::search);
                return;
            case BrowserCommandID::newTab:
                openCommandPalette(CommandPaletteMode::newTab);
                return;
            case BrowserCommandID::changeTheme:
                openCommandPalette(CommandPaletteMode::themes);
                return;
            default:
                execute(*suggestion.commandID, CommandPayload::none());
                break;
            }
        }
        break;
    case SuggestionKind::tab:
        // Forcing a split or a new tab opens the row's address afresh and leaves the listed tab
        // where it is. Otherwise the tab is selected here, or through the coordinator when this
        // window cannot select it.
        if (forceSplit && suggestion.url) {
            split(*suggestion.url);
        } else if (forceNewTab && suggestion.url) {
            newTab(*suggestion.url);
        } else if (suggestion.tabID && !selectLocal(*suggestion.tabID, true)) {
            if (auto coordinator = appCoordinator()) {
                coordinator->selectTab(*suggestion.tabID);
            }
        }
        break;
    case SuggestionKind::history:
    case SuggestionKind::search:
        if (suggestion.url) {
            openFromPalette(*suggestion.url, forceNewTab, forceSplit);
        }
        break;
    case SuggestionKind::theme:
        if (suggestion.themeID) {
            changeTheme(*suggestion.themeID);
        }
        break;
    }
    // Follows the action, because openFromPalette still reads the palette's mode and target tab. A
    // row lacking its address or identifier also ends here, having opened nothing.
    dismissCommandPalette();
    applyFocusTarget(focusTargetForCurrentSelection(false));
}

void BrowserViewModel::navigateFromCommandQuery(bool forceNewTab, bool forceSplit)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Trimmed at the start only: a keyword with the blank after it and nothing more
    // ("brave ") must still read as that keyword with no query, not as a search for it.
    const std::string& raw = commandQuery();
    const std::string text = text::trimmed(raw);
    // For "  brave " the trimmed text is "brave", found at 2, so the view is "brave " with its
    // trailing blank. The view points into the published query, so it must be used before anything
    // changes that text.
    const std::string_view fromFirstWord =
        text.empty() ? std::string_view() : std::string_view(raw).substr(raw.find(text));
    const SearchEngineQuery resolved = SearchEngine::resolveQuery(
        fromFirstWord, defaultSearchEngine(), searchEngines());
    std::optional<URL> destination;
    // Plain text may turn out to be an address or a search, which the navigation service decides.
    // After a keyword the rest is always searched with that engine, and a keyword alone gives no
    // destination.
    if (!resolved.isKeywordOverride) {
        destination = navigationService_.destination(resolved.query, resolved.engine);
    } else if (!resolved.query.empty()) {
        destination = resolved.engine.searchURL(resolved.query);
    }
    // The palette stays open with its text, so the person can go on typing.
    if (!destination) {
        return;
    }
    openFromPalette(*destination, forceNewTab, forceSplit);
    dismissCommandPalette();
    rememberFocus(BrowserFocusTarget::page(), std::nullopt, false, TabFocusRecording::never);
    applyFocusTarget(focusTargetForCurrentSelection(true));
}

void BrowserViewModel::openFromPalette(const URL& url, bool forceNewTab, bool forceSplit)
{
    // A split wins over a new tab when both are forced. The new-tab and tab-switcher modes never
    // replace the page of an existing tab.
    if (forceSplit) {
        split(url);
    } else if (forceNewTab || paletteMode_ == CommandPaletteMode::newTab ||
               paletteMode_ == CommandPaletteMode::tabSwitcher) {
        newTab(url);
    } else {
        // The tab the person opened the palette over, even when an agent showed another
        // one meanwhile: what they typed is for the page they were looking at.
        if (const std::optional<UUID> target = paletteTargetTabID_;
            target && tabLocation(*target) && focusedTab() && focusedTab()->id != *target) {
            // Selected first because navigateActiveTab loads into whichever tab is focused. If the
            // target has closed or left this window, the focused tab takes the address.
            selectLocal(*target, true);
        }
        navigateActiveTab(url);
    }
}

void BrowserViewModel::closeHighlightedTabSuggestion()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::vector<Suggestion>& rows = suggestions();
    const std::int64_t index = highlightedSuggestionIndex();
    if (index < 0 || index >= static_cast<std::int64_t>(rows.size())) {
        return;
    }
    const Suggestion& row = rows[static_cast<std::size_t>(index)];
    if (row.kind != SuggestionKind::tab || !row.tabID) {
        return;
    }
    // Copied out, since closing can recompute the rows that the reference points into.
    const UUID tabID = *row.tabID;
    // The switcher lists every window's tabs: one held elsewhere closes in its own window
    // (and its reopen stack), not silently nowhere. Either way its page is asked first;
    // the rows follow the close when it happens.
    if (tabLocation(tabID)) {
        requestClose(tabID);
    } else if (auto coordinator = appCoordinator()) {
        coordinator->closeTab(tabID);
    }
    refreshSuggestions();
}

} // namespace tavrin
