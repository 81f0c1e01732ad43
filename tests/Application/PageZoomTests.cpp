/*
 * Checks that a zoom step moves the factor by the given amount but stays within 0.5 and 3.0, so
 * 2.95 plus 0.1 gives 3.0.
 */
#include "Application/PageZoom.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(PageZoom, StepsStopAtHalfAndThreeTimes)
{
    EXPECT_DOUBLE_EQ(PageZoom::zoomedIn(1.0, 0.1), 1.1);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedIn(2.95, 0.1), 3.0);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedIn(3.0, 0.1), 3.0);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedOut(1.0, 0.1), 0.9);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedOut(0.6, 0.1), 0.5);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedOut(0.55, 0.1), 0.5);
    EXPECT_DOUBLE_EQ(PageZoom::zoomedOut(0.5, 0.1), 0.5);
}

} // namespace
} // namespace tavrin
