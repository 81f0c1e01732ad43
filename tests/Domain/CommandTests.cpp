/*
 * Checks the fixed command table, the conversions between its enumerations and strings, its JSON
 * form, and the equality of command payloads and failures. The tests read the table through
 * Command::defaults() or look up single rows by identifier, and they change only local copies, so
 * they can run in any order. Identifier names and category names are treated as exact text
 * throughout, because the JSON form stores them.
 */
#include "Domain/Command.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace {

// Ties three things together: the position of a row, the identifier it carries, and the row found
// by looking that identifier up. Adding a command means extending the identifier list and the
// table at the same position, and raising the count of 62 in both places below.
TEST(CommandTests, TableHasOneRowPerIdentifierInDeclarationOrder)
{
    const auto& table = Command::defaults();
    const auto& ids = allBrowserCommandIDs();
    // ASSERT rather than EXPECT, so a table of the wrong size ends the test before the loop uses
    // its size to index the identifier list.
    ASSERT_EQ(table.size(), 62u);
    for (std::size_t index = 0; index < table.size(); ++index) {
        EXPECT_EQ(table[index].id, ids[index]) << "row " << index + 1;
        // Compares addresses, not contents: the lookup has to return a reference to the row inside
        // the table, so a copy with equal fields would fail here.
        EXPECT_EQ(&Command::defaultCommand(ids[index]), &table[index]);
    }
    EXPECT_EQ(table.front().id, BrowserCommandID::newWindow);
    EXPECT_EQ(table.back().id, BrowserCommandID::openDeveloperTools);

    // A set drops duplicates, so two identifiers sharing one raw name would lower the count
    // checked below. A shared name could not be decoded back to a single identifier.
    std::set<std::string_view> names;
    for (BrowserCommandID id : ids) {
        names.insert(rawValue(id));
    }
    EXPECT_EQ(names.size(), 62u);
}

TEST(CommandTests, RowsCarryTheirTitlesCategoriesAndKeywords)
{
    struct Case {
        BrowserCommandID id;
        std::string title;
        CommandCategory category;
        std::vector<std::string> keywords;
    };
    // A sample of rows rather than the whole table. It includes rows with no keywords, where the
    // stored list has to be empty, and rows with several, where the vector comparison makes their
    // order count as well.
    const std::vector<Case> cases{
        {BrowserCommandID::newWindow, "New Window", CommandCategory::settings, {"window"}},
        {BrowserCommandID::openTabSwitcher,
         "Quick Tab Switcher",
         CommandCategory::tabs,
         {"shift shift", "webstorm", "recent tabs", "mru"}},
        {BrowserCommandID::openCommandPalette,
         "Show Commands",
         CommandCategory::navigation,
         {"command", "palette", "actions"}},
        {BrowserCommandID::toggleLeftSidebar,
         "Toggle Sidebar",
         CommandCategory::layout,
         {"left", "panel"}},
        {BrowserCommandID::togglePinTab,
         "Pin / Unpin Tab",
         CommandCategory::tabs,
         {"pin", "unpin", "pinned", "compact"}},
        {BrowserCommandID::nextTab, "Next Tab", CommandCategory::tabs, {}},
        {BrowserCommandID::previousTab, "Previous Tab", CommandCategory::tabs, {}},
        {BrowserCommandID::openBookmarks, "Open Bookmarks", CommandCategory::settings, {}},
        {BrowserCommandID::openSettings, "Open Settings", CommandCategory::settings, {}},
        // The platform's own words: a keyring and the account password.
        {BrowserCommandID::openPasswords,
         "Open Passwords",
         CommandCategory::privacy,
         {"keyring", "password"}},
        {BrowserCommandID::closeOrCancel,
         "Close / Cancel",
         CommandCategory::navigation,
         {"escape", "cancel"}},
        {BrowserCommandID::findPrevious, "Find Previous", CommandCategory::navigation, {"find"}},
        {BrowserCommandID::resetZoom, "Reset Zoom", CommandCategory::appearance, {"actual size"}},
        {BrowserCommandID::printPage, "Print Page", CommandCategory::settings, {"pdf"}},
        {BrowserCommandID::openDeveloperTools,
         "Developer Tools",
         CommandCategory::settings,
         {"inspect", "devtools"}},
    };
    for (const Case& c : cases) {
        const Command& command = Command::defaultCommand(c.id);
        EXPECT_EQ(command.title, c.title) << rawValue(c.id);
        EXPECT_EQ(command.category, c.category) << rawValue(c.id);
        EXPECT_EQ(command.keywords, c.keywords) << rawValue(c.id);
    }
    EXPECT_EQ(Command::defaultCommand(BrowserCommandID::navigate).subtitle,
              "Open the typed URL or search query");
}

