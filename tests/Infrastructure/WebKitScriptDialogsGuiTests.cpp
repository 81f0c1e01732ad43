/*
 * Drives the dialogs and file choosers of a page in a live WebKit view, and checks both what the
 * person sees and what the page's script gets back. A script that calls alert, confirm or prompt
 * stays blocked until its dialog is answered, so scripts are started asynchronously and the main
 * loop is run until the dialog turns up among the visible windows. A button press then lets the
 * script end, and its value arrives as JSON through a callback. The fixture's answer() does that
 * whole round; run(), dialogShowing() and press() split it up for tests that look at the dialog
 * while it is open.
 */
#include "Infrastructure/WebKitScriptDialogs.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowManagerRequests.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>
#include <gdk/x11/gdkx.h>
#include <string>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;

namespace {

// Searches the visible windows by widget name on each call, since presenting a dialog returns no
// handle to it. Null means that none is open.
GtkWindow* openDialog()
{
    return tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
}

// Gives each test a web view with the local page already loaded and its script dialogs sent to
// WebKitScriptDialogs. The view is in no window unless a test puts it in one.
class WebKitScriptDialogsGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        server_.route("/page", {200, "text/html",
                                "<html><body>dialogs<input type=file id=one>"
                                "<input type=file id=many multiple></body></html>"});
        // A new widget starts with a floating reference. Sinking it makes it a real one that the
        // smart pointer can own, so the view lives on without a parent.
        webView_ = GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
        g_signal_connect(
            webView_.get(), "script-dialog",
            G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                // The returned value tells WebKit whether the dialog was handled; on FALSE it
                // would show its own.
                return WebKitScriptDialogs::present(view, dialog);
            }),
            nullptr);
        bool loaded = false;
        // Connected before the load starts, so its end cannot be missed.
        const gulong handler =
            g_signal_connect(webView_.get(), "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     *static_cast<bool*>(flag) = true;
                                 }
                             }),
                             &loaded);
        webkit_web_view_load_uri(webView_.get(), server_.url("/page").c_str());
        ASSERT_TRUE(MainQueue::runUntil([&] { return loaded; }, 20));
        // The handler writes through a pointer to the local `loaded`. Left connected, it would
        // write to a dead variable at the next load, such as the one reload() starts.
        g_signal_handler_disconnect(webView_.get(), handler);
    }

    // Loads the page again and waits for the end, with a flag and a handler of its own as in
    // SetUp. A test uses it to show that a stop put on the page's dialogs ends with the page.
    void reload()
    {
        bool loaded = false;
        const gulong handler =
            g_signal_connect(webView_.get(), "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     *static_cast<bool*>(flag) = true;
                                 }
                             }),
                             &loaded);
        webkit_web_view_reload(webView_.get());
        ASSERT_TRUE(MainQueue::runUntil([&] { return loaded; }, 20));
        g_signal_handler_disconnect(webView_.get(), handler);
    }

    // `done` is kept apart from `json` because a script that throws also ends, but leaves `json`
    // empty.
    struct Evaluation {
        bool done = false;
        std::string json;
    };

    // Starts the script; what it returns lands in the result, as JSON, once it ends.
    std::shared_ptr<Evaluation> run(const char* script)
    {
        // Shared between the caller and the callback. The callback may come long after this
        // returns, and a caller may drop the result, as the file chooser test does.
        auto result = std::make_shared<Evaluation>();
        webkit_web_view_evaluate_javascript(
            webView_.get(), script, -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* result = static_cast<std::shared_ptr<Evaluation>*>(data);
                // Null when the script threw; `done` is still set below, so a waiting test goes on
                // and fails on the empty text instead of running into its timeout.
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), async, nullptr)) {
                    // Undefined, which is what alert returns, has no JSON form and gives null
                    // here, hence the word in its place.
                    gchar* json = jsc_value_to_json(value, 0);
                    (*result)->json = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                (*result)->done = true;
                // Frees the callback's own heap copy of the shared pointer; the evaluation itself
                // stays as long as the caller holds it.
                delete result;
            },
            new std::shared_ptr<Evaluation>(result));
        return result;
    }

    // The open dialog once it shows `message`, or null.
    static GtkWindow* dialogShowing(const std::string& message)
    {
        GtkWindow* found = nullptr;
        MainQueue::runUntil(
            [&] {
                // Looked up again on each pass and matched by its message. In a row of dialogs
                // this keeps the one just answered from being taken for the next.
                GtkWindow* dialog = openDialog();
                GtkWidget* label = dialog ? tavrin::testing::findNamedWidget(
                                                GTK_WIDGET(dialog), WebKitScriptDialogs::messageName)
                                          : nullptr;
                if (label && gtk_label_get_text(GTK_LABEL(label)) == message) {
                    found = dialog;
                }
                return found != nullptr;
            },
            10);
        return found;
    }

    // Emits the button's signal directly, so it needs neither a pointer nor keyboard focus. A
    // missing button fails the test instead of being passed to GTK.
    static void press(GtkWindow* dialog, const char* button)
    {
        GtkWidget* pressed = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), button);
        ASSERT_TRUE(pressed) << button;
        g_signal_emit_by_name(pressed, "clicked");
    }

    // Runs the script, answers the dialog it opens by pressing `button` (after typing
    // `text` into a prompt's field) and gives what the script returned, as JSON.
    std::string answer(const char* script, const char* button, const char* text = nullptr)
    {
        struct Result {
            bool done = false;
            std::string json;
        } result;
        webkit_web_view_evaluate_javascript(
            webView_.get(), script, -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* async, gpointer data) {
                auto* result = static_cast<Result*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), async, nullptr)) {
                    gchar* json = jsc_value_to_json(value, 0);
                    result->json = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                result->done = true;
            },
            &result);
        EXPECT_TRUE(MainQueue::runUntil([] { return openDialog() != nullptr; }, 10));
        GtkWindow* dialog = openDialog();
        if (!dialog) {
            return "no dialog";
        }
        // The title is copied now, while the dialog is still open; the press below ends it.
        title_ = gtk_window_get_title(dialog);
        // A prompt alone has this field. Other dialogs leave `defaultText_` as the last prompt set
        // it.
        if (GtkWidget* field = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::textFieldName)) {
            // Read before the typed text goes in, so it holds the page's default.
            defaultText_ = gtk_editable_get_text(GTK_EDITABLE(field));
            if (text) {
                gtk_editable_set_text(GTK_EDITABLE(field), text);
            }
        }
        GtkWidget* pressed = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), button);
        EXPECT_TRUE(pressed) << button;
        if (pressed) {
            g_signal_emit_by_name(pressed, "clicked");
        }
        // The press only answers the dialog. The script's value arrives later, when the main loop
        // runs the callback.
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.done; }, 10));
        return result.json;
    }

    LocalHTTPServer server_;
    GObjectPtr<WebKitWebView> webView_;
    // What answer() saw in the dialog it handled last: the window's title and, for a prompt, the
    // text its field opened with.
    std::string title_;
    std::string defaultText_;
};

