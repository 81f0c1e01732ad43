/*
 * Checks how the browser's coordinator restores windows, presents them, moves focus, closes them,
 * shifts tabs between them and writes the session. Each test builds a harness around a real
 * coordinator and recording fakes: the arrow on the harness reaches the coordinator, the dot
 * reaches the fakes and helpers. A test acts on the coordinator or a window's model, then compares
 * the window list, the engines in the registries and what the session store received. Work that is
 * posted or on a timer does not happen by itself: a test has to settle the harness or advance its
 * scheduler, and many checks rest on what is true before and after that step.
 */
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "Support/AppPaths.hpp"
#include "TestSupport/CoordinatorHarness.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// For addresses written out in the tests: the parse result is used unchecked, so the text must be
// a valid address.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

BrowserWindowState windowState(int groups, int tabsPerGroup, bool isPrivate = false)
{
    return WindowHarness::windowWithGroups(groups, tabsPerGroup, isPrivate);
}

BrowserWorkspace workspaceOf(std::vector<BrowserWindowState> windows)
{
    return BrowserWorkspace{UUID(), std::move(windows)};
}

// Keeps the order in which the window lists its tabs, so comparing two of these vectors checks the
// order as well as which tabs there are.
std::vector<UUID> tabIDs(const BrowserWindowState& state)
{
    std::vector<UUID> ids;
    for (const Tab& tab : state.allTabs()) {
        ids.push_back(tab.id);
    }
    return ids;
}

std::vector<UUID> idsOf(const std::vector<Tab>& tabs)
{
    std::vector<UUID> ids;
    for (const Tab& tab : tabs) {
        ids.push_back(tab.id);
    }
    return ids;
}

// The window must hold at least one tab, since the first element is taken without looking.
UUID firstTabID(const std::shared_ptr<BrowserViewModel>& model)
{
    return model->windowState().allTabs().front().id;
}

// The start settles as a person sees it: posted work runs and every content blocker
// asked for is installed.
void settleStart(const CoordinatorHarness& app)
{
    // This first turn runs the start's posted work, which is what asks for the content blockers;
    // before it there may be no install to answer.
    app.settle();
    // Only the normal profiles are answered here. A test that needs a private profile's install
    // finished has to complete it itself.
    for (const auto& profile : app.profiles(false)) {
        for (auto& install : profile->installs) {
            // Taking the completion out before calling it means each install is answered once,
            // even when this helper runs again after another window opens. The empty value it is
            // called with reports no error.
            if (auto completion = std::exchange(install.completion, nullptr)) {
                completion(std::nullopt);
            }
        }
    }
    // The completions may post work of their own, so a second turn is needed before a test reads
    // the window's messages.
    app.settle();
}

// Every window gets a connection to one library file, as the browser's windows do.
class LibraryWindowServices final : public WindowServicesFactory {
public:
    explicit LibraryWindowServices(const std::filesystem::path& file)
        : store_(std::make_shared<SQLiteDatabase>(file.string()))
    {
    }
    // Takes the fakes for everything but the library stores, which come from the one real
    // database. What a test writes there before the start is therefore what the windows read.
    WindowServices makeWindowServices() override
    {
        WindowServices services = fakes_.makeWindowServices();
        services.libraryStores = store_.libraryStores();
        return services;
    }
    // Lets a test put search engines in the library. That has to happen before the harness is
    // built, because the first window is made together with it.
    SearchEngineStoring& searchEngines() { return *store_.libraryStores().searchEngineStore; }

private:
    FakeWindowServices fakes_;
    BrowserDataStore store_;
};

// A key press with Control held and no other modifier set.
KeyEvent chord(const std::string& key)
{
    KeyEvent event;
    event.type = KeyEvent::Type::keyDown;
    event.key = key;
    event.control = true;
    return event;
}

} // namespace

// ---------------------------------------------------------------------------
// Restore
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorRestore, AnEmptyStoreGivesOneHomepageWindowThatIsFocusedAndPrimary)
{
    CoordinatorHarness app;

    // With nothing stored there is no window to restore, so the coordinator makes one itself. The
    // tab's title is the host of the harness's homepage, as no page has loaded to give it another
    // one.
    ASSERT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->focusedWindow(), app.window(0));
    EXPECT_EQ(app->primaryWindow(), app.window(0));
    EXPECT_TRUE(app->persistsWorkspace());
    const auto tabs = app.window(0)->windowState().allTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].title, "home.test");
    EXPECT_EQ(app.sessionStore->saveCount, 0) << "construction writes nothing";
}

// A private profile is made on first need, not at the start. The profile count is read again after
// asking for the private registry, to show that merely reading the registry does not make a
// further profile.
TEST(BrowserAppCoordinatorRestore, AStartWithoutPrivateWindowsMakesNoPrivateProfile)
{
    CoordinatorHarness app;
    app.settle();
    ASSERT_EQ(app.madeProfiles.size(), 1u) << "the normal profile only";
    EXPECT_FALSE(app.madeProfiles[0]->isPrivate());

    // The first private window makes it, and keeps using it.
    auto model = app->openPrivateWindow(false);
    ASSERT_EQ(app.madeProfiles.size(), 2u);
    EXPECT_TRUE(app.madeProfiles[1]->isPrivate());
    EXPECT_EQ(&model->tabRegistry(), app->privateTabRegistry().get());
    EXPECT_EQ(app.madeProfiles.size(), 2u);
}

TEST(BrowserAppCoordinatorRestore, PrivateWindowsOfTheSavedWorkspaceAreLeftOut)
{
    // The private window sits between the two normal ones, so leaving it out moves the last from
    // position 2 to position 1. Checking its tabs at that position shows that the states were not
    // mixed up on the way.
    BrowserWindowState first = windowState(1, 2);
    BrowserWindowState secret = windowState(1, 1, true);
    BrowserWindowState second = windowState(2, 1);
    CoordinatorHarness app({.storedWorkspace = workspaceOf({first, secret, second})});

    EXPECT_EQ(app.windowIDs(), (std::vector<UUID>{first.id, second.id}));
    EXPECT_EQ(app->focusedWindowID(), first.id);
    EXPECT_EQ(app->primaryWindowID(), first.id);
    EXPECT_EQ(tabIDs(app.window(1)->windowState()), tabIDs(second));
}

// Once the private window is left out nothing remains, and the start falls back to the same
// default window as an empty store. The expectations spell out that default in full, so a change
// to any of these starting values has to be made here too.
TEST(BrowserAppCoordinatorRestore, OnlyPrivateWindowsGiveTheDefaultWindow)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 3, true)})});

    ASSERT_EQ(app->windows().size(), 1u);
    const BrowserWindowState& state = app.window(0)->windowState();
    ASSERT_EQ(state.groups.size(), 1u);
    const TabGroup& group = state.groups[0];
    ASSERT_EQ(group.tabs.size(), 1u);
    EXPECT_EQ(group.tabs[0].url, url("https://home.test/"));
    EXPECT_EQ(group.tabs[0].title, "home.test");
    EXPECT_EQ(group.tabs[0].lastVisited, app.clock->now());
    EXPECT_EQ(group.tabs[0].securityState, SecurityState::unknown);
    EXPECT_EQ(group.activeTabID, group.tabs[0].id);
    // The only group has the whole width, hence a share of 1.
    EXPECT_DOUBLE_EQ(group.splitRatio, 1.0);
    EXPECT_EQ(state.activeThemeID, "dark");
    EXPECT_EQ(state.tabPlacement, BrowserTabPlacement::vertical);
    EXPECT_EQ(state.viewMode, ViewMode::standard);
    EXPECT_DOUBLE_EQ(state.leftSidebarWidth, 280);
    EXPECT_DOUBLE_EQ(state.rightPanelWidth, 360);
    EXPECT_FALSE(state.isPrivate);
    EXPECT_FALSE(state.isLeftSidebarCollapsed);
    EXPECT_FALSE(state.isRightPanelCollapsed);
}

// With three empty groups, index 1 is kept, 7 comes down to the last group, 2, and -4 goes up to
// 0. The homepage tab is put in that group and made its active tab; the total of one tab shows
// that the other two groups stay empty.
TEST(BrowserAppCoordinatorRestore, AWindowWithoutTabsGetsAHomepageTabInItsClampedFocusedGroup)
{
    struct Case {
        std::int64_t focusedGroupIndex;
        std::int64_t expectedGroup;
    };
    for (const Case& c : {Case{1, 1}, Case{7, 2}, Case{-4, 0}}) {
        SCOPED_TRACE(c.focusedGroupIndex);
        BrowserWindowState empty;
        empty.groups = {TabGroup(), TabGroup(), TabGroup()};
        empty.focusedGroupIndex = c.focusedGroupIndex;

        BrowserWindowState restored =
            BrowserAppCoordinator::restoredWindowState(empty, url("https://home.test/"), Date::fromSecondsSince1970(5));

        ASSERT_EQ(restored.groups.size(), 3u);
        EXPECT_EQ(restored.focusedGroupIndex, c.expectedGroup);
        const TabGroup& group = restored.groups[c.expectedGroup];
        ASSERT_EQ(group.tabs.size(), 1u);
        EXPECT_EQ(group.activeTabID, group.tabs[0].id);
        EXPECT_EQ(restored.allTabs().size(), 1u);
    }
}

// Index 9 is out of range for two groups. The expected state is a copy that went through focus
// normalization alone, so the comparison would also catch a homepage tab added to a window that
// already has tabs, or a visit time that was changed.
TEST(BrowserAppCoordinatorRestore, AWindowWithTabsIsOnlyNormalized)
{
    BrowserWindowState state = windowState(2, 2);
    state.focusedGroupIndex = 9;
    BrowserWindowState expected = state;
    expected.normalizeFocus();

    EXPECT_EQ(BrowserAppCoordinator::restoredWindowState(state, url("https://home.test/"), Date::fromSecondsSince1970(5)),
              expected);
}

// The two pairs fail in different ways. -1 and 2 add up to 1, so a look at the sum alone would
// accept them; 1e308 twice overflows a double to infinity, and dividing by that would leave both
// groups with no width. Either way both ratios are replaced, giving each of the two groups 0.5.
TEST(BrowserAppCoordinatorRestore, SplitRatiosNoWindowCouldDrawBecomeEqualShares)
{
    for (const std::vector<double>& stored : {std::vector<double>{-1, 2}, std::vector<double>{1e308, 1e308}}) {
        BrowserWindowState state = windowState(2, 1);
        state.groups[0].splitRatio = stored[0];
        state.groups[1].splitRatio = stored[1];
        const BrowserWindowState restored =
            BrowserAppCoordinator::restoredWindowState(state, url("https://home.test/"), Date::fromSecondsSince1970(5));
        EXPECT_EQ(restored.groups[0].splitRatio, 0.5) << stored[0];
        EXPECT_EQ(restored.groups[1].splitRatio, 0.5) << stored[1];
    }
}

