/*
 * Turns prompt, event and tab data into the wording, icons, open or closed state and rectangles of
 * the prompts, keeping no state between calls. The password card is placed in steps:
 * promptPlacement picks a spot from an assumed height, promptFrameWidth settles the width,
 * promptFrame fits the measured size into the pane, and promptFrameClearOfForm takes that frame
 * and moves it off the login form. Coordinates are relative to the pane, with y growing downwards.
 */
#include "Interface/Prompts/PromptRules.hpp"

#include "Support/URL.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {

std::string permissionKindDisplayName(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::camera: return "camera";
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::geolocation: return "location";
    case PermissionKind::notifications: return "notifications";
    case PermissionKind::screenCapture: return "screen capture";
    }
    return "";
}

std::string permissionPromptIconName(const PermissionPrompt& prompt)
{
    const bool camera = std::find(prompt.kinds.begin(), prompt.kinds.end(),
                                  PermissionKind::camera) != prompt.kinds.end();
    return camera ? "video.fill" : "mic.fill";
}

std::string permissionPromptSiteLine(const PermissionPrompt& prompt)
{
    if (auto host = prompt.origin.host(); host && !host->empty())
        return *host;
    return prompt.origin.absoluteString();
}

std::string permissionPromptText(const PermissionPrompt& prompt)
{
    std::string text = "Wants to use ";
    // Camera and microphone give "Wants to use camera and microphone"; a third kind adds another "
    // and ".
    for (std::size_t i = 0; i < prompt.kinds.size(); ++i) {
        if (i > 0)
            text += " and ";
        text += permissionKindDisplayName(prompt.kinds[i]);
    }
    return text;
}

std::string captchaInterventionSubtitle(const BrowserCaptchaInterventionPrompt& prompt)
{
    // The title stands unless the address yields a host that is not empty.
    std::string lead = prompt.title;
    if (prompt.url) {
        if (auto host = prompt.url->host(); host && !host->empty())
            lead = *host;
    }
    return lead + ": " + prompt.reason;
}

AgentActivityCategoryStyle agentActivityCategoryStyle(BrowserAgentActivityCategory category)
{
    using C = BrowserAgentActivityCategory;
    switch (category) {
    case C::progress: return {"checkmark.circle", "Progress"};
    case C::artifact: return {"doc.text", "Artifact"};
    case C::browser: return {"safari", "Browser"};
    case C::page: return {"doc.richtext", "Page"};
    case C::research: return {"globe", "Research"};
    case C::diagnostic: return {"stethoscope", "Inspect"};
    case C::intervention: return {"person.crop.circle.badge.exclamationmark", "Needs You"};
    case C::sensitiveAction: return {"hand.raised", "Verify"};
    }
    // Reached only by a value outside the listed categories, which is shown as progress.
    return {"checkmark.circle", "Progress"};
}

bool agentActivityStartsExpanded(BrowserAgentActivityVisibility visibility)
{
    return visibility == BrowserAgentActivityVisibility::card ||
           visibility == BrowserAgentActivityVisibility::requiresUser;
}

bool agentActivityIsExpanded(BrowserAgentActivityVisibility visibility, bool isPinned,
                             bool isHovering, bool didAutoExpand)
{
    // Card and requiresUser events stay expanded whatever the three flags say; for other events
    // one set flag is enough.
    return isPinned || isHovering || didAutoExpand || agentActivityStartsExpanded(visibility);
}

bool agentActivitySchedulesAutoExpansion(BrowserAgentActivityVisibility visibility)
{
    // Card and requiresUser events are open from the start, so only a hint has anything to wait
    // for.
    return visibility == BrowserAgentActivityVisibility::hint;
}

std::string agentActivityPrimaryActionTitle(const BrowserAgentActivityEvent& event)
{
    // The window opens the artifact first, then the related address, then the tab.
    if (event.artifactId || event.relatedURL)
        return "Open";
    if (event.tabId)
        return "Show";
    return "Open";
}

