// Research groups: panes that collect the sources an agent opens for one research title.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

constexpr std::string_view defaultResearchTitle = "Research";

} // namespace

UUID BrowserViewModel::openResearchTab(const URL& url, const std::string& groupTitle,
                                       bool activate)
{
    ChangeBatch::Scope operation(changeBatch_);
    rememberFocus(currentEffectiveFocusTarget(), std::nullopt, false,
                  TabFocusRecording::automatic);

    std::string title = text::trimmed(groupTitle);
    if (title.empty()) {
        title = std::string(defaultResearchTitle);
    }
    const std::int64_t previousGroupIndex = windowState().clampedFocusedGroupIndex();
    const std::optional<Tab> previousTab = focusedTab();

    Tab tab = Tab::fresh(url, clock_->now());
    const std::optional<std::string> host = url.host();
    tab.title = host && !host->empty() ? *host : std::string(defaultResearchTitle);

    // Activation shows the tab; it moves the keyboard only when the person is not typing
    // somewhere (a terminal, the palette, a panel, a page field): the rest of what they
    // type must reach where they type it.
    const bool typing = personIsTyping();
    const bool takesKeyboard = activate && !typing;

    const std::optional<std::int64_t> groupIndex =
        windowState().groupIndexWithPurpose(researchGroupPurpose, title);
    if (groupIndex) {
        // Selecting the tab in the pane the person types into would put it in place of
        // their page; it waits behind there instead.
        const bool typesInThatPane = typing && *groupIndex == previousGroupIndex &&
                                     !terminalHasKeyboardFocus_ && !isCommandPalettePresented() &&
                                     !activePanel();
        const bool selects = activate && !typesInThatPane;
        windowState.modify([&](BrowserWindowState& state) {
            state.groups[static_cast<std::size_t>(*groupIndex)].insertTab(tab, std::nullopt,
                                                                          selects);
            if (takesKeyboard) {
                state.focusedGroupIndex = *groupIndex;
            }
        });
        if (takesKeyboard) {
            rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
        } else if (selects) {
            tabRegistry_->setFocusTarget(BrowserFocusTarget::page(), tab.id);
        }
    } else {
        windowState.modify([&](BrowserWindowState& state) {
            state.splitFocusedGroup(tab, title, std::string(researchGroupPurpose));
        });
        if (takesKeyboard) {
            rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
        } else {
            // The new pane stays visible; the keyboard goes back where it was.
            if (previousGroupIndex < static_cast<std::int64_t>(windowState().groups.size())) {
                windowState.modify(
                    [&](BrowserWindowState& state) { state.focusedGroupIndex = previousGroupIndex; });
            }
            if (activate) {
                tabRegistry_->setFocusTarget(BrowserFocusTarget::page(), tab.id);
            }
            // Asked back only from the new pane: where the person types keeps it.
            if (previousTab && !typing) {
                rememberFocus(BrowserFocusTarget::page(), previousTab->id, true,
                              TabFocusRecording::always);
            }
        }
    }

    // Every source loads. A shown one gets its engine now; one behind another waits in a
    // queue that starts a few at a time on later turns of the main loop, so a links file of
    // fifty addresses neither builds fifty web views in this one call nor leaves any unread.
    const bool isShown = std::ranges::any_of(windowState().groups, [&](const TabGroup& group) {
        return group.activeTabID == tab.id;
    });
    if (isShown) {
        controller(tab);
    } else {
        loadBehind(tab.id);
    }
    markWindowFocused();
    statusMessage.set("Research: " + title);
    persistSession();
    return tab.id;
}

void BrowserViewModel::loadBehind(const UUID& tabID)
{
    // Loading from the start: the tab reads as what it is about to do, not as a page done.
    for (const Tab& stored : windowState().allTabs()) {
        if (stored.id == tabID && !stored.isLoading) {
            Tab loading = stored;
            loading.isLoading = true;
            windowState.modify([&](BrowserWindowState& state) { state.updateTab(loading); });
            break;
        }
    }
    tabsWaitingToLoad_.push_back(tabID);
    scheduleLoadsBehind();
}

void BrowserViewModel::scheduleLoadsBehind()
{
    if (isLoadBehindScheduled_ || tabsWaitingToLoad_.empty()) {
        return;
    }
    isLoadBehindScheduled_ = true;
    scheduler_->post([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->isLoadBehindScheduled_ = false;
            self->startLoadsBehind();
        }
    });
}

void BrowserViewModel::startLoadsBehind()
{
    ChangeBatch::Scope operation(changeBatch_);
    // A page that never ends its load gives its place up after a while: one slow source
    // must not keep the others from loading.
    const Date now = clock_->now();
    std::erase_if(tabsLoadingBehind_, [&](const auto& entry) {
        const std::optional<TabLocation> location = tabLocation(entry.first);
        return !location || !location->tab.isLoading ||
               now.timeIntervalSince(entry.second) >= loadBehindPatience;
    });
    while (!tabsWaitingToLoad_.empty() && tabsLoadingBehind_.size() < loadsBehindAtOnce) {
        const UUID id = tabsWaitingToLoad_.front();
        tabsWaitingToLoad_.pop_front();
        const std::optional<TabLocation> location = tabLocation(id);
        // Closed meanwhile, or already shown (and so live).
        if (!location || engine(id)) {
            continue;
        }
        controller(location->tab);
        tabsLoadingBehind_[id] = now;
    }
    if (!tabsWaitingToLoad_.empty() && !isLoadBehindTimerSet_) {
        isLoadBehindTimerSet_ = true;
        scheduler_->after(loadBehindPatience, [weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock()) {
                self->isLoadBehindTimerSet_ = false;
                self->startLoadsBehind();
            }
        });
    }
}

void BrowserViewModel::noteLoadBehindChanged(const Tab& tab)
{
    if (!tab.isLoading && tabsLoadingBehind_.erase(tab.id) > 0) {
        scheduleLoadsBehind();
    }
}

} // namespace tavrin
