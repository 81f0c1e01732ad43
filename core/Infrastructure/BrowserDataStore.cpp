#include "Infrastructure/BrowserDataStore.hpp"

#include "Support/AppPaths.hpp"
#include "Support/DamagedFileCopies.hpp"

#include <glib.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace tavrin {

BrowserDataStore::BrowserDataStore(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database)),
      history_(std::make_shared<SQLiteHistoryRepository>(database_)),
      bookmarks_(std::make_shared<SQLiteBookmarkRepository>(database_)),
      searchEngines_(std::make_shared<SQLiteSearchEngineRepository>(database_)),
      credentials_(std::make_shared<SQLiteCredentialMetadataRepository>(database_)),
      adBlockExemptions_(std::make_shared<SQLiteAdBlockDomainExemptionRepository>(database_)),
      downloads_(std::make_shared<SQLiteDownloadRepository>(database_))
{
}

std::filesystem::path BrowserDataStore::applicationSupportDirectory()
{
    // The same place AppPaths prepares for the session file and the agent files.
    const char* dataHome = g_getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        return std::filesystem::path(dataHome) / "Tavrin";
    }
    return AppPaths::homeFolder() / ".local" / "share" / "Tavrin";
}

namespace {

std::string whyNotOpened(const std::filesystem::path& file, const SQLiteDatabase::DatabaseError& error)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        return file.string() + " is a folder, not a library file";
    }
    if ((error.resultCode() & 0xff) == SQLITE_READONLY ||
        (std::filesystem::exists(file, ignored) && ::access(file.c_str(), W_OK) != 0)) {
        return file.string() + " cannot be written: " + error.description();
    }
    return file.string() + ": " + error.description();
}

} // namespace

std::unique_ptr<BrowserDataStore> BrowserDataStore::standard(bool waitsBriefly)
{
    // The folder the session and the agent files use too: a link there is followed, and
    // a folder of someone else's gives way to the temporary folder for all of them.
    const auto folder = AppPaths::applicationFolder();
    if (!folder) {
        // Ask the file system once more for the reason, so the caller sees a real one.
        const auto usual = applicationSupportDirectory();
        std::error_code error;
        std::filesystem::create_directories(usual, error);
        if (!error) {
            error = std::make_error_code(std::errc::permission_denied);
        }
        throw std::filesystem::filesystem_error("Cannot prepare the application folder", usual,
                                                error);
    }
    const auto file = *folder / databaseFile().filename();
    std::optional<std::filesystem::path> keptCopy;
    std::shared_ptr<SQLiteDatabase> database;
    try {
        database = std::make_shared<SQLiteDatabase>(file.string(), waitsBriefly);
    } catch (const SQLiteDatabase::DatabaseError& error) {
        // Only a file SQLite cannot read as a database goes aside; one another program
        // holds (busy, locked) is the same file a moment later, and stays.
        if (!error.isDamaged()) {
            if (error.isBusy()) {
                throw;
            }
            // Said with the file and what is wrong with it: the window shows it.
            throw SQLiteDatabase::DatabaseError(error.kind(), whyNotOpened(file, error),
                                                error.resultCode());
        }
        keptCopy = keepDamagedLibraryAside(file);
        if (!keptCopy) {
            throw;
        }
        database = std::make_shared<SQLiteDatabase>(file.string(), waitsBriefly);
    }
    auto store = std::make_unique<BrowserDataStore>(std::move(database));
    store->keptDamagedCopy_ = std::move(keptCopy);
    return store;
}

std::unique_ptr<BrowserDataStore> BrowserDataStore::standardForReading()
{
    const auto folder = AppPaths::applicationFolder();
    if (!folder) {
        throw std::runtime_error("No folder for the library");
    }
    return std::make_unique<BrowserDataStore>(std::make_shared<SQLiteDatabase>(
        (*folder / databaseFile().filename()).string(), SQLiteDatabase::ReadOnly{}));
}

std::optional<std::filesystem::path>
BrowserDataStore::keepDamagedLibraryAside(const std::filesystem::path& file)
{
    if (!damagedCopies::moveAside(file, file)) {
        return std::nullopt;
    }
    const auto kept = damagedCopies::keptCopies(file);
    const std::filesystem::path copy =
        kept.empty() ? damagedCopies::firstCopyName(file) : kept.back().second;
    // The side files belong to the damaged file. Left in place, SQLite would read its log
    // (or roll back its journal) into the new library; they go with the copy, under the
    // names SQLite looks for beside it. The shared-memory index is made anew from a log.
    for (const char* suffix : {"-wal", "-journal"}) {
        const std::filesystem::path side = file.string() + suffix;
        const std::filesystem::path keptSide = copy.string() + suffix;
        if (::rename(side.c_str(), keptSide.c_str()) != 0 && errno != ENOENT) {
            ::unlink(side.c_str());
        }
    }
    ::unlink((file.string() + "-shm").c_str());
    return copy;
}

std::optional<LibraryWaitReason> BrowserDataStore::temporaryFailure(const std::exception& error)
{
    const auto* databaseError = dynamic_cast<const SQLiteDatabase::DatabaseError*>(&error);
    if (!databaseError) {
        return std::nullopt;
    }
    if (databaseError->isBusy()) {
        return LibraryWaitReason::held;
    }
    if (databaseError->isOutOfRoom()) {
        return LibraryWaitReason::noRoom;
    }
    if (databaseError->isDiskFailure()) {
        return LibraryWaitReason::diskFailure;
    }
    return std::nullopt;
}

LibraryStores BrowserDataStore::libraryStores() const
{
    LibraryStores stores{history_,     history_,     history_,           bookmarks_,
                         searchEngines_, credentials_, adBlockExemptions_, downloads_};
    if (keptDamagedCopy_) {
        stores.openingNotice = "The library database could not be read: it was kept as " +
                               keptDamagedCopy_->string() + " and a new, empty library was made";
    }
    return stores;
}

} // namespace tavrin
