#pragma once

// What the agent server offers ("browser.capabilities") and which user agent the pages
// see ("browser.userAgent"). JSON codecs follow the pattern described at the top of
// Domain/BrowserModels.hpp.

#include "Support/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct BrowserAgentCapabilities {
    std::int64_t protocolVersion = 0;
    std::vector<std::string> commands;
    std::vector<std::string> snapshotFormats;
    std::vector<std::string> artifactTypes;
    std::vector<std::string> tavrinURLActions;

    friend bool operator==(const BrowserAgentCapabilities&,
                           const BrowserAgentCapabilities&) = default;
};

Json toJSON(const BrowserAgentCapabilities& capabilities);
BrowserAgentCapabilities browserAgentCapabilitiesFromJSON(const Json& value);

struct BrowserAgentUserAgent {
    std::optional<std::string> effectiveUserAgent; // absent when the page could not be asked
    std::optional<std::string> configuredUserAgent;
    std::string source;
    std::string platform;
    bool containsTavrinIdentifier = false;

    friend bool operator==(const BrowserAgentUserAgent&, const BrowserAgentUserAgent&) = default;
};

Json toJSON(const BrowserAgentUserAgent& userAgent);
BrowserAgentUserAgent browserAgentUserAgentFromJSON(const Json& value);

} // namespace tavrin
