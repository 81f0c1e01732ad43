/*
 * Checks the generated style sheet as plain text, without GTK or a display. The sheet is built for
 * each default theme and searched for selectors and declarations, which must sit under the theme's
 * own class. Since these are literal searches, spacing and number formatting count: a harmless
 * change in how the sheet is written can fail them.
 */
#include "Interface/Style/ChromeStyleSheet.hpp"
#include "Interface/Style/GlassSurface.hpp"

#include "Application/ThemeService.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(ChromeStyleSheetTests, ThemeClassKeepsOnlyLettersDigitsAndDashes)
{
    struct Case {
        const char* id;
        const char* expected;
    };
    // Letter case is kept, and each other character is replaced by its own dash: the space and the
    // slash in "my theme/2" give "my-theme-2".
    const Case cases[] = {
        {"dark", "theme-dark"},
        {"light", "theme-light"},
        {"Solar-2", "theme-Solar-2"},
        {"my theme/2", "theme-my-theme-2"},
        {"", "theme-"},
    };
    for (const Case& c : cases) {
        ThemeSchema theme;
        theme.id = c.id;
        EXPECT_EQ(ChromeStyleSheet::themeClass(theme), c.expected);
    }
}

TEST(ChromeStyleSheetTests, EveryRoleIsStyledInsideTheThemesScope)
{
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        SCOPED_TRACE(theme.id);
        const std::string css = ChromeStyleSheet::css(theme);
        // The trailing space is the CSS descendant combinator: the rules apply to widgets inside
        // the element that carries the theme class, not to that element itself.
        const std::string scope = "." + ChromeStyleSheet::themeClass(theme) + " ";
        for (const GlassSurfaceRole role : allGlassSurfaceRoles) {
            const std::string name = "glass-" + std::string(glassSurfaceRoleClassName(role));
            // The opening brace is part of the search, so a longer selector that merely begins
            // with the role's class doesn't count.
            EXPECT_NE(css.find(scope + "." + name + " {"), std::string::npos) << name;
            EXPECT_NE(css.find(scope + "." + name + ".glass-stroke.glass-shadow {"),
                      std::string::npos)
                << name;
        }
        // Entries with a brace must match a whole selector; those without, such as ".split-pane",
        // only need a selector that begins that way.
        for (const char* selector :
             {"button.toolbar-icon-button {", "button.toolbar-icon-button.active {",
              ".find-counter.warning {", ".vertical-tab-row.selected {", ".radius-9 {",
              ".split-pane", ".empty-tab-view", "button.panel-toggle-button.collapsed {"}) {
            EXPECT_NE(css.find(scope + selector), std::string::npos) << selector;
        }
        // The window carries the theme class itself, so its rule joins the two without a space and
        // the scope prefix can't be used.
        EXPECT_NE(css.find("window." + ChromeStyleSheet::themeClass(theme) + " {"),
                  std::string::npos);
        // A number that isn't finite would be written as "nan" or "inf". The search covers the
        // entire sheet, so a class name containing either, such as "info", would fail here too.
        EXPECT_EQ(css.find("nan"), std::string::npos);
        EXPECT_EQ(css.find("inf"), std::string::npos);
    }
}

TEST(ChromeStyleSheetTests, PaletteShadowAndBorderFollowTheRoleTable)
{
    const std::string css = ChromeStyleSheet::css(ThemeService::defaultThemes().front());
    // Border and shadow share one box-shadow declaration, the inset border first. A separate
    // declaration for the shadow in the same rule would override the border.
    EXPECT_NE(css.find("box-shadow: inset 0 0 0 0.8px rgba(255,255,255,0.14), 0 24px 38px "
                       "rgba(0,0,0,0.36)"),
              std::string::npos);
    EXPECT_NE(css.find("box-shadow: inset 0 0 0 0.7px rgba(255,255,255,0.18)"), std::string::npos);
}

} // namespace
} // namespace tavrin

namespace tavrin {
namespace {

// The declarations of the first rule whose selector list starts with `selector`.
std::string ruleBody(const std::string& css, const std::string& selector)
{
    const auto at = css.find(selector);
    // A missing rule gives an empty body, so a check that expects some text in it fails instead of
    // reading from a wrong place.
    if (at == std::string::npos)
        return "";
    // The result begins with the opening brace and stops before the first closing one: "a { b: c;
    // }" gives "{ b: c; ". Nested blocks would be cut short.
    const auto open = css.find('{', at);
    const auto close = css.find('}', open);
    return css.substr(open, close - open);
}

TEST(ChromeStyleSheetTests, PromptCardsFadeAndTheSwitchersMarkedRowIsHighlighted)
{
    for (const ThemeSchema& theme : ThemeService::defaultThemes()) {
        SCOPED_TRACE(theme.id);
        const std::string css = ChromeStyleSheet::css(theme);
        const std::string scope = "." + ChromeStyleSheet::themeClass(theme) + " ";
        // The brace keeps this from matching the ".prompt-fade.presented" rule, which holds the
        // opposite opacity.
        const std::string fade = ruleBody(css, scope + ".prompt-fade {");
        EXPECT_NE(fade.find("opacity: 0"), std::string::npos) << fade;
        EXPECT_NE(fade.find("transition: opacity 160ms ease-in-out"), std::string::npos) << fade;
        EXPECT_NE(ruleBody(css, scope + ".prompt-fade.presented {").find("opacity: 1"),
                  std::string::npos);
        const std::string marked = ruleBody(css, scope + ".switcher-row.marked {");
        // Comes before the check for a clear colour, which an empty body would satisfy as well.
        EXPECT_NE(marked.find("background-color"), std::string::npos) << marked;
        EXPECT_EQ(marked.find("rgba(0,0,0,0)"), std::string::npos) << "not the clear row";
        for (const char* selector : {".prompt-title", ".prompt-subtitle", ".activity-section",
                                     ".activity-message", ".activity-detail", ".activity-divider",
                                     ".autofill-username", ".switcher-title", ".accent",
                                     ".text-muted"}) {
            EXPECT_NE(css.find(scope + selector), std::string::npos) << selector;
        }
    }
}

} // namespace
} // namespace tavrin