// A blank address has no host to take a title from, so the fixed title is used instead.
TEST(BrowserAppCoordinatorRestore, AHomepageWithoutHostTitlesTabsNewTab)
{
    CoordinatorHarness app({.homepage = "about:blank"});
    EXPECT_EQ(app.window(0)->windowState().allTabs().front().title, "New Tab");
}

// What of the session file could not be read is said once, in the first window, with
// where the file was kept; a session file that is a folder is said the same way, since
// nothing of the run can be saved over it.
TEST(BrowserAppCoordinatorRestore, TheFirstWindowSaysOnceWhatOfTheSessionCouldNotBeRead)
{
    // Builds the JSON of a readable window with the real encoder, so each case below spoils one
    // known spot and leaves the rest readable.
    const auto goodWindow = [] {
        return toJSON(WindowHarness::windowWithGroups(1, 2, false), DateCoding::iso8601);
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> make;
        // Words the message holds, the kept copy's name aside; none: no message.
        std::vector<std::string> says;
        // True when the damaged file was set aside and the message must give the copy's path. When
        // false and a message is expected, it must give the path of the session file itself.
        bool namesTheCopy;
    };
    // The returned function keeps its own copy of the bytes, because it is called long after the
    // string given here is gone.
    const auto write = [](std::string bytes) {
        return [bytes](const std::filesystem::path& file) { tavrin::testing::writeFile(file, bytes); };
    };
    const Case cases[] = {
        {"a group that cannot be read",
         [&](const auto& file) {
             Json spoiled = goodWindow();
             // An object stands where the list of tabs belongs, so this group cannot be decoded
             // while the window beside it can.
             spoiled["groups"][0]["tabs"] = Json::object();
             tavrin::testing::writeFile(
                 file, Json{{"id", UUID().uuidString()}, {"windows", {goodWindow(), spoiled}}}.dump());
         },
         {"Part of the saved session could not be read"}, true},
        {"an unknown view mode",
         [&](const auto& file) {
             Json spoiled = goodWindow();
             // The type is right but the value is not one the browser knows. The spoiled window
             // comes first here and second in the case above, so the position of the damage is
             // varied as well.
             spoiled["viewMode"] = "compact";
             tavrin::testing::writeFile(
                 file, Json{{"id", UUID().uuidString()}, {"windows", {spoiled, goodWindow()}}}.dump());
         },
         {"Part of the saved session could not be read"}, true},
        {"a file that is not JSON", write("{\"windows\": ["),
         {"Part of the saved session could not be read"}, true},
        {"a folder in the file's place",
         [](const auto& file) { std::filesystem::create_directory(file); },
         {"is a folder", "nothing of this session will be saved"}, false},
        {"an intact file",
         [&](const auto& file) {
             tavrin::testing::writeFile(
                 file, Json{{"id", UUID().uuidString()}, {"windows", {goodWindow(), goodWindow()}}}.dump());
         },
         {}, false},
        {"no file", [](const auto&) {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const auto file = folder / "session.json";
        // The file has to be in place before the harness is built, since the session is loaded
        // during construction.
        c.make(file);
        // The test keeps its own hold on the store, so that it can ask it afterwards where the
        // damaged file was copied.
        auto store = std::make_shared<JSONFileSessionStore>(file);
        CoordinatorHarness app({.customize = [&](BrowserAppCoordinator::Parameters& parameters) {
            parameters.sessionService = std::make_shared<SessionService>(store);
        }});
        // Read once the start has settled, as a person reads it.
        settleStart(app);
        // A missing notice is turned into empty text, so the searches below fail with a readable
        // message instead of reading an absent value.
        const std::string said = app.window(0)->startNotice().value_or("");
        if (c.says.empty()) {
            EXPECT_EQ(app.window(0)->startNotice(), std::nullopt) << said;
        }
        for (const std::string& words : c.says) {
            EXPECT_NE(said.find(words), std::string::npos) << said;
        }
        if (c.namesTheCopy) {
            EXPECT_NE(said.find(store->corruptCopyURL().string()), std::string::npos) << said;
        } else if (!c.says.empty()) {
            EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        }
        // Starts at 1 because the first window is the one that speaks. Together with the window
        // opened afterwards this covers windows restored beside it and windows made later.
        for (std::size_t index = 1; index < app->windows().size(); ++index) {
            EXPECT_EQ(app.window(index)->startNotice(), std::nullopt) << "said once";
        }
        const auto later = app->openWindow(std::nullopt, false);
        settleStart(app);
        EXPECT_EQ(later->startNotice(), std::nullopt) << "said once";
        // The notice has a place of its own, so even the window that shows one must still have its
        // plain starting status.
        for (const auto& window : app->windows()) {
            EXPECT_EQ(window->statusMessage(), "Ready") << "the status is left to what happens";
        }
    }
}

// A start notice stands in a place of its own until the person dismisses it: read once the
// start has settled (the content blocker's own start says nothing), still there long after,
// while every reply of the window (Ctrl+D's, a toggle's) and every routine status shows at
// once in the status message instead of waiting behind it. Two notices join.
// Started while the agent token could not be written, the first window says why programs
// that read it from its file are refused; nothing is said when it was written.
TEST(BrowserAppCoordinatorRestore, TheFirstWindowSaysOnceWhyAgentsAreRefused)
{
    struct Case {
        const char* name;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"a full disk", "Could not write agent.token: No space left on device"},
        {"written", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto endpoint = std::make_shared<RecordingAgentEndpoint>();
        // Set before the harness is built, since the coordinator reads the problem while it
        // starts.
        endpoint->tokenProblem = c.problem;
        // Two windows are restored so that the second can be seen to stay silent.
        CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 1)}),
                                .customize = [&](BrowserAppCoordinator::Parameters& parameters) {
                                    parameters.agentEndpoint = endpoint;
                                }});
        settleStart(app);
        if (!c.problem) {
            EXPECT_EQ(app.window(0)->startNotice(), std::nullopt);
            continue;
        }
        // The message is three parts joined: a fixed opening, the endpoint's own reason word for
        // word, and a fixed ending about what follows from it.
        EXPECT_EQ(app.window(0)->startNotice(),
                  BrowserViewModel::agentTokenNotWrittenMessage + *c.problem +
                      BrowserViewModel::agentTokenNotWrittenAfterwards);
        EXPECT_EQ(app.window(1)->startNotice(), std::nullopt) << "said once";
        const auto later = app->openWindow(std::nullopt, false);
        settleStart(app);
        EXPECT_EQ(later->startNotice(), std::nullopt) << "said once";
    }
}

TEST(BrowserAppCoordinatorRestore, AStartNoticeStaysBesideTheStatusUntilDismissed)
{
    const auto goodWindow = [] {
        return toJSON(WindowHarness::windowWithGroups(1, 2, false), DateCoding::iso8601);
    };
    const auto spoiledWindow = [&](const auto& file) {
        Json spoiled = goodWindow();
        // A number where a name belongs, which makes the window unreadable by its type rather than
        // by an unknown word.
        spoiled["viewMode"] = 7;
        tavrin::testing::writeFile(file,
                                   Json{{"id", UUID().uuidString()}, {"windows", {spoiled}}}.dump());
    };
    const auto intactWindow = [&](const auto& file) {
        tavrin::testing::writeFile(
            file, Json{{"id", UUID().uuidString()}, {"windows", {goodWindow()}}}.dump());
    };
    // Its address template would run script instead of opening a search page, so the browser
    // refuses the engine and has something to say about it at the start.
    SearchEngine script;
    script.name = "Evil";
    script.keyword = "evil";
    script.searchURLTemplate = "javascript:alert(1)//{query}";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> make;
        // When set, the engine above is put in the library before the start. Combined with a
        // spoiled session file it gives two reasons for a notice at once, and both texts must then
        // be found in the one notice.
        bool storesAScriptEngine;
        // Words the notice holds; none: there is no notice.
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"a view mode of a later version", spoiledWindow, false,
         {"Part of the saved session could not be read"}},
        {"a folder in the file's place",
         [](const auto& file) { std::filesystem::create_directory(file); }, false,
         {"nothing of this session will be saved"}},
        {"a refused search engine", intactWindow, true, {"Search engine \"Evil\" not used"}},
        {"a damaged file and a refused search engine", spoiledWindow, true,
         {"Part of the saved session could not be read", "Search engine \"Evil\" not used"}},
        {"an intact file", intactWindow, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const auto file = folder / "session.json";
        c.make(file);
        auto store = std::make_shared<JSONFileSessionStore>(file);
        // The database lies in the case's own temporary folder, so bookmarks and engines of one
        // case are not there in the next. That matters for Ctrl+D, which adds or removes depending
        // on what is stored.
        auto services = std::make_shared<LibraryWindowServices>(folder / "Tavrin.sqlite");
        if (c.storesAScriptEngine) {
            services->searchEngines().seedDefaultsIfNeeded({script});
        }
        CoordinatorHarness app({.customize = [&](BrowserAppCoordinator::Parameters& parameters) {
            parameters.sessionService = std::make_shared<SessionService>(store);
            parameters.windowServices = services;
        }});
        const auto window = app.window(0);
        settleStart(app);
        // An unchanged status proves something only if the blocker really is on; with it off there
        // would have been no start to keep quiet about.
        ASSERT_TRUE(window->isAdBlockEnabled());
        EXPECT_EQ(window->statusMessage(), "Ready") << "the blocker's start is no news";
        if (c.says.empty()) {
            EXPECT_EQ(window->startNotice(), std::nullopt);
            continue;
        }
        // The trace names the moment, as the same check runs twice. Its fatal assertion ends only
        // this function, not the test around it.
        const auto noticeSays = [&](const char* when) {
            SCOPED_TRACE(when);
            ASSERT_TRUE(window->startNotice());
            for (const std::string& words : c.says) {
                EXPECT_NE(window->startNotice()->find(words), std::string::npos)
                    << *window->startNotice();
            }
        };
        noticeSays("once the start settled");
        const std::string notice = *window->startNotice();

        // The person's own action is answered at once (on the next turn, with no time
        // passing); the notice stays beside it.
        ASSERT_TRUE(window->handleKeyDownShortcut(chord("d")));
        // Runs the work that is due without moving the clock, so a reply that waited on a timer
        // would not have appeared yet.
        app.scheduler->runUntilIdle();
        EXPECT_EQ(window->statusMessage(), "Bookmarked");
        noticeSays("after Ctrl+D");
        // Switched off and on again to get a fresh install whose completion the test holds.
        // Calling that completion by hand is what brings the status about the enabled blocker.
        window->toggleAdBlock();
        EXPECT_EQ(window->statusMessage(), "AdBlock disabled");
        // A routine status (the blocker's compiled rules) takes the status, not the notice.
        window->toggleAdBlock();
        app.profiles(false).back()->installs.back().completion(std::nullopt);
        EXPECT_EQ(window->statusMessage(), "AdBlock enabled");
        // Long after, with nothing pressed, it is still there to be read.
        app.scheduler->advance(600);
        app.settle();
        // Compared with the whole text saved earlier, not just its key words, so a notice that was
        // rewritten or added to in the meantime would fail too.
        EXPECT_EQ(window->startNotice(), notice) << "no time takes it away";

        // Dismissed: it goes, and the status keeps what it said.
        window->dismissStartNotice();
        EXPECT_EQ(window->startNotice(), std::nullopt);
        EXPECT_EQ(window->statusMessage(), "AdBlock enabled");
        // The page was bookmarked by the first Ctrl+D, so the same keys now take the bookmark
        // away. The reply shows that the status still works once the notice is gone.
        ASSERT_TRUE(window->handleKeyDownShortcut(chord("d")));
        app.scheduler->runUntilIdle();
        EXPECT_EQ(window->statusMessage(), "Bookmark removed");
        EXPECT_EQ(window->startNotice(), std::nullopt) << "said once";
    }
}

