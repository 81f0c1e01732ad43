// A response its server sends as an attachment is downloaded, whatever its type: an HTML
// upload served that way must never run in the site's origin, nor a text or a picture show
// as the tab's page. Every way a tab reaches such an address: a link, a link to a new
// window, a form's POST answered as an attachment, and an agent's navigate.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The name does three jobs: it ends the upload's address, it is the filename the server offers in
// its header, and it is the name the saved file must have. The body is compared with the saved
// file byte for byte.
struct AttachmentFile {
    const char* name;
    const char* contentType;
    std::string body;
};

enum class Path { link, linkToANewWindow, formPost, agentNavigate };

const char* pathName(Path path)
{
    switch (path) {
    case Path::link:
        return "link";
    case Path::linkToANewWindow:
        return "link to a new window";
    case Path::formPost:
        return "form POST";
    case Path::agentNavigate:
        return "agent navigate";
    }
    // Reached only for a value outside the enumeration: the switch names every enumerator and has
    // no default, so a compiler's switch warning can point here when a path is added.
    return "";
}

// Runs `script` in the page as the person's click would (WebKit grants it a gesture).
void runInPage(WebKitWebView* view, const std::string& script)
{
    // The callback writes to this local through the pointer passed as user data, so the function
    // has to stay in the wait below until the callback has run.
    bool ran = false;
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // The finish call returns null when the script threw. The flag is set either way, so a
            // script error does not stall here but shows later, when no download arrives.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                g_object_unref(value);
            }
            *static_cast<bool*>(data) = true;
        },
        &ran);
    ASSERT_TRUE(MainQueue::runUntil([&] { return ran; }, 30));
}

} // namespace

TEST(AttachmentResponsesGui, AnAttachmentIsDownloadedWhateverItsTypeAndWhereverItIsOpened)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    // A fatal assertion inside a helper returns from that helper only; this wrapper makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    // Run as a page, the HTML file would put the start page's cookie in its title. The picture
    // needs an explicit length of 8 for its signature; with the 64 filler bytes its body is 72
    // bytes long.
    const AttachmentFile files[] = {
        {"upload.html", "text/html; charset=utf-8",
         "<!doctype html><title>Shown</title><p>upload<script>document.title = 'SCRIPT RAN ' + "
         "document.cookie;</script>"},
        {"notes.txt", "text/plain; charset=utf-8", "plain notes, never a page"},
        {"picture.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p')},
    };
    LocalHTTPServer server;
    for (const AttachmentFile& file : files) {
        server.route(std::string("/uploads/") + file.name,
                     {200,
                      file.contentType,
                      file.body,
                      0,
                      {{"Content-Disposition",
                        std::string("attachment; filename=\"") + file.name + "\""}}});
    }
    // A search from position 0 that must match at 0 is a test for the prefix. "/start?f=notes.txt"
    // loses its 9 leading characters and gives a page whose two links and form all point to
    // "/uploads/notes.txt".
    server.fallback([](const LocalHTTPServer::Request& request) -> LocalHTTPServer::Response {
        const std::string prefix = "/start?f=";
        if (request.target.rfind(prefix, 0) != 0) {
            return {404, "text/plain", "missing"};
        }
        const std::string file = "/uploads/" + request.target.substr(prefix.size());
        return {200,
                "text/html; charset=utf-8",
                "<!doctype html><title>Start</title><a id='same' href='" + file +
                    "'>same</a><a id='blank' target='_blank' href='" + file +
                    "'>blank</a><form id='post' method='post' action='" + file +
                    "'><input name='q' value='1'></form>",
                0,
                {{"Set-Cookie", "sid=secret; Path=/"}}};
    });

    // One registry serves all twelve rounds, three files by four paths, which is why each round
    // empties it before the next begins.
    auto registry = makeWebKitRegistry();
    for (const AttachmentFile& file : files) {
        for (const Path path :
             {Path::link, Path::linkToANewWindow, Path::formPost, Path::agentNavigate}) {
            SCOPED_TRACE(std::string(file.name) + ", " + pathName(path));
            const std::string fileURL = server.url(std::string("/uploads/") + file.name);
            const Tab start = Tab::fresh(URL::parse(server.url(std::string("/start?f=") + file.name)));
            WindowHarness window(
                windowOver(registry, BrowserWindowState(UUID(), {TabGroup({start})})));
            // The scripts below look elements up by id, so the start page has to be fully loaded
            // before one of them runs.
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    const auto engine = registry->controller(start.id);
                    return engine && engine->tab().title == "Start" && !engine->tab().isLoading;
                },
                60));
            const auto engine = registry->controller(start.id);
            WebKitWebView* view = WebKitTabController::webViewOf(*engine);
            switch (path) {
            case Path::link:
                runInPage(view, "document.getElementById('same').click();");
                break;
            case Path::linkToANewWindow:
                runInPage(view, "document.getElementById('blank').click();");
                break;
            case Path::formPost:
                runInPage(view, "document.getElementById('post').submit();");
                break;
            case Path::agentNavigate:
                engine->navigate(*URL::parse(fileURL));
                break;
            }

            // Ends once the file is saved, or as soon as some tab shows it as its page.
            auto shownAsPage = [&] {
                for (const Tab& tab : window->windowState().allTabs()) {
                    const auto each = registry->controller(tab.id);
                    if (each && each->tab().url && each->tab().url->absoluteString() == fileURL &&
                        !each->tab().isLoading && each->hasLoadedPage() &&
                        each->tab().title != "New Tab") {
                        return true;
                    }
                }
                return false;
            };
            // A failed download ends the wait too, so that its error message is reported below
            // instead of a timeout. The count of one tab makes the wait last until a tab opened
            // for the new-window link is gone again.
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    return shownAsPage() ||
                           (!window->downloads().empty() &&
                            window->downloads().front().state != DownloadState::inProgress &&
                            window->windowState().allTabs().size() == 1);
                },
                60));
            EXPECT_FALSE(shownAsPage()) << "the attachment was shown as a page";
            ASSERT_EQ(window->downloads().size(), 1u);
            const DownloadItem row = window->downloads().front();
            EXPECT_EQ(row.state, DownloadState::finished) << row.errorMessage.value_or("");
            EXPECT_EQ(row.filename, file.name);
            EXPECT_EQ(readFile(downloadsFolder / file.name), file.body);
            ASSERT_EQ(window->windowState().allTabs().size(), 1u);
            const Tab stays = window->windowState().allTabs().front();
            EXPECT_EQ(stays.id, start.id);
            EXPECT_EQ(engine->tab().title, "Start");
            EXPECT_FALSE(engine->tab().isLoading);

            // The model goes before the engines it uses. The saved file is deleted because the
            // next path downloads the same name into the same folder, and a leftover could satisfy
            // the checks or change the new file's name.
            window.model.reset();
            registry->removeAllControllers();
            std::filesystem::remove(downloadsFolder / file.name);
        }
    }
}
