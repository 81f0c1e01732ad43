// The window's command handlers: one per command, each posting the command's operation to
// a later turn of the main loop. A command therefore never runs inside the call that
// issued it: the palette closes itself, a menu finishes its activation, a key handler
// returns, and only then does the window act.

#include "Application/Window/BrowserViewModel.hpp"

#include <memory>
#include <utility>

namespace tavrin {

namespace {

using Operation = void (*)(BrowserViewModel&, const CommandPayload&);

// The `navigate` command's text: a keyword override searches its engine (nothing for an
// empty query); other text goes where the address field would take it (nothing when it
// names no address).
void navigateToText(BrowserViewModel& model, const std::string& text)
{
    // Resolved against the model's engines at the time the task runs, so a change of default
    // engine made after the press already counts here.
    const SearchEngineQuery query =
        SearchEngine::resolveQuery(text, model.defaultSearchEngine(), model.searchEngines());
    std::optional<URL> destination;
    if (query.isKeywordOverride) {
        if (query.query.empty()) {
            return;
        }
        destination = query.engine.searchURL(query.query);
    } else {
        // Both the text and the engine come from the resolved query, not from the raw input, so
        // the two branches work on the same reading of what was typed.
        destination = model.navigationService().destination(query.query, query.engine);
    }
    // Empty when either branch found no address; the active tab then stays on its page.
    if (destination) {
        model.navigateActiveTab(*destination);
    }
}

void navigate(BrowserViewModel& model, const CommandPayload& payload)
{
    // The payload's kind picks the branch: text still has to be resolved, a URL is already an
    // address and skips the search engines.
    if (auto text = payload.textValue()) {
        navigateToText(model, *text);
    } else if (auto url = payload.urlValue()) {
        model.navigateActiveTab(*url);
    } else if (payload.isNone()) {
        // Only a command sent with no payload falls back to the model's own query. Testing for
        // this, rather than using a plain else, keeps a payload of the wrong kind from navigating
        // somewhere unasked.
        model.navigateFromCommandQuery(false, false);
    }
    // A theme or tab payload names no address: nothing.
}

void changeTheme(BrowserViewModel& model, const CommandPayload& payload)
{
    if (auto themeID = payload.themeIDValue()) {
        model.changeTheme(*themeID);
    } else {
        // Unlike navigate, each payload without a theme id ends here, a text or URL one too: the
        // person is shown the themes to choose from.
        model.openCommandPalette(CommandPaletteMode::themes);
    }
}

void openWindow(BrowserViewModel& model, bool isPrivate)
{
    // The coordinator may be gone or not set; without it no window can be made, and the command
    // does nothing.
    auto coordinator = model.appCoordinator();
    if (!coordinator) {
        return;
    }
    if (isPrivate) {
        coordinator->openPrivateWindow(std::nullopt);
    } else {
        coordinator->openWindow(std::nullopt, std::nullopt);
    }
}

// Turns an id into a plain function pointer. The lambdas capture nothing, which is what lets them
// convert to Operation; the model and payload arrive as arguments at run time, so one pointer
// serves any window. A lambda that captured something would not compile here.
Operation operation(BrowserCommandID id)
{
    using ID = BrowserCommandID;
    using Mode = CommandPaletteMode;
    using Model = BrowserViewModel;
    using Payload = CommandPayload;
    // There is no default label, so a compiler that checks enum switches can point out a command
    // added without a case.
    switch (id) {
    case ID::newWindow: return [](Model& m, const Payload&) { openWindow(m, false); };
    case ID::newPrivateWindow: return [](Model& m, const Payload&) { openWindow(m, true); };
    case ID::focusAddressBar:
        // Goes to the palette in its search mode, by the same call as the next two commands; only
        // the mode differs.
        return [](Model& m, const Payload&) { m.openCommandPalette(Mode::search); };
    case ID::openCommandPalette:
        return [](Model& m, const Payload&) { m.openCommandPalette(Mode::commands); };
    case ID::openTabSwitcher:
        return [](Model& m, const Payload&) { m.openCommandPalette(Mode::tabSwitcher); };
    case ID::navigate: return navigate;
    case ID::goBack: return [](Model& m, const Payload&) { m.goBack(); };
    case ID::goForward: return [](Model& m, const Payload&) { m.goForward(); };
    // Shares one method with forceReload; the flag alone tells them apart.
    case ID::reload: return [](Model& m, const Payload&) { m.reload(false); };
    case ID::forceReload: return [](Model& m, const Payload&) { m.reload(true); };
    case ID::newTab: return [](Model& m, const Payload&) { m.openNewTabSearch(); };
    case ID::duplicateTab: return [](Model& m, const Payload&) { m.duplicateActiveTab(); };
    case ID::closeTab: return [](Model& m, const Payload&) { m.closeActiveTab(); };
    case ID::reopenClosedTab: return [](Model& m, const Payload&) { m.reopenClosedTab(); };
    case ID::closeOtherTabsInGroup:
        return [](Model& m, const Payload&) { m.closeOtherTabsInFocusedGroup(); };
    case ID::closeTabsToRight:
        return [](Model& m, const Payload&) { m.closeTabsToRightInFocusedGroup(); };
    case ID::nextTab: return [](Model& m, const Payload&) { m.nextTab(); };
    case ID::previousTab: return [](Model& m, const Payload&) { m.previousTab(); };
    case ID::togglePinTab: return [](Model& m, const Payload&) { m.togglePinActiveTab(); };
    case ID::detachTabToNewWindow:
        return [](Model& m, const Payload&) { m.detachActiveTab(); };
    case ID::splitView: return [](Model& m, const Payload&) { m.split(std::nullopt); };
    case ID::splitCurrentPage: return [](Model& m, const Payload&) { m.splitCurrentPage(); };
    case ID::closeSplit: return [](Model& m, const Payload&) { m.closeFocusedSplit(); };
    // The command names count from 1 but the argument counts from 0: focusGroup1 passes 0 and
    // focusGroup4 passes 3.
    case ID::focusGroup1: return [](Model& m, const Payload&) { m.focusGroupOrTab(0); };
    case ID::focusGroup2: return [](Model& m, const Payload&) { m.focusGroupOrTab(1); };
    case ID::focusGroup3: return [](Model& m, const Payload&) { m.focusGroupOrTab(2); };
    case ID::focusGroup4: return [](Model& m, const Payload&) { m.focusGroupOrTab(3); };
    case ID::focusNextGroup: return [](Model& m, const Payload&) { m.focusNextGroup(); };
    case ID::focusPreviousGroup:
        return [](Model& m, const Payload&) { m.focusPreviousGroup(); };
    case ID::resizeSplitSmaller:
        // The two resize commands pass equal steps of opposite sign, so a change to one step
        // belongs in the other too.
        return [](Model& m, const Payload&) { m.resizeFocusedSplit(-0.05); };
    case ID::resizeSplitLarger:
        return [](Model& m, const Payload&) { m.resizeFocusedSplit(0.05); };
    case ID::moveTabToPreviousGroup:
        // The sign is the direction: -1 for the previous group, 1 for the next. The terminal focus
        // commands below use the same convention.
        return [](Model& m, const Payload&) { m.moveActiveTabToAdjacentGroup(-1); };
    case ID::moveTabToNextGroup:
        return [](Model& m, const Payload&) { m.moveActiveTabToAdjacentGroup(1); };
    case ID::splitTabLeft:
        return [](Model& m, const Payload&) { m.splitActiveTab(Model::SplitPlacement::left); };
    case ID::splitTabRight:
        return [](Model& m, const Payload&) { m.splitActiveTab(Model::SplitPlacement::right); };
    case ID::toggleZenMode: return [](Model& m, const Payload&) { m.toggleZenMode(); };
    case ID::toggleLeftSidebar: return [](Model& m, const Payload&) { m.toggleLeftSidebar(); };
    case ID::toggleRightPanel: return [](Model& m, const Payload&) { m.toggleRightPanel(); };
    case ID::toggleTabPlacement:
        return [](Model& m, const Payload&) { m.toggleTabPlacement(); };
    case ID::changeTheme: return changeTheme;
    case ID::addBookmark:
        return [](Model& m, const Payload&) { m.toggleBookmarkForFocusedTab(); };
    case ID::openBookmarks:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::bookmarks); };
    case ID::openSettings:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::settings); };
    case ID::openPasswords:
        // Asks for authentication instead of opening a panel directly as its neighbours do;
        // calling openPanel here would skip that step.
        return [](Model& m, const Payload&) { m.authenticateForPasswords(); };
    case ID::openDownloads:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::downloads); };
    case ID::openPermissions:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::permissions); };
    case ID::openAdBlock:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::adblock); };
    case ID::openTerminal:
        return [](Model& m, const Payload&) { m.openPanel(BrowserPanel::terminal); };
    case ID::newTerminal:
        return [](Model& m, const Payload&) { m.createTerminalTab(std::nullopt); };
    case ID::closeActiveTerminal:
        return [](Model& m, const Payload&) { m.closeActiveTerminalTab(); };
    case ID::focusNextTerminal:
        return [](Model& m, const Payload&) { m.focusAdjacentTerminalTab(1); };
    case ID::focusPreviousTerminal:
        return [](Model& m, const Payload&) { m.focusAdjacentTerminalTab(-1); };
    case ID::closeOrCancel: return [](Model& m, const Payload&) { m.handleEscapeForFocus(); };
    case ID::toggleAdBlock: return [](Model& m, const Payload&) { m.toggleAdBlock(); };
    case ID::zoomIn: return [](Model& m, const Payload&) { m.zoomIn(); };
    case ID::zoomOut: return [](Model& m, const Payload&) { m.zoomOut(); };
    case ID::resetZoom: return [](Model& m, const Payload&) { m.resetZoom(); };
    case ID::openFindInPage: return [](Model& m, const Payload&) { m.openFindInPage(); };
    case ID::findNext: return [](Model& m, const Payload&) { m.findNext(std::nullopt); };
    case ID::findPrevious:
        return [](Model& m, const Payload&) { m.findPrevious(std::nullopt); };
    case ID::printPage: return [](Model& m, const Payload&) { m.printPage(); };
    case ID::openDeveloperTools:
        return [](Model& m, const Payload&) { m.openDeveloperTools(); };
    }
    // Reached for an id that matches no case. An empty operation is returned rather than a null
    // pointer, because the posted task calls the result without checking it.
    return [](Model&, const Payload&) {};
}

