#pragma once

// What the agent endpoint needs of one browser window. The window view model implements
// it; the agent registry holds windows only weakly (a std::weak_ptr), so the owner of a
// window must keep it in a std::shared_ptr. Everything here is used on the main thread.

#include "Application/Agent/BrowserAgentActivity.hpp"
#include "Application/BrowserEngine.hpp"
#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

class BrowserAgentWindowModel {
public:
    virtual ~BrowserAgentWindowModel() = default;

    // The id of the window's state, read when the window registers.
    virtual UUID windowID() const = 0;
    // The window's groups and tabs as they stand.
    virtual const BrowserWindowState& agentWindowState() const = 0;
    // The name of the panel shown in the right area ("terminal"), none when that area
    // shows nothing.
    virtual std::optional<std::string> agentRightPanelName() const = 0;
    // The name of the panel open in the left sidebar area, or none.
    virtual std::optional<std::string> agentLeftPanelName() const = 0;
    // The tab whose page element is in full screen, or none.
    virtual std::optional<UUID> agentElementFullscreenTabID() const = 0;
    // The active tab of the clamped focused group, or none.
    virtual std::optional<Tab> focusedTab() const = 0;
    // The tab's engine, made and bound to this window when it has none.
    virtual std::shared_ptr<BrowserEngine> controller(const Tab& tab) = 0;
    // Adds an event to the window's activity feed.
    virtual void publishAgentActivity(const BrowserAgentActivityEvent& event) = 0;
    // Grows each time the window is marked focused (across all windows); 0 for a window
    // never focused. The registry lists the most recently focused window first.
    virtual std::uint64_t agentFocusSerial() const = 0;
    // True from the moment the window starts to close: its model may still be alive for
    // a while (its views, its engines' last reports), but it has no engines any more and
    // agents must neither read it nor act in it.
    virtual bool agentIsClosing() const { return false; }

    // --- What agents change. These are the window's own operations: they keep the window
    // state consistent, make engines, save the session and move focus as the window does
    // for a person.

    // A tab on `url` (none: the homepage) at the end of the focused pane, made active.
    virtual void newTab(const std::optional<URL>& url) = 0;
    // A new pane right of the focused one holding a tab on `url`; it takes the focus and
    // every pane gets an equal share.
    virtual void split(const std::optional<URL>& url) = 0;
    // What an agent opens, as newTab and split do, except that it never takes the keyboard
    // from where the person types (the terminal, a field of the page, the palette, a
    // panel): then the new pane opens beside the focused one, and a new tab behind the
    // focused tab, where it still loads. Return the new tab's id.
    virtual UUID agentNewTab(const URL& url)
    {
        newTab(url);
        const auto opened = focusedTab();
        return opened ? opened->id : UUID();
    }
    virtual UUID agentSplit(const URL& url)
    {
        split(url);
        const auto opened = focusedTab();
        return opened ? opened->id : UUID();
    }
    // A tab on `url` in the research pane titled `groupTitle` (made when missing); the
    // keyboard focus moves to it only with `activate`. Returns the new tab's id.
    virtual UUID openResearchTab(const URL& url, const std::string& groupTitle,
                                 bool activate) = 0;
    // The focused tab loads `url` (its element references dropped); without a focused
    // tab a new tab opens on it.
    virtual void navigateActiveTab(const URL& url) = 0;
    virtual void select(const UUID& tabID) = 0;
    // Closes the tab, kept for reopening when `remember`; the window's last tab follows
    // the window's own rule.
    virtual void close(const UUID& tabID, bool remember) = 0;
    // A close that asks the page first, as the person's close does; `answer(closed)`
    // runs once, false when the page kept its tab (the person chose to stay).
    virtual void requestClose(const UUID& tabID, std::function<void(bool closed)> answer)
    {
        close(tabID, true);
        answer(true);
    }
    // Step the history of the named tab of this window, which stays where it is and
    // keeps the selection as it is. False when the window does not hold the tab or its
    // page has no previous (next) page; the tab's back and forward flags are refreshed
    // then.
    virtual bool agentGoBack(const UUID& tabID) = 0;
    virtual bool agentGoForward(const UUID& tabID) = 0;
    // Reloads the named tab (its element references dropped); false when the window does
    // not hold it.
    virtual bool agentReload(const UUID& tabID) = 0;
    // Focuses the pane at the index, clamped to the panes there are.
    virtual void focusGroup(std::int64_t index) = 0;
    // The same for an agent: the keyboard stays where the person types.
    virtual void agentFocusGroup(std::int64_t index) { focusGroup(index); }
    // Replaces the ratio of the pane at the index and normalizes the shares again (every
    // ratio at least 0.01, all adding up to 1), then saves.
    virtual void setSplitRatio(std::int64_t groupIndex, double ratio) = 0;
    // Raises the verification prompt for the tab; the same tab and address again changes
    // nothing.
    virtual void notifyCaptchaIntervention(const UUID& tabID, const std::string& title,
                                           const std::optional<URL>& url,
                                           const std::string& reason,
                                           const std::string& diagnostic) = 0;
    // Reloads the window's tabs that show "tavrin://artifact/<id>" and returns their ids
    // (empty: the artifact is not open in this window).
    virtual std::vector<UUID> refreshArtifactTabs(const std::string& artifactID) = 0;
};

using BrowserAgentWindows = std::vector<std::shared_ptr<BrowserAgentWindowModel>>;

} // namespace tavrin
