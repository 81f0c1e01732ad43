#pragma once

// The scripts a tab controller evaluates on request, and the one helper every such
// evaluation goes through. Private to the web engine adapter: included by its sources
// only.

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

struct WebKitTabPageScripts {
    // Ranks the page's icon links; its value is the best absolute address or "".
    static std::string faviconDiscoveryScript();
    // Counts the visible text matches of `needle`; its value is a number.
    static std::string matchCountScript(std::string_view needle);
    // Fills the page's password form, unless the page is no longer at `origin` when the
    // script runs; its value tells whether a field was filled.
    static std::string passwordAutofillScript(std::string_view origin, std::string_view username,
                                              std::string_view password);
    static constexpr std::string_view blurScript =
        "document.activeElement && document.activeElement.blur && document.activeElement.blur();";
};

// WebKit's answer to one evaluation: the value (none on failure) or the error.
using ScriptAnswer = std::function<void(JSCValue* value, const GError* error)>;

// Evaluates `script` in the main frame of `webView`, in `world` (the page's own world
// when null, which the browser never uses: WebKit runs an evaluation as the person's
// gesture, and in the page's world it would call whatever the page defined);
// `answer` runs once on the main thread when WebKit replies. Without an answer the
// result is dropped.
void evaluateScript(WebKitWebView* webView, const std::string& script, const char* world,
                    ScriptAnswer answer = {});

} // namespace tavrin