// A home that cannot be written: the window works and keeps nothing, and its first window
// says so in words, with the folder and the system's reason.
TEST(BrowserAppCoordinatorRestore, WithoutAnApplicationFolderTheFirstWindowSaysNothingIsKeptAndWhy)
{
    // A plain file stands where the path needs a folder, so creating anything below it fails with
    // "not a directory". This works whatever rights the user running the test has, unlike a folder
    // made read-only.
    TemporaryDirectory root;
    tavrin::testing::writeFile(root / "file", "a file where a folder should be");
    const std::filesystem::path dataHome = root / "file" / "data";
    const char* before = std::getenv("XDG_DATA_HOME");
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // no longer be valid after setenv. An optional keeps "not set" apart from "set to empty text".
    const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

    std::string said;
    {
        // The harness lives in its own block, so the coordinator is gone before the variable is
        // put back. No session service is given, which makes the coordinator go to the application
        // folder by itself.
        CoordinatorHarness app({.givesSessionService = false});
        settleStart(app);
        said = app.window(0)->startNotice().value_or("");
        const auto later = app->openWindow(std::nullopt, false);
        settleStart(app);
        EXPECT_EQ(later->startNotice(), std::nullopt) << "said once";
    }
    // The environment belongs to the whole process, so tests that run later would otherwise look
    // for their data under a path that cannot exist.
    if (previous) {
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    AppPaths::applicationFolder(); // the folder is usable again: no reason is left to tell
    // The expected path is the folder inside the data home, not the data home itself. The reason
    // is compared with the system's own text for the error, so the check holds in whatever
    // language that text comes.
    EXPECT_NE(said.find((dataHome / "Tavrin").string()), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(ENOTDIR)), std::string::npos) << said;
    EXPECT_NE(said.find("nothing is kept between runs"), std::string::npos) << said;
}

// A state handed in directly is taken as it is, unlike a stored workspace, whose private windows
// are dropped. The window uses the private registry from the start, and the load count of zero
// shows that the store was not even read.
TEST(BrowserAppCoordinatorRestore, AnInitialPrivateStateIsKept)
{
    BrowserWindowState secret = windowState(1, 2, true);
    CoordinatorHarness app({.initialWindowState = secret});

    ASSERT_EQ(app->windows().size(), 1u);
    EXPECT_TRUE(app.window(0)->windowState().isPrivate);
    EXPECT_EQ(&app.window(0)->tabRegistry(), app->privateTabRegistry().get());
    EXPECT_EQ(app.sessionStore->loadCount, 0);
}

// An explicit flag decides whenever it is given. Without one, the workspace is written if a
// session service was given or if nothing at all was given; an initial workspace or state on its
// own turns writing off, since it did not come from the session.
TEST(BrowserAppCoordinatorRestore, WhetherTheWorkspaceIsWrittenFollowsWhatWasGiven)
{
    struct Case {
        const char* name;
        bool givesSession;
        bool givesWorkspace;
        bool givesState;
        std::optional<bool> flag;
        bool expected;
    };
    const std::vector<Case> cases{
        {"session service", true, true, false, std::nullopt, true},
        {"nothing given", false, false, false, std::nullopt, true},
        {"initial workspace alone", false, true, false, std::nullopt, false},
        {"initial state alone", false, false, true, std::nullopt, false},
        {"told to", false, true, false, true, true},
        {"told not to", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness app({
            .initialWorkspace =
                c.givesWorkspace ? std::optional(workspaceOf({windowState(1, 1)})) : std::nullopt,
            .initialWindowState = c.givesState ? std::optional(windowState(1, 1)) : std::nullopt,
            .givesSessionService = c.givesSession,
            .persistsWorkspace = c.flag,
        });
        EXPECT_EQ(app->persistsWorkspace(), c.expected);
    }
}

// Uses the real default session path, so the file is removed first and last. The first block goes
// through opening, closing, flushing and the timer without a file appearing. The second gives the
// same input plus the flag and does get a file, which shows that the path watched in the first
// block is the right one.
TEST(BrowserAppCoordinatorRestore, AnInitialWorkspaceWithoutSessionServiceWritesNoFile)
{
    const auto sessionFile = SessionService::defaultSessionURL();
    std::filesystem::remove(sessionFile);
    {
        CoordinatorHarness app(
            {.initialWorkspace = workspaceOf({windowState(1, 1)}), .givesSessionService = false});
        app->openWindow(std::nullopt, false);
        app->closeWindow(app.window(1)->id());
        app->flushWorkspace();
        app.settle();
        EXPECT_FALSE(std::filesystem::exists(sessionFile));
    }
    {
        CoordinatorHarness app({.initialWorkspace = workspaceOf({windowState(1, 1)}),
                                .givesSessionService = false,
                                .persistsWorkspace = true});
        app->flushWorkspace();
        EXPECT_TRUE(std::filesystem::exists(sessionFile));
    }
    std::filesystem::remove(sessionFile);
}

// The order is part of the check: restored windows are registered first, in their stored order,
// then those opened later. Private windows are registered like the others, and each model can find
// its way back to the coordinator.
TEST(BrowserAppCoordinatorRestore, EveryWindowIsRegisteredWithTheAgentEndpoint)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 1)})});
    auto opened = app->openPrivateWindow(false);

    EXPECT_EQ(app.agentEndpoint->registeredWindows,
              (std::vector<UUID>{app.window(0)->id(), app.window(1)->id(), opened->id()}));
    for (const auto& model : app->windows()) {
        EXPECT_EQ(model->appCoordinator(), app.coordinator);
    }
}

// A closed window's model is gone, and the agent endpoint forgets it then, whichever way
// it closed: nothing of it waits there for an agent's next request.
TEST(BrowserAppCoordinatorRestore, AClosedWindowIsForgottenByTheAgentEndpoint)
{
    // The same checks run over three routes: the coordinator's own close, a close reported after
    // the fact by the system, and a request that first asks the person.
    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&, const UUID&)> close;
    };
    const Case cases[] = {
        {"closed by the coordinator", [](CoordinatorHarness& app, const UUID& id) { app->closeWindow(id); }},
        {"closed by the window manager",
         [](CoordinatorHarness& app, const UUID& id) { app->noteWindowClosedFromSystem(id); }},
        {"closed after a question",
         [](CoordinatorHarness& app, const UUID& id) { app->requestCloseWindow(id, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness app(
            {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 1)})});
        // Lets the route that asks get its answer without a separate step. The two other routes do
        // not depend on it.
        app.confirmation.immediateAnswer = true;
        const UUID closed = app.window(0)->id();
        const UUID kept = app.window(1)->id();
        // A weak hold, because a shared one kept by the test would itself stop the model from
        // going away.
        std::weak_ptr<BrowserViewModel> model = app.window(0);
        c.close(app, closed);
        // The model is let go on a later turn, not inside the close, so it can be expected to be
        // gone only after this.
        app.settle();
        EXPECT_TRUE(model.expired());
        // An exact list rather than a search: the closed window is forgotten once, and the other
        // window is not in it.
        EXPECT_EQ(app.agentEndpoint->forgottenWindows, std::vector<UUID>{closed});
        EXPECT_NE(std::find(app.agentEndpoint->registeredWindows.begin(),
                            app.agentEndpoint->registeredWindows.end(), kept),
                  app.agentEndpoint->registeredWindows.end());
    }
}

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorPresentation,
     RestoredWindowsButThePrimaryArePresentedOnceAfterConstruction)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 1), windowState(1, 1)}),
         .automaticallyPresentsDetachedWindows = true});
    // The restored windows are presented from posted work, so whoever builds the coordinator gets
    // to finish first.
    EXPECT_TRUE(app.presenter->presented.empty()) << "nothing inside construction";

    // Opened and presented before the presentation task runs: not presented again.
    auto opened = app->openWindow(std::nullopt, true);
    app.settle();

    // The window opened by hand comes first, since it was presented at once. The posted work then
    // adds restored windows 1 and 2 in their order, and does not present the opened one a second
    // time.
    EXPECT_EQ(app.presenter->presented,
              (std::vector<UUID>{opened->id(), app.window(1)->id(), app.window(2)->id()}));
    for (const UUID& id : app.presenter->presented) {
        ASSERT_NE(app->presentationHandle(id), nullptr);
        EXPECT_NE(app->nativeWindow(id), nullptr);
    }
    // The coordinator leaves presenting the primary window to others, so it holds no handle for
    // it.
    EXPECT_EQ(app->presentationHandle(app.window(0)->id()), nullptr);
}

// The caller's choice wins where there is one; without it the coordinator's own setting counts. In
// all four combinations the new window takes the focus, even when it is not presented, while the
// primary mark stays on the first window.
TEST(BrowserAppCoordinatorPresentation, OpeningPresentsAsAskedElseAsTheCoordinatorDoes)
{
    struct Case {
        bool automatically;
        std::optional<bool> present;
        bool expected;
    };
    for (const Case& c : {Case{true, std::nullopt, true}, Case{false, std::nullopt, false},
                          Case{true, false, false}, Case{false, true, true}}) {
        CoordinatorHarness app({.automaticallyPresentsDetachedWindows = c.automatically});
        auto opened = app->openWindow(std::nullopt, c.present);
        EXPECT_EQ(app.presenter->presented.size(), c.expected ? 1u : 0u);
        EXPECT_EQ(app->focusedWindow(), opened);
        EXPECT_EQ(app->primaryWindow(), app.window(0));
    }
}

