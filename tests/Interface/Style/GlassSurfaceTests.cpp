/*
 * Resolves glass surfaces and toolbar button colours from the dark and light themes and compares
 * them with fixed tables. GlassSurfaceAppearance::resolve takes a theme, a role and two switches,
 * the first for the stroke and the second for the shadow, and returns plain values, so no window
 * or display is involved. The button tests work the same way: a ToolbarIconButtonStyle is asked
 * for its colours under a given theme and pressed state. The cases share no changing state and can
 * run in any order.
 */
#include "Interface/Style/GlassSurface.hpp"
#include "Interface/Style/ToolbarIconButtonStyle.hpp"

#include "TestSupport/ThemeTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const ThemeSchema& dark()
{
    return testing::darkTheme();
}

const ThemeSchema& light()
{
    return testing::lightTheme();
}

using testing::expectColor;

TEST(GlassSurfaceTests, RoleTable)
{
    // Only the tint column is specific to the dark theme by name, but the width, radius and offset
    // are also compared on the dark surface alone. A new role needs its own row here, since
    // nothing derives the table from the enum.
    struct Case {
        GlassSurfaceRole role;
        double darkTint;
        double borderWidth;
        double shadowRadius;
        double shadowYOffset;
        bool floating;
    };
    const Case cases[] = {
        {GlassSurfaceRole::chrome, 0.12, 0.8, 0, 0, false},
        {GlassSurfaceRole::tabBar, 0.10, 0.8, 0, 0, false},
        {GlassSurfaceRole::palette, 0.18, 0.8, 38, 24, true},
        {GlassSurfaceRole::panel, 0.16, 0.8, 22, 12, true},
        {GlassSurfaceRole::overlay, 0.20, 0.8, 22, 12, true},
        {GlassSurfaceRole::control, 0.08, 0.7, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(glassSurfaceRoleClassName(c.role));
        const auto darkSurface = GlassSurfaceAppearance::resolve(dark(), c.role, true, true);
        // The role's figure scales the opacity the theme colour already has. For chrome an opaque
        // background gives a tint of opacity 0.12, and one of opacity 0.5 would give 0.06.
        expectColor(darkSurface.tint,
                    themeColor::backgroundPrimary(dark()).multiplyingOpacity(c.darkTint));
        EXPECT_EQ(darkSurface.borderWidth, c.borderWidth);
        EXPECT_EQ(darkSurface.shadowRadius, c.shadowRadius);
        EXPECT_EQ(darkSurface.shadowYOffset, c.shadowYOffset);
        // The shadow colour does not depend on the role: chrome, with radius 0, carries the same
        // 0.36 black as palette with radius 38.
        expectColor(darkSurface.shadowColor, Color::black(0.36));
        EXPECT_EQ(darkSurface.border, themeColor::glassBorder(dark(), c.role));
        EXPECT_EQ(darkSurface.highlight, themeColor::glassHighlight(dark(), c.role));
        EXPECT_EQ(darkSurface.highlightBlendMode, "screen");

        // Every light surface has the same tint; border, highlight and shadow follow the role.
        const auto lightSurface = GlassSurfaceAppearance::resolve(light(), c.role, true, true);
        expectColor(lightSurface.tint, Color::white(0.56));
        expectColor(lightSurface.shadowColor, Color::black(0.18));
        EXPECT_EQ(lightSurface.border, themeColor::glassBorder(light(), c.role));
        EXPECT_EQ(lightSurface.highlightBlendMode, "overlay");

        EXPECT_EQ(isFloatingGlassSurfaceRole(c.role), c.floating);
        if (c.floating) {
            // Nothing beneath a floating surface shows through it.
            EXPECT_EQ(darkSurface.base.opacity, 1);
            EXPECT_EQ(lightSurface.base.opacity, 1);
        }
    }
}

TEST(GlassSurfaceTests, WithoutShadowOrStrokeBothAreClear)
{
    // Only the stroke is off here. The zero radius and offset come from the chrome role itself,
    // which has no shadow spread even with the shadow switched on.
    const auto chrome =
        GlassSurfaceAppearance::resolve(dark(), GlassSurfaceRole::chrome, false, true);
    EXPECT_EQ(chrome.shadowRadius, 0);
    EXPECT_EQ(chrome.shadowYOffset, 0);
    expectColor(chrome.shadowColor, Color::black(0.36)); // coloured, though it has no spread
    EXPECT_EQ(chrome.border.opacity, 0);

    // The palette role has a radius of 38 and an offset of 24 in the dark table, so zeros here
    // come from the shadow switch and not from the role. The border must survive, as the two
    // switches act independently.
    const auto palette =
        GlassSurfaceAppearance::resolve(light(), GlassSurfaceRole::palette, true, false);
    EXPECT_EQ(palette.shadowColor.opacity, 0);
    EXPECT_EQ(palette.shadowRadius, 0);
    EXPECT_EQ(palette.shadowYOffset, 0);
    EXPECT_GT(palette.border.opacity, 0);
}

TEST(GlassSurfaceTests, FloatingBaseStaysOpaqueUnderATranslucentThemeColour)
{
    // A copy, because dark() hands out a const reference that other tests read too.
    ThemeSchema theme = dark();
    // The last two digits are the alpha, 0x80 or 128/255, about 0.5. A base that took it over
    // would let the content beneath show through.
    theme.colors.surface = "#24242b80";
    EXPECT_EQ(
        GlassSurfaceAppearance::resolve(theme, GlassSurfaceRole::overlay, true, true).base.opacity,
        1);
}

TEST(ToolbarIconButtonStyleTests, FillAndBorderByStateAndTheme)
{
    // The theme is held by reference, so the objects behind dark() and light() must outlive the
    // table.
    struct Case {
        const char* name;
        const ThemeSchema& theme;
        ToolbarIconButtonStyle style;
        bool pressed;
        Color fill;
        Color border;
    };
    const ToolbarIconButtonStyle plain{};
    const ToolbarIconButtonStyle active{.active = true};
    const ToolbarIconButtonStyle borderOnly{.active = true, .drawsBackground = false};
    const ToolbarIconButtonStyle bare{
        .active = true, .drawsBackground = false, .drawsBorder = false};
    // Black at opacity 0 means nothing is drawn. Pressing alone is enough to bring up fill and
    // border, and pressing an active button in the dark theme lifts the fill from 0.115 to 0.145
    // while the border stays at 0.18. The dark theme lays white over the background and the light
    // theme black. A switched-off part stays clear even when active and pressed.
    const Case cases[] = {
        {"inactive", dark(), plain, false, Color::black(0), Color::black(0)},
        {"inactive pressed", dark(), plain, true, Color::white(0.145), Color::white(0.18)},
        {"active", dark(), active, false, Color::white(0.115), Color::white(0.18)},
        {"active pressed", dark(), active, true, Color::white(0.145), Color::white(0.18)},
        {"light inactive pressed", light(), plain, true, Color::black(0.095), Color::black(0.11)},
        {"light active", light(), active, false, Color::black(0.07), Color::black(0.11)},
        {"border only", dark(), borderOnly, false, Color::black(0), Color::white(0.18)},
        {"border only pressed", dark(), borderOnly, true, Color::black(0), Color::white(0.18)},
        {"bare pressed", light(), bare, true, Color::black(0), Color::black(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(c.style.fill(c.theme, c.pressed), c.fill);
        expectColor(c.style.border(c.theme, c.pressed), c.border);
    }
    EXPECT_EQ(active.foreground(dark()), themeColor::textPrimary(dark()));
    EXPECT_EQ(plain.foreground(light()), themeColor::textSecondary(light()));
}

} // namespace
} // namespace tavrin
