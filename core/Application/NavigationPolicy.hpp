#pragma once

// What a tab does with a navigation before anything loads: the browser's own scheme is
// the window's business (except artifact pages, which the tab loads), schemes the
// browser cannot show belong to other applications, and content that cannot be shown
// becomes a download.
//
// Page content may not reach the window's router or another application on its own:
// a "tavrin" address or a foreign scheme asked for by a page (any frame) is followed
// only when the user's gesture started it. Loads the browser starts itself are exempt.

#include "Support/URL.hpp"

#include <optional>
#include <string_view>

namespace tavrin {

struct NavigationPolicy {
    enum class ActionDecision {
        allow,
        download,
        routeToOwner,   // cancel; the window's router of the browser scheme takes the URL
        openExternally, // cancel; the system's default application takes the URL
        ignore,         // cancel and do nothing else
    };
    enum class ResponseDecision { allow, download };

    struct NavigationAction {
        std::optional<URL> url;          // the request's address, when it reads as one
        bool isUserGesture = false;      // the user's click or key press started it
        bool isBrowserInitiated = false; // the browser loads it (typed address, history, retry)
        bool isDownloadRequested = false;
    };

    static ActionDecision decide(const NavigationAction& action);
    static ResponseDecision decideResponse(bool canShowMIMEType);

    // A "tavrin" address other than an artifact page: the tab never loads it.
    static bool isRoutedBrowserSchemeURL(const URL& url);
    // A scheme the browser does not load itself.
    static bool shouldRouteExternally(const URL& url);
    static bool shouldRouteExternally(std::string_view scheme);
};

} // namespace tavrin
