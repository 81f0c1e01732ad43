#include "Infrastructure/TavrinURLSchemeHandler.hpp"

#include "Application/Artifacts/TavrinArtifactResponse.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "Support/URL.hpp"

#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavrin {

namespace {

constexpr const char* shownAddressKey = "tavrin-shown-address";
constexpr const char* navigationsKey = "tavrin-decided-navigations";

// The addresses the view has decided to go to (a frame's or its own), each answered once.
// WebKit asks for a navigation's page before the view's address follows it (a page's link
// or script that moves the tab to another web process reports its start under the old
// address), so the decision is what tells a navigation from a page's image or fetch.
using Navigations = std::vector<std::string>;
constexpr std::size_t navigationsKept = 8;

Navigations& navigationsOf(WebKitWebView* webView)
{
    auto* navigations =
        static_cast<Navigations*>(g_object_get_data(G_OBJECT(webView), navigationsKey));
    if (!navigations) {
        navigations = new Navigations;
        g_object_set_data_full(G_OBJECT(webView), navigationsKey, navigations,
                               [](gpointer data) { delete static_cast<Navigations*>(data); });
    }
    return *navigations;
}

const char* shownAddressOf(WebKitWebView* webView)
{
    return static_cast<const char*>(g_object_get_data(G_OBJECT(webView), shownAddressKey));
}

void noteShownAddress(WebKitWebView* webView, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(webView);
    g_object_set_data_full(G_OBJECT(webView), shownAddressKey, g_strdup(uri ? uri : ""), g_free);
}

// Runs before the tab's own policy: it only notes, except for an artifact's page that
// arrives in a frame of a document that is not the same artifact's, which is refused.
gboolean noteDecision(WebKitWebView* webView, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && g_str_has_prefix(uri, "tavrin:")) {
            Navigations& navigations = navigationsOf(webView);
            navigations.emplace_back(uri);
            if (navigations.size() > navigationsKept) {
                navigations.erase(navigations.begin());
            }
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        !webkit_response_policy_decision_is_mime_type_supported(response)) {
        return FALSE;
    }
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    const auto url = uri ? URL::parse(uri) : std::nullopt;
    const char* shown = shownAddressOf(webView);
    if (!url || !TavrinArtifactResponse::isArtifactAddress(*url) ||
        TavrinArtifactResponse::isAskedByItsOwnDocument(*url, "", shown ? shown : "")) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

void TavrinURLSchemeHandler::followShownPage(WebKitWebView* webView)
{
    g_signal_connect(webView, "load-changed", G_CALLBACK(noteShownAddress), nullptr);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(noteDecision), nullptr);
}

void TavrinURLSchemeHandler::start(WebKitURISchemeRequest* request)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finishNotFound(request);
        return;
    }
    // Who asks is read now: by the answer's turn the view may have moved on. A navigation
    // the view decided on is answered once: the page that asked for it cannot take it
    // again by a fetch.
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    std::string loading;
    if (webView) {
        Navigations& navigations = navigationsOf(webView);
        if (const auto decided = std::find(navigations.begin(), navigations.end(), uri);
            decided != navigations.end()) {
            loading = *decided;
            navigations.erase(decided);
        } else if (const char* current = webkit_web_view_get_uri(webView)) {
            loading = current;
        }
    }
    const char* shown = webView ? shownAddressOf(webView) : nullptr;
    // Answered on a later turn of the main loop, never inside WebKit's call.
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    const std::string address(uri);
    MainQueue::async([held, address, loading, shown = std::string(shown ? shown : "")] {
        const auto url = URL::parse(address);
        // A page that is not the artifact's own is answered as a missing page is, and
        // nothing of why is written anywhere.
        if (!url || !TavrinArtifactResponse::isAskedByItsOwnDocument(*url, loading, shown)) {
            finishNotFound(held.get());
            return;
        }
        auto answer = TavrinArtifactResponse::response(*url);
        if (!answer) {
            finishNotFound(held.get());
            return;
        }
        finish(held.get(), std::move(*answer));
    });
}

void TavrinURLSchemeHandler::finish(WebKitURISchemeRequest* request, TavrinArtifactAnswer answer)
{
    const auto length = static_cast<gint64>(answer.length());
    GInputStream* stream = nullptr;
    if (auto* file = std::get_if<OpenedArtifactFile>(&answer.body)) {
        stream = g_unix_input_stream_new(file->release(), TRUE);
    } else {
        auto& text = std::get<std::string>(answer.body);
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    std::string contentType = answer.mimeType;
    if (answer.encoding) {
        contentType += "; charset=" + *answer.encoding;
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    if (answer.contentSecurityPolicy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.contentSecurityPolicy->c_str());
        // The response takes the headers.
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void TavrinURLSchemeHandler::finishNotFound(WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, 404, "Not Found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

} // namespace tavrin
