/*
 * Decides by scheme, and for web and artifact addresses also by host, whether an agent may
 * navigate there; text is parsed first and then passes the same check.
 */
#include "Application/Agent/BrowserAgentURLRule.hpp"

#include "Support/Text.hpp"

namespace tavrin {

bool isAgentNavigableURL(const URL& url) {
    const std::string scheme = url.scheme();
    if (scheme == "http" || scheme == "https")
        return url.host().has_value() && !url.host()->empty();
    if (scheme == "file")
        return true;
    if (scheme == "tavrin") {
        const auto host = url.host();
        return host && text::lowercased(*host) == "artifact";
    }
    return false;
}

std::optional<URL> agentNavigableURL(std::string_view text) {
    auto url = URL::parse(text);
    if (!url || !isAgentNavigableURL(*url))
        return std::nullopt;
    return url;
}

} // namespace tavrin
