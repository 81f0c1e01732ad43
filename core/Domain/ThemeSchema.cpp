/*
 * Converts themes to and from JSON, the colours as a nested object under "colors". One table of
 * keys and member pointers drives both directions, so a colour added to ThemeColors but not to the
 * table is neither written nor read. Decoding here does not test that a colour text is
 * hexadecimal.
 */
#include "Domain/ThemeSchema.hpp"

#include <array>

namespace tavrin {

namespace {

using ColorField = std::string ThemeColors::*;

// Every colour with its JSON key, so that encoding and decoding cannot drift apart.
constexpr std::array<std::pair<std::string_view, ColorField>, 14> colorFields{{
    {"backgroundPrimary", &ThemeColors::backgroundPrimary},
    {"backgroundSecondary", &ThemeColors::backgroundSecondary},
    {"backgroundTertiary", &ThemeColors::backgroundTertiary},
    {"surface", &ThemeColors::surface},
    {"surfaceHover", &ThemeColors::surfaceHover},
    {"surfaceActive", &ThemeColors::surfaceActive},
    {"border", &ThemeColors::border},
    {"textPrimary", &ThemeColors::textPrimary},
    {"textSecondary", &ThemeColors::textSecondary},
    {"textMuted", &ThemeColors::textMuted},
    {"accent", &ThemeColors::accent},
    {"success", &ThemeColors::success},
    {"warning", &ThemeColors::warning},
    {"error", &ThemeColors::error},
}};

} // namespace

Json ThemeColors::toJSON() const
{
    Json json = Json::object();
    for (const auto& [key, field] : colorFields) {
        json[std::string(key)] = this->*field;
    }
    return json;
}

ThemeColors ThemeColors::fromJSON(const Json& json)
{
    json::requireObject(json, "ThemeColors");
    ThemeColors colors;
    // Fields are filled in table order into a local value, so an exception part-way leaves the
    // caller without a half-read set of colours.
    for (const auto& [key, field] : colorFields) {
        colors.*field = json::requireString(json, key);
    }
    return colors;
}

Json ThemeSchema::toJSON() const
{
    return Json{
        {"id", id},
        {"name", name},
        {"isDark", isDark},
        {"colors", colors.toJSON()},
    };
}

ThemeSchema ThemeSchema::fromJSON(const Json& json)
{
    json::requireObject(json, "ThemeSchema");
    // The values are matched to the members of ThemeSchema by position: id and name are both
    // strings, so swapping them would still compile.
    return {
        json::requireString(json, "id"),
        json::requireString(json, "name"),
        json::requireBool(json, "isDark"),
        ThemeColors::fromJSON(json::requireValue(json, "colors")),
    };
}

} // namespace tavrin
