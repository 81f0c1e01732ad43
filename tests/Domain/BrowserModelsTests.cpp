/*
 * Checks the tab, group, window and workspace models: how they are read from and written to JSON,
 * how tabs are edited inside one group, and how groups are arranged in a window. The helpers build
 * tabs whose titles serve as their names, makeTab feeding groupOf and groupOf feeding windowOf,
 * and titles and layout turn the result back into lists of names to compare. Tests find ids
 * through those titles, so titles within one test should be unique. Rules that recur throughout
 * are pinned tabs first, a window with at least one group, and a focus index that points at an
 * existing group.
 */
#include "Domain/BrowserModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tavrin {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid address.
URL url(std::string_view text) { return *URL::parse(text); }

Date at(double seconds) { return Date::fromSecondsSince1970(seconds); }

Tab makeTab(std::string title, bool pinned = false, double lastVisited = 0)
{
    Tab tab;
    tab.title = std::move(title);
    tab.url = url("https://example.com/" + tab.title);
    tab.isPinned = pinned;
    // Tabs share the stamp 0 unless a test gives one, which makes them ties in most-recently-used
    // order.
    tab.lastVisited = at(lastVisited);
    return tab;
}

std::vector<std::string> titles(const TabGroup& group)
{
    std::vector<std::string> result;
    for (const Tab& tab : group.tabs) {
        result.push_back(tab.title);
    }
    return result;
}

std::vector<std::string> titles(const std::vector<Tab>& tabs)
{
    std::vector<std::string> result;
    for (const Tab& tab : tabs) {
        result.push_back(tab.title);
    }
    return result;
}

std::vector<double> ratios(const BrowserWindowState& window)
{
    std::vector<double> result;
    for (const TabGroup& group : window.groups) {
        result.push_back(group.splitRatio);
    }
    return result;
}

std::string activeTitle(const TabGroup& group)
{
    // Goes through activeTab(), so it shows the tab after the fallback to the first one, not the
    // raw activeTabID.
    auto tab = group.activeTab();
    return tab ? tab->title : std::string("(none)");
}

Json jsonGroup(std::vector<Json> tabs = {}, double ratio = 1.0)
{
    // Writes just the three keys a group cannot do without; the optional ones are left for the
    // reader to treat as absent.
    return Json{{"id", UUID().uuidString()}, {"tabs", tabs}, {"splitRatio", ratio}};
}

BrowserWindowState readWindow(const Json& value)
{
    return browserWindowStateFromJSON(value, DateCoding::iso8601);
}

// ---------------------------------------------------------------------------
// Enumerations and tabs
// ---------------------------------------------------------------------------

TEST(BrowserModelsTests, EnumerationsUseTheirCaseNamesAsRawValues)
{
    // A round trip over the states, so a case missing from either direction of the conversion
    // shows up.
    for (SecurityState state : {SecurityState::secure, SecurityState::local, SecurityState::insecure,
                                SecurityState::warning, SecurityState::unknown}) {
        EXPECT_EQ(securityStateFromJSON(toJSON(state)), state);
    }
    EXPECT_EQ(rawValue(SecurityState::insecure), "insecure");
    EXPECT_EQ(rawValue(ViewMode::zen), "zen");
    EXPECT_EQ(rawValue(BrowserTabPlacement::vertical), "vertical");
    // The raw value lookup is case-sensitive and answers an unknown text with nothing, whereas the
    // JSON reader below throws for one.
    EXPECT_EQ(viewModeFromRawValue("Zen"), std::nullopt);
    EXPECT_EQ(browserTabPlacementFromRawValue("top"), BrowserTabPlacement::top);
    EXPECT_THROW(viewModeFromJSON(Json("full")), JSONDecodingError);
    EXPECT_EQ(allViewModes.front(), ViewMode::standard);
    EXPECT_EQ(allBrowserTabPlacements.back(), BrowserTabPlacement::vertical);
}

TEST(BrowserModelsTests, FreshTabIsTitledWithTheHostOrNewTab)
{
    const Date now = at(1000);
    const Tab web = Tab::fresh(url("https://news.example.org/today"), now);
    EXPECT_EQ(web.title, "news.example.org");
    EXPECT_EQ(web.url, url("https://news.example.org/today"));
    EXPECT_EQ(web.lastVisited, now);
    EXPECT_EQ(web.securityState, SecurityState::unknown);
    EXPECT_FALSE(web.isLoading || web.canGoBack || web.canGoForward || web.isPinned || web.isDiscarded);
    EXPECT_TRUE(web.activePermissions.empty());
    // A file address has no host to show, so it gets the same title as a tab without an address.
    EXPECT_EQ(Tab::fresh(URL::fileURL("/tmp/page.html")).title, "New Tab");
    EXPECT_EQ(Tab::fresh(std::nullopt).title, "New Tab");
    // Two fresh tabs must never share an id, since the groups look tabs up and replace them by id.
    EXPECT_NE(Tab::fresh(std::nullopt).id, Tab::fresh(std::nullopt).id);
}

TEST(BrowserModelsTests, TabLeavesAbsentAddressesOutAndReadsNullAsAbsent)
{
    Tab tab = makeTab("a");
    tab.url.reset();
    const Json encoded = toJSON(tab, DateCoding::iso8601);
    // An absent address is written as no key at all, not as null, although the reader accepts
    // both.
    EXPECT_FALSE(encoded.contains("url"));
    EXPECT_FALSE(encoded.contains("faviconURL"));
    EXPECT_EQ(encoded.at("id"), tab.id.uuidString());
    EXPECT_EQ(tabFromJSON(encoded, DateCoding::iso8601), tab);

    Json withNull = encoded;
    withNull["url"] = nullptr;
    EXPECT_EQ(tabFromJSON(withNull, DateCoding::iso8601).url, std::nullopt);

    Json withoutTitle = encoded;
    withoutTitle.erase("title");
    EXPECT_THROW(tabFromJSON(withoutTitle, DateCoding::iso8601), JSONDecodingError);
    Json badURL = encoded;
    // Absence is tolerated but a malformed address is not: it fails the tab and does not quietly
    // become an empty address.
    badURL["url"] = "not a url";
    EXPECT_THROW(tabFromJSON(badURL, DateCoding::iso8601), JSONDecodingError);
}

// The session reader drops a window whose tab or group fails to read and keeps the others,
// so every required key must fail the read when it is missing or null.
TEST(BrowserModelsTests, TabsAndGroupsFailWithoutEachRequiredKey)
{
    Tab tab = makeTab("a");
    // Both addresses are set so that the optional keys appear in the JSON and can be removed one
    // by one below. The group likewise gets a title, a purpose and an active tab.
    tab.faviconURL = URL::parse("https://example.com/favicon.ico");
    const Json tabJSON = toJSON(tab, DateCoding::iso8601);
    const TabGroup group(UUID(), "Sources", "Research", {tab}, tab.id, 0.5);
    const Json groupJSON = toJSON(group, DateCoding::iso8601);

    // Holds a pointer to one of the two JSON objects above; the read lambda compares that address
    // to choose the tab or the group reader.
    struct Case {
        const Json* object;
        std::vector<std::string> required;
        std::vector<std::string> optional;
    };
    // A tab writes 10 + 2 = 12 keys and a group 3 + 3 = 6. The mark isFormResponse is not listed
    // because it is left out when false, as it is here.
    const Case cases[] = {
        {&tabJSON,
         {"id", "title", "isLoading", "canGoBack", "canGoForward", "isPinned", "isDiscarded",
          "lastVisited", "securityState", "activePermissions"},
         {"url", "faviconURL"}},
        {&groupJSON, {"id", "tabs", "splitRatio"}, {"title", "purpose", "activeTabID"}},
    };
    const auto read = [&](const Case& c, const Json& object) {
        // Both branches are cast to void because the readers return different types, which a
        // conditional expression could not join.
        return c.object == &tabJSON ? (void)tabFromJSON(object, DateCoding::iso8601)
                                    : (void)tabGroupFromJSON(object, DateCoding::iso8601);
    };
    for (const Case& c : cases) {
        // Every key written is named here, one way or the other.
        EXPECT_EQ(c.object->size(), c.required.size() + c.optional.size()) << c.object->dump();
        for (const std::string& key : c.required) {
            // Erasing a key that is not there does nothing, so without this check a misspelt name
            // would test the intact object.
            ASSERT_TRUE(c.object->contains(key)) << key;
            Json missing = *c.object;
            missing.erase(key);
            EXPECT_THROW(read(c, missing), JSONDecodingError) << "without " << key;
            // Null in a required key must fail just like a missing key, unlike null in a tab's
            // url.
            Json null = *c.object;
            null[key] = nullptr;
            EXPECT_THROW(read(c, null), JSONDecodingError) << key << " null";
        }
        for (const std::string& key : c.optional) {
            ASSERT_TRUE(c.object->contains(key)) << key;
            Json missing = *c.object;
            missing.erase(key);
            EXPECT_NO_THROW(read(c, missing)) << "without " << key;
        }
    }
}

