/*
 * Holds the built-in themes and resolves an id through a chain of fallbacks, so a lookup yields a
 * theme even for an unknown id or an empty list.
 */
#include "Application/ThemeService.hpp"

#include <algorithm>

namespace tavrin {

const std::vector<ThemeSchema>& ThemeService::defaultThemes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Dark must stay first, because theme() takes front() when its own list is empty.
    static const std::vector<ThemeSchema> themes{
        {"dark",
         "Dark",
         true,
         {"#111113", "#19191d", "#202027", "#24242b", "#30303a", "#3b3b47", "#3a3a44", "#f7f7f8",
          "#c2c5cc", "#8b909b", "#4f8cff", "#22c55e", "#f59e0b", "#ef4444"}},
        {"light",
         "Light",
         false,
         {"#fbfbfc", "#f2f3f5", "#e9ebef", "#ffffff", "#eef1f5", "#dfe4ea", "#cfd5dd", "#111318",
          "#4d5562", "#737b89", "#2563eb", "#16a34a", "#d97706", "#dc2626"}},
    };
    return themes;
}

ThemeSchema ThemeService::theme(std::string_view id) const
{
    auto withID = [this](std::string_view wanted) {
        return std::ranges::find_if(themes,
                                    [&](const ThemeSchema& theme) { return theme.id == wanted; });
    };
    if (auto match = withID(id); match != themes.end()) {
        return *match;
    }
    if (auto dark = withID("dark"); dark != themes.end()) {
        return *dark;
    }
    return themes.empty() ? defaultThemes().front() : themes.front();
}

} // namespace tavrin
