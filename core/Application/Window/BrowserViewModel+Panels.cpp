// The window's layout: which work panel shows, the side columns and their widths, the
// tab placement and zen mode, the theme, the settings section, and the whole-set shortcut
// operations the shortcut settings offer.

#include "Application/Window/BrowserViewModel.hpp"

#include <exception>

namespace tavrin {

namespace {

// Zen hides every panel: one about to show leaves zen first, so what takes the keyboard
// is in sight.
void leaveZenToShowPanel(BrowserViewModel& model)
{
    if (model.windowState().viewMode == ViewMode::zen) {
        model.toggleZenMode();
    }
}

} // namespace

std::optional<BrowserPanel> BrowserViewModel::visibleRightPanel() const
{
    if (activeRightPanel() == BrowserPanel::terminal && !windowState().isRightPanelCollapsed) {
        return BrowserPanel::terminal;
    }
    return std::nullopt;
}

ThemeSchema BrowserViewModel::activeTheme() const
{
    return themeService_.theme(windowState().activeThemeID);
}

void BrowserViewModel::openPanel(BrowserPanel panel)
{
    ChangeBatch::Scope operation(changeBatch_);
    leaveZenToShowPanel(*this);
    reloadLibraryData(true);
    dismissCommandPalette();
    if (panel == BrowserPanel::terminal) {
        activeRightPanel.set(BrowserPanel::terminal);
        windowState.modify([](BrowserWindowState& state) { state.isRightPanelCollapsed = false; });
        const BrowserTerminalTab shown = ensureTerminalTab();
        rememberFocus(BrowserFocusTarget::panel(BrowserPanel::terminal), std::nullopt, false,
                      TabFocusRecording::never);
        // A folder that could not be prepared has said why; "Terminal" must not hide that.
        // One being prepared again says why once its answer is in, after "Terminal".
        if (isPreparingTerminalFolder(shown) || !terminalStartNotice(shown)) {
            statusMessage.set("Terminal");
        }
        persistSession();
        return;
    }
    BrowserPanel shown = panel;
    if (auto section = browserSettingsSection(panel)) {
        selectedSettingsSection.set(*section);
        shown = BrowserPanel::settings;
    }
    activePanel.set(shown);
    windowState.modify([](BrowserWindowState& state) { state.isLeftSidebarCollapsed = false; });
    rememberFocus(BrowserFocusTarget::panel(shown), std::nullopt, false, TabFocusRecording::never);
    statusMessage.set(std::string(title(shown)));
}

void BrowserViewModel::closePanel()
{
    ChangeBatch::Scope operation(changeBatch_);
    activePanel.set(std::nullopt);
    clearRevealedPassword();
    rememberFocus(BrowserFocusTarget::page(), std::nullopt, false, TabFocusRecording::never);
    applyFocusTarget(focusTargetForCurrentSelection(true));
}

void BrowserViewModel::toggleLeftSidebar()
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([](BrowserWindowState& state) {
        state.isLeftSidebarCollapsed = !state.isLeftSidebarCollapsed;
    });
    // The panel goes with the sidebar: out of sight, its field must not keep the keys.
    if (windowState().isLeftSidebarCollapsed && activePanel()) {
        closePanel();
    }
    statusMessage.set(windowState().isLeftSidebarCollapsed ? "Sidebar hidden" : "Sidebar shown");
    persistSession();
}

void BrowserViewModel::toggleRightPanel()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (visibleRightPanel() == BrowserPanel::terminal) {
        // Hiding the panel leaves its shells running.
        closeTerminalPanel();
    } else {
        openPanel(BrowserPanel::terminal);
    }
}

void BrowserViewModel::setLeftSidebarWidth(double width)
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([width](BrowserWindowState& state) { state.setLeftSidebarWidth(width); });
    persistSession();
}

void BrowserViewModel::setRightPanelWidth(double width)
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([width](BrowserWindowState& state) { state.setRightPanelWidth(width); });
    persistSession();
}

namespace {

std::string placementStatus(BrowserTabPlacement placement)
{
    return placement == BrowserTabPlacement::vertical ? "Tabs: sidebar" : "Tabs: top";
}

} // namespace

void BrowserViewModel::setTabPlacement(BrowserTabPlacement placement)
{
    if (windowState().tabPlacement == placement) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([placement](BrowserWindowState& state) { state.tabPlacement = placement; });
    statusMessage.set(placementStatus(placement));
    persistSession();
}

void BrowserViewModel::toggleTabPlacement()
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([](BrowserWindowState& state) {
        state.tabPlacement = state.tabPlacement == BrowserTabPlacement::vertical
                                 ? BrowserTabPlacement::top
                                 : BrowserTabPlacement::vertical;
    });
    statusMessage.set(placementStatus(windowState().tabPlacement));
    persistSession();
}

void BrowserViewModel::toggleZenMode()
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([](BrowserWindowState& state) {
        state.viewMode = state.viewMode == ViewMode::zen ? ViewMode::standard : ViewMode::zen;
    });
    if (windowState().viewMode == ViewMode::zen) {
        // Zen shows only the pages: the keyboard goes to the page, never to a panel or a
        // terminal out of sight. The terminal panel stays open for when zen ends.
        if (activePanel()) {
            closePanel();
        } else if (terminalHasKeyboardFocus_) {
            rememberFocus(BrowserFocusTarget::page(), std::nullopt, false, TabFocusRecording::never);
            applyFocusTarget(focusTargetForCurrentSelection(true));
        }
    }
    persistSession();
}

void BrowserViewModel::changeTheme(const std::string& themeID)
{
    ChangeBatch::Scope operation(changeBatch_);
    // An unknown id is kept as given: a later build that knows it shows it again.
    windowState.modify([&themeID](BrowserWindowState& state) { state.activeThemeID = themeID; });
    statusMessage.set("Theme: " + themeService_.theme(themeID).name);
    persistSession();
}

void BrowserViewModel::selectSettingsSection(BrowserSettingsSection section)
{
    ChangeBatch::Scope operation(changeBatch_);
    leaveZenToShowPanel(*this);
    selectedSettingsSection.set(section);
    activePanel.set(BrowserPanel::settings);
    windowState.modify([](BrowserWindowState& state) { state.isLeftSidebarCollapsed = false; });
    statusMessage.set(std::string(title(section)));
}

std::string BrowserViewModel::exportShortcutsJSON()
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        return shortcutService_->exportJSON();
    } catch (const std::exception& error) {
        statusMessage.set(error.what());
        return "";
    }
}

void BrowserViewModel::importShortcuts(const std::string& json)
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        shortcutService_->importJSON(json);
    } catch (const std::exception& error) {
        statusMessage.set(error.what());
        return;
    }
    statusMessage.set("Shortcuts imported");
    refreshSuggestions();
}

void BrowserViewModel::resetAllShortcuts()
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        shortcutService_->resetAll();
    } catch (const std::exception& error) {
        statusMessage.set(error.what());
        return;
    }
    statusMessage.set("Shortcuts reset");
    refreshSuggestions();
}

} // namespace tavrin
