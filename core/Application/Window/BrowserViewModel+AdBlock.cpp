// Ad blocking: the profile-wide switch as this window shows it, the per-site exemptions,
// and the window's default search engine.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace tavrin {

namespace {

// Returns a view into the caller's text, which must outlive it. For "..example.com." the first
// kept position is 2 and the last is 12, so 11 characters remain: "example.com". Empty text, or
// nothing but dots, gives an empty view.
std::string_view withoutOuterDots(std::string_view text)
{
    const auto first = text.find_first_not_of('.');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

// An exemption covers its own domain and every subdomain of it, never its parent.
bool covers(const std::string& domain, const std::string& key)
{
    return key == domain ||
           (key.size() > domain.size() && key.ends_with(domain) &&
            key[key.size() - domain.size() - 1] == '.');
}

} // namespace

// ---------------------------------------------------------------------------
// The switch
// ---------------------------------------------------------------------------

void BrowserViewModel::followContentBlockingSwitch()
{
    // The switch belongs to the tab registry, which windows of one kind share, so a change made in
    // another window reaches this one's flag through the signal. The flag is read once first,
    // because the signal only tells of later changes.
    ContentBlockingSwitch& blocking = tabRegistry_->contentBlocking();
    isAdBlockEnabled.set(blocking.isEnabled());
    // The handler holds a plain pointer to the window, so the connection kept here must not
    // outlast it.
    contentBlockingConnection_.connection = blocking.changed.connect([this] {
        ChangeBatch::Scope operation(changeBatch_);
        isAdBlockEnabled.set(tabRegistry_->contentBlocking().isEnabled());
    });
}

void BrowserViewModel::startAdBlock()
{
    ChangeBatch::Scope operation(changeBatch_);
    ContentBlockingSwitch& blocking = tabRegistry_->contentBlocking();
    // Once the switch has been set, the window only takes over its state and does not install the
    // rules again.
    if (!blocking.wasSet()) {
        // Blocking is on by default: the person did not switch it, so only a failure is
        // worth a word.
        setAdBlock(true, nullptr, false);
        return;
    }
    isAdBlockEnabled.set(blocking.isEnabled());
}

// Disabling ends within the call, completion included; enabling reports through a callback. The
// completion runs after any outcome, failure too, so it does not mean that blocking is on. A false
// announces silences only the message of a successful enable.
void BrowserViewModel::setAdBlock(bool enabled, std::function<void()> completion, bool announces)
{
    ChangeBatch::Scope operation(changeBatch_);
    ContentBlockingSwitch& blocking = tabRegistry_->contentBlocking();
    if (!enabled) {
        blocking.disable();
        isAdBlockEnabled.set(blocking.isEnabled());
        statusMessage.set("AdBlock disabled");
        if (completion) {
            completion();
        }
        return;
    }
    // The window may close before the rules are ready, so the callback does not keep it alive.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    blocking.enable(activeAdBlockExemptDomains(),
                    [weakSelf, completion = std::move(completion), announces](
                        ContentBlockingSwitch::Outcome outcome, const std::string& error) {
                        if (auto self = weakSelf.lock()) {
                            ChangeBatch::Scope finished(self->changeBatch_);
                            switch (outcome) {
                            case ContentBlockingSwitch::Outcome::applied:
                                self->isAdBlockEnabled.set(true);
                                if (announces) {
                                    self->statusMessage.set("AdBlock enabled");
                                }
                                break;
                            case ContentBlockingSwitch::Outcome::failed:
                                self->isAdBlockEnabled.set(false);
                                self->statusMessage.set("AdBlock failed: " + error);
                                break;
                            case ContentBlockingSwitch::Outcome::overtaken:
                                // A later switch decides the flag and the status.
                                break;
                            }
                        }
                        // Outside the check for the window, so whoever waits is answered even when
                        // the window has gone or a later switch overtook this one.
                        if (completion) {
                            completion();
                        }
                    });
}

