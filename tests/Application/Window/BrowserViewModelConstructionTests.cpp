/*
 * Checks what a window is made of and what it does before anyone uses it: where its state comes
 * from, which stores and search engines it takes, who saves it, and which tabs get a page engine.
 * Each test builds a harness with chosen options, and a `customize` callback changes the
 * constructor parameters just before the window is made. The fakes count loads, saves, seeds and
 * engines, so tests can show that something did not happen. Work queued at construction runs only
 * when a test settles the harness. The last tests follow engines as they are made on first display
 * and handed over to a second window that shares the registry.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Lists the tab identifiers in the order of `allTabs`, so a comparison covers both which tabs
// there are and their order, but ignores fields such as the loading flag that change when a window
// is made.
std::vector<UUID> tabIDs(const BrowserWindowState& state)
{
    std::vector<UUID> ids;
    for (const Tab& tab : state.allTabs()) {
        ids.push_back(tab.id);
    }
    return ids;
}

} // namespace

// With no state given, the window takes over the stored one, including its identifier, and reads
// the session exactly once.
TEST(BrowserViewModelConstruction, WithoutAStateTheWindowIsTheSessionsFirstWindow)
{
    BrowserWindowState stored = WindowHarness::windowWithGroups(2, 2);
    WindowHarness window({.storedWorkspace = BrowserWorkspace{UUID(), {stored}}});

    EXPECT_EQ(window->id(), stored.id);
    EXPECT_EQ(tabIDs(window->windowState()), tabIDs(stored));
    EXPECT_EQ(window.sessionStore->loadCount, 1);
}

TEST(BrowserViewModelConstruction, WithoutAStateOrSessionTheWindowHoldsOneHomepageTab)
{
    WindowHarness window;

    ASSERT_EQ(window->windowState().allTabs().size(), 1u);
    EXPECT_EQ(window.focusedTab().url->absoluteString(), "https://home.test/");
}

// A given state takes precedence over the session, so the store's load count has to stay at 0.
TEST(BrowserViewModelConstruction, AGivenStateIsUsedAndTheSessionIsNeverRead)
{
    BrowserWindowState given = WindowHarness::windowWithGroups(1, 3);
    WindowHarness window({.windowState = given});

    // The shown tab's page starts loading as the window is made.
    BrowserWindowState expected = given;
    expected.groups[0].tabs[0].isLoading = true;
    EXPECT_EQ(window->windowState(), expected);
    EXPECT_EQ(window.sessionStore->loadCount, 0);
}

TEST(BrowserViewModelConstruction, ANewWindowShowsItsInitialState)
{
    WindowHarness window({.windowState = WindowHarness::windowWithGroups(2, 2)});
    // Reading through a const reference limits the test to const accessors, so the checks
    // themselves can't change what they look at.
    const BrowserViewModel& model = *window;

    EXPECT_EQ(model.statusMessage(), "Ready");
    EXPECT_FALSE(model.isCommandPalettePresented());
    EXPECT_EQ(model.commandQuery(), "");
    EXPECT_TRUE(model.showsCommandPaletteQuickActions());
    // -1 stands for no highlighted suggestion; 0 would already be the first one.
    EXPECT_EQ(model.highlightedSuggestionIndex(), -1);
    EXPECT_FALSE(model.activePanel());
    EXPECT_FALSE(model.activeRightPanel());
    EXPECT_EQ(model.selectedSettingsSection(), BrowserSettingsSection::general);
    EXPECT_TRUE(model.terminalTabs().empty());
    EXPECT_FALSE(model.currentPermissionPrompt());
    EXPECT_FALSE(model.currentPasswordSavePrompt());
    EXPECT_FALSE(model.currentCaptchaInterventionPrompt());
    EXPECT_TRUE(model.isAdBlockEnabled());
    EXPECT_EQ(model.paletteMode(), CommandPaletteMode::search);
    EXPECT_TRUE(model.recentlyClosedTabs().empty());
}

TEST(BrowserViewModelConstruction, EveryTargetStartsAtThePageAndNoRestorationIsRequested)
{
    WindowHarness window({.windowState = WindowHarness::windowWithGroups(2, 2)});
    const Tab focused = window.focusedTab();

    EXPECT_EQ(window->activeFocusTarget(), BrowserFocusTarget::page());
    EXPECT_EQ(window->windowFocusTarget(), BrowserFocusTarget::page());
    EXPECT_EQ(window->rememberedFocusTarget(focused.id), BrowserFocusTarget::page());
    // Two groups but a single entry: a group gets its record only when a focus is recorded for it,
    // not simply because it exists.
    EXPECT_EQ(window->groupFocusTargets().size(), 1u);
    EXPECT_EQ(window->focusRestorationRequest(), BrowserFocusRestorationRequest{});
    EXPECT_EQ(window->focusRestorationGeneration(), 0);
}

// Goes through three kinds of window. An ordinary one with a library has every store; a private
// one with a library lacks the exemption and download stores but keeps the others; one without a
// library has none.
TEST(BrowserViewModelConstruction, APrivateWindowHasNoExemptionOrDownloadStore)
{
    struct Case {
        bool isPrivate;
        bool withLibrary;
        bool hasPrivateOnlyStores;
        bool hasSharedStores;
    };
    for (const Case& c : std::vector<Case>{
             {false, true, true, true}, {true, true, false, true}, {false, false, false, false}}) {
        WindowHarness window({.isPrivate = c.isPrivate, .withLibrary = c.withLibrary});
        const BrowserViewModel& model = *window;
        EXPECT_EQ(model.windowState().isPrivate, c.isPrivate);
        EXPECT_EQ(model.hasLibrary(), c.withLibrary);
        EXPECT_EQ(bool(model.adBlockExemptionStore()), c.hasPrivateOnlyStores);
        EXPECT_EQ(bool(model.downloadStore()), c.hasPrivateOnlyStores);
        // Converting each store to bool reduces the check to whether it is present, so stores of
        // different types fit in one loop.
        for (bool present : {bool(model.historyReader()), bool(model.historyRecorder()),
                             bool(model.historyLister()), bool(model.bookmarkStore()),
                             bool(model.searchEngineStore()), bool(model.credentialStore())}) {
            EXPECT_EQ(present, c.hasSharedStores) << c.isPrivate << c.withLibrary;
        }
    }
}

namespace {

// A search-engine store answering a fixed list.
class FixedSearchEngineStore final : public SearchEngineStoring {
public:
    explicit FixedSearchEngineStore(std::vector<SearchEngine> engines)
        : engines_(std::move(engines))
    {
    }
    // Ignores the seed on purpose of the tests: an empty list stays empty, which lets a case show
    // the window falling back to its given engines.
    void seedDefaultsIfNeeded(const std::vector<SearchEngine>&) override {}
    std::vector<SearchEngine> all() override { return engines_; }
    void setDefault(const UUID&) override {}

private:
    std::vector<SearchEngine> engines_;
};

} // namespace

// The library's list wins only if it can be read and isn't empty; with no library, an empty store
// or a failing one, the window keeps the engines it was given.
TEST(BrowserViewModelConstruction, TheLibrarysSearchEnginesReplaceTheGivenOnesOnlyWhenItHasSome)
{
    const std::vector<SearchEngine> given{SearchEngine::defaults().front()};
    const std::vector<SearchEngine> stored{SearchEngine::defaults().back()};
    // If the two lists were equal, no case could tell which of them the window had used.
    ASSERT_NE(given, stored);
    struct Case {
        const char* name;
        bool withLibrary;
        std::vector<SearchEngine> inStore;
        bool storeFails;
        std::vector<SearchEngine> expected;
    };
    for (const Case& c : std::vector<Case>{{"no library", false, stored, false, given},
                                           {"stored list", true, stored, false, stored},
                                           {"empty store", true, {}, false, given},
                                           {"failing store", true, stored, true, given}}) {
        // Stays null when there is no library, which is how the check on the seed count below
        // knows to skip that case.
        std::shared_ptr<ThrowingSearchEngineStore> store;
        // The callback runs while the harness is being built, so the replaced store is in place
        // before the window first reads it. Its captures by reference are still alive at that
        // point.
        WindowHarness window({.withLibrary = c.withLibrary,
                              .searchEngines = given,
                              .customize = [&](BrowserViewModel::Parameters& parameters) {
                                  if (!parameters.libraryStores) {
                                      return;
                                  }
                                  store = std::make_shared<ThrowingSearchEngineStore>(
                                      std::make_shared<FixedSearchEngineStore>(c.inStore));
                                  store->fails = c.storeFails;
                                  parameters.libraryStores->searchEngineStore = store;
                              }});
        EXPECT_EQ(window->searchEngines(), c.expected) << c.name;
        if (store) {
            // Seeding is tried once in every case with a library, the failing store included, so
            // an error there must not stop the window from being made.
            EXPECT_EQ(store->seedCount, 1) << c.name;
        }
    }
}

// An engine whose template is no web address (a row of the library, or an engine the
// window is given) is refused with a message naming it, so Return in the palette, a
// keyword and a search suggestion never run or open what it names.
TEST(BrowserViewModelConstruction, EnginesWhoseTemplateIsNoWebAddressAreRefused)
{
    // Uses the same template for searching and for suggestions, so an engine with a refused
    // address has no usable one in either place.
    const auto engine = [](const char* name, const char* keyword, const char* searchTemplate,
                           bool isDefault) {
        SearchEngine made;
        made.name = name;
        made.keyword = keyword;
        made.searchURLTemplate = searchTemplate;
        made.suggestURLTemplate = searchTemplate;
        made.isDefault = isDefault;
        return made;
    };
    // The refused engine is also the one flagged as default, so the window has to choose another
    // default and can't just drop an entry from the list.
    const SearchEngine script =
        engine("Evil", "evil", "javascript:document.title='PWNED'//{query}", true);
    const SearchEngine dataPage = engine("Page", "page", "data:text/html,{query}", false);
    const SearchEngine good = engine("Good", "good", "https://good.example/?q={query}", false);
    struct Case {
        const char* name;
        bool fromTheLibrary;
    };
    for (const Case& c : {Case{"from the library", true}, Case{"given to the window", false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<SearchEngine> engines{script, good, dataPage};
        // Only one source holds the mixed list at a time: either the library's store, with the
        // usual defaults given to the window, or the window's own parameter.
        WindowHarness window({.searchEngines = c.fromTheLibrary ? SearchEngine::defaults() : engines,
                              .customize = [&](BrowserViewModel::Parameters& parameters) {
                                  if (c.fromTheLibrary) {
                                      parameters.libraryStores->searchEngineStore =
                                          std::make_shared<FixedSearchEngineStore>(engines);
                                  }
                              }});
        // (A fresh library seeded with the given engines flags its first one the default.)
        std::vector<std::string> names;
        for (const SearchEngine& kept : window->searchEngines()) {
            names.push_back(kept.name);
        }
        EXPECT_EQ(names, std::vector<std::string>{"Good"});
        // The engine that is left was not flagged as default, yet it has to take over that role.
        EXPECT_EQ(window->defaultSearchEngine().searchURLTemplate, good.searchURLTemplate);
        // Read once the start has settled (the content blocker installed), as a person
        // reads it.
        window.settle();
        ASSERT_FALSE(window.profile->installs.empty());
        // Reports the content-rule install as finished without an error, so that the notice read
        // next is about the engines.
        window.profile->installs.front().completion(std::nullopt);
        const std::string said = window->startNotice().value_or("");
        for (const char* words : {"Evil", "Page", "http"}) {
            EXPECT_NE(said.find(words), std::string::npos) << said;
        }

        // Covers the default engine and both refused keywords. Whatever the palette makes of the
        // text, the focused tab must end at an https address.
        for (const char* typed : {"hello", "evil hello", "page hello"}) {
            SCOPED_TRACE(typed);
            window->openCommandPalette(CommandPaletteMode::search);
            window->updateCommandQuery(typed);
            window->navigateFromCommandQuery(false, false);
            window.settle();
            const auto url = window.focusedTab().url;
            ASSERT_TRUE(url);
            EXPECT_TRUE(url->scheme() == "https") << url->absoluteString();
        }
    }
}

// The store starts empty, receives the given engines, and from then on holds the same list as the
// window.
TEST(BrowserViewModelConstruction, AFreshLibraryIsSeededWithTheGivenEngines)
{
    WindowHarness window;
    ASSERT_EQ(window->searchEngines().size(), SearchEngine::defaults().size());
    EXPECT_EQ(window->searchEngineStore()->all(), window->searchEngines());
}

// Passes a registry and a different profile together. The registry's profile must win, so the
// other one makes no engine and the page is loaded through the harness's profile.
TEST(BrowserViewModelConstruction, AGivenRegistryBringsItsOwnProfile)
{
    auto otherProfile = std::make_shared<FakeBrowserProfile>();
    WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.profile = otherProfile;
    }});

    EXPECT_EQ(window->profile(), window.registry->profile());
    EXPECT_EQ(otherProfile->engineCount(), 0u);
    EXPECT_EQ(window.profile->engineCount(), 1u);
}

// With only a profile given, the window makes its own registry over it, and that profile makes the
// engine for the shown tab.
TEST(BrowserViewModelConstruction, WithoutARegistryTheWindowMakesOneOverTheGivenProfile)
{
    auto ownProfile = std::make_shared<FakeBrowserProfile>();
    WindowHarness window({.customize = [&](BrowserViewModel::Parameters& parameters) {
        parameters.tabRegistry = nullptr;
        parameters.profile = ownProfile;
    }});

    EXPECT_NE(window->sharedTabRegistry(), window.registry);
    EXPECT_EQ(window->profile(), ownProfile);
    EXPECT_EQ(ownProfile->engineCount(), 1u);
    // Compares addresses: download actions are handled by the registry object itself, not by a
    // copy or a separate object.
    EXPECT_EQ(&window->downloadActions(), window->sharedTabRegistry().get());
}

// Takes one required part away at a time and expects construction to throw
// `std::invalid_argument`.
TEST(BrowserViewModelConstruction, AMissingRequiredCollaboratorIsRefused)
{
    const std::vector<std::function<void(BrowserViewModel::Parameters&)>> removals{
        [](auto& p) { p.sessionService = nullptr; },
        [](auto& p) { p.commandBus = nullptr; },
        [](auto& p) { p.scheduler = nullptr; },
        [](auto& p) { p.clock = nullptr; },
        [](auto& p) {
            // Both have to go, because a profile alone is enough for the window to make a
            // registry.
            p.tabRegistry = nullptr;
            p.profile = nullptr;
        },
    };
    WindowHarness window;
    for (const auto& remove : removals) {
        // A new set of parameters for each removal, so exactly one requirement is missing every
        // time and an earlier removal can't be the cause of the exception.
        BrowserViewModel::Parameters parameters = window.parameters();
        remove(parameters);
        EXPECT_THROW(BrowserViewModel::create(parameters), std::invalid_argument);
    }
}

// Filling goes to the engine that the tab already has. For an identifier without a tab nothing is
// filled, and no engine is made in order to try.
TEST(BrowserViewModelConstruction, TheDefaultFillerFillsThroughTheTabsExistingEngineOnly)
{
    WindowHarness window;
    const Tab focused = window.focusedTab();
    const PasswordCredential credential{UUID(), "https://home.test", "ada", Date{}, Date{}};

    // The capital letters in the origin show that it is handed on unchanged; the credential's own
    // origin is in lower case.
    window->passwordAutofillInjector()->inject(credential, "secret", focused.id,
                                               "https://HOME.test");
    window->passwordAutofillInjector()->inject(credential, "secret", UUID(), "https://home.test");

    // The engine is given the form's origin, which it compares with its page's.
    EXPECT_TRUE(window.engine(focused.id)->wasCalled("autofill ada https://HOME.test"));
    // Still the single engine of the shown tab, so the request for the unknown identifier made
    // none.
    EXPECT_EQ(window.profile->engineCount(), 1u);
}

// --- Saving

TEST(BrowserViewModelConstruction, PersistingSavesOnlyThroughTheCoordinatorOrWhenBuiltTo)
{
    struct Case {
        bool withCoordinator;
        bool persistsSession;
        int sessionWrites;
        std::size_t coordinatorNotes;
    };
    for (const Case& c :
         std::vector<Case>{{false, false, 0, 0}, {false, true, 1, 0}, {true, true, 0, 1}}) {
        WindowHarness window({.windowState = WindowHarness::windowWithGroups(1, 1),
                              .withCoordinator = c.withCoordinator,
                              .persistsSession = c.persistsSession});
        EXPECT_EQ(window.sessionStore->saveCount, 0) << "construction saves nothing";

        window->persistSession();
        EXPECT_EQ(window.sessionStore->saveCount, c.sessionWrites);
        EXPECT_EQ(window.coordinator->count("noteWindowStateChanged " + window->id().uuidString()),
                  c.coordinatorNotes);
        if (c.sessionWrites) {
            EXPECT_EQ(window.sessionStore->workspace->windows.front().id, window->id());
        }
    }
}

// The store counts the attempt and then fails. The window swallows the error, so callers of
// `persistSession` need no handling of their own.
TEST(BrowserViewModelConstruction, AFailedSaveIsDropped)
{
    WindowHarness window({.persistsSession = true});
    window.sessionStore->failsToSave = true;
    EXPECT_NO_THROW(window->persistSession());
    EXPECT_EQ(window.sessionStore->saveCount, 1);
}

// --- The ad-block task

TEST(BrowserViewModelConstruction, TheStartTaskWaitsForTheMainLoopAndDoesNotKeepTheWindow)
{
    WindowHarness window;
    // Construction queues one task and runs nothing of it, so the work begins only when the main
    // loop turns.
    EXPECT_EQ(window.scheduler->pendingCount(), 1u);

    std::weak_ptr<BrowserViewModel> watch = window.model;
    window.model.reset();
    // The queued task must not own the window. Settling afterwards runs it with the window gone,
    // which has to pass without an exception.
    EXPECT_TRUE(watch.expired());
    EXPECT_NO_THROW(window.settle());
}

// --- Engines: only what a pane shows is loaded

TEST(BrowserViewModelConstruction, RestoringManyTabsMakesEnginesOnlyForTheTabsThePanesShow)
{
    const BrowserWindowState state = WindowHarness::windowWithGroups(4, 20);
    WindowHarness window({.windowState = state});

    EXPECT_EQ(window.profile->engineCount(), 4u);
    EXPECT_EQ(window.registry->controllerCount(), 4u);
    for (const TabGroup& group : state.groups) {
        // An assertion, because the next line dereferences the engine and would crash on a null
        // one.
        ASSERT_NE(window.engine(*group.activeTabID), nullptr);
        EXPECT_TRUE(window.engine(*group.activeTabID)->tab().isLoading);
        EXPECT_EQ(window.engine(group.tabs.back().id), nullptr);
    }
}

// Looks up a background tab's engine without creating it, then brings the tab forward and finds
// the engine made and its page loading.
TEST(BrowserViewModelConstruction, ATabGetsItsEngineTheFirstTimeItIsShown)
{
    const BrowserWindowState state = WindowHarness::windowWithGroups(2, 3);
    WindowHarness window({.windowState = state});
    const Tab background = state.groups[1].tabs[2];
    ASSERT_EQ(window.engine(background.id), nullptr);
    ASSERT_EQ(window->engine(background.id), nullptr) << "asking must not make one";

    // A page going fullscreen selects its tab; here the report names a tab never shown.
    window->tabControllerDidChangeElementFullscreen(background.id, true);

    EXPECT_EQ(window.focusedTab().id, background.id);
    ASSERT_NE(window.engine(background.id), nullptr);
    EXPECT_TRUE(window.engine(background.id)->wasCalled("load https://g1-t2.test/"));
    // The two tabs shown at the start have an engine each, and the third belongs to the tab just
    // brought forward.
    EXPECT_EQ(window.profile->engineCount(), 3u);
}

// Engines live in the shared registry, and their reports go to one window at a time. A second
// window over the same tabs takes over all existing engines, also that of a tab it doesn't show.
TEST(BrowserViewModelConstruction, ASecondWindowOverTabsWithEnginesRebindsThemAll)
{
    const BrowserWindowState state = WindowHarness::windowWithGroups(2, 3);
    WindowHarness first({.windowState = state});
    const Tab background = state.groups[0].tabs[1];
    first->tabControllerDidChangeElementFullscreen(background.id, true); // now it has an engine
    // Leaving fullscreen clears the first window's record, so the later check that it has none
    // isn't spoiled by this preparation.
    first->tabControllerDidChangeElementFullscreen(background.id, false);
    const std::size_t enginesBefore = first.profile->engineCount();
    // Two engines from the shown tabs and one from the background tab; the second window must not
    // add to them.
    ASSERT_EQ(enginesBefore, 3u);

    WindowHarness second({.windowState = state, .tabRegistry = first.registry});

    EXPECT_EQ(first.profile->engineCount(), enginesBefore);
    // Includes the background tab's engine, which a handover limited to the tabs on screen would
    // leave reporting to the first window.
    for (const auto& engine : first.profile->madeEngines) {
        // The page's report reaches the second window, not the first.
        engine->reportElementFullscreen(true);
        first.settle();
        EXPECT_EQ(second->elementFullscreenTabID(), engine->tab().id);
        EXPECT_EQ(first->elementFullscreenTabID(), std::nullopt);
    }
}