TEST(BrowserModelsTests, PermissionMapTravelsAsAnAlternatingArray)
{
    struct Case {
        const char* json;
        std::optional<TabPermissions> expected; // nothing: reading fails
    };
    // Kinds and statuses alternate, so two entries take four elements. When a kind is repeated the
    // later status wins: camera granted, then denied, reads as denied. An odd count, an unknown
    // status, swapped places or a JSON object fail the read.
    const Case cases[] = {
        {"[]", TabPermissions{}},
        {R"(["camera", "granted", "microphone", "denied"])",
         TabPermissions{{PermissionKind::camera, PermissionStatus::granted},
                        {PermissionKind::microphone, PermissionStatus::denied}}},
        {R"(["camera", "granted", "camera", "denied"])",
         TabPermissions{{PermissionKind::camera, PermissionStatus::denied}}},
        {R"(["camera"])", std::nullopt},
        {R"(["camera", "allowed"])", std::nullopt},
        {R"(["granted", "camera"])", std::nullopt},
        {R"({"camera": "granted"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Json tab = toJSON(makeTab("a"), DateCoding::iso8601);
        tab["activePermissions"] = Json::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(tabFromJSON(tab, DateCoding::iso8601).activePermissions, *c.expected);
        } else {
            EXPECT_THROW(tabFromJSON(tab, DateCoding::iso8601), JSONDecodingError);
        }
    }

    const TabPermissions both{{PermissionKind::screenCapture, PermissionStatus::requested},
                              {PermissionKind::camera, PermissionStatus::granted}};
    const Json encoded = permissionsToJSON(both);
    // Size and round trip are checked but not the order of the pairs, which callers should not
    // rely on.
    ASSERT_EQ(encoded.size(), 4u);
    EXPECT_EQ(permissionsFromJSON(encoded), both);
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

TEST(BrowserModelsTests, GroupConstructorActivatesTheFirstTabOnlyWhenNoneIsGiven)
{
    const Tab a = makeTab("a"), b = makeTab("b");
    // The first tab becomes active when no id is passed. A passed id is kept, and an empty group
    // has no active tab.
    EXPECT_EQ(TabGroup({a, b}).activeTabID, a.id);
    EXPECT_EQ(TabGroup({a, b}, b.id).activeTabID, b.id);
    EXPECT_EQ(TabGroup(std::vector<Tab>{}).activeTabID, std::nullopt);
    EXPECT_EQ(TabGroup().splitRatio, 1.0);
    // Ratios are brought into proportion by the window, not by the group, so a lone group may hold
    // a value above 1.
    EXPECT_EQ(TabGroup({a}, std::nullopt, 7.5).splitRatio, 7.5) << "the ratio is stored unchecked";
}

TEST(BrowserModelsTests, ActiveTabFallsBackToTheFirstTab)
{
    const Tab a = makeTab("a"), b = makeTab("b");
    TabGroup group({a, b}, b.id);
    EXPECT_EQ(activeTitle(group), "b");
    // An id that matches no tab behaves like no id at all, so a stale activeTabID cannot leave a
    // filled group without an active tab.
    group.activeTabID = UUID();
    EXPECT_EQ(activeTitle(group), "a");
    group.activeTabID.reset();
    EXPECT_EQ(activeTitle(group), "a");
    EXPECT_EQ(TabGroup().activeTab(), std::nullopt);
}

TEST(BrowserModelsTests, PinnedBoundaryIsTheFirstUnpinnedIndex)
{
    struct Case {
        std::vector<bool> pinned;
        std::int64_t boundary;
    };
    // The boundary counts the pinned tabs at the front. In {false, true} the first tab is
    // unpinned, so the answer is 0 despite the later pin; with pinned tabs alone it equals the
    // size.
    const Case cases[] = {
        {{true, true, false}, 2}, {{false, true}, 0}, {{true, true}, 2}, {{}, 0},
    };
    for (const Case& c : cases) {
        TabGroup group;
        for (bool pinned : c.pinned) {
            group.tabs.push_back(makeTab("t", pinned));
        }
        EXPECT_EQ(group.pinnedBoundaryIndex(), c.boundary);
    }
}

TEST(BrowserModelsTests, GroupIsReadAsWrittenAndOmitsAbsentOptionals)
{
    const Tab a = makeTab("a"), b = makeTab("b");
    Json group = jsonGroup({toJSON(a, DateCoding::iso8601), toJSON(b, DateCoding::iso8601)}, 0.3);
    const TabGroup read = tabGroupFromJSON(group, DateCoding::iso8601);
    // activeTabID stays empty here although the constructor would have filled it in. That keeps
    // reading and writing faithful to the file, and activeTab() supplies the first tab when asked.
    EXPECT_EQ(read.activeTabID, std::nullopt) << "reading does not pick an active tab";
    EXPECT_EQ(activeTitle(read), "a");
    EXPECT_EQ(read.splitRatio, 0.3);
    EXPECT_EQ(titles(read), (std::vector<std::string>{"a", "b"}));

    const Json written = toJSON(read, DateCoding::iso8601);
    EXPECT_FALSE(written.contains("title"));
    EXPECT_FALSE(written.contains("purpose"));
    EXPECT_FALSE(written.contains("activeTabID"));

    // The counterpart with the optional values present. The active tab is the second one, so
    // falling back to the first would be noticed.
    TabGroup titled = read;
    titled.title = "Sources";
    titled.purpose = "Research";
    titled.activeTabID = b.id;
    EXPECT_EQ(tabGroupFromJSON(toJSON(titled, DateCoding::iso8601), DateCoding::iso8601), titled);
}

// ---------------------------------------------------------------------------
// Windows: reading, defaults, normalization
// ---------------------------------------------------------------------------

TEST(BrowserModelsTests, EmptyObjectReadsAsAFreshWindow)
{
    // No key of a window is required. These defaults are what an older or hand-cut file gets, so
    // changing one changes how such files open.
    const BrowserWindowState window = readWindow(Json::object());
    ASSERT_EQ(window.groups.size(), 1u);
    EXPECT_TRUE(window.groups[0].tabs.empty());
    EXPECT_EQ(window.groups[0].splitRatio, 1.0);
    EXPECT_EQ(window.focusedGroupIndex, 0);
    EXPECT_EQ(window.viewMode, ViewMode::standard);
    EXPECT_EQ(window.activeThemeID, "dark");
    EXPECT_FALSE(window.isPrivate);
    EXPECT_EQ(window.tabPlacement, BrowserTabPlacement::vertical);
    EXPECT_FALSE(window.isLeftSidebarCollapsed);
    EXPECT_FALSE(window.isRightPanelCollapsed);
    EXPECT_EQ(window.leftSidebarWidth, 280);
    EXPECT_EQ(window.rightPanelWidth, 360);
    // A missing id is replaced by a new one on each read, so two reads of the same text give
    // different windows.
    EXPECT_NE(readWindow(Json::object()).id, window.id);
}

TEST(BrowserModelsTests, WindowReadingDefaultsClampsAndNormalizes)
{
    const Json twoGroups = Json::array({jsonGroup(), jsonGroup()});
    struct Case {
        const char* name;
        Json json;
        std::function<void(const BrowserWindowState&)> check;
    };
    // Out-of-range values are repaired while reading and do not fail the window. Ratios are
    // divided by their sum when it is positive: 2 and 2 become 0.5 each, while -1 and 2 sum to 1
    // and so stay as they are. A sum of 0 leaves them alone. A focus of 7 with two groups becomes
    // 1, the last index.
    const Case cases[] = {
        {"empty groups", Json{{"groups", Json::array()}},
         [](const BrowserWindowState& w) {
             // A failed ASSERT leaves the lambda, which keeps the next line from indexing a
             // missing group.
             ASSERT_EQ(w.groups.size(), 1u);
             EXPECT_EQ(w.groups[0].splitRatio, 1.0);
         }},
        {"focus past the end", Json{{"groups", twoGroups}, {"focusedGroupIndex", 7}},
         [](const BrowserWindowState& w) { EXPECT_EQ(w.focusedGroupIndex, 1); }},
        {"negative focus", Json{{"groups", twoGroups}, {"focusedGroupIndex", -3}},
         [](const BrowserWindowState& w) { EXPECT_EQ(w.focusedGroupIndex, 0); }},
        {"narrow widths", Json{{"leftSidebarWidth", 100}, {"rightPanelWidth", 250}},
         [](const BrowserWindowState& w) {
             // The lower limits are 220 for the left sidebar and 300 for the right panel.
             EXPECT_EQ(w.leftSidebarWidth, 220);
             EXPECT_EQ(w.rightPanelWidth, 300);
         }},
        {"wide widths", Json{{"leftSidebarWidth", 1000}, {"rightPanelWidth", 5000}},
         [](const BrowserWindowState& w) {
             // The upper limits are 420 and 1400; a window that shares these limits must keep them
             // in step with its constructor, which is held to the same numbers further down.
             EXPECT_EQ(w.leftSidebarWidth, 420);
             EXPECT_EQ(w.rightPanelWidth, 1400);
         }},
        {"null view mode", Json{{"viewMode", nullptr}, {"tabPlacement", "top"}},
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.viewMode, ViewMode::standard);
             EXPECT_EQ(w.tabPlacement, BrowserTabPlacement::top);
         }},
        {"ratios 2 and 2", Json{{"groups", Json::array({jsonGroup({}, 2), jsonGroup({}, 2)})}},
         [](const BrowserWindowState& w) { EXPECT_EQ(ratios(w), (std::vector<double>{0.5, 0.5})); }},
        {"ratios 0 and 0", Json{{"groups", Json::array({jsonGroup({}, 0), jsonGroup({}, 0)})}},
         [](const BrowserWindowState& w) { EXPECT_EQ(ratios(w), (std::vector<double>{0, 0})); }},
        {"ratios -1 and 2", Json{{"groups", Json::array({jsonGroup({}, -1), jsonGroup({}, 2)})}},
         [](const BrowserWindowState& w) { EXPECT_EQ(ratios(w), (std::vector<double>{-1, 2})); }},
        {"lower-case id", Json{{"id", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}},
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.id.uuidString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(readWindow(c.json));
    }
}

