#pragma once

// The texts, choices and placements of the window's prompts and overlays: the site
// permission card, the verification-help card, the agent activity overlay, the password
// save and autofill cards and the Control-Tab switcher. Free of the toolkit, so each rule
// is checked on its own; the views only draw what these return.

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Application/Window/BrowserWindowTypes.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/PasswordModels.hpp"
#include "Domain/PrivacyModels.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// --- Site permission card
// How a kind is named in "Wants to use …".
std::string permissionKindDisplayName(PermissionKind kind);
// "video.fill" when the kinds hold the camera, else "mic.fill".
std::string permissionPromptIconName(const PermissionPrompt& prompt);
// The site's host, else the whole address.
std::string permissionPromptSiteLine(const PermissionPrompt& prompt);
// "Wants to use " and the kinds' names joined by " and ", in the page's order.
std::string permissionPromptText(const PermissionPrompt& prompt);

// --- Verification-help card
inline constexpr const char* captchaInterventionHeading = "Verification needs help";
// The page's host (else its title), ": ", the reason.
std::string captchaInterventionSubtitle(const BrowserCaptchaInterventionPrompt& prompt);

// --- Agent activity overlay
struct AgentActivityCategoryStyle {
    std::string iconName;
    std::string sectionTitle;
    friend bool operator==(const AgentActivityCategoryStyle&,
                           const AgentActivityCategoryStyle&) = default;
};
AgentActivityCategoryStyle agentActivityCategoryStyle(BrowserAgentActivityCategory category);

// Whether the overlay shows the card (else the hint).
bool agentActivityIsExpanded(BrowserAgentActivityVisibility visibility, bool isPinned,
                             bool isHovering, bool didAutoExpand);
// The auto-expanded flag an overlay takes when it first shows an event, or when the
// shown event's id changes: set for events that want the card at once.
bool agentActivityStartsExpanded(BrowserAgentActivityVisibility visibility);
// Whether showing this event schedules the delayed opening of the hint.
bool agentActivitySchedulesAutoExpansion(BrowserAgentActivityVisibility visibility);
// Labelled by what pressing it opens: the artifact or the related address ("Open"), else
// the tab ("Show"); "Open" when nothing can be opened (the button is then disabled).
std::string agentActivityPrimaryActionTitle(const BrowserAgentActivityEvent& event);
bool agentActivityPrimaryActionEnabled(const BrowserAgentActivityEvent& event);
// The detail without surrounding white space and line breaks; none when nothing is left.
std::optional<std::string> agentActivityTrimmedDetail(const BrowserAgentActivityEvent& event);
// A text of the activity card as one paragraph: its line breaks become line separators
// (U+2028), which still break the line but keep one paragraph, so the label's line limit
// holds for the whole text rather than for each paragraph of it.
std::string agentActivityOneParagraph(std::string_view text);
inline constexpr double agentActivityAutoExpansionDelaySeconds = 1.8;

// --- Password save and autofill cards
struct PasswordPromptPlacement {
    double x = 0;     // the card's centre in the pane
    double y = 0;
    double width = 0; // the card's width
    friend bool operator==(const PasswordPromptPlacement&,
                           const PasswordPromptPlacement&) = default;
};
// Where the card stands in a pane of the given size, next to the password field when
// its rectangle is usable (finite, positive size), else in the top-leading corner.
PasswordPromptPlacement promptPlacement(double paneWidth, double paneHeight,
                                        const std::optional<PasswordFieldAnchor>& anchor);

// The card's frame in its pane, top-left corner and size. The placement's width, but never
// wider than the pane unless the card's own minimum is; from the placement's leading edge
// and centre height, moved back inside the pane where it would cross an edge. A card that
// wraps in a narrow pane may be taller than the placement assumes: it still stands whole.
struct PasswordPromptFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PasswordPromptFrame&, const PasswordPromptFrame&) = default;
};
double promptFrameWidth(const PasswordPromptPlacement& place, double paneWidth,
                        double minimumWidth);
PasswordPromptFrame promptFrame(const PasswordPromptPlacement& place, double width, double height,
                                double paneWidth, double paneHeight);
// The frame moved off the box the anchor reports (the page reports its login form's
// fields and sign-in controls around the password field), so that a press meant for the
// form never lands on the card: against the pane's top edge above the form, else below
// it, else beside it. Unchanged when it covers none of the form, or when no place in the
// pane does.
PasswordPromptFrame promptFrameClearOfForm(const PasswordPromptFrame& frame,
                                           const std::optional<PasswordFieldAnchor>& anchor,
                                           double paneWidth, double paneHeight);

struct PasswordSavePromptTexts {
    std::string title;
    std::string dismissTitle;
    std::string confirmTitle;
    friend bool operator==(const PasswordSavePromptTexts&,
                           const PasswordSavePromptTexts&) = default;
};
PasswordSavePromptTexts passwordSavePromptTexts(PasswordSavePromptKind kind);
// "user on origin".
std::string passwordSavePromptDetail(const PasswordSavePrompt& prompt);

// For a login form in a frame of another site than its page: "a login of localhost:8001
// in a frame of localhost:8000" (each site as its host, with the port when one is named).
// Nothing when there is no page origin or it is the login's own.
std::optional<std::string> passwordFrameLoginText(const std::string& loginOrigin,
                                                  const std::optional<std::string>& pageOrigin);
std::optional<std::string> passwordSavePromptFrameNote(const PasswordSavePrompt& prompt);

inline constexpr std::size_t passwordAutofillMaximumRows = 4;
// Both count every candidate, not only the rows shown.
std::string passwordAutofillTitle(const std::vector<AutofillCandidate>& candidates);
std::string passwordAutofillOriginText(const std::vector<AutofillCandidate>& candidates);
// The first candidate's frame note (all candidates are for one form).
std::optional<std::string> passwordAutofillFrameNote(const std::vector<AutofillCandidate>& candidates);

// --- Control-Tab switcher
inline constexpr std::size_t tabSwitcherMaximumRows = 10;
struct TabSwitcherRow {
    UUID tabID;
    bool isMarked = false;
    std::string iconName; // "arrow.right" when marked, else "globe"
    std::string title;
    std::string address;  // the address, or "New Tab"
    friend bool operator==(const TabSwitcherRow&, const TabSwitcherRow&) = default;
};
// At most ten rows: the first ten while the marked tab is among them, else the run of
// ten that ends with the marked tab, so the tab the release will select is always shown.
std::vector<TabSwitcherRow> tabSwitcherRows(const std::vector<Tab>& tabs,
                                            const std::optional<UUID>& markedID);

} // namespace tavrin
