#pragma once

// What the agent server offers ("browser.capabilities") and which user agent the pages
// see ("browser.userAgent").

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

    Json toJSON() const;
    static BrowserAgentCapabilities fromJSON(const Json& json);
    friend bool operator==(const BrowserAgentCapabilities&,
                           const BrowserAgentCapabilities&) = default;
};

struct BrowserAgentUserAgent {
    std::optional<std::string> effectiveUserAgent; // absent when the page could not be asked
    std::optional<std::string> configuredUserAgent;
    std::string source;
    std::string platform;
    bool containsTavrinIdentifier = false;

    Json toJSON() const;
    static BrowserAgentUserAgent fromJSON(const Json& json);
    friend bool operator==(const BrowserAgentUserAgent&, const BrowserAgentUserAgent&) = default;
};

} // namespace tavrin
