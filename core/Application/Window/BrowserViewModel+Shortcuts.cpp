// Commands and command keys: running a command on the window's bus, the key chords of the
// shortcut table, the rule that keeps shortcuts out of the way while the person types,
// Escape backing out of whatever holds the keyboard, and changing one binding.

#include "Application/Window/BrowserViewModel.hpp"

#include <exception>

namespace tavrin {

void BrowserViewModel::execute(BrowserCommandID commandID, const CommandPayload& payload)
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        commandBus_->execute(commandID, payload);
    } catch (const CommandFailure& failure) {
        statusMessage.set("Command failed: " + failure.description());
    } catch (const std::exception& error) {
        statusMessage.set(std::string("Command failed: ") + error.what());
    }
}

void BrowserViewModel::executeShortcut(BrowserCommandID commandID, const CommandPayload& payload)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!canExecuteShortcut(commandID)) {
        reportBlockedShortcut(commandID);
        return;
    }
    execute(commandID, payload);
}

namespace {

// The chords a focused terminal gives up to the window: those that act on terminals.
bool actsOnTerminals(BrowserCommandID commandID)
{
    switch (commandID) {
    case BrowserCommandID::openTerminal:
    case BrowserCommandID::newTerminal:
    case BrowserCommandID::closeActiveTerminal:
    case BrowserCommandID::focusNextTerminal:
    case BrowserCommandID::focusPreviousTerminal:
        return true;
    default:
        return false;
    }
}

// Whether the field that has the keyboard moves its caret with this arrow chord, so that
// a refused chord belongs to it. A field of the window's own moves it with Ctrl and Shift
// only: a chord with Alt or Super would do nothing there, unseen, so it is refused aloud.
// In a page the page decides.
bool movesTheCaret(const KeyEvent& event, bool inChromeField)
{
    return !inChromeField || (!event.alt && !event.super);
}

} // namespace

bool BrowserViewModel::canExecuteShortcut(BrowserCommandID commandID) const
{
    // Only the command's first row decides, whichever of its rows was pressed.
    if (shortcutService_->allowsInTextInput(commandID)) {
        return true;
    }
    if (terminalHasKeyboardFocus_ && actsOnTerminals(commandID) && !isCommandPalettePresented() &&
        !activePanel()) {
        return true;
    }
    return !hasTextInputFocusForShortcuts();
}

bool BrowserViewModel::hasTextInputFocusForShortcuts() const
{
    return textInputHasFocus(FieldsAnAgentFocused::count);
}

bool BrowserViewModel::textInputHasFocus(FieldsAnAgentFocused agentFields) const
{
    // A focused terminal takes typed text as a field does: capitals typed into a shell
    // must never become a double Shift, nor shell text a search. An open panel or find
    // bar holds the keys only while one of its fields has them: after a click into the
    // page, or on a panel's button, the window's chords are the person's again.
    if (isCommandPalettePresented() || terminalHasKeyboardFocus_ ||
        chromeFieldHasKeyboardFocus_) {
        return true;
    }
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return false;
    }
    // A tab without an engine has no page, so no field of it can have focus.
    const std::shared_ptr<BrowserEngine> page = engine(focused->id);
    return page && page->hasEditableFocus() &&
           (agentFields == FieldsAnAgentFocused::count || !page->isEditableFocusFromAgent());
}

void BrowserViewModel::reportBlockedShortcut(BrowserCommandID commandID)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::vector<EffectiveShortcut> rows = shortcutService_->shortcuts(commandID);
    const std::string title =
        rows.empty() ? std::string(rawValue(commandID)) : rows.front().definition.title;
    statusMessage.set("Press Esc to leave text input before " + title);
}

bool BrowserViewModel::handleKeyDownShortcut(const KeyEvent& event)
{
    if (event.type != KeyEvent::Type::keyDown) {
        return false;
    }
    const std::optional<ShortcutBinding> binding = event.shortcutBinding();
    if (!binding) {
        return false;
    }
    std::optional<EffectiveShortcut> match;
    for (EffectiveShortcut& shortcut : shortcutService_->effectiveShortcuts()) {
        if (shortcut.binding == *binding) {
            match = std::move(shortcut);
            break;
        }
    }
    // Double Shift belongs to the key capture itself.
    if (!match || match->binding.key == "shift shift") {
        return false;
    }

    ChangeBatch::Scope operation(changeBatch_);
    const BrowserCommandID commandID = match->definition.commandID;
    if (!canExecuteShortcut(commandID)) {
        // The arrow-key rows move the caret in a field instead, and a terminal takes
        // every chord it is not made to give up (Alt+B, Ctrl+Alt+D are the shell's).
        const bool inChromeField = isCommandPalettePresented() || chromeFieldHasKeyboardFocus_;
        if ((shortcutService_->passesThroughTextInput(commandID) &&
             movesTheCaret(event, inChromeField)) ||
            terminalHasKeyboardFocus_) {
            return false;
        }
        reportBlockedShortcut(commandID);
        return true;
    }
    execute(commandID, CommandPayload::none());
    return true;
}

bool BrowserViewModel::handleEscapeForFocus()
{
    ChangeBatch::Scope operation(changeBatch_);
    if (isCommandPalettePresented()) {
        closeCommandPalette();
        return true;
    }
    if (dismissImplicitPanelIfAllowed()) {
        return true;
    }
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        return false;
    }
    if (tabRegistry_->findState(focused->id).isPresented) {
        closeFindInPage(focused->id);
        return true;
    }
    const std::shared_ptr<BrowserEngine> page = engine(focused->id);
    if (page && page->hasEditableFocus()) {
        page->blurEditableFocus();
        // Forgotten, so that no later restoration puts the caret back into the field.
        tabRegistry_->setEditableFocusDescriptor(std::nullopt, focused->id);
        rememberFocus(BrowserFocusTarget::page(), focused->id, true, TabFocusRecording::always);
        statusMessage.set("Input focus released");
        return true;
    }
    return false;
}

void BrowserViewModel::updateShortcut(const std::string& shortcutID,
                                      const std::string& bindingText)
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        shortcutService_->setBinding(ShortcutService::parseBindingText(bindingText), shortcutID);
    } catch (const std::exception& error) {
        statusMessage.set(error.what());
        return;
    }
    statusMessage.set("Shortcut updated");
    refreshSuggestions();
}

void BrowserViewModel::resetShortcut(const std::string& shortcutID)
{
    ChangeBatch::Scope operation(changeBatch_);
    try {
        shortcutService_->reset(shortcutID);
    } catch (const std::exception& error) {
        statusMessage.set(error.what());
        return;
    }
    statusMessage.set("Shortcut reset");
    refreshSuggestions();
}

} // namespace tavrin
