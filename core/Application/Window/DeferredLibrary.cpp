#include "Application/Window/DeferredLibrary.hpp"

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

bool sameAddress(const URL& a, const URL& b)
{
    return a.absoluteString() == b.absoluteString();
}

bool isBookmarkChange(LibraryWrite::Kind kind)
{
    return kind == LibraryWrite::Kind::addOrUpdateBookmark ||
           kind == LibraryWrite::Kind::deleteBookmarkAtURL ||
           kind == LibraryWrite::Kind::deleteBookmarkWithID;
}

// The lists as they will read once what waits is written: each write applied to the
// stored rows in its order, as the repositories apply it.
void applyWaiting(std::vector<BookmarkRecord>& records, const std::deque<LibraryWrite>& writes)
{
    for (const LibraryWrite& write : writes) {
        switch (write.kind) {
        case LibraryWrite::Kind::addOrUpdateBookmark: {
            const auto found = std::ranges::find_if(records, [&](const BookmarkRecord& record) {
                return sameAddress(record.url, *write.url);
            });
            if (found != records.end()) {
                found->title = write.title;
                found->folder = write.folder;
                found->updatedAt = write.date;
            } else {
                // Newest first, as stored; its row's id comes when it is written.
                records.insert(records.begin(),
                               BookmarkRecord{.url = *write.url, .title = write.title,
                                              .folder = write.folder, .createdAt = write.date,
                                              .updatedAt = write.date});
            }
            break;
        }
        case LibraryWrite::Kind::deleteBookmarkAtURL:
            std::erase_if(records, [&](const BookmarkRecord& record) {
                return sameAddress(record.url, *write.url);
            });
            break;
        case LibraryWrite::Kind::deleteBookmarkWithID:
            std::erase_if(records, [&](const BookmarkRecord& record) {
                return record.id != 0 && record.id == write.bookmarkID;
            });
            break;
        default:
            break;
        }
    }
}

void applyWaiting(std::vector<HistoryRecord>& records, const std::deque<LibraryWrite>& writes)
{
    for (const LibraryWrite& write : writes) {
        if (write.kind != LibraryWrite::Kind::recordVisit &&
            write.kind != LibraryWrite::Kind::updateTitle) {
            continue;
        }
        const auto found = std::ranges::find_if(records, [&](const HistoryRecord& record) {
            return sameAddress(record.url, *write.url);
        });
        if (write.kind == LibraryWrite::Kind::updateTitle) {
            if (found != records.end()) {
                found->title = write.title;
            }
        } else if (found != records.end()) {
            found->title = write.title;
            found->lastVisited = write.date;
            found->visitCount += 1;
        } else {
            records.push_back(HistoryRecord{.url = *write.url, .title = write.title,
                                            .lastVisited = write.date, .visitCount = 1});
        }
    }
    std::ranges::stable_sort(records, [](const HistoryRecord& a, const HistoryRecord& b) {
        return a.lastVisited.secondsSince1970() > b.lastVisited.secondsSince1970();
    });
}

void applyWaiting(std::vector<DownloadItem>& items, const std::deque<LibraryWrite>& writes)
{
    for (const LibraryWrite& write : writes) {
        switch (write.kind) {
        case LibraryWrite::Kind::upsertDownload: {
            const auto found = std::ranges::find_if(
                items, [&](const DownloadItem& item) { return item.id == write.download->id; });
            if (found != items.end()) {
                *found = *write.download;
            } else {
                items.push_back(*write.download);
            }
            break;
        }
        case LibraryWrite::Kind::deleteDownload:
            std::erase_if(items, [&](const DownloadItem& item) { return item.id == *write.downloadID; });
            break;
        case LibraryWrite::Kind::clearDownloads:
            items.clear();
            break;
        default:
            break;
        }
    }
    std::ranges::stable_sort(items, [](const DownloadItem& a, const DownloadItem& b) {
        return a.startedAt.secondsSince1970() > b.startedAt.secondsSince1970();
    });
}

