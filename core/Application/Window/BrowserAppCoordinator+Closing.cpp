// Closing windows, and moving tabs between windows of one kind.

#include "Application/Window/BrowserAppCoordinator.hpp"

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>

namespace tavrin {

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void BrowserAppCoordinator::shouldCloseWindow(const UUID& windowID,
                                              const std::shared_ptr<NativeWindow>& presentingWindow,
                                              WindowCloseAnswer answer)
{
    if (closingWindowIDs_.contains(windowID)) {
        answer(true);
        return;
    }
    auto model = window(windowID);
    if (!model) {
        answer(true);
        return;
    }
    // Then the window's pages, as a navigation away from each would ask it.
    auto askPages = [weakModel = std::weak_ptr(model), answer](bool mayClose) {
        auto model = weakModel.lock();
        if (!mayClose || !model) {
            answer(mayClose);
            return;
        }
        model->askPagesToClose(answer);
    };
    if (windows_.size() < 2) {
        // The last window closes without the browser's own question.
        askPages(true);
        return;
    }
    windowCloseConfirmation_(model, presentingWindow, std::move(askPages));
}

void BrowserAppCoordinator::askPagesToQuit(std::function<void(bool)> answer)
{
    std::vector<std::weak_ptr<BrowserViewModel>> models(windows_.begin(), windows_.end());
    auto askNext = std::make_shared<std::function<void(std::size_t)>>();
    *askNext = [models, answer = std::move(answer),
                weakNext = std::weak_ptr(askNext)](std::size_t index) {
        auto next = weakNext.lock();
        if (!next) {
            return;
        }
        std::shared_ptr<BrowserViewModel> model;
        while (index < models.size() && !(model = models[index].lock())) {
            ++index;
        }
        if (!model) {
            answer(true);
            return;
        }
        model->askPagesToClose([next, index, answer](bool mayClose) {
            if (mayClose) {
                (*next)(index + 1);
            } else {
                answer(false);
            }
        });
    };
    (*askNext)(0);
}

void BrowserAppCoordinator::endPagesForQuit()
{
    for (const auto& model : windows_) {
        for (const Tab& tab : model->windowState().allTabs()) {
            if (auto page = model->engine(tab.id)) {
                page->endPage();
            }
        }
    }
}

void BrowserAppCoordinator::requestCloseWindow(
    const UUID& windowID, const std::shared_ptr<NativeWindow>& presentingWindow)
{
    std::weak_ptr<BrowserAppCoordinator> weakSelf = weak_from_this();
    shouldCloseWindow(windowID, presentingWindow, [weakSelf, windowID](bool mayClose) {
        auto self = weakSelf.lock();
        if (self && mayClose) {
            self->closeWindow(windowID);
        }
    });
}

void BrowserAppCoordinator::closeWindow(const UUID& windowID)
{
    auto model = window(windowID);
    if (!model) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    keepWorkspaceIfLastWindow(windowID);
    closingWindowIDs_.insert(windowID);
    closedWindowIDs_.insert(windowID);
    releaseTabControllers(*model);
    endTerminalSessions(*model);
    removeWindow(windowID);

    // Closing a window the coordinator presented reports back at once (the window's own
    // close request); the id is still in closingWindowIDs, so the report only drops the
    // presentation entries.
    if (auto handle = detachedWindowControllers_.find(windowID);
        handle != detachedWindowControllers_.end()) {
        auto presentation = handle->second;
        detachedWindowControllers_.erase(handle);
        if (presentation) {
            presentation->closePresentedWindow();
        }
        retire(std::move(presentation));
    }
    // The application's own window (registered, not presented here).
    if (auto box = nativeWindows_.find(windowID); box != nativeWindows_.end()) {
        if (auto native = box->second.lock()) {
            native->close();
        }
    }
    nativeWindows_.erase(windowID);
    closingWindowIDs_.erase(windowID);

    moveMarksOffClosedWindow(windowID);
    cleanupPrivateBrowsingStateIfNeeded();
    flushWorkspace();
}

void BrowserAppCoordinator::noteWindowClosedFromSystem(const UUID& windowID)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (auto handle = detachedWindowControllers_.find(windowID);
        handle != detachedWindowControllers_.end()) {
        retire(std::move(handle->second));
        detachedWindowControllers_.erase(handle);
    }
    nativeWindows_.erase(windowID);
    if (closingWindowIDs_.contains(windowID)) {
        return;
    }
    keepWorkspaceIfLastWindow(windowID);
    if (auto model = window(windowID)) {
        closedWindowIDs_.insert(windowID);
        releaseTabControllers(*model);
        endTerminalSessions(*model);
    }
    removeWindow(windowID);
    moveMarksOffClosedWindow(windowID);
    cleanupPrivateBrowsingStateIfNeeded();
    flushWorkspace();
}

void BrowserAppCoordinator::keepWorkspaceIfLastWindow(const UUID& windowID)
{
    // Closing the only window is how a person quits here: the next start must bring back
    // what quitting would have kept, not an empty workspace. Private windows are never
    // saved, so the last saved window closed while only private ones remain is kept the
    // same way. Closing one of several saved windows still drops that window.
    const auto model = window(windowID);
    if (!model || model->windowState().isPrivate) {
        return;
    }
    const bool anotherIsSaved =
        std::any_of(windows_.begin(), windows_.end(), [&](const auto& other) {
            return other->id() != windowID && !other->windowState().isPrivate;
        });
    if (!anotherIsSaved) {
        workspaceOfLastWindow_ = workspaceToSave();
    }
}