// Presenting can succeed without giving a native window. The entry then exists but is empty, which
// is different from having no entry: asking for the window gives null while asking for the entry
// gives true.
TEST(BrowserAppCoordinatorPresentation, AHandleWithoutWindowLeavesAnEmptyBox)
{
    CoordinatorHarness app;
    app.presenter->answersWithoutWindow = true;
    auto opened = app->openWindow(std::nullopt, true);

    EXPECT_NE(app->presentationHandle(opened->id()), nullptr);
    EXPECT_TRUE(app->hasNativeWindowEntry(opened->id()));
    EXPECT_EQ(app->nativeWindow(opened->id()), nullptr);
}

// Registration does not check the id against the open windows, so a native window can be stored
// under an id that no model has.
TEST(BrowserAppCoordinatorPresentation, RegisteringANativeWindowStoresItForAnyID)
{
    CoordinatorHarness app;
    auto native = std::make_shared<FakeNativeWindow>();
    const UUID stranger;
    app->registerNativeWindow(native, stranger);
    EXPECT_EQ(app->nativeWindow(stranger), native);
}

// ---------------------------------------------------------------------------
// Focus and primary marks
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorMarks, MarkingFocusFollowsKnownWindowsOnly)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 1)})});
    const int before = app.changeCount;

    // An id no window has neither moves the focus nor tells listeners of a change.
    app->markFocused(UUID());
    EXPECT_EQ(app->focusedWindow(), app.window(0));
    EXPECT_EQ(app.changeCount, before);

    app->markFocused(app.window(1)->id());
    EXPECT_EQ(app->focusedWindow(), app.window(1));
    EXPECT_EQ(app->primaryWindow(), app.window(0));
    // Moving the focus is announced once but does not count as a change of the workspace: nothing
    // is written and no write is waiting afterwards.
    EXPECT_EQ(app.changeCount, before + 1);
    EXPECT_EQ(app.sessionStore->saveCount, 0);
    EXPECT_FALSE(app->hasPendingWorkspaceWrite());
}

// Starts with the focus on the third window and the primary mark on the first. Closing the second
// touches neither mark. Closing the third sends the focus to the first window left, where the
// primary mark already is.
TEST(BrowserAppCoordinatorMarks, ClosingTheMarkedWindowMovesTheMarksToTheFirstRemaining)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf(
                                {windowState(1, 1), windowState(1, 1), windowState(1, 1)})});
    const UUID first = app.window(0)->id();
    const UUID second = app.window(1)->id();
    const UUID third = app.window(2)->id();
    app->markFocused(third);

    app->closeWindow(second); // neither focused nor primary
    EXPECT_EQ(app->focusedWindowID(), third);
    EXPECT_EQ(app->primaryWindowID(), first);

    app->closeWindow(third); // focused
    EXPECT_EQ(app->focusedWindowID(), first);
    EXPECT_EQ(app->primaryWindowID(), first);
}

TEST(BrowserAppCoordinatorMarks, AfterTheLastWindowBothMarksAreNoneAndTheWorkspaceIsStillWritten)
{
    CoordinatorHarness app;
    // The state is copied now because the window can no longer be asked once it is closed.
    const BrowserWindowState last = app.window(0)->windowState();
    app->closeWindow(app.window(0)->id());

    EXPECT_TRUE(app->windows().empty());
    EXPECT_EQ(app->focusedWindowID(), std::nullopt);
    EXPECT_EQ(app->primaryWindowID(), std::nullopt);
    EXPECT_EQ(app->focusedWindow(), nullptr);
    // The close writes by itself, without a flush or a turn of the loop. The store must receive
    // the closed window rather than an empty list, or the next start would have nothing to
    // restore.
    EXPECT_EQ(app.sessionStore->saveCount, 1);
    ASSERT_TRUE(app.sessionStore->workspace);
    ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u) << "the last window is kept";
    EXPECT_EQ(app.sessionStore->workspace->windows[0].id, last.id);
}

// Closing the only window is how a person quits on Linux: it keeps the same session as
// quitting, whichever way it closes, and the write at quit keeps it too. Closing one of
// several windows still drops that one.
TEST(BrowserAppCoordinatorClosing, ClosingTheOnlyWindowKeepsItsGroupsRatiosAndPlacement)
{
    // Two groups of three tabs plus one copied tab make 7, so the groups differ in size. The copy
    // gets a new id because tabs are found by id across windows. Uneven ratios, top placement and
    // focus on the second group differ from the defaults, so a saved state that was rebuilt
    // instead of kept would show.
    BrowserWindowState arranged = windowState(2, 3);
    arranged.groups[0].tabs.push_back(arranged.groups[1].tabs[0]);
    arranged.groups[0].tabs.back().id = UUID();
    arranged.groups[0].splitRatio = 0.3;
    arranged.groups[1].splitRatio = 0.7;
    arranged.tabPlacement = BrowserTabPlacement::top;
    arranged.focusedGroupIndex = 1;
    const BrowserWindowState other = windowState(1, 2);

    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&, const UUID&)> close;
    };
    const Case cases[] = {
        {"closed by the coordinator", [](CoordinatorHarness& app, const UUID& id) { app->closeWindow(id); }},
        {"closed by the window manager",
         [](CoordinatorHarness& app, const UUID& id) { app->noteWindowClosedFromSystem(id); }},
        {"closed after a question",
         [](CoordinatorHarness& app, const UUID& id) { app->requestCloseWindow(id, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arranged window is stored second. Closing the first one therefore tests the ordinary
        // drop, and makes the arranged one the only window before it is closed in turn.
        CoordinatorHarness app({.storedWorkspace = workspaceOf({other, arranged})});
        app.confirmation.immediateAnswer = true;
        ASSERT_EQ(app->windows().size(), 2u);
        const UUID kept = app.window(1)->id();
        // Compared against the state after restoring, not the one built above, so the check is
        // about closing alone.
        const BrowserWindowState before = app.window(1)->windowState();
        ASSERT_EQ(before.allTabs().size(), 7u);

        c.close(app, app.window(0)->id());
        ASSERT_TRUE(app.sessionStore->workspace);
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u) << "one of two is dropped";
        EXPECT_EQ(app.sessionStore->workspace->windows[0].id, kept);

        c.close(app, kept);
        EXPECT_TRUE(app->windows().empty());
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u) << "the only one is kept";
        const BrowserWindowState& saved = app.sessionStore->workspace->windows[0];
        EXPECT_EQ(saved.id, kept);
        EXPECT_EQ(tabIDs(saved), tabIDs(before));
        ASSERT_EQ(saved.groups.size(), 2u);
        EXPECT_DOUBLE_EQ(saved.groups[0].splitRatio, 0.3);
        EXPECT_DOUBLE_EQ(saved.groups[1].splitRatio, 0.7);
        EXPECT_EQ(saved.tabPlacement, BrowserTabPlacement::top);
        EXPECT_EQ(saved.focusedGroupIndex, 1);

        // Quitting afterwards writes the same, and so does a late report of the close.
        app->noteWindowClosedFromSystem(kept);
        app->flushWorkspace();
        app.settle();
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u);
        EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows[0]), tabIDs(before));
    }
}

// Private windows are never saved: the last saved window closed while only private ones
// remain is kept as it would be had it been the only window, whichever way it and then
// the private ones close, and quitting with both open keeps it too.
TEST(BrowserAppCoordinatorClosing, TheLastSavedWindowClosedBeforeAPrivateOneIsKept)
{
    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&, const UUID&)> close;
    };
    const Case cases[] = {
        {"closed by the coordinator", [](CoordinatorHarness& app, const UUID& id) { app->closeWindow(id); }},
        {"closed by the window manager",
         [](CoordinatorHarness& app, const UUID& id) { app->noteWindowClosedFromSystem(id); }},
        {"closed after a question",
         [](CoordinatorHarness& app, const UUID& id) { app->requestCloseWindow(id, nullptr); }},
    };
    const BrowserWindowState normal = windowState(2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState arranged = normal;
        arranged.groups[0].tabs.push_back(arranged.groups[1].tabs[0]);
        arranged.groups[0].tabs.back().id = UUID();
        // The stored window is the only normal one, so once it closes there is nothing open that
        // could be saved, although a window is still on the screen.
        CoordinatorHarness app({.storedWorkspace = workspaceOf({arranged})});
        app.confirmation.immediateAnswer = true;
        const UUID kept = app.window(0)->id();
        ASSERT_EQ(app.window(0)->windowState().allTabs().size(), 7u);
        const auto before = tabIDs(app.window(0)->windowState());
        // Opened after the start, because private windows in a stored workspace are not restored.
        auto privateWindow = app->openPrivateWindow(false);

        c.close(app, kept);
        ASSERT_EQ(app->windows().size(), 1u);
        ASSERT_TRUE(app.sessionStore->workspace);
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u) << "kept while a private one is open";
        EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows[0]), before);

        // A change in the private window writes again, and keeps the saved one.
        privateWindow->newTab();
        app.settle();
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u);
        EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows[0]), before);

        // This time the window that closes really is the last one. Being private it must not be
        // saved, and it must not push out the normal window kept earlier.
        c.close(app, privateWindow->id());
        EXPECT_TRUE(app->windows().empty());
        ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u) << "kept for the next start";
        EXPECT_EQ(app.sessionStore->workspace->windows[0].id, kept);
        EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows[0]), before);
        app->flushWorkspace();
        app.settle();
        EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows.at(0)), before);
    }

    // Quitting with both windows open keeps the normal one, not the private one.
    CoordinatorHarness app({.storedWorkspace = workspaceOf({normal})});
    app->openPrivateWindow(false);
    app->flushWorkspace();
    ASSERT_EQ(app.sessionStore->workspace->windows.size(), 1u);
    EXPECT_EQ(tabIDs(app.sessionStore->workspace->windows[0]), tabIDs(normal));

}

