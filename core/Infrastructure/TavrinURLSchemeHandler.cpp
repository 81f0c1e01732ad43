#include "Infrastructure/TavrinURLSchemeHandler.hpp"

#include "Application/Artifacts/TavrinArtifactResponse.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "Support/URL.hpp"

#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

namespace tavrin {

namespace {

constexpr const char* shownAddressKey = "tavrin-shown-address";

void noteShownAddress(WebKitWebView* webView, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    const char* uri = webkit_web_view_get_uri(webView);
    g_object_set_data_full(G_OBJECT(webView), shownAddressKey, g_strdup(uri ? uri : ""), g_free);
}

} // namespace

void TavrinURLSchemeHandler::followShownPage(WebKitWebView* webView)
{
    g_signal_connect(webView, "load-changed", G_CALLBACK(noteShownAddress), nullptr);
}

void TavrinURLSchemeHandler::start(WebKitURISchemeRequest* request)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finishNotFound(request);
        return;
    }
    // Who asks is read now: by the answer's turn the view may have moved on.
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    const char* loading = webView ? webkit_web_view_get_uri(webView) : nullptr;
    const char* shown =
        webView ? static_cast<const char*>(g_object_get_data(G_OBJECT(webView), shownAddressKey))
                : nullptr;
    // Answered on a later turn of the main loop, never inside WebKit's call.
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    const std::string address(uri);
    MainQueue::async([held, address, loading = std::string(loading ? loading : ""),
                      shown = std::string(shown ? shown : "")] {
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
