/*
 * Drives one private tab against a local server and checks what it passes to its owner: windows
 * the page opens, camera prompts, downloads and the entries of its page menu. The fixture puts the
 * tab's view in a real window and waits for the first page, so a test body starts from a loaded
 * page. Tests add callbacks that record into their own locals, then navigate, run script in the
 * page or emit a signal. WebKit's answers arrive on the main loop, so a check on one has to follow
 * a wait that runs that loop.
 */
#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;
using tavrin::testing::TemporaryDirectory;

namespace {

// One tab with a page from the local server, and what it asked of its window.
class WebKitTabControllerInterfaceGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        // Routes come before the controller, whose starting address already points at this server.
        server_.route("/page",
                      {200, "text/html", "<!doctype html><title>Page</title><body>page</body>"});
        server_.route("/popup",
                      {200, "text/html", "<!doctype html><title>Popup</title><body>popup</body>"});
        environment_ = WebKitEnvironment::incognito();
        controller_ =
            WebKitTabController::create(Tab::fresh(URL::parse(server_.url("/page"))), environment_);
        controller_->callbacks.onOpenNewTab = [this](const URL& url) { newTabs_.push_back(url); };
        controller_->callbacks.onExternalURLOpened = [this](const URL& url, bool) {
            external_.push_back(url);
        };
        // WebKit holds camera requests back while the page is not on screen.
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(controller_->webView()));
        gtk_window_present(GTK_WINDOW(window_));
        // Both conditions are needed: a tab that has not begun to load is not loading either, so
        // the address must match too. If this assertion fails, the test body is skipped but
        // TearDown still runs.
        ASSERT_TRUE(MainQueue::runUntil(
            [this] { return !controller_->tab().isLoading && loadedPage(); }, 60));
    }
    void TearDown() override
    {
        // Either pointer may be null: popup_ is set by one test only, and controller_ is missing
        // if SetUp stopped early.
        for (auto* controller : {controller_.get(), popup_.get()}) {
            if (controller) {
                controller->releaseFocusTracking();
                controller->stop();
                // The lambdas of a test body refer to its locals, which are gone by now. Emptying
                // the callbacks keeps later events from reaching them.
                controller->callbacks = {};
            }
        }
        if (window_) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
    }

    bool loadedPage() const
    {
        // The address is optional, so it is tested before it is read. The comparison is with the
        // full address, port included.
        return controller_->tab().url &&
               controller_->tab().url->absoluteString() == server_.url("/page");
    }

    // Runs an async function body in the page and gives its result as text.
    std::string run(const std::string& body)
    {
        struct Answer {
            bool done = false;
            std::string text;
        } answer;
        // The text is the body of an async function, so it must use "return" to give a result and
        // may use "await"; a returned promise is settled before the callback runs. The length -1
        // means the text ends at its null character.
        webkit_web_view_call_async_javascript_function(
            controller_->webView(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, &error)) {
                    // Converts as JavaScript's String() does, so a number or boolean also comes
                    // back as text. Both the text and the value belong to this callback and are
                    // released here.
                    gchar* text = jsc_value_to_string(value);
                    answer->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                } else {
                    // A script that throws yields "error: ..." as its result, so the caller's
                    // comparison fails with the reason in view.
                    answer->text = std::string("error: ") + (error ? error->message : "");
                    g_clear_error(&error);
                }
                // Set last, since the wait in run() ends on it and then reads the text.
                answer->done = true;
            },
            &answer);
        // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(MainQueue::runUntil([&] { return answer.done; }, 60)) << body;
        return answer.text;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its popup and controller
    // before the environment and the server they use.
    LocalHTTPServer server_;
    std::shared_ptr<WebKitEnvironment> environment_;
    std::shared_ptr<WebKitTabController> controller_;
    std::shared_ptr<WebKitTabController> popup_;
    GtkWidget* window_ = nullptr;
    std::vector<URL> newTabs_;
    std::vector<URL> external_;
};

