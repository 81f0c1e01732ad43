// What the browser agent reads and runs in a tab: its scripts in a script world of their
// own (they see the page's document but none of its JavaScript, so nothing the page
// defined runs with the gesture WebKit grants an evaluation), the tab's recent
// diagnostics and where its navigation stands.

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"

#include <webkit/webkit.h>

namespace tavrin {

namespace {

// The script's value as agents read it: a string as it is, undefined as "", anything
// else as its JSON text (or its plain text when it has none).
std::string agentScriptResultText(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value)) {
        return {};
    }
    auto take = [](char* text) {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    };
    if (jsc_value_is_string(value)) {
        return take(jsc_value_to_string(value));
    }
    if (char* json = jsc_value_to_json(value, 0)) {
        return take(json);
    }
    return take(jsc_value_to_string(value));
}

} // namespace

void WebKitTabController::evaluateAgentJavaScript(const std::string& script,
                                                  Completion<std::string> completion)
{
    evaluateScript(webView_.get(), script, WebKitEnvironment::agentScriptWorld.data(),
                   [completion = std::move(completion)](JSCValue* value, const GError* error) {
                       if (error || !value) {
                           const std::string message = error && error->message
                                                           ? error->message
                                                           : "The script did not return a value.";
                           completion(Result<std::string>::failure(ScriptEvaluationError(message)));
                           return;
                       }
                       completion(Result<std::string>(agentScriptResultText(value)));
                   });
}

BrowserAgentDiagnostics WebKitTabController::agentDiagnostics() const
{
    return diagnostics_.agentDiagnostics(tab_.id);
}

BrowserAgentNavigationState WebKitTabController::agentNavigationState() const
{
    return diagnostics_.agentNavigationState();
}

} // namespace tavrin
