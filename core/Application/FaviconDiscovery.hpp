#pragma once

// Which address a tab shows as its icon: the page's best icon link (ranked by a page
// script), kept only when it is a web address, else the site's "/favicon.ico". Only the
// address is chosen here; nothing is downloaded.

#include "Support/URL.hpp"

#include <optional>
#include <string_view>

namespace tavrin {

struct FaviconDiscovery {
    // `scriptResult` is the discovery script's answer (absent when it gave none).
    static std::optional<URL> faviconURL(const std::optional<std::string_view>& scriptResult,
                                         const URL& pageURL);
    static std::optional<URL> fallbackFaviconURL(const URL& pageURL);
    static bool isRemoteImageURL(const URL& url);
};

} // namespace tavrin
