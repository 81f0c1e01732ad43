#include "Application/Window/DeferredLibrary.hpp"

#include <utility>

namespace tavrin {

// One object for all eight interfaces: each call goes to the real store once the library
// is open. What the window writes without waiting for an answer (visits, titles,
// bookmarks, download rows) goes through the library's queue, so that a database another
// program holds loses none of it.
class DeferredLibraryStores final : public HistoryReadable,
                                    public HistoryRecording,
                                    public HistoryListing,
                                    public BookmarkStoring,
                                    public SearchEngineStoring,
                                    public CredentialMetadataStoring,
                                    public AdBlockDomainExemptionStoring,
                                    public DownloadStoring {
public:
    explicit DeferredLibraryStores(std::shared_ptr<DeferredLibrary> library)
        : library_(std::move(library))
    {
    }

    // HistoryReadable
    std::vector<HistoryRecord> searchHistory(const std::string& query, int limit) override
    {
        return store(&LibraryStores::historyReader).searchHistory(query, limit);
    }
    // HistoryRecording: the first page's visit must not open the database before the
    // window has shown itself; it waits with its date, in order.
    void recordVisit(const URL& url, const std::string& title, Date visitedAt) override
    {
        library_->keep(
            [url, title, visitedAt](const LibraryStores& stores) {
                if (stores.historyRecorder) {
                    stores.historyRecorder->recordVisit(url, title, visitedAt);
                }
            },
            true);
    }
    void updateTitle(const URL& url, const std::string& title) override
    {
        library_->keep(
            [url, title](const LibraryStores& stores) {
                if (stores.historyRecorder) {
                    stores.historyRecorder->updateTitle(url, title);
                }
            },
            true);
    }
    // HistoryListing
    std::vector<HistoryRecord> recentHistory(int limit) override
    {
        return store(&LibraryStores::historyLister).recentHistory(limit);
    }
    void clearHistory() override
    {
        HistoryListing& lister = store(&LibraryStores::historyLister);
        // A visit still waiting would come back after the clear: the clear waits too, as
        // its failure.
        library_->writeQueued();
        if (library_->queuedWrites() > 0) {
            throw DeferredLibrary::BusyError();
        }
        lister.clearHistory();
    }
    // BookmarkStoring
    std::vector<BookmarkRecord> allBookmarks(int limit) override
    {
        return store(&LibraryStores::bookmarkStore).allBookmarks(limit);
    }
    BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                       const std::optional<std::string>& folder) override
    {
        auto stored = std::make_shared<std::optional<BookmarkRecord>>();
        library_->keep(
            [url, title, folder, stored](const LibraryStores& stores) {
                if (stores.bookmarkStore) {
                    *stored = stores.bookmarkStore->addOrUpdateBookmark(url, title, folder);
                }
            },
            false);
        if (*stored) {
            return **stored;
        }
        // Kept for later: the record as it will be stored, without its row's id yet.
        const Date now = Date::now();
        return BookmarkRecord{.url = url, .title = title, .folder = folder, .createdAt = now,
                              .updatedAt = now};
    }
    void deleteBookmark(std::int64_t id) override
    {
        library_->keep(
            [id](const LibraryStores& stores) {
                if (stores.bookmarkStore) {
                    stores.bookmarkStore->deleteBookmark(id);
                }
            },
            false);
    }
    void deleteBookmark(const URL& url) override
    {
        library_->keep(
            [url](const LibraryStores& stores) {
                if (stores.bookmarkStore) {
                    stores.bookmarkStore->deleteBookmark(url);
                }
            },
            false);
    }
    bool isBookmarked(const URL& url) override
    {
        return store(&LibraryStores::bookmarkStore).isBookmarked(url);
    }
    // SearchEngineStoring
    void seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines) override
    {
        store(&LibraryStores::searchEngineStore).seedDefaultsIfNeeded(engines);
    }
    std::vector<SearchEngine> all() override { return store(&LibraryStores::searchEngineStore).all(); }
    void setDefault(const UUID& id) override { store(&LibraryStores::searchEngineStore).setDefault(id); }
    // CredentialMetadataStoring
    std::vector<PasswordCredential> allCredentials(int limit) override
    {
        return store(&LibraryStores::credentialStore).allCredentials(limit);
    }
    void upsertCredential(const PasswordCredential& credential) override
    {
        store(&LibraryStores::credentialStore).upsertCredential(credential);
    }
    void deleteCredential(const PasswordCredential& credential) override
    {
        store(&LibraryStores::credentialStore).deleteCredential(credential);
    }
    std::optional<PasswordCredential> credential(const std::string& origin,
                                                 const std::string& username) override
    {
        return store(&LibraryStores::credentialStore).credential(origin, username);
    }
    // AdBlockDomainExemptionStoring
    std::vector<AdBlockDomainExemption> allExemptions() override
    {
        return store(&LibraryStores::adBlockExemptionStore).allExemptions();
    }
    bool isExempt(const std::string& domain) override
    {
        return store(&LibraryStores::adBlockExemptionStore).isExempt(domain);
    }
    AdBlockDomainExemption addExemption(const std::string& domain) override
    {
        return store(&LibraryStores::adBlockExemptionStore).addExemption(domain);
    }
    void removeExemption(const std::string& domain) override
    {
        store(&LibraryStores::adBlockExemptionStore).removeExemption(domain);
    }
    // DownloadStoring
    std::vector<DownloadItem> allDownloads(int limit) override
    {
        return store(&LibraryStores::downloadStore).allDownloads(limit);
    }
    void upsertDownload(const DownloadItem& item) override
    {
        library_->keep(
            [item](const LibraryStores& stores) {
                if (stores.downloadStore) {
                    stores.downloadStore->upsertDownload(item);
                }
            },
            false);
    }
    void deleteDownload(const UUID& id) override
    {
        library_->keep(
            [id](const LibraryStores& stores) {
                if (stores.downloadStore) {
                    stores.downloadStore->deleteDownload(id);
                }
            },
            false);
    }
    void clearDownloads() override
    {
        library_->keep(
            [](const LibraryStores& stores) {
                if (stores.downloadStore) {
                    stores.downloadStore->clearDownloads();
                }
            },
            false);
    }