void BrowserViewModel::toggleAdBlock()
{
    // Against what the latest switch asked for, not the finished state: a second toggle
    // while an enable still compiles switches off instead of enabling twice.
    const ContentBlockingSwitch& blocking = tabRegistry_->contentBlocking();
    // While an enable is under way the target is already true, so this asks for false. With no
    // target recorded, the finished state decides.
    setAdBlock(!blocking.targetState().value_or(blocking.isEnabled()));
}

std::vector<std::string> BrowserViewModel::activeAdBlockExemptDomains() const
{
    std::vector<std::string> domains;
    // Tells a library that was read and holds no exemptions, which is a valid answer, from one
    // that could not be read. Only the second falls back to the list the window holds.
    bool haveStored = false;
    // While the library is still to be opened, blocking starts without the stored
    // exemptions; they are added once it opens (libraryDidOpen).
    if (adBlockExemptionStore_ && !isLibraryPending()) {
        try {
            for (const AdBlockDomainExemption& exemption :
                 adBlockExemptionStore_->allExemptions()) {
                domains.push_back(exemption.domain);
            }
            haveStored = true;
        } catch (const std::exception&) {
            // Nothing half collected may mix with the fallback list.
            domains.clear();
        }
    }
    if (!haveStored) {
        for (const AdBlockDomainExemption& exemption : adBlockExemptions()) {
            domains.push_back(exemption.domain);
        }
    }
    // The profile's own exemptions are added whichever source was used, so a page can be exempt
    // with no stored row for it. toggleAdBlockForFocusedDomain() has to allow for that.
    for (std::string& domain : profile()->builtInExemptDomains()) {
        domains.push_back(std::move(domain));
    }
    // std::unique drops only equal neighbours, so the sort must come first: b, a, a becomes a, a,
    // b and then a, b.
    std::sort(domains.begin(), domains.end());
    domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
    return domains;
}

// The exempt domains are collected during this call, so a changed exemption must be in the store
// before it. Unlike the completion of setAdBlock(), onApplied runs only when the new rules took
// effect and the window still exists; a failure is shown as a status, and an overtaken run says
// nothing. The result is what reinstall() returns, which removeAdBlockExemption() uses.
bool BrowserViewModel::reinstallAdBlockRules(std::function<void()> onApplied)
{
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    return tabRegistry_->contentBlocking().reinstall(
        activeAdBlockExemptDomains(),
        [weakSelf, onApplied = std::move(onApplied)](ContentBlockingSwitch::Outcome outcome,
                                                     const std::string& error) {
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope finished(self->changeBatch_);
            if (outcome == ContentBlockingSwitch::Outcome::failed) {
                self->setAdBlockSiteRuleFailure(error);
            } else if (outcome == ContentBlockingSwitch::Outcome::applied && onApplied) {
                onApplied();
            }
        });
}

void BrowserViewModel::setAdBlockSiteRuleFailure(const std::string& description)
{
    statusMessage.set("AdBlock site rule failed: " + description);
}

// ---------------------------------------------------------------------------
// The focused site
// ---------------------------------------------------------------------------