// A saved window opened while the kept one waits for the next start (from the private
// window that remained) is saved beside it, never over it: both come back, however the
// later window is written or closed.
TEST(BrowserAppCoordinatorClosing, AWindowOpenedAfterTheKeptOneIsSavedBesideIt)
{
    struct Case {
        const char* name;
        // Runs once the first window has been closed and kept and the new one is open beside the
        // private window. All five endings must leave the same two saved windows.
        std::function<void(CoordinatorHarness&, const std::shared_ptr<BrowserViewModel>& fresh,
                           const std::shared_ptr<BrowserViewModel>& privateWindow)>
            then;
    };
    const Case cases[] = {
        {"quit at once", [](CoordinatorHarness& app, auto&, auto&) { app->flushWorkspace(); }},
        {"a change in the new window",
         [](CoordinatorHarness& app, auto& fresh, auto&) {
             fresh->newTab();
             app.settle();
         }},
        {"the new window closed too, then quit",
         [](CoordinatorHarness& app, auto& fresh, auto&) {
             // With the new window closed only the private one is left, so it becomes a kept
             // window too and has to join the first instead of taking its place.
             app->closeWindow(fresh->id());
             app->flushWorkspace();
         }},
        {"the new window closed by the window manager, then the private one",
         [](CoordinatorHarness& app, auto& fresh, auto& privateWindow) {
             app->noteWindowClosedFromSystem(fresh->id());
             app->closeWindow(privateWindow->id());
         }},
        {"a second new window besides, one of the two closed, then quit",
         [](CoordinatorHarness& app, auto& fresh, auto&) {
             // Here a normal window is still open when the second one closes, so that one is
             // dropped for good. That is why two windows are expected in the store and not three.
             auto second = app->openWindow(std::nullopt, false);
             app->closeWindow(second->id());
             app->flushWorkspace();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(2, 3)})});
        const UUID kept = app.window(0)->id();
        const auto keptTabs = tabIDs(app.window(0)->windowState());
        ASSERT_EQ(keptTabs.size(), 6u);
        auto privateWindow = app->openPrivateWindow(false);
        app->closeWindow(kept);
        auto fresh = app->openWindow(std::nullopt, false);
        const UUID freshID = fresh->id();

        c.then(app, fresh, privateWindow);
        // Lets a write that is still waiting go out as well, so the checks see the final content
        // and not one that a later write would replace.
        app.settle();

        ASSERT_TRUE(app.sessionStore->workspace);
        const auto& saved = app.sessionStore->workspace->windows;
        ASSERT_EQ(saved.size(), 2u);
        // The order matters for the next start, where the first stored window gets the focus and
        // the primary mark.
        EXPECT_EQ(saved[0].id, kept) << "the kept window comes back first";
        EXPECT_EQ(tabIDs(saved[0]), keptTabs);
        EXPECT_EQ(saved[1].id, freshID);
        for (const auto& window : saved) {
            EXPECT_FALSE(window.isPrivate);
        }
    }
}

// The change is made on the shortcut service and not on the coordinator. The coordinator must pass
// it on, once, to whoever listens for its own changes.
TEST(BrowserAppCoordinatorMarks, AShortcutChangeIsAnnouncedByTheCoordinator)
{
    CoordinatorHarness app;
    const int before = app.changeCount;
    app.shortcutService->setBinding(
        ShortcutBinding("y", {ShortcutModifier::command, ShortcutModifier::shift}), "new-window");
    EXPECT_EQ(app.changeCount, before + 1);
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorClosing, TheLastWindowAnUnknownOneOrOneBeingClosedCloseWithoutAQuestion)
{
    CoordinatorHarness app;
    std::vector<bool> answers;
    auto record = [&](bool mayClose) { answers.push_back(mayClose); };

    app->shouldCloseWindow(app.window(0)->id(), nullptr, record);
    // A second window has to be open from here on; with only one, the rule for the last window
    // would answer and the two other cases would not be tested.
    app->openWindow(std::nullopt, true);
    app->shouldCloseWindow(UUID(), nullptr, record);

    // The window's own close, raised while the coordinator closes it, is answered at once.
    const UUID second = app.window(1)->id();
    // Stands in for a toolkit window that raises its own close signal while it is being closed.
    // The coordinator is in the middle of closeWindow then, and a question at that point would ask
    // about a window that is already going.
    app.presenter->handles.back()->window->onClose = [&] {
        EXPECT_TRUE(app->isClosingWindow(second));
        app->shouldCloseWindow(second, nullptr, record);
    };
    app->closeWindow(second);

    // One answer for each of the three cases, all given before the calling code went on.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(app.confirmation.questions.empty());
}

TEST(BrowserAppCoordinatorClosing, OneOfTwoWindowsAsksAndCancelKeepsEverything)
{
    CoordinatorHarness app;
    auto opened = app->openWindow(std::nullopt, true);
    const UUID id = opened->id();
    app.settle();
    // Opening the window has led to a write of its own by now. The count is taken after settling
    // so that a write caused by the refused close would stand out.
    const int saves = app.sessionStore->saveCount;
    auto native = app->nativeWindow(id);

    app->requestCloseWindow(id, native);
    ASSERT_EQ(app.confirmation.questions.size(), 1u);
    EXPECT_EQ(app.confirmation.questions[0].windowID, id);
    // The question is given the number of tabs, the window's id and the native window, so it can
    // word its text and appear over the right window.
    EXPECT_EQ(app.confirmation.questions[0].tabCount, 1u);
    EXPECT_EQ(app.confirmation.questions[0].presentingWindow, native);

    app.confirmation.answer(false);
    // A refusal must leave no trace: the model, the handle, the native window, the focus and the
    // number of writes are all as before. The second request then shows that an earlier refusal
    // does not block a later close.
    EXPECT_EQ(app->windows().size(), 2u);
    EXPECT_NE(app->presentationHandle(id), nullptr);
    EXPECT_EQ(app->nativeWindow(id), native);
    EXPECT_EQ(app->focusedWindowID(), id);
    EXPECT_EQ(app.sessionStore->saveCount, saves);

    app->requestCloseWindow(id, native);
    app.confirmation.answer(true);
    EXPECT_EQ(app.windowIDs(), (std::vector<UUID>{app.window(0)->id()}));
}

// After the browser's own question (none for the last window), the window's pages are
// asked in turn; one the person keeps keeps the window, and the next close asks again.
TEST(BrowserAppCoordinatorClosing, AWindowsPagesAreAskedInTurnBeforeItCloses)
{
    for (const bool isLastWindow : {true, false}) {
        SCOPED_TRACE(isLastWindow ? "the last window" : "one of two windows");
        CoordinatorHarness app;
        auto model = isLastWindow ? app.window(0) : app->openWindow(std::nullopt, true);
        app.settle();
        // A second tab gives the window two pages with engines, which is needed to see that they
        // are asked one after the other.
        model->newTab();
        app.settle();
        std::vector<FakeBrowserEngine*> pages;
        for (const Tab& tab : model->windowState().allTabs()) {
            if (FakeBrowserEngine* page = app.engine(tab.id)) {
                page->asksBeforeClosing = true;
                pages.push_back(page);
            }
        }
        ASSERT_EQ(pages.size(), 2u);
        std::vector<bool> answers;
        const auto ask = [&] {
            app->shouldCloseWindow(model->id(), nullptr,
                                   [&](bool mayClose) { answers.push_back(mayClose); });
            // The browser's own question comes before those of the pages and is skipped for the
            // last window, so it is answered only when another window is open.
            if (!isLastWindow) {
                app.confirmation.answer(true);
            }
        };

        ask();
        // The first page says yes and only then is the second asked; its no gives the one answer,
        // false. Answered questions stay in each page's list, so the last entry is the newest.
        ASSERT_EQ(pages[0]->pendingCloseQuestions.size(), 1u);
        EXPECT_TRUE(pages[1]->pendingCloseQuestions.empty()) << "one page at a time";
        pages[0]->pendingCloseQuestions.back()(true);
        ASSERT_EQ(pages[1]->pendingCloseQuestions.size(), 1u);
        pages[1]->pendingCloseQuestions.back()(false);
        EXPECT_EQ(answers, std::vector<bool>{false});

        ask();
        pages[0]->pendingCloseQuestions.back()(true);
        pages[1]->pendingCloseQuestions.back()(true);
        EXPECT_EQ(answers, (std::vector<bool>{false, true}));
        // Two questions over two attempts: the yes from the first attempt is not remembered.
        EXPECT_EQ(pages[0]->pendingCloseQuestions.size(), 2u);
    }
}

// Quitting asks the pages of every window in turn; one kept keeps the browser.
TEST(BrowserAppCoordinatorClosing, QuittingAsksEveryWindowsPagesInTurn)
{
    CoordinatorHarness app;
    app->openWindow(std::nullopt, true);
    app.settle();
    std::vector<FakeBrowserEngine*> pages;
    // Takes one page from each window, in window order, which is the order the questions are
    // expected in.
    for (std::size_t index = 0; index < 2; ++index) {
        FakeBrowserEngine* page = app.engine(app.window(index)->windowState().allTabs().front().id);
        ASSERT_NE(page, nullptr);
        page->asksBeforeClosing = true;
        pages.push_back(page);
    }
    std::vector<bool> answers;
    const auto quit = [&] { app->askPagesToQuit([&](bool mayQuit) { answers.push_back(mayQuit); }); };

    quit();
    ASSERT_EQ(pages[0]->pendingCloseQuestions.size(), 1u);
    EXPECT_TRUE(pages[1]->pendingCloseQuestions.empty());
    // A no from the first window's page ends the round at once, so the page in the second window
    // is left alone. Only in the next round, after a yes, does its turn come.
    pages[0]->pendingCloseQuestions.back()(false);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(pages[1]->pendingCloseQuestions.empty());

    quit();
    pages[0]->pendingCloseQuestions.back()(true);
    ASSERT_EQ(pages[1]->pendingCloseQuestions.size(), 1u);
    pages[1]->pendingCloseQuestions.back()(true);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(app->windows().size(), 2u) << "asking closes nothing";
}

// Closing a presented window makes its handle report the close back while closeWindow is still
// running. That report may clear the handle and the native entry but must not run the whole close
// again. The test sees this as one close of the handle, one write and one announced change.
TEST(BrowserAppCoordinatorClosing, TheReentrantReportOnlyDropsThePresentation)
{
    CoordinatorHarness app;
    auto opened = app->openWindow(std::nullopt, true);
    const UUID id = opened->id();
    app.settle();
    const int saves = app.sessionStore->saveCount;
    const int changes = app.changeCount;
    // Held by the test so that its count can still be read after the coordinator has let go of it.
    auto handle = app.presenter->handles.back();

    app->closeWindow(id);

    EXPECT_EQ(handle->closeCount, 1);
    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->presentationHandle(id), nullptr);
    EXPECT_FALSE(app->hasNativeWindowEntry(id));
    EXPECT_FALSE(app->isClosingWindow(id));
    EXPECT_EQ(app.sessionStore->saveCount, saves + 1) << "one write, by closeWindow";
    EXPECT_EQ(app.changeCount, changes + 1);
}

TEST(BrowserAppCoordinatorClosing, ASystemCloseOfAWindowDropsItLikeCloseWindow)
{
    CoordinatorHarness app;
    auto opened = app->openWindow(std::nullopt, true);
    const UUID id = opened->id();
    app.settle();
    // Noted before the close, because the check afterwards needs the id to ask the registry
    // whether the engine is gone.
    const UUID tabID = firstTabID(opened);
    ASSERT_NE(app.engine(tabID), nullptr);
    const int saves = app.sessionStore->saveCount;

    app->noteWindowClosedFromSystem(id);

    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app->focusedWindowID(), app.window(0)->id());
    EXPECT_FALSE(app->tabRegistry()->contains(tabID));
    EXPECT_EQ(app->presentationHandle(id), nullptr);
    EXPECT_EQ(app.sessionStore->saveCount, saves + 1);

    // An id no window has still saves.
    app->noteWindowClosedFromSystem(UUID());
    // The count rises for an unknown id too. This differs from closeWindow, which writes nothing
    // for a window it does not know.
    EXPECT_EQ(app.sessionStore->saveCount, saves + 2);
}

