#pragma once

// The page zoom factor's limits. The factor belongs to the web view: it is not part of
// the tab and is not saved.

#include <algorithm>

namespace tavrin {

struct PageZoom {
    static constexpr double minimum = 0.5;
    static constexpr double maximum = 3.0;
    static constexpr double standard = 1.0;

    static double zoomedIn(double current, double step)
    {
        return std::min(current + step, maximum);
    }
    static double zoomedOut(double current, double step)
    {
        const double factor = current - step;
        return factor <= minimum ? minimum : factor;
    }
};

} // namespace tavrin
