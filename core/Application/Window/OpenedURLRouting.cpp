#include "Application/Window/OpenedURLRouting.hpp"

#include <string>

namespace tavrin {

std::optional<URL> browserURLForOpenedURI(std::string_view uri)
{
    const std::optional<URL> url = URL::parse(uri);
    if (!url) {
        return std::nullopt;
    }
    const std::string scheme = url->scheme();
    if (scheme == "tavrin") {
        return url;
    }
    if (scheme == "http" || scheme == "https") {
        // A new tab, as the browser's help promises: the router's own default (a split
        // beside the page) is for the agents' links.
        return URL::parse("tavrin://open?url=" +
                          percentEncode(url->absoluteString(), PercentEncodingSet::queryValue) +
                          "&disposition=new-tab");
    }
    return std::nullopt;
}

} // namespace tavrin
