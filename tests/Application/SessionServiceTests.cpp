/*
 * Exercises SessionService over a JSON file store, from saving and restoring to damaged files and
 * failed saves. The damage tables build a window, spoil a value in its JSON, write the file,
 * restore it, then compare the tab titles, focus and ratios with what should be left. They also
 * check which files are kept aside under a name of their own, and that restoring leaves a damaged
 * regular file where it was. A small in-memory store covers the interface's single-window defaults
 * and forced failures.
 */
#include "Application/SessionService.hpp"

#include "Support/AppPaths.hpp"
#include "Support/Text.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::TemporaryDirectory;

// The host becomes the title of a default tab, so "start.example" in an expected layout marks a
// tab the service made up itself.
const URL homepage = *URL::parse("https://start.example/home");

// The default visit time is a whole second because the file keeps no fractions; a fractional time
// would not compare equal after a save and a restore.
Tab makeTab(std::string title, double lastVisited = 1700000000)
{
    Tab tab;
    // The address is built before the title is moved out below; the other way round it would be
    // built from a moved-from string.
    tab.url = URL::parse("https://example.com/" + title);
    tab.title = std::move(title);
    tab.lastVisited = Date::fromSecondsSince1970(lastVisited);
    return tab;
}

// An empty inner list makes a group without tabs. Each call draws a new window id, so tests that
// compare whole windows keep the value they saved instead of building it again.
BrowserWindowState windowWith(std::vector<std::vector<std::string>> groups, std::int64_t focused = 0)
{
    std::vector<TabGroup> made;
    for (const auto& names : groups) {
        std::vector<Tab> tabs;
        for (const auto& name : names) {
            tabs.push_back(makeTab(name));
        }
        made.emplace_back(std::move(tabs));
    }
    return BrowserWindowState(UUID(), std::move(made), focused);
}

// Reduces a window to its titles, group by group, so a table can state what survives without ids
// or dates. A group without tabs stays as an empty list, which lets a row tell an empty group from
// a dropped one.
std::vector<std::vector<std::string>> layout(const BrowserWindowState& window)
{
    std::vector<std::vector<std::string>> result;
    for (const TabGroup& group : window.groups) {
        std::vector<std::string> titles;
        for (const Tab& tab : group.tabs) {
            titles.push_back(tab.title);
        }
        result.push_back(titles);
    }
    return result;
}

// Every tab title of a workspace, window by window.
std::vector<std::vector<std::vector<std::string>>> layout(const BrowserWorkspace& workspace)
{
    std::vector<std::vector<std::vector<std::string>>> result;
    for (const BrowserWindowState& window : workspace.windows) {
        result.push_back(layout(window));
    }
    return result;
}

// The ASSERT lines return from this helper only, not from the test that called it, and guard the
// indexing that follows them. The title is a parameter because a homepage without a host, such as
// a file address, gives "New Tab".
void expectDefaultWindow(const BrowserWindowState& window, const std::string& title = "start.example")
{
    ASSERT_EQ(window.groups.size(), 1u);
    ASSERT_EQ(window.groups[0].tabs.size(), 1u);
    const Tab& tab = window.groups[0].tabs[0];
    EXPECT_EQ(tab.title, title);
    EXPECT_EQ(window.groups[0].activeTabID, tab.id);
    EXPECT_EQ(window.groups[0].splitRatio, 1.0);
    EXPECT_EQ(window.focusedGroupIndex, 0);
    EXPECT_EQ(window.viewMode, ViewMode::standard);
    EXPECT_EQ(window.tabPlacement, BrowserTabPlacement::vertical);
    EXPECT_EQ(window.activeThemeID, "dark");
    EXPECT_FALSE(window.isPrivate);
}

// The members depend on their order: path is made from folder, store from path and service from
// store, and they are initialized as declared. The service and the test share the one store, so a
// test can call it directly to see errors that the service would turn into a default window or an
// answer.
struct SessionFile {
    TemporaryDirectory folder;
    std::filesystem::path path = folder / "session.json";
    std::shared_ptr<JSONFileSessionStore> store = std::make_shared<JSONFileSessionStore>(path);
    SessionService service{store};

    void write(const std::string& bytes) const { testing::writeFile(path, bytes); }
    void writeJSON(const Json& document) const { write(document.dump()); }
    bool hasCorruptCopy() const { return !corruptCopyURLs().empty(); }
    // The kept copies of damaged files, oldest first: "session.json.corrupt", then
    // "session.json.corrupt-2" and onwards.
    std::vector<std::filesystem::path> corruptCopyURLs() const
    {
        std::vector<std::filesystem::path> copies;
        // symlink_status looks at the entry itself, so a link or a FIFO kept aside counts as a
        // copy; exists() on the plain path would follow a link to its target.
        if (std::filesystem::exists(std::filesystem::symlink_status(store->corruptCopyURL()))) {
            copies.push_back(store->corruptCopyURL());
        }
        // The loop runs on over missing numbers up to 99 rather than stopping at the first gap, so
        // a copy written under an unexpected number is still reported.
        for (int number = 2; number < 100; ++number) {
            const auto copy = store->corruptCopyURL().string() + "-" + std::to_string(number);
            if (std::filesystem::exists(std::filesystem::symlink_status(copy))) {
                copies.emplace_back(copy);
            }
        }
        return copies;
    }
    // The bytes of every kept copy, oldest first.
    std::vector<std::string> corruptCopies() const
    {
        // This opens and reads every copy, so tests that have a FIFO or a device link kept aside
        // use corruptCopyURLs() and read just the regular files.
        std::vector<std::string> copies;
        for (const auto& copy : corruptCopyURLs()) {
            copies.push_back(testing::readFile(copy));
        }
        return copies;
    }
};

// A store that knows one window only, as the interface's defaults expect.
class SingleWindowStore : public SessionStore {
public:
    std::optional<BrowserWindowState> stored;
    int saves = 0;
    // While set, both calls throw before touching stored or saves, so saves counts only the saves
    // that worked. The thrown text matters: persist() is expected to answer "unwritable" word for
    // word.
    bool failing = false;

    std::optional<BrowserWindowState> loadWindowState() override
    {
        if (failing) {
            throw std::runtime_error("unreadable");
        }
        return stored;
    }
    void saveWindowState(const BrowserWindowState& window) override
    {
        if (failing) {
            throw std::runtime_error("unwritable");
        }
        stored = window;
        ++saves;
    }
};

