// What Clear History leaves behind in WebKit's icon database: WebKit forgets its rows,
// but their bytes stay in the database's write-ahead log and free pages until someone
// checkpoints and rebuilds it. These tests read the files on disk, as anyone could
// after the browser has quit.

#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Infrastructure/WebKitEnvironment.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;

namespace {

// A small real PNG: WebKit keeps only an icon it could decode.
std::string iconPNG()
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string bytes(buffer ? buffer : "", size);
    g_free(buffer);
    return bytes;
}

// A word found nowhere else on disk: it names the pages of one run.
std::string uniqueMarker()
{
    std::random_device device;
    std::mt19937_64 random(device());
    return "clearedpage" + std::to_string(random());
}

// A web view of a profile, shown in a window as a tab's is.
class PageView {
public:
    explicit PageView(WebKitEnvironment& environment) : webView_(environment.createWebView())
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(webView_.get()));
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~PageView()
    {
        webkit_web_view_stop_loading(webView_.get());
        gtk_window_destroy(GTK_WINDOW(window_));
    }
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // Loads the page and waits until the view shows its icon: WebKit has fetched and
    // decoded it and is saving it, or has saved it.
    void loadUntilIconShows(const std::string& url)
    {
        webkit_web_view_load_uri(webView_.get(), url.c_str());
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return !webkit_web_view_is_loading(webView_.get()) &&
                       webkit_web_view_get_favicon(webView_.get()) != nullptr;
            },
            60))
            << "no icon shown for " << url;
    }

private:
    GObjectPtr<WebKitWebView> webView_;
    GtkWidget* window_ = nullptr;
};

// Every file of the icon database of the normal windows' session (the database, its
// log and whatever else SQLite keeps beside it), in its data or its cache folder.
std::vector<std::filesystem::path> iconDatabaseFiles()
{
    WebKitWebsiteDataManager* manager =
        webkit_network_session_get_website_data_manager(WebKitEnvironment::savedNetworkSession());
    std::vector<std::filesystem::path> files;
    for (const char* base : {webkit_website_data_manager_get_base_data_directory(manager),
                             webkit_website_data_manager_get_base_cache_directory(manager)}) {
        if (!base) {
            continue;
        }
        const std::filesystem::path folder = std::filesystem::path(base) / "icondatabase";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

// The files whose bytes hold the marker anywhere (in a live row, a log frame or a
// free page alike).
std::vector<std::string> filesHolding(const std::string& marker)
{
    std::vector<std::string> holding;
    for (const auto& file : iconDatabaseFiles()) {
        if (tavrin::testing::readFile(file).find(marker) != std::string::npos) {
            holding.push_back(file.filename().string());
        }
    }
    return holding;
}

// The log's size; none at all counts as empty (SQLite removes it on a clean close).
std::uintmax_t logSize()
{
    std::uintmax_t size = 0;
    for (const auto& file : iconDatabaseFiles()) {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(file, error);
        if (file.filename() == "WebpageIcons.db-wal" && !error) {
            size += bytes;
        }
    }
    return size;
}

// Nothing names the pages any more: no file holds the marker, and the log holds no
// frame (its header alone at most).
bool forgotten(const std::string& marker)
{
    return filesHolding(marker).empty() && logSize() <= 32;
}

std::string whatStays(const std::string& marker)
{
    std::string text;
    for (const auto& file : filesHolding(marker)) {
        text += (text.empty() ? "" : ", ") + file;
    }
    return "the address is in " + (text.empty() ? std::string("no file") : text) +
           ", the log has " + std::to_string(logSize()) + " bytes";
}

struct IconClearCase {
    const char* name;
    int pages;             // pages of the normal window, at addresses of their own, one icon
    bool clearWhileSaving; // cleared as soon as the icon shows, not once it is on disk
    bool privateWindow;    // a private window shows the page too, and it clears
};

void PrintTo(const IconClearCase& c, std::ostream* stream)
{
    *stream << c.name;
}

const IconClearCase iconClearCases[] = {
    {"OneSavedPage", 1, false, false},
    {"TwoPagesWithOneIcon", 2, false, false},
    {"IconStillBeingSaved", 1, true, false},
    {"ClearedFromAPrivateWindowAlongside", 1, false, true},
};

class WebKitBrowserProfileGuiTests : public ::testing::TestWithParam<IconClearCase> {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    LocalHTTPServer server_;
};

} // namespace

TEST_P(WebKitBrowserProfileGuiTests, ClearHistoryLeavesNoClearedAddressInTheIconDatabase)
{
    const IconClearCase& c = GetParam();
    const std::string marker = uniqueMarker();
    server_.route("/shared-icon.png", {200, "image/png", iconPNG()});
    std::vector<std::string> urls;
    for (int page = 0; page < c.pages; ++page) {
        const std::string path = "/" + marker + "-page" + std::to_string(page);
        server_.route(path, {200, "text/html; charset=utf-8",
                             "<!doctype html><html><head><title>Page</title>"
                             "<link rel=\"icon\" href=\"/shared-icon.png\"></head>"
                             "<body>A page with an icon</body></html>"});
        urls.push_back(server_.url(path));
    }

    auto profile = WebKitBrowserProfile::standard();
    ASSERT_TRUE(profile->environment()->isPersistent());
    ASSERT_NE(webkit_website_data_manager_get_base_data_directory(
                  webkit_network_session_get_website_data_manager(
                      WebKitEnvironment::savedNetworkSession())),
              nullptr);
    std::shared_ptr<WebKitBrowserProfile> privateProfile;
    std::vector<std::unique_ptr<PageView>> views;
    for (const auto& url : urls) {
        views.push_back(std::make_unique<PageView>(*profile->environment()));
        views.back()->loadUntilIconShows(url);
        ASSERT_FALSE(HasFatalFailure());
    }
    if (c.privateWindow) {
        privateProfile = WebKitBrowserProfile::incognito();
        views.push_back(std::make_unique<PageView>(*privateProfile->environment()));
        views.back()->loadUntilIconShows(urls.front());
        ASSERT_FALSE(HasFatalFailure());
    }

    if (!c.clearWhileSaving) {
        // The address is on disk before the clear: what the clear must take away.
        ASSERT_TRUE(MainQueue::runUntil([&] { return !filesHolding(marker).empty(); }, 60))
            << "WebKit never wrote the page's address into its icon database";
    }

    if (c.privateWindow) {
        // A private window's session keeps its icons in memory only: nothing there to
        // compact, and its Clear History still reaches the normal windows' icons.
        EXPECT_NO_THROW(privateProfile->clearPageIcons());
    } else {
        profile->clearPageIcons();
    }

    EXPECT_TRUE(MainQueue::runUntil([&] { return forgotten(marker); }, 30))
        << "after the clear " << whatStays(marker);

    // The windows close and the browser quits: what stays on disk is what anyone reads.
    views.clear();
    privateProfile.reset();
    profile.reset();
    EXPECT_TRUE(MainQueue::runUntil([&] { return forgotten(marker); }, 30))
        << "after the quit " << whatStays(marker);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebKitBrowserProfileGuiTests, ::testing::ValuesIn(iconClearCases),
                         [](const ::testing::TestParamInfo<IconClearCase>& info) {
                             return std::string(info.param.name);
                         });
