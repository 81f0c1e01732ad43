#pragma once

// The six repositories of the library database: each turns one table into the
// browser's records and back, over a connection it shares with the others of its
// window. Every operation runs on the main thread and throws
// SQLiteDatabase::DatabaseError on a database failure. A deletion leaves no copy of what
// it deleted in the file or its log once it returns.

#include "Domain/LibraryStoring.hpp"
#include "Domain/SearchEngine.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace tavrin {

class SQLiteHistoryRepository final : public HistoryReadable,
                                      public HistoryRecording,
                                      public HistoryListing {
public:
    explicit SQLiteHistoryRepository(std::shared_ptr<SQLiteDatabase> database);

    void recordVisit(const URL& url, const std::string& title, Date visitedAt) override;
    void updateTitle(const URL& url, const std::string& title) override;
    // "%", "_" and "\" in the query match themselves: typed text is never a pattern.
    std::vector<HistoryRecord> searchHistory(const std::string& query, int limit) override;
    std::vector<HistoryRecord> recentHistory(int limit) override;
    void clearHistory() override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    // The index's query for the rows that may hold the text; nothing when the index
    // cannot narrow the search.
    std::optional<SQLiteDatabase::Statement> indexCandidates(const std::string& lowered);
    std::vector<HistoryRecord> longTextMatches(const std::string& lowered, int limit);
    // Whether any row's address or title is longer than an ordinary row's.
    bool hasLongRows();

    std::shared_ptr<SQLiteDatabase> database_;
    // How many index rows hold each recently typed trigram (capped); see searchHistory.
    std::unordered_map<std::string, int> trigramCounts_;
};

class SQLiteBookmarkRepository final : public BookmarkStoring {
public:
    explicit SQLiteBookmarkRepository(std::shared_ptr<SQLiteDatabase> database);

    std::vector<BookmarkRecord> allBookmarks(int limit) override; // newest first
    BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                       const std::optional<std::string>& folder) override;
    void deleteBookmark(std::int64_t id) override;
    void deleteBookmark(const URL& url) override;
    // Compares the address text exactly: a trailing slash makes another bookmark.
    bool isBookmarked(const URL& url) override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    std::optional<BookmarkRecord> bookmark(const URL& url);
    std::shared_ptr<SQLiteDatabase> database_;
};

class SQLiteSearchEngineRepository final : public SearchEngineStoring {
public:
    explicit SQLiteSearchEngineRepository(std::shared_ptr<SQLiteDatabase> database);

    // Default engines first, then by name in byte order.
    std::vector<SearchEngine> all() override;
    void upsert(const SearchEngine& engine);
    // Makes exactly this engine the default, in one transaction; an id that is not
    // stored fails and leaves the stored default as it was.
    void setDefault(const UUID& id) override;
    // Stores the given engines when the table is empty, else adds the missing ones as not
    // default; an engine whose keyword another stored engine already uses is skipped.
    // Afterwards one engine is default whenever any is stored.
    void seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines) override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    std::shared_ptr<SQLiteDatabase> database_;
};

class SQLiteCredentialMetadataRepository final : public CredentialMetadataStoring {
public:
    explicit SQLiteCredentialMetadataRepository(std::shared_ptr<SQLiteDatabase> database);

    std::vector<PasswordCredential>
    allCredentials(int limit) override; // most recently updated first
    void upsertCredential(const PasswordCredential& credential) override;
    void deleteCredential(const PasswordCredential& credential) override;
    std::optional<PasswordCredential> credential(const std::string& origin,
                                                 const std::string& username) override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    std::shared_ptr<SQLiteDatabase> database_;
};

// Domains are stored and compared in AdBlockDomainExemption::normalizedDomain form.
class SQLiteAdBlockDomainExemptionRepository final : public AdBlockDomainExemptionStoring {
public:
    explicit SQLiteAdBlockDomainExemptionRepository(std::shared_ptr<SQLiteDatabase> database);

    std::vector<AdBlockDomainExemption> allExemptions() override;
    // False for a domain without a valid form: none can be stored.
    bool isExempt(const std::string& domain) override;
    AdBlockDomainExemption addExemption(const std::string& domain) override;
    void removeExemption(const std::string& domain) override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    std::shared_ptr<SQLiteDatabase> database_;
};

class SQLiteDownloadRepository final : public DownloadStoring {
public:
    explicit SQLiteDownloadRepository(std::shared_ptr<SQLiteDatabase> database);

    std::vector<DownloadItem> allDownloads(int limit) override;
    void upsertDownload(const DownloadItem& item) override;
    void deleteDownload(const UUID& id) override;
    void clearDownloads() override;

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }

private:
    std::shared_ptr<SQLiteDatabase> database_;
};

} // namespace tavrin