// ---------------------------------------------------------------------------
// Restoring
// ---------------------------------------------------------------------------

TEST(SessionServiceTests, WithoutASessionFileOneWindowOpensTheDefaultPage)
{
    // A missing file counts as a first start, not as damage, so no copy appears, and both restore
    // calls give the default window.
    SessionFile session;
    const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
    ASSERT_EQ(workspace.windows.size(), 1u);
    expectDefaultWindow(workspace.windows[0]);
    EXPECT_EQ(workspace.windows[0].groups[0].tabs[0].url, homepage);
    expectDefaultWindow(session.service.restore(homepage));
    expectDefaultWindow(session.service.restore(URL::fileURL("/srv/start.html")), "New Tab");
    EXPECT_FALSE(std::filesystem::exists(session.path)) << "restoring writes nothing";
    EXPECT_FALSE(session.hasCorruptCopy());
}

TEST(SessionServiceTests, SavedWorkspaceComesBackWithDatesAtWholeSeconds)
{
    TemporaryDirectory folder;
    const auto path = folder / "Tavrin" / "nested" / "session.json"; // folders do not exist yet
    SessionService service(std::make_shared<JSONFileSessionStore>(path));

    // The saved window carries values that differ from a new one, such as a focus of 1, a
    // permission and the zen view, so a value lost on the way would show when the whole workspaces
    // are compared.
    BrowserWindowState first = windowWith({{"a", "b"}, {"c"}}, 1);
    first.groups[0].tabs[0].lastVisited = Date::fromSecondsSince1970(1700000000.75);
    first.groups[0].tabs[1].activePermissions = {{PermissionKind::camera, PermissionStatus::granted}};
    first.viewMode = ViewMode::zen;
    BrowserWindowState second = windowWith({{"d"}});
    const BrowserWorkspace saved{UUID(), {first, second}};
    service.persist(saved);

    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(testing::fileMode(path), 0600u);
    const std::string text = testing::readFile(path);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    EXPECT_NE(text.find("\"lastVisited\":\"2023-11-14T22:13:20Z\""), std::string::npos);
    EXPECT_NE(text.find(saved.id.uuidString()), std::string::npos);

    // Dates are cut, not rounded: 1700000000.75 is written as 22:13:20Z and comes back as
    // 1700000000. That one date is the only difference allowed between what was saved and what is
    // read.
    BrowserWorkspace expected = saved;
    expected.windows[0].groups[0].tabs[0].lastVisited = Date::fromSecondsSince1970(1700000000);
    EXPECT_EQ(service.restoreWorkspace(homepage), expected);
}

TEST(SessionServiceTests, AStrayByteInATitleIsSavedAsAReplacementCharacter)
{
    SessionFile session;
    BrowserWindowState window = windowWith({{"a", "b"}});
    // 0xC3 opens a two-byte character whose second byte is missing, and 0xFF can occur nowhere in
    // UTF-8. Each becomes U+FFFD, the bytes EF BF BD in the file.
    window.groups[0].tabs[0].title = "caf\xC3"; // cut inside its last character
    window.groups[0].tabs[1].title = "\xFFok";
    session.service.persist(BrowserWorkspace{UUID(), {window}});

    // Saved, not refused: a later save must not keep failing on one bad title.
    ASSERT_TRUE(std::filesystem::exists(session.path));
    const std::string text = testing::readFile(session.path);
    EXPECT_TRUE(text::isValidUTF8(text));
    EXPECT_NE(text.find("\"caf\xEF\xBF\xBD\""), std::string::npos) << text;
    const BrowserWorkspace restored = session.service.restoreWorkspace(homepage);
    EXPECT_EQ(layout(restored),
              (std::vector<std::vector<std::vector<std::string>>>{{{"caf\uFFFD", "\uFFFDok"}}}));
    EXPECT_FALSE(session.hasCorruptCopy());
}

TEST(SessionServiceTests, OlderSingleWindowFormIsReadAndWritten)
{
    SessionFile session;
    const BrowserWindowState window = windowWith({{"a"}, {"b"}}, 1);
    session.store->saveWindowState(window);
    // The older form has one window as its top-level object, which the absence of a "windows" key
    // shows.
    EXPECT_FALSE(Json::parse(testing::readFile(session.path)).contains("windows"));

    const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
    ASSERT_EQ(workspace.windows.size(), 1u);
    EXPECT_EQ(workspace.windows[0], window);
    EXPECT_EQ(session.store->loadWindowState(), window);

    // The service saves a window normalized, leaving the caller's value as it was.
    BrowserWindowState unnormalized = window;
    // With two groups at 0.5 each, raising the first to 3 makes the sum 3.5, so normalizing stores
    // 3 / 3.5, about 0.857. The focus of 9 is brought down to the last group, index 1.
    unnormalized.focusedGroupIndex = 9;
    unnormalized.groups[0].splitRatio = 3;
    session.service.persist(unnormalized);
    EXPECT_EQ(unnormalized.focusedGroupIndex, 9);
    // Reading normalizes too, so the file itself must hold the normalized window.
    const Json written = Json::parse(testing::readFile(session.path));
    EXPECT_EQ(written.at("focusedGroupIndex"), 1);
    EXPECT_DOUBLE_EQ(written.at("groups").at(0).at("splitRatio").get<double>(), 3 / 3.5);
    const BrowserWindowState restored = session.service.restore(homepage);
    EXPECT_EQ(restored.focusedGroupIndex, 1);
    EXPECT_DOUBLE_EQ(restored.groups[0].splitRatio, 3 / 3.5);
}

