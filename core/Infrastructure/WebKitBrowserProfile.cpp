#include "Infrastructure/WebKitBrowserProfile.hpp"

#include "Infrastructure/WebKitContentBlocker.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"

#include <sqlite3.h>
#include <webkit/webkit.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

std::shared_ptr<WebKitBrowserProfile> WebKitBrowserProfile::standard()
{
    return std::make_shared<WebKitBrowserProfile>(WebKitEnvironment::standard(),
                                                  std::make_shared<WebKitContentBlocker>());
}

std::shared_ptr<WebKitBrowserProfile> WebKitBrowserProfile::incognito()
{
    return std::make_shared<WebKitBrowserProfile>(WebKitEnvironment::incognito(),
                                                  std::make_shared<WebKitContentBlocker>());
}

WebKitBrowserProfile::WebKitBrowserProfile(std::shared_ptr<WebKitEnvironment> environment,
                                           std::shared_ptr<WebKitContentBlocker> contentBlocker)
    : environment_(std::move(environment)), contentBlocker_(std::move(contentBlocker))
{
    if (!environment_ || !contentBlocker_) {
        throw std::invalid_argument("A browsing profile needs an environment and a blocker");
    }
}

bool WebKitBrowserProfile::isPrivate() const
{
    return !environment_->isPersistent();
}

std::shared_ptr<BrowserEngine> WebKitBrowserProfile::makeEngine(const Tab& tab)
{
    return WebKitTabController::create(tab, environment_);
}

std::shared_ptr<BrowserEngine>
WebKitBrowserProfile::makePopupEngine(const Tab& tab,
                                      const std::shared_ptr<PopupConfiguration>& configuration)
{
    const auto opener = std::dynamic_pointer_cast<WebKitPopupConfiguration>(configuration);
    if (!opener) {
        return nullptr;
    }
    return WebKitTabController::createPopup(tab, environment_, *opener);
}

void WebKitBrowserProfile::installContentRules(const std::vector<std::string>& exemptDomains,
                                               ContentRulesCompletion completion)
{
    contentBlocker_->installDefaultRules(
        environment_->userContentManager(), exemptDomains,
        [completion =
             std::move(completion)](std::optional<WebKitContentBlocker::BlockerError> error) {
            if (completion) {
                completion(error ? std::optional<std::string>(error->description()) : std::nullopt);
            }
        });
}

void WebKitBrowserProfile::removeContentRules()
{
    WebKitContentBlocker::removeAllRules(environment_->userContentManager());
}

std::vector<std::string> WebKitBrowserProfile::builtInExemptDomains() const
{
    return WebKitContentBlocker::defaultExemptDomains();
}

void WebKitBrowserProfile::clearWebsiteData()
{
    WebKitWebsiteDataManager* manager =
        webkit_network_session_get_website_data_manager(environment_->networkSession());
    // A timespan of 0 means everything, however old; nobody waits for the outcome.
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                      nullptr);
}

namespace {

// WebKit's icon database, where the session keeps it (its data or its cache folder).
std::vector<std::string> iconDatabaseFiles(WebKitWebsiteDataManager* manager)
{
    std::vector<std::string> files;
    for (const char* base : {webkit_website_data_manager_get_base_data_directory(manager),
                             webkit_website_data_manager_get_base_cache_directory(manager)}) {
        if (!base) {
            continue;
        }
        const std::string file = std::string(base) + "/icondatabase/WebpageIcons.db";
        if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
            files.push_back(file);
        }
    }
    return files;
}

// The cleared rows leave the database's write-ahead log only when it is checkpointed,
// and their bytes leave the file's free pages only when it is rebuilt. WebKit does
// neither, so a second connection does both; one that finds the file busy leaves it.
void compactIconDatabase(const std::string& file)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 200);
        sqlite3_exec(handle,
                     "PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);",
                     nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(handle);
}

void forgetClearedIcons(WebKitWebsiteDataManager* manager)
{
    const std::vector<std::string> files = iconDatabaseFiles(manager);
    if (files.empty()) {
        return;
    }
    // WebKit clears on a queue of its own: the log is compacted once that has run, and
    // again a little later for a clear that waited behind icons still being saved.
    for (const unsigned seconds : {1u, 5u}) {
        auto* pending = new std::vector<std::string>(files);
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, seconds,
            [](gpointer data) -> gboolean {
                for (const std::string& file : *static_cast<std::vector<std::string>*>(data)) {
                    compactIconDatabase(file);
                }
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    }
}

} // namespace

void WebKitBrowserProfile::clearPageIcons()
{
    // WebKit keeps an icon per page address in a database of the session's own: what
    // history forgets must not stay listed there. It can only forget every page at once.
    for (WebKitNetworkSession* session :
         {environment_->networkSession(), WebKitEnvironment::savedNetworkSession()}) {
        // The database of a session that has not turned it on yet still holds the icons
        // of earlier runs.
        if (WebKitFaviconDatabase* icons = WebKitEnvironment::pageIcons(session)) {
            webkit_favicon_database_clear(icons);
            forgetClearedIcons(webkit_network_session_get_website_data_manager(session));
        }
    }
}

void WebKitBrowserProfile::keepRunning(std::shared_ptr<RunningDownloads> downloads)
{
    forgetEndedDownloads();
    if (downloads && !downloads->hasEnded()) {
        keptDownloads_.push_back(std::move(downloads));
    }
}

bool WebKitBrowserProfile::cancelKeptDownload(const UUID& id)
{
    forgetEndedDownloads();
    // Copied: a cancellation may report at once, and the report may close more tabs.
    const auto kept = keptDownloads_;
    for (const auto& downloads : kept) {
        if (downloads->cancelDownload(id)) {
            return true;
        }
    }
    return false;
}

void WebKitBrowserProfile::forgetEndedDownloads()
{
    // Only between reports, never from inside one: an object that ended may still be
    // returning from the report of its end.
    std::erase_if(keptDownloads_, [](const std::shared_ptr<RunningDownloads>& downloads) {
        return downloads->hasEnded();
    });
}

} // namespace tavrin
