// What the browser agent reads and runs in a tab: its scripts in a script world of their
// own (they see the page's document but none of its JavaScript, so nothing the page
// defined runs with the gesture WebKit grants an evaluation), the tab's recent
// diagnostics and where its navigation stands.

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Infrastructure/WebKitTabPageScripts.hpp"

#include <webkit/webkit.h>

#include <memory>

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
    evaluateAgentJavaScript(script, AgentScriptEffect::acts, std::move(completion));
}

void WebKitTabController::evaluateAgentJavaScript(const std::string& script,
                                                  AgentScriptEffect effect,
                                                  Completion<std::string> completion)
{
    // A view whose page process died runs nothing until it loads again; WebKit would
    // answer with a result no one can read.
    if (diagnostics_.hasCrashed()) {
        completion(Result<std::string>::failure(ScriptEvaluationError(std::string(
            crashedPageScriptMessage))));
        return;
    }
    // Only a script that acts is held against the person's presses: an agent reading the
    // tab in a loop must never void the click the person makes meanwhile.
    const bool acts = effect == AgentScriptEffect::acts;
    if (acts) {
        ++agentScriptsRunning_;
    }
    evaluateScript(webView_.get(), script, WebKitEnvironment::agentScriptWorld.data(),
                   [completion = std::move(completion), acts,
                    controller = weak_from_this()](JSCValue* value, const GError* error) {
                       if (const auto self = controller.lock(); self && acts) {
                           self->noteAgentScriptFinished();
                       }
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

void WebKitTabController::snapshotPNG(Completion<std::string> completion)
{
    // WebKit pictures only a view that is on screen; for any other it answers an error
    // that says nothing of why.
    if (!gtk_widget_get_mapped(GTK_WIDGET(webView_.get()))) {
        completion(Result<std::string>::failure(PageSnapshotError(
            "The tab's page is not on screen (its window is hidden or another tab is shown), "
            "so it cannot be pictured: show its window and the tab (tab.select with its id), "
            "then take the screenshot again.")));
        return;
    }
    // The view is held until WebKit answers, whatever happens to the tab meanwhile.
    auto* pending = new Completion<std::string>(std::move(completion));
    webkit_web_view_get_snapshot(
        webView_.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completion<std::string>> completion(
                static_cast<Completion<std::string>*>(data));
            GError* error = nullptr;
            GdkTexture* texture =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                const std::string message =
                    error->message ? error->message : "The page could not be pictured.";
                g_error_free(error);
                if (texture) {
                    g_object_unref(texture);
                }
                (*completion)(Result<std::string>::failure(PageSnapshotError(message)));
                return;
            }
            GBytes* png = texture ? gdk_texture_save_to_png_bytes(texture) : nullptr;
            if (texture) {
                g_object_unref(texture);
            }
            if (!png) {
                (*completion)(Result<std::string>::failure(
                    PageSnapshotError("Unable to encode screenshot.")));
                return;
            }
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(png, &size));
            std::string encoded(bytes ? bytes : "", bytes ? size : 0);
            g_bytes_unref(png);
            if (encoded.empty()) {
                (*completion)(Result<std::string>::failure(
                    PageSnapshotError("Unable to encode screenshot.")));
                return;
            }
            (*completion)(Result<std::string>(std::move(encoded)));
        },
        pending);
}

BrowserAgentDiagnostics WebKitTabController::agentDiagnostics() const
{
    return diagnostics_.agentDiagnostics(tab_.id);
}

BrowserAgentNavigationState WebKitTabController::agentNavigationState() const
{
    return diagnostics_.agentNavigationState();
}

BrowserEngine::PersonQuestion WebKitTabController::personQuestion() const
{
    if (isResendQuestionStanding_) {
        return PersonQuestion::resendForm;
    }
    // "Leave this page?" is one of the page's dialogs to WebKit, kept apart here.
    if (isLeaveQuestionStanding_) {
        return PersonQuestion::leavePage;
    }
    if (WebKitScriptDialogs::hasOpenDialog(webView_.get())) {
        return PersonQuestion::pageDialog;
    }
    return PersonQuestion::none;
}

bool WebKitTabController::isAskedLoadUndecided() const
{
    return isAwaitingRequestedLoad_ && !isPersonAskedAboutLoad_;
}

bool WebKitTabController::hasLoadedPage() const
{
    switch (diagnostics_.phase()) {
    case NavigationPhase::idle:
        // Nothing is on its way either: the view's document is all the tab has. After a
        // load that only became a download it is no page the tab asked for.
        return !initialLoadPending_ && !isAwaitingRequestedLoad_ && !downloadedBeforeAnyPage_;
    case NavigationPhase::loading:
        return committedURL_.has_value();
    case NavigationPhase::finished:
    case NavigationPhase::failed:
    case NavigationPhase::crashed:
        return true;
    }
    return true;
}

} // namespace tavrin