TEST(SessionServiceTests, RestoredWindowsWithoutTabsGetADefaultTab)
{
    struct Case {
        const char* name;
        Json file;
        std::vector<std::vector<std::vector<std::string>>> expected;
        std::vector<std::int64_t> focus;
    };
    // The focus is set in the JSON after encoding, so the file holds exactly the value under test.
    Json allEmpty = toJSON(windowWith({{}, {}, {}}), DateCoding::iso8601);
    allEmpty["focusedGroupIndex"] = 1;
    Json emptyFocusPastTheEnd = toJSON(windowWith({{}, {}}), DateCoding::iso8601);
    emptyFocusPastTheEnd["focusedGroupIndex"] = 8;
    Json tabsFocusPastTheEnd = toJSON(windowWith({{"a"}, {}}), DateCoding::iso8601);
    tabsFocusPastTheEnd["focusedGroupIndex"] = 5;
    const UUID workspaceID;
    // The default tab goes into the focused group, and the focus is brought into range first: with
    // two empty groups and a focus of 8, group 1 gets the tab. A window that has a tab in some
    // group gets none, even when its focused group is empty, as in the row with focus 5.
    const Case cases[] = {
        {"the empty object", Json::object(), {{{"start.example"}}}, {0}},
        {"a window with no groups", Json{{"groups", Json::array()}}, {{{"start.example"}}}, {0}},
        {"every group empty",
         Json{{"id", workspaceID.uuidString()}, {"windows", {allEmpty}}},
         {{{}, {"start.example"}, {}}},
         {1}},
        {"empty groups, focus past the end",
         Json{{"id", workspaceID.uuidString()}, {"windows", {emptyFocusPastTheEnd}}},
         {{{}, {"start.example"}}},
         {1}},
        {"tabs and an out-of-range focus",
         Json{{"id", workspaceID.uuidString()}, {"windows", {tabsFocusPastTheEnd}}},
         {{{"a"}, {}}},
         {1}},
        {"no windows", Json{{"id", workspaceID.uuidString()}, {"windows", Json::array()}}, {{{"start.example"}}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFile session;
        session.writeJSON(c.file);
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        EXPECT_EQ(layout(workspace), c.expected);
        ASSERT_EQ(workspace.windows.size(), c.focus.size());
        for (std::size_t i = 0; i < c.focus.size(); ++i) {
            const BrowserWindowState& window = workspace.windows[i];
            EXPECT_EQ(window.focusedGroupIndex, c.focus[i]);
            EXPECT_TRUE(window.hasTabs());
        }
        // Only the form with a window list stores a workspace id; the first two rows have none to
        // compare.
        if (c.file.contains("windows")) {
            EXPECT_EQ(workspace.id, workspaceID);
        }
        EXPECT_FALSE(session.hasCorruptCopy());
    }
}

TEST(SessionServiceTests, RestoredSplitRatiosThatCannotBeDrawnBecomeEqualShares)
{
    struct Case {
        const char* name;
        std::vector<double> stored;
        std::vector<double> expected;
    };
    const double huge = std::numeric_limits<double>::max();
    // One ratio of zero or less, or a sum past the largest double, makes the whole set equal: 0
    // beside 0.7 gives 0.5 each. Otherwise ratios are divided by their sum, 1 and 3 becoming 0.25
    // and 0.75. A sliver is raised to 0.01 and the set scaled again, so 1e-300 beside 1 gives 0.01
    // / 1.01 and 1 / 1.01.
    const Case cases[] = {
        {"a negative ratio", {-1, 2}, {0.5, 0.5}},
        {"two zeros", {0, 0}, {0.5, 0.5}},
        {"a sum that overflows", {1e308, 1e308}, {0.5, 0.5}},
        {"the largest numbers", {huge, huge, huge}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"one zero beside a drawable ratio", {0, 0.7}, {0.5, 0.5}},
        {"drawable ratios are scaled", {1, 3}, {0.25, 0.75}},
        {"a sliver is raised to the smallest pane", {1e-300, 1}, {0.01 / 1.01, 1 / 1.01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::string>> groups;
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            groups.push_back({"tab" + std::to_string(i)});
        }
        Json window = toJSON(windowWith(groups, 1), DateCoding::iso8601);
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            window["groups"][i]["splitRatio"] = c.stored[i];
        }
        SessionFile session;
        session.writeJSON(Json{{"id", UUID().uuidString()}, {"windows", {window}}});
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        ASSERT_EQ(workspace.windows.size(), 1u);
        const auto& restored = workspace.windows[0].groups;
        ASSERT_EQ(restored.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(restored[i].splitRatio, c.expected[i], 1e-12) << "pane " << i;
        }
    }
}

// Ratios that are no finite number (written as null by older builds, or too large for a
// double) cost neither the file nor their window: they become equal shares like any
// other ratio that cannot be drawn, and every window and tab is read.
TEST(SessionServiceTests, SplitRatiosThatAreNoFiniteNumberBecomeEqualSharesAndKeepEveryWindow)
{
    // Placeholders in the written text, replaced by what each case stores.
    const std::string first = "0.111111";
    // The two placeholders differ from each other and from the other numbers written, so each
    // search finds its own group's ratio.
    const std::string second = "0.222222";
    struct Case {
        const char* name;
        // The ratios are raw JSON text rather than numbers, because a double cannot hold 1e309 and
        // the damage has to be spliced into the encoded document.
        std::string firstRatio;
        std::string secondRatio;
        bool singleWindowForm = false;
        std::string leftSidebarWidth = "300";
        std::string firstTitle = "a";
    };
    // The last row puts the same digits inside a title, with an escaped quote between them: the
    // handling of large numbers must respect strings and escapes, or the title would change or end
    // early.
    const Case cases[] = {
        {"a ratio too large for a double", "1e309", second},
        {"a negative ratio too large for a double", "-1e309", second},
        {"a ratio with a long run of digits", "1" + std::string(400, '0'), second},
        {"a null ratio", "null", second},
        {"two null ratios", "null", "null"},
        {"a null ratio beside one too large", "null", "1E+400"},
        {"a null ratio in the older single-window form", "null", second, true},
        {"a ratio too large in the older single-window form", "1e309", second, true},
        {"a sidebar width too large reads as none", "1e309", second, false, "1e309"},
        {"a title that reads like a large number stays text", "1e309", second, false, "300",
         "1e309 \\\" 1e309"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowState split = windowWith({{"a", "b"}, {"c"}}, 1);
        split.groups[0].tabs[0].title = "TITLE";
        split.tabPlacement = BrowserTabPlacement::top;
        split.leftSidebarWidth = 300;
        const BrowserWindowState other = windowWith({{"d"}, {"e", "f"}});
        Json splitJSON = toJSON(split, DateCoding::iso8601);
        splitJSON["groups"][0]["splitRatio"] = 0.111111;
        splitJSON["groups"][1]["splitRatio"] = 0.222222;
        std::string text =
            c.singleWindowForm
                ? splitJSON.dump()
                : Json{{"id", UUID().uuidString()},
                       {"windows", {splitJSON, toJSON(other, DateCoding::iso8601)}}}
                      .dump();
        // Replaces the first match only. The ASSERT leaves just this lambda, but it records the
        // failure, so a change in the encoding that hides a placeholder is reported instead of
        // passing with an unspoiled file.
        const auto replace = [&](const std::string& from, const std::string& to) {
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        replace(first, c.firstRatio);
        replace(second, c.secondRatio);
        // The pattern relies on the width 300 being encoded as 300.0, and it includes the key so
        // that no other number can match.
        replace("\"leftSidebarWidth\":300.0", "\"leftSidebarWidth\":" + c.leftSidebarWidth);
        replace("\"TITLE\"", "\"" + c.firstTitle + "\"");

        SessionFile session;
        session.write(text);
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        // The reader undoes the escape, so the title comes back with a bare quote between the two
        // numbers.
        const std::string title = c.firstTitle == "a" ? "a" : "1e309 \" 1e309";
        using Layout = std::vector<std::vector<std::vector<std::string>>>;
        const Layout expected = c.singleWindowForm
                                    ? Layout{{{title, "b"}, {"c"}}}
                                    : Layout{{{title, "b"}, {"c"}}, {{"d"}, {"e", "f"}}};
        ASSERT_EQ(layout(workspace), expected);
        const BrowserWindowState& restored = workspace.windows[0];
        // Both ratios are replaced even when only the first was unusable: 0.222222 is not scaled
        // but becomes 0.5 too.
        EXPECT_DOUBLE_EQ(restored.groups[0].splitRatio, 0.5);
        EXPECT_DOUBLE_EQ(restored.groups[1].splitRatio, 0.5);
        EXPECT_EQ(restored.tabPlacement, BrowserTabPlacement::top);
        EXPECT_EQ(restored.focusedGroupIndex, 1);
        EXPECT_EQ(restored.leftSidebarWidth,
                  c.leftSidebarWidth == "300" ? 300 : BrowserWindowState::defaultLeftSidebarWidth);
        if (!c.singleWindowForm) {
            EXPECT_DOUBLE_EQ(workspace.windows[1].groups[0].splitRatio, 0.5);
        }
        // Such numbers do not count as damage, so no copy is kept; text in place of a ratio,
        // tested further down, does leave one.
        EXPECT_FALSE(session.hasCorruptCopy());
    }
}

// ---------------------------------------------------------------------------
// Damaged files
// ---------------------------------------------------------------------------

TEST(SessionServiceTests, DamagedFilesAreKeptAsideAndReadableWindowsSurvive)
{
    const BrowserWindowState good = windowWith({{"kept"}});
    // This window and the one with the fractional date hold just one tab, so losing that tab loses
    // the group and then the window; the window with the bad view mode needs only a default and
    // stays.
    Json brokenTab = toJSON(windowWith({{"lost"}}), DateCoding::iso8601);
    brokenTab["groups"][0]["tabs"][0].erase("title");
    Json fractionalDate = toJSON(windowWith({{"lost"}}), DateCoding::iso8601);
    fractionalDate["groups"][0]["tabs"][0]["lastVisited"] = "2023-11-14T22:13:20.5Z";
    Json badViewMode = toJSON(good, DateCoding::iso8601);
    badViewMode["viewMode"] = "cinema";
    const UUID workspaceID;
    const std::string id = workspaceID.uuidString();

    struct Case {
        const char* name;
        std::string bytes;
        // The windows restored: "kept" windows survive, a default window has start.example.
        std::vector<std::vector<std::vector<std::string>>> expected;
        bool keepsTheWorkspaceID;
    };
    const std::vector<std::vector<std::vector<std::string>>> defaultOnly{{{"start.example"}}};
    // Text that is no JSON object, or a "windows" value that is no list, leaves one default window
    // and a new workspace id. With a readable list the good windows stay, and the id stays too
    // when it is a UUID, even if the only window was lost and a default one took its place.
    const Case cases[] = {
        {"not JSON", "{\"id\": \"", defaultOnly, false},
        {"not JSON beside a number too large", "{\"windows\": [1e309", defaultOnly, false},
        {"not an object", "[1, 2, 3]", defaultOnly, false},
        {"bytes that are not UTF-8", "{\"activeThemeID\": \"\xff\xfe\"}", defaultOnly, false},
        {"an older window with an unknown view mode", badViewMode.dump(), {{{"kept"}}}, false},
        {"windows that are not a list", Json{{"id", id}, {"windows", "many"}}.dump(), defaultOnly, false},
        {"windows null", Json{{"id", id}, {"windows", nullptr}}.dump(), defaultOnly, false},
        {"one malformed tab among two windows",
         Json{{"id", id}, {"windows", {toJSON(good, DateCoding::iso8601), brokenTab}}}.dump(),
         {{{"kept"}}}, true},
        {"a date with a fraction", Json{{"id", id}, {"windows", {fractionalDate, toJSON(good, DateCoding::iso8601)}}}.dump(),
         {{{"kept"}}}, true},
        {"the only window malformed", Json{{"id", id}, {"windows", {brokenTab}}}.dump(), defaultOnly, true},
        {"a window that is not an object", Json{{"id", id}, {"windows", {7, toJSON(good, DateCoding::iso8601)}}}.dump(),
         {{{"kept"}}}, true},
        {"a bad workspace id", Json{{"id", "nope"}, {"windows", {toJSON(good, DateCoding::iso8601)}}}.dump(),
         {{{"kept"}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFile session;
        // A copy under the first name is planted beforehand, so the new one has to take "-2" and
        // both must be left with their bytes.
        testing::writeFile(session.store->corruptCopyURL(), "an older copy");
        session.write(c.bytes);
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        EXPECT_EQ(layout(workspace), c.expected);
        // Comparing two truth values checks both directions: the id must be kept where the row
        // says so and must differ where it does not.
        EXPECT_EQ(workspace.id == workspaceID, c.keepsTheWorkspaceID);
        EXPECT_EQ(session.corruptCopies(), (std::vector<std::string>{"an older copy", c.bytes}))
            << "a new copy beside the older one";
        EXPECT_EQ(testing::readFile(session.path), c.bytes) << "the file itself is left for the next save";
    }
}

// One value no build writes costs only itself: a split ratio that is no number reads as
// equal shares, and a tab that cannot be read is left out with the group or window it
// leaves empty; every other group, tab and window is read, and the file is kept aside.
TEST(SessionServiceTests, AnUnreadableValueCostsOnlyItselfAndNeverItsWindow)
{
    using Groups = std::vector<std::vector<std::string>>;
    // The inner lambda captures by value, since it runs long after spoilURL has returned and its
    // arguments are gone.
    const auto spoilURL = [](std::size_t group, std::size_t tab, Json url) {
        return [=](Json& window) { window["groups"][group]["tabs"][tab]["url"] = url; };
    };
    struct Case {
        const char* name;
        std::function<void(Json& window)> spoil;
        // What is left of a window of {{"a", "b"}, {"c"}} focused on its second group;
        // nothing: the window is gone.
        Groups expected;
        // The default suits rows that keep both groups; rows that lose one group leave a single
        // group, whose only index is 0.
        std::int64_t focusedGroupIndex = 1;
        bool singleWindowForm = false;
    };
    const Groups whole{{"a", "b"}, {"c"}};
    // A lost tab takes its group along when it was the last one there, and a window goes when no
    // group is left. The address with a NUL is built with an explicit length of 22, its 20
    // characters plus the NUL and the x, because a string made from the plain literal would end at
    // the NUL.
    const Case cases[] = {
        {"a ratio written as text", [](Json& w) { w["groups"][0]["splitRatio"] = "0.5"; }, whole},
        {"a missing ratio", [](Json& w) { w["groups"][1].erase("splitRatio"); }, whole},
        {"a ratio that is a truth value", [](Json& w) { w["groups"][0]["splitRatio"] = true; }, whole},
        {"a ratio that is an object", [](Json& w) { w["groups"][1]["splitRatio"] = Json::object(); }, whole},
        {"an address with a space", spoilURL(0, 1, "http://exa mple.com/"), {{"a"}, {"c"}}},
        {"an address with an open bracket", spoilURL(0, 0, "http://[::1"), {{"b"}, {"c"}}},
        {"an empty address", spoilURL(0, 1, ""), {{"a"}, {"c"}}},
        {"an address that is no address", spoilURL(0, 1, "not a url"), {{"a"}, {"c"}}},
        {"an address with a NUL", spoilURL(0, 1, std::string("https://example.com/\0x", 22)),
         {{"a"}, {"c"}}},
        {"an address that is a number", spoilURL(0, 1, 7), {{"a"}, {"c"}}},
        {"a tab without its title", [](Json& w) { w["groups"][0]["tabs"][1].erase("title"); },
         {{"a"}, {"c"}}},
        {"a tab that is no object", [](Json& w) { w["groups"][0]["tabs"][0] = "tab"; }, {{"b"}, {"c"}}},
        {"the only tab of the focused group", spoilURL(1, 0, "not a url"), {{"a", "b"}}, 0},
        {"every tab of the first group", [](Json& w) {
             w["groups"][0]["tabs"][0]["url"] = "";
             w["groups"][0]["tabs"][1]["url"] = "";
         }, {{"c"}}, 0},
        {"every tab of the window", [](Json& w) {
             for (Json& group : w["groups"]) {
                 for (Json& tab : group["tabs"]) {
                     tab["url"] = "http://[::1";
                 }
             }
         }, {}},
        {"an address in the older single-window form", spoilURL(0, 1, "not a url"), {{"a"}, {"c"}},
         1, true},
        {"a ratio in the older single-window form",
         [](Json& w) { w["groups"][0]["splitRatio"] = "0.5"; }, whole, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // Six windows of three tabs each, five of them with the damaged value.
        std::vector<std::vector<std::vector<std::string>>> expected;
        if (c.singleWindowForm) {
            Json window = toJSON(windowWith({{"a", "b"}, {"c"}}, 1), DateCoding::iso8601);
            c.spoil(window);
            text = window.dump();
            expected.push_back(c.expected);
        } else {
            Json windows = Json::array();
            // Five windows carry the same damage and the sixth is whole, which shows that reading
            // goes on after damage and that the windows keep their order. A row with nothing
            // expected adds no window, leaving the sixth alone.
            for (int index = 0; index < 6; ++index) {
                Json window = toJSON(windowWith({{"a", "b"}, {"c"}}, 1), DateCoding::iso8601);
                if (index < 5) {
                    c.spoil(window);
                    if (!c.expected.empty()) {
                        expected.push_back(c.expected);
                    }
                } else {
                    expected.push_back(whole);
                }
                windows.push_back(window);
            }
            text = Json{{"id", UUID().uuidString()}, {"windows", windows}}.dump();
        }

        SessionFile session;
        session.write(text);
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        ASSERT_EQ(layout(workspace), expected);
        // In the list form this leaves out the last window, the undamaged one. Adding to index
        // rather than subtracting from size() avoids unsigned wraparound on an empty list.
        for (std::size_t index = 0; index + 1 < workspace.windows.size(); ++index) {
            const BrowserWindowState& window = workspace.windows[index];
            EXPECT_EQ(window.focusedGroupIndex, c.focusedGroupIndex);
            for (const TabGroup& group : window.groups) {
                // The shares follow the groups that are left: two have 0.5 each, a lone one has 1.
                EXPECT_DOUBLE_EQ(group.splitRatio, 1.0 / window.groups.size());
                EXPECT_EQ(group.activeTab().has_value(), true);
                EXPECT_TRUE(group.indexOfTab(*group.activeTabID)) << "the active tab is one kept";
            }
        }
        // One copy holds the whole file, however many windows were damaged in it.
        EXPECT_EQ(session.corruptCopies(), std::vector<std::string>{text});
        EXPECT_EQ(testing::readFile(session.path), text) << "the file itself is left for the next save";
    }
}

// Beside the tab table: a window or group value no build writes (the wrong type, or a value
// a newer build might write) costs only itself. A window value takes its default and every
// other value of the window stays; a group value that can be told apart from its tabs (its
// id, title or purpose) is repaired; a group that cannot be read at all is left out and the
// others are kept. The file is kept aside once, as for a tab.
TEST(SessionServiceTests, AWindowOrGroupValueThatDoesNotReadCostsOnlyItself)
{
    using Groups = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<void(Json& window)> spoil;
        // What is left of a window of {{"a", "b"}, {"c"}} focused on its second group, in
        // the light theme, with top tabs, in zen view, its sidebar 300 wide and collapsed,
        // its right panel 500 wide.
        Groups expected;
        // Run on the damaged window after the shared checks of layout and focus; rows with nothing
        // more to look at pass nothingElse.
        std::function<void(const BrowserWindowState&)> check;
        std::int64_t focusedGroupIndex = 1;
        // False for a value that reads and is only brought into range: nothing is damaged.
        bool keepsACopy = true;
    };
    const Groups whole{{"a", "b"}, {"c"}};
    // Returns a function that overwrites one window value. The key is held as a pointer, so it has
    // to be a string literal, or other text that outlives the table.
    const auto set = [](const char* key, Json value) {
        return [=](Json& w) { w[key] = value; };
    };
    const auto setInGroup = [](std::size_t group, const char* key, Json value) {
        return [=](Json& w) { w["groups"][group][key] = value; };
    };
    const auto nothingElse = [](const BrowserWindowState&) {};
    // A value of the wrong type falls back to its default, so isPrivate written as 1 gives false,
    // not true. A number that reads but is out of range is brought to the nearest bound instead,
    // focus 7 to 1 and width 1e9 to the maximum, and keeps no copy. Groups that are an object
    // leave the window standing with a default tab, while in the tab table a window with no
    // readable tab is dropped.
    const Case cases[] = {
        {"a focus index as text", set("focusedGroupIndex", "0"), whole, nothingElse, 0},
        {"a focus index that is a fraction", set("focusedGroupIndex", 0.5), whole, nothingElse, 0},
        {"a focus index past the groups", set("focusedGroupIndex", 7), whole, nothingElse, 1, false},
        {"an unknown view mode", set("viewMode", "compact"), whole,
         [](const BrowserWindowState& w) { EXPECT_EQ(w.viewMode, ViewMode::standard); }},
        {"a view mode that is a number", set("viewMode", 7), whole,
         [](const BrowserWindowState& w) { EXPECT_EQ(w.viewMode, ViewMode::standard); }},
        {"an unknown tab placement", set("tabPlacement", "left"), whole,
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.tabPlacement, BrowserTabPlacement::vertical);
         }},
        {"a tab placement that is a list", set("tabPlacement", Json::array({"top"})), whole,
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.tabPlacement, BrowserTabPlacement::vertical);
         }},
        {"private as text", set("isPrivate", "false"), whole,
         [](const BrowserWindowState& w) { EXPECT_FALSE(w.isPrivate); }},
        {"private as a number", set("isPrivate", 1), whole,
         [](const BrowserWindowState& w) { EXPECT_FALSE(w.isPrivate); }},
        {"a collapsed sidebar as text", set("isLeftSidebarCollapsed", "yes"), whole,
         [](const BrowserWindowState& w) { EXPECT_FALSE(w.isLeftSidebarCollapsed); }},
        {"a collapsed right panel as a number", set("isRightPanelCollapsed", 1), whole,
         [](const BrowserWindowState& w) { EXPECT_FALSE(w.isRightPanelCollapsed); }},
        {"a sidebar width as text", set("leftSidebarWidth", "280"), whole,
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.leftSidebarWidth, BrowserWindowState::defaultLeftSidebarWidth);
         }},
        {"a sidebar width far too wide", set("leftSidebarWidth", 1e9), whole,
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.leftSidebarWidth, BrowserWindowState::maximumLeftSidebarWidth);
         },
         1, false},
        {"an active tab id that is no UUID", setInGroup(0, "activeTabID", "tab-1"), whole,
         nothingElse},
        {"a right panel width that is an object", set("rightPanelWidth", Json::object()), whole,
         [](const BrowserWindowState& w) {
             EXPECT_EQ(w.rightPanelWidth, BrowserWindowState::defaultRightPanelWidth);
         }},
        {"a window id that is no UUID", set("id", "window-1"), whole, nothingElse},
        {"a window id that is a number", set("id", 5), whole, nothingElse},
        {"a theme that is a number", set("activeThemeID", 5), whole,
         [](const BrowserWindowState& w) { EXPECT_EQ(w.activeThemeID, "dark"); }},
        {"a group id that is no UUID", setInGroup(0, "id", "group-1"), whole, nothingElse},
        {"a group title that is a number", setInGroup(0, "title", 5), whole,
         [](const BrowserWindowState& w) { EXPECT_EQ(w.groups[0].title, std::nullopt); }},
        {"a group purpose that is a list", setInGroup(1, "purpose", Json::array()), whole,
         [](const BrowserWindowState& w) { EXPECT_EQ(w.groups[1].purpose, std::nullopt); }},
        {"a group's tabs that are an object", setInGroup(1, "tabs", Json::object()), {{"a", "b"}},
         nothingElse, 0},
        {"a group's tabs that are text", setInGroup(0, "tabs", "a, b"), {{"c"}}, nothingElse, 0},
        {"a group without its tabs", [](Json& w) { w["groups"][0].erase("tabs"); }, {{"c"}},
         nothingElse, 0},
        {"a group that is null", [](Json& w) { w["groups"][0] = nullptr; }, {{"c"}}, nothingElse, 0},
        {"a group that is a number", [](Json& w) { w["groups"][1] = 5; }, {{"a", "b"}}, nothingElse,
         0},
        {"groups that are an object", set("groups", Json{{"0", "a"}}), {{"start.example"}},
         nothingElse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The theme, tab placement, view mode and collapsed sidebar are set away from their
        // defaults, so a value that fell back can be told from one that was read.
        BrowserWindowState arranged = windowWith({{"a", "b"}, {"c"}}, 1);
        arranged.activeThemeID = "light";
        arranged.tabPlacement = BrowserTabPlacement::top;
        arranged.viewMode = ViewMode::zen;
        arranged.leftSidebarWidth = 300;
        arranged.isLeftSidebarCollapsed = true;
        arranged.rightPanelWidth = 500;
        arranged.groups[0].title = "Research";
        arranged.groups[1].purpose = "notes";
        // Three windows with the damaged value between two untouched ones.
        Json windows = Json::array();
        std::vector<UUID> ids;
        for (int index = 0; index < 3; ++index) {
            BrowserWindowState window = arranged;
            window.id = UUID();
            ids.push_back(window.id);
            Json encoded = toJSON(window, DateCoding::iso8601);
            if (index == 1) {
                c.spoil(encoded);
            }
            windows.push_back(std::move(encoded));
        }
        const std::string text = Json{{"id", UUID().uuidString()}, {"windows", windows}}.dump();

        SessionFile session;
        session.write(text);
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        ASSERT_EQ(layout(workspace), (std::vector<Groups>{whole, c.expected, whole}));
        // Only the neighbours' ids are compared: the damaged window may have had its id spoiled
        // and replaced.
        EXPECT_EQ(workspace.windows[0].id, ids[0]);
        EXPECT_EQ(workspace.windows[2].id, ids[2]);
        const BrowserWindowState& damaged = workspace.windows[1];
        EXPECT_EQ(damaged.focusedGroupIndex, c.focusedGroupIndex);
        c.check(damaged);
        // Every value the case did not spoil is the window's own.
        const int defaults = (damaged.activeThemeID != arranged.activeThemeID) +
                             (damaged.tabPlacement != arranged.tabPlacement) +
                             (damaged.viewMode != arranged.viewMode) +
                             (damaged.isLeftSidebarCollapsed != arranged.isLeftSidebarCollapsed) +
                             (damaged.leftSidebarWidth != arranged.leftSidebarWidth) +
                             (damaged.rightPanelWidth != arranged.rightPanelWidth);
        EXPECT_LE(defaults, 1) << "only the damaged value takes its default";
        for (const TabGroup& group : damaged.groups) {
            EXPECT_TRUE(group.activeTabID && group.indexOfTab(*group.activeTabID));
        }
        EXPECT_EQ(session.corruptCopies(),
                  c.keepsACopy ? std::vector<std::string>{text} : std::vector<std::string>{});
        EXPECT_EQ(testing::readFile(session.path), text) << "the file itself is left for the next save";
    }
}