std::optional<std::string> BrowserViewModel::focusedTabAdBlockDomain() const
{
    // Without a tab, an address, a host, or anything but dots in the host there is no site to make
    // a rule for.
    const std::optional<Tab> focused = focusedTab();
    if (!focused || !focused->url) {
        return std::nullopt;
    }
    const std::optional<std::string> host = focused->url->host();
    if (!host) {
        return std::nullopt;
    }
    std::string key(withoutOuterDots(text::lowercased(*host)));
    if (key.empty()) {
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> BrowserViewModel::adBlockCoveringDomain(const std::string& key) const
{
    std::optional<std::string> best;
    for (const std::string& domain : activeAdBlockExemptDomains()) {
        // The longest match wins, so messages name the closest rule: for "a.b.example.com",
        // "b.example.com" is preferred to "example.com". Two different domains of equal length
        // cannot both cover one key, so there are no ties.
        if (covers(domain, key) && (!best || domain.size() > best->size())) {
            best = domain;
        }
    }
    return best;
}

bool BrowserViewModel::isFocusedTabAdBlockExempt() const
{
    const std::optional<std::string> key = focusedTabAdBlockDomain();
    return key && adBlockCoveringDomain(*key).has_value();
}

bool BrowserViewModel::isFocusedTabAdBlockProtected() const
{
    // Not simply the opposite of exempt: a tab without a site is neither protected nor exempt.
    return isAdBlockEnabled() && focusedTabAdBlockDomain() && !isFocusedTabAdBlockExempt();
}

void BrowserViewModel::toggleAdBlockForFocusedDomain()
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::optional<std::string> key = focusedTabAdBlockDomain();
    if (!key) {
        statusMessage.set("No site domain");
        return;
    }
    if (!adBlockExemptionStore_) {
        statusMessage.set(windowState().isPrivate
                              ? "Site rules are not kept in private windows"
                              : "Site rules unavailable: the library database is not open");
        return;
    }
    // The new rules may take effect after the person has moved to another tab, so the tab to
    // reload is fixed now. A focused tab exists, since the key came from it.
    const UUID tabID = focusedTab()->id;
    try {
        // The covering domain decides the direction: none means the site is blocked and gets an
        // exemption, any means it is exempt and the click asks for blocking again.
        if (const std::optional<std::string> covering = adBlockCoveringDomain(*key); !covering) {
            adBlockExemptionStore_->addExemption(*key);
            statusMessage.set("AdBlock disabled for " + *key);
        } else {
            // Rows are compared by their domain in the store's normalized form, so the key is
            // brought into that form first, or used unchanged when it has none.
            const std::string stored =
                AdBlockDomainExemption::normalizedDomain(*key).value_or(*key);
            const std::vector<AdBlockDomainExemption> rows =
                adBlockExemptionStore_->allExemptions();
            if (std::none_of(rows.begin(), rows.end(),
                             [&](const auto& row) { return row.domain == stored; })) {
                // Only a parent's or a built-in exemption covers the page: removing
                // nothing would leave it exempt under a message saying otherwise.
                statusMessage.set("AdBlock stays off: covered by " + *covering);
                return;
            }
            adBlockExemptionStore_->removeExemption(*key);
            const std::optional<std::string> still = adBlockCoveringDomain(*key);
            statusMessage.set(still ? "AdBlock stays off: covered by " + *still
                                    : "AdBlock enabled for " + *key);
        }
    } catch (const std::exception& error) {
        setAdBlockSiteRuleFailure(error.what());
        return;
    }
    reloadLibraryData(true);
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    // The page reloads only once the rules are applied; reloaded earlier, it could still load
    // under the old ones.
    reinstallAdBlockRules([weakSelf, tabID] {
        auto self = weakSelf.lock();
        const auto page = self ? self->engine(tabID) : nullptr;
        // By now the window, the page's engine or the tab's place in this window may be gone.
        if (!page || !self->tabLocation(tabID)) {
            return;
        }
        // The reload replaces the document, so references an agent holds into the old one must be
        // dropped first.
        if (self->agentEndpoint_) {
            self->agentEndpoint_->invalidateDOMReferences(tabID);
        }
        page->reload();
    });
}

void BrowserViewModel::removeAdBlockExemption(const std::string& domain)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!adBlockExemptionStore_) {
        statusMessage.set(windowState().isPrivate
                              ? "Site rules are not kept in private windows"
                              : "Site rules unavailable: the library database is not open");
        return;
    }
    try {
        adBlockExemptionStore_->removeExemption(domain);
    } catch (const std::exception& error) {
        setAdBlockSiteRuleFailure(error.what());
        return;
    }
    reloadLibraryData(true);
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    // Takes the domain from the caller, not from the focused tab, so the callback checks which
    // site has the focus when the rules take effect. Only that tab is reloaded, and only if the
    // removed domain covered it; other tabs stay as they were loaded.
    const bool reinstalling = reinstallAdBlockRules([weakSelf, domain] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        const std::optional<std::string> key = self->focusedTabAdBlockDomain();
        if (key && covers(domain, *key)) {
            self->reload(false);
        }
        self->statusMessage.set("AdBlock enabled for " + domain);
    });
    // With no reinstall under way the message cannot be left to the callback, so it is shown at
    // once.
    if (!reinstalling) {
        statusMessage.set("AdBlock enabled for " + domain);
    }
}

