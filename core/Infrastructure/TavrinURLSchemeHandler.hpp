#pragma once

// Answers the web views' requests for the browser's own "tavrin" addresses. Each web
// environment makes one; WebKitEnvironment hands it every request of its web views.
// Artifact pages ("tavrin://artifact/<id>[/<path>]") are resolved by
// TavrinArtifactResponse on the main thread, after WebKit's call has returned; every
// other address, and every artifact address that does not resolve, fails with 404.
// Only the artifact's own documents, and a navigation the view decided on to one of its
// pages, are answered: a web page that asks for an artifact's files (an image, a style
// sheet, a script, a fetch) gets the same 404, and an artifact's page that arrives in a
// frame of a document other than the same artifact's is refused at its response.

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
    // Keeps the address of the document the view shows (its last commit) and the
    // navigations it decides on, by which the view's requests are told apart; refuses a
    // foreign document's frame of an artifact. Once for every web view the handler serves,
    // before the tab's own policy handler is connected.
    static void followShownPage(WebKitWebView* webView);

    // Fails a request the way a missing page fails: network error 404.
    static void finishNotFound(WebKitURISchemeRequest* request);
    // Sends the answer: a response of its type and length, then its bytes.
    static void finish(WebKitURISchemeRequest* request, TavrinArtifactAnswer answer);
};

} // namespace tavrin
