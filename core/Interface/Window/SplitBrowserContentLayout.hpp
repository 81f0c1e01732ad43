#pragma once

// What the web area of a window shows: one pane per tab group, side by side, each with
// its shown tab (or the empty-tab view), the focus ring on one pane, the password prompt
// that belongs over it, and what a divider drag asks of the window model.

#include "Domain/BrowserModels.hpp"
#include "Domain/PasswordModels.hpp"
#include "Interface/SplitLayoutCalculator.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

struct SplitPane {
    EditorGroupLayout layout;
    UUID groupID;
    // The group's active tab, or its first tab when the active id names none of its
    // tabs; nothing for a group without tabs, which shows the empty-tab view.
    std::optional<Tab> shownTab;
    bool showsFocusRing = false;

    friend bool operator==(const SplitPane&, const SplitPane&) = default;
};

// The password prompt laid over one pane. A save prompt takes precedence over autofill.
struct PasswordPromptOverlay {
    enum class Kind { none, save, autofill };

    Kind kind = Kind::none;
    std::optional<PasswordSavePrompt> savePrompt;
    std::vector<AutofillCandidate> autofillCandidates;
    // The tab whose password-field anchor places the prompt: always the shown tab.
    std::optional<UUID> anchorTabID;

    friend bool operator==(const PasswordPromptOverlay&, const PasswordPromptOverlay&) = default;
};

// One live divider drag: the divider after `leftGroupIndex`, and every group's ratio as
// it was when the drag began.
struct SplitResizeSession {
    std::int64_t leftGroupIndex = 0;
    std::vector<double> startingRatios;

    friend bool operator==(const SplitResizeSession&, const SplitResizeSession&) = default;
};

// The arguments of the window model's previewResizeSplit for one change of a drag.
struct SplitResizePreview {
    std::int64_t afterGroupAt = 0;
    std::vector<double> startingRatios;
    double deltaRatio = 0;

    friend bool operator==(const SplitResizePreview&, const SplitResizePreview&) = default;
};

struct SplitBrowserContentLayout {
    SplitBrowserContentLayout() = delete;

    static constexpr double separatorWidth = 6;

    // The panes for an area `width` wide, left to right in group order. No groups, or no
    // width, gives none. While a page element is fullscreen no pane carries the ring.
    static std::vector<SplitPane> panes(double width, const BrowserWindowState& state,
                                        bool isElementFullscreen);

    // The pane of the focus ring: the focused index clamped to the panes (0 without any).
    static std::int64_t focusedPaneIndex(const BrowserWindowState& state);

    // What lies over a pane showing `shownTabID`. The prompt and the anchor are matched
    // against the tab the pane shows, not the group's stored active id: a stale active id
    // would otherwise hide the shown tab's prompt.
    static PasswordPromptOverlay
    passwordPromptOverlay(const std::optional<UUID>& shownTabID,
                          const std::optional<PasswordSavePrompt>& currentSavePrompt,
                          const std::vector<AutofillCandidate>& autofillCandidates);

    // A translation in points as a share of the whole split area (not of the two panes
    // beside the divider); an area of 1 point or less divides by 1.
    static double deltaRatio(double translation, double width);
};

// The split area's divider drags. Each change is measured from the ratios at the start,
// so any number of change events for the same translation asks for the same ratios.
class SplitDividerDrag {
public:
    void begin(std::int64_t leftGroupIndex, const std::vector<TabGroup>& groups);
    // Nothing without a drag, or for a change from another divider than the one that began.
    std::optional<SplitResizePreview> change(std::int64_t dividerIndex, double translation,
                                             double width) const;
    // Ends the drag; the caller then asks the model to finish the resize (one persistence).
    void end() { session_.reset(); }

    const std::optional<SplitResizeSession>& session() const { return session_; }

private:
    std::optional<SplitResizeSession> session_;
};

} // namespace tavrin