// Every damaged start keeps its own copy; one that reads the very bytes kept already
// (its save failed) adds none.
TEST(SessionServiceTests, EveryDamagedStartKeepsItsOwnCopy)
{
    SessionFile session;
    const std::string first = "{\"windows\": [";
    const std::string second = "{\"id\": 7";
    // The two texts are cut off differently so their copies can be told apart. Restoring leaves
    // session.json in place, which is why the third start, with no write before it, reads the
    // second text again and must find it already kept.
    session.write(first);
    session.service.restoreWorkspace(homepage);
    session.write(second);
    session.service.restoreWorkspace(homepage);
    EXPECT_EQ(session.corruptCopies(), (std::vector<std::string>{first, second}));
    session.service.restoreWorkspace(homepage);
    EXPECT_EQ(session.corruptCopies(), (std::vector<std::string>{first, second}));

    std::filesystem::remove(session.path);
    // mkfifo fails when the name is taken, so the file goes first. The FIFO is moved aside as it
    // is, and only its type is checked, because opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(session.path.c_str(), 0600), 0);
    session.service.restoreWorkspace(homepage);
    const auto copies = session.corruptCopyURLs();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(testing::readFile(copies[0]), first);
    EXPECT_EQ(testing::readFile(copies[1]), second);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(copies[2])));
    for (const auto& copy : copies) {
        EXPECT_EQ(copy.parent_path(), session.path.parent_path());
        EXPECT_TRUE(copy.filename().string().starts_with("session.json.corrupt")) << copy;
    }
}