TEST_F(WebKitTabControllerInterfaceGuiTests, AWindowThePageOpensBecomesATab)
{
    struct Case {
        const char* address;
        bool ownerGivesPopup;
        bool ownerAsked;
        std::optional<std::string> initialURL;
        std::vector<std::string> newTabs;
    };
    const std::string popupURL = server_.url("/popup");
    // In the first row the owner supplies a tab and nothing else opens. In the second it declines,
    // so the address falls back to onOpenNewTab. In the third it declines a blank window, which is
    // offered without an address and so leaves nothing to open in a new tab.
    const Case cases[] = {
        {"/popup", true, true, popupURL, {}},
        {"/popup", false, true, popupURL, {popupURL}},
        {"about:blank", false, true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        bool asked = false;
        std::optional<URL> offered;
        // The fixture's list lasts across rows; without this, addresses from an earlier row would
        // count in the next.
        newTabs_.clear();
        controller_->callbacks.onCreatePopupTab =
            [&](const std::optional<URL>& initialURL,
                const std::shared_ptr<PopupConfiguration>& configuration)
            -> std::shared_ptr<BrowserEngine> {
            // Recorded before the owner decides, so a row that declines still shows that it was
            // asked.
            asked = true;
            offered = initialURL;
            // createPopup needs WebKit's own kind of configuration. Any other kind gives null here
            // and is declined, which the first row would report as a failure.
            const auto* webkitConfiguration =
                dynamic_cast<const WebKitPopupConfiguration*>(configuration.get());
            if (!c.ownerGivesPopup || !webkitConfiguration) {
                return nullptr;
            }
            // Kept in the fixture so that the popup outlives this callback and TearDown can stop
            // it.
            popup_ = WebKitTabController::createPopup(Tab::fresh(initialURL), environment_,
                                                      *webkitConfiguration);
            return popup_;
        };
        // window.open gives the page null when no window was made, so the script returns "true"
        // for the first row and "false" for the other two.
        const std::string opened =
            run("return String(window.open('" + std::string(c.address) + "') !== null);");

        EXPECT_EQ(asked, c.ownerAsked);
        EXPECT_EQ(offered ? std::optional(offered->absoluteString()) : std::nullopt, c.initialURL);
        std::vector<std::string> newTabs;
        for (const auto& url : newTabs_) {
            newTabs.push_back(url.absoluteString());
        }
        EXPECT_EQ(newTabs, c.newTabs);
        EXPECT_TRUE(external_.empty());
        EXPECT_EQ(opened, c.ownerGivesPopup && c.ownerAsked ? "true" : "false");
        if (c.ownerGivesPopup && c.ownerAsked) {
            // WebKit loads the window's page into the popup tab's own view.
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    return popup_->tab().url && popup_->tab().url->absoluteString() == popupURL &&
                           !popup_->tab().isLoading;
                },
                20));
        }
    }
}

TEST_F(WebKitTabControllerInterfaceGuiTests,
       APageCannotOpenAnotherApplicationWithoutTheUsersGesture)
{
    // The script runs while the page loads, with no click or key press behind it.
    server_.route("/opens-mail", {200, "text/html",
                                  "<!doctype html><title>Mail</title>"
                                  "<script>window.open('mailto:someone@example.com');</script>"});
    bool asked = false;
    controller_->callbacks.onCreatePopupTab =
        [&](const std::optional<URL>&,
            const std::shared_ptr<PopupConfiguration>&) -> std::shared_ptr<BrowserEngine> {
        asked = true;
        return nullptr;
    };
    controller_->navigate(*URL::parse(server_.url("/opens-mail")));
    // The title tells the new page from the one SetUp loaded, which is also no longer loading.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return controller_->tab().title == "Mail" && !controller_->tab().isLoading; }, 20));
    // One more round trip to the page, after its script has run, before checking that nothing was
    // reported.
    EXPECT_EQ(run("return String(document.readyState);"), "complete");
    EXPECT_TRUE(external_.empty());
    EXPECT_TRUE(newTabs_.empty());
    EXPECT_FALSE(asked);
}

