/*
 * Picks a tab's icon address: the script's candidate resolved against the page, else an address
 * built from the page's own scheme, user, host and port.
 */
#include "Application/FaviconDiscovery.hpp"

#include "Support/Text.hpp"

namespace tavrin {

bool FaviconDiscovery::isRemoteImageURL(const URL& url)
{
    const std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

std::optional<URL> FaviconDiscovery::faviconURL(const std::optional<std::string_view>& scriptResult,
                                                const URL& pageURL)
{
    const std::string candidate = text::trimmed(scriptResult.value_or(std::string_view{}));
    if (!candidate.empty()) {
        // A candidate that resolves to another scheme, such as "data:", falls through to the
        // site's default icon.
        if (auto resolved = pageURL.resolving(candidate); resolved && isRemoteImageURL(*resolved)) {
            return resolved;
        }
    }
    return fallbackFaviconURL(pageURL);
}

std::optional<URL> FaviconDiscovery::fallbackFaviconURL(const URL& pageURL)
{
    const auto host = pageURL.host();
    if (!isRemoteImageURL(pageURL) || !host || host->empty()) {
        return std::nullopt;
    }
    std::string text = pageURL.scheme() + "://";
    if (const auto user = pageURL.user()) {
        text += *user + "@";
    }
    // An IPv6 host needs brackets, or its colons would read as a port separator: "::1" with port
    // 8080 gives "[::1]:8080".
    text += host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
    if (const auto port = pageURL.port()) {
        text += ":" + std::to_string(*port);
    }
    text += "/favicon.ico";
    return URL::parse(text);
}

} // namespace tavrin
