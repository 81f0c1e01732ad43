#include "Application/Window/DeferredLibrary.hpp"

#include <exception>
#include <utility>

namespace tavrin {

// One object for all eight interfaces: each call goes to the real store once the library
// is open.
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
        if (!library_->isOpen()) {
            library_->queueWrite([url, title, visitedAt](const LibraryStores& stores) {
                if (stores.historyRecorder) {
                    stores.historyRecorder->recordVisit(url, title, visitedAt);
                }
            });
            return;
        }
        store(&LibraryStores::historyRecorder).recordVisit(url, title, visitedAt);
    }
    void updateTitle(const URL& url, const std::string& title) override
    {
        if (!library_->isOpen()) {
            library_->queueWrite([url, title](const LibraryStores& stores) {
                if (stores.historyRecorder) {
                    stores.historyRecorder->updateTitle(url, title);
                }
            });
            return;
        }
        store(&LibraryStores::historyRecorder).updateTitle(url, title);
    }
    // HistoryListing
    std::vector<HistoryRecord> recentHistory(int limit) override
    {
        return store(&LibraryStores::historyLister).recentHistory(limit);
    }
    void clearHistory() override { store(&LibraryStores::historyLister).clearHistory(); }
    // BookmarkStoring
    std::vector<BookmarkRecord> allBookmarks(int limit) override
    {
        return store(&LibraryStores::bookmarkStore).allBookmarks(limit);
    }
    BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                       const std::optional<std::string>& folder) override
    {
        return store(&LibraryStores::bookmarkStore).addOrUpdateBookmark(url, title, folder);
    }
    void deleteBookmark(std::int64_t id) override
    {
        store(&LibraryStores::bookmarkStore).deleteBookmark(id);
    }
    void deleteBookmark(const URL& url) override
    {
        store(&LibraryStores::bookmarkStore).deleteBookmark(url);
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
        store(&LibraryStores::downloadStore).upsertDownload(item);
    }
    void deleteDownload(const UUID& id) override { store(&LibraryStores::downloadStore).deleteDownload(id); }
    void clearDownloads() override { store(&LibraryStores::downloadStore).clearDownloads(); }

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

std::shared_ptr<DeferredLibrary> DeferredLibrary::create(Opener opener)
{
    return std::make_shared<DeferredLibrary>(Private{}, std::move(opener));
}

DeferredLibrary::DeferredLibrary(Private, Opener opener) : opener_(std::move(opener)) {}

DeferredLibrary::~DeferredLibrary()
{
    if (!isOpen_ && !queuedWrites_.empty()) {
        // Nobody waits for the lists any more; only the writes matter.
        waiting_.clear();
        open();
    }
}

const std::optional<LibraryStores>& DeferredLibrary::open()
{
    if (isOpen_) {
        return stores_;
    }
    // Marked open first: the queued writes and the callbacks read and write through the
    // stores, which must not open it again.
    isOpen_ = true;
    try {
        stores_ = opener_ ? opener_() : std::nullopt;
    } catch (const std::exception&) {
        stores_.reset();
    }
    auto writes = std::exchange(queuedWrites_, {});
    if (stores_) {
        for (const auto& write : writes) {
            try {
                write(*stores_);
            } catch (const std::exception&) {
                // One failing write does not hold back the others; a store that fails
                // here fails the same way when written directly.
            }
        }
    }
    auto callbacks = std::exchange(waiting_, {});
    for (const auto& callback : callbacks) {
        callback();
    }
    return stores_;
}

void DeferredLibrary::whenOpen(std::function<void()> callback)
{
    if (isOpen_) {
        callback();
        return;
    }
    waiting_.push_back(std::move(callback));
}

const LibraryStores& DeferredLibrary::openStores()
{
    const std::optional<LibraryStores>& stores = open();
    if (!stores) {
        throw UnavailableError();
    }
    return *stores;
}

void DeferredLibrary::queueWrite(std::function<void(const LibraryStores&)> write)
{
    queuedWrites_.push_back(std::move(write));
}

LibraryStores DeferredLibrary::stores()
{
    auto all = std::make_shared<DeferredLibraryStores>(shared_from_this());
    return {all, all, all, all, all, all, all, all};
}

} // namespace tavrin
