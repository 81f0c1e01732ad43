// Where the window's keyboard focus belongs: remembered for the window, per split group and
// per tab (in the tab registry), chosen again after every change of selection, and asked
// back from the page through a restoration request that the web view host acts on once.

#include "Application/Window/BrowserViewModel.hpp"

namespace tavrin {

namespace {

// Which remembered target wins when the tab's and the group's disagree.
int focusRestorationPriority(const BrowserFocusTarget& target)
{
    switch (target.kind()) {
    case BrowserFocusTarget::Kind::webEditableInput:
        return 4;
    case BrowserFocusTarget::Kind::findBar:
        return 3;
    case BrowserFocusTarget::Kind::addressSearch:
    case BrowserFocusTarget::Kind::commandPalette:
        return 2;
    case BrowserFocusTarget::Kind::panel:
        return 1;
    case BrowserFocusTarget::Kind::page:
        return 0;
    }
    return 0;
}

} // namespace

void BrowserViewModel::rememberFocus(const BrowserFocusTarget& target,
                                     const std::optional<UUID>& tabID, bool requestRestoration,
                                     TabFocusRecording recording)
{
    ChangeBatch::Scope operation(changeBatch_);
    std::optional<UUID> tab = tabID;
    if (!tab) {
        if (auto focused = focusedTab()) {
            tab = focused->id;
        }
    }

    activeFocusTarget.set(target);
    windowFocusTarget_ = target;

    if (tab && shouldRecordInTab(target, *tab, recording)) {
        tabRegistry_->setFocusTarget(target, *tab);
    }

    const BrowserWindowState& state = windowState();
    std::optional<std::int64_t> groupIndex = tab ? state.groupIndexContaining(*tab) : std::nullopt;
    if (!groupIndex && !state.groups.empty()) {
        groupIndex = state.clampedFocusedGroupIndex();
    }
    if (groupIndex) {
        forgetGoneGroupFocusTargets();
        groupFocusTargets_[state.groups[static_cast<std::size_t>(*groupIndex)].id] = target;
    }
    // The private records count as a change of the window too.
    changeBatch_.noteChange();

    if (requestRestoration) {
        requestFocusRestoration(target, tab);
    }
}

bool BrowserViewModel::shouldRecordInTab(const BrowserFocusTarget& target, const UUID& tabID,
                                         TabFocusRecording recording) const
{
    switch (recording) {
    case TabFocusRecording::always:
        return true;
    case TabFocusRecording::never:
        return false;
    case TabFocusRecording::automatic:
        break;
    }
    switch (target.kind()) {
    case BrowserFocusTarget::Kind::webEditableInput:
    case BrowserFocusTarget::Kind::findBar:
        return true;
    case BrowserFocusTarget::Kind::page:
        return !tabRegistry_->focusTarget(tabID).has_value();
    case BrowserFocusTarget::Kind::panel:
    case BrowserFocusTarget::Kind::addressSearch:
    case BrowserFocusTarget::Kind::commandPalette:
        return false;
    }
    return false;
}

void BrowserViewModel::requestFocusRestoration(const BrowserFocusTarget& target,
                                               const std::optional<UUID>& tabID)
{
    ChangeBatch::Scope operation(changeBatch_);
    ++focusRestorationGeneration_;
    std::optional<WebEditableFocusDescriptor> descriptor;
    if (tabID) {
        descriptor = tabRegistry_->editableFocusDescriptor(*tabID);
    }
    focusRestorationRequest.set({focusRestorationGeneration_, tabID, target, descriptor});
}

BrowserFocusTarget BrowserViewModel::validatedFocusTarget(const BrowserFocusTarget& target,
                                                          const std::optional<UUID>& tabID) const
{
    switch (target.kind()) {
    case BrowserFocusTarget::Kind::webEditableInput: {
        if (tabID) {
            const auto tabEngine = engine(*tabID);
            if ((tabEngine && tabEngine->hasEditableFocus()) ||
                tabRegistry_->editableFocusDescriptor(*tabID)) {
                return target;
            }
        }
        return BrowserFocusTarget::page();
    }
    case BrowserFocusTarget::Kind::findBar:
        if (tabID && tabRegistry_->findState(*tabID).isPresented) {
            return target;
        }
        return BrowserFocusTarget::page();
    default:
        return target;
    }
}

BrowserFocusTarget BrowserViewModel::focusTargetForCurrentSelection(bool allowGroupFallback) const
{
    const std::optional<Tab> focused = focusedTab();
    const std::optional<UUID> focusedID = focused ? std::optional<UUID>(focused->id) : std::nullopt;

    std::vector<BrowserFocusTarget> candidates;
    if (focusedID) {
        if (auto remembered = tabRegistry_->focusTarget(*focusedID)) {
            candidates.push_back(validatedFocusTarget(*remembered, focusedID));
        }
    }
    if (allowGroupFallback || candidates.empty()) {
        const BrowserWindowState& state = windowState();
        std::optional<BrowserFocusTarget> groupTarget;
        if (!state.groups.empty()) {
            const auto& group =
                state.groups[static_cast<std::size_t>(state.clampedFocusedGroupIndex())];
            if (auto found = groupFocusTargets_.find(group.id); found != groupFocusTargets_.end()) {
                groupTarget = found->second;
            }
        }
        candidates.push_back(
            validatedFocusTarget(groupTarget.value_or(windowFocusTarget_), focusedID));
    }

    // The strongest wins; on a tie the earlier (the tab's own) stays.
    BrowserFocusTarget best = candidates.front();
    for (const auto& candidate : candidates) {
        if (focusRestorationPriority(candidate) > focusRestorationPriority(best)) {
            best = candidate;
        }
    }
    return best;
}

void BrowserViewModel::applyFocusTarget(const BrowserFocusTarget& target)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<Tab> focused = focusedTab();

