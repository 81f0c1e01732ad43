/*
 * Keeps one browser engine per tab id, together with the tab's find, focus and editable-field
 * state, and connects each engine's callbacks to the window that owns the tab. An engine is made
 * on the first request for its tab, then reused and bound again to whichever owner asks. Reports
 * flow from the engine through closures that hold the owner weakly, several of them by way of the
 * scheduler. Removing a tab stops its engine, hands running downloads to the profile, cuts the
 * callbacks and then tells the notification center, in that order.
 */
#include "Application/Window/TabRegistry.hpp"

#include "Application/RunningDownloads.hpp"
#include "Application/Window/TabClosedNotification.hpp"
#include "Support/NotificationCenter.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <stdexcept>

namespace tavrin {

// A blank query shows nothing, while a query without a current match shows "0/0". Match 3 of 12
// gives "3/12"; 12 matches with index 0 still give "0/0", because the index counts from 1.
std::string FindInPageState::matchCounterText() const
{
    if (text::trimmed(query).empty()) {
        return "";
    }
    if (totalMatches >= 1 && currentMatchIndex >= 1) {
        return std::to_string(currentMatchIndex) + "/" + std::to_string(totalMatches);
    }
    return "0/0";
}

TabRegistry::TabRegistry(std::shared_ptr<BrowserProfile> profile,
                         std::shared_ptr<Scheduler> scheduler)
    : profile_(std::move(profile)), scheduler_(std::move(scheduler))
{
    // Checked before the content blocking switch is built from the profile, so neither pointer
    // needs a null check in the methods below.
    if (!profile_ || !scheduler_) {
        throw std::invalid_argument("A tab registry needs a profile and a scheduler");
    }
    contentBlocking_ = std::make_shared<ContentBlockingSwitch>(profile_);
}

// Cuts the callbacks and no more: engines are not stopped, downloads are not handed over and no
// tab-closed notification is posted. Those steps belong to removeController, so a caller that
// needs them runs removeAllControllers first.
TabRegistry::~TabRegistry()
{
    // An engine still held elsewhere (a web view host) reports to nobody once its
    // registry is gone.
    for (auto& [id, engine] : controllers_) {
        unbind(*engine);
    }
}

std::shared_ptr<BrowserEngine> TabRegistry::controller(const UUID& tabID) const
{
    const auto found = controllers_.find(tabID);
    return found == controllers_.end() ? nullptr : found->second;
}

// Finds or makes the tab's engine. An existing one is bound again, so a tab that has moved to
// another window reports to the new owner from then on; its `tab` argument is then used only for
// the id.
std::shared_ptr<BrowserEngine>
TabRegistry::controller(const Tab& tab, const std::shared_ptr<TabControllerOwner>& owner)
{
    if (auto existing = controller(tab.id)) {
        bind(*existing, owner);
        return existing;
    }
    auto engine = profile_->makeEngine(tab);
    controllers_[tab.id] = engine;
    bind(*engine, owner);
    return engine;
}

std::shared_ptr<BrowserEngine>
TabRegistry::popupController(const Tab& tab,
                             const std::shared_ptr<PopupConfiguration>& configuration,
                             const std::shared_ptr<TabControllerOwner>& owner)
{
    if (auto existing = controller(tab.id)) {
        bind(*existing, owner);
        return existing;
    }
    auto engine = profile_->makePopupEngine(tab, configuration);
    // A refused popup leaves no entry in the map, so a later request for the same tab starts
    // afresh and lookups never meet a null engine from here.
    if (!engine) {
        return nullptr;
    }
    controllers_[tab.id] = engine;
    bind(*engine, owner);
    return engine;
}

// Changes the owner of an engine that already exists and never makes one. With a null owner the
// engine falls silent, as bind then unbinds it.
void TabRegistry::rebind(const UUID& tabID, const std::shared_ptr<TabControllerOwner>& owner)
{
    if (auto existing = controller(tabID)) {
        bind(*existing, owner);
    }
}

void TabRegistry::removeController(const UUID& tabID)
{
    const auto found = controllers_.find(tabID);
    if (found == controllers_.end()) {
        // A tab without an engine ends here: nothing is posted, and its find and focus state
        // stays. A second removal of the same tab is therefore harmless.
        return;
    }
    // Out of the map first, so that whatever the engine's last report sets off no longer
    // finds it here.
    std::shared_ptr<BrowserEngine> engine = std::move(found->second);
    controllers_.erase(found);
    engine->releaseFocusTracking();
    // Still bound: the owner hears the load stop once more.
    engine->stop();
    // Its downloads go on, reporting to the window the tab had, kept by the profile.
    auto* source = dynamic_cast<RunningDownloadsSource*>(engine.get());
    auto* keeper = dynamic_cast<RunningDownloadsKeeper*>(profile_.get());
    // Both sides have to support the handover; otherwise this step is skipped. The event callback
    // is copied while the engine is still bound, because unbind below sets it to null and the kept
    // downloads would then report to nobody.
    if (source && keeper) {
        if (auto running = source->releaseRunningDownloads()) {
            running->onDownloadEvent = engine->callbacks.onDownloadEvent;
            keeper->keepRunning(std::move(running));
        }
    }
    // Cuts only future reports. What stop() has already posted to the scheduler carries its own
    // weak owner and still arrives on a later turn.
    unbind(*engine);
    findStates_.erase(tabID);
    focusTargets_.erase(tabID);
    editableFocusDescriptors_.erase(tabID);
    // Last: what waits on the tab's page (an agent's wait or read) answers that it closed.
    NotificationCenter::defaultCenter().post(tabClosedNotification,
                                             {{"tabID", tabID.uuidString()}});
}

void TabRegistry::removeControllers(const std::vector<UUID>& tabIDs)
{
    for (const auto& tabID : tabIDs) {
        removeController(tabID);
    }
}

void TabRegistry::removeAllControllers()
{
    // The ids are copied first because removeController erases from the map, which would
    // invalidate the iterator of a loop running over it.
    std::vector<UUID> ids;
    ids.reserve(controllers_.size());
    for (const auto& [id, engine] : controllers_) {
        ids.push_back(id);
    }
    removeControllers(ids);
    // Find and focus state can exist for tabs that never had an engine, and removeController
    // passes those by, so the maps are emptied here.
    findStates_.clear();
    focusTargets_.clear();
    editableFocusDescriptors_.clear();
}

void TabRegistry::clearWebsiteData()
{
    profile_->clearWebsiteData();
}

FindInPageState TabRegistry::findState(const UUID& tabID) const
{
    const auto found = findStates_.find(tabID);
    return found == findStates_.end() ? FindInPageState{} : found->second;
}

void TabRegistry::setFindState(const FindInPageState& state, const UUID& tabID)
{
    findStates_[tabID] = state;
}

// Works on a copy, starting from a default state when the tab has none, and stores it after the
// mutation returns. A setFindState for the same tab made inside the mutation would be overwritten,
// and a mutation that throws leaves the stored state as it was.
void TabRegistry::updateFindState(const UUID& tabID,
                                  const std::function<void(FindInPageState&)>& mutation)
{
    FindInPageState state = findState(tabID);
    mutation(state);
    findStates_[tabID] = std::move(state);
}

std::optional<BrowserFocusTarget> TabRegistry::focusTarget(const UUID& tabID) const
{
    const auto found = focusTargets_.find(tabID);
    if (found == focusTargets_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void TabRegistry::setFocusTarget(const BrowserFocusTarget& target, const UUID& tabID)
{
    focusTargets_[tabID] = target;
}

std::optional<WebEditableFocusDescriptor>
TabRegistry::editableFocusDescriptor(const UUID& tabID) const
{
    const auto found = editableFocusDescriptors_.find(tabID);
    if (found == editableFocusDescriptors_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void TabRegistry::setEditableFocusDescriptor(
    const std::optional<WebEditableFocusDescriptor>& descriptor, const UUID& tabID)
{
    // No descriptor means no entry, so the getter answers nullopt both for a tab never set and for
    // one that was cleared.
    if (descriptor) {
        editableFocusDescriptors_[tabID] = *descriptor;
    } else {
        editableFocusDescriptors_.erase(tabID);
    }
}

// A download is known by its id alone, not by its tab, so each engine is asked until one accepts.
// False means that neither an open tab nor the profile took the cancellation.
bool TabRegistry::cancelDownload(const UUID& id)
{
    for (const auto& [tabID, engine] : controllers_) {
        if (engine->cancelDownload(id)) {
            return true;
        }
    }
    // A download whose tab was closed runs on in the profile.
    auto* keeper = dynamic_cast<RunningDownloadsKeeper*>(profile_.get());
    return keeper && keeper->cancelKeptDownload(id);
}

bool TabRegistry::retryDownload(const DownloadItem& item, const Tab& tab,
                                const std::shared_ptr<TabControllerOwner>& owner)
{
    // Goes through controller(), so a tab without an engine gets one for the retry, and the engine
    // is bound to `owner` before the download can report.
    return controller(tab, owner)->retryDownload(item);
}

void TabRegistry::bind(BrowserEngine& engine, const std::shared_ptr<TabControllerOwner>& owner)
{
    if (!owner) {
        unbind(engine);
        return;
    }
    // Every closure holds the owner weakly, so an engine never keeps its window alive.
    // Seven reports move to a later turn of the main loop (the engine is inside its own
    // callback when it reports); popups, external addresses and permission requests are
    // answered at once because the engine waits for the answer.
    const std::weak_ptr<TabControllerOwner> weakOwner = owner;
    // The list of owners seen so far serves as the fallback for downloads. Closed windows are
    // dropped and each living one is listed once, in the order first bound.
    std::erase_if(*owners_, [](const auto& known) { return known.expired(); });
    if (std::none_of(owners_->begin(), owners_->end(),
                     [&](const auto& known) { return known.lock() == owner; })) {
        owners_->push_back(weakOwner);
    }
    // The closures capture the scheduler and weak pointers, never `this`, so one that outlives the
    // registry, such as a kept download's callback, does not reach into it. Posted arguments are
    // captured by value because the engine's references may be gone by the later turn.
    const std::shared_ptr<Scheduler> scheduler = scheduler_;
    auto& callbacks = engine.callbacks;

    callbacks.onStateChanged = [weakOwner, scheduler](const Tab& tab) {
        scheduler->post([weakOwner, tab] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidChange(tab);
            }
        });
    };
    callbacks.onOpenNewTab = [weakOwner, scheduler](const URL& url) {
        scheduler->post([weakOwner, url] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidRequestNewTab(url);
            }
        });
    };
    callbacks.onCreatePopupTab =
        [weakOwner](const std::optional<URL>& initialURL,
                    const std::shared_ptr<PopupConfiguration>& configuration)
        -> std::shared_ptr<BrowserEngine> {
        if (auto owner = weakOwner.lock()) {
            return owner->tabControllerDidRequestPopup(initialURL, configuration);
        }
        return nullptr;
    };
    callbacks.onExternalURLOpened = [weakOwner](const URL& url, bool didOpen) {
        if (auto owner = weakOwner.lock()) {
            owner->tabControllerDidRouteExternalURL(url, didOpen);
        }
    };
    // A download outlives its tab (the profile keeps it running) and may outlive its
    // window: then another open window of the profile follows it.
    callbacks.onDownloadEvent = [weakOwner, scheduler, weakOwners = std::weak_ptr<Owners>(owners_)](
                                    const DownloadEvent& event) {
        // The owner is looked up when the task runs, not when the engine reports, so a window
        // closed in between is noticed. With windows A, B and C bound in that order, an event of
        // A's download goes to B once A is gone. If the registry is gone too, the event is
        // dropped.
        scheduler->post([weakOwner, weakOwners, event] {
            std::shared_ptr<TabControllerOwner> owner = weakOwner.lock();
            if (const auto owners = weakOwners.lock(); !owner && owners) {
                for (const auto& other : *owners) {
                    if ((owner = other.lock())) {
                        break;
                    }
                }
            }
            if (owner) {
                owner->tabControllerDidEmitDownload(event);
            }
        });
    };
    callbacks.onPermissionRequest = [weakOwner](const PermissionPrompt& prompt,
                                                std::function<void(PermissionStatus)> decide) {
        if (auto owner = weakOwner.lock()) {
            owner->tabControllerDidRequestPermission(prompt, std::move(decide));
        } else if (decide) {
            // Without a window there is nobody to ask, and the engine is waiting, so the request
            // is denied rather than left open.
            decide(PermissionStatus::denied);
        }
    };
    callbacks.onEditableFocusChanged =
        [weakOwner, scheduler](const UUID& tabID, bool hasEditableFocus,
                               const std::optional<WebEditableFocusDescriptor>& descriptor) {
            scheduler->post([weakOwner, tabID, hasEditableFocus, descriptor] {
                if (auto owner = weakOwner.lock()) {
                    owner->tabControllerDidChangeEditableFocus(tabID, hasEditableFocus, descriptor);
                }
            });
        };
    callbacks.onElementFullscreenChanged = [weakOwner, scheduler](const UUID& tabID,
                                                                  bool isActive) {
        scheduler->post([weakOwner, tabID, isActive] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidChangeElementFullscreen(tabID, isActive);
            }
        });
    };
    callbacks.onPasswordFormMessage = [weakOwner, scheduler](const PasswordFormMessage& message) {
        scheduler->post([weakOwner, message] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidReceivePasswordFormMessage(message);
            }
        });
    };
    callbacks.onHandleTavrinURL = [weakOwner, scheduler](const URL& url) {
        scheduler->post([weakOwner, url] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidRequestTavrinURL(url);
            }
        });
    };
    callbacks.onPopupOnlyDownloaded = [weakOwner, scheduler](const UUID& tabID) {
        scheduler->post([weakOwner, tabID] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidOnlyDownload(tabID);
            }
        });
    };
    callbacks.onAsksPerson = [weakOwner, scheduler](const UUID& tabID) {
        scheduler->post([weakOwner, tabID] {
            if (auto owner = weakOwner.lock()) {
                owner->tabControllerDidAskPerson(tabID);
            }
        });
    };
}

// Clears each callback that bind sets, so the two lists have to stay in step: one added only to
// bind would keep reporting to the old owner after an unbind.
void TabRegistry::unbind(BrowserEngine& engine)
{
    auto& callbacks = engine.callbacks;
    callbacks.onOpenNewTab = nullptr;
    callbacks.onCreatePopupTab = nullptr;
    callbacks.onExternalURLOpened = nullptr;
    callbacks.onStateChanged = nullptr;
    callbacks.onDownloadEvent = nullptr;
    callbacks.onPermissionRequest = nullptr;
    callbacks.onEditableFocusChanged = nullptr;
    callbacks.onElementFullscreenChanged = nullptr;
    callbacks.onPasswordFormMessage = nullptr;
    callbacks.onHandleTavrinURL = nullptr;
    callbacks.onPopupOnlyDownloaded = nullptr;
    callbacks.onAsksPerson = nullptr;
}

} // namespace tavrin
