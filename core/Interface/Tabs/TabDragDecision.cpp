/*
 * Stateless tests on plain numbers and an end reason: a 128-point chip with 24 points excluded
 * takes presses from 0 up to, but not including, 104.
 */
#include "Interface/Tabs/TabDragDecision.hpp"

#include <cmath>

namespace tavrin {

bool TabDragDecision::takesPress(double x, double width, double excludedTrailingWidth)
{
    return x >= 0 && x < width - excludedTrailingWidth;
}

bool TabDragDecision::startsDrag(double deltaX, double deltaY)
{
    return std::hypot(deltaX, deltaY) > startDistance;
}

bool TabDragDecision::shouldDetach(TabDragEnd end, bool releasedOverOwnWindow)
{
    return end == TabDragEnd::cancelledNoTarget && !releasedOverOwnWindow;
}

} // namespace tavrin
