#pragma once

// A browsing profile over WebKitGTK: the web environment its tabs' views are made on and
// the content blocker that installs its rules on that environment's content manager.

#include "Application/RunningDownloads.hpp"
#include "Application/Window/WindowPorts.hpp"

#include <memory>
#include <vector>

namespace tavrin {

class WebKitContentBlocker;
class WebKitEnvironment;

class WebKitBrowserProfile final : public BrowserProfile, public RunningDownloadsKeeper {
public:
    // The normal profile (the persistent network session) and a private one (a session
    // that keeps nothing on disk), each with a blocker over the shared rule store.
    static std::shared_ptr<WebKitBrowserProfile> standard();
    static std::shared_ptr<WebKitBrowserProfile> incognito();

    WebKitBrowserProfile(std::shared_ptr<WebKitEnvironment> environment,
                         std::shared_ptr<WebKitContentBlocker> contentBlocker);

    const std::shared_ptr<WebKitEnvironment>& environment() const { return environment_; }
    const std::shared_ptr<WebKitContentBlocker>& contentBlocker() const { return contentBlocker_; }

    bool isPrivate() const override;
    std::shared_ptr<BrowserEngine> makeEngine(const Tab& tab) override;
    std::shared_ptr<BrowserEngine>
    makePopupEngine(const Tab& tab,
                    const std::shared_ptr<PopupConfiguration>& configuration) override;
    void installContentRules(const std::vector<std::string>& exemptDomains,
                             ContentRulesCompletion completion) override;
    void removeContentRules() override;
    std::vector<std::string> builtInExemptDomains() const override;
    void clearWebsiteData() override;
    void clearPageIcons() override;

    // The downloads of closed tabs, until they end.
    void keepRunning(std::shared_ptr<RunningDownloads> downloads) override;
    bool cancelKeptDownload(const UUID& id) override;

private:
    void forgetEndedDownloads();

    std::shared_ptr<WebKitEnvironment> environment_;
    std::shared_ptr<WebKitContentBlocker> contentBlocker_;
    std::vector<std::shared_ptr<RunningDownloads>> keptDownloads_;
};

} // namespace tavrin
