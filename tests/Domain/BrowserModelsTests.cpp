#include "Domain/BrowserModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tavrin {
namespace {

URL url(std::string_view text) { return *URL::parse(text); }

Date at(double seconds) { return Date::fromSecondsSince1970(seconds); }

Tab makeTab(std::string title, bool pinned = false, double lastVisited = 0)
{
    Tab tab;
    tab.title = std::move(title);
    tab.url = url("https://example.com/" + tab.title);
    tab.isPinned = pinned;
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
    auto tab = group.activeTab();
    return tab ? tab->title : std::string("(none)");
}

Json jsonGroup(std::vector<Json> tabs = {}, double ratio = 1.0)
{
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
    for (SecurityState state : {SecurityState::secure, SecurityState::local, SecurityState::insecure,
                                SecurityState::warning, SecurityState::unknown}) {
        EXPECT_EQ(securityStateFromJSON(toJSON(state)), state);
    }
    EXPECT_EQ(rawValue(SecurityState::insecure), "insecure");
    EXPECT_EQ(rawValue(ViewMode::zen), "zen");
    EXPECT_EQ(rawValue(BrowserTabPlacement::vertical), "vertical");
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
    EXPECT_EQ(Tab::fresh(URL::fileURL("/tmp/page.html")).title, "New Tab");
    EXPECT_EQ(Tab::fresh(std::nullopt).title, "New Tab");
    EXPECT_NE(Tab::fresh(std::nullopt).id, Tab::fresh(std::nullopt).id);
}

TEST(BrowserModelsTests, TabLeavesAbsentAddressesOutAndReadsNullAsAbsent)
{
    Tab tab = makeTab("a");
    tab.url.reset();
    const Json encoded = toJSON(tab, DateCoding::iso8601);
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
    badURL["url"] = "not a url";
    EXPECT_THROW(tabFromJSON(badURL, DateCoding::iso8601), JSONDecodingError);
}

TEST(BrowserModelsTests, PermissionMapTravelsAsAnAlternatingArray)
{
    struct Case {
        const char* json;
        std::optional<TabPermissions> expected; // nothing: reading fails
    };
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
    ASSERT_EQ(encoded.size(), 4u);
    EXPECT_EQ(permissionsFromJSON(encoded), both);
}

// ---------------------------------------------------------------------------
// Groups
// ---------------------------------------------------------------------------

TEST(BrowserModelsTests, GroupConstructorActivatesTheFirstTabOnlyWhenNoneIsGiven)
{
    const Tab a = makeTab("a"), b = makeTab("b");
    EXPECT_EQ(TabGroup({a, b}).activeTabID, a.id);
    EXPECT_EQ(TabGroup({a, b}, b.id).activeTabID, b.id);
    EXPECT_EQ(TabGroup(std::vector<Tab>{}).activeTabID, std::nullopt);
    EXPECT_EQ(TabGroup().splitRatio, 1.0);
    EXPECT_EQ(TabGroup({a}, std::nullopt, 7.5).splitRatio, 7.5) << "the ratio is stored unchecked";
}

TEST(BrowserModelsTests, ActiveTabFallsBackToTheFirstTab)
{
    const Tab a = makeTab("a"), b = makeTab("b");
    TabGroup group({a, b}, b.id);
    EXPECT_EQ(activeTitle(group), "b");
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
    EXPECT_EQ(read.activeTabID, std::nullopt) << "reading does not pick an active tab";
    EXPECT_EQ(activeTitle(read), "a");
    EXPECT_EQ(read.splitRatio, 0.3);
    EXPECT_EQ(titles(read), (std::vector<std::string>{"a", "b"}));

    const Json written = toJSON(read, DateCoding::iso8601);
    EXPECT_FALSE(written.contains("title"));
    EXPECT_FALSE(written.contains("purpose"));
    EXPECT_FALSE(written.contains("activeTabID"));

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
    const Case cases[] = {
        {"empty groups", Json{{"groups", Json::array()}},
         [](const BrowserWindowState& w) {
             ASSERT_EQ(w.groups.size(), 1u);
             EXPECT_EQ(w.groups[0].splitRatio, 1.0);
         }},
        {"focus past the end", Json{{"groups", twoGroups}, {"focusedGroupIndex", 7}},
         [](const BrowserWindowState& w) { EXPECT_EQ(w.focusedGroupIndex, 1); }},
        {"negative focus", Json{{"groups", twoGroups}, {"focusedGroupIndex", -3}},
         [](const BrowserWindowState& w) { EXPECT_EQ(w.focusedGroupIndex, 0); }},
        {"narrow widths", Json{{"leftSidebarWidth", 100}, {"rightPanelWidth", 250}},
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.leftSidebarWidth, 220);
             EXPECT_EQ(w.rightPanelWidth, 300);
         }},
        {"wide widths", Json{{"leftSidebarWidth", 1000}, {"rightPanelWidth", 5000}},
         [](const BrowserWindowState& w) {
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
    Json tabWithoutTitle = toJSON(makeTab("a"), DateCoding::iso8601);
    tabWithoutTitle.erase("title");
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
    const BrowserWindowState window(UUID(), {TabGroup({makeTab("a")}, std::nullopt, 3), TabGroup({makeTab("b")})},
                                    9, ViewMode::zen, "light", true, BrowserTabPlacement::top, true, false,
                                    50, 9000);
    EXPECT_EQ(window.focusedGroupIndex, 1);
    EXPECT_EQ(window.leftSidebarWidth, 220);
    EXPECT_EQ(window.rightPanelWidth, 1400);
    EXPECT_EQ(ratios(window), (std::vector<double>{0.75, 0.25}));

    const BrowserWindowState noGroups(UUID(), {});
    ASSERT_EQ(noGroups.groups.size(), 1u);
    EXPECT_EQ(noGroups.focusedGroupIndex, 0);

    const BrowserWindowState fresh;
    ASSERT_EQ(fresh.groups.size(), 1u);
    EXPECT_EQ(fresh.leftSidebarWidth, 280);
}

TEST(BrowserModelsTests, DerivedWindowValues)
{
    BrowserWindowState window(UUID(), {TabGroup({makeTab("a", false, 5), makeTab("b", false, 9)}),
                                       TabGroup({makeTab("c", false, 5), makeTab("d", false, 1)})});
    window.focusedGroupIndex = 1;
    EXPECT_EQ(titles(window.allTabs()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(titles(window.sortedTabsByLastVisited()), (std::vector<std::string>{"b", "a", "c", "d"}))
        << "equal stamps keep their order";
    EXPECT_TRUE(window.hasTabs());
    EXPECT_EQ(window.focusedGroup().id, window.groups[1].id);
    EXPECT_EQ(window.focusedTab()->title, "c");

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
    BrowserWindowState first(UUID(), {TabGroup({secure, empty}, empty.id, 3), research}, 1, ViewMode::zen,
                             "light", false, BrowserTabPlacement::top, true, true, 300, 700);
    BrowserWindowState second;
    second.groups[0].add(makeTab("lonely", false, 1700000300), true);
    return BrowserWorkspace{UUID(), {first, second}};
}

TEST(BrowserModelsTests, WorkspaceRoundTripsThroughJSON)
{
    const BrowserWorkspace workspace = fullWorkspace();
    for (DateCoding coding : {DateCoding::iso8601, DateCoding::secondsSinceReferenceDate}) {
        const Json encoded = toJSON(workspace, coding);
        const BrowserWorkspace read = browserWorkspaceFromJSON(Json::parse(encoded.dump()), coding);
        EXPECT_EQ(read, workspace);
    }
    const Json encoded = toJSON(workspace, DateCoding::iso8601);
    EXPECT_EQ(encoded.at("windows").at(0).size(), 11u) << "a window writes every key";
    EXPECT_EQ(encoded.at("windows").at(0).at("groups").at(0).at("tabs").at(0).at("lastVisited"),
              "2023-11-14T22:13:20Z");
}

TEST(BrowserModelsTests, WorkspaceRequiresItsIdAndWindows)
{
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
    const BrowserWorkspace empty =
        browserWorkspaceFromJSON(Json{{"id", UUID().uuidString()}, {"windows", Json::array()}}, DateCoding::iso8601);
    EXPECT_TRUE(empty.windows.empty());
}

} // namespace
} // namespace tavrin