// A closed window's pages stop for good: the last state its engines report on their way
// out must not make the window's shown tabs an engine again (a new page load, its timers,
// its dialogs and its downloads, in a window nobody sees), whichever way it closed.
TEST(BrowserAppCoordinatorClosing, AClosedWindowsPagesAreNeverMadeAgain)
{
    struct Case {
        const char* name;
        std::function<void(CoordinatorHarness&, const UUID&)> close;
    };
    const Case cases[] = {
        {"closed by the coordinator", [](CoordinatorHarness& app, const UUID& id) { app->closeWindow(id); }},
        {"closed by the window manager",
         [](CoordinatorHarness& app, const UUID& id) { app->noteWindowClosedFromSystem(id); }},
        {"closed by its close button, after the question",
         [](CoordinatorHarness& app, const UUID& id) {
             // The way a window's close button works: first ask whether the window may close, then
             // close it from the answer. The id is copied into the callback because the callback
             // runs after this function has returned.
             app->shouldCloseWindow(id, nullptr, [&app, id](bool mayClose) {
                 if (mayClose) {
                     app->closeWindow(id);
                 }
             });
             app.settle();
             app.confirmation.answer(true);
         }},
    };
    for (const bool isPrivate : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (isPrivate ? ", private" : ""));
            CoordinatorHarness app;
            // The window that stays is of the same kind as the one that closes. For private
            // windows this matters: closing the last one would replace the whole profile, and the
            // engine count below would then be about a profile no longer in use.
            auto kept = isPrivate ? app->openPrivateWindow(true) : app.window(0);
            auto closing = isPrivate ? app->openPrivateWindow(true) : app->openWindow(std::nullopt, true);
            // Two groups, so that two tabs are shown, and a tab in the background.
            closing->split(url("https://split.test/"));
            closing->newTab(url("https://background.test/"));
            app.settle();
            const std::vector<UUID> closedTabs = tabIDs(closing->windowState());
            ASSERT_GE(closedTabs.size(), 3u);
            const auto profile = app.profiles(isPrivate).back();
            std::vector<FakeBrowserEngine*> engines;
            for (const UUID& tabID : closedTabs) {
                // Tabs that were not shown may have no engine, so only those found are collected.
                // At least two are required because both groups show a tab.
                if (auto* engine = app.engine(tabID)) {
                    engines.push_back(engine);
                }
            }
            ASSERT_GE(engines.size(), 2u);
            // Counts the engines this profile has made so far, so an engine made during the close
            // would show up even if it was removed again.
            const std::size_t made = profile->engineCount();
            const UUID closedID = closing->id();
            // The test's own hold on the model is dropped, so that closing goes as it would in the
            // browser, with the coordinator deciding how long the model lives.
            closing.reset();

            c.close(app, closedID);
            app.settle();

            EXPECT_EQ(profile->engineCount(), made) << "a closed window's tab got a new engine";
            for (const UUID& tabID : closedTabs) {
                EXPECT_EQ(app.engine(tabID), nullptr);
            }
            for (FakeBrowserEngine* engine : engines) {
                // An engine with a callback still bound could report into the closed window's
                // model, which is the way a new engine would come about.
                EXPECT_EQ(engine->boundCallbackCount(), 0);
            }
            EXPECT_EQ(app->window(closedID), nullptr);
            EXPECT_NE(app->window(kept->id()), nullptr);
        }
    }
}

TEST(BrowserAppCoordinatorClosing, ClosingAWindowEndsItsShells)
{
    CoordinatorHarness app;
    app->openWindow(std::nullopt, true);
    TemporaryDirectory folder;
    const auto closing = app.window(1);
    const auto kept = app.window(0);
    const std::string first = closing->createTerminalTab(URL::fileURL(folder.path())).id;
    const std::string second = closing->createTerminalTab(URL::fileURL(folder.path())).id;
    const std::string other = kept->createTerminalTab(URL::fileURL(folder.path())).id;
    // The fake is told which shells are running. They are named by the ids of the terminal tabs,
    // and that is how the coordinator can tell which of them belong to the closing window.
    app.terminalSessions->sessions = {first, second, other};

    app->closeWindow(closing->id());

    EXPECT_EQ(app.terminalSessions->terminated, (std::vector<std::string>{first, second}));
    EXPECT_EQ(app.terminalSessions->sessions, (std::set<std::string>{other}))
        << "the other window's shell keeps running";
}

// closeWindow looks the window up first and stops when there is none, so a mistaken or repeated id
// leads to neither a drop nor a write.
TEST(BrowserAppCoordinatorClosing, AnUnknownWindowClosesNothingAndWritesNothing)
{
    CoordinatorHarness app;
    app->closeWindow(UUID());
    EXPECT_EQ(app->windows().size(), 1u);
    EXPECT_EQ(app.sessionStore->saveCount, 0);
}

// Only shown tabs have engines. The first window shows one in each of its 2 groups and the second
// shows 1, which makes 3 out of 8 tabs. After the first window closes 1 is left. The private
// engine lives in a registry of its own and is not in that count.
TEST(BrowserAppCoordinatorClosing, TheClosedWindowsEnginesLeaveTheRegistryOfItsKind)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(2, 3), windowState(1, 2)})});
    auto secret = app->openPrivateWindow(false);
    auto normal = app.window(0);
    const UUID keptTab = firstTabID(app.window(1));
    const UUID secretTab = firstTabID(secret);
    auto privateRegistry = app->privateTabRegistry();
    ASSERT_EQ(app->tabRegistry()->controllerCount(), 3u) << "the shown tab of each pane";

    app->closeWindow(normal->id());
    EXPECT_EQ(app->tabRegistry()->controllerCount(), 1u);
    EXPECT_TRUE(app->tabRegistry()->contains(keptTab));
    EXPECT_TRUE(privateRegistry->contains(secretTab));

    // This also closes the last private window, so the registry read here is the one noted before
    // the close, not whichever the coordinator uses next.
    app->closeWindow(secret->id());
    EXPECT_EQ(privateRegistry->controllerCount(), 0u);
    EXPECT_TRUE(app->tabRegistry()->contains(keptTab));
}

TEST(BrowserAppCoordinatorClosing, AClosedWindowModelIsReleasedOnTheNextTurn)
{
    CoordinatorHarness app;
    // Only a weak hold is kept, so from here on the coordinator alone keeps the model alive.
    std::weak_ptr<BrowserViewModel> closed = app->openWindow(std::nullopt, true);
    app->closeWindow(closed.lock()->id());

    // Deleting the model inside closeWindow would pull it away from under a caller that is one of
    // its own methods. It is kept until the next turn, when such a call has returned.
    EXPECT_FALSE(closed.expired()) << "the call may come from inside the window";
    app.settle();
    EXPECT_TRUE(closed.expired());
}

// A closed window's model, and all it holds (its commands, its engines' callbacks, its
// scheduled work), goes: on the next turn of the main loop, or with the coordinator when
// the browser ends before that turn. Counted over many windows, closed every way a window
// closes, with an agent's endpoint holding each window too.
TEST(BrowserAppCoordinatorClosing, NoClosedWindowsModelIsLeftBehind)
{
    enum class Way { closeWindow, systemClose, presentedClose, lastTabDetached };
    struct Case {
        const char* name;
        Way way;
        bool isPrivate;
        int windows;
        bool settlesBeforeTheEnd; // false: the browser ends right after the closes
    };
    const Case cases[] = {
        {"closed, then a turn", Way::closeWindow, false, 20, true},
        {"closed, then the end", Way::closeWindow, false, 20, false},
        {"private, then the end", Way::closeWindow, true, 20, false},
        {"closed by the system, then the end", Way::systemClose, false, 20, false},
        {"presented and closed, then the end", Way::presentedClose, false, 20, false},
        {"emptied by a detach, then the end", Way::lastTabDetached, false, 20, false},
        {"ten times as many, then the end", Way::closeWindow, false, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::weak_ptr<BrowserViewModel>> closed;
        std::weak_ptr<BrowserAppCoordinator> coordinator;
        {
            // Held by pointer inside a block, so that the end of the browser is the end of this
            // block and the weak holds outside can be checked after it.
            auto app = std::make_unique<CoordinatorHarness>();
            coordinator = app->coordinator;
            for (int index = 0; index < c.windows; ++index) {
                auto model = (*app)->openWindow(std::nullopt, c.isPrivate,
                                                c.way == Way::presentedClose);
                // Opening a tab and settling gives the model commands, engine callbacks and
                // scheduled work, the very things that could hold on to it.
                model->newTab(url("https://page" + std::to_string(index) + ".test/"));
                app->settle();
                closed.push_back(model);
                switch (c.way) {
                case Way::closeWindow:
                    (*app)->closeWindow(model->id());
                    break;
                case Way::systemClose:
                    (*app)->noteWindowClosedFromSystem(model->id());
                    break;
                case Way::presentedClose:
                    // Closes from the side of the presented window, so the coordinator hears of it
                    // through its handle rather than being told by the test.
                    app->presenter->handles.back()->closePresentedWindow();
                    break;
                case Way::lastTabDetached:
                    // Each tab goes to a window of its own: the emptied one closes.
                    for (const UUID& tab : tabIDs(model->windowState())) {
                        (*app)->detachTabToNewWindow(tab);
                    }
                    break;
                }
            }
            // When this is false nothing runs between the last close and the destruction of the
            // harness.
            if (c.settlesBeforeTheEnd) {
                app->settle();
                const auto left = std::count_if(closed.begin(), closed.end(),
                                                [](const auto& model) { return !model.expired(); });
                EXPECT_EQ(left, 0) << "closed windows' models still alive while the browser runs";
            }
        }
        EXPECT_TRUE(coordinator.expired()) << "the coordinator outlived the browser's end";
        const auto left = std::count_if(closed.begin(), closed.end(),
                                        [](const auto& model) { return !model.expired(); });
        EXPECT_EQ(left, 0) << "closed windows' models outlived the browser's end";
    }
}

// Only a count of exactly one gets the singular wording. Zero uses the plural form with its
// number.
TEST(BrowserAppCoordinatorClosing, TheQuestionCountsTheWindowsTabs)
{
    EXPECT_EQ(WindowCloseConfirmationText::informativeText(1),
              "This will close the current tab in this window.");
    EXPECT_EQ(WindowCloseConfirmationText::informativeText(3),
              "This will close 3 tabs in this window.");
    EXPECT_EQ(WindowCloseConfirmationText::informativeText(0),
              "This will close 0 tabs in this window.");
}

// ---------------------------------------------------------------------------
// Private browsing data
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorPrivate,
     DataIsClearedOnlyWhenTheLastPrivateWindowGoesAndANewProfileFollows)
{
    CoordinatorHarness app;
    auto first = app->openPrivateWindow(false);
    auto second = app->openPrivateWindow(false);
    auto normal = app->openWindow(std::nullopt, false);
    // The profile and the registry are held on to, as the coordinator swaps both for new ones when
    // the last private window closes and the test still needs to read the old ones.
    auto oldProfile = app.profiles(true).back();
    auto oldRegistry = app->privateTabRegistry();
    ASSERT_EQ(app.profiles(true).size(), 1u);

    // One private window and one normal window are closed while the second private one stays open.
    // Neither close may clear the data, and the registry must remain the same object.
    app->closeWindow(first->id());
    app->closeWindow(normal->id());
    EXPECT_EQ(oldProfile->clearWebsiteDataCount, 0) << "a private window is left";
    EXPECT_EQ(app->privateTabRegistry(), oldRegistry);

    // The last private window goes: the old profile is cleared once, its engines are gone, and a
    // second private profile already exists before anyone opens another window.
    app->closeWindow(second->id());
    EXPECT_EQ(oldProfile->clearWebsiteDataCount, 1);
    EXPECT_EQ(oldRegistry->controllerCount(), 0u);
    ASSERT_EQ(app.profiles(true).size(), 2u);
    EXPECT_NE(app->privateTabRegistry(), oldRegistry);

    // The clearing has not finished when the next private window opens: that window
    // must not share the closed session's cookies and storage.
    auto later = app->openPrivateWindow(false);
    EXPECT_EQ(later->profile(), app.profiles(true).back());
    EXPECT_NE(later->profile(), oldProfile);
    // The one engine in the new profile shows that the window's page really was made there and not
    // in the profile being cleared.
    EXPECT_EQ(app.profiles(true).back()->engineCount(), 1u);

    // Closing a normal window with no private window left clears nothing more.
    app->closeWindow(later->id());
    app->openWindow(std::nullopt, false);
    app->closeWindow(app.window(1)->id());
    // Three profiles in all: the first, the one made when the first session ended, and the one
    // made when the later window closed. Nobody has used the third, and closing a normal window
    // must not clear it.
    EXPECT_EQ(app.profiles(true).size(), 3u);
    EXPECT_EQ(app.profiles(true)[2]->clearWebsiteDataCount, 0);
}