TEST_F(WebKitTabControllerInterfaceGuiTests,
       ACameraRequestReachesTheOwnerAndItsAnswerReachesThePage)
{
    // Stands in for a real camera, so the result does not depend on the machine's devices. It has
    // to be set before the page first asks.
    webkit_settings_set_enable_mock_capture_devices(
        webkit_web_view_get_settings(controller_->webView()), TRUE);
    std::vector<PermissionPrompt> prompts;
    PermissionStatus answer = PermissionStatus::requested;
    controller_->callbacks.onPermissionRequest = [&](const PermissionPrompt& prompt,
                                                     std::function<void(PermissionStatus)> decide) {
        // The decision is posted with a copy of the answer as it stands at the time of the
        // request. Changing the variable later therefore affects only later requests.
        prompts.push_back(prompt);
        // The window may answer later, once the person has chosen.
        MainQueue::async([decide = std::move(decide), answer] { decide(answer); });
    };
    // A refusal is caught and returned by its name, so either outcome comes back as plain text.
    // The tracks are stopped to end the capture at once.
    const std::string capture =
        "try {"
        "  const stream = await navigator.mediaDevices.getUserMedia({video: true});"
        "  stream.getTracks().forEach(track => track.stop());"
        "  return 'captured';"
        "} catch (error) { return error.name; }";

    // A request still waiting for the person when it is answered is refused.
    EXPECT_EQ(run(capture), "NotAllowedError");
    // Fatal, because the checks below read the first element.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].kinds, std::vector<PermissionKind>{PermissionKind::camera});
    EXPECT_EQ(prompts[0].origin.absoluteString(),
              "http://127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(prompts[0].tabID, controller_->tab().id);
    // The fixture's environment is incognito, and the prompt has to say so.
    EXPECT_TRUE(prompts[0].isPrivate);

    // WebKit remembers a page's refusal; a fresh page asks again.
    controller_->reload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !controller_->tab().isLoading; }, 20));
    answer = PermissionStatus::granted;
    EXPECT_EQ(run(capture), "captured");
    // One prompt from each page load: the grant came from asking again, not from the earlier
    // answer.
    EXPECT_EQ(prompts.size(), 2u);
}