TEST(BrowserModelsTests, WindowFailsWholeOnAWrongTypeOrUnknownValue)
{
    // Put inside a group below to show that a fault two levels down fails the whole window.
    Json tabWithoutTitle = toJSON(makeTab("a"), DateCoding::iso8601);
    tabWithoutTitle.erase("title");
    // The other side of the repairs above: a number out of range is corrected, but a wrong type or
    // an unknown text throws. The text "false" is not a boolean, 1.5 is not an index, and "Top"
    // differs from "top" by case.
    const Json cases[] = {
        Json{{"viewMode", "fullscreen"}},
        Json{{"tabPlacement", "Top"}},
        Json{{"isPrivate", "false"}},
        Json{{"focusedGroupIndex", 1.5}},
        Json{{"id", "not-a-uuid"}},
        Json{{"groups", Json::object()}},
        Json{{"groups", Json::array({jsonGroup({tabWithoutTitle})})}},
        Json::array(),
    };
    for (const Json& c : cases) {
        SCOPED_TRACE(c.dump());
        EXPECT_THROW(readWindow(c), JSONDecodingError);
    }
}

TEST(BrowserModelsTests, WindowConstructorClampsWidthsAndNormalizesFocus)
{
    // The constructor must repair just as the reader does. Ratios 3 and 1 (the default) sum to 4
    // and become 0.75 and 0.25, focus 9 becomes 1, and the widths 50 and 9000 land on their
    // limits.
    const BrowserWindowState window(UUID(), {TabGroup({makeTab("a")}, std::nullopt, 3), TabGroup({makeTab("b")})},
                                    9, ViewMode::zen, "light", true, BrowserTabPlacement::top, true, false,
                                    50, 9000);
    EXPECT_EQ(window.focusedGroupIndex, 1);
    EXPECT_EQ(window.leftSidebarWidth, 220);
    EXPECT_EQ(window.rightPanelWidth, 1400);
    EXPECT_EQ(ratios(window), (std::vector<double>{0.75, 0.25}));

    // Passing no groups still yields one empty group, so code may index the focused group after
    // construction.
    const BrowserWindowState noGroups(UUID(), {});
    ASSERT_EQ(noGroups.groups.size(), 1u);
    EXPECT_EQ(noGroups.focusedGroupIndex, 0);

    const BrowserWindowState fresh;
    ASSERT_EQ(fresh.groups.size(), 1u);
    EXPECT_EQ(fresh.leftSidebarWidth, 280);
}

