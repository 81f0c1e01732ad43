/*
 * Turns a role and a theme into the colours, widths and shadow figures of a glass surface. One set
 * of numbers per role feeds both the full appearance and the separately requested shadow shape, so
 * the two agree. The theme supplies the colours, and its dark flag picks the tint, the shadow
 * strength and the blend mode. Nothing is kept between calls.
 */
#include "Interface/Style/GlassSurface.hpp"

namespace tavrin {

namespace {

struct RoleValues {
    // Read for dark themes only; light themes take the shared lightTintOpacity instead.
    double darkTintOpacity;
    double borderWidth;
    double shadowRadius;
    double shadowYOffset;
};

RoleValues roleValues(GlassSurfaceRole role)
{
    switch (role) {
    case GlassSurfaceRole::chrome:
        return {0.12, 0.8, 0, 0};
    case GlassSurfaceRole::tabBar:
        return {0.10, 0.8, 0, 0};
    case GlassSurfaceRole::palette:
        return {0.18, 0.8, 38, 24};
    case GlassSurfaceRole::panel:
        return {0.16, 0.8, 22, 12};
    case GlassSurfaceRole::overlay:
        return {0.20, 0.8, 22, 12};
    case GlassSurfaceRole::control:
        return {0.08, 0.7, 0, 0};
    }
    // Reached only by a value outside the enumerators, which then gets the same figures as chrome.
    return {0.12, 0.8, 0, 0};
}

// Every light surface shares one tint; only its border, highlight and shadow differ.
constexpr double lightTintOpacity = 0.56;
constexpr double darkShadowOpacity = 0.36;
constexpr double lightShadowOpacity = 0.18;

// A theme may give its colours an alpha; a base must hide what lies beneath all the same.
Color opaque(Color color)
{
    color.opacity = 1;
    return color;
}

} // namespace

std::string_view glassSurfaceRoleClassName(GlassSurfaceRole role)
{
    switch (role) {
    case GlassSurfaceRole::chrome:
        return "chrome";
    case GlassSurfaceRole::tabBar:
        return "tab-bar";
    case GlassSurfaceRole::palette:
        return "palette";
    case GlassSurfaceRole::panel:
        return "panel";
    case GlassSurfaceRole::overlay:
        return "overlay";
    case GlassSurfaceRole::control:
        return "control";
    }
    // Matches the fallback in roleValues, so a stray value is both named and measured as chrome.
    return "chrome";
}

bool isFloatingGlassSurfaceRole(GlassSurfaceRole role)
{
    return role == GlassSurfaceRole::palette || role == GlassSurfaceRole::panel ||
           role == GlassSurfaceRole::overlay;
}

GlassShadowShape glassShadowShape(GlassSurfaceRole role)
{
    const RoleValues values = roleValues(role);
    return {values.shadowRadius, values.shadowYOffset};
}

GlassSurfaceAppearance GlassSurfaceAppearance::resolve(const ThemeSchema& theme,
                                                       GlassSurfaceRole role, bool stroke,
                                                       bool shadow)
{
    const RoleValues values = roleValues(role);
    GlassSurfaceAppearance appearance;
    if (isFloatingGlassSurfaceRole(role)) {
        appearance.base = opaque(themeColor::surface(theme));
    } else if (role == GlassSurfaceRole::control) {
        // A control sits on a chrome surface and lets it show through.
        appearance.base = Color::black(0);
    } else {
        appearance.base = opaque(themeColor::backgroundSecondary(theme));
    }
    appearance.tint =
        theme.isDark
            ? themeColor::backgroundPrimary(theme).multiplyingOpacity(values.darkTintOpacity)
            : Color::white(lightTintOpacity);
    appearance.highlight = themeColor::glassHighlight(theme, role);
    appearance.borderWidth = values.borderWidth;
    // Only the colour is cleared when the stroke is off; borderWidth keeps the role's figure, so a
    // width above 0 does not mean that a border shows.
    appearance.border = stroke ? themeColor::glassBorder(theme, role) : Color::black(0);
    // The flag alone does not make a shadow visible: chrome in a dark theme gets black at 0.36
    // here, but with radius 0 and offset 0.
    if (shadow) {
        appearance.shadowColor =
            Color::black(theme.isDark ? darkShadowOpacity : lightShadowOpacity);
        appearance.shadowRadius = values.shadowRadius;
        appearance.shadowYOffset = values.shadowYOffset;
    } else {
        // Radius and offset keep the 0 from their initialisers, so palette and panel carry the
        // same shadow values once it is off.
        appearance.shadowColor = Color::black(0);
    }
    appearance.highlightBlendMode = theme.isDark ? "screen" : "overlay";
    return appearance;
}

} // namespace tavrin