private:
    template <typename Store> Store& store(std::shared_ptr<Store> LibraryStores::*member)
    {
        const std::shared_ptr<Store>& real = library_->openStores().*member;
        if (!real) {
            throw DeferredLibrary::UnavailableError();
        }
        return *real;
    }

    std::shared_ptr<DeferredLibrary> library_;
};

std::shared_ptr<DeferredLibrary> DeferredLibrary::create(Opener opener,
                                                         std::shared_ptr<Scheduler> scheduler,
                                                         TemporaryFailure isTemporary)
{
    return std::make_shared<DeferredLibrary>(Private{}, std::move(opener), std::move(scheduler),
                                             std::move(isTemporary));
}

DeferredLibrary::DeferredLibrary(Private, Opener opener, std::shared_ptr<Scheduler> scheduler,
                                 TemporaryFailure isTemporary)
    : opener_(std::move(opener)), scheduler_(std::move(scheduler)),
      isTemporary_(std::move(isTemporary))
{
}

DeferredLibrary::~DeferredLibrary()
{
    retry_.cancel();
    if (queuedWrites_.empty()) {
        return;
    }
    // Nobody waits for the lists any more; only the writes matter, and this is their last
    // chance.
    isClosing_ = true;
    waiting_.clear();
    waitingObserver_ = nullptr;
    if (state_ == State::waitingToOpen) {
        state_ = State::closed;
    }
    if (state_ == State::closed) {
        open();
    } else if (state_ == State::open) {
        writeQueued();
    }
}

const std::optional<LibraryStores>& DeferredLibrary::open()
{
    if (state_ != State::closed) {
        return stores_;
    }
    // Marked open first: the queued writes and the callbacks read and write through the
    // stores, which must not open it again.
    state_ = State::open;
    try {
        stores_ = opener_ ? opener_() : std::nullopt;
    } catch (const std::exception& error) {
        stores_.reset();
        if (canWait(error)) {
            // Another program holds the file: opened again later, with what waits.
            state_ = State::waitingToOpen;
            startWaiting();
            return stores_;
        }
    }
    if (stores_) {
        writeQueued();
    } else {
        state_ = State::unavailable;
        queuedWrites_.clear();
        isWaiting_ = false;
        retry_.cancel();
    }
    auto callbacks = std::exchange(waiting_, {});
    for (const auto& callback : callbacks) {
        callback();
    }
    return stores_;
}

void DeferredLibrary::whenOpen(std::function<void()> callback)
{
    if (isOpen()) {
        callback();
        return;
    }
    waiting_.push_back(std::move(callback));
}

void DeferredLibrary::observeWaiting(std::function<void(bool isWaiting)> observer)
{
    waitingObserver_ = std::move(observer);
}

const LibraryStores& DeferredLibrary::openStores()
{
    const std::optional<LibraryStores>& stores = open();
    if (!stores) {
        throw UnavailableError();
    }
    return *stores;
}

void DeferredLibrary::keep(Write write, bool waitsWhileClosed)
{
    if (state_ == State::closed && !waitsWhileClosed) {
        open();
    }
    switch (state_) {
    case State::unavailable:
        throw UnavailableError();
    case State::closed:
    case State::waitingToOpen:
        queuedWrites_.push_back(std::move(write));
        return;
    case State::open:
        break;
    }
    if (!queuedWrites_.empty()) {
        // Earlier writes wait for the database: this one waits behind them.
        queuedWrites_.push_back(std::move(write));
        return;
    }
    try {
        write(*stores_);
        return;
    } catch (const std::exception& error) {
        if (!canWait(error)) {
            throw;
        }
    }
    queuedWrites_.push_back(std::move(write));
    startWaiting();
}

void DeferredLibrary::writeQueued()
{
    if (state_ != State::open || !stores_) {
        return;
    }
    while (!queuedWrites_.empty()) {
        try {
            queuedWrites_.front()(*stores_);
        } catch (const std::exception& error) {
            if (canWait(error)) {
                startWaiting();
                return;
            }
            // One failing write does not hold back the others; a store that fails here
            // fails the same way when written directly.
        }
        queuedWrites_.pop_front();
    }
    retry_.cancel();
    if (std::exchange(isWaiting_, false) && waitingObserver_) {
        waitingObserver_(false);
    }
}

bool DeferredLibrary::canWait(const std::exception& error) const
{
    return scheduler_ && isTemporary_ && isTemporary_(error);
}

void DeferredLibrary::startWaiting()
{
    if (!isClosing_ && !retry_.isPending()) {
        std::weak_ptr<DeferredLibrary> weakSelf = weak_from_this();
        retry_ = scheduler_->after(retryDelay, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->tryAgain();
            }
        });
    }
    if (!std::exchange(isWaiting_, true) && waitingObserver_) {
        waitingObserver_(true);
    }
}

void DeferredLibrary::tryAgain()
{
    if (state_ == State::waitingToOpen) {
        state_ = State::closed;
        open();
    } else {
        writeQueued();
    }
}

LibraryStores DeferredLibrary::stores()
{
    auto all = std::make_shared<DeferredLibraryStores>(shared_from_this());
    return {all, all, all, all, all, all, all, all};
}

} // namespace tavrin