    // The palette already open for this target keeps what was typed in it: the window
    // coming back to the front re-applies its target, and that must not put the tab's
    // address (or an empty line) over the person's text.
    const bool paletteAlreadyHere = (target.kind() == BrowserFocusTarget::Kind::commandPalette ||
                                     target.kind() == BrowserFocusTarget::Kind::addressSearch) &&
                                    isCommandPalettePresented() &&
                                    currentEffectiveFocusTarget() == target;
    if (paletteAlreadyHere) {
        rememberFocus(target, std::nullopt, true, TabFocusRecording::automatic);
        return;
    }
    switch (target.kind()) {
    case BrowserFocusTarget::Kind::commandPalette:
        clearImplicitPanelForFocusChange();
        paletteMode_ = CommandPaletteMode::commands;
        commandQuery.set("");
        highlightedSuggestionIndex.set(-1);
        isCommandPalettePresented.set(true);
        refreshSuggestions();
        break;
    case BrowserFocusTarget::Kind::addressSearch:
        clearImplicitPanelForFocusChange();
        paletteMode_ = CommandPaletteMode::search;
        commandQuery.set(focused && focused->url ? focused->url->absoluteString() : "");
        highlightedSuggestionIndex.set(-1);
        isCommandPalettePresented.set(true);
        refreshSuggestions();
        break;
    case BrowserFocusTarget::Kind::findBar:
        dismissCommandPalette();
        clearImplicitPanelForFocusChange();
        if (focused) {
            tabRegistry_->updateFindState(focused->id, [](FindInPageState& state) {
                state.isPresented = true;
                state.resultMessage = "";
            });
            noteFindStateChanged(focused->id);
        }
        break;
    case BrowserFocusTarget::Kind::page:
    case BrowserFocusTarget::Kind::webEditableInput:
        dismissCommandPalette();
        clearImplicitPanelForFocusChange();
        if (target.isPage() && focused && tabRegistry_->findState(focused->id).isPresented) {
            tabRegistry_->setFindState(FindInPageState{}, focused->id);
            // As closing the bar does: the page keeps no highlight of a search now gone.
            if (auto page = engine(focused->id)) {
                page->finishFind();
            }
            noteFindStateChanged(focused->id);
        }
        break;
    case BrowserFocusTarget::Kind::panel:
        dismissCommandPalette();
        if (target.panelValue() == BrowserPanel::terminal) {
            // The terminal lives in the right column, shown or hidden by its own state,
            // never in the left area: as the left area's panel it would count as a field
            // being typed into, and every shortcut that keeps out of text input would be
            // refused over an idle page until that panel was closed.
            break;
        }
        activePanel.set(target.panelValue());
        reloadLibraryData(true);
        break;
    }

    rememberFocus(target, std::nullopt, true, TabFocusRecording::automatic);
}