TEST(SessionServiceTests, StoreReportsWhatItCannotRead)
{
    SessionFile session;
    session.write("not json");
    // The store throws where the service falls back to a default window, so these checks call the
    // store directly.
    EXPECT_THROW(session.store->loadWorkspace(), JSONDecodingError);
    EXPECT_THROW(session.store->loadWindowState(), JSONDecodingError);

    SessionFile folderInTheWay;
    // A folder under the file's name raises a filesystem error rather than a decoding one, and the
    // service still comes up with a default window.
    std::filesystem::create_directory(folderInTheWay.path);
    EXPECT_THROW(folderInTheWay.store->loadWorkspace(), std::filesystem::filesystem_error);
    expectDefaultWindow(folderInTheWay.service.restore(homepage));
    EXPECT_FALSE(folderInTheWay.hasCorruptCopy()) << "an unreadable file is not damaged";

    SessionFile intact;
    intact.service.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}});
    intact.service.restoreWorkspace(homepage);
    EXPECT_FALSE(intact.hasCorruptCopy());
}

TEST(SessionServiceTests, WhatIsNotARegularFileOrIsTooLargeIsMovedAsideUnreadWithoutWaiting)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // The large file is one byte over the limit, 67108865 bytes. It is grown from two bytes by
    // resize_file, which fills with zeros and need not write them out on file systems that support
    // sparse files.
    const Case cases[] = {
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a device",
         [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }},
        {"a file past 64 MiB",
         [](const auto& path) {
             testing::writeFile(path, "{}");
             std::filesystem::resize_file(path, 64 * 1024 * 1024 + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFile session;
        testing::writeFile(session.store->corruptCopyURL(), "an older copy");
        c.make(session.path);
        // Taken before restoring, since the item is gone from this path afterwards. symlink_status
        // reports the link itself, not the device it points to.
        const auto type = std::filesystem::symlink_status(session.path).type();

        // Were the reader to wait on the FIFO, a writer opening it lets it go on.
        std::atomic<bool> restored = false;
        // The thread wakes every 10 ms for up to 300 ticks, about 3 seconds, and ends early once
        // restored is set. The flag is atomic because two threads use it.
        std::thread unblocker([&] {
            for (int tick = 0; tick < 300 && !restored; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // O_NONBLOCK keeps this thread from hanging: opening a FIFO for writing with no reader
            // then fails at once instead of waiting for one. Without O_CREAT, a path already moved
            // aside makes the open fail too.
            const int writer = ::open(session.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        });
        const auto started = std::chrono::steady_clock::now();
        const BrowserWorkspace workspace = session.service.restoreWorkspace(homepage);
        // Set before the join, or the join would wait out the remaining ticks.
        restored = true;
        // Measured before the join, so that the thread's last sleep is not counted.
        const auto waited = std::chrono::steady_clock::now() - started;
        unblocker.join();

        // One second lies well below the three that the thread waits, so a reader that had to be
        // freed by it fails here instead of passing late.
        EXPECT_LT(waited, std::chrono::seconds(1));
        expectDefaultWindow(workspace.windows.at(0));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(session.path)))
            << "moved aside, so the next start reads no damaged session";
        const auto copies = session.corruptCopyURLs();
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(testing::readFile(copies[0]), "an older copy") << "never replaced";
        EXPECT_EQ(std::filesystem::symlink_status(copies[1]).type(), type)
            << "the item itself is kept";

        // With the name free again, the same service can save and read back a session.
        session.service.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}});
        EXPECT_EQ(layout(session.service.restoreWorkspace(homepage)),
                  (std::vector<std::vector<std::vector<std::string>>>{{{"a"}}}));
    }
}

