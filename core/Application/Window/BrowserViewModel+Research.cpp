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

    const std::optional<std::int64_t> groupIndex =
        windowState().groupIndexWithPurpose(researchGroupPurpose, title);
    if (groupIndex) {
        windowState.modify([&](BrowserWindowState& state) {
            state.groups[static_cast<std::size_t>(*groupIndex)].insertTab(tab, std::nullopt,
                                                                          activate);
            if (activate) {
                state.focusedGroupIndex = *groupIndex;
            }
        });
        if (activate) {
            rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
        }
    } else {
        windowState.modify([&](BrowserWindowState& state) {
            state.splitFocusedGroup(tab, title, std::string(researchGroupPurpose));
        });
        if (activate) {
            rememberFocus(BrowserFocusTarget::page(), tab.id, true, TabFocusRecording::always);
        } else {
            // The new pane stays visible; the keyboard goes back where it was.
            if (previousGroupIndex < static_cast<std::int64_t>(windowState().groups.size())) {
                windowState.modify(
                    [&](BrowserWindowState& state) { state.focusedGroupIndex = previousGroupIndex; });
            }
            // Asked back only from the new pane: where the person types keeps it.
            if (previousTab && !personIsTyping()) {
                rememberFocus(BrowserFocusTarget::page(), previousTab->id, true,
                              TabFocusRecording::always);
            }
        }
    }

    // Only a tab a pane shows gets its engine now, as everywhere in the window: a research
    // tab behind another loads when it is first shown. A links file of fifty addresses
    // would otherwise build fifty web views in this one call.
    const bool isShown = std::ranges::any_of(windowState().groups, [&](const TabGroup& group) {
        return group.activeTabID == tab.id;
    });
    if (isShown) {
        controller(tab);
    }
    markWindowFocused();
    statusMessage.set("Research: " + title);
    persistSession();
    return tab.id;
}

} // namespace tavrin