template <typename Record> void limitTo(std::vector<Record>& records, int limit)
{
    if (limit >= 0 && records.size() > static_cast<std::size_t>(limit)) {
        records.erase(records.begin() + limit, records.end());
    }
}

} // namespace

// One object for all eight interfaces: each call goes to the real store once the library
// is open. What the window writes without waiting for an answer (visits, titles,
// bookmarks, download rows) goes through the library's queue, so that a database another
// program holds loses none of it; the lists the window shows of them read what waits too.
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
        library_->keep({.kind = LibraryWrite::Kind::recordVisit, .url = url, .title = title,
                        .date = visitedAt},
                       true);
    }
    void updateTitle(const URL& url, const std::string& title) override
    {
        library_->keep(
            {.kind = LibraryWrite::Kind::updateTitle, .url = url, .title = title, .date = Date::now()},
            true);
    }
    // HistoryListing
    std::vector<HistoryRecord> recentHistory(int limit) override
    {
        auto records = readWithWaiting(&LibraryStores::historyLister,
                                       [&](HistoryListing& store) { return store.recentHistory(limit); });
        if (!library_->queuedWrites_.empty()) {
            applyWaiting(records, library_->keptWrites());
            limitTo(records, limit);
        }
        return records;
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
        auto records = readWithWaiting(&LibraryStores::bookmarkStore,
                                       [&](BookmarkStoring& store) { return store.allBookmarks(limit); });
        if (!library_->queuedWrites_.empty()) {
            applyWaiting(records, library_->keptWrites());
            limitTo(records, limit);
        }
        return records;
    }
    BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                       const std::optional<std::string>& folder) override
    {
        const Date now = Date::now();
        if (auto stored = library_->keep({.kind = LibraryWrite::Kind::addOrUpdateBookmark,
                                          .url = url, .title = title, .folder = folder,
                                          .date = now},
                                         false)) {
            return *stored;
        }
        // Kept for later: the record as it will be stored, without its row's id yet.
        return BookmarkRecord{.url = url, .title = title, .folder = folder, .createdAt = now,
                              .updatedAt = now};
    }
    void deleteBookmark(std::int64_t id) override
    {
        library_->keep(
            {.kind = LibraryWrite::Kind::deleteBookmarkWithID, .date = Date::now(), .bookmarkID = id},
            false);
    }
    void deleteBookmark(const URL& url) override
    {
        library_->keep({.kind = LibraryWrite::Kind::deleteBookmarkAtURL, .url = url, .date = Date::now()},
                       false);
    }
    bool isBookmarked(const URL& url) override
    {
        // The last waiting write for the address decides; else the stored rows.
        std::optional<bool> waiting;
        const bool hasRows = readWithWaiting(&LibraryStores::bookmarkStore, [&](BookmarkStoring& store) {
            return store.isBookmarked(url);
        });
        for (const LibraryWrite& write : library_->keptWrites()) {
            if (write.url && sameAddress(*write.url, url)) {
                if (write.kind == LibraryWrite::Kind::addOrUpdateBookmark) {
                    waiting = true;
                } else if (write.kind == LibraryWrite::Kind::deleteBookmarkAtURL) {
                    waiting = false;
                }
            }
        }
        return waiting.value_or(hasRows);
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
        auto items = readWithWaiting(&LibraryStores::downloadStore,
                                     [&](DownloadStoring& store) { return store.allDownloads(limit); });
        if (!library_->queuedWrites_.empty()) {
            applyWaiting(items, library_->keptWrites());
            limitTo(items, limit);
        }
        return items;
    }
    void upsertDownload(const DownloadItem& item) override
    {
        library_->keep({.kind = LibraryWrite::Kind::upsertDownload, .date = Date::now(), .download = item},
                       false);
    }
    void deleteDownload(const UUID& id) override
    {
        library_->keep({.kind = LibraryWrite::Kind::deleteDownload, .date = Date::now(), .downloadID = id},
                       false);
    }
    void clearDownloads() override
    {
        library_->keep({.kind = LibraryWrite::Kind::clearDownloads, .date = Date::now()}, false);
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

    // The stored rows, or none while writes wait for a database that does not answer:
    // the list then shows what waits.
    template <typename Store, typename Read>
    auto readWithWaiting(std::shared_ptr<Store> LibraryStores::*member, Read read)
        -> decltype(read(std::declval<Store&>()))
    {
        const LibraryStores* stores = library_->storesForReading();
        if (!stores) {
            return {};
        }
        const std::shared_ptr<Store>& real = stores->*member;
        if (!real) {
            throw DeferredLibrary::UnavailableError();
        }
        const bool readsThrough = library_->state_ == DeferredLibrary::State::waitingToOpen;
        try {
            auto rows = read(*real);
            if (readsThrough) {
                library_->readProblem_.reset();
            }
            return rows;
        } catch (const std::exception& error) {
            if (readsThrough) {
                // The other program lets no reader in either: the list says so.
                library_->readProblem_ = DeferredLibrary::inUseMessage;
                return {};
            }
            if (library_->queuedWrites_.empty() || !library_->canReadThrough(error)) {
                throw;
            }
            return {};
        }
    }

    std::shared_ptr<DeferredLibrary> library_;
};

