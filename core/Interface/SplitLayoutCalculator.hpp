#pragma once

// Where each pane of a split window starts and how wide it is. Pure arithmetic on the
// groups' ratios; the split view and the tab strip both place their parts with it.

#include "Domain/BrowserModels.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <vector>

namespace tavrin {

// The frame of one pane, in points from the left edge of the laid-out width.
struct EditorGroupLayout {
    UUID groupID;
    std::int64_t index = 0;
    double x = 0;
    double width = 0;               // never negative
    double separatorWidthAfter = 0; // 0 for the last pane

    friend bool operator==(const EditorGroupLayout&, const EditorGroupLayout&) = default;
};

struct SplitLayoutCalculator {
    SplitLayoutCalculator() = delete;

    // The resize handle between two neighbouring panes.
    static constexpr double separatorWidth = 6.0;

    // One layout per group, in order. Ratios are scaled by their sum, so unnormalised
    // ratios still fill the width; the last pane takes whatever is left.
    static std::vector<EditorGroupLayout>
    layouts(double totalWidth, const std::vector<TabGroup>& groups, double separatorWidth);
};

} // namespace tavrin
