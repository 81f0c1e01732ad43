#pragma once

// The root of one window's library persistence: its own connection to the library
// database file and the six repositories that share it. The connection closes when
// the store and every repository handed out from it have gone.

#include "Application/Window/WindowPorts.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace tavrin {

class BrowserDataStore final {
public:
    explicit BrowserDataStore(std::shared_ptr<SQLiteDatabase> database);

    // A new store over a new connection to the database file in AppPaths'
    // applicationFolder() (the folder the session and agent files use), creating it
    // first. Throws std::filesystem::filesystem_error when there is no such folder,
    // SQLiteDatabase::DatabaseError when the file cannot be opened or brought up to date.
    // A file that is not a database (or is damaged where opening reads it) is moved aside
    // first (see keptDamagedCopy) and a new library made in its place.
    // `waitsBriefly` when another program held the file at the last try (see
    // SQLiteDatabase's constructor).
    static std::unique_ptr<BrowserDataStore> standard(bool waitsBriefly = false);
    // The standard file opened to read only, as it stands (see SQLiteDatabase::ReadOnly);
    // throws when there is none to read.
    static std::unique_ptr<BrowserDataStore> standardForReading();
    // Where the application folder usually is; touches nothing on disk.
    static std::filesystem::path applicationSupportDirectory();
    static std::filesystem::path databaseFile() { return applicationSupportDirectory() / "Tavrin.sqlite"; }
    // Why a failure of a store (or of opening one) only means "not now": another
    // connection (a backup, another browser) held the file longer than a statement waits,
    // the disk had no room for the write, or it failed the write and may take it later.
    // None for a failure that trying again cannot mend.
    static std::optional<LibraryWaitReason> temporaryFailure(const std::exception& error);

    // Where a library file that could not be read was kept when this store was opened:
    // it was moved aside and a new one made in its place. None when the file was sound.
    const std::optional<std::filesystem::path>& keptDamagedCopy() const { return keptDamagedCopy_; }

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
    // Moves a library file SQLite cannot read (and its log) to the next numbered
    // ".corrupt" name beside it; where it went, or none when it could not be moved.
    static std::optional<std::filesystem::path>
    keepDamagedLibraryAside(const std::filesystem::path& file);

    std::shared_ptr<SQLiteDatabase> database_;
    std::optional<std::filesystem::path> keptDamagedCopy_;
    std::shared_ptr<SQLiteHistoryRepository> history_;
    std::shared_ptr<SQLiteBookmarkRepository> bookmarks_;
    std::shared_ptr<SQLiteSearchEngineRepository> searchEngines_;
    std::shared_ptr<SQLiteCredentialMetadataRepository> credentials_;
    std::shared_ptr<SQLiteAdBlockDomainExemptionRepository> adBlockExemptions_;
    std::shared_ptr<SQLiteDownloadRepository> downloads_;
};

} // namespace tavrin
