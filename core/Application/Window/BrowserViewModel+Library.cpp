// The window's library lists (bookmarks, recent history, saved-credential rows, ad-block
// exemptions, downloads) and what a person does with bookmarks, history and the focused
// page's address.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/AppPaths.hpp"

#include <exception>
#include <utility>

namespace tavrin {

namespace {

// What the store answers, or an empty list when the store is absent or fails: a list the
// window cannot read is shown empty, without a message.
template <typename Store, typename Read>
auto readOrEmpty(const std::shared_ptr<Store>& store, Read read) -> decltype(read(*store))
{
    if (!store) {
        return {};
    }
    try {
        return read(*store);
    } catch (...) {
        return {};
    }
}

std::string describe(const std::exception& error)
{
    return error.what();
}

} // namespace

void BrowserViewModel::reloadLibraryData(bool refreshAutofill)
{
    ChangeBatch::Scope operation(changeBatch_);
    const bool isPrivate = windowState().isPrivate;

    bookmarks.set(readOrEmpty(bookmarkStore_, [](BookmarkStoring& store) {
        return store.allBookmarks(bookmarkListLimit);
    }));
    // A private window shows no history, and does not read it.
    recentHistory.set(isPrivate ? std::vector<HistoryRecord>{}
                                : readOrEmpty(historyLister_, [](HistoryListing& store) {
                                      return store.recentHistory(historyListLimit);
                                  }));
    savedCredentials.set(readOrEmpty(credentialStore_, [](CredentialMetadataStoring& store) {
        return store.allCredentials(credentialListLimit);
    }));
    adBlockExemptions.set(
        isPrivate ? std::vector<AdBlockDomainExemption>{}
                  : readOrEmpty(adBlockExemptionStore_, [](AdBlockDomainExemptionStoring& store) {
                        return store.allExemptions();
                    }));
    // Without a download store (a private window, or no database) the list in memory is
    // the only record of the window's downloads: a reload keeps it.
    if (downloadStore_) {
        downloads.set(normalizedStoredDownloads());
    }
    libraryReadProblem.set(deferredLibrary_ && hasLibrary_ ? deferredLibrary_->readProblem()
                                                           : std::nullopt);

    if (refreshAutofill) {
        refreshAutofillCandidatesForFocusedTab();
    } else {
        autofillCandidates.set({});
    }
    refreshSuggestions();
}

void BrowserViewModel::settleLibrary()
{
    if (isLibraryPending()) {
        // Opening runs libraryDidOpen, which reads the lists this operation relies on.
        deferredLibrary_->open();
    }
}

void BrowserViewModel::libraryDidOpen(const std::vector<SearchEngine>& givenEngines)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!deferredLibrary_->open()) {
        // The database could not be opened: the window works without library data, as
        // one built without a library does.
        hasLibrary_ = false;
        historyReader_.reset();
        historyRecorder_.reset();
        historyLister_.reset();
        bookmarkStore_.reset();
        searchEngineStore_.reset();
        credentialStore_.reset();
        adBlockExemptionStore_.reset();
        downloadStore_.reset();
        // Nothing the window visits from now on is kept: the person is told, once, and why
        // when no folder could be made for the library.
        auto problem = AppPaths::applicationFolderProblem();
        if (!problem) {
            problem = deferredLibrary_->openFailure();
        }
        reportStartProblem(problem ? std::string(historyUnavailableMessage) + " (" + *problem + ")"
                                   : std::string(historyUnavailableMessage));
        return;
    }
    // What construction does with a library at hand, in its order: the stored engines
    // replace the given ones, then the lists are read.
    if (searchEngineStore_) {
        std::vector<std::string> refusedEngines;
        try {
            searchEngineStore_->seedDefaultsIfNeeded(
                webSearchEnginesOnly(givenEngines, refusedEngines));
        } catch (const std::exception&) {
        }
        try {
            std::vector<SearchEngine> stored = searchEngineStore_->all();
            if (!stored.empty()) {
                searchEngines.set(webSearchEnginesOnly(std::move(stored), refusedEngines));
            }
        } catch (const std::exception&) {
        }
        reportRefusedSearchEngines(refusedEngines);
    }
    reloadLibraryData(true);
    // Blocking started with the built-in exemptions only; the stored ones join it now.
    if (!adBlockExemptions().empty()) {
        reinstallAdBlockRules(nullptr);
    }
    // A damaged file kept aside while opening: said once, by the window that opened it.
    if (const auto& notice = deferredLibrary_->open()->openingNotice) {
        reportStartProblem(*notice);
    }
}

namespace {

// What the window says while its library's writes wait, by what they wait for.
const char* libraryWaitingMessage(std::optional<LibraryWaitReason> reason)
{
    switch (reason.value_or(LibraryWaitReason::held)) {
    case LibraryWaitReason::noRoom:
        return BrowserViewModel::libraryDiskFullMessage;
    case LibraryWaitReason::diskFailure:
        return BrowserViewModel::libraryDiskFailedMessage;
    case LibraryWaitReason::held:
        break;
    }
    return BrowserViewModel::libraryBusyMessage;
}

} // namespace

void BrowserViewModel::libraryWaitingDidChange(bool isWaiting)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (isWaiting) {
        // A journal that could not be written was said first and stays said.
        const auto& failure = deferredLibrary_->savingFailure();
        statusMessage.set(failure ? libraryNotSavedMessage + *failure + libraryNotSavedAfterwards
                                  : std::string(libraryWaitingMessage(
                                        deferredLibrary_->waitReason())));
        // Held from the start: the lists read what the other program lets readers read,
        // with what waits.
        reloadLibraryData(true);
    } else if (!isLibraryPending()) {
        // What waited is written: the lists show it now.
        reloadLibraryData(true);
    }
}