// Decoding has to reverse rawValue for each listed identifier and refuse near misses: a different
// capital, a hyphen, lower case throughout, an empty text or a leading blank. Nothing is trimmed
// or folded before the comparison.
TEST(CommandTests, OnlyExactCaseNamesDecode)
{
    for (BrowserCommandID id : allBrowserCommandIDs()) {
        EXPECT_EQ(browserCommandID(rawValue(id)), id);
    }
    for (const char* text : {"NewWindow", "new-window", "newwindow", "", " newWindow"}) {
        EXPECT_FALSE(browserCommandID(text)) << text;
    }
    EXPECT_EQ(commandCategory("navigation"), CommandCategory::navigation);
    EXPECT_FALSE(commandCategory("Navigation"));
    // The display title is a separate, capitalised text. The raw name "appearance" is what
    // decoding accepts, so the two are not interchangeable.
    EXPECT_EQ(displayTitle(CommandCategory::appearance), "Appearance");
}

TEST(CommandTests, JSONRoundTripsAndRefusesUnknownNames)
{
    const Command& command = Command::defaultCommand(BrowserCommandID::forceReload);
    const Json encoded = command.toJSON();
    EXPECT_EQ(encoded["id"], "forceReload");
    EXPECT_EQ(encoded["category"], "navigation");
    EXPECT_EQ(encoded["keywords"], Json::array({"hard refresh"}));
    // Comparing the whole command also covers fields that are not checked one by one above, such
    // as the title.
    EXPECT_EQ(Command::fromJSON(encoded), command);

    for (const auto& [key, value] : std::vector<std::pair<std::string, Json>>{
             {"id", "ForceReload"}, {"category", "Navigation"}, {"keywords", "hard refresh"}}) {
        // Starts from a fresh copy of the valid object each time, so exactly one field is wrong
        // and the exception can be put down to that key. The keywords case supplies a bare string
        // where an array is required; it is not wrapped into a list of one.
        Json broken = encoded;
        broken[key] = value;
        EXPECT_THROW(Command::fromJSON(broken), JSONDecodingError) << key;
    }
}

TEST(CommandTests, PayloadsAreEqualOnlyInTheSameCaseWithTheSameValue)
{
    // A default-constructed UUID is expected to be a new value each time, which is why the payload
    // made from another UUID() below has to differ from this one.
    const UUID tab;
    EXPECT_EQ(CommandPayload::none(), CommandPayload());
    EXPECT_NE(CommandPayload::text("dark"), CommandPayload::themeID("dark"));
    EXPECT_EQ(CommandPayload::themeID("dark"), CommandPayload::themeID("dark"));
    EXPECT_NE(CommandPayload::tabID(tab), CommandPayload::tabID(UUID()));
    EXPECT_EQ(CommandPayload::tabID(tab).tabIDValue(), tab);
    // Asking a payload for the value of a case it does not hold gives an empty optional instead of
    // converting the stored text.
    EXPECT_FALSE(CommandPayload::text("x").themeIDValue());
    EXPECT_EQ(CommandPayload::text("x").textValue(), "x");

    const auto url = URL::parse("https://example.com/a");
    // Ends the test if parsing failed, since the lines below dereference the optional.
    ASSERT_TRUE(url);
    EXPECT_EQ(CommandPayload::url(*url).urlValue(), url);
    // Both payloads carry the same characters, so only the case tells them apart. A comparison of
    // the text alone would wrongly call them equal.
    EXPECT_NE(CommandPayload::url(*url), CommandPayload::text(url->absoluteString()));
    EXPECT_TRUE(CommandPayload().isNone());
}

// Equality needs both the kind of failure and the command to match, so each inequality below
// changes just one of the two.
TEST(CommandTests, FailuresCompareByCaseAndCommandAndNameBoth)
{
    EXPECT_EQ(CommandFailure::disabled(BrowserCommandID::reload),
              CommandFailure::disabled(BrowserCommandID::reload));
    EXPECT_FALSE(CommandFailure::disabled(BrowserCommandID::reload) ==
                 CommandFailure::unknownCommand(BrowserCommandID::reload));
    EXPECT_FALSE(CommandFailure::disabled(BrowserCommandID::reload) ==
                 CommandFailure::disabled(BrowserCommandID::forceReload));
    EXPECT_EQ(CommandFailure::unknownCommand(BrowserCommandID::zoomIn).description(),
              "unknownCommand(zoomIn)");
    EXPECT_EQ(CommandFailure::invalidPayload(BrowserCommandID::navigate).kind(),
              CommandFailure::Kind::invalidPayload);
}

} // namespace
} // namespace tavrin
