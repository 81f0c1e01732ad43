#pragma once

// The one material of every chrome surface, panel, prompt, badge and the palette: a tint
// over a base, a highlight running down from the top edge, an optional hairline border
// inside the edge and an optional drop shadow, all fixed by the surface's role and by
// whether the theme is dark. GTK has no backdrop blur, so the tint alone would let sharp
// page text show through a floating surface; floating roles therefore sit on an opaque
// base of the theme's surface colour, the others on the chrome's own background.

#include "Domain/ThemeSchema.hpp"
#include "Interface/GlassSurfaceRole.hpp"
#include "Interface/ThemeColor.hpp"

#include <array>
#include <string_view>

namespace tavrin {

inline constexpr std::array<GlassSurfaceRole, 6> allGlassSurfaceRoles{
    GlassSurfaceRole::chrome, GlassSurfaceRole::tabBar,  GlassSurfaceRole::palette,
    GlassSurfaceRole::panel,  GlassSurfaceRole::overlay, GlassSurfaceRole::control};

// "chrome", "tab-bar", "palette", ...: the role's part of its style class "glass-<name>".
std::string_view glassSurfaceRoleClassName(GlassSurfaceRole role);

// Surfaces that float over page content (the palette, panels, prompts and overlays).
bool isFloatingGlassSurfaceRole(GlassSurfaceRole role);

// The drop shadow of a role, whatever the theme: its blur radius and how far it falls below
// the surface (both 0 for roles without a shadow).
struct GlassShadowShape {
    double radius = 0;
    double yOffset = 0;
};
GlassShadowShape glassShadowShape(GlassSurfaceRole role);

struct GlassSurfaceAppearance {
    Color base;      // under everything; opaque for floating roles
    Color tint;      // the role's tint over the base
    Color highlight; // the top of the highlight gradient; it fades to 0.16 of this, then clear
    Color border;    // clear when the border is off
    double borderWidth = 0;
    Color shadowColor; // clear, radius 0 and offset 0 when the shadow is off
    double shadowRadius = 0;
    double shadowYOffset = 0;
    // How the highlight meets the layers below: screen over dark themes, overlay over light.
    std::string_view highlightBlendMode;

    static GlassSurfaceAppearance resolve(const ThemeSchema& theme, GlassSurfaceRole role,
                                          bool stroke, bool shadow);

    friend bool operator==(const GlassSurfaceAppearance&, const GlassSurfaceAppearance&) = default;
};

} // namespace tavrin
