#include "Infrastructure/WebKitScriptDialogs.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>

using namespace tavrin;
using tavrin::testing::LocalHTTPServer;

namespace {

GtkWindow* openDialog()
{
    return tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName);
}

class WebKitScriptDialogsGuiTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        gtk_init();
        server_.route("/page", {200, "text/html", "<html><body>dialogs</body></html>"});
        webView_ = GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
        g_signal_connect(
            webView_.get(), "script-dialog",
            G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                return WebKitScriptDialogs::present(view, dialog);
            }),
            nullptr);
        bool loaded = false;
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
        g_signal_handler_disconnect(webView_.get(), handler);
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
        title_ = gtk_window_get_title(dialog);
        if (GtkWidget* field = tavrin::testing::findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::textFieldName)) {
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
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.done; }, 10));
        return result.json;
    }

    LocalHTTPServer server_;
    GObjectPtr<WebKitWebView> webView_;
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
    const Case cases[] = {
        {"alert('Saved')", ok, nullptr, "undefined"},
        {"confirm('Delete?')", ok, nullptr, "true"},
        {"confirm('Delete?')", cancel, nullptr, "false"},
        {"prompt('Name?', 'Alice')", ok, "Bob", "\"Bob\""},
        {"prompt('Name?', 'Alice')", cancel, nullptr, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.script, c.button, c.typed), c.result) << c.script << " " << c.button;
        EXPECT_EQ(title_, "127.0.0.1 says");
    }
    EXPECT_EQ(defaultText_, "Alice");
}

} // namespace