TEST_F(WebKitScriptDialogsGuiTests, ThePageGetsTheAnswerOfTheButtonPressed)
{
    constexpr const char* ok = WebKitScriptDialogs::okButtonName;
    constexpr const char* cancel = WebKitScriptDialogs::cancelButtonName;
    struct Case {
        const char* script;
        const char* button;
        const char* typed;
        const char* result;
    };
    // Results are JSON, so the typed Bob comes back with quotes while a cancelled prompt is a bare
    // null. Cancelling must give null, not the default 'Alice' that still stands in the field.
    const Case cases[] = {
        {"alert('Saved')", ok, nullptr, "undefined"},
        {"confirm('Delete?')", ok, nullptr, "true"},
        {"confirm('Delete?')", cancel, nullptr, "false"},
        {"prompt('Name?', 'Alice')", ok, "Bob", "\"Bob\""},
        {"prompt('Name?', 'Alice')", cancel, nullptr, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.script, c.button, c.typed), c.result) << c.script << " " << c.button;
        // The title names the page's host alone, without the port of the local server.
        EXPECT_EQ(title_, "127.0.0.1 says");
    }
    EXPECT_EQ(defaultText_, "Alice");
}

TEST_F(WebKitScriptDialogsGuiTests, APageInALoopCanBeStoppedFromItsThirdDialogUntilItNavigates)
{
    constexpr const char* ok = WebKitScriptDialogs::okButtonName;
    // The loop counts the alerts that returned, whether or not a dialog was shown for them.
    const auto loop = run("(() => { let shown = 0; for (let i = 0; i < 100; i++) { "
                          "alert('Number ' + i); shown++; } return shown; })()");
    for (int number = 0; number < 3; ++number) {
        SCOPED_TRACE(number);
        GtkWindow* dialog = dialogShowing("Number " + std::to_string(number));
        ASSERT_TRUE(dialog);
        // The message opens as text to read, not as a selection.
        GtkWidget* message =
            tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::messageName);
        int start = 0;
        int end = 0;
        // True would mean that some of the text is selected, as a focused selectable label may do
        // by itself.
        EXPECT_FALSE(gtk_label_get_selection_bounds(GTK_LABEL(message), &start, &end));
        GtkWidget* stop = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog),
                                                           WebKitScriptDialogs::stopDialogsName);
        // On the first two dialogs the check box may be missing or merely hidden; both count as
        // not offered.
        if (number < 2) {
            EXPECT_TRUE(!stop || !gtk_widget_get_visible(stop)) << "offered too early";
            press(dialog, ok);
            continue;
        }
        ASSERT_TRUE(stop && gtk_widget_get_visible(stop)) << "the third dialog offers to stop";
        EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(stop)),
                     "Don't let this page show more dialogs");
        // Ticked first, then confirmed with OK, which answers this third alert as usual.
        gtk_check_button_set_active(GTK_CHECK_BUTTON(stop), TRUE);
        press(dialog, ok);
    }
    // The other 97 answer as dismissed, without a dialog.
    ASSERT_TRUE(MainQueue::runUntil([&] { return loop->done; }, 20));
    // All 100 calls returned: three from dialogs and 97 without one. A script broken off midway
    // would not have given the count.
    EXPECT_EQ(loop->json, "100");
    // Expects the wait to run out: 0.3 seconds for a late dialog to show itself.
    EXPECT_FALSE(MainQueue::runUntil([] { return openDialog() != nullptr; }, 0.3));
    struct Case {
        const char* script;
        const char* result;
    };
    // The stop covers all three kinds, not just the alert it was set from, and the answers are
    // those of a dismissed dialog: false, null and undefined.
    for (const Case& c : {Case{"confirm('Sure?')", "false"}, Case{"prompt('Name?', 'A')", "null"},
                          Case{"alert('Hi')", "undefined"}}) {
        const auto answer = run(c.script);
        ASSERT_TRUE(MainQueue::runUntil([&] { return answer->done; }, 10)) << c.script;
        EXPECT_EQ(answer->json, c.result) << c.script;
        EXPECT_EQ(openDialog(), nullptr) << c.script;
    }

    // Loaded again, the page's dialogs show again.
    reload();
    // The stop had made confirm answer false by itself. Now a dialog appears, and its OK reaches
    // the page as true.
    const auto confirmed = run("confirm('Again?')");
    GtkWindow* dialog = dialogShowing("Again?");
    ASSERT_TRUE(dialog);
    press(dialog, ok);
    ASSERT_TRUE(MainQueue::runUntil([&] { return confirmed->done; }, 10));
    EXPECT_EQ(confirmed->json, "true");
}

