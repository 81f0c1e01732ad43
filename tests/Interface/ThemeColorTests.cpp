/*
 * Checks how theme colours are read from text, derived for controls, compared for contrast and
 * written out for style sheets. The built-in dark and light themes serve as input, and tables of
 * cases hold the expected channels and opacities. Most checks are plain calculations; the last one
 * builds a locale with a decimal comma and makes it current for a moment, to show that the style
 * sheet text does not follow it.
 */
#include "Application/ThemeService.hpp"
#include "Interface/ThemeColor.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace tavrin {

// Stands in the namespace of `Color`, outside the unnamed one, because GoogleTest finds it by
// argument-dependent lookup. Inside the unnamed namespace it would be passed over.
void PrintTo(const Color& color, std::ostream* os)
{
    *os << "Color{" << color.red << ", " << color.green << ", " << color.blue << ", "
        << color.opacity << "}";
}

namespace {

// This and the next function rely on the order of the built-in list, dark first and light second.
// Reordering that list breaks the tests that use them.
const ThemeSchema& darkTheme()
{
    return ThemeService::defaultThemes().at(0);
}

const ThemeSchema& lightTheme()
{
    return ThemeService::defaultThemes().at(1);
}

// Takes channels as bytes and divides by 255.0, so that the division is not done in whole numbers:
// an opacity of 128 becomes about 0.502.
Color rgba(int red, int green, int blue, int opacity = 255)
{
    return {red / 255.0, green / 255.0, blue / 255.0, opacity / 255.0};
}

TEST(ThemeColorTests, HexTextReadsAsSixOrEightDigits)
{
    struct Case {
        const char* text;
        Color expected;
    };
    // The digits form one number and the count of characters chooses how it is split. `#fff` is
    // 0x000fff, so red is 0, green 15 and blue 255. `0x4f8cff` has eight characters, so the same
    // digits shift: red 0, green 0x4f, blue 0x8c, opacity 0xff. Text without digits gives 0, which
    // is opaque black in the short form and fully transparent in the eight-character one.
    const Case cases[] = {
        {"#4f8cff", rgba(79, 140, 255)},
        {"4f8cff", rgba(79, 140, 255)},
        {"  #4F8CFF \n", rgba(79, 140, 255)},
        {"#4f8cff80", rgba(79, 140, 255, 128)},
        {"#fff", rgba(0, 15, 255)},          // three digits are not expanded
        {"0x4f8cff", rgba(0, 79, 140, 255)}, // eight characters: read as RRGGBBAA
        {"", rgba(0, 0, 0)},
        {"none", rgba(0, 0, 0)},
        {"zzzzzzzz", rgba(0, 0, 0, 0)},
        {"#12345z", rgba(0x01, 0x23, 0x45)}, // digits stop at the first non-digit
        {"#ab-cd", rgba(0, 0, 0xab)},
        {"#1234567890abcdef12", rgba(255, 255, 255)}, // too many digits saturate
        {"((#4f8cff))", rgba(79, 140, 255)},
        // The form goes by characters, not bytes: seven characters in eight bytes are read
        // as RRGGBB, the é ending the digits...
        {"#4f8cffé", rgba(0x4f, 0x8c, 0xff)},
        // ...and eight characters in nine code points (an e with a combining accent) as
        // RRGGBBAA.
        {"#4f8cff0e\u0301", rgba(0x4f, 0x8c, 0xff, 0x0e)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Color::fromHex(c.text), c.expected);
    }
}

TEST(ThemeColorTests, ThemeColoursAreReadFromTheirTexts)
{
    EXPECT_EQ(themeColor::accent(darkTheme()), rgba(0x4f, 0x8c, 0xff));
    EXPECT_EQ(themeColor::backgroundPrimary(lightTheme()), rgba(0xfb, 0xfb, 0xfc));
    EXPECT_EQ(themeColor::textMuted(darkTheme()), rgba(0x8b, 0x90, 0x9b));

    ThemeSchema edited = darkTheme();
    // Changes a copy, so the shared built-in theme stays as it was for the other tests.
    edited.colors.error = "#00ff0080";
    EXPECT_EQ(themeColor::error(edited), rgba(0, 255, 0, 128)) << "read at each call";
}

TEST(ThemeColorTests, DerivedColoursDependOnTheDarkFlagAlone)
{
    using Accessor = Color (*)(const ThemeSchema&);
    // The two numbers are opacities: of white in a dark theme and of black in a light one.
    struct Case {
        const char* name;
        Accessor accessor;
        double darkWhite;
        double lightBlack;
    };
    const Case cases[] = {
        {"neutralHoverFill", themeColor::neutralHoverFill, 0.09, 0.06},
        {"neutralSelectedFill", themeColor::neutralSelectedFill, 0.115, 0.07},
        {"neutralPressedFill", themeColor::neutralPressedFill, 0.145, 0.095},
        {"neutralSelectedBorder", themeColor::neutralSelectedBorder, 0.18, 0.11},
        {"splitFocusBorder", themeColor::splitFocusBorder, 0.14, 0.1},
        {"splitFocusAccent", themeColor::splitFocusAccent, 0.2, 0.14},
        {"splitResizeTrack", themeColor::splitResizeTrack, 0.08, 0.065},
        {"splitResizeHover", themeColor::splitResizeHover, 0.24, 0.18},
        {"rowFill", themeColor::rowFill, 0.085, 0.05},
        {"rowBorder", themeColor::rowBorder, 0.11, 0.075},
        {"rowHoverFill", themeColor::rowHoverFill, 0.115, 0.075},
    };
    // Light colours under a dark flag. A function that looked at any theme colour that differs
    // between the two would give a different result here than for the dark theme.
    ThemeSchema darkWithLightColours = lightTheme();
    darkWithLightColours.isDark = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accessor(darkTheme()), (Color{1, 1, 1, c.darkWhite}));
        EXPECT_EQ(c.accessor(lightTheme()), (Color{0, 0, 0, c.lightBlack}));
        EXPECT_EQ(c.accessor(darkWithLightColours), c.accessor(darkTheme()));
    }
}

