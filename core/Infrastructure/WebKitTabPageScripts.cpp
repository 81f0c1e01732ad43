/*
 * Builds the JavaScript that runs in a tab's page and hands it to WebKit. Builders that take
 * arguments open a function, declare each argument as a constant through javascriptStringLiteral,
 * and append an embedded resource holding the rest. evaluateScript takes any source text and
 * either drops the result or carries it back through a callback kept on the heap until WebKit
 * replies.
 */
#include "Infrastructure/WebKitTabPageScripts.hpp"

#include "EmbeddedResources.hpp"
#include "Infrastructure/WebKitPageScripts.hpp"

#include <memory>

namespace tavrin {

std::string WebKitTabPageScripts::faviconDiscoveryScript()
{
    return std::string(resources::favicon_discovery_js);
}

std::string WebKitTabPageScripts::matchCountScript(std::string_view needle)
{
    // The text stops right after the literal, so the resource has to end that statement and close
    // the function; the constant's name is shared with it as well.
    std::string source = "(() => {\n  const needle = ";
    source += WebKitPageScripts::javascriptStringLiteral(needle);
    source += resources::find_match_count_js;
    return source;
}

std::string WebKitTabPageScripts::passwordAutofillScript(std::string_view origin,
                                                         std::string_view username,
                                                         std::string_view password)
{
    std::string source = "(() => {\n  const origin = ";
    source += WebKitPageScripts::javascriptStringLiteral(origin);
    source += ";\n  const username = ";
    source += WebKitPageScripts::javascriptStringLiteral(username);
    source += ";\n  const password = ";
    source += WebKitPageScripts::javascriptStringLiteral(password);
    source += resources::password_autofill_js;
    return source;
}

void evaluateScript(WebKitWebView* webView, const std::string& script, const char* world,
                    ScriptAnswer answer)
{
    if (!answer) {
        webkit_web_view_evaluate_javascript(webView, script.c_str(), -1, world, nullptr, nullptr,
                                            nullptr, nullptr);
        return;
    }
    // WebKit carries only a raw pointer, so the answer moves to the heap here; the callback's
    // unique_ptr takes it back and frees it after its single run.
    auto* pending = new ScriptAnswer(std::move(answer));
    webkit_web_view_evaluate_javascript(
        webView, script.c_str(), -1, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScriptAnswer> answer(static_cast<ScriptAnswer*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            (*answer)(value, error);
            // Both are released once the answer returns, so an answer that keeps the value needs
            // its own reference.
            if (value) {
                g_object_unref(value);
            }
            if (error) {
                g_error_free(error);
            }
        },
        pending);
}

} // namespace tavrin