TEST(BrowserAppCoordinatorPrivate, ANewPrivateProfileKeepsAdBlockingSwitchedOff)
{
    CoordinatorHarness app;
    auto first = app->openPrivateWindow(false);
    app.settle();
    ASSERT_EQ(app.profiles(true).back()->installs.size(), 1u);
    // The install is completed by hand so that the blocker is fully on before it is switched off.
    app.profiles(true).back()->installs[0].completion(std::nullopt);
    first->toggleAdBlock();
    ASSERT_FALSE(first->isAdBlockEnabled());

    // This was the only private window, so its close replaces the profile. The switch has to be
    // carried over to the new profile; the empty install list shows that blocking was not turned
    // on for a moment and then off again.
    app->closeWindow(first->id());
    auto later = app->openPrivateWindow(false);
    app.settle();
    EXPECT_NE(later->profile(), first->profile());
    EXPECT_FALSE(later->isAdBlockEnabled());
    EXPECT_TRUE(app.profiles(true).back()->installs.empty());
}

// ---------------------------------------------------------------------------
// Tabs across windows
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorTabs, DetachingAWindowsOnlyTabMovesItsEngineAndClosesTheSource)
{
    // Both kinds run in one loop because the new window must be of the same kind as its source, or
    // a private page would end up among the normal ones.
    for (bool isPrivate : {false, true}) {
        SCOPED_TRACE(isPrivate ? "private" : "normal");
        CoordinatorHarness app;
        auto source =
            isPrivate ? app->openPrivateWindow(false) : app->openWindow(std::nullopt, false);
        const UUID tabID = firstTabID(source);
        FakeBrowserEngine* engine = app.engine(tabID);
        ASSERT_NE(engine, nullptr);
        // The window from the start is open besides the source. One window is added and the
        // emptied source goes, so the count must end where it began.
        const std::size_t windowsBefore = app->windows().size();

        app->detachTabToNewWindow(tabID);

        ASSERT_EQ(app->windows().size(), windowsBefore) << "one opened, the source closed";
        EXPECT_EQ(app->window(source->id()), nullptr);
        auto target = app->windows().back();
        EXPECT_EQ(target->windowState().isPrivate, isPrivate);
        EXPECT_EQ(target->focusedTab()->id, tabID);
        EXPECT_EQ(target->focusedTab()->lastVisited, app.clock->now());
        // The same engine object is still in the registry under the tab's id. Together with the
        // missing stop call this shows that the page was handed over and not loaded again.
        EXPECT_EQ(app.engine(tabID), engine) << "the page keeps running";
        EXPECT_EQ(app->focusedWindowID(), target->id());
        EXPECT_FALSE(engine->wasCalled("stop"));
    }
}

// Dropping a tab outside its window goes through a different call from detaching but gives the
// same kind of result. Two of the three tabs remain, so the source has no reason to close.
TEST(BrowserAppCoordinatorTabs, DetachingOneOfSeveralTabsKeepsTheSource)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 3)})});
    auto source = app.window(0);
    const UUID tabID = firstTabID(source);

    app->dropTabToNewWindow(tabID);

    ASSERT_EQ(app->windows().size(), 2u);
    EXPECT_EQ(source->windowState().allTabs().size(), 2u);
    EXPECT_EQ(app.window(1)->focusedTab()->id, tabID);
}

TEST(BrowserAppCoordinatorTabs, MovingATabBetweenNormalWindowsKeepsItsEngine)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(2, 2)})});
    auto source = app.window(0);
    auto target = app.window(1);
    const UUID tabID = firstTabID(source);
    FakeBrowserEngine* engine = app.engine(tabID);
    // The second group is named on purpose: a move that ignored the wanted group and used the
    // first one would be noticed.
    const UUID targetGroup = target->windowState().groups[1].id;

    app->moveTabToWindow(tabID, target->id(), targetGroup, 0);

    // The moved tab was the only one in the source, so that window closes. It held the primary
    // mark, which is why both marks end up on the target.
    EXPECT_EQ(app.windowIDs(), (std::vector<UUID>{target->id()}));
    EXPECT_EQ(target->windowState().groups[1].tabs.front().id, tabID);
    EXPECT_EQ(target->focusedTab()->id, tabID);
    EXPECT_EQ(app.engine(tabID), engine);
    EXPECT_EQ(app->focusedWindowID(), target->id());
    EXPECT_EQ(app->primaryWindowID(), target->id());
}

// Four refusals: from private to normal, from normal to private, to a window that does not exist,
// and of a tab nobody holds. Whole states are compared, so a tab taken out of its source before
// the refusal would be caught.
TEST(BrowserAppCoordinatorTabs, MovesThatCannotHappenLeaveEveryWindowAsItWas)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 2)})});
    auto normal = app.window(0);
    auto secret = app->openPrivateWindow(false);
    const auto normalState = normal->windowState();
    const auto secretState = secret->windowState();

    app->moveTabToWindow(firstTabID(secret), normal->id(), std::nullopt, std::nullopt);
    app->moveTabToWindow(firstTabID(normal), secret->id(), std::nullopt, std::nullopt);
    app->moveTabToWindow(firstTabID(normal), UUID(), std::nullopt, std::nullopt);
    app->moveTabToWindow(UUID(), normal->id(), std::nullopt, std::nullopt);

    EXPECT_EQ(normal->windowState(), normalState);
    EXPECT_EQ(secret->windowState(), secretState);
    EXPECT_EQ(app->windows().size(), 2u);
}

TEST(BrowserAppCoordinatorTabs, SelectingATabInABackgroundWindowStampsMarksAndPresentsIt)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 3)})});
    auto background = app.window(1);
    auto native = std::make_shared<FakeNativeWindow>();
    app->registerNativeWindow(native, background->id());
    // The third tab is not the one being shown, so selecting it has to change the group's active
    // tab and get the page an engine.
    const UUID tabID = background->windowState().allTabs()[2].id;
    // Time is moved on so that the new visit time cannot be confused with one set when the window
    // was made.
    app.clock->advance(60);

    app->selectTab(tabID);

    EXPECT_EQ(background->focusedTab()->id, tabID);
    EXPECT_EQ(background->focusedTab()->lastVisited, app.clock->now());
    EXPECT_EQ(app->focusedWindowID(), background->id());
    EXPECT_EQ(native->presentCount, 1);
    EXPECT_NE(app.engine(tabID), nullptr) << "a shown tab has its page";

    // For a tab no window has, the focus stays where the last selection put it.
    app->selectTab(UUID()); // nobody holds it
    EXPECT_EQ(app->focusedWindowID(), background->id());
}

// The list is made per kind, so a normal window does not show which private tabs are open, and the
// other way round.
TEST(BrowserAppCoordinatorTabs, TheTabListOfAWindowHoldsOnlyTabsOfItsKind)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 2)})});
    auto secret = app->openPrivateWindow(false);
    auto normal = app.window(0);

    const auto normalTabs = idsOf(app->allTabsSortedByLastVisited(false));
    const auto privateTabs = idsOf(app->allTabsSortedByLastVisited(true));

    EXPECT_EQ(normalTabs.size(), 2u);
    for (const UUID& id : tabIDs(secret->windowState())) {
        EXPECT_EQ(std::count(normalTabs.begin(), normalTabs.end(), id), 0);
    }
    EXPECT_EQ(privateTabs, tabIDs(secret->windowState()));
}