TEST(ThemeColorTests, GlassColoursByRole)
{
    struct Case {
        GlassSurfaceRole role;
        double darkBorder;
        double lightBorder;
        double darkHighlight;
        double lightHighlight;
    };
    const Case cases[] = {
        {GlassSurfaceRole::chrome, 0.12, 0.09, 0.055, 0.14},
        {GlassSurfaceRole::tabBar, 0.12, 0.09, 0.055, 0.14},
        {GlassSurfaceRole::palette, 0.14, 0.1, 0.055, 0.16},
        {GlassSurfaceRole::panel, 0.13, 0.1, 0.05, 0.14},
        {GlassSurfaceRole::overlay, 0.13, 0.1, 0.05, 0.14},
        {GlassSurfaceRole::control, 0.11, 0.08, 0.045, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        // Borders change from white to black with the theme, whereas highlights are white in both
        // and differ only in opacity.
        EXPECT_EQ(themeColor::glassBorder(darkTheme(), c.role), Color::white(c.darkBorder));
        EXPECT_EQ(themeColor::glassBorder(lightTheme(), c.role), Color::black(c.lightBorder));
        EXPECT_EQ(themeColor::glassHighlight(darkTheme(), c.role), Color::white(c.darkHighlight));
        EXPECT_EQ(themeColor::glassHighlight(lightTheme(), c.role), Color::white(c.lightHighlight));
    }
}

TEST(ThemeColorTests, ContrastFollowsTheWCAGFormula)
{
    // The formula is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 gives
    // 21 for white on black, and equal colours give 1.
    EXPECT_NEAR(themeColor::contrastRatio(Color::white(), Color::black()), 21, 1e-9);
    EXPECT_NEAR(themeColor::contrastRatio(Color::black(), Color::black()), 1, 1e-9);
    EXPECT_NEAR(themeColor::contrastRatio(Color::fromHex("#777777"), Color::white()), 4.48, 0.01);
    // Half-transparent white over black is 0.5 * 1 + 0.5 * 0 = 0.5 in each channel, and the result
    // is opaque.
    const Color half = themeColor::composited(Color::white(0.5), Color::black());
    EXPECT_NEAR(half.red, 0.5, 1e-9);
    EXPECT_EQ(half.opacity, 1);
}

// The chrome's small glyphs on tinted controls read at 4.5:1 or more in every built-in
// theme, and a colour that already reads is left as it is.
TEST(ThemeColorTests, GlyphsOnTintedControlsReadInEveryTheme)
{
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        SCOPED_TRACE(theme.id);
        const auto backgrounds = {themeColor::backgroundSecondary(theme),
                                  themeColor::backgroundPrimary(theme)};
        for (const Color& background : backgrounds) {
            // The fills are translucent, so they have no contrast of their own until they are laid
            // over a background. The glyph is measured against that blend, on both backgrounds a
            // control may stand on.
            EXPECT_GE(themeColor::contrastRatio(
                          themeColor::panelToggleForeground(theme),
                          themeColor::composited(themeColor::neutralHoverFill(theme), background)),
                      4.5);
            EXPECT_GE(themeColor::contrastRatio(
                          themeColor::tabCloseForeground(theme),
                          themeColor::composited(themeColor::neutralSelectedFill(theme), background)),
                      4.5);
        }
        const Color text = themeColor::textPrimary(theme);
        EXPECT_EQ(themeColor::readableOn(text, {themeColor::backgroundPrimary(theme)}, theme), text);
    }
}

