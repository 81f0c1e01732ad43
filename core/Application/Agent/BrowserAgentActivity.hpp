#pragma once

// What agents make and do, as the user sees it: artifact records and the activity
// events that travel both to the window's activity feed and back to the agent. JSON
// codecs follow the pattern described at the top of Domain/BrowserModels.hpp.

#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A Markdown or HTML document an agent handed to the browser to show.
struct BrowserAgentArtifact {
    std::string artifactId;
    std::string title;
    std::string type;       // "markdown" or "html"
    std::string sourcePath; // the stored copy the browser serves
    std::optional<std::string> path;
    std::string url; // "tavrin://artifact/" + artifactId
    bool opened = false;
    std::optional<std::string> openDisposition;

    friend bool operator==(const BrowserAgentArtifact&, const BrowserAgentArtifact&) = default;
};

Json toJSON(const BrowserAgentArtifact& artifact);
BrowserAgentArtifact browserAgentArtifactFromJSON(const Json& value);

enum class BrowserAgentActivityCategory {
    progress,
    artifact,
    browser,
    page,
    research,
    diagnostic,
    intervention,
    sensitiveAction,
};

inline constexpr EnumNames<BrowserAgentActivityCategory, 8> browserAgentActivityCategoryNames{{
    {BrowserAgentActivityCategory::progress, "progress"},
    {BrowserAgentActivityCategory::artifact, "artifact"},
    {BrowserAgentActivityCategory::browser, "browser"},
    {BrowserAgentActivityCategory::page, "page"},
    {BrowserAgentActivityCategory::research, "research"},
    {BrowserAgentActivityCategory::diagnostic, "diagnostic"},
    {BrowserAgentActivityCategory::intervention, "intervention"},
    {BrowserAgentActivityCategory::sensitiveAction, "sensitiveAction"},
}};

std::string_view rawValue(BrowserAgentActivityCategory category);
std::optional<BrowserAgentActivityCategory>
browserAgentActivityCategoryFromRawValue(std::string_view text);
Json toJSON(BrowserAgentActivityCategory category);
BrowserAgentActivityCategory browserAgentActivityCategoryFromJSON(const Json& value);

// How prominently the window shows an event.
enum class BrowserAgentActivityVisibility {
    silent,       // feed only; the status message is left alone
    hint,         // compact overlay that expands into the card by itself
    card,         // the full card at once
    requiresUser, // the full card, asking the user to act
};

inline constexpr EnumNames<BrowserAgentActivityVisibility, 4> browserAgentActivityVisibilityNames{{
    {BrowserAgentActivityVisibility::silent, "silent"},
    {BrowserAgentActivityVisibility::hint, "hint"},
    {BrowserAgentActivityVisibility::card, "card"},
    {BrowserAgentActivityVisibility::requiresUser, "requiresUser"},
}};

std::string_view rawValue(BrowserAgentActivityVisibility visibility);
std::optional<BrowserAgentActivityVisibility>
browserAgentActivityVisibilityFromRawValue(std::string_view text);
Json toJSON(BrowserAgentActivityVisibility visibility);
BrowserAgentActivityVisibility browserAgentActivityVisibilityFromJSON(const Json& value);

// A suggestion for the agent reading the event; the browser attaches no behaviour.
struct BrowserAgentActivityAction {
    std::string id;    // "open", "copy", ...
    std::string title; // button text
    std::optional<std::string> systemImage;
    std::optional<std::string> url;
    std::optional<std::string> role;

    friend bool operator==(const BrowserAgentActivityAction&,
                           const BrowserAgentActivityAction&) = default;
};

Json toJSON(const BrowserAgentActivityAction& action);
BrowserAgentActivityAction browserAgentActivityActionFromJSON(const Json& value);

// A new event gets a fresh id and the current time unless told otherwise; publishing
// again under the same id replaces the earlier event in the window's feed.
struct BrowserAgentActivityEvent {
    UUID id;
    BrowserAgentActivityCategory category = BrowserAgentActivityCategory::progress;
    BrowserAgentActivityVisibility visibility = BrowserAgentActivityVisibility::silent;
    std::string title;
    std::string message;
    Date createdAt = Date::now();
    std::vector<BrowserAgentActivityAction> suggestedActions;
    std::optional<std::string> artifactId;
    std::optional<UUID> tabId;
    std::optional<std::string> relatedURL;
    std::optional<std::string> detail;

    friend bool operator==(const BrowserAgentActivityEvent&,
                           const BrowserAgentActivityEvent&) = default;
};

Json toJSON(const BrowserAgentActivityEvent& event, DateCoding dates);
BrowserAgentActivityEvent browserAgentActivityEventFromJSON(const Json& value, DateCoding dates);

} // namespace tavrin
