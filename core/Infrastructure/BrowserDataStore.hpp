#pragma once

// The root of one window's library persistence: its own connection to the library
// database file and the six repositories that share it. The connection closes when
// the store and every repository handed out from it have gone.

#include "Application/Window/WindowPorts.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"

#include <filesystem>
#include <memory>

namespace tavrin {

class BrowserDataStore final {
public:
    explicit BrowserDataStore(std::shared_ptr<SQLiteDatabase> database);

    // A new store over a new connection to the database file in AppPaths'
    // applicationFolder() (the folder the session and agent files use), creating it
    // first. Throws std::filesystem::filesystem_error when there is no such folder,
    // SQLiteDatabase::DatabaseError when the file cannot be opened or brought up to date.
    // `waitsBriefly` when another program held the file at the last try (see
    // SQLiteDatabase's constructor).
    static std::unique_ptr<BrowserDataStore> standard(bool waitsBriefly = false);
    // Where the application folder usually is; touches nothing on disk.
    static std::filesystem::path applicationSupportDirectory();
    static std::filesystem::path databaseFile() { return applicationSupportDirectory() / "Tavrin.sqlite"; }
    // Whether a failure of a store (or of opening one) only means "not now": another
    // connection (a backup, another browser) held the file longer than a statement waits.
    static bool isTemporaryFailure(const std::exception& error);

    const std::shared_ptr<SQLiteDatabase>& database() const { return database_; }
    const std::shared_ptr<SQLiteHistoryRepository>& history() const { return history_; }
    const std::shared_ptr<SQLiteBookmarkRepository>& bookmarks() const { return bookmarks_; }
    const std::shared_ptr<SQLiteSearchEngineRepository>& searchEngines() const { return searchEngines_; }
    const std::shared_ptr<SQLiteCredentialMetadataRepository>& credentials() const { return credentials_; }
    const std::shared_ptr<SQLiteAdBlockDomainExemptionRepository>& adBlockExemptions() const
    {
        return adBlockExemptions_;
    }
    const std::shared_ptr<SQLiteDownloadRepository>& downloads() const { return downloads_; }

    // The eight stores a window reads and writes, all over this connection (which stays
    // open while any of them is held).
    LibraryStores libraryStores() const;

private:
    std::shared_ptr<SQLiteDatabase> database_;
    std::shared_ptr<SQLiteHistoryRepository> history_;
    std::shared_ptr<SQLiteBookmarkRepository> bookmarks_;
    std::shared_ptr<SQLiteSearchEngineRepository> searchEngines_;
    std::shared_ptr<SQLiteCredentialMetadataRepository> credentials_;
    std::shared_ptr<SQLiteAdBlockDomainExemptionRepository> adBlockExemptions_;
    std::shared_ptr<SQLiteDownloadRepository> downloads_;
};

} // namespace tavrin