TEST(ThemeColorTests, CSSTextForStyleSheets)
{
    // 0x80 is 128, and 128 / 255 = 0.50196..., which is written with six digits. Zeros at the end
    // are dropped, as the plain `1` for black shows.
    EXPECT_EQ(Color::fromHex("#4f8cff80").cssText(), "rgba(79,140,255,0.501961)");
    EXPECT_EQ(Color::white(0.085).cssText(), "rgba(255,255,255,0.085)");
    EXPECT_EQ(Color::black().cssText(), "rgba(0,0,0,1)");
}

// GTK switches to the user's locale at start-up; under a locale whose decimal mark is a
// comma, style sheet text must still use a full stop.
TEST(ThemeColorTests, CSSTextIgnoresTheNumericLocale)
{
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "comma.def", "LC_NUMERIC\n"
                                             "decimal_point \"<U002C>\"\n"
                                             "thousands_sep \"<U002E>\"\n"
                                             "grouping 3;3\n"
                                             "END LC_NUMERIC\n");
    const std::string compile = "localedef -c -i '" + (folder / "comma.def").string() +
                                "' -f ANSI_X3.4-1968 '" + (folder / "xx_COMMA").string() +
                                "' >/dev/null 2>&1";
    // The definition covers only the numeric category, so `localedef` may complain and return an
    // error although it wrote the file. The test is skipped only if the command failed and the
    // file is missing too.
    if (std::system(compile.c_str()) != 0 &&
        !std::filesystem::exists(folder / "xx_COMMA" / "LC_NUMERIC")) {
        GTEST_SKIP() << "localedef cannot build a comma locale here";
    }
    const char* previousPath = std::getenv("LOCPATH");
    const std::string savedPath = previousPath ? previousPath : "";
    setenv("LOCPATH", folder.path().c_str(), 1);
    // `LOCPATH` tells the C library where to look for `xx_COMMA`. It is needed only while the
    // locale is loaded, so it is put back at once, before any check can leave the test.
    locale_t comma = newlocale(LC_NUMERIC_MASK, "xx_COMMA", static_cast<locale_t>(nullptr));
    previousPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
    ASSERT_NE(comma, static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(comma);
    // Without this check the test could pass under a locale that uses a full stop anyway and would
    // prove nothing.
    ASSERT_STREQ(localeconv()->decimal_point, ",") << "the comma locale is in effect";

    // Both texts are made while the comma is in effect and compared only after the earlier locale
    // is back.
    const std::string half = Color::white(0.5).cssText();
    const std::string translucent = Color::fromHex("#4f8cff80").cssText();

    // The order matters: a locale must not be freed while the thread still uses it.
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(half, "rgba(255,255,255,0.5)");
    EXPECT_EQ(translucent, "rgba(79,140,255,0.501961)");
}

} // namespace
} // namespace tavrin
