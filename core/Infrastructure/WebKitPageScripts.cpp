/*
 * Builds the JavaScript source text that the browser injects into pages or evaluates there. The
 * function-shaped scripts are joined from a head that ends in an unfinished `const … =`, a value
 * written as a JavaScript literal, and a fixed body from the resources that must complete that
 * declaration and close the function. The two tab identity scripts are plain statements instead:
 * they set a global, then call hooks found on `window`. Nothing is kept here between calls; what
 * has already run is recorded by flags in the page's script world.
 */
#include "Infrastructure/WebKitPageScripts.hpp"

#include "Support/JavaScriptString.hpp"

#include "EmbeddedResources.hpp"

namespace tavrin {

namespace {

// Quoting the name keeps any quote or backslash in it inside the literal: `focus` gives `const
// messageName = "focus"`, and the body follows directly.
std::string script(std::string_view head, std::string_view messageName, std::string_view body)
{
    std::string source(head);
    source += WebKitPageScripts::javascriptStringLiteral(messageName);
    source += body;
    return source;
}

// A guarded script returns at once when it already ran in this page, so a second
// injection never installs its listeners twice.
std::string guardedHead(std::string_view guardGlobal)
{
    // The global's name goes in unquoted, so it must be a valid JavaScript identifier. The flag is
    // set before the body runs, so a body that throws halfway is not run again in the same page.
    std::string head = "(() => {\n  if (window.";
    head += guardGlobal;
    head += ") return;\n  window.";
    head += guardGlobal;
    head += " = true;\n  const messageName = ";
    return head;
}

} // namespace

std::string WebKitPageScripts::javascriptStringLiteral(std::string_view text)
{
    return tavrin::javascriptStringLiteral(text);
}

std::string WebKitPageScripts::focusTrackingScript(std::string_view messageName)
{
    // This head sets no flag: injected twice, the body runs twice.
    return script("(() => {\n  const messageName = ", messageName, resources::focus_tracking_js);
}

std::string WebKitPageScripts::passwordFormScript(std::string_view messageName)
{
    return script(guardedHead("__tavrinPasswordFormsInstalled"), messageName,
                  resources::password_forms_js);
}

std::string WebKitPageScripts::contextMenuTrackingScript(std::string_view messageName)
{
    return script(guardedHead("__tavrinContextMenuInstalled"), messageName,
                  resources::context_menu_tracking_js);
}

std::string WebKitPageScripts::fullscreenTrackingScript(std::string_view messageName)
{
    return script(guardedHead("__tavrinFullscreenInstalled"), messageName,
                  resources::fullscreen_tracking_js);
}

std::string WebKitPageScripts::diagnosticsScript(std::string_view messageName)
{
    // The leading semicolon ends the `messageName` declaration that script() leaves open;
    // `eventName` is then left open in turn for the resource.
    std::string body = ";\n  const eventName = ";
    body += javascriptStringLiteral(diagnosticEventName);
    body += resources::diagnostics_js;
    return script(guardedHead("__tavrinDiagnosticsInstalled"), messageName, body);
}

std::string WebKitPageScripts::diagnosticsCaptureScript()
{
    // The guard is spelled out because guardedHead() would declare `messageName`, while this
    // script needs `eventName`. It must carry the same name as diagnosticsScript(), or the two
    // halves never meet.
    std::string head = "(() => {\n  if (window.__tavrinDiagnosticsCaptureInstalled) return;\n"
                       "  window.__tavrinDiagnosticsCaptureInstalled = true;\n"
                       "  const eventName = ";
    return script(head, diagnosticEventName, resources::diagnostics_capture_js);
}

std::string WebKitPageScripts::tabIdentityScript(const UUID& tabID)
{
    // The id is assigned first, so the hooks called after it can read it. Each `if` skips a hook
    // that is not defined in this page.
    return "window.__tavrinTabID = " + javascriptStringLiteral(tabID.uuidString()) +
           ";\nif (window.__tavrinPostFocusState) window.__tavrinPostFocusState();"
           "\nif (window.__tavrinPostFullscreenState) window.__tavrinPostFullscreenState();"
           "\nif (window.__tavrinFlushDiagnostics) window.__tavrinFlushDiagnostics();";
}

std::string WebKitPageScripts::passwordWorldTabIdentityScript(const UUID& tabID)
{
    // The password field shown when the page loaded is reported now that it can be.
    return "window.__tavrinTabID = " + javascriptStringLiteral(tabID.uuidString()) +
           ";\nif (window.__tavrinCheckPasswordPresence) window.__tavrinCheckPasswordPresence();";
}

std::string
WebKitPageScripts::editableFocusRestorationScript(const WebEditableFocusDescriptor& descriptor)
{
    std::string descriptorJSON;
    try {
        // Keys come out sorted: nlohmann keeps objects ordered by key.
        descriptorJSON = descriptor.jsonObject().dump();
    } catch (const Json::exception&) {
        // dump() throws on text that is not valid UTF-8; an empty object keeps the script well
        // formed.
        descriptorJSON = "{}";
    }
    // The JSON goes in unquoted, as an object literal, so the body gets an object without parsing.
    // With no guard, each request runs anew.
    std::string source = "(() => {\n  const descriptor = ";
    source += descriptorJSON;
    source += resources::focus_restoration_js;
    return source;
}

} // namespace tavrin
