/*
 * Works out, without touching a widget, which pane has the focus ring, which prompt lies over a
 * pane and what a divider drag asks of the model. The layout functions keep no state and judge
 * only by their arguments. The drag holds one session between events: begin fills it, change reads
 * it, and after end a change yields nothing.
 */
#include "Interface/Window/SplitBrowserContentLayout.hpp"

#include <algorithm>

namespace tavrin {

std::int64_t SplitBrowserContentLayout::focusedPaneIndex(const BrowserWindowState& state)
{
    return state.clampedFocusedGroupIndex();
}

std::vector<SplitPane> SplitBrowserContentLayout::panes(double width,
                                                        const BrowserWindowState& state,
                                                        bool isElementFullscreen)
{
    std::vector<SplitPane> result;
    const std::int64_t focused = focusedPaneIndex(state);
    // Layouts are matched to their groups by id, not by position; one whose id fits no group is
    // skipped.
    for (const EditorGroupLayout& layout :
         SplitLayoutCalculator::layouts(width, state.groups, separatorWidth)) {
        const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                        [&](const TabGroup& g) { return g.id == layout.groupID; });
        if (group == state.groups.end()) {
            continue;
        }
        result.push_back({layout, group->id, group->activeTab(),
                          !isElementFullscreen && layout.index == focused});
    }
    return result;
}

PasswordPromptOverlay SplitBrowserContentLayout::passwordPromptOverlay(
    const std::optional<UUID>& shownTabID,
    const std::optional<PasswordSavePrompt>& currentSavePrompt,
    const std::vector<AutofillCandidate>& autofillCandidates)
{
    PasswordPromptOverlay overlay;
    if (!shownTabID) {
        return overlay;
    }
    // Returning here leaves the autofill list empty, so a change of candidates doesn't make the
    // overlay differ and the view keeps its save prompt.
    if (currentSavePrompt && currentSavePrompt->tabID == *shownTabID) {
        overlay.kind = PasswordPromptOverlay::Kind::save;
        overlay.savePrompt = currentSavePrompt;
        overlay.anchorTabID = shownTabID;
        return overlay;
    }
    for (const AutofillCandidate& candidate : autofillCandidates) {
        if (candidate.tabID == *shownTabID) {
            overlay.autofillCandidates.push_back(candidate);
        }
    }
    if (!overlay.autofillCandidates.empty()) {
        overlay.kind = PasswordPromptOverlay::Kind::autofill;
        overlay.anchorTabID = shownTabID;
    }
    return overlay;
}

double SplitBrowserContentLayout::deltaRatio(double translation, double width)
{
    // A drag of 60 across 1200 gives 0.05, and -60 gives -0.05.
    return translation / (width <= 1 ? 1 : width);
}

void SplitDividerDrag::begin(std::int64_t leftGroupIndex, const std::vector<TabGroup>& groups)
{
    SplitResizeSession session{leftGroupIndex, {}};
    session.startingRatios.reserve(groups.size());
    for (const TabGroup& group : groups) {
        session.startingRatios.push_back(group.splitRatio);
    }
    // Replaces a session still open from an earlier drag.
    session_ = std::move(session);
}

std::optional<SplitResizePreview> SplitDividerDrag::change(std::int64_t dividerIndex,
                                                           double translation, double width) const
{
    if (!session_ || session_->leftGroupIndex != dividerIndex) {
        return std::nullopt;
    }
    // The translation counts from the drag's start: at width 1000, 30 and then 50 give 0.03 and
    // then 0.05, not a sum of 0.08.
    return SplitResizePreview{session_->leftGroupIndex, session_->startingRatios,
                              SplitBrowserContentLayout::deltaRatio(translation, width)};
}

} // namespace tavrin
