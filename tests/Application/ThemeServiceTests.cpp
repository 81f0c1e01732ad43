/*
 * Checks the two built-in themes and how a service picks a theme for an id. A lookup tries the
 * requested id, then the id "dark", then the first theme in the list, and with an empty list it
 * answers with the built-in dark theme. An unknown id therefore still gets a usable theme.
 */
#include "Application/ThemeService.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Copies the light theme and changes its id and name, so every theme made here has isDark false. A
// fallback to one called "dark" is thus found by its id and not by that flag.
ThemeSchema themeNamed(std::string id, std::string name)
{
    ThemeSchema theme = ThemeService::defaultThemes().at(1);
    theme.id = std::move(id);
    theme.name = std::move(name);
    return theme;
}

TEST(ThemeServiceTests, BuiltInThemesAreDarkThenLight)
{
    const auto& themes = ThemeService::defaultThemes();
    ASSERT_EQ(themes.size(), 2u);
    EXPECT_EQ(themes[0].id, "dark");
    EXPECT_EQ(themes[0].name, "Dark");
    EXPECT_TRUE(themes[0].isDark);
    EXPECT_EQ(themes[0].colors.backgroundPrimary, "#111113");
    EXPECT_EQ(themes[0].colors.accent, "#4f8cff");
    EXPECT_EQ(themes[0].colors.error, "#ef4444");
    EXPECT_EQ(themes[1].id, "light");
    EXPECT_EQ(themes[1].name, "Light");
    EXPECT_FALSE(themes[1].isDark);
    EXPECT_EQ(themes[1].colors.backgroundPrimary, "#fbfbfc");
    EXPECT_EQ(themes[1].colors.textMuted, "#737b89");
    EXPECT_EQ(themes[1].colors.error, "#dc2626");
}

TEST(ThemeServiceTests, UnknownIdsFallBackToTheDarkTheme)
{
    const ThemeService service{ThemeService::defaultThemes()};
    struct Case {
        const char* id;
        const char* expected;
    };
    // Ids are matched exactly: another case or a leading space makes an id unknown.
    const Case cases[] = {
        {"light", "light"}, {"dark", "dark"},   {"Light", "dark"},
        {"", "dark"},       {" light", "dark"}, {"solarized", "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(service.theme(c.id).id, c.expected);
    }
}

TEST(ThemeServiceTests, WithoutADarkThemeTheFirstThemeAnswers)
{
    const ThemeService service{{themeNamed("sepia", "Sepia"), themeNamed("mono", "Mono")}};
    EXPECT_EQ(service.theme("unknown").id, "sepia");
    EXPECT_EQ(service.theme("mono").id, "mono");
}

TEST(ThemeServiceTests, TheEarlierOfTwoThemesWithTheSameIdWins)
{
    const ThemeService service{{themeNamed("sepia", "First"), themeNamed("dark", "Own dark"),
                                themeNamed("sepia", "Second"), themeNamed("dark", "Late dark")}};
    EXPECT_EQ(service.theme("sepia").name, "First");
    // The fallback takes the first theme with the id "dark", the second in this list, before it
    // would settle for the first entry.
    EXPECT_EQ(service.theme("nothing").name, "Own dark");
}

TEST(ThemeServiceTests, AServiceWithoutThemesAnswersWithTheBuiltInDarkTheme)
{
    EXPECT_EQ(ThemeService{}.theme("light"), ThemeService::defaultThemes().front());
}

} // namespace
} // namespace tavrin
