// A new window fits the monitor it opens on: on a small or scaled screen (GDK_SCALE=2 makes
// a 1280 × 1024 screen 640 × 512 logical pixels) neither its first size nor its smallest
// content reaches past the work area, so its buttons are on screen.

#include "Interface/Window/NativeBrowserWindowPresenter.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Fit = NativeBrowserWindowPresenter::Fit;

TEST(NativeBrowserWindowFitTests, TheWindowAndItsSmallestContentStayWithinTheWorkArea)
{
    struct Case {
        const char* name;
        int areaWidth;
        int areaHeight;
        Fit expected;
    };
    const Case cases[] = {
        {"unknown monitor", 0, 0, {1180, 760, 960, 640}},
        {"a large screen", 1920, 1052, {1180, 760, 960, 640}},
        {"1280 × 1024 at scale 2", 640, 512, {608, 480, 608, 480}},
        {"a laptop with a panel", 1366, 736, {1180, 704, 960, 640}},
        {"narrower than the window", 1024, 768, {992, 736, 960, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fit fit = NativeBrowserWindowPresenter::fit(c.areaWidth, c.areaHeight);
        EXPECT_EQ(fit.width, c.expected.width);
        EXPECT_EQ(fit.height, c.expected.height);
        EXPECT_EQ(fit.minimumContentWidth, c.expected.minimumContentWidth);
        EXPECT_EQ(fit.minimumContentHeight, c.expected.minimumContentHeight);
        if (c.areaWidth > 0) {
            EXPECT_LE(fit.width + NativeBrowserWindowPresenter::frameAllowance, c.areaWidth);
            EXPECT_LE(fit.minimumContentWidth, fit.width);
            EXPECT_LE(fit.height + NativeBrowserWindowPresenter::frameAllowance, c.areaHeight);
            EXPECT_LE(fit.minimumContentHeight, fit.height);
        }
    }
}

} // namespace
} // namespace tavrin