bool agentActivityPrimaryActionEnabled(const BrowserAgentActivityEvent& event)
{
    return event.artifactId || event.relatedURL || event.tabId;
}

std::optional<std::string> agentActivityTrimmedDetail(const BrowserAgentActivityEvent& event)
{
    if (!event.detail)
        return std::nullopt;
    const std::string& text = *event.detail;
    constexpr const char* blank = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blank);
    // Must return before the length is computed, since an all-blank text has no last position
    // either. For "  ab " first is 2 and last is 3, so two characters are kept.
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

std::string agentActivityOneParagraph(std::string_view text)
{
    static constexpr std::string_view lineSeparator = "\u2028";
    std::string result;
    // A lower bound only: in UTF-8 the separator takes three bytes where a line break took one.
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR LF pair counts as one break, so "a\r\nb" gets one separator, while "a\n\nb"
            // gets two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result += lineSeparator;
        } else {
            result += c;
        }
    }
    return result;
}

PasswordPromptPlacement promptPlacement(double paneWidth, double paneHeight,
                                        const std::optional<PasswordFieldAnchor>& anchor)
{
    constexpr double margin = 12;
    constexpr double gap = 8;
    constexpr double assumedHeight = 180;
    // The pane less both margins, held between 180 and 440: a 300 wide pane gives 276, a 600 wide
    // one 440. Below 204 the 180 floor wins, and promptFrameWidth later cuts the width to the
    // pane.
    const double width = std::min(std::max(paneWidth - 2 * margin, 180.0), 440.0);

    // Measured on the rectangle with non-negative size.
    double rx = 0, ry = 0, rw = 0, rh = 0;
    if (anchor) {
        const auto& r = anchor->viewportRect;
        // A negative size means the rectangle runs back from its origin: x 100 with width -40
        // becomes x 60 with width 40.
        rx = r.width < 0 ? r.x + r.width : r.x;
        ry = r.height < 0 ? r.y + r.height : r.y;
        rw = std::fabs(r.width);
        rh = std::fabs(r.height);
    }
    const bool usable = anchor && std::isfinite(rw) && std::isfinite(rh) && rw > 0 && rh > 0 &&
                        std::isfinite(rx) && std::isfinite(ry);
    // In a 600 wide pane this gives centre (232, 102) and width 440, which puts the corner at (12,
    // 12).
    if (!usable)
        return {margin + width / 2, margin + assumedHeight / 2, width};

    const double midX = rx + rw / 2;
    const double minY = ry;
    const double maxY = ry + rh;
    // Never less than the margin, so in a pane too narrow for the card the left edge stays at 12
    // instead of going negative.
    const double maxLeft = std::max(paneWidth - width - margin, margin);
    const double left = std::min(std::max(midX - width / 2, margin), maxLeft);

    // Below the field is tried first, then above, then a position clamped into the pane. In an 800
    // by 600 pane, a field 200 by 30 at (300, 200) gives top 238 and centre (400, 328). With the
    // field at y 500, below would need 730, so the card goes above at top 312. The clamped
    // position may overlap the field.
    const double below = maxY + gap;
    double top = 0;
    if (below + assumedHeight + margin <= paneHeight)
        top = below;
    else if (minY - assumedHeight - gap >= margin)
        top = minY - assumedHeight - gap;
    else
        top = std::min(std::max(below, margin),
                       std::max(paneHeight - assumedHeight - margin, margin));
    return {left + width / 2, top + assumedHeight / 2, width};
}

double promptFrameWidth(const PasswordPromptPlacement& place, double paneWidth,
                        double minimumWidth)
{
    // The minimum is applied last and so beats the pane: placement 440, pane 200 and minimum 260
    // give 260.
    return std::max(std::min(place.width, paneWidth), minimumWidth);
}