void BrowserAppCoordinator::removeWindow(const UUID& windowID)
{
    auto removed = std::stable_partition(windows_.begin(), windows_.end(), [&](const auto& model) {
        return model->id() != windowID;
    });
    if (removed == windows_.end()) {
        return;
    }
    for (auto it = removed; it != windows_.end(); ++it) {
        retire(*it);
    }
    windows_.erase(removed, windows_.end());
    changeBatch_.noteChange();
}

void BrowserAppCoordinator::setFocusedWindowID(const std::optional<UUID>& windowID)
{
    if (focusedWindowID_ != windowID) {
        focusedWindowID_ = windowID;
        changeBatch_.noteChange();
    }
}

void BrowserAppCoordinator::moveMarksOffClosedWindow(const UUID& windowID)
{
    const std::optional<UUID> first =
        windows_.empty() ? std::nullopt : std::optional<UUID>(windows_.front()->id());
    if (focusedWindowID_ == windowID) {
        setFocusedWindowID(first);
    }
    if (primaryWindowID_ == windowID) {
        primaryWindowID_ = first;
    }
}

void BrowserAppCoordinator::releaseTabControllers(const BrowserViewModel& model)
{
    std::vector<UUID> tabIDs;
    for (const Tab& tab : model.windowState().allTabs()) {
        tabIDs.push_back(tab.id);
    }
    registry(model.windowState())->removeControllers(tabIDs);
}

void BrowserAppCoordinator::endTerminalSessions(const BrowserViewModel& model)
{
    // A shell outliving its window would keep the launch token and a working folder that
    // no window shows any more.
    const auto& sessions = model.terminalSessions();
    if (!sessions) {
        return;
    }
    for (const BrowserTerminalTab& terminal : model.terminalTabs()) {
        if (sessions->hasSession(terminal.id)) {
            sessions->terminate(terminal.id);
        }
    }
}

void BrowserAppCoordinator::cleanupPrivateBrowsingStateIfNeeded()
{
    if (!privateProfileUsed_ ||
        std::any_of(windows_.begin(), windows_.end(),
                    [](const auto& model) { return model->windowState().isPrivate; })) {
        return;
    }
    privateTabRegistry()->removeAllControllers();
    privateTabRegistry()->clearWebsiteData();
    // Clearing returns before the data is gone: a private window opened meanwhile would
    // share the closed session's cookies and storage. A new profile starts empty, and the
    // old session goes with its data.
    auto replacement = std::make_shared<TabRegistry>(makeProfile_(true), scheduler_);
    replacement->contentBlocking().adoptStateOf(privateTabRegistry()->contentBlocking());
    privateTabRegistry_ = std::move(replacement);
    privateProfileUsed_ = false;
}

// ---------------------------------------------------------------------------
// Tabs across windows
// ---------------------------------------------------------------------------

void BrowserAppCoordinator::selectTab(const UUID& tabID)
{
    auto model = windowHoldingTab(tabID);
    if (!model) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    model->selectLocal(tabID, true);
    setFocusedWindowID(model->id());
    if (auto native = nativeWindow(model->id())) {
        native->present();
    }
}

void BrowserAppCoordinator::closeTab(const UUID& tabID)
{
    auto model = windowHoldingTab(tabID);
    if (!model) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    model->requestClose(tabID);
}

void BrowserAppCoordinator::detachTabToNewWindow(const UUID& tabID)
{
    detach(tabID);
}

void BrowserAppCoordinator::dropTabToNewWindow(const UUID& tabID)
{
    detach(tabID);
}

void BrowserAppCoordinator::detach(const UUID& tabID)
{
    auto source = windowHoldingTab(tabID);
    if (!source) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // From here until the new window binds it, the tab belongs to no window; its engine
    // waits in the registry of its kind, unbound.
    std::optional<Tab> tab = source->extractTabForMove(tabID);
    if (!tab) {
        return;
    }
    auto target = openWindow(tab, source->windowState().isPrivate, std::nullopt);
    target->adoptRecordedLoad(*tab);
    target->selectLocal(tabID, true);
    if (!source->windowState().hasTabs()) {
        closeWindow(source->id());
    }
}

void BrowserAppCoordinator::moveTabToWindow(const UUID& tabID, const UUID& targetWindowID,
                                            const std::optional<UUID>& targetGroupID,
                                            std::optional<std::int64_t> index)
{
    auto source = windowHoldingTab(tabID);
    auto target = window(targetWindowID);
    // A page keeps running only inside the registry of its kind: normal and private tabs
    // never trade windows.
    if (!source || !target || source->windowState().isPrivate != target->windowState().isPrivate) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    std::optional<Tab> tab = source->extractTabForMove(tabID);
    if (!tab) {
        return;
    }
    target->insertDetachedTab(*tab, targetGroupID, index);
    setFocusedWindowID(target->id());
    if (!source->windowState().hasTabs()) {
        closeWindow(source->id());
    }
}

std::vector<Tab> BrowserAppCoordinator::allTabsSortedByLastVisited(bool isPrivate) const
{
    std::vector<Tab> tabs;
    for (const auto& model : windows_) {
        if (model->windowState().isPrivate != isPrivate) {
            continue;
        }
        std::vector<Tab> windowTabs = model->windowState().allTabs();
        tabs.insert(tabs.end(), std::make_move_iterator(windowTabs.begin()),
                    std::make_move_iterator(windowTabs.end()));
    }
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const Tab& a, const Tab& b) { return a.lastVisited > b.lastVisited; });
    return tabs;
}

} // namespace tavrin