TEST(BrowserAppCoordinatorTabs, TheTabListIsNewestFirstAndEqualTimesKeepWindowOrder)
{
    BrowserWindowState first = windowState(1, 2);
    BrowserWindowState second = windowState(1, 2);
    // The times are 100 and 300 in the first window, 100 and 200 in the second. Newest first gives
    // 300, 200 and then the two at 100, where the first window's tab leads. Only a sort that keeps
    // the order of equal times gives this result reliably.
    first.groups[0].tabs[0].lastVisited = Date::fromSecondsSince1970(100);
    first.groups[0].tabs[1].lastVisited = Date::fromSecondsSince1970(300);
    second.groups[0].tabs[0].lastVisited = Date::fromSecondsSince1970(100);
    second.groups[0].tabs[1].lastVisited = Date::fromSecondsSince1970(200);
    CoordinatorHarness app({.storedWorkspace = workspaceOf({first, second})});

    EXPECT_EQ(idsOf(app->allTabsSortedByLastVisited(false)),
              (std::vector<UUID>{first.groups[0].tabs[1].id, second.groups[0].tabs[1].id,
                                 first.groups[0].tabs[0].id, second.groups[0].tabs[0].id}));
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

TEST(BrowserAppCoordinatorSaving, AThousandChangesInOneTurnAreOneWrite)
{
    CoordinatorHarness app;
    const UUID id = app.window(0)->id();
    // The first change sets a write waiting and the other 999 find it there. Settling then lets
    // that single write go out.
    for (int change = 0; change < 1000; ++change) {
        app->noteWindowStateChanged(id);
    }
    EXPECT_EQ(app.sessionStore->saveCount, 0);
    EXPECT_TRUE(app->hasPendingWorkspaceWrite());

    app.settle();
    EXPECT_EQ(app.sessionStore->saveCount, 1);
    EXPECT_FALSE(app->hasPendingWorkspaceWrite());

    app->noteWindowStateChanged(UUID());
    EXPECT_FALSE(app->hasPendingWorkspaceWrite()) << "an unknown window changes nothing";
}

// The write does not wait for the main loop to go idle (drawing that never ends would hold
// it back for good): it comes on a short timer after the first change of a burst.
TEST(BrowserAppCoordinatorSaving, TheWriteComesOnAShortTimerRatherThanAtIdle)
{
    CoordinatorHarness app;
    app.settle();
    const int before = app.sessionStore->saveCount;
    const UUID id = app.window(0)->id();
    app->noteWindowStateChanged(id);
    // Runs everything that is due now without moving the clock. The write must still be waiting
    // after it.
    app.scheduler->runUntilIdle();
    EXPECT_EQ(app.sessionStore->saveCount, before) << "nothing is written at idle";
    EXPECT_TRUE(app->hasPendingWorkspaceWrite());

    app.scheduler->advance(BrowserAppCoordinator::workspaceWriteDelay / 2);
    // This second change comes halfway through the delay. If it started the timer anew, the write
    // would not be there after the other half; it is, so the delay counts from the first change
    // and steady changes cannot put the write off for ever.
    app->noteWindowStateChanged(id);
    EXPECT_EQ(app.sessionStore->saveCount, before);
    app.scheduler->advance(BrowserAppCoordinator::workspaceWriteDelay / 2);
    EXPECT_EQ(app.sessionStore->saveCount, before + 1) << "one write for the burst, on time";
    EXPECT_FALSE(app->hasPendingWorkspaceWrite());
    // Sets an upper limit on the delay, and so on how much a sudden end of the browser can lose.
    EXPECT_LE(BrowserAppCoordinator::workspaceWriteDelay, 1.0);
}

TEST(BrowserAppCoordinatorSaving, ClosingAndFlushingWriteAtOnceAndDropThePendingWrite)
{
    CoordinatorHarness app;
    app->openWindow(std::nullopt, false);
    EXPECT_TRUE(app->hasPendingWorkspaceWrite()) << "opening marks the workspace";

    // Opening left a write waiting. The close writes the current state itself and cancels the
    // waiting one, so the count is 1 and not 2 later on.
    app->closeWindow(app.window(1)->id());
    EXPECT_EQ(app.sessionStore->saveCount, 1);
    EXPECT_FALSE(app->hasPendingWorkspaceWrite());

    app->noteWindowStateChanged(app.window(0)->id());
    app->flushWorkspace();
    EXPECT_EQ(app.sessionStore->saveCount, 2);
    // If the flush had left the timer running, this turn would add a third write.
    app.settle();
    EXPECT_EQ(app.sessionStore->saveCount, 2);
}

// A write that fails (a full disk) is not dropped: the workspace as it then stands is
// written again on a timer that backs off while it keeps failing, without waiting for
// another change, and at quit; the person is told once, and once more when it is written.
TEST(BrowserAppCoordinatorSaving, AFailedWriteIsWrittenAgainWhenThereIsRoomAndSaidOnce)
{
    struct Case {
        const char* name;
        int failingTries;     // writes that fail before room returns
        bool changesMeanwhile; // a tab opens while the disk is full
        bool quitsWhileFull;  // flushWorkspace() while still failing, then room returns
    };
    const Case cases[] = {
        {"one failed write", 1, false, false},
        {"a long stretch", 6, false, false},
        {"a tab opened while full", 3, true, false},
        {"a quit while full, then room", 2, true, true},
    };
    for (const Case& c : cases) {
        CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 2)})});
        app.settle();
        const auto model = app.window(0);
        const int before = app.sessionStore->saveCount;
        // Counts how often the failure message appears, not just whether it is there, because
        // saying it once is part of what is tested. The comparison gives true or false and is
        // added as 1 or 0.
        int notSavedSays = 0;
        std::string lastStatus;
        sigc::connection watch = model->statusMessage.changed.connect([&] {
            lastStatus = model->statusMessage();
            notSavedSays += lastStatus.starts_with(BrowserViewModel::sessionNotSavedMessage);
        });

        app.sessionStore->failsToSave = true;
        model->newTab(URL::parse("https://full.test/").value());
        app.settle();
        // The store counts tries, also those that fail, so the count tells when the coordinator
        // tried and not how often it succeeded.
        ASSERT_EQ(app.sessionStore->saveCount, before + 1) << c.name;
        EXPECT_TRUE(app->workspaceWriteFailure()) << c.name;
        EXPECT_TRUE(app->hasPendingWorkspaceWrite()) << c.name << ": tried again";
        EXPECT_EQ(notSavedSays, 1) << c.name;
        EXPECT_EQ(lastStatus, std::string(BrowserViewModel::sessionNotSavedMessage) + "store failed" +
                                  BrowserViewModel::sessionNotSavedAfterwards)
            << c.name;

        // Each try waits longer, up to the longest delay; none of them says anything more.
        double wait = BrowserAppCoordinator::workspaceRetryDelay;
        // The first failure has already happened, so the loop adds the rest: none for a case of 1,
        // five for a case of 6. The wait doubles after each try until it reaches the longest
        // delay, and every advance must bring exactly one more try.
        for (int failed = 1; failed < c.failingTries; ++failed) {
            if (c.changesMeanwhile && failed == 1) {
                model->newTab(URL::parse("https://meanwhile.test/").value());
                // The new tab is noted without moving the clock, so it must not bring a try of its
                // own before the wait is over.
                app.scheduler->runUntilIdle();
            }
            app.scheduler->advance(wait);
            EXPECT_EQ(app.sessionStore->saveCount, before + 1 + failed) << c.name;
            wait = std::min(wait * 2, BrowserAppCoordinator::workspaceRetryLongestDelay);
        }
        EXPECT_LE(wait, BrowserAppCoordinator::workspaceRetryLongestDelay);
        EXPECT_EQ(notSavedSays, 1) << c.name << ": said once";
        if (c.quitsWhileFull) {
            // A flush tries at once even during the back-off. The store still refuses, so no
            // workspace with the new tabs may be in it, and a further try has to stay planned.
            app->flushWorkspace();
            EXPECT_FALSE(app.sessionStore->workspace &&
                         app.sessionStore->workspace->windows.at(0).allTabs().size() > 2)
                << c.name;
            EXPECT_TRUE(app->hasPendingWorkspaceWrite()) << c.name;
        }

        // Room returns: the next try writes every tab, with no change of tabs needed.
        app.sessionStore->failsToSave = false;
        // Whatever wait the back-off has reached, it is not above the longest delay, so advancing
        // by that much is sure to reach the next try.
        app.scheduler->advance(BrowserAppCoordinator::workspaceRetryLongestDelay);
        ASSERT_TRUE(app.sessionStore->workspace) << c.name;
        // Two tabs were restored and one was opened as the disk filled, which makes 3; the tab
        // opened during the failures makes it 4.
        const std::size_t expectedTabs = c.changesMeanwhile ? 4 : 3;
        EXPECT_EQ(app.sessionStore->workspace->windows.at(0).allTabs().size(), expectedTabs)
            << c.name;
        EXPECT_FALSE(app->workspaceWriteFailure()) << c.name;
        EXPECT_FALSE(app->hasPendingWorkspaceWrite()) << c.name;
        EXPECT_EQ(lastStatus, BrowserViewModel::sessionSavedAgainMessage) << c.name;
        const int written = app.sessionStore->saveCount;
        app.scheduler->advance(60);
        // After a success the retry timer must be off, or the browser would go on writing an
        // unchanged workspace.
        EXPECT_EQ(app.sessionStore->saveCount, written) << c.name << ": no more tries";
        watch.disconnect();
    }
}

// A store that keeps failing is tried on the backed-off timer only: a burst of changes
// meanwhile adds no writes of its own.
TEST(BrowserAppCoordinatorSaving, ChangesWhileWritesFailWaitForTheNextTry)
{
    CoordinatorHarness app;
    app.settle();
    app.sessionStore->failsToSave = true;
    const UUID id = app.window(0)->id();
    app->noteWindowStateChanged(id);
    app.settle();
    const int afterFirst = app.sessionStore->saveCount;
    // The first write has failed and the retry is waiting. A hundred more changes, with the due
    // work run but no time passing, must leave the number of tries alone; once the retry delay is
    // over there is exactly one more, which covers them all.
    for (int change = 0; change < 100; ++change) {
        app->noteWindowStateChanged(id);
    }
    app.scheduler->runUntilIdle();
    EXPECT_EQ(app.sessionStore->saveCount, afterFirst);
    app.scheduler->advance(BrowserAppCoordinator::workspaceRetryDelay);
    EXPECT_EQ(app.sessionStore->saveCount, afterFirst + 1);
}

// Nothing here tells the coordinator of the change. The model has to report it by itself when a
// tab is selected, or a choice made in a window would never reach the saved session.
TEST(BrowserAppCoordinatorSaving, AWindowsOwnChangeReachesTheWorkspace)
{
    CoordinatorHarness app({.storedWorkspace = workspaceOf({windowState(1, 3)})});
    const UUID tabID = app.window(0)->windowState().allTabs()[1].id;
    app.window(0)->selectLocal(tabID, true);
    app.settle();

    ASSERT_TRUE(app.sessionStore->workspace);
    EXPECT_EQ(app.sessionStore->workspace->windows.at(0).focusedTab()->id, tabID);
}

// Each read builds a new workspace value with an id of its own, so two reads are compared by their
// windows and not as a whole. The private window is missing both from what is read and from what
// is written.
TEST(BrowserAppCoordinatorSaving, TheWorkspaceHasANewIDEachReadAndNoPrivateWindow)
{
    CoordinatorHarness app(
        {.storedWorkspace = workspaceOf({windowState(1, 1), windowState(1, 2)})});
    app->openPrivateWindow(false);

    const BrowserWorkspace first = app->workspace();
    const BrowserWorkspace second = app->workspace();
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.windows, second.windows);
    ASSERT_EQ(first.windows.size(), 2u);
    for (const auto& state : first.windows) {
        EXPECT_FALSE(state.isPrivate);
    }

    app->flushWorkspace();
    EXPECT_EQ(app.sessionStore->workspace->windows.size(), 2u);
}