// A page's file chooser says what it is for, in the singular or the plural.
TEST_F(WebKitScriptDialogsGuiTests, ThePagesFileChooserSaysWhatItIsFor)
{
    // Connected in this test alone, as the fixture handles only script dialogs. TRUE tells WebKit
    // that the request is taken care of.
    g_signal_connect(webView_.get(), "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitFileChooserRequest* request,
                                    gpointer) -> gboolean {
                         WebKitScriptDialogs::presentOpenPanel(view, request);
                         return TRUE;
                     }),
                     nullptr);
    struct Case {
        const char* input;
        const char* title;
    };
    // The names are the IDs of the page's two file inputs; the second carries `multiple`, which
    // calls for the plural title.
    for (const Case& c : {Case{"one", "Choose a File to Upload"},
                          Case{"many", "Choose Files to Upload"}}) {
        run((std::string("document.getElementById('") + c.input + "').click()").c_str());
        GtkWindow* chooser = nullptr;
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The chooser is found by its type, as the first visible window that is one.
                GListModel* toplevels = gtk_window_get_toplevels();
                for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !chooser; ++i) {
                    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
                    if (GTK_IS_FILE_CHOOSER(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
                        chooser = window;
                    }
                    // The list hands out a new reference with each item. The window outlives this
                    // release because GTK keeps its own reference to a toplevel.
                    g_object_unref(window);
                }
                return chooser != nullptr;
            },
            10))
            << c.input;
        EXPECT_STREQ(gtk_window_get_title(chooser), c.title);
        // Cancelling ends the page's request. The wait that follows matters for the next round,
        // whose search would otherwise find this chooser still visible. GtkDialog is deprecated in
        // GTK 4, hence the silenced warnings.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        G_GNUC_END_IGNORE_DEPRECATIONS
        ASSERT_TRUE(MainQueue::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(chooser)); }, 10));
    }
}

