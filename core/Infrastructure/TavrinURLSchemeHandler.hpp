#pragma once

// Answers the web views' requests for the browser's own "tavrin" addresses. Each web
// environment makes one; WebKitEnvironment hands it every request of its web views.
// Agent artifact pages are served here once they exist; until then every request is
// answered "not found".

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tavrin {

class TavrinURLSchemeHandler {
public:
    TavrinURLSchemeHandler() = default;
    TavrinURLSchemeHandler(const TavrinURLSchemeHandler&) = delete;
    TavrinURLSchemeHandler& operator=(const TavrinURLSchemeHandler&) = delete;

    // Must finish the request, now or later (WebKit waits for it).
    void start(WebKitURISchemeRequest* request);

    // Fails a request the way a missing page fails: network error 404.
    static void finishNotFound(WebKitURISchemeRequest* request);
};

} // namespace tavrin