TEST(SessionServiceTests, ANumberJSONCannotHoldFailsTheSaveAndLeavesTheFile)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(BrowserWindowState&)> spoil;
    };
    // JSON has no form for NaN or infinity. Both saving calls of the store have to refuse them,
    // while persist() turns the error into an answer and does not throw.
    const Case cases[] = {
        {"a split ratio that is not a number", [&](auto& w) { w.groups[0].splitRatio = nan; }},
        {"an infinite split ratio", [&](auto& w) { w.groups[0].splitRatio = infinity; }},
        {"a panel width that is not a number", [&](auto& w) { w.rightPanelWidth = nan; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFile session;
        session.service.persist(BrowserWorkspace{UUID(), {windowWith({{"good"}})}});
        // The good session's bytes are taken first, so that a save which emptied or truncated the
        // file before failing would be noticed.
        const std::string good = testing::readFile(session.path);

        BrowserWindowState spoiled = windowWith({{"spoiled"}});
        c.spoil(spoiled);
        EXPECT_THROW(session.store->saveWorkspace(BrowserWorkspace{UUID(), {spoiled}}),
                     JSONEncodingError);
        EXPECT_THROW(session.store->saveWindowState(spoiled), JSONEncodingError);
        EXPECT_NO_THROW(session.service.persist(BrowserWorkspace{UUID(), {spoiled}}));
        EXPECT_EQ(testing::readFile(session.path), good) << "nothing is touched";
        EXPECT_EQ(layout(session.service.restoreWorkspace(homepage)),
                  (std::vector<std::vector<std::vector<std::string>>>{{{"good"}}}));
    }
}

// ---------------------------------------------------------------------------
// Failures and the store interface
// ---------------------------------------------------------------------------

// A failed save throws nothing and leaves what was there, but answers why it failed, so
// that its caller can try again and say so; a save that works answers nothing.
TEST(SessionServiceTests, FailedSavesLeaveTheFileAndAnswerWhy)
{
    TemporaryDirectory folder;
    testing::writeFile(folder / "file", "not a folder");
    // The parent of this path is a regular file, so the folder cannot be created and both saves
    // fail for real, without a fake store.
    SessionService blocked(std::make_shared<JSONFileSessionStore>(folder / "file" / "session.json"));
    std::optional<std::string> failure;
    EXPECT_NO_THROW(failure = blocked.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}}));
    EXPECT_TRUE(failure);
    EXPECT_NO_THROW(failure = blocked.persist(windowWith({{"a"}})));
    EXPECT_TRUE(failure);
    EXPECT_EQ(testing::readFile(folder / "file"), "not a folder");

    auto failing = std::make_shared<SingleWindowStore>();
    failing->failing = true;
    SessionService service(failing);
    // The answer is the text of the store's own exception, passed on unchanged.
    EXPECT_EQ(service.persist(windowWith({{"a"}})), "unwritable");
    expectDefaultWindow(service.restore(homepage));
    // Room again: the same service writes, and says nothing.
    failing->failing = false;
    EXPECT_EQ(service.persist(windowWith({{"b"}})), std::nullopt);
    EXPECT_EQ(failing->saves, 1);

    // Without an application folder nothing is kept, which the load said: a save fails
    // as no news.
    auto nowhereStore = std::make_shared<JSONFileSessionStore>(std::filesystem::path());
    SessionService nowhere(nowhereStore);
    expectDefaultWindow(nowhere.restore(homepage));
    EXPECT_TRUE(nowhereStore->savesNothing());
    EXPECT_TRUE(nowhere.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}}));

    // A folder in the file's place is the other such store; an intact one saves.
    std::filesystem::create_directories(folder / "in-the-way" / "session.json");
    auto wayStore = std::make_shared<JSONFileSessionStore>(folder / "in-the-way" / "session.json");
    // The temporary service is gone after this statement; the store is shared, so what the load
    // found can still be asked of it.
    SessionService(wayStore).restoreWorkspace(homepage);
    EXPECT_TRUE(wayStore->savesNothing());
    auto intactStore = std::make_shared<JSONFileSessionStore>(folder / "intact" / "session.json");
    SessionService intact(intactStore);
    intact.restoreWorkspace(homepage);
    EXPECT_FALSE(intactStore->savesNothing());
    EXPECT_EQ(intact.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}}), std::nullopt);
}