// The left edge comes from the placement's own width, so a card of another width keeps its leading
// edge. Vertically the centre is kept, so a card taller than the assumed 180 grows both ways:
// centre 328 and height 240 give top 208, or 160 in a pane 400 high. That growth can reach over
// the field, which promptFrameClearOfForm then deals with.
PasswordPromptFrame promptFrame(const PasswordPromptPlacement& place, double width, double height,
                                double paneWidth, double paneHeight)
{
    // Past the far edge first, so a card larger than the pane keeps its top-left corner in it.
    const double left = std::max(std::min(place.x - place.width / 2, paneWidth - width), 0.0);
    const double top = std::max(std::min(place.y - height / 2, paneHeight - height), 0.0);
    return {left, top, width, height};
}

PasswordPromptFrame promptFrameClearOfForm(const PasswordPromptFrame& frame,
                                           const std::optional<PasswordFieldAnchor>& anchor,
                                           double paneWidth, double paneHeight)
{
    if (!anchor) {
        return frame;
    }
    constexpr double gap = 8;
    constexpr double margin = 12;
    // The box the page reported (its login form around the field), with non-negative size.
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    // The box starts inside out, so the first accepted rectangle sets all four edges. If include
    // rejects the rectangle, left < right stays false and the frame is returned as it came.
    double right = -left;
    double bottom = -left;
    const auto include = [&](const PasswordFieldAnchor::Rect& r) {
        const double x = r.width < 0 ? r.x + r.width : r.x;
        const double y = r.height < 0 ? r.y + r.height : r.y;
        const double w = std::fabs(r.width);
        const double h = std::fabs(r.height);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
            w <= 0 || h <= 0) {
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + w);
        bottom = std::max(bottom, y + h);
    };
    include(anchor->viewportRect);
    if (!(left < right && top < bottom)) {
        return frame;
    }
    const auto covers = [&](const PasswordPromptFrame& card) {
        // Strict comparisons: a card that merely touches the form's edge does not cover it.
        return card.x < right && left < card.x + card.width && card.y < bottom &&
               top < card.y + card.height;
    };
    if (!covers(frame)) {
        return frame;
    }
    // Above the form, as near the pane's top edge as the margin allows.
    const double above = std::min(margin, top - gap - frame.height);
    // The gap of 8 to the form is kept and the margin gives way. For a card 180 high, a form top
    // of 250 gives 12, 190 gives 2, and 180 gives -8, which sends the card below.
    if (above >= 0) {
        return {frame.x, above, frame.width, frame.height};
    }
    const double below = bottom + gap;
    // No margin is asked for at the bottom edge, only that the card fits: a form ending at 330
    // puts a card 180 high at 338, which needs a pane at least 518 high.
    if (below + frame.height <= paneHeight) {
        return {frame.x, below, frame.width, frame.height};
    }
    // Beside the form the card starts at 12, or higher in a short pane: pane 185 and card 180 give
    // 5, and a card taller than the pane gives 0.
    const double besideTop = std::max(std::min(margin, paneHeight - frame.height), 0.0);
    // The right side is tried before the left. Only these two moves change x; the ones above keep
    // the frame's column.
    if (right + gap + frame.width <= paneWidth) {
        return {right + gap, besideTop, frame.width, frame.height};
    }
    if (left - gap - frame.width >= 0) {
        return {left - gap - frame.width, besideTop, frame.width, frame.height};
    }
    return frame;
}

PasswordSavePromptTexts passwordSavePromptTexts(PasswordSavePromptKind kind)
{
    if (kind == PasswordSavePromptKind::update)
        return {"Update password?", "Keep", "Update"};
    // Any kind other than update gets the save wording.
    return {"Save password?", "Not Now", "Save"};
}

std::string passwordSavePromptDetail(const PasswordSavePrompt& prompt)
{
    return prompt.username + " on " + prompt.origin;
}

