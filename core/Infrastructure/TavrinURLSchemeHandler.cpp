#include "Infrastructure/TavrinURLSchemeHandler.hpp"

#include <webkit/webkit.h>

namespace tavrin {

void TavrinURLSchemeHandler::start(WebKitURISchemeRequest* request)
{
    finishNotFound(request);
}

void TavrinURLSchemeHandler::finishNotFound(WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, 404, "Not Found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

} // namespace tavrin
