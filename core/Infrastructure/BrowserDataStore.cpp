#include "Infrastructure/BrowserDataStore.hpp"

#include "Support/AppPaths.hpp"

#include <glib.h>

#include <system_error>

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
    return std::make_unique<BrowserDataStore>(std::make_shared<SQLiteDatabase>(file.string(), waitsBriefly));
}

bool BrowserDataStore::isTemporaryFailure(const std::exception& error)
{
    const auto* databaseError = dynamic_cast<const SQLiteDatabase::DatabaseError*>(&error);
    return databaseError && databaseError->isBusy();
}

LibraryStores BrowserDataStore::libraryStores() const
{
    return {history_,     history_,     history_,           bookmarks_,
            searchEngines_, credentials_, adBlockExemptions_, downloads_};
}

} // namespace tavrin
