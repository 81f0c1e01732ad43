#include "Application/PopupRules.hpp"

#include "Application/NavigationPolicy.hpp"

#include "Support/Text.hpp"

namespace tavrin {

std::optional<URL> PopupRules::popupInitialURL(const std::optional<URL>& url)
{
    if (!url) {
        return std::nullopt;
    }
    if (url->scheme() == "about" && text::lowercased(url->absoluteString()) == "about:blank") {
        return std::nullopt;
    }
    return url;
}

PopupRules::Outcome PopupRules::outcome(const std::optional<URL>& requestURL, bool routesExternally,
                                        bool isUserGesture)
{
    if (requestURL && routesExternally) {
        return isUserGesture ? Outcome::launchExternally : Outcome::ignore;
    }
    // A window the page opens on its own at a browser address would otherwise reach the
    // window's router as a new tab the browser loads itself, past the gesture rule.
    if (requestURL && !isUserGesture && NavigationPolicy::isRoutedBrowserSchemeURL(*requestURL)) {
        return Outcome::ignore;
    }
    return Outcome::offerToOwner;
}

} // namespace tavrin
