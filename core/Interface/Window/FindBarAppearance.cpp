#include "Interface/Window/FindBarAppearance.hpp"

namespace tavrin {

bool FindBarAppearance::counterShowsWarning(std::string_view query, std::int64_t totalMatches)
{
    return totalMatches == 0 && !query.empty();
}

Color FindBarAppearance::counterColor(const ThemeSchema& theme, std::string_view query,
                                      std::int64_t totalMatches)
{
    return counterShowsWarning(query, totalMatches) ? themeColor::warning(theme)
                                                    : themeColor::textMuted(theme);
}

} // namespace tavrin
