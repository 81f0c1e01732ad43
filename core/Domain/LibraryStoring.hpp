#pragma once

// The small interfaces through which the window and the suggestion engine reach the
// library. The SQLite repositories implement them; tests use fakes. Every operation
// may throw the implementing store's error (each derives from std::exception).

#include "Domain/LibraryModels.hpp"
#include "Domain/PasswordModels.hpp"
#include "Domain/SearchEngine.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class HistoryReadable {
public:
    virtual ~HistoryReadable() = default;
    // Records whose address or title contains the query, ignoring case; the most
    // recently visited first; at most `limit`.
    virtual std::vector<HistoryRecord> searchHistory(const std::string& query, int limit) = 0;
};

class HistoryRecording {
public:
    virtual ~HistoryRecording() = default;
    // One record per address: a new one starts at one visit, a known one takes the new
    // title and date and counts one more visit.
    virtual void recordVisit(const URL& url, const std::string& title, Date visitedAt) = 0;
    // The title of a recorded address changes (it arrived after the load); the visit count
    // and date stay. Nothing happens for an address not recorded.
    virtual void updateTitle(const URL& url, const std::string& title) = 0;
};

class HistoryListing {
public:
    virtual ~HistoryListing() = default;
    virtual std::vector<HistoryRecord> recentHistory(int limit) = 0;
    virtual void clearHistory() = 0;
};

class BookmarkStoring {
public:
    virtual ~BookmarkStoring() = default;
    virtual std::vector<BookmarkRecord> allBookmarks(int limit) = 0;
    // A stored address keeps its id and creation date; title and folder are replaced
    // (an absent folder clears the stored one). Returns the record as stored.
    virtual BookmarkRecord addOrUpdateBookmark(const URL& url, const std::string& title,
                                               const std::optional<std::string>& folder) = 0;
    virtual void deleteBookmark(std::int64_t id) = 0;
    virtual void deleteBookmark(const URL& url) = 0;
    virtual bool isBookmarked(const URL& url) = 0;
};

class SearchEngineStoring {
public:
    virtual ~SearchEngineStoring() = default;
    // Stores the given engines when none is stored, else adds the missing ones as not
    // default; afterwards one engine is default whenever any is stored.
    virtual void seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines) = 0;
    virtual std::vector<SearchEngine> all() = 0; // default engines first
    // Makes exactly this engine the default; an id that is not stored fails.
    virtual void setDefault(const UUID& id) = 0;
};

class CredentialMetadataStoring {
public:
    virtual ~CredentialMetadataStoring() = default;
    virtual std::vector<PasswordCredential> allCredentials(int limit) = 0;
    // At most one credential per origin and user name: saving one again takes the new
    // id and update date and keeps the creation date.
    virtual void upsertCredential(const PasswordCredential& credential) = 0;
    virtual void deleteCredential(const PasswordCredential& credential) = 0;
    // The stored credential with exactly this origin and user name (compared as the
    // one-per-origin-and-user-name rule compares them), among every row.
    virtual std::optional<PasswordCredential> credential(const std::string& origin,
                                                         const std::string& username) = 0;
};

class AdBlockDomainExemptionStoring {
public:
    virtual ~AdBlockDomainExemptionStoring() = default;
    virtual std::vector<AdBlockDomainExemption> allExemptions() = 0; // newest first
    virtual bool isExempt(const std::string& domain) = 0;
    // Adding a stored domain again refreshes its date. Throws InvalidExemptionDomainError
    // for a domain that has no valid normalized form.
    virtual AdBlockDomainExemption addExemption(const std::string& domain) = 0;
    virtual void removeExemption(const std::string& domain) = 0;
};

class DownloadStoring {
public:
    virtual ~DownloadStoring() = default;
    virtual std::vector<DownloadItem> allDownloads(int limit) = 0; // most recently started first
    virtual void upsertDownload(const DownloadItem& item) = 0;      // replaces every column
    virtual void deleteDownload(const UUID& id) = 0;
    virtual void clearDownloads() = 0;
};

} // namespace tavrin
