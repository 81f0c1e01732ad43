/*
 * Narrows a colour's four doubles to the floats GDK uses, clamping none of them.
 */
#include "Interface/ThemeColor.hpp"

#include <gdk/gdk.h>

namespace tavrin {

GdkRGBA Color::gdkRGBA() const
{
    return GdkRGBA{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                   static_cast<float>(opacity)};
}

} // namespace tavrin