std::shared_ptr<DeferredLibrary> DeferredLibrary::create(Opener opener,
                                                         std::shared_ptr<Scheduler> scheduler,
                                                         TemporaryFailure isTemporary,
                                                         DatabasePlace databasePlace,
                                                         LibraryJournal::FileWriter writeJournal)
{
    return std::make_shared<DeferredLibrary>(Private{}, std::move(opener), std::move(scheduler),
                                             std::move(isTemporary), std::move(databasePlace),
                                             std::move(writeJournal));
}

DeferredLibrary::DeferredLibrary(Private, Opener opener, std::shared_ptr<Scheduler> scheduler,
                                 TemporaryFailure isTemporary, DatabasePlace databasePlace,
                                 LibraryJournal::FileWriter writeJournal)
    : opener_(std::move(opener)), scheduler_(std::move(scheduler)),
      isTemporary_(std::move(isTemporary)), databasePlace_(std::move(databasePlace)),
      writeJournal_(std::move(writeJournal))
{
}

DeferredLibrary::~DeferredLibrary()
{
    retry_.cancel();
    if (queuedWrites_.empty()) {
        return;
    }
    // Nobody waits for the lists any more; only the writes matter, and this is their last
    // chance. What still cannot be written stays in the journal for the next start.
    isClosing_ = true;
    waiting_.clear();
    waitingObserver_ = nullptr;
    savingObserver_ = nullptr;
    if (state_ == State::waitingToOpen) {
        state_ = State::closed;
    }
    try {
        if (state_ == State::closed) {
            open();
        } else if (state_ == State::open) {
            writeQueued();
        }
    } catch (const std::exception&) {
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
        openFailure_ = error.what();
        if (const auto reason = canWait(error)) {
            // Another program holds the file: opened again later, with what waits. What
            // earlier runs left waiting joins it now, so that the lists show it meanwhile;
            // it is written once, with the rest.
            state_ = State::waitingToOpen;
            openFailure_.reset();
            takeOverLeftJournals(LibraryJournal::Unreadable::leftInPlace);
            startWaiting(*reason);
            return stores_;
        }
    }
    readingStores_.reset();
    hasTriedReading_ = false;
    readProblem_.reset();
    if (stores_) {
        openFailure_.reset();
        takeOverLeftJournals(LibraryJournal::Unreadable::keptAside);
        if (journalNotice_) {
            stores_->openingNotice = stores_->openingNotice
                                         ? *stores_->openingNotice + ". " + *journalNotice_
                                         : *journalNotice_;
            journalNotice_.reset();
        }
        writeQueued();
    } else {
        // A journal written meanwhile stays: a later start replays it.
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

void DeferredLibrary::observeSaving(
    std::function<void(const std::optional<std::string>& failure)> observer)
{
    savingObserver_ = std::move(observer);
}

std::deque<LibraryWrite> DeferredLibrary::keptWrites() const
{
    if (!savingFailure_) {
        return queuedWrites_;
    }
    const std::size_t kept = std::min(savedWrites_, queuedWrites_.size());
    std::deque<LibraryWrite> shown(queuedWrites_.begin(),
                                   queuedWrites_.begin() + static_cast<std::ptrdiff_t>(kept));
    // A bookmark change the person made is said to wait for room (NotSavedError) and is
    // written then: the star and the list show it as it will be, so that the next press
    // undoes it rather than repeating it. So are download rows, which the window lists
    // from memory anyway: a removed one must not come back. Visits are not listed until
    // they are kept.
    for (std::size_t index = kept; index < queuedWrites_.size(); ++index) {
        const LibraryWrite::Kind kind = queuedWrites_[index].kind;
        if (kind != LibraryWrite::Kind::recordVisit && kind != LibraryWrite::Kind::updateTitle) {
            shown.push_back(queuedWrites_[index]);
        }
    }
    return shown;
}

bool DeferredLibrary::enqueue(LibraryWrite write)
{
    journalNeedsSaving_ = true;
    if (write.kind == LibraryWrite::Kind::upsertDownload) {
        // The row's earlier state, unless a removal of it (or of all rows) came after:
        // rows of other downloads do not touch it, so the latest state takes its place.
        for (auto earlier = queuedWrites_.rbegin(); earlier != queuedWrites_.rend(); ++earlier) {
            if (earlier->kind == LibraryWrite::Kind::clearDownloads ||
                (earlier->kind == LibraryWrite::Kind::deleteDownload &&
                 *earlier->downloadID == write.download->id)) {
                break;
            }
            if (earlier->kind == LibraryWrite::Kind::upsertDownload &&
                earlier->download->id == write.download->id) {
                // Only progress: a crash before the next try loses no row, only how far
                // it had got since the journal was last written.
                const bool onlyProgress = earlier->download->state == DownloadState::inProgress &&
                                          write.download->state == DownloadState::inProgress;
                *earlier = std::move(write);
                return onlyProgress;
            }
        }
    }
    queuedWrites_.push_back(std::move(write));
    return false;
}

void DeferredLibrary::requireKept(LibraryWrite::Kind kind) const
{
    if (isBookmarkChange(kind) && savingFailure_ && savedWrites_ < queuedWrites_.size()) {
        throw NotSavedError(*savingFailure_);
    }
}

void DeferredLibrary::setSavingFailure(std::optional<std::string> failure)
{
    if (failure == savingFailure_) {
        return;
    }
    savingFailure_ = std::move(failure);
    if (savingObserver_ && !isClosing_) {
        savingObserver_(savingFailure_);
    }
}

const LibraryStores& DeferredLibrary::openStores()
{
    const std::optional<LibraryStores>& stores = open();
    if (!stores) {
        throw UnavailableError();
    }
    return *stores;
}

const LibraryStores* DeferredLibrary::storesForReading()
{
    const std::optional<LibraryStores>& stores = open();
    if (state_ == State::waitingToOpen) {
        if (!hasTriedReading_) {
            hasTriedReading_ = true;
            try {
                readingStores_ = reader_ ? reader_() : std::nullopt;
            } catch (const std::exception&) {
                readingStores_.reset();
            }
            if (readingStores_) {
                readProblem_.reset();
            } else {
                readProblem_ = inUseMessage;
            }
        }
        return readingStores_ ? &*readingStores_ : nullptr;
    }
    if (!stores) {
        throw UnavailableError();
    }
    return &*stores;
}

std::optional<BookmarkRecord> DeferredLibrary::keep(LibraryWrite write, bool waitsWhileClosed)
{
    if (state_ == State::closed && !waitsWhileClosed) {
        open();
    }
    const LibraryWrite::Kind kind = write.kind;
    switch (state_) {
    case State::unavailable:
        throw UnavailableError();
    case State::closed:
    case State::waitingToOpen:
        if (!enqueue(std::move(write))) {
            updateJournal();
        }
        requireKept(kind);
        return std::nullopt;
    case State::open:
        break;
    }
    if (!queuedWrites_.empty()) {
        // Earlier writes wait for the database: this one waits behind them.
        if (!enqueue(std::move(write))) {
            updateJournal();
        }
        requireKept(kind);
        return std::nullopt;
    }
    std::optional<LibraryWaitReason> reason;
    try {
        return apply(write, *stores_);
    } catch (const std::exception& error) {
        reason = canWait(error);
        if (!reason) {
            throw;
        }
    }
    enqueue(std::move(write));
    startWaiting(*reason);
    requireKept(kind);
    return std::nullopt;
}

std::optional<BookmarkRecord> DeferredLibrary::apply(const LibraryWrite& write,
                                                     const LibraryStores& stores)
{
    switch (write.kind) {
    case LibraryWrite::Kind::recordVisit:
        if (stores.historyRecorder) {
            stores.historyRecorder->recordVisit(*write.url, write.title, write.date);
        }
        break;
    case LibraryWrite::Kind::updateTitle:
        if (stores.historyRecorder) {
            stores.historyRecorder->updateTitle(*write.url, write.title);
        }
        break;
    case LibraryWrite::Kind::addOrUpdateBookmark:
        if (stores.bookmarkStore) {
            return stores.bookmarkStore->addOrUpdateBookmark(*write.url, write.title, write.folder);
        }
        break;
    case LibraryWrite::Kind::deleteBookmarkWithID:
        if (stores.bookmarkStore) {
            stores.bookmarkStore->deleteBookmark(write.bookmarkID);
        }
        break;
    case LibraryWrite::Kind::deleteBookmarkAtURL:
        if (stores.bookmarkStore) {
            stores.bookmarkStore->deleteBookmark(*write.url);
        }
        break;
    case LibraryWrite::Kind::upsertDownload:
        if (stores.downloadStore) {
            stores.downloadStore->upsertDownload(*write.download);
        }
        break;
    case LibraryWrite::Kind::deleteDownload:
        if (stores.downloadStore) {
            stores.downloadStore->deleteDownload(*write.downloadID);
        }
        break;
    case LibraryWrite::Kind::clearDownloads:
        if (stores.downloadStore) {
            stores.downloadStore->clearDownloads();
        }
        break;
    }
    return std::nullopt;
}

void DeferredLibrary::writeQueued()
{
    if (state_ != State::open || !stores_) {
        return;
    }
    while (!queuedWrites_.empty()) {
        try {
            apply(queuedWrites_.front(), *stores_);
        } catch (const std::exception& error) {
            if (const auto reason = canWait(error)) {
                startWaiting(*reason);
                return;
            }
            // One failing write does not hold back the others; a store that fails here
            // fails the same way when written directly.
        }
        queuedWrites_.pop_front();
        savedWrites_ -= savedWrites_ > 0 ? 1 : 0;
        journalNeedsSaving_ = true;
    }
    retry_.cancel();
    const bool wasWaiting = std::exchange(isWaiting_, false);
    updateJournal();
    if (wasWaiting && waitingObserver_) {
        waitingObserver_(false);
    }
}

std::optional<LibraryWaitReason> DeferredLibrary::canWait(const std::exception& error) const
{
    if (!scheduler_ || !isTemporary_) {
        return std::nullopt;
    }
    return isTemporary_(error);
}

bool DeferredLibrary::canReadThrough(const std::exception& error) const
{
    return canWait(error).has_value();
}

void DeferredLibrary::startWaiting(LibraryWaitReason reason)
{
    if (!isClosing_ && !retry_.isPending()) {
        std::weak_ptr<DeferredLibrary> weakSelf = weak_from_this();
        retry_ = scheduler_->after(retryDelay, [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->tryAgain();
            }
        });
    }
    const bool wasWaiting = std::exchange(isWaiting_, true);
    const bool reasonChanged = std::exchange(waitReason_, reason) != reason;
    // Kept on disk before anyone is told it waits.
    journalNeedsSaving_ = journalNeedsSaving_ || !wasWaiting;
    updateJournal();
    // Said once a stretch, and again only when it waits for something else now (the
    // other program let go, and then the disk was full).
    if ((!wasWaiting || reasonChanged) && waitingObserver_) {
        waitingObserver_(true);
    }
}

void DeferredLibrary::tryAgain()
{
    if (!readingStores_) {
        // Nothing could be read at the last try: the next list read tries again.
        hasTriedReading_ = false;
    }
    if (state_ == State::waitingToOpen) {
        state_ = State::closed;
        open();
    } else {
        writeQueued();
    }
}

LibraryJournal* DeferredLibrary::journal()
{
    if (!hasAskedForJournal_) {
        hasAskedForJournal_ = true;
        std::optional<std::filesystem::path> database;
        try {
            database = databasePlace_ ? databasePlace_() : std::nullopt;
        } catch (const std::exception&) {
        }
        if (database) {
            journal_.emplace(*database, writeJournal_);
        }
    }
    return journal_ ? &*journal_ : nullptr;
}

void DeferredLibrary::updateJournal()
{
    LibraryJournal* file = journal();
    if (!file) {
        return;
    }
    if (queuedWrites_.empty()) {
        if (file->exists()) {
            file->remove();
        }
        journalNeedsSaving_ = false;
        savedWrites_ = 0;
        // Written to the database: kept after all.
        setSavingFailure(std::nullopt);
        return;
    }
    // Writes that wait only for the window's first frame are not journaled: only a
    // database that does not answer keeps them waiting for long.
    if (!isWaiting_ || !journalNeedsSaving_) {
        return;
    }
    try {
        file->save(queuedWrites_);
        journalNeedsSaving_ = false;
        savedWrites_ = queuedWrites_.size();
        setSavingFailure(std::nullopt);
    } catch (const std::exception& error) {
        // They still wait in memory, and every try of the database tries the file again;
        // meanwhile the window says they are not kept.
        setSavingFailure(error.what());
    }
}

std::optional<std::filesystem::path> DeferredLibrary::journalFile() const
{
    if (journal_ && journal_->exists()) {
        return journal_->file();
    }
    return std::nullopt;
}

void DeferredLibrary::takeOverLeftJournals(LibraryJournal::Unreadable unreadable)
{
    LibraryJournal* own = journal();
    if (!own) {
        return;
    }
    LibraryJournal::Found found = LibraryJournal::leftBehind(own->databaseFile(), unreadable);
    for (const std::filesystem::path& kept : found.keptAside) {
        std::string notice = "Changes that waited for the library could not be read; they were "
                             "kept as " +
                             kept.string();
        if (journalNotice_) {
            notice = *journalNotice_ + ". " + notice;
        }
        journalNotice_ = std::move(notice);
    }
    if (found.journals.empty()) {
        return;
    }
    // Their writes were made before any of this window's: they go first, in their order.
    std::deque<LibraryWrite> writes;
    for (const LibraryJournal::LeftBehind& left : found.journals) {
        writes.insert(writes.end(), left.writes.begin(), left.writes.end());
    }
    writes.insert(writes.end(), queuedWrites_.begin(), queuedWrites_.end());
    try {
        // In this library's own journal first: a crash from here on loses none of them.
        own->save(writes);
    } catch (const std::exception&) {
        // Left where they are, for a start that can keep them.
        return;
    }
    queuedWrites_ = std::move(writes);
    journalNeedsSaving_ = false;
    savedWrites_ = queuedWrites_.size();
    for (const LibraryJournal::LeftBehind& left : found.journals) {
        std::error_code error;
        std::filesystem::remove(left.file, error);
    }
}

LibraryStores DeferredLibrary::stores()
{
    auto all = std::make_shared<DeferredLibraryStores>(shared_from_this());
    return {all, all, all, all, all, all, all, all};
}

} // namespace tavrin
