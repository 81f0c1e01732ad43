/*
 * Divides a window's width among its tab groups in one pass from left to right: the separators are
 * taken off first, each pane but the last gets its share of the rest, and the last runs to the
 * right edge.
 */
#include "Interface/SplitLayoutCalculator.hpp"

#include <cmath>

namespace tavrin {

namespace {

double usableWidth(double width)
{
    return std::isfinite(width) && width > 0 ? width : 0;
}

} // namespace

std::vector<EditorGroupLayout> SplitLayoutCalculator::layouts(double totalWidth,
                                                              const std::vector<TabGroup>& groups,
                                                              double separatorWidth)
{
    std::vector<EditorGroupLayout> result;
    // Negated so that a NaN width also gives no layouts; `totalWidth <= 0` would let it through.
    if (groups.empty() || !(totalWidth > 0)) {
        return result;
    }
    const auto count = static_cast<double>(groups.size());
    double available = totalWidth - separatorWidth * (count - 1);
    if (available <= 0) {
        available = 0;
    }
    double ratioSum = 0;
    for (const TabGroup& group : groups) {
        ratioSum += group.splitRatio;
    }
    // A sum that is not a usable number (a NaN or infinite ratio) gives equal panes, as a
    // sum of zero does, rather than panes of NaN width.
    const bool scaleByRatios = std::isfinite(ratioSum) && ratioSum > 0;

    result.reserve(groups.size());
    double x = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool isLast = i + 1 == groups.size();
        double width = 0;
        double separatorAfter = 0;
        if (isLast) {
            width = usableWidth(totalWidth - x);
        } else {
            // With 1006 points, a separator of 6 and ratios 1 and 3, 1000 are shared: the first
            // pane gets 250, the last starts at 256 and takes 750.
            const double share = scaleByRatios ? groups[i].splitRatio / ratioSum : 1.0 / count;
            width = usableWidth(available * share);
            separatorAfter = separatorWidth;
        }
        result.push_back({groups[i].id, static_cast<std::int64_t>(i), x, width, separatorAfter});
        x += width + separatorAfter;
    }
    return result;
}

} // namespace tavrin