namespace {

// A site as the person reads it: its host, with the port when the origin names one.
std::string siteName(const std::string& origin)
{
    const auto url = URL::parse(origin);
    const auto host = url ? url->host() : std::nullopt;
    // An origin that does not parse, or has no host, is shown as it stands.
    if (!host || host->empty())
        return origin;
    // A host with colons is an IPv6 address; the brackets keep its port readable, as in
    // "[::1]:8000".
    std::string name = host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
    if (const auto port = url->port())
        name += ":" + std::to_string(*port);
    return name;
}

} // namespace

std::optional<std::string> passwordFrameLoginText(const std::string& loginOrigin,
                                                  const std::optional<std::string>& pageOrigin)
{
    // Normalized forms are compared, so two spellings that normalize alike count as one site and
    // give no note.
    if (!pageOrigin || PasswordCredential::normalizedOrigin(*pageOrigin) ==
                           PasswordCredential::normalizedOrigin(loginOrigin))
        return std::nullopt;
    std::string login = siteName(loginOrigin);
    std::string page = siteName(*pageOrigin);
    // Sites that differ only in their scheme are named in full.
    if (login == page) {
        // With http and https origins of one host and no port, both names would read the same and
        // the note would tell nothing.
        login = PasswordCredential::normalizedOrigin(loginOrigin);
        page = PasswordCredential::normalizedOrigin(*pageOrigin);
    }
    return "a login of " + login + " in a frame of " + page;
}

std::optional<std::string> passwordSavePromptFrameNote(const PasswordSavePrompt& prompt)
{
    return passwordFrameLoginText(prompt.origin, prompt.pageOrigin);
}

std::optional<std::string> passwordAutofillFrameNote(const std::vector<AutofillCandidate>& candidates)
{
    // Must come before front(), which is undefined on an empty list.
    if (candidates.empty())
        return std::nullopt;
    return passwordFrameLoginText(candidates.front().credential.origin,
                                  candidates.front().pageOrigin);
}

std::string passwordAutofillTitle(const std::vector<AutofillCandidate>& candidates)
{
    return candidates.size() == 1 ? "Saved password" : "Saved passwords";
}

std::string passwordAutofillOriginText(const std::vector<AutofillCandidate>& candidates)
{
    if (candidates.empty())
        return "";
    if (candidates.size() == 1)
        return candidates.front().credential.username + " on " +
               candidates.front().credential.origin;
    // The origin is the first candidate's and stands for all of them.
    return std::to_string(candidates.size()) + " matches on " +
           candidates.front().credential.origin;
}

std::vector<TabSwitcherRow> tabSwitcherRows(const std::vector<Tab>& tabs,
                                            const std::optional<UUID>& markedID)
{
    std::size_t start = 0;
    if (markedID) {
        // An id that matches no tab leaves the start at 0, and no row is marked.
        const auto it = std::find_if(tabs.begin(), tabs.end(),
                                     [&](const Tab& tab) { return tab.id == *markedID; });
        if (it != tabs.end()) {
            const auto index = static_cast<std::size_t>(it - tabs.begin());
            // With 15 tabs and index 12 marked, start is 3 and the rows run from 3 to 12. The
            // check also keeps the unsigned subtraction from wrapping for a smaller index.
            if (index >= tabSwitcherMaximumRows)
                start = index + 1 - tabSwitcherMaximumRows;
        }
    }
    std::vector<TabSwitcherRow> rows;
    // Stops at the last tab when fewer than ten remain; no tabs give no rows.
    const std::size_t end = std::min(tabs.size(), start + tabSwitcherMaximumRows);
    for (std::size_t i = start; i < end; ++i) {
        const Tab& tab = tabs[i];
        TabSwitcherRow row;
        row.tabID = tab.id;
        row.isMarked = markedID && tab.id == *markedID;
        row.iconName = row.isMarked ? "arrow.right" : "globe";
        row.title = tab.title;
        row.address = tab.url ? tab.url->absoluteString() : "New Tab";
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tavrin
