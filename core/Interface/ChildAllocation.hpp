#pragma once

// Placing a child of a custom container at a rectangle in its parent's coordinates,
// rounded to whole pixels. GTK insists on a child's minimum size: a rectangle smaller
// than that lets the child run over rather than warn.

#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

inline void allocateAtLeastMinimum(Gtk::Widget& child, double x, double y, double width,
                                   double height)
{
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    const int w = std::max(static_cast<int>(std::lround(width)), minimum);
    child.measure(Gtk::Orientation::VERTICAL, w, minimum, natural, ignored, ignored);
    const int h = std::max(static_cast<int>(std::lround(height)), minimum);
    child.size_allocate(
        Gtk::Allocation(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), w, h),
        -1);
}

} // namespace tavrin