void BrowserViewModel::restoreFocusForCurrentSelection(bool allowGroupFallback)
{
    applyFocusTarget(focusTargetForCurrentSelection(allowGroupFallback));
}

BrowserFocusTarget BrowserViewModel::currentEffectiveFocusTarget() const
{
    if (isCommandPalettePresented()) {
        return paletteMode_ == CommandPaletteMode::search ||
                       paletteMode_ == CommandPaletteMode::newTab
                   ? BrowserFocusTarget::addressSearch()
                   : BrowserFocusTarget::commandPalette();
    }
    if (auto panel = activePanel()) {
        return BrowserFocusTarget::panel(*panel);
    }
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return windowFocusTarget_;
    }
    if (tabRegistry_->findState(focused->id).isPresented) {
        return BrowserFocusTarget::findBar();
    }
    // A tab without an engine has no page focus to report; asking must not make one.
    if (const auto tabEngine = engine(focused->id); tabEngine && tabEngine->hasEditableFocus()) {
        return BrowserFocusTarget::webEditableInput();
    }
    return BrowserFocusTarget::page();
}

std::optional<BrowserFocusTarget> BrowserViewModel::rememberedFocusTarget(const UUID& tabID) const
{
    return tabRegistry_->focusTarget(tabID);
}

std::optional<WebEditableFocusDescriptor>
BrowserViewModel::rememberedEditableFocusDescriptor(const UUID& tabID) const
{
    return tabRegistry_->editableFocusDescriptor(tabID);
}

void BrowserViewModel::captureCurrentFocusForActiveTab()
{
    rememberFocus(currentEffectiveFocusTarget(), std::nullopt, false, TabFocusRecording::automatic);
}

void BrowserViewModel::tabControllerDidChangeEditableFocus(
    const UUID& tabID, bool hasEditableFocus,
    const std::optional<WebEditableFocusDescriptor>& descriptor)
{
    ChangeBatch::Scope operation(changeBatch_);
    const BrowserFocusTarget target =
        hasEditableFocus ? BrowserFocusTarget::webEditableInput() : BrowserFocusTarget::page();

    // Losing focus keeps the remembered field: it is where focus goes back to.
    if (hasEditableFocus && descriptor) {
        tabRegistry_->setEditableFocusDescriptor(descriptor, tabID);
        noteRegistryStateChanged();
    }

    const std::optional<Tab> focused = focusedTab();
    if (focused && focused->id == tabID) {
        // Focus inside the page only counts while nothing of the window's own is in front.
        if (!isCommandPalettePresented() && !activePanel() &&
            !tabRegistry_->findState(tabID).isPresented) {
            tabRegistry_->setFocusTarget(target, tabID);
            noteRegistryStateChanged();
            rememberFocus(target, tabID, false, TabFocusRecording::automatic);
        }
        return;
    }
    if (hasEditableFocus) {
        tabRegistry_->setFocusTarget(target, tabID);
        noteRegistryStateChanged();
    }
}

void BrowserViewModel::tabControllerDidChangeElementFullscreen(const UUID& tabID, bool isActive)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (isActive) {
        const Date now = clock_->now();
        windowState.modify([&](BrowserWindowState& state) { state.selectTab(tabID, false, now); });
        elementFullscreenTabID.set(tabID);
        return;
    }
    if (elementFullscreenTabID() == tabID) {
        elementFullscreenTabID.set(std::nullopt);
    }
    // The window may have left already (a tab switch, a closing): the pane waiting for
    // the engine to let go of the page's view places it now.
    noteRegistryStateChanged();
}

void BrowserViewModel::forgetGoneGroupFocusTargets()
{
    // Groups come and go by many paths (closing their last tab, merging, moving to another
    // window); the focus remembered for one that is gone would otherwise stay for good.
    // This runs on every focus record, so it looks only when there are more records than
    // groups: a record is added only for a group of the window, so until one goes there is
    // nothing to forget, and at most one gone group's record waits for the next look.
    const std::vector<TabGroup>& groups = windowState().groups;
    if (groupFocusTargets_.size() <= groups.size()) {
        return;
    }
    std::erase_if(groupFocusTargets_, [&](const auto& entry) {
        return std::none_of(groups.begin(), groups.end(),
                            [&](const TabGroup& group) { return group.id == entry.first; });
    });
}

} // namespace tavrin