// A dialog stands over its page's window only: another window of the browser still takes
// clicks and keys, and the page's own window can still be closed.
TEST_F(WebKitScriptDialogsGuiTests, ADialogLeavesOtherWindowsUsableAndItsOwnWindowClosable)
{
    // The rest starts a window manager and sends real pointer and key input, so without a display
    // of its own the test ends here.
    if (!tavrin::testing::onOwnDisplay()) {
        return;
    }
    tavrin::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.isRunning());
    GtkWidget* pageWindow = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(pageWindow), "Page window");
    gtk_window_set_default_size(GTK_WINDOW(pageWindow), 500, 400);
    // The view goes into a window here, which gives the dialog a parent to stand over.
    gtk_window_set_child(GTK_WINDOW(pageWindow), GTK_WIDGET(webView_.get()));
    int closeRequests = 0;
    g_signal_connect(pageWindow, "close-request",
                     G_CALLBACK(+[](GtkWindow*, gpointer count) -> gboolean {
                         // Counts the request and returns TRUE, which keeps GTK from destroying
                         // the window while its page is still held by the dialog.
                         ++*static_cast<int*>(count);
                         return TRUE; // the test ends the page itself
                     }),
                     &closeRequests);
    GtkWidget* otherWindow = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(otherWindow), "Other window");
    gtk_window_set_default_size(GTK_WINDOW(otherWindow), 400, 300);
    GtkWidget* entry = gtk_entry_new();
    gtk_window_set_child(GTK_WINDOW(otherWindow), entry);
    gtk_window_present(GTK_WINDOW(pageWindow));
    gtk_window_present(GTK_WINDOW(otherWindow));
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // A mapped window may not be laid out yet. The entry needs a size, because its height
            // sets where the click lands.
            return gtk_widget_get_mapped(pageWindow) && gtk_widget_get_mapped(otherWindow) &&
                   gtk_widget_get_width(entry) > 0;
        },
        20));

    // The alert holds the script until OK is pressed; the 'answered' after it is the program's
    // value, so it proves that the script went on.
    const auto held = run("alert('Wait here'); 'answered'");
    GtkWindow* dialog = dialogShowing("Wait here");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(pageWindow));

    // The other window takes a click and typed keys.
    const auto otherID = std::to_string(
        GDK_SURFACE_XID(gtk_native_get_surface(GTK_NATIVE(otherWindow))));
    // Waits until the window manager has made the other window active, so the click and keys that
    // follow meet a settled focus.
    ASSERT_TRUE(tavrin::testing::xdotool("windowactivate --sync " + otherID));
    // Coordinates count from the window's corner: 100 across and half the entry's height down,
    // which falls inside the entry as the window's only child.
    ASSERT_TRUE(tavrin::testing::xdotool("mousemove --window " + otherID + " 100 " +
                                         std::to_string(gtk_widget_get_height(entry) / 2) +
                                         " click 1"));
    ASSERT_TRUE(tavrin::testing::xdotool("type --window " + otherID + " typed"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == "typed"; }, 10))
        << gtk_editable_get_text(GTK_EDITABLE(entry));

    // The page's window hears its close button.
    ASSERT_TRUE(tavrin::testing::askWindowToClose(
        GDK_SURFACE_XID(gtk_native_get_surface(GTK_NATIVE(pageWindow)))));
    // The dialog is still open at this point, so it does not keep the close request from its
    // parent.
    EXPECT_TRUE(MainQueue::runUntil([&] { return closeRequests == 1; }, 10));

    press(dialog, WebKitScriptDialogs::okButtonName);
    ASSERT_TRUE(MainQueue::runUntil([&] { return held->done; }, 10));
    EXPECT_EQ(held->json, "\"answered\"");
    // The view belongs to the fixture, so it is taken out before the window around it is
    // destroyed. gtk_window_destroy sends no close request, so the handler that refuses closing
    // does not stand in the way.
    gtk_window_set_child(GTK_WINDOW(pageWindow), nullptr);
    gtk_window_destroy(GTK_WINDOW(otherWindow));
    gtk_window_destroy(GTK_WINDOW(pageWindow));
}

} // namespace

