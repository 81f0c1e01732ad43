#pragma once

// The engine side of every tab of one browsing profile: one BrowserEngine per tab id,
// made on first request over the registry's profile, and three pieces of per-tab state
// that outlive any one view of the tab (its find-in-page state, the focus target last
// active in it, the editable element that last had focus). The coordinator keeps one
// registry for normal windows and one for private windows; because the registry is keyed
// by tab id only, a tab moving to another window of the same kind keeps its engine, its
// page and its state, and only changes which window its engine reports to.
//
// Main thread only. The registry never keeps a window alive: an engine's callbacks hold
// their owner weakly.

#include "Application/BrowserEngine.hpp"
#include "Application/Window/ContentBlockingSwitch.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "Domain/BrowserFocusModels.hpp"
#include "Domain/BrowserModels.hpp"
#include "Domain/LibraryModels.hpp"
#include "Domain/WebEditableFocusDescriptor.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin {

// The find bar of one tab.
struct FindInPageState {
    bool isPresented = false;
    std::string query;
    std::string resultMessage;
    std::int64_t currentMatchIndex = 0; // 1-based; 0 for none
    std::int64_t totalMatches = 0;
    std::int64_t revision = 0; // raised whenever the query changes

    // The find bar's counter: "" for a blank query, "3/12" with a current match, else "0/0".
    std::string matchCounterText() const;

    friend bool operator==(const FindInPageState&, const FindInPageState&) = default;
};

// The two download actions a window needs from its registry. Both answer whether the
// action started.
class DownloadActionHandling {
public:
    virtual ~DownloadActionHandling() = default;
    virtual bool cancelDownload(const UUID& id) = 0;
    // Restarts the item in the tab's engine (made, and bound to `owner`, when missing).
    virtual bool retryDownload(const DownloadItem& item, const Tab& tab,
                               const std::shared_ptr<TabControllerOwner>& owner) = 0;
};

class TabRegistry final : public DownloadActionHandling {
public:
    // Deferred callbacks go through `scheduler`.
    TabRegistry(std::shared_ptr<BrowserProfile> profile, std::shared_ptr<Scheduler> scheduler);
    ~TabRegistry() override;
    TabRegistry(const TabRegistry&) = delete;
    TabRegistry& operator=(const TabRegistry&) = delete;

    const std::shared_ptr<BrowserProfile>& profile() const { return profile_; }
    const std::shared_ptr<Scheduler>& scheduler() const { return scheduler_; }
    // Whether the profile blocks ads and trackers: one switch for every window of it.
    ContentBlockingSwitch& contentBlocking() const { return *contentBlocking_; }

    std::size_t controllerCount() const { return controllers_.size(); }
    bool contains(const UUID& tabID) const { return controllers_.contains(tabID); }
    // The tab's engine, or nothing. Creates nothing and rebinds nothing.
    std::shared_ptr<BrowserEngine> controller(const UUID& tabID) const;

    // The tab's engine, made (and loading the tab's address) when missing, and bound to
    // `owner` (nullptr: to nobody). The tab value is not applied to an existing engine.
    std::shared_ptr<BrowserEngine> controller(const Tab& tab,
                                              const std::shared_ptr<TabControllerOwner>& owner);
    // The same for a popup, whose engine is made on what its opener handed over; an
    // existing engine is rebound and the configuration unused. Nothing when the profile
    // cannot make the popup.
    std::shared_ptr<BrowserEngine>
    popupController(const Tab& tab, const std::shared_ptr<PopupConfiguration>& configuration,
                    const std::shared_ptr<TabControllerOwner>& owner);
    // Points an existing engine's reports at another owner (or at nobody); nothing when
    // the tab has no engine.
    void rebind(const UUID& tabID, const std::shared_ptr<TabControllerOwner>& owner);

    // Drops the tab's engine (it stops loading, releases its page messages and reports one
    // last state change to the owner it had) and the tab's per-tab state. Nothing at all
    // for a tab without an engine.
    void removeController(const UUID& tabID);
    void removeControllers(const std::vector<UUID>& tabIDs);
    // Every engine, then every per-tab state, including state of tabs without an engine.
    void removeAllControllers();
    void clearWebsiteData();

    // --- Per-tab state
    // The stored state, else the default one; stores nothing.
    FindInPageState findState(const UUID& tabID) const;
    void setFindState(const FindInPageState& state, const UUID& tabID);
    // Applies the mutation to the stored (else default) state and stores the result.
    void updateFindState(const UUID& tabID, const std::function<void(FindInPageState&)>& mutation);
    std::optional<BrowserFocusTarget> focusTarget(const UUID& tabID) const;
    void setFocusTarget(const BrowserFocusTarget& target, const UUID& tabID);
    std::optional<WebEditableFocusDescriptor> editableFocusDescriptor(const UUID& tabID) const;
    // Nothing removes the stored descriptor.
    void setEditableFocusDescriptor(const std::optional<WebEditableFocusDescriptor>& descriptor,
                                    const UUID& tabID);

    // --- DownloadActionHandling
    // The first engine with a running download of that id cancels it (keeping what a
    // retry resumes from).
    bool cancelDownload(const UUID& id) override;
    bool retryDownload(const DownloadItem& item, const Tab& tab,
                       const std::shared_ptr<TabControllerOwner>& owner) override;

private:
    // The only place that sets an engine's twelve callbacks.
    void bind(BrowserEngine& engine, const std::shared_ptr<TabControllerOwner>& owner);
    static void unbind(BrowserEngine& engine);

    std::shared_ptr<BrowserProfile> profile_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<ContentBlockingSwitch> contentBlocking_;
    std::unordered_map<UUID, std::shared_ptr<BrowserEngine>> controllers_;
    std::unordered_map<UUID, FindInPageState> findStates_;
    std::unordered_map<UUID, BrowserFocusTarget> focusTargets_;
    std::unordered_map<UUID, WebEditableFocusDescriptor> editableFocusDescriptors_;
    // Every window an engine was bound to, held weakly: a download whose window closed
    // reports to another window of the profile that is still open.
    using Owners = std::vector<std::weak_ptr<TabControllerOwner>>;
    std::shared_ptr<Owners> owners_ = std::make_shared<Owners>();
};

} // namespace tavrin
