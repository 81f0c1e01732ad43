#pragma once

namespace tavrin {

// The kinds of translucent surface the window chrome paints; each has its own border
// and highlight strength (see themeColor::glassBorder).
enum class GlassSurfaceRole {
    chrome,
    tabBar,
    palette,
    panel,
    overlay,
    control,
};

} // namespace tavrin