void BrowserViewModel::librarySavingDidChange(const std::optional<std::string>& failure)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (failure) {
        statusMessage.set(libraryNotSavedMessage + *failure + libraryNotSavedAfterwards);
    } else if (deferredLibrary_ && deferredLibrary_->isWaiting()) {
        statusMessage.set(libraryWaitingMessage(deferredLibrary_->waitReason()));
    }
    if (!isLibraryPending() || deferredLibrary_->isWaiting()) {
        // The lists show only what is kept: a change of what is kept changes them.
        reloadLibraryData(true);
    }
}

// ---------------------------------------------------------------------------
// Bookmarks and history
// ---------------------------------------------------------------------------

bool BrowserViewModel::isFocusedTabBookmarked() const
{
    const std::optional<Tab> focused = focusedTab();
    if (!focused || !focused->url) {
        return false;
    }
    const std::string address = focused->url->absoluteString();
    for (const BookmarkRecord& bookmark : bookmarks()) {
        if (bookmark.url.absoluteString() == address) {
            return true;
        }
    }
    return false;
}

void BrowserViewModel::toggleBookmarkForFocusedTab()
{
    ChangeBatch::Scope operation(changeBatch_);
    // Whether the page is bookmarked is read from the list, which must be there first.
    settleLibrary();
    const std::optional<Tab> focused = focusedTab();
    if (!focused || !focused->url) {
        statusMessage.set("No page to bookmark");
        return;
    }
    if (!bookmarkStore_) {
        statusMessage.set(bookmarksUnavailableMessage);
        return;
    }
    const bool removes = isFocusedTabBookmarked();
    std::string outcome;
    try {
        if (removes) {
            bookmarkStore_->deleteBookmark(*focused->url);
            outcome = "Bookmark removed";
        } else {
            bookmarkStore_->addOrUpdateBookmark(*focused->url, focused->title, std::nullopt);
            outcome = "Bookmarked";
        }
    } catch (const DeferredLibrary::NotSavedError& error) {
        // Kept in memory and written once the disk takes it: said so, and shown as it will
        // be, so that the next press undoes it.
        statusMessage.set((removes ? bookmarkRemovalWaitsMessage : bookmarkWaitsMessage) +
                          describe(error));
        reloadLibraryData(true);
        return;
    } catch (const std::exception& error) {
        statusMessage.set("Bookmark failed: " + describe(error));
        return;
    }
    statusMessage.set(outcome);
    reloadLibraryData(true);
}

void BrowserViewModel::openBookmark(const BookmarkRecord& bookmark)
{
    openLibraryAddress(bookmark.url);
}

void BrowserViewModel::openHistory(const HistoryRecord& record)
{
    openLibraryAddress(record.url);
}

void BrowserViewModel::openLibraryAddress(const URL& url)
{
    ChangeBatch::Scope operation(changeBatch_);
    navigateActiveTab(url);
    closePanel();
}

void BrowserViewModel::deleteBookmark(const BookmarkRecord& bookmark)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!bookmarkStore_) {
        statusMessage.set(bookmarksUnavailableMessage);
        return;
    }
    try {
        // A bookmark made while the database did not answer has no row id yet.
        if (bookmark.id != 0) {
            bookmarkStore_->deleteBookmark(bookmark.id);
        } else {
            bookmarkStore_->deleteBookmark(bookmark.url);
        }
    } catch (const DeferredLibrary::NotSavedError& error) {
        statusMessage.set(bookmarkRemovalWaitsMessage + describe(error));
        reloadLibraryData(true);
        return;
    } catch (const std::exception& error) {
        statusMessage.set("Bookmark failed: " + describe(error));
        return;
    }
    statusMessage.set("Bookmark removed");
    reloadLibraryData(true);
}

void BrowserViewModel::clearHistory()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!historyLister_) {
        statusMessage.set(historyUnavailableMessage);
        return;
    }
    try {
        historyLister_->clearHistory();
    } catch (const std::exception& error) {
        statusMessage.set("History clear failed: " + describe(error));
        return;
    }
    // The web engine's icon database names every page it drew an icon for.
    tabRegistry_->profile()->clearPageIcons();
    statusMessage.set("History cleared");
    reloadLibraryData(true);
}

// ---------------------------------------------------------------------------
// The focused page's address
// ---------------------------------------------------------------------------

void BrowserViewModel::copyFocusedTabURL()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused || !focused->url) {
        statusMessage.set("No active page");
        return;
    }
    if (!clipboard_) {
        statusMessage.set("Could not copy the URL");
        return;
    }
    clipboard_->setString(focused->url->absoluteString());
    statusMessage.set("URL copied");
}

void BrowserViewModel::openFocusedTabExternally()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();
    if (!focused || !focused->url) {
        statusMessage.set("No active page");
        return;
    }
    if (!systemOpener_) {
        statusMessage.set("Could not open externally");
        return;
    }
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    systemOpener_->openURI(*focused->url, [weakSelf](bool accepted) {
        if (auto self = weakSelf.lock()) {
            ChangeBatch::Scope answer(self->changeBatch_);
            self->statusMessage.set(accepted ? "Opened externally" : "Could not open externally");
        }
    });
}

} // namespace tavrin