TEST(BrowserModelsTests, DerivedWindowValues)
{
    // The stamps are a 5, b 9, c 5 and d 1. Newest first gives b, then a and c in window order
    // because they tie, then d.
    BrowserWindowState window(UUID(), {TabGroup({makeTab("a", false, 5), makeTab("b", false, 9)}),
                                       TabGroup({makeTab("c", false, 5), makeTab("d", false, 1)})});
    window.focusedGroupIndex = 1;
    EXPECT_EQ(titles(window.allTabs()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(titles(window.sortedTabsByLastVisited()), (std::vector<std::string>{"b", "a", "c", "d"}))
        << "equal stamps keep their order";
    EXPECT_TRUE(window.hasTabs());
    EXPECT_EQ(window.focusedGroup().id, window.groups[1].id);
    // The group constructor made its first tab active, hence "c".
    EXPECT_EQ(window.focusedTab()->title, "c");

    // Clearing the public vector breaks the rule of at least one group. The queries must still
    // answer without indexing into nothing: focus 0, no tab, and a focused group without tabs.
    window.groups.clear();
    EXPECT_EQ(window.clampedFocusedGroupIndex(), 0);
    EXPECT_FALSE(window.hasTabs());
    EXPECT_EQ(window.focusedTab(), std::nullopt);
    EXPECT_TRUE(window.focusedGroup().tabs.empty());
}

// ---------------------------------------------------------------------------
// Workspaces
// ---------------------------------------------------------------------------

BrowserWorkspace fullWorkspace()
{
    // The values differ from the defaults on purpose, so that a field lost in writing or reading
    // makes the workspaces unequal. Stamps are whole seconds and fit the ISO 8601 text, which
    // carries no fraction.
    Tab secure = makeTab("secure", true, 1700000000);
    secure.securityState = SecurityState::secure;
    secure.faviconURL = url("https://example.com/favicon.ico");
    secure.canGoBack = true;
    secure.activePermissions = {{PermissionKind::camera, PermissionStatus::granted},
                                {PermissionKind::geolocation, PermissionStatus::denied}};
    Tab empty = makeTab("empty", false, 1700000100);
    empty.url.reset();
    empty.isDiscarded = true;

    TabGroup research(UUID(), "Sources", "Research", {makeTab("paper", false, 1700000200)}, std::nullopt, 1);
    // The ratios 3 and 1 become 0.75 and 0.25, which binary floating point holds exactly, so the
    // comparison after the round trip can be strict.
    BrowserWindowState first(UUID(), {TabGroup({secure, empty}, empty.id, 3), research}, 1, ViewMode::zen,
                             "light", false, BrowserTabPlacement::top, true, true, 300, 700);
    BrowserWindowState second;
    // A default window already has its one empty group, so the tab goes there and no group has to
    // be made.
    second.groups[0].add(makeTab("lonely", false, 1700000300), true);
    return BrowserWorkspace{UUID(), {first, second}};
}

TEST(BrowserModelsTests, WorkspaceRoundTripsThroughJSON)
{
    const BrowserWorkspace workspace = fullWorkspace();
    for (DateCoding coding : {DateCoding::iso8601, DateCoding::secondsSinceReferenceDate}) {
        const Json encoded = toJSON(workspace, coding);
        // The JSON is turned into text and parsed again, so anything lost in the text form would
        // show as well.
        const BrowserWorkspace read = browserWorkspaceFromJSON(Json::parse(encoded.dump()), coding);
        EXPECT_EQ(read, workspace);
    }
    const Json encoded = toJSON(workspace, DateCoding::iso8601);
    // The eleven keys are the id, groups, focus, view mode, theme, private flag, tab placement,
    // two collapse flags and two widths. A new window field must raise this count.
    EXPECT_EQ(encoded.at("windows").at(0).size(), 11u) << "a window writes every key";
    EXPECT_EQ(encoded.at("windows").at(0).at("groups").at(0).at("tabs").at(0).at("lastVisited"),
              "2023-11-14T22:13:20Z");
}

// The mark of a form's answer travels with the tab; a tab without it writes what older
// builds wrote, and a mark of another kind costs only itself.
TEST(BrowserModelsTests, ATabKeepsTheMarkOfAFormsAnswerAndFilesWithoutItReadAsBefore)
{
    Tab answer = makeTab("answer", false, 1700000000);
    answer.isFormResponse = true;
    const Json written = toJSON(answer, DateCoding::iso8601);
    EXPECT_EQ(written.at("isFormResponse"), true);
    EXPECT_EQ(tabFromJSON(Json::parse(written.dump()), DateCoding::iso8601), answer);

    const Tab page = makeTab("page", false, 1700000000);
    // The mark is written only when true, so the JSON of ordinary tabs keeps its former shape.
    EXPECT_FALSE(toJSON(page, DateCoding::iso8601).contains("isFormResponse"));

    struct Case {
        const char* what;
        Json mark; // null: no key
        bool expected;
    };
    // A mark of the wrong type reads as false, unlike the other flags of a tab, where a missing or
    // null value already fails the read.
    for (const Case& c : {Case{"no key (an older file)", nullptr, false},
                          Case{"true", true, true}, Case{"false", false, false},
                          Case{"a text", "yes", false}, Case{"a number", 1, false}}) {
        SCOPED_TRACE(c.what);
        Json encoded = toJSON(page, DateCoding::iso8601);
        if (!c.mark.is_null()) {
            encoded["isFormResponse"] = c.mark;
        }
        const Tab read = tabFromJSON(encoded, DateCoding::iso8601);
        EXPECT_EQ(read.isFormResponse, c.expected);
        // The address shows that the rest of the tab survives a bad mark.
        EXPECT_EQ(read.url, page.url);
    }
}

TEST(BrowserModelsTests, WorkspaceRequiresItsIdAndWindows)
{
    // Unlike a window, a workspace has no defaults for its two keys, and one window that cannot be
    // read fails this reader as a whole.
    const Json cases[] = {
        Json{{"windows", Json::array()}},
        Json{{"id", UUID().uuidString()}},
        Json{{"id", UUID().uuidString()}, {"windows", nullptr}},
        Json{{"id", UUID().uuidString()}, {"windows", Json::array({Json{{"viewMode", "bad"}}})}},
    };
    for (const Json& c : cases) {
        SCOPED_TRACE(c.dump());
        EXPECT_THROW(browserWorkspaceFromJSON(c, DateCoding::iso8601), JSONDecodingError);
    }
    // An empty list of windows is valid and stays empty; no window is added the way a window adds
    // a group.
    const BrowserWorkspace empty =
        browserWorkspaceFromJSON(Json{{"id", UUID().uuidString()}, {"windows", Json::array()}}, DateCoding::iso8601);
    EXPECT_TRUE(empty.windows.empty());
}


// ---------------------------------------------------------------------------
// Editing one group
// ---------------------------------------------------------------------------

// A group written as "P1 P2 U1": names starting with P are pinned.
TabGroup groupOf(std::vector<std::string> names)
{
    TabGroup group;
    for (auto& name : names) {
        // The P prefix sets the pin flag but not the position, so callers must list pinned names
        // first themselves.
        group.tabs.push_back(makeTab(name, name.starts_with("P")));
    }
    // The group was filled after construction, so the constructor had no tab to activate. The
    // first tab is made active here to match what it would have done.
    if (!group.tabs.empty()) {
        group.activeTabID = group.tabs.front().id;
    }
    return group;
}

const Tab& tabNamed(const TabGroup& group, const std::string& title)
{
    // Returns a reference into the group, which stops being valid once the tabs change. Tests that
    // edit the group and need the id afterwards copy it first.
    for (const Tab& tab : group.tabs) {
        if (tab.title == title) {
            return tab;
        }
    }
    throw std::logic_error("no tab " + title);
}

TEST(BrowserModelsTests, InsertionKeepsPinnedTabsFirst)
{
    struct Case {
        std::vector<std::string> group;
        std::string inserted;
        std::optional<std::int64_t> index;
        std::vector<std::string> expected;
    };
    // The index is first held within the group, then pushed to the right side of the pinned
    // boundary. X at 0 in P1 P2 U1 lands at 2, the first place after the pins, while PX at 3 in P1
    // U1 U2 lands at 1. Without an index a pinned tab goes to the end of the pins and another tab
    // to the end of the group.
    const Case cases[] = {
        {{"P1", "P2", "U1"}, "X", 0, {"P1", "P2", "X", "U1"}},
        {{"P1", "U1", "U2"}, "PX", 3, {"P1", "PX", "U1", "U2"}},
        {{"P1", "U1"}, "X", std::nullopt, {"P1", "U1", "X"}},
        {{"P1", "U1"}, "PX", std::nullopt, {"P1", "PX", "U1"}},
        {{"U1", "U2"}, "X", -5, {"X", "U1", "U2"}},
        {{"P1", "U1"}, "X", -5, {"P1", "X", "U1"}},
        {{"U1", "U2"}, "X", 99, {"U1", "U2", "X"}},
        {{"P1", "U1"}, "PX", 99, {"P1", "PX", "U1"}},
        {{}, "PX", std::nullopt, {"PX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted + " at " + (c.index ? std::to_string(*c.index) : "end"));
        TabGroup group = groupOf(c.group);
        const Tab tab = makeTab(c.inserted, c.inserted.starts_with("P"));
        group.insertTab(tab, c.index, true);
        EXPECT_EQ(titles(group), c.expected);
        // Activation follows the tab wherever the pinned rule has put it.
        EXPECT_EQ(group.activeTabID, tab.id);
    }
}

TEST(BrowserModelsTests, InsertingAKnownIdReplacesTheTabWhereItStands)
{
    TabGroup group = groupOf({"P1", "U1", "U2"});
    group.activeTabID = tabNamed(group, "U2").id;
    Tab replacement = tabNamed(group, "U1");
    replacement.title = "U1 renamed";
    replacement.isPinned = true; // a replacement keeps its place whatever its flag
    // The index 0 is ignored because the id is already present: U1 is replaced at index 1, and U2
    // stays active since activation was not asked for.
    group.insertTab(replacement, 0, false);
    EXPECT_EQ(titles(group), (std::vector<std::string>{"P1", "U1 renamed", "U2"}));
    EXPECT_EQ(activeTitle(group), "U2");

    TabGroup inactive = groupOf({"U1"});
    inactive.activeTabID.reset();
    // Activation is declined here too, but a group without an active tab takes the new one anyway.
    inactive.add(makeTab("U2"), false);
    EXPECT_EQ(activeTitle(inactive), "U2") << "a group without an active tab takes the new one";
}

TEST(BrowserModelsTests, ExtractingTheActiveTabActivatesTheTabThatTakesItsPlace)
{
    struct Case {
        std::vector<std::string> group;
        std::string active;
        std::string extracted;
        std::string expectedActive; // "(none)" when no tab is left
    };
    // The tab that moves into the freed index becomes active, or the new last tab if that index is
    // gone. Taking B from A B C leaves C at index 1; taking C leaves nothing at index 2, so B
    // follows. Extracting an inactive tab keeps the active one.
    const Case cases[] = {
        {{"A", "B", "C"}, "C", "C", "B"},
        {{"A", "B", "C"}, "A", "A", "B"},
        {{"A", "B", "C"}, "B", "B", "C"},
        {{"A", "B", "C"}, "A", "C", "A"},
        {{"A"}, "A", "A", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("extract " + c.extracted + " with " + c.active + " active");
        TabGroup group = groupOf(c.group);
        group.activeTabID = tabNamed(group, c.active).id;
        // Copied before the call, because extraction removes the tab that tabNamed refers to.
        const UUID id = tabNamed(group, c.extracted).id;
        auto removed = group.extractTab(id);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->id, id);
        EXPECT_EQ(activeTitle(group), c.expectedActive);
        if (group.tabs.empty()) {
            EXPECT_EQ(group.activeTabID, std::nullopt);
        }
    }
    TabGroup group = groupOf({"A", "B"});
    const TabGroup before = group;
    // An unknown id must leave the group untouched, active tab included.
    EXPECT_EQ(group.closeTab(UUID()), std::nullopt);
    EXPECT_EQ(group, before);
}

TEST(BrowserModelsTests, MovingByOffsetClampsAndKeepsThePinnedRule)
{
    struct Case {
        std::vector<std::string> group;
        std::string moved;
        std::int64_t offset;
        bool result;
        std::vector<std::string> expected;
    };
    // The target index is held between the first and last place: A by 5 goes to index 2. The
    // largest offset added to index 1 would overflow, so the limit has to come before the
    // addition. False means that the limited target is the tab's own place. P by 1 gives true
    // although the pinned rule puts it straight back.
    const Case cases[] = {
        {{"A", "B", "C"}, "A", 0, false, {"A", "B", "C"}},
        {{"A", "B", "C"}, "A", 5, true, {"B", "C", "A"}},
        {{"A", "B", "C"}, "A", -1, false, {"A", "B", "C"}},
        {{"A", "B", "C"}, "C", -1, true, {"A", "C", "B"}},
        {{"A", "B", "C"}, "B", std::numeric_limits<std::int64_t>::max(), true, {"A", "C", "B"}},
        {{"A", "B", "C"}, "B", std::numeric_limits<std::int64_t>::min(), true, {"B", "A", "C"}},
        {{"P", "U"}, "P", 1, true, {"P", "U"}},
        {{"P1", "U1", "U2"}, "U2", -2, true, {"P1", "U2", "U1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved + " by " + std::to_string(c.offset));
        TabGroup group = groupOf(c.group);
        // Moving must not change which tab is active; only positions change.
        const auto active = group.activeTabID;
        EXPECT_EQ(group.moveTab(tabNamed(group, c.moved).id, c.offset), c.result);
        EXPECT_EQ(titles(group), c.expected);
        EXPECT_EQ(group.activeTabID, active);
    }
    TabGroup group = groupOf({"A"});
    EXPECT_FALSE(group.moveTab(UUID(), 1));
}

TEST(BrowserModelsTests, ReorderingPlacesTheTabBeforeAnotherOrAtTheEnd)
{
    struct Case {
        std::vector<std::string> group;
        std::string moved;
        std::optional<std::string> before; // "?" names an id that is not in the group
        std::vector<std::string> expected;
    };
    // The moved tab is taken out first and the other id looked up afterwards. Naming the tab
    // itself therefore finds nothing and means the end, just like an unknown id. The pinned rule
    // still applies: P1 before P1 goes to the end of the pins, giving P2 P1 U1.
    const Case cases[] = {
        {{"A", "B", "C"}, "A", "C", {"B", "A", "C"}},
        {{"A", "B", "C"}, "A", std::nullopt, {"B", "C", "A"}},
        {{"A", "B", "C"}, "A", "?", {"B", "C", "A"}},
        {{"A", "B", "C"}, "A", "A", {"B", "C", "A"}},
        {{"P1", "P2", "U1"}, "U1", "P1", {"P1", "P2", "U1"}},
        {{"P1", "P2", "U1"}, "P1", "P1", {"P2", "P1", "U1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved + " before " + c.before.value_or("(end)"));
        TabGroup group = groupOf(c.group);
        std::optional<UUID> before;
        if (c.before) {
            before = *c.before == "?" ? UUID() : tabNamed(group, *c.before).id;
        }
        // The answer is true whenever the tab exists, even if the order comes out the same, as
        // with U1 before P1.
        EXPECT_TRUE(group.reorderTab(tabNamed(group, c.moved).id, before));
        EXPECT_EQ(titles(group), c.expected);
    }
    TabGroup group = groupOf({"A", "B"});
    EXPECT_FALSE(group.reorderTab(UUID(), std::nullopt));
    EXPECT_EQ(titles(group), (std::vector<std::string>{"A", "B"}));
}

TEST(BrowserModelsTests, CyclingInStripOrderWrapsAround)
{
    struct Case {
        std::optional<std::string> active; // nothing: no active tab; "?": an unknown id
        bool reverse;
        std::string expected;
    };
    // Without a usable active id the cycle starts from the first tab, so from A forward is B and
    // backward wraps to C.
    const Case cases[] = {
        {"B", false, "C"}, {"B", true, "A"}, {"C", false, "A"}, {"A", true, "C"},
        {std::nullopt, false, "B"}, {std::nullopt, true, "C"}, {"?", false, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active.value_or("(none)") + (c.reverse ? " reverse" : " forward"));
        TabGroup group = groupOf({"A", "B", "C"});
        // An id made on the spot belongs to no tab and so plays the part of a stale activeTabID.
        group.activeTabID = !c.active ? std::nullopt
                            : *c.active == "?" ? std::optional<UUID>(UUID())
                                               : std::optional<UUID>(tabNamed(group, *c.active).id);
        EXPECT_EQ(group.nextVisualTabID(c.reverse), tabNamed(group, c.expected).id);
    }
    // With one tab there is nowhere to go, and the answer is nothing, not the same tab again.
    EXPECT_EQ(groupOf({"A"}).nextVisualTabID(false), std::nullopt);
    EXPECT_EQ(groupOf({"A"}).nextMRUTabID(true), std::nullopt);
}

TEST(BrowserModelsTests, CyclingInMostRecentlyUsedOrderStepsToOlderTabs)
{
    // A at 10:00, B at 12:00, C at 11:00: newest first is B, C, A.
    TabGroup group;
    group.tabs = {makeTab("A", false, 10 * 3600), makeTab("B", false, 12 * 3600), makeTab("C", false, 11 * 3600)};
    struct Case {
        std::string active;
        bool reverse;
        std::string expected;
    };
    // Forward means older. From B it goes to C, then to A, and from A it wraps to B, the newest;
    // reverse runs the other way round.
    const Case cases[] = {
        {"B", false, "C"}, {"B", true, "A"}, {"A", false, "B"}, {"C", false, "A"}, {"C", true, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active + (c.reverse ? " reverse" : " forward"));
        group.activeTabID = tabNamed(group, c.active).id;
        EXPECT_EQ(group.nextMRUTabID(c.reverse), tabNamed(group, c.expected).id);
    }
    EXPECT_EQ(titles(group), (std::vector<std::string>{"A", "B", "C"})) << "the strip is not reordered";

    // Equal stamps keep strip order, so cycling still visits every tab.
    TabGroup equal = groupOf({"A", "B", "C"});
    // With all stamps at 0 the order is A B C. An unstable sort could shuffle the ties between
    // calls and make the cycle skip tabs.
    equal.activeTabID = tabNamed(equal, "B").id;
    EXPECT_EQ(equal.nextMRUTabID(false), tabNamed(equal, "C").id);
}

TEST(BrowserModelsTests, SelectingATabStampsItOnlyWhenAsked)
{
    TabGroup group = groupOf({"A", "B"});
    const UUID b = tabNamed(group, "B").id;
    // The second argument asks for the stamp. Selecting without it leaves the time at 0, so
    // most-recently-used order is not disturbed.
    EXPECT_TRUE(group.selectTab(b, false, at(500)));
    EXPECT_EQ(group.activeTabID, b);
    EXPECT_EQ(tabNamed(group, "B").lastVisited, at(0));
    EXPECT_TRUE(group.selectTab(b, true, at(500)));
    EXPECT_EQ(tabNamed(group, "B").lastVisited, at(500));
    // A failed selection leaves the earlier active tab in place.
    EXPECT_FALSE(group.selectTab(UUID(), true, at(600)));
    EXPECT_EQ(group.activeTabID, b);
    EXPECT_FALSE(group.touch(UUID(), at(600)));
}

// ---------------------------------------------------------------------------
// Arranging a window
// ---------------------------------------------------------------------------

// A window written as groups of tab names, e.g. {{"A"}, {"B", "C"}}.
BrowserWindowState windowOf(std::vector<std::vector<std::string>> groups, std::int64_t focused = 0)
{
    std::vector<TabGroup> made;
    for (auto& names : groups) {
        made.push_back(groupOf(names));
    }
    // The constructor turns the groups' default ratios of 1 into equal shares, 0.5 each for two
    // groups, and limits the focus. Tests below start from that normalized state.
    return BrowserWindowState(UUID(), std::move(made), focused);
}

std::vector<std::vector<std::string>> layout(const BrowserWindowState& window)
{
    std::vector<std::vector<std::string>> result;
    for (const TabGroup& group : window.groups) {
        result.push_back(titles(group));
    }
    return result;
}

UUID idOf(const BrowserWindowState& window, const std::string& title)
{
    // Searches the groups in order and takes the first match. An unknown title yields a new id
    // that no tab has, whereas tabNamed throws.
    for (const Tab& tab : window.allTabs()) {
        if (tab.title == title) {
            return tab.id;
        }
    }
    return UUID();
}

using Layout = std::vector<std::vector<std::string>>;

TEST(BrowserModelsTests, GroupLookUpByPurposeAndTitleIgnoresCase)
{
    BrowserWindowState window = windowOf({{"A"}, {"B"}, {"C"}, {"D"}, {"E"}});
    window.groups[1].purpose = "Research";
    window.groups[1].title = "Cameras";
    window.groups[2].purpose = "Research";
    window.groups[2].title = "lenses";
    // The leading space is kept and compared: " research" finds this group, and "research" passes
    // over it.
    window.groups[3].purpose = " Research";
    // Case is ignored beyond ASCII too.
    window.groups[4].purpose = "ÉTUDES";
    window.groups[4].title = "Ärzte";
    struct Case {
        std::string purpose;
        std::optional<std::string> title;
        std::optional<std::int64_t> expected;
    };
    // The first group with a matching purpose wins unless a title narrows the search. A title is
    // trimmed, and a blank one counts as none, so "  LENSES\n" finds group 2 while "   " finds
    // group 1. A title that matches nothing gives no result instead of falling back to the
    // purpose. Case is ignored but accents are not, so "etudes" misses "ÉTUDES".
    const Case cases[] = {
        {"research", std::nullopt, 1},
        {"RESEARCH", "  LENSES\n", 2},
        {"research", "", 1},
        {"research", "   ", 1},
        {"research", "tripods", std::nullopt},
        {" research", std::nullopt, 3},
        {"reading", std::nullopt, std::nullopt},
        {"études", std::nullopt, 4},
        {"Études", "ÄRZTE", 4},
        {"etudes", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose + "/" + c.title.value_or("(none)"));
        EXPECT_EQ(window.groupIndexWithPurpose(c.purpose, c.title), c.expected);
    }
    EXPECT_EQ(window.groupIndexWithID(window.groups[2].id), 2);
    EXPECT_EQ(window.groupIndexWithID(UUID()), std::nullopt);
    EXPECT_EQ(window.groupIndexContaining(idOf(window, "D")), 3);
}

TEST(BrowserModelsTests, SelectingATabFocusesItsGroup)
{
    BrowserWindowState window = windowOf({{"A"}, {"B"}, {"C1", "C2"}});
    // The tab sits in a group that is neither focused nor first, so the focus has to move as well
    // as the active tab.
    EXPECT_TRUE(window.selectTab(idOf(window, "C2"), true, at(77)));
    EXPECT_EQ(window.focusedGroupIndex, 2);
    EXPECT_EQ(window.focusedTab()->title, "C2");
    EXPECT_EQ(window.focusedTab()->lastVisited, at(77));
    // An unknown id must not move the focus.
    EXPECT_FALSE(window.selectTab(UUID()));
    EXPECT_EQ(window.focusedGroupIndex, 2);
}

TEST(BrowserModelsTests, CyclingTheFocusedGroupSelectsAndStampsTheNextTab)
{
    BrowserWindowState window = windowOf({{"A"}, {"B1", "B2", "B3"}}, 1);
    // Taken before the call so that the stamp can be bounded from below. The comparison allows
    // equality because the clock may not advance in between.
    const Date before = Date::now();
    EXPECT_EQ(window.selectNextVisual(false), idOf(window, "B2"));
    EXPECT_EQ(window.focusedTab()->title, "B2");
    EXPECT_GE(window.focusedTab()->lastVisited, before);
    // B2 is now the newest: the next older tab in most-recently-used order is B1.
    EXPECT_EQ(window.selectNextMRU(false, false), idOf(window, "B1"));
    EXPECT_EQ(window.focusedTab()->lastVisited, at(0)) << "no stamp when not asked";

    // Cycling stays inside the focused group. A is alone in its group, so nothing happens although
    // another group has a tab.
    BrowserWindowState single = windowOf({{"A"}, {"B"}});
    EXPECT_EQ(single.selectNextVisual(false), std::nullopt);
    EXPECT_EQ(single.selectNextMRU(true), std::nullopt);
    EXPECT_EQ(single.focusedGroupIndex, 0);
}

TEST(BrowserModelsTests, ClosingTabsDropsEmptyGroupsAndClampsTheFocus)
{
    struct Case {
        const char* name;
        Layout window;
        std::int64_t focused;
        std::string closed; // "?" for an unknown id
        Layout expected;
        std::string expectedFocusedTab;
    };
    // Closing the last tab leaves one empty group rather than none. When a group left of the focus
    // disappears, the focus index 1 has to become 0, or it would point past the end.
    const Case cases[] = {
        {"left of the focus", {{"A"}, {"B"}}, 1, "A", {{"B"}}, "B"},
        {"the focused group", {{"A"}, {"B"}}, 0, "A", {{"B"}}, "B"},
        {"the last tab", {{"A"}}, 0, "A", {{}}, "(none)"},
        {"an unknown id", {{"A"}, {"B"}}, 1, "?", {{"A"}, {"B"}}, "B"},
        {"the active tab", {{"A", "B", "C"}}, 0, "A", {{"B", "C"}}, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState window = windowOf(c.window, c.focused);
        const UUID id = c.closed == "?" ? UUID() : idOf(window, c.closed);
        auto removed = window.closeTab(id);
        EXPECT_EQ(removed.has_value(), c.closed != "?");
        EXPECT_EQ(layout(window), c.expected);
        auto focused = window.focusedTab();
        EXPECT_EQ(focused ? focused->title : "(none)", c.expectedFocusedTab);
        // Equal shares times the number of groups make 1, so this holds for one group at 1.0 and
        // for two at 0.5.
        EXPECT_DOUBLE_EQ(window.groups[0].splitRatio * window.groups.size(), 1.0);
    }

    // An unknown id still drops empty groups and normalizes.
    BrowserWindowState window = windowOf({{"A"}, {"B"}});
    window.groups[0].tabs.clear();
    window.groups[1].splitRatio = 4;
    // The tidying happens whether or not a tab was found: the emptied group goes, and the
    // remaining ratio of 4 becomes 1.
    window.closeTab(UUID());
    EXPECT_EQ(layout(window), (Layout{{"B"}}));
    EXPECT_EQ(window.groups[0].splitRatio, 1.0);

    // A tab id that appears in two groups leaves both.
    BrowserWindowState duplicated = windowOf({{"A"}, {"B", "C"}});
    // The same id now exists in both groups. Closing it empties the first group, which is dropped,
    // and leaves B and C in the other.
    duplicated.groups[1].tabs.push_back(duplicated.groups[0].tabs[0]);
    duplicated.closeTab(idOf(duplicated, "A"));
    EXPECT_EQ(layout(duplicated), (Layout{{"B", "C"}}));
}

TEST(BrowserModelsTests, ExtractingATabFocusesThePlaceItLeft)
{
    BrowserWindowState window = windowOf({{"A"}, {"B"}, {"C"}}, 0);
    auto tab = window.extractTab(idOf(window, "B"));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->title, "B");
    EXPECT_EQ(layout(window), (Layout{{"A"}, {"C"}}));
    // The group of B vanished at index 1, and C has taken its place there, so the focus moves from
    // 0 to 1.
    EXPECT_EQ(window.focusedGroupIndex, 1);

    BrowserWindowState unchanged = windowOf({{"A"}, {"B"}}, 1);
    // This differs from closeTab, which normalizes even for an unknown id. Extracting nothing must
    // leave the ratio of 5 as it is.
    unchanged.groups[0].splitRatio = 5; // not normalized when nothing is extracted
    const BrowserWindowState before = unchanged;
    EXPECT_EQ(unchanged.extractTab(UUID()), std::nullopt);
    EXPECT_EQ(unchanged, before);
}

TEST(BrowserModelsTests, InsertingClampsTheGroupAndFocusesIt)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> group;
        std::optional<std::int64_t> index;
        bool activate;
        Layout expected;
        std::int64_t focused;
    };
    // Group 9 becomes 1, the last one, and -1 becomes 0; no group means the focused one. Even
    // without activation the focus moves to the group that received the tab, but that group keeps
    // A as its active tab.
    const Case cases[] = {
        {"group past the end", 9, std::nullopt, true, {{"A"}, {"B", "X"}}, 1},
        {"negative group", -1, std::nullopt, true, {{"A", "X"}, {"B"}}, 0},
        {"focused group", std::nullopt, 0, true, {{"A"}, {"X", "B"}}, 1},
        {"without activating", 0, std::nullopt, false, {{"A", "X"}, {"B"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState window = windowOf({{"A"}, {"B"}}, 1);
        const Tab x = makeTab("X");
        window.insertTab(x, c.group, c.index, c.activate);
        EXPECT_EQ(layout(window), c.expected);
        EXPECT_EQ(window.focusedGroupIndex, c.focused);
        // Compared with the activate flag, so a tab that becomes active without being asked for
        // fails just like one that stays inactive.
        EXPECT_EQ(window.focusedTab()->id == x.id, c.activate);
    }

    BrowserWindowState window = windowOf({{"A"}, {"B"}}, 1);
    window.insertTabInGroupWithID(makeTab("X"), window.groups[0].id, std::nullopt, true);
    EXPECT_EQ(window.focusedGroupIndex, 0);
    // The insertion above moved the focus to group 0, so Y lands there after X.
    window.insertTabInGroupWithID(makeTab("Y"), UUID(), std::nullopt, true); // falls back to the focus
    // The pinned tab is added to group 1 and goes ahead of B because pins come first.
    window.addTab(makeTab("PZ", true), 1);
    EXPECT_EQ(layout(window), (Layout{{"A", "X", "Y"}, {"PZ", "B"}}));
    EXPECT_EQ(window.focusedTab()->title, "PZ");
}

TEST(BrowserModelsTests, UpdatingAndTouchingChangeOnlyTheTab)
{
    BrowserWindowState window = windowOf({{"A", "B"}, {"C"}}, 1);
    // A copy with the same id, edited apart from the window, the way a caller would hand back a
    // changed tab.
    Tab b = window.groups[0].tabs[1];
    b.title = "B loaded";
    b.isLoading = true;
    const BrowserWindowState before = window;
    window.updateTab(b);
    EXPECT_EQ(layout(window), (Layout{{"A", "B loaded"}, {"C"}}));
    EXPECT_EQ(window.focusedGroupIndex, 1);
    EXPECT_EQ(window.groups[0].activeTabID, before.groups[0].activeTabID);

    // An unknown tab is ignored, not added, so a late update for a closed tab cannot bring it
    // back.
    window.updateTab(makeTab("stranger"));
    window.touchTab(UUID(), at(5));
    EXPECT_EQ(layout(window), (Layout{{"A", "B loaded"}, {"C"}}));
    window.touchTab(idOf(window, "C"), at(42));
    EXPECT_EQ(window.groups[1].tabs[0].lastVisited, at(42));
}

TEST(BrowserModelsTests, DroppingATabInAnotherGroupMovesAndActivatesIt)
{
    // expectedFocus is the index after emptied groups are dropped, so it can differ from target.
    struct Case {
        const char* name;
        Layout window;
        std::int64_t focused;
        std::string moved;
        std::int64_t target;
        std::optional<std::string> before;
        bool result;
        Layout expected;
        std::int64_t expectedFocus;
    };
    // In the first row A leaves its group empty; that group goes, and target 2 shifts to 1. An id
    // the target lacks means its end. A move within one group is only a reorder, so the focus
    // stays at 1. Targets outside the window are refused with nothing changed.
    const Case cases[] = {
        {"its last tab to the end of a later group", {{"A"}, {"B"}, {"C"}}, 0, "A", 2, std::nullopt, true,
         {{"B"}, {"C", "A"}}, 1},
        {"before a tab of an earlier group", {{"A", "B"}, {"C", "D"}}, 1, "D", 0, "B", true,
         {{"A", "D", "B"}, {"C"}}, 0},
        {"before an id the target lacks", {{"A", "B"}, {"C"}}, 0, "B", 1, "A", true, {{"A"}, {"C", "B"}}, 1},
        {"after the pinned tabs", {{"P1", "U1"}, {"U2"}}, 1, "U2", 0, "P1", true, {{"P1", "U2", "U1"}}, 0},
        {"within its own group", {{"A", "B", "C"}, {"D"}}, 1, "C", 0, "A", true, {{"C", "A", "B"}, {"D"}}, 1},
        {"to a group index past the end", {{"A"}, {"B"}}, 0, "A", 2, std::nullopt, false, {{"A"}, {"B"}}, 0},
        {"to a negative group index", {{"A"}, {"B"}}, 0, "B", -1, std::nullopt, false, {{"A"}, {"B"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState window = windowOf(c.window, c.focused);
        const UUID moved = idOf(window, c.moved);
        std::optional<UUID> before = c.before ? std::optional<UUID>(idOf(window, *c.before)) : std::nullopt;
        EXPECT_EQ(window.moveTabToGroup(moved, c.target, before), c.result);
        EXPECT_EQ(layout(window), c.expected);
        EXPECT_EQ(window.focusedGroupIndex, c.expectedFocus);
        // Leaves out refused moves and the reorder within one group, where the focused group {"D"}
        // is the same before and after and the moved tab is not activated.
        if (c.result && c.window[c.focused] != c.expected[c.expectedFocus]) {
            EXPECT_EQ(window.focusedTab()->id, moved);
        }
        // The shares must add up to 1 even after a group has disappeared, and also when the move
        // was refused.
        double sum = 0;
        for (double ratio : ratios(window)) {
            sum += ratio;
        }
        EXPECT_DOUBLE_EQ(sum, 1.0);
    }
    BrowserWindowState window = windowOf({{"A"}, {"B"}});
    EXPECT_FALSE(window.moveTabToGroup(UUID(), 1, std::nullopt));
}

TEST(BrowserModelsTests, ReorderingAndOffsetMovesStayInsideTheGroup)
{
    BrowserWindowState window = windowOf({{"A", "B", "C"}, {"D", "E"}}, 1);
    // Without a group index the tab is looked for in the whole window: A is moved in group 0 while
    // the focus stays on group 1.
    EXPECT_TRUE(window.reorderTab(idOf(window, "A"), std::nullopt));
    EXPECT_TRUE(window.moveTab(idOf(window, "E"), -1));
    EXPECT_EQ(layout(window), (Layout{{"B", "C", "A"}, {"E", "D"}}));
    EXPECT_EQ(window.focusedGroupIndex, 1);

    // A given index limits the search to that group, and an index outside the window, 5 or -1, is
    // refused and not limited to a valid one.
    EXPECT_FALSE(window.reorderTab(idOf(window, "A"), std::nullopt, 1)) << "group 1 lacks A";
    EXPECT_FALSE(window.moveTab(idOf(window, "A"), 1, 5));
    EXPECT_FALSE(window.moveTab(UUID(), 1));
    EXPECT_FALSE(window.reorderTab(idOf(window, "A"), std::nullopt, -1));
}

TEST(BrowserModelsTests, SplittingOpensAPaneRightOfTheFocusAndEqualizesRatios)
{
    BrowserWindowState window = windowOf({{"A"}, {"B"}}, 0);
    // Starts from uneven shares so that the equal thirds below can only come from the split
    // itself.
    window.setSplitRatios({0.7, 0.3});
    window.splitFocusedGroup(makeTab("X"), "Notes", "Research");
    EXPECT_EQ(layout(window), (Layout{{"A"}, {"X"}, {"B"}}));
    EXPECT_EQ(window.focusedGroupIndex, 1);
    EXPECT_EQ(window.groups[1].title, "Notes");
    EXPECT_EQ(window.groups[1].purpose, "Research");
    EXPECT_EQ(window.focusedTab()->title, "X");
    for (double ratio : ratios(window)) {
        EXPECT_DOUBLE_EQ(ratio, 1.0 / 3);
    }

    // With the focus on the last group the new pane goes to the very end.
    BrowserWindowState last = windowOf({{"A"}, {"B"}}, 1);
    last.splitFocusedGroup(makeTab("Y"));
    EXPECT_EQ(layout(last), (Layout{{"A"}, {"B"}, {"Y"}}));
    EXPECT_EQ(last.focusedGroupIndex, 2);
}

TEST(BrowserModelsTests, SettingSplitRatiosRaisesTinyOnesAndScalesToOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> given;
        std::vector<double> expected;
    };
    // Values under 0.01 are raised to it first and the result is then divided by the sum. 0.005
    // and 0.995 become 0.01 and 0.995, summing to 1.005, so the smallest share may end slightly
    // under the floor. With a wrong count or a value that is not finite, the panes end at the 0.5
    // each they started with.
    const Case cases[] = {
        {"below the floor", {0.005, 0.995}, {0.01 / 1.005, 0.995 / 1.005}},
        {"negative", {-3, 1}, {0.01 / 1.01, 1 / 1.01}},
        {"not summing to one", {1, 3}, {0.25, 0.75}},
        {"too few values", {1}, {0.5, 0.5}},
        {"too many values", {0.2, 0.3, 0.5}, {0.5, 0.5}},
        {"not a number", {nan, 0.5}, {0.5, 0.5}},
        {"infinite", {infinity, 0.5}, {0.5, 0.5}},
        {"minus infinity", {0.5, -infinity}, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState window = windowOf({{"A"}, {"B"}});
        window.setSplitRatios(c.given);
        const auto result = ratios(window);
        ASSERT_EQ(result.size(), c.expected.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_DOUBLE_EQ(result[i], c.expected[i]);
        }
    }
}

TEST(BrowserModelsTests, ResizingASplitKeepsBothPanesAboveTheMinimum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> start;
        std::int64_t divider;
        double delta;
        double minimum;
        std::vector<double> expected;
    };
    // Only the two panes beside the divider change, and their sum is kept. 0.5 - 0.45 = 0.05 is
    // raised to 0.16, and the neighbour gets 0.84. When the pair shares less than twice the
    // minimum, half the sum takes its place: 0.05 + 0.15 = 0.2 gives 0.1 each, whatever the
    // direction. The last index has no right neighbour, so it changes nothing.
    const Case cases[] = {
        {"shrinking to the minimum", {0.5, 0.5}, 0, -0.45, 0.16, {0.16, 0.84}},
        {"growing to the minimum", {0.5, 0.5}, 0, 0.45, 0.16, {0.84, 0.16}},
        {"a small step", {0.5, 0.5}, 0, 0.1, 0.16, {0.6, 0.4}},
        {"a pair sharing less than twice the minimum", {0.05, 0.15, 0.8}, 0, 0.3, 0.16, {0.1, 0.1, 0.8}},
        {"the same pair shrinking", {0.05, 0.15, 0.8}, 0, -0.3, 0.16, {0.1, 0.1, 0.8}},
        {"the second divider", {0.2, 0.4, 0.4}, 1, -0.1, 0.16, {0.2, 0.3, 0.5}},
        {"the last index", {0.5, 0.5}, 1, 0.2, 0.16, {0.5, 0.5}},
        {"a negative index", {0.5, 0.5}, -1, 0.2, 0.16, {0.5, 0.5}},
        {"a delta that is not a number", {0.5, 0.5}, 0, nan, 0.16, {0.5, 0.5}},
        {"an infinite delta", {0.5, 0.5}, 0, std::numeric_limits<double>::infinity(), 0.16, {0.5, 0.5}},
        {"a minimum that is not a number", {0.5, 0.5}, 0, 0.1, nan, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> names(c.start.size(), std::vector<std::string>{"T"});
        BrowserWindowState window = windowOf(names);
        for (std::size_t i = 0; i < c.start.size(); ++i) {
            // Written straight into the groups, which replaces the equal shares set by the
            // constructor and hands resizeSplit the exact start values.
            window.groups[i].splitRatio = c.start[i];
        }
        window.resizeSplit(c.divider, c.delta, c.minimum);
        const auto result = ratios(window);
        for (std::size_t i = 0; i < result.size(); ++i) {
            // Sums and differences such as 0.4 - 0.1 are not exact in binary, hence the small
            // tolerance.
            EXPECT_NEAR(result[i], c.expected[i], 1e-12);
        }
    }
}

TEST(BrowserModelsTests, NormalizingSplitRatiosKeepsProportionsOnlyForAPositiveSum)
{
    struct Case {
        std::vector<double> start;
        bool preserve;
        std::vector<double> expected;
    };
    // With preserve set, 1 and 3 are divided by 4; without it the shares become equal. The sums 0
    // and -0.5 leave the values untouched, since dividing by them would give values that are not
    // finite or swap the signs. An empty list must pass without a division.
    const Case cases[] = {
        {{1, 3}, true, {0.25, 0.75}},
        {{1, 3}, false, {0.5, 0.5}},
        {{0, 0}, true, {0, 0}},
        {{-1, 0.5}, true, {-1, 0.5}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<TabGroup> groups(c.start.size());
        for (std::size_t i = 0; i < c.start.size(); ++i) {
            groups[i].splitRatio = c.start[i];
        }
        normalizeSplitRatios(groups, c.preserve);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_DOUBLE_EQ(groups[i].splitRatio, c.expected[i]);
        }
    }
}

} // namespace
} // namespace tavrin