// The commands whose task shows a terminal that takes the keyboard (another one than
// the terminal that may have it now).
bool opensTerminal(BrowserCommandID id)
{
    // Closing a terminal is left out: only commands counted as an opening belong here, since the
    // handler raises the opening serial for each id that answers true.
    switch (id) {
    case BrowserCommandID::openTerminal:
    case BrowserCommandID::newTerminal:
    case BrowserCommandID::focusNextTerminal:
    case BrowserCommandID::focusPreviousTerminal:
        return true;
    default:
        return false;
    }
}

// The commands whose task shows the palette with its field taking the keyboard.
bool opensCommandPalette(BrowserCommandID id)
{
    // Read once per command at registration and kept in its handler. The same answer steers both
    // the increment at the press and the decrement in the task, so the two stay paired.
    switch (id) {
    case BrowserCommandID::focusAddressBar:
    case BrowserCommandID::openCommandPalette:
    case BrowserCommandID::openTabSwitcher:
    case BrowserCommandID::newTab:
        return true;
    default:
        return false;
    }
}

} // namespace

// The model must already be owned by a shared_ptr when this runs, so it cannot be called from the
// constructor: weak_from_this would give an empty pointer, and every handler would find no model
// and do nothing.
void BrowserViewModel::registerCommands()
{
    // The name table decides what is registered: a command missing from it gets no handler, even
    // if operation() has a case for it.
    for (const auto& [id, name] : browserCommandIDNames) {
        (void)name;
        const Operation perform = operation(id);
        // Held weakly, so that the handlers kept by the command bus do not keep a closed window's
        // model alive.
        std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
        // The handler holds its own reference to the scheduler, so posting does not need the model
        // to exist still.
        std::shared_ptr<Scheduler> scheduler = scheduler_;
        // The predicate answers true whatever the window's state; conditions are met inside the
        // operations, as openWindow does when it has no coordinator.
        commandBus_->registerCommand(
            id, [] { return true; },
            [weakSelf, scheduler, perform, opensPalette = opensCommandPalette(id),
             opensShell = opensTerminal(id)](const CommandPayload& payload) {
                // Counted from the press on: the keys typed before the task runs are the
                // palette's, or the terminal's (see isCommandPaletteOpening and
                // terminalOpeningSerial).
                if (auto self = weakSelf.lock()) {
                    if (opensPalette) {
                        // A count and not a flag, because presses can outrun the tasks: two
                        // presses give 2, the first task leaves 1, and the opening is still
                        // pending until the second brings it to 0.
                        ++self->commandPaletteOpeningsPending_;
                    }
                    if (opensShell) {
                        // Only rises, with no matching step down in the task: it tells that
                        // another opening was asked for, not how many are outstanding.
                        ++self->terminalOpeningSerial_;
                    }
                }
                // Only `navigate` and `changeTheme` read it; copying it is harmless for the rest.
                scheduler->post([weakSelf, perform, payload, opensPalette] {
                    // Locked again because the model may have gone since the press. The strong
                    // reference then lasts for the whole task, so an operation that closes the
                    // window cannot destroy the model under itself.
                    if (auto self = weakSelf.lock()) {
                        // Opened before the count drops, so that this change and the operation's
                        // belong to one batch. Declared after self, it also ends first, while the
                        // model still exists.
                        ChangeBatch::Scope task(self->changeBatch_);
                        if (opensPalette) {
                            // Taken back before the operation runs, so that the operation does not
                            // see its own opening as still pending. The increment surely happened:
                            // a model alive now was alive at the press.
                            --self->commandPaletteOpeningsPending_;
                        }
                        perform(*self, payload);
                    }
                });
            });
    }
}

} // namespace tavrin