TEST(SessionServiceTests, SingleWindowStoresSaveTheFirstWindowOfAWorkspace)
{
    auto store = std::make_shared<SingleWindowStore>();
    SessionService service(store);
    // SingleWindowStore overrides neither workspace call, so this test runs the interface's own
    // versions: loading wraps the one window in a workspace, or answers nothing when none is
    // stored.
    EXPECT_EQ(store->loadWorkspace(), std::nullopt);

    // A workspace without windows has no first window to hand over, so no save happens.
    service.persist(BrowserWorkspace{UUID(), {}});
    EXPECT_EQ(store->saves, 0);

    const BrowserWindowState first = windowWith({{"a"}}), second = windowWith({{"b"}});
    // Only the first window reaches the store, in a single save; the second is dropped.
    service.persist(BrowserWorkspace{UUID(), {first, second}});
    EXPECT_EQ(store->saves, 1);
    EXPECT_EQ(store->stored, first);

    const BrowserWorkspace loaded = *store->loadWorkspace();
    EXPECT_EQ(loaded.windows, std::vector<BrowserWindowState>{first});
    EXPECT_NE(loaded.id, store->loadWorkspace()->id) << "each load draws a new workspace id";
}

TEST(SessionServiceTests, DefaultSessionLivesInTheApplicationFolder)
{
    const auto url = SessionService::defaultSessionURL();
    EXPECT_EQ(url.filename(), "session.json");
    EXPECT_EQ(url.parent_path(), AppPaths::applicationFolder());

    // Works in the folder AppPaths names, not in a TemporaryDirectory, so this save replaces a
    // session.json that is already there.
    SessionService service = SessionService::defaultFileSession();
    service.persist(BrowserWorkspace{UUID(), {windowWith({{"a"}})}});
    EXPECT_TRUE(std::filesystem::exists(url));
    // A second service reads the session back, so the tabs can only have come from the file.
    EXPECT_EQ(layout(SessionService::defaultFileSession().restoreWorkspace(homepage)),
              (std::vector<std::vector<std::vector<std::string>>>{{{"a"}}}));
}

} // namespace
} // namespace tavrin
