/*
 * Maps the state of a split's divider and focus ring to colours and sizes taken from the theme.
 * Nothing is stored, so widgets must resolve again when the theme or state changes.
 */
#include "Interface/Window/SplitAppearance.hpp"

namespace tavrin {

SplitResizeHandleAppearance SplitResizeHandleAppearance::resolve(const ThemeSchema& theme,
                                                                 bool compact, bool isHovering,
                                                                 bool isDragging)
{
    const Color hover = themeColor::splitResizeHover(theme);
    const bool highlighted = isHovering || isDragging;

    SplitResizeHandleAppearance appearance;
    appearance.track = highlighted ? hover.multiplyingOpacity(0.08) : Color::black(0);
    // Dragging is tested first because hovering is usually true as well, and the drag's
    // full-strength colour must win.
    if (isDragging) {
        appearance.line = hover;
    } else if (isHovering) {
        appearance.line = hover.multiplyingOpacity(0.82);
    } else {
        appearance.line = themeColor::splitResizeTrack(theme);
    }
    // Highlighted, the line is 2 wide when compact and 3 otherwise; at rest it is 1 in both forms.
    appearance.lineWidth = highlighted ? (compact ? 2 : 3) : 1;
    appearance.verticalPadding = compact ? 5 : 0;
    return appearance;
}

SplitFocusIndicatorAppearance SplitFocusIndicatorAppearance::resolve(const ThemeSchema& theme,
                                                                     bool isVisible)
{
    if (!isVisible) {
        return {Color::black(0), Color::black(0)};
    }
    return {themeColor::splitFocusBorder(theme), themeColor::splitFocusAccent(theme)};
}

} // namespace tavrin
