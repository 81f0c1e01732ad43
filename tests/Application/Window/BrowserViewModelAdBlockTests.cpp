/*
 * Checks ad blocking as windows offer it, then how settings kept outside the session behave when
 * they cannot be stored. Windows built on the same tab registry share one profile and one blocking
 * switch, while exemptions for sites live in the library store. The fake profile only records a
 * compile of the rules and keeps its completion, so a test decides when it ends and whether it
 * fails. The usual order is therefore to open a window, let it settle so that the start compile is
 * requested, finish that compile, and only then act and count further compiles.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/ContentBlockingSwitch.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"
#include "Support/AtomicFile.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The profile's pending compiles, finished by the test.
void finishInstall(FakeBrowserProfile& profile, std::size_t index,
                   std::optional<std::string> error = std::nullopt)
{
    // A failed assertion leaves only this helper, not the test that called it. It still has to
    // come first, because the next line indexes the list.
    ASSERT_LT(index, profile.installs.size());
    // No error means the rules went in; a text means the compile failed with that message.
    profile.installs[index].completion(std::move(error));
}

// A window on one tab at `page`, its start compile finished.
class BrowserViewModelAdBlockTests : public ::testing::Test {
protected:
    // May be called several times in one test. Each call replaces the window together with its
    // stores, so nothing stored for an earlier case is left over.
    void open(const std::string& page, WindowHarnessOptions options = {})
    {
        options.windowState =
            BrowserWindowState(UUID(), {TabGroup({WindowHarness::tab(page)})});
        window = std::make_unique<WindowHarness>(std::move(options));
        window->settle();
        if (!window->profile->installs.empty()) {
            finishInstall(*window->profile, 0);
        }
        // The baseline for the test's own compiles. After one start compile it is 1, which is both
        // the number to subtract from the total and the index of the next compile to finish.
        installsBefore = window->profile->installs.size();
    }
    // Writes straight to the store, past the model, so it requests no compile and sets no status.
    void storeExemption(const std::string& domain)
    {
        window->dataStore->adBlockExemptions()->addExemption(domain);
    }
    std::vector<std::string> storedDomains()
    {
        std::vector<std::string> domains;
        for (const auto& row : window->dataStore->adBlockExemptions()->allExemptions()) {
            domains.push_back(row.domain);
        }
        // Sorted here so that the tests do not depend on the order in which the store returns its
        // rows.
        std::sort(domains.begin(), domains.end());
        return domains;
    }
    std::size_t newInstalls() const { return window->profile->installs.size() - installsBefore; }
    bool reloaded() const
    {
        return window->engine(window->focusedTab().id)->wasCalled("reload");
    }

    // Held by pointer so that it can be rebuilt for each case. One arrow reaches the harness with
    // its profile and stores; dereferencing first and then using the arrow reaches the window's
    // model.
    std::unique_ptr<WindowHarness> window;
    std::size_t installsBefore = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// The profile's switch
// ---------------------------------------------------------------------------

TEST(BrowserViewModelAdBlockSwitch, OneCompilePerProfileAtStartAndLaterWindowsAdoptIt)
{
    WindowHarness first;
    // Sharing the registry is what makes two windows belong to one profile. A harness built
    // without it gets a profile and a switch of its own.
    WindowHarness second({.tabRegistry = first.registry});
    first.settle();
    ASSERT_EQ(first.profile->installs.size(), 1u);
    finishInstall(*first.profile, 0);
    EXPECT_TRUE(first->isAdBlockEnabled());
    EXPECT_TRUE(second->isAdBlockEnabled());
    // Nobody switched it: the start's compile is no news to tell.
    EXPECT_EQ(first->statusMessage(), "Ready");
    EXPECT_EQ(second->statusMessage(), "Ready");

    // A window opened while blocking is on compiles nothing and reads on.
    WindowHarness third({.tabRegistry = first.registry});
    third.settle();
    EXPECT_EQ(first.profile->installs.size(), 1u);
    EXPECT_TRUE(third->isAdBlockEnabled());
    EXPECT_EQ(third->statusMessage(), "Ready");

    // One opened while it is off reads off at once and does not switch it back on.
    second->toggleAdBlock();
    // Read before it settles, the new window already says off. The checks after settling show that
    // its start does not request a compile either.
    WindowHarness fourth({.tabRegistry = first.registry});
    EXPECT_FALSE(fourth->isAdBlockEnabled());
    fourth.settle();
    EXPECT_EQ(first.profile->installs.size(), 1u);
    EXPECT_FALSE(fourth->isAdBlockEnabled());
    EXPECT_FALSE(first->isAdBlockEnabled());
}

TEST(BrowserViewModelAdBlockSwitch, ASlowEnableOvertakenByADisableLeavesEveryWindowOff)
{
    WindowHarness first;
    WindowHarness second({.tabRegistry = first.registry});
    first.settle(); // the start's compile, still running
    ASSERT_EQ(first.profile->installs.size(), 1u);
    // A pending compile already counts as on, which is why this toggle means off and not on.
    second->toggleAdBlock(); // reads on, so switches off before that compile finished
    EXPECT_EQ(second->statusMessage(), "AdBlock disabled");
    EXPECT_FALSE(first->isAdBlockEnabled());
    const std::string firstStatus = first->statusMessage();

    // The compile succeeds, but too late: a completion that has been overtaken may neither switch
    // blocking back on nor change a status.
    finishInstall(*first.profile, 0);
    for (WindowHarness* window : {&first, &second}) {
        EXPECT_FALSE((*window)->isAdBlockEnabled());
    }
    EXPECT_EQ(first->statusMessage(), firstStatus);
    // One removal in all, with the switching off and the late completion taken together.
    EXPECT_EQ(first.profile->removeContentRulesCount, 1);
    EXPECT_EQ(first.registry->contentBlocking().targetState(), false);
}

TEST(BrowserViewModelAdBlockSwitch, DisablingInOneWindowTurnsEveryWindowOfTheKindOff)
{
    WindowHarness first;
    WindowHarness second({.tabRegistry = first.registry});
    // A private window has its own profile, so it needs its own start compile and is not touched
    // by the other windows' switch.
    WindowHarness privateWindow({.isPrivate = true});
    first.settle();
    privateWindow.settle();
    finishInstall(*first.profile, 0);
    finishInstall(*privateWindow.profile, 0);

    first->toggleAdBlock();
    EXPECT_EQ(first->statusMessage(), "AdBlock disabled");
    EXPECT_FALSE(first->isAdBlockEnabled());
    EXPECT_FALSE(second->isAdBlockEnabled());
    // The state is shared but the message is not: only the window where the switch was used
    // reports it.
    EXPECT_EQ(second->statusMessage(), "Ready");
    EXPECT_TRUE(privateWindow->isAdBlockEnabled());
    EXPECT_EQ(privateWindow.profile->removeContentRulesCount, 0);

    second->toggleAdBlock();
    // Switching on again always costs a compile, as the rules were removed. Index 0 was the
    // start's, index 1 is this one.
    ASSERT_EQ(first.profile->installs.size(), 2u);
    finishInstall(*first.profile, 1);
    EXPECT_TRUE(first->isAdBlockEnabled());
    EXPECT_TRUE(second->isAdBlockEnabled());
    EXPECT_EQ(second->statusMessage(), "AdBlock enabled");
}

TEST(BrowserViewModelAdBlockSwitch, AFailedInstallSwitchesOffAndTheNextToggleCompilesAgain)
{
    WindowHarness first;
    WindowHarness second({.tabRegistry = first.registry});
    first.settle();
    finishInstall(*first.profile, 0, "rule 3 is not valid");
    EXPECT_FALSE(first->isAdBlockEnabled());
    EXPECT_FALSE(second->isAdBlockEnabled());
    EXPECT_EQ(first->statusMessage(), "AdBlock failed: rule 3 is not valid");
    // Nothing of an older list keeps blocking behind a switch that reads off.
    EXPECT_EQ(first.profile->removeContentRulesCount, 1);

    // The failure left the switch off, so this toggle from the other window means on and requests
    // a second compile.
    second->toggleAdBlock();
    ASSERT_EQ(first.profile->installs.size(), 2u);
    finishInstall(*first.profile, 1);
    EXPECT_TRUE(first->isAdBlockEnabled());
    EXPECT_EQ(second->statusMessage(), "AdBlock enabled");
}

TEST(BrowserViewModelAdBlockSwitch, AReplacingProfileTakesTheOldState)
{
    // Runs once with the old switch turned off again and once with it left on.
    for (const bool wasOn : {false, true}) {
        SCOPED_TRACE(wasOn);
        auto oldProfile = std::make_shared<FakeBrowserProfile>(true);
        auto newProfile = std::make_shared<FakeBrowserProfile>(true);
        auto old = std::make_shared<ContentBlockingSwitch>(oldProfile);
        auto replacement = std::make_shared<ContentBlockingSwitch>(newProfile);
        old->enable({});
        oldProfile->installs[0].completion(std::nullopt);
        if (!wasOn) {
            old->disable();
        }
        // What is taken over is the state, not the rules, so no compile is requested here. The two
        // questions below separate whether blocking reads as on from whether the switch counts as
        // already set, and only an adopted off counts as set.
        replacement->adoptStateOf(*old);
        EXPECT_EQ(replacement->isEnabled(), wasOn);
        // On is compiled again by the new profile's first window; off stays off.
        EXPECT_EQ(replacement->wasSet(), !wasOn);
        EXPECT_TRUE(newProfile->installs.empty());
    }
}

TEST(BrowserViewModelAdBlockSwitch, AReinstallIsOnlyMadeWhileBlockingIsMeantToBeOn)
{
    auto profile = std::make_shared<FakeBrowserProfile>();
    auto blocking = std::make_shared<ContentBlockingSwitch>(profile);
    // Refused before blocking was ever enabled. It requests no compile either, which is why the
    // enable below is found at index 0 and the reinstall at index 1.
    EXPECT_FALSE(blocking->reinstall({"a.test"}));
    blocking->enable({});
    std::vector<ContentBlockingSwitch::Outcome> outcomes;
    // The return value only says that a reinstall was started. Its result arrives later through
    // the callback.
    EXPECT_TRUE(blocking->reinstall({"a.test"}, [&](auto outcome, const std::string&) {
        outcomes.push_back(outcome);
    }));
    // Being overtaken by a reinstall differs from being overtaken by switching off: blocking still
    // reads as on afterwards.
    profile->installs[0].completion(std::nullopt); // the enable, overtaken by the reinstall
    EXPECT_TRUE(blocking->isEnabled());
    profile->installs[1].completion("bad domain");
    // A failed reinstall keeps the rules already in.
    EXPECT_EQ(outcomes, std::vector{ContentBlockingSwitch::Outcome::failed});
    blocking->disable();
    EXPECT_FALSE(blocking->reinstall({"a.test"}));
}

TEST(BrowserViewModelAdBlockSwitch, TheExemptDomainsInForceAreListedOnceAndSorted)
{
    WindowHarness window;
    window.dataStore->adBlockExemptions()->addExemption("zeta.test");
    // Also one of the built-in domains. Three stored and two built-in names therefore give four
    // entries, not five.
    window.dataStore->adBlockExemptions()->addExemption("signin.builtin.test");
    window.dataStore->adBlockExemptions()->addExemption("alpha.test");
    EXPECT_EQ(window->activeAdBlockExemptDomains(),
              (std::vector<std::string>{"alpha.test", "media.builtin.test", "signin.builtin.test",
                                        "zeta.test"}));
    window.settle();
    // The list shown to the user and the list given to the compiler have to be the same one.
    EXPECT_EQ(window.profile->installs.at(0).exemptDomains, window->activeAdBlockExemptDomains());

    // A private window has no exemption store: the built-in domains only.
    WindowHarness privateWindow({.isPrivate = true});
    EXPECT_EQ(privateWindow->activeAdBlockExemptDomains(),
              (std::vector<std::string>{"media.builtin.test", "signin.builtin.test"}));
    // A failing store falls back to the loaded list.
    WindowHarness failing({.throwingLibrary = true});
    // The store starts to fail after the window has loaded from it. Nothing was stored before
    // that, so the loaded list adds no name to the built-in ones.
    failing.throwingLibrary->setFails(true);
    EXPECT_EQ(failing->activeAdBlockExemptDomains(),
              (std::vector<std::string>{"media.builtin.test", "signin.builtin.test"}));
}

// ---------------------------------------------------------------------------
// The focused site
// ---------------------------------------------------------------------------

TEST_F(BrowserViewModelAdBlockTests, TheSiteKeyIsTheLowerCasedHostWithoutOuterDots)
{
    struct Case {
        std::string page;
        std::optional<std::string> key;
    };
    // The key leaves out the port and the path as well as the trailing dot. An address without a
    // host has no key at all.
    const std::vector<Case> cases{
        {"https://www.Example.COM/path", "www.example.com"},
        {"https://news.example.com./", "news.example.com"},
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"about:blank", std::nullopt},
    };
    // The blank page has to stay last: the toggle after the loop acts on the window left open by
    // the final case.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.page);
        open(testCase.page);
        EXPECT_EQ((*window)->focusedTabAdBlockDomain(), testCase.key);
    }
    (*window)->toggleAdBlockForFocusedDomain();
    EXPECT_EQ((*window)->statusMessage(), "No site domain");
    EXPECT_EQ(newInstalls(), 0u);
}

TEST_F(BrowserViewModelAdBlockTests, AnExemptionCoversItsSubdomainsNotItsParent)
{
    struct Case {
        std::string stored;
        std::string page;
        bool exempt;
    };
    // A stored domain matches itself and anything that ends in a dot followed by it. So
    // badexample.com is not covered by example.com although the text ends the same way. The last
    // page is exempt through the built-in list, whatever is stored.
    const std::vector<Case> cases{
        {"example.com", "https://news.example.com/", true},
        {"example.com", "https://example.com./", true},
        {"news.example.com", "https://example.com/", false},
        {"example.com", "https://badexample.com/", false},
        {"other.test", "https://signin.builtin.test/", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.page);
        open(testCase.page);
        // Stored after the window opened and without a compile, and the questions below already
        // take it into account.
        storeExemption(testCase.stored);
        EXPECT_EQ((*window)->isFocusedTabAdBlockExempt(), testCase.exempt);
        EXPECT_EQ((*window)->isFocusedTabAdBlockProtected(), !testCase.exempt);
    }
    (*window)->toggleAdBlock();
    EXPECT_FALSE((*window)->isFocusedTabAdBlockProtected());
}

TEST_F(BrowserViewModelAdBlockTests, TogglingExemptsTheWholeHostAndReloadsOnceTheRulesAreIn)
{
    open("https://www.example.com/");
    (*window)->toggleAdBlockForFocusedDomain();
    EXPECT_EQ((*window)->statusMessage(), "AdBlock disabled for www.example.com");
    EXPECT_EQ(storedDomains(), std::vector<std::string>{"www.example.com"});
    ASSERT_EQ(newInstalls(), 1u);
    // The compile gets the new exemption together with the built-in domains, since it replaces the
    // whole list.
    EXPECT_EQ(window->profile->installs.back().exemptDomains,
              (std::vector<std::string>{"media.builtin.test", "signin.builtin.test",
                                        "www.example.com"}));
    // The message and the stored row come at once, but the reload waits for the compile. Reloading
    // now would fetch the page under the old rules, which still block on it.
    EXPECT_FALSE(reloaded());
    finishInstall(*window->profile, installsBefore);
    EXPECT_TRUE(reloaded());
    EXPECT_TRUE((*window)->isFocusedTabAdBlockExempt());

    // And back: the key's own row goes.
    (*window)->toggleAdBlockForFocusedDomain();
    EXPECT_EQ((*window)->statusMessage(), "AdBlock enabled for www.example.com");
    EXPECT_TRUE(storedDomains().empty());
    // Taking the exemption back needs a compile of its own, because the rules in force still leave
    // the site out.
    EXPECT_EQ(newInstalls(), 2u);
}

TEST_F(BrowserViewModelAdBlockTests, WithBlockingOffATogglesStoresAndReloadsNothing)
{
    open("https://example.com/");
    (*window)->toggleAdBlock();
    (*window)->toggleAdBlockForFocusedDomain();
    EXPECT_EQ((*window)->statusMessage(), "AdBlock disabled for example.com");
    // The choice is still stored while blocking is off. Only the compile and the reload that
    // follows it are left out.
    EXPECT_EQ(storedDomains(), std::vector<std::string>{"example.com"});
    EXPECT_EQ(newInstalls(), 0u);
    EXPECT_FALSE(reloaded());
}

TEST_F(BrowserViewModelAdBlockTests, FailuresAreReportedAsSiteRuleFailures)
{
    open("https://example.com/");
    (*window)->toggleAdBlockForFocusedDomain();
    // The compile fails after the row was written, so store and rules now disagree: the site is
    // stored as exempt but the old rules stay in force. The page is not reloaded, as it would look
    // the same.
    finishInstall(*window->profile, installsBefore, "cannot compile");
    EXPECT_EQ((*window)->statusMessage(), "AdBlock site rule failed: cannot compile");
    EXPECT_FALSE(reloaded());
    // The exemption is stored, and blocking stays on with the rules it had.
    EXPECT_EQ(storedDomains(), std::vector<std::string>{"example.com"});
    EXPECT_TRUE((*window)->isAdBlockEnabled());

    open("https://example.com/", {.throwingLibrary = true});
    // Set only after opening, so that the window starts normally and the toggle is the first to
    // meet the failing store.
    window->throwingLibrary->setFails(true);
    (*window)->toggleAdBlockForFocusedDomain();
    // Finding the text from position 0 at index 0 means that the message begins with it; the
    // store's own error follows.
    EXPECT_EQ((*window)->statusMessage().rfind("AdBlock site rule failed: ", 0), 0u);
    EXPECT_EQ(newInstalls(), 0u);
}

TEST_F(BrowserViewModelAdBlockTests, APageCoveredByAnotherExemptionSaysSoAndStaysExempt)
{
    struct Case {
        std::vector<std::string> stored;
        std::string page;
        std::string message;
        std::vector<std::string> storedAfter;
        std::size_t installs;
    };
    // In the first two cases the page has no row of its own to remove, so nothing is stored and
    // nothing compiled. In the third its own row goes, which changes the list and costs one
    // compile, yet example.com still covers the page. The message names the domain that keeps it
    // exempt.
    const std::vector<Case> cases{
        {{"example.com"}, "https://www.example.com/", "AdBlock stays off: covered by example.com",
         {"example.com"}, 0},
        {{}, "https://signin.builtin.test/", "AdBlock stays off: covered by signin.builtin.test",
         {}, 0},
        {{"example.com", "www.example.com"}, "https://www.example.com/",
         "AdBlock stays off: covered by example.com", {"example.com"}, 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.page);
        open(testCase.page);
        for (const std::string& domain : testCase.stored) {
            storeExemption(domain);
        }
        (*window)->toggleAdBlockForFocusedDomain();
        EXPECT_EQ((*window)->statusMessage(), testCase.message);
        EXPECT_EQ(storedDomains(), testCase.storedAfter);
        EXPECT_EQ(newInstalls(), testCase.installs);
        EXPECT_TRUE((*window)->isFocusedTabAdBlockExempt());
    }
}

TEST_F(BrowserViewModelAdBlockTests, WithoutAnExemptionStoreTheToggleSaysWhyAndDoesNothing)
{
    // A private window and a window without a library both lack the store but give different
    // reasons. Toggling and removing have to give the same one.
    struct Case {
        WindowHarnessOptions options;
        std::string message;
    };
    const std::vector<Case> cases{
        {{.isPrivate = true}, "Site rules are not kept in private windows"},
        {{.withLibrary = false}, "Site rules unavailable: the library database is not open"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        open("https://example.com/", testCase.options);
        (*window)->toggleAdBlockForFocusedDomain();
        EXPECT_EQ((*window)->statusMessage(), testCase.message);
        EXPECT_FALSE((*window)->isFocusedTabAdBlockExempt());
        EXPECT_EQ(newInstalls(), 0u);
        (*window)->removeAdBlockExemption("example.com");
        EXPECT_EQ((*window)->statusMessage(), testCase.message);
    }
}

TEST_F(BrowserViewModelAdBlockTests, RemovingAnExemptionReloadsTheFocusedPageOnlyWhenItCovers)
{
    struct Case {
        std::string removed;
        bool reloads;
    };
    // The open page is news.example.com. Removing example.com changes how it is treated and
    // reloads it; removing other.test does not, although the rules are compiled again in both
    // cases.
    for (const Case& testCase : std::vector<Case>{{"example.com", true}, {"other.test", false}}) {
        SCOPED_TRACE(testCase.removed);
        open("https://news.example.com/");
        storeExemption(testCase.removed);
        (*window)->removeAdBlockExemption(testCase.removed);
        EXPECT_TRUE(storedDomains().empty());
        ASSERT_EQ(newInstalls(), 1u);
        // A reload could only come once the compile has finished, so checking earlier would prove
        // nothing for the second case.
        finishInstall(*window->profile, installsBefore);
        EXPECT_EQ(reloaded(), testCase.reloads);
        EXPECT_EQ((*window)->statusMessage(), "AdBlock enabled for " + testCase.removed);
    }

    // With blocking off: the message at once, no compile.
    open("https://news.example.com/");
    storeExemption("example.com");
    (*window)->toggleAdBlock();
    (*window)->removeAdBlockExemption("example.com");
    EXPECT_EQ((*window)->statusMessage(), "AdBlock enabled for example.com");
    EXPECT_EQ(newInstalls(), 0u);
    EXPECT_FALSE(reloaded());
}

// ---------------------------------------------------------------------------
// Default search engine
// ---------------------------------------------------------------------------

TEST(BrowserViewModelSearchEngine, ChoosingTheDefaultEngine)
{
    WindowHarness window;
    const std::vector<SearchEngine> before = window->searchEngines();
    ASSERT_GE(before.size(), 2u);
    // The first engine in the list is the default at the start.
    EXPECT_EQ(window->defaultSearchEngine().id, before.front().id);

    // An id that no engine has is ignored: neither the list nor the status changes.
    window->setDefaultSearchEngine(UUID());
    EXPECT_EQ(window->searchEngines(), before);
    EXPECT_EQ(window->statusMessage(), "Ready");

    // Refers into the copy taken above, so it stays valid while the window's own list is changed.
    const SearchEngine& chosen = before[1];
    window->setDefaultSearchEngine(chosen.id);
    EXPECT_EQ(window->statusMessage(), "Search: " + chosen.name);
    EXPECT_EQ(window->defaultSearchEngine().id, chosen.id);
    // Choosing one engine has to clear the mark on the former default, so that one engine is
    // marked and no other.
    for (const SearchEngine& engine : window->searchEngines()) {
        EXPECT_EQ(engine.isDefault, engine.id == chosen.id);
    }
    // The stored list has the chosen engine in front, which is where a window looks for its
    // default at the start.
    EXPECT_EQ(window.dataStore->searchEngines()->all().front().id, chosen.id);

    // A store that cannot keep the choice: said, and the window goes on showing the stored
    // engine (the next start would bring it back).
    WindowHarness failing({.throwingLibrary = true});
    const SearchEngine stored = failing->defaultSearchEngine();
    // The window has already loaded its engines, so only the write of the new choice fails.
    failing.throwingLibrary->setFails(true);
    const SearchEngine other = failing->searchEngines()[2];
    failing->setDefaultSearchEngine(other.id);
    EXPECT_EQ(failing->defaultSearchEngine().id, stored.id);
    EXPECT_EQ(failing->statusMessage(),
              std::string(BrowserViewModel::settingNotSavedMessage) + "store failed");
    // Once the store takes it, the choice is kept and shown.
    failing.throwingLibrary->setFails(false);
    failing->setDefaultSearchEngine(other.id);
    EXPECT_EQ(failing->defaultSearchEngine().id, other.id);
    EXPECT_EQ(failing->statusMessage(), "Search: " + other.name);

    // Without engines the first built-in one stands in.
    WindowHarness empty({.withLibrary = false, .searchEngines = {}});
    // No engine was given and there is no library to read from, yet asking for the default still
    // gives a usable engine.
    EXPECT_EQ(empty->defaultSearchEngine().id, SearchEngine::defaults().front().id);
}

// ---------------------------------------------------------------------------
// Every setting kept outside the session, written on a full disk
// ---------------------------------------------------------------------------

namespace {

// Shortcut overrides in memory that refuse to be written while `full` is set.
class FullDiskShortcutRepository final : public ShortcutOverrideStoring {
public:
    // Shares the flag with the test, which can then fill the disk after the repository has been
    // handed over to the service.
    explicit FullDiskShortcutRepository(std::shared_ptr<bool> full) : full_(std::move(full)) {}
    ShortcutOverrideMap loadShortcutOverrides() override { return stored_; }
    void saveShortcutOverrides(const ShortcutOverrideMap& overrides) override
    {
        // Throws before the stored map is touched, so a refused write leaves the earlier overrides
        // as they were.
        if (*full_) {
            throw AtomicFile::WriteError("Could not write settings.json: No space left on device");
        }
        stored_ = overrides;
    }

private:
    std::shared_ptr<bool> full_;
    ShortcutOverrideMap stored_;
};

} // namespace

// One rule for every setting that is not part of the open windows (those are written with
// the session, which tries again): a write that fails is said, and the window shows what
// is stored, never the choice that was not kept.
TEST(BrowserViewModelSettingsOnAFullDisk, ASettingThatCannotBeWrittenIsSaidAndNotShown)
{
    // One row for each setting: how to change it, how to read it back as text, and how the message
    // must begin. The text is compared before and after the failed change, so it has to contain
    // everything that could wrongly move.
    struct Case {
        const char* name;
        std::function<void(WindowHarness&)> change;
        // What the window shows of the setting.
        std::function<std::string(WindowHarness&)> shown;
        const char* said; // how the status message begins
    };
    const auto engineShown = [](WindowHarness& window) {
        return window->defaultSearchEngine().id.uuidString();
    };
    // Joins the listed domains with the verdict on the open page, so a change in either one shows
    // up in the comparison.
    const auto exemptionsShown = [](WindowHarness& window) {
        std::string shown;
        for (const AdBlockDomainExemption& exemption : window->adBlockExemptions()) {
            shown += exemption.domain + " ";
        }
        return shown + (window->isFocusedTabAdBlockExempt() ? "exempt" : "protected");
    };
    const auto shortcutShown = [](WindowHarness& window) {
        const auto& overrides = window.shortcutService->overrides();
        const auto found = overrides.find("split-tab-left");
        // A shortcut without an override is absent from the map and reads as "default".
        return found == overrides.end() ? std::string("default") : found->second.displayText();
    };
    const std::vector<Case> cases{
        {"the default search engine",
         [](WindowHarness& window) {
             // The last engine, because the first is the default already and choosing it would
             // change nothing.
             window->setDefaultSearchEngine(window->searchEngines().back().id);
         },
         engineShown, BrowserViewModel::settingNotSavedMessage},
        {"a site's ad-block exemption",
         [](WindowHarness& window) { window->toggleAdBlockForFocusedDomain(); }, exemptionsShown,
         "AdBlock site rule failed: "},
        {"a second try on a still-full disk",
         [](WindowHarness& window) {
             // Two failed writes in a row have to leave the same state behind as one.
             window->toggleAdBlockForFocusedDomain();
             window->toggleAdBlockForFocusedDomain();
         },
         exemptionsShown, "AdBlock site rule failed: "},
        {"a shortcut", [](WindowHarness& window) {
             window->updateShortcut("split-tab-left", "Ctrl+Shift+Alt+Left");
         },
         shortcutShown, "Could not write settings.json: No space left on device"},
        {"all shortcuts reset", [](WindowHarness& window) { window->resetAllShortcuts(); },
         shortcutShown, "Could not write settings.json: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with room on the disk, since the reset case first has to store an override.
        auto full = std::make_shared<bool>(false);
        std::shared_ptr<ShortcutService> shortcuts;
        // The callback fills the pointer declared above while the harness is being built, so both
        // that pointer and the flag have to be declared before the window.
        WindowHarness window({.throwingLibrary = true,
                              .customize = [&](BrowserViewModel::Parameters& parameters) {
                                  shortcuts = std::make_shared<ShortcutService>(
                                      std::make_unique<FullDiskShortcutRepository>(full),
                                      ShortcutCatalog::allShortcuts());
                                  parameters.shortcutService = shortcuts;
                              }});
        // Points the harness at the service the model really uses. Otherwise the shown shortcut
        // would be read from another service, which this window's changes never reach.
        window.shortcutService = shortcuts;
        // Resetting shows nothing unless there is something to reset: without this override the
        // text would be "default" both before and after. The names are compared as text, not as
        // pointers.
        if (std::string_view(c.name) == "all shortcuts reset") {
            window->updateShortcut("split-tab-left", "Ctrl+Shift+Alt+Left");
        }
        // Taken after the preparation and before anything fails, so this is the setting as it was
        // last stored.
        const std::string before = c.shown(window);
        *full = true;
        // Shortcuts and library settings are kept in different stores. Both now fail, so each row
        // meets the failure whichever one it writes to.
        window.throwingLibrary->setFails(true);
        c.change(window);
        EXPECT_EQ(window->statusMessage().rfind(c.said, 0), 0u) << window->statusMessage();
        // Lets the library answer again before the setting is read back, so that the comparison
        // shows what is stored and not a second failure.
        window.throwingLibrary->setFails(false);
        EXPECT_EQ(c.shown(window), before) << "the stored setting stays shown";
    }
}