// Makes `folder` the XDG Downloads folder, read through the user-dirs file as GLib does.
void useDownloadsFolder(const std::filesystem::path& folder)
{
    // Needs XDG_CONFIG_HOME to be set. For a folder /tmp/d the file holds the line
    // XDG_DOWNLOAD_DIR="/tmp/d".
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    tavrin::testing::writeFile(config / "user-dirs.dirs",
                               "XDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
}

TEST_F(WebKitTabControllerInterfaceGuiTests, AnAttachmentTheTabOpensIsReportedAsADownload)
{
    TemporaryDirectory downloads;
    useDownloadsFolder(downloads.path());
    // The header makes this a download whatever its type. The 0 before it is the delay of the
    // answer, given only to reach the headers.
    server_.route("/report.bin",
                  {200,
                   "application/octet-stream",
                   "report",
                   0,
                   {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
    std::vector<DownloadEvent> events;
    controller_->callbacks.onDownloadEvent = [&](const DownloadEvent& event) {
        events.push_back(event);
    };

    controller_->navigate(*URL::parse(server_.url("/report.bin")));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // The list is tested first because back() on an empty vector is undefined.
            return !events.empty() &&
                   std::holds_alternative<DownloadEvent::Finished>(events.back().value);
        },
        60));
    // std::get throws if the first event is of another kind, so this also checks that the start
    // was reported first.
    EXPECT_EQ(std::get<DownloadEvent::Started>(events.front().value).filename, "report.bin");
    EXPECT_EQ(tavrin::testing::readFile(downloads / "report.bin"), "report");
    // A finished download can no longer be cancelled.
    EXPECT_FALSE(controller_->cancelDownload(events.front().id()));
}

TEST_F(WebKitTabControllerInterfaceGuiTests, AResponseTheViewCannotShowBecomesADownload)
{
    TemporaryDirectory downloads;
    useDownloadsFolder(downloads.path());
    // No "attachment" here: only the type decides.
    server_.route("/notes.txt", {200, "text/plain", "plain notes"});
    // A type the view has no way to show, sent without a header that asks for a download or names
    // the file.
    server_.route("/bundle.tvr", {200, "application/x-tavrin-bundle", "bundle bytes"});
    std::vector<DownloadEvent> events;
    controller_->callbacks.onDownloadEvent = [&](const DownloadEvent& event) {
        events.push_back(event);
    };

    const URL notes = *URL::parse(server_.url("/notes.txt"));
    controller_->navigate(notes);
    // The address is compared as well, since the tab still shows the previous, finished page when
    // the navigation begins.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return !controller_->tab().isLoading && controller_->tab().url == notes; }, 60));
    EXPECT_EQ(run("return document.body.textContent;"), "plain notes");
    EXPECT_TRUE(events.empty()) << "a type the view shows was downloaded";

    // The list is still empty here, so its first event belongs to this address.
    controller_->navigate(*URL::parse(server_.url("/bundle.tvr")));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !events.empty() &&
                   std::holds_alternative<DownloadEvent::Finished>(events.back().value);
        },
        60));
    // No header gives a name; the expected one is the last part of the address.
    EXPECT_EQ(std::get<DownloadEvent::Started>(events.front().value).filename, "bundle.tvr");
    EXPECT_EQ(tavrin::testing::readFile(downloads / "bundle.tvr"), "bundle bytes");
    EXPECT_EQ(controller_->tab().url, notes) << "the page stays";
}

} // namespace

namespace {

TEST_F(WebKitTabControllerInterfaceGuiTests, ThePageMenuIsRebuiltWithTheBrowsersEntries)
{
    WebKitContextMenu* menu = webkit_context_menu_new();
    g_object_ref_sink(menu);
    // An entry put in beforehand: its absence from the names below shows that the menu is emptied
    // and not merely added to.
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(
                                         WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    // Starts as TRUE so that the FALSE expected below has to come from the emission. FALSE lets
    // WebKit go on to show the menu.
    gboolean handled = TRUE;
    g_signal_emit_by_name(controller_->webView(), "context-menu", menu, nullptr, &handled);

    EXPECT_FALSE(handled);
    std::vector<std::string> names;
    std::vector<bool> enabled;
    // The list belongs to the menu, so it is walked but not freed.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        GAction* action = webkit_context_menu_item_get_gaction(entry);
        names.push_back(webkit_context_menu_item_is_separator(entry) ? "-"
                        : action                                     ? g_action_get_name(action)
                                                                     : "?");
        // Separators add an entry too, which keeps both lists in step: index 0 is back and index 2
        // is reload.
        enabled.push_back(action && g_action_get_enabled(action));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"tavrin-back", "tavrin-forward", "tavrin-reload",
                                               "-", "tavrin-copy"}));
    EXPECT_FALSE(enabled[0]) << "a tab without history cannot go back";
    EXPECT_TRUE(enabled[2]);

    // Position 2, counted from 0, is reload. The action runs during this call, so the tab must
    // read as loading before the main loop runs again.
    g_action_activate(webkit_context_menu_item_get_gaction(WEBKIT_CONTEXT_MENU_ITEM(
                          webkit_context_menu_get_item_at_position(menu, 2))),
                      nullptr);
    EXPECT_TRUE(controller_->tab().isLoading);
    g_object_unref(menu);
}

} // namespace