// ---------------------------------------------------------------------------
// Default search engine
// ---------------------------------------------------------------------------

std::vector<SearchEngine>
BrowserViewModel::webSearchEnginesOnly(std::vector<SearchEngine> engines,
                                       std::vector<std::string>& refusedNames)
{
    // A template of another scheme would run a script in the page, or open a local file
    // or data page, at every search: such an engine is not taken, and the person is told
    // which one and why.
    std::erase_if(engines, [&](const SearchEngine& engine) {
        if (SearchEngine::isWebTemplate(engine.searchURLTemplate)) {
            return false;
        }
        // Names are added to what the caller passes in and each is kept once, so one list can
        // gather refusals from several calls without repeating a name.
        if (std::find(refusedNames.begin(), refusedNames.end(), engine.name) ==
            refusedNames.end()) {
            refusedNames.push_back(engine.name);
        }
        return true;
    });
    return engines;
}

void BrowserViewModel::reportRefusedSearchEngines(const std::vector<std::string>& refusedNames)
{
    if (refusedNames.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : refusedNames) {
        // Gives "A" for one name and "A", "B" for two, each in quotation marks.
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    reportStartProblem(refusedNames.size() == 1
                          ? "Search engine " + names +
                                " not used: its address must begin with http:// or https://"
                          : "Search engines " + names +
                                " not used: their addresses must begin with http:// or https://");
}

SearchEngine BrowserViewModel::defaultSearchEngine() const
{
    // Falls back in steps so that a search has an engine: the flagged one, else the first in the
    // list, else the first built-in one when the list is empty.
    const std::vector<SearchEngine>& engines = searchEngines();
    const auto flagged = std::find_if(engines.begin(), engines.end(),
                                      [](const SearchEngine& engine) { return engine.isDefault; });
    if (flagged != engines.end()) {
        return *flagged;
    }
    if (!engines.empty()) {
        return engines.front();
    }
    return SearchEngine::defaults().front();
}

void BrowserViewModel::setDefaultSearchEngine(const UUID& id)
{
    const std::vector<SearchEngine>& engines = searchEngines();
    // An id that is not in the list is ignored; otherwise the loop below would clear every flag
    // and leave no default.
    if (std::none_of(engines.begin(), engines.end(),
                     [&](const SearchEngine& engine) { return engine.id == id; })) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    // A setting the window shows is the one stored: a choice the library cannot keep (a
    // full disk) is said and not shown, or the next start would quietly bring back the
    // old one. A window without a library keeps its choice for itself.
    if (searchEngineStore_) {
        try {
            searchEngineStore_->setDefault(id);
        } catch (const std::exception& error) {
            statusMessage.set(settingNotSavedMessage + std::string(error.what()));
            return;
        }
    }
    // Every flag is rewritten in one modification, so the old default is cleared together with
    // setting the new one.
    searchEngines.modify([&](std::vector<SearchEngine>& list) {
        for (SearchEngine& engine : list) {
            engine.isDefault = engine.id == id;
        }
    });
    // Read back after the change, so the message names the new engine; the suggestions are
    // refreshed last for the same reason.
    statusMessage.set("Search: " + defaultSearchEngine().name);
    refreshSuggestions();
}

} // namespace tavrin
