#pragma once

// Answers the web views' requests for the browser's own "tavrin" addresses. Each web
// environment makes one; WebKitEnvironment hands it every request of its web views.
// Artifact pages ("tavrin://artifact/<id>[/<path>]") are resolved by
// TavrinArtifactResponse on the main thread, after WebKit's call has returned; every
// other address, and every artifact address that does not resolve, fails with 404.
// Only the artifact's own documents, and the view's own move to one of its pages, are
// answered: a web page that asks for an artifact's files gets the same 404.

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin {

struct TavrinArtifactAnswer;

class TavrinURLSchemeHandler {
public:
    TavrinURLSchemeHandler() = default;
    TavrinURLSchemeHandler(const TavrinURLSchemeHandler&) = delete;
    TavrinURLSchemeHandler& operator=(const TavrinURLSchemeHandler&) = delete;

    // Must finish the request, now or later (WebKit waits for it). The request is kept
    // referenced until it is answered, once.
    void start(WebKitURISchemeRequest* request);
    // Keeps the address of the document the view shows (its last commit), by which the
    // view's requests are told apart: once for every web view the handler serves.
    static void followShownPage(WebKitWebView* webView);

    // Fails a request the way a missing page fails: network error 404.
    static void finishNotFound(WebKitURISchemeRequest* request);
    // Sends the answer: a response of its type and length, then its bytes.
    static void finish(WebKitURISchemeRequest* request, TavrinArtifactAnswer answer);
};

} // namespace tavrin
