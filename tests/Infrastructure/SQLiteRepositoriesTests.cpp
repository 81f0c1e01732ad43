/*
 * Exercises the SQLite repositories for history, bookmarks, search engines, saved-login metadata,
 * ad-block exemptions and downloads against a real database file in a temporary folder. The
 * fixture's repository shares one connection with its test, so a test can write through the
 * repository and then inspect or alter the tables with its own SQL. History takes the largest
 * part: its trigram index, the triggers that keep it in step with the table, and the layouts
 * brought up to date on opening are compared with a plain table scan. The last test goes through
 * BrowserDataStore and looks for deleted text in the raw bytes on disk.
 */
#include "TestSupport/LogCapture.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteRepositories.hpp"
#include "TestSupport/TestSupport.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

using namespace tavrin;
using tavrin::testing::TemporaryDirectory;
using DatabaseError = SQLiteDatabase::DatabaseError;

namespace {

// The text must be one URL::parse accepts, because the result is dereferenced without a check.
// Tests that need a row with a bad address insert it through SQL instead.
URL url(const std::string& text)
{
    return *URL::parse(text);
}

// Tests that compare dates for equality use fractions such as .25, .5 and .75, which a double
// holds exactly, so the value read back from SQLite can be compared with ==.
Date at(double seconds)
{
    return Date::fromSecondsSince1970(seconds);
}

// GoogleTest makes a new fixture object for each test, so tests share no rows. The folder is
// declared before the database: it exists when the file is opened, and it is destroyed after this
// pointer to the connection has been released.
class RepositoryTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    // The pointer is shared because the derived fixtures hand the same connection to their
    // repository. Tests that measure the file on disk spell this file name again, so the two must
    // stay the same.
    std::shared_ptr<SQLiteDatabase> database =
        std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string());
};

// Keeps the order of the records, so comparing the result with a list checks the sorting and the
// limit as well as which rows were found.
std::vector<std::string> titles(const std::vector<HistoryRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& record : records) {
        result.push_back(record.title);
    }
    return result;
}

// What a search must give: every row whose address or title holds the text (lower-cased,
// taken literally, ASCII case ignored as LIKE does), newest first, read from the table
// without any index.
std::vector<HistoryRecord> scanned(SQLiteDatabase& database, const std::string& query, int limit)
{
    std::string pattern = "%";
    // LIKE gives % and _ a meaning, and the backslash is the escape character named in the query
    // below, so each of the three gets a backslash in front. Typed "50%" becomes the pattern
    // %50\%%, which finds "50% off" but not "500 items".
    for (const char c : text::lowercased(query)) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    // The pattern is bound once as ?1 and used for both columns. Nothing breaks a tie between
    // equal dates, so tests that compare a search with this scan give their rows distinct dates;
    // otherwise two correct answers could differ in order.
    auto statement = database.prepare("SELECT id, url, title, last_visited, visit_count\n"
                                      "FROM history_entries NOT INDEXED\n"
                                      "WHERE url LIKE ?1 ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\'\n"
                                      "ORDER BY last_visited DESC\n"
                                      "LIMIT ?2;");
    statement.bindText(1, pattern).bindInt(2, limit);
    std::vector<HistoryRecord> records;
    while (statement.step()) {
        // The column numbers follow the order of the SELECT list above and must change with it.
        // Whole records are built, so a comparison covers id, date and visit count too. An address
        // that does not parse must not be among the matches, since the result is dereferenced.
        records.push_back({.id = statement.int64(0),
                           .url = *URL::parse(statement.text(1)),
                           .title = statement.text(2),
                           .lastVisited = at(statement.doubleValue(3)),
                           .visitCount = statement.intValue(4)});
    }
    return records;
}

// How many index rows hold a trigram, asked of the index alone: a stale or missing entry
// shows here even where a search's own LIKE test would hide it.
int indexRowsHolding(SQLiteDatabase& database, const std::string& trigram)
{
    // The index keeps two rows for one history row, the address at id * 2 and the title at id * 2
    // + 1, so text found in both would count twice.
    auto statement =
        database.prepare("SELECT count(*) FROM history_search WHERE history_search MATCH ?;");
    // The double quotes make the text one FTS5 string, so the dot in "b.e" is not read as query
    // syntax. It must be three characters long, because a shorter text gives the trigram tokenizer
    // no token to look up, and it must hold no quote of its own.
    statement.bindText(1, "\"" + trigram + "\"");
    // count(*) gives a row even when nothing matches, so -1 stands apart from a true count of 0.
    return statement.step() ? statement.intValue(0) : -1;
}

// Names another module in the history index's statement, through SQLite's own connection:
// to this SQLite, a module it lacks.
void renameHistoryIndexModule(const std::filesystem::path& file, const std::string& from,
                              const std::string& to)
{
    // A plain connection is used because opening the file through SQLiteDatabase would do its work
    // on the index at once, before or after the schema text was changed.
    sqlite3* handle = nullptr;
    // ASSERT_EQ leaves this function only, not the test that called it, and needs the function to
    // return void.
    ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
    // SQLite refuses to update sqlite_master unless writable_schema is on. Only the stored text
    // changes, for example 'USING fts5(' to 'USING fts5x(', and the next connection that reads the
    // schema meets the new module name. The opening bracket is part of the match, so "fts5" is not
    // found inside "fts5x(". Both names go into the SQL as they are and must hold no quote.
    const std::string script = "PRAGMA writable_schema = ON;"
                               "UPDATE sqlite_master SET sql = replace(sql, 'USING " +
                               from + "(', 'USING " + to +
                               "(') WHERE name = 'history_search';"
                               "PRAGMA writable_schema = OFF;";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, script.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The message was allocated by SQLite and must be released by it; on success it is still null,
    // which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(handle);
}

// A complete current layout gives 4: insert, delete, update and address update. The triggers that
// mark long rows have another prefix and are not counted.
int historyIndexTriggers(SQLiteDatabase& database)
{
    auto statement = database.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                      "AND name LIKE 'history_search_after_%';");
    return statement.step() ? statement.intValue(0) : -1;
}

// The history layout of the previous version, exactly as it made it: one update trigger
// for address and title, and indexes that tell long rows by the length of their text. Its
// browser wrote a long address's row with a long title without padding.
void layOutAsThePreviousVersion(SQLiteDatabase& database)
{
    // Two extra characters follow the indexed text, so that its last two characters begin a
    // trigram as well: "abq" gives "abq", then "bq" and "q" filled up with the added ones. Without
    // them a search for one or two letters at the very end of a text would have no trigram to
    // find.
    const std::string indexed = " || char(1, 1)";
    // The old objects are dropped first because three of the new ones reuse their names. The
    // insert and delete triggers and the index's contents stay. FTS5's 'delete' command must be
    // given the very text that was indexed, so old and new values go through the same substr and
    // suffix; a difference would leave stale entries. The WHERE clauses skip the half that did not
    // change. The row length of 2048 is counted in bytes by the cast to BLOB, whereas substr
    // counts characters.
    database.execute(
        "DROP TRIGGER history_search_after_update;"
        "DROP TRIGGER history_search_after_address_update;"
        "DROP TRIGGER history_long_row_mark_after_insert;"
        "DROP TRIGGER history_long_row_mark_after_update;"
        "DROP INDEX idx_history_search;"
        "DROP INDEX history_search_long_entries;"
        "CREATE INDEX idx_history_search\n"
        "ON history_entries(last_visited DESC, url, title, visit_count)\n"
        "WHERE length(CAST(url AS BLOB)) <= 2048 AND length(CAST(title AS BLOB)) <= 2048;"
        "CREATE INDEX history_search_long_entries\n"
        "ON history_entries(last_visited DESC)\n"
        "WHERE length(CAST(url AS BLOB)) > 2048 OR length(CAST(title AS BLOB)) > 2048;"
        "CREATE TRIGGER history_search_after_update AFTER UPDATE OF id, url, title ON "
        "history_entries\n"
        "WHEN old.id IS NOT new.id OR old.url IS NOT new.url OR old.title IS NOT new.title "
        "BEGIN\n"
        "    INSERT INTO history_search (history_search, rowid, text)\n"
        "        SELECT 'delete', old.id * 2, substr(old.url, 1, 2048)" + indexed + "\n"
        "        WHERE old.id IS NOT new.id OR old.url IS NOT new.url;\n"
        "    INSERT INTO history_search (rowid, text)\n"
        "        SELECT new.id * 2, substr(new.url, 1, 2048)" + indexed + "\n"
        "        WHERE old.id IS NOT new.id OR old.url IS NOT new.url;\n"
        "    INSERT INTO history_search (history_search, rowid, text)\n"
        "        SELECT 'delete', old.id * 2 + 1, substr(old.title, 1, 2048)" + indexed + "\n"
        "        WHERE old.id IS NOT new.id OR old.title IS NOT new.title;\n"
        "    INSERT INTO history_search (rowid, text)\n"
        "        SELECT new.id * 2 + 1, substr(new.title, 1, 2048)" + indexed + "\n"
        "        WHERE old.id IS NOT new.id OR old.title IS NOT new.title;\n"
        "END;");
}

// Long rows without the mark that sorts them into the long rows' index.
int unmarkedLongRows(SQLiteDatabase& database)
{
    // A row is long when its address or its title exceeds 2048 bytes, and it must then have a
    // title_padding that is not NULL. idx_history_search takes the rows where that column is NULL,
    // so an unmarked long row would be sorted among the ordinary ones.
    auto statement = database.prepare(
        "SELECT count(*) FROM history_entries WHERE title_padding IS NULL AND "
        "(length(CAST(url AS BLOB)) > 2048 OR length(CAST(title AS BLOB)) > 2048);");
    return statement.step() ? statement.intValue(0) : -1;
}

// Text longer than any row of ordinary length: only the long rows are searched for it.
std::string longTypedText(const std::string& word)
{
    // Gives "deep0-deep1-deep2-" and so on for the word "deep", up to at least 3000 bytes and so
    // past the 2048 that make a row long. Letters, digits and hyphens are not percent-encoded in a
    // URL, so the same text can be stored in an address or a title and searched for unchanged.
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) {
        text += word + std::to_string(i) + "-";
    }
    return text;
}

// A star marks the default engine, so one comparison covers the names, their order and which
// engine is the default.
std::vector<std::string> names(const std::vector<SearchEngine>& engines)
{
    std::vector<std::string> result;
    for (const auto& engine : engines) {
        result.push_back(engine.name + (engine.isDefault ? "*" : ""));
    }
    return result;
}

// The id must be a valid UUID text, since the parsed value is dereferenced. The keyword also goes
// into the search address, so engines with different keywords get different templates.
SearchEngine engine(const char* id, const char* name, const char* keyword, bool isDefault = false)
{
    return SearchEngine{.id = *UUID::parse(id),
                        .name = name,
                        .keyword = keyword,
                        .searchURLTemplate =
                            std::string("https://") + keyword + ".example/?q={query}",
                        .suggestURLTemplate = std::nullopt,
                        .isDefault = isDefault};
}

} // namespace

// MARK: - History

class HistoryRepositoryTests : public RepositoryTest {
protected:
    // Built after the base class's members, so the connection is open by then. Sharing it lets a
    // test change rows by SQL and see the result through the repository.
    SQLiteHistoryRepository history{database};
};

// The second visit carries the earlier date 1000.5, and the row must take it instead of keeping
// the later 2000.25. That is why "Other", at 1500, comes first.
TEST_F(HistoryRepositoryTests, RevisitingAnAddressReplacesTitleAndDateAndCountsTheVisit)
{
    history.recordVisit(url("https://example.com/a"), "First", at(2000.25));
    history.recordVisit(url("https://example.com/a"), "Second", at(1000.5)); // an earlier date too
    history.recordVisit(url("https://example.com/b"), "Other", at(1500));

    const auto records = history.recentHistory(10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Other");
    EXPECT_EQ(records[0].visitCount, 1);
    EXPECT_EQ(records[1].url, url("https://example.com/a"));
    EXPECT_EQ(records[1].title, "Second");
    EXPECT_EQ(records[1].lastVisited, at(1000.5));
    EXPECT_EQ(records[1].visitCount, 2);
}

// "News" matches one title and two addresses, at dates 4, 3 and 1. The limit of 2 must drop the
// oldest of them. An empty text matches every row, so the limit of 3 leaves dates 4, 3 and 2.
TEST_F(HistoryRepositoryTests, SearchMatchesAddressOrTitleIgnoringCaseNewestFirstWithinTheLimit)
{
    history.recordVisit(url("https://news.example/sport"), "Scores", at(1));
    history.recordVisit(url("https://docs.example/"), "Weekly NEWS digest", at(3));
    history.recordVisit(url("https://shop.example/"), "Shop", at(2));
    history.recordVisit(url("https://NEWS.example/world"), "World", at(4));

    EXPECT_EQ(titles(history.searchHistory("News", 10)),
              (std::vector<std::string>{"World", "Weekly NEWS digest", "Scores"}));
    EXPECT_EQ(titles(history.searchHistory("news", 2)),
              (std::vector<std::string>{"World", "Weekly NEWS digest"}));
    EXPECT_EQ(titles(history.searchHistory("", 3)),
              (std::vector<std::string>{"World", "Weekly NEWS digest", "Shop"}));
    EXPECT_TRUE(history.searchHistory("absent", 10).empty());

    // The typed text is lower-cased in full, so a capital accented letter still finds
    // the page whose title spells it in lower case.
    history.recordVisit(url("https://cafe.example/"), "Café Menu", at(5));
    EXPECT_EQ(titles(history.searchHistory("CAFÉ", 10)), std::vector<std::string>{"Café Menu"});
}

// The rows come in pairs that differ just where a wildcard would match: with an unescaped %, "50%"
// would also find "500 items", and with an unescaped _, "e_c" would also find "snakeXcase". The
// row "C:Users" shows that a typed backslash has to be present in the text.
TEST_F(HistoryRepositoryTests, SearchTakesWildcardsAndBackslashesLiterally)
{
    history.recordVisit(url("https://a.example/"), "50% off", at(1));
    history.recordVisit(url("https://b.example/"), "500 items", at(2));
    history.recordVisit(url("https://c.example/"), "snake_case", at(3));
    history.recordVisit(url("https://d.example/"), "snakeXcase", at(4));
    history.recordVisit(url("https://e.example/"), "C:\\Users", at(5));
    history.recordVisit(url("https://f.example/"), "C:Users", at(6));

    struct Case {
        std::string query;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"50%", {"50% off"}},  {"%", {"50% off"}},       {"e_c", {"snake_case"}},
        {"_", {"snake_case"}}, {"c:\\u", {"C:\\Users"}}, {"\\", {"C:\\Users"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(history.searchHistory(c.query, 10)), c.titles) << c.query;
    }
}

TEST_F(HistoryRepositoryTests, IndexedSearchFindsWhatAScanFindsAndReadsQuotesLiterally)
{
    // Without the index a search still works by other means, as a later test shows, so these cases
    // would pass without having tried the index at all.
    ASSERT_TRUE(database->hasHistorySearchIndex());
    history.recordVisit(url("https://a.example/"), "Say \"hello\" twice", at(1));
    history.recordVisit(url("https://b.example/"), "STRASSE and Straße", at(2));
    history.recordVisit(url("https://c.example/ÉCOLE"), "École", at(3));
    history.recordVisit(url("https://d.example/"), "Plain", at(4));

    struct Case {
        std::string query;
        std::vector<std::string> titles;
    };
    // LIKE folds ASCII letters only: the index, which folds more, must not add "École"
    // for "école" typed in lower case when the title spells it with a capital É.
    const Case cases[] = {
        {"\"hello\"", {"Say \"hello\" twice"}},
        {"\"hel", {"Say \"hello\" twice"}},
        {"hello\" OR plain", {}},
        {"straße", {"STRASSE and Straße"}},
        {"strasse", {"STRASSE and Straße"}},
        {"école", {}},
        {"ÉCOLE", {}},
        {"c.example/%c3%89", {"École"}},
        {"plain", {"Plain"}},
        {"ai", {"Plain"}},
    };
    // The quote cases would end or alter an FTS5 query if they were passed on as typed, and the
    // text with OR must be looked for as a whole, not as two alternatives. "c.example/%c3%89"
    // finds the address because parsing percent-encodes the É of its path and LIKE ignores the
    // case of the hex letters. "ai" is shorter than a trigram and must be found all the same.
    for (const auto& c : cases) {
        EXPECT_EQ(titles(history.searchHistory(c.query, 10)), c.titles) << c.query;
    }
}

TEST_F(HistoryRepositoryTests, TheIndexFollowsRevisitsRenamesAndDeletions)
{
    // Rows the index itself names for a trigram, without looking at the table: a stale
    // entry would show here even where the search's own LIKE test hides it.
    const auto indexed = [&](const std::string& trigram) {
        auto statement =
            database->prepare("SELECT count(*) FROM history_search WHERE history_search MATCH ?;");
        statement.bindText(1, "\"" + trigram + "\"");
        return statement.step() ? statement.intValue(0) : -1;
    };
    // The address a.example gets a new title and is then visited again with the same one. The old
    // title's entries must go, and the repeated title must not be indexed a second time, which is
    // why "hea" is expected once.
    history.recordVisit(url("https://a.example/"), "Old title", at(1));
    history.recordVisit(url("https://b.example/"), "Other", at(2));
    history.recordVisit(url("https://a.example/"), "New heading", at(3));
    history.recordVisit(url("https://a.example/"), "New heading", at(4));
    // Changed by SQL and not through the repository, so what keeps the index right here has to be
    // the table's triggers.
    database->execute("UPDATE history_entries SET url = 'https://moved.example/' "
                      "WHERE url = 'https://b.example/';");

    EXPECT_EQ(indexed("old"), 0);
    EXPECT_EQ(indexed("hea"), 1);
    EXPECT_EQ(indexed("b.e"), 0);
    EXPECT_EQ(indexed("mov"), 1);
    EXPECT_TRUE(history.searchHistory("old title", 10).empty());
    EXPECT_EQ(titles(history.searchHistory("new head", 10)),
              std::vector<std::string>{"New heading"});
    EXPECT_EQ(titles(history.searchHistory("moved.exa", 10)), std::vector<std::string>{"Other"});

    history.clearHistory();
    // "hea" stood in a title and "exa" in both addresses, so together they show that both kinds of
    // index row are gone.
    EXPECT_EQ(indexed("hea"), 0);
    EXPECT_EQ(indexed("exa"), 0);
    history.recordVisit(url("https://c.example/"), "After clearing", at(5));
    EXPECT_EQ(titles(history.searchHistory("clearing", 10)),
              std::vector<std::string>{"After clearing"});
    // Clearing empties the index wholesale; single deletions are followed again after it.
    history.recordVisit(url("https://d.example/"), "Deleted alone", at(6));
    database->execute("DELETE FROM history_entries WHERE url = 'https://d.example/';");
    EXPECT_EQ(indexed("del"), 0);
    // The one left is the address of c.example; 2 would mean that the single deletion was not
    // followed.
    EXPECT_EQ(indexed("exa"), 1);
}

TEST_F(HistoryRepositoryTests, AHistoryWrittenBeforeTheIndexIsIndexedWhenOpened)
{
    // The row is written first, and then the index table and three of its triggers are dropped.
    // The address trigger stays behind, so the opening below meets a partly present set and has to
    // end with a working one.
    history.recordVisit(url("https://a.example/"), "Written earlier", at(1));
    database->execute("DROP TABLE history_search;"
                      "DROP TRIGGER history_search_after_insert;"
                      "DROP TRIGGER history_search_after_delete;"
                      "DROP TRIGGER history_search_after_update;");

    // A second connection to the same file while the first remains open. The index has to be
    // filled from the table during this opening, since nothing writes the earlier row again.
    auto reopened = std::make_shared<SQLiteDatabase>(database->path());
    ASSERT_TRUE(reopened->hasHistorySearchIndex());
    SQLiteHistoryRepository again(reopened);
    EXPECT_EQ(titles(again.searchHistory("earlier", 10)),
              std::vector<std::string>{"Written earlier"});
    // A row written after the opening shows that the triggers are back too, not just the entries
    // for the rows that were already there.
    again.recordVisit(url("https://b.example/"), "Written later", at(2));
    EXPECT_EQ(titles(again.searchHistory("written", 10)),
              (std::vector<std::string>{"Written later", "Written earlier"}));
}

TEST_F(HistoryRepositoryTests, SearchEqualsTheScanPastTheNewestRowsAndBeyondWhatTheIndexHolds)
{
    ASSERT_TRUE(database->hasHistorySearchIndex());
    // Both lengths exceed 2048, so the words placed after them lie beyond the part of the text
    // that the index holds.
    const std::string longPath(5000, 'p');
    const std::string longTitle(3000, 'w');
    struct Special {
        int row;
        std::string address;
        std::string title;
    };
    // Rows 500 to 2499 are the newest 2,000. "alpha" has two of them and six older rows,
    // "beta" twelve of them and three older ones.
    const std::vector<Special> specials{
        {2400, "https://alpha.example/new", "New alpha"},
        {2450, "https://a.example/2450", "Alpha again"},
        {100, "https://a.example/100", "Old ALPHA 1"},
        {200, "https://alpha.example/200", "Old 2"},
        {300, "https://a.example/300", "Old alpha 3"},
        {400, "https://a.example/400", "Old alpha 4"},
        {450, "https://a.example/alpha/450", "Old 5"},
        {480, "https://a.example/480", "Old alpha 6"},
        {10, "https://a.example/endsQ", "Capital at the very end"},
        {2490, "https://a.example/q-recent", "Lower-case q"},
        {20, "https://a.example/20", "Café"},
        {30, "https://a.example/30", "CAFÉ"},
        {40, "https://a.example/40", "Ends with zq"},
        {50, "https://a.example/ZQ/50", "Upper-case pair"},
        {60, "https://a.example/60", "中文页面"},
        {70, "https://long.example/" + longPath + "deepmatch", "Long address"},
        {2495, "https://long.example/recent/" + longPath + "deepmatch", "Recent long address"},
        {80, "https://a.example/80", longTitle + " tailtitle"},
        {90, "https://a.example/90", longTitle + "Ω"},
    };
    // One transaction for all 2,500 visits avoids a commit for each of them. The dates run from
    // 1000 to 3499 without a repeat, so newest first has one possible order.
    database->inTransaction([&] {
        for (int row = 0; row < 2500; ++row) {
            std::string address =
                "https://site" + std::to_string(row % 50) + ".example/page/" + std::to_string(row);
            std::string title = "Page " + std::to_string(row);
            if (row >= 2300 && row < 2312) {
                title += " beta";
            }
            if (row == 5 || row == 6 || row == 7) {
                title += " Beta";
            }
            // A special row replaces both the address and the title made above, so it keeps none
            // of the numbered page text that the other rows have.
            for (const auto& special : specials) {
                if (special.row == row) {
                    address = special.address;
                    title = special.title;
                }
            }
            history.recordVisit(url(address), title, at(1000 + row));
        }
    });

    // The list covers each way a text can be awkward for a trigram index: one and two characters,
    // letters at the very end of a title, characters outside ASCII, words past the indexed start,
    // a wildcard, and texts found in nearly every row or in none.
    const char* const queries[] = {
        "alpha", "ALPHA", "beta",      "q",         "Q",      "zq", "é",     "É",
        "中",    "中文",  "deepmatch", "tailtitle", "Ω",      "w",  "wwwwΩ", "page 1",
        "a",     "%",     "absent",    "x",         "/page/", "pa", "é",     "alpha again",
    };
    for (const char* query : queries) {
        // For "alpha", which has eight matches, a limit of 1 is met among the newest rows, 3 needs
        // one older row, 8 is exactly all of them, and 50 asks for more than there are.
        for (const int limit : {1, 3, 8, 50}) {
            SCOPED_TRACE(std::string(query) + ", limit " + std::to_string(limit));
            EXPECT_EQ(history.searchHistory(query, limit), scanned(*database, query, limit));
        }
    }
    // Spelled out by hand as a check on the scan itself: rows 2450 and 2400 come first, and the
    // third has to come from row 480, past the newest 2,000.
    EXPECT_EQ(titles(history.searchHistory("alpha", 3)),
              (std::vector<std::string>{"Alpha again", "New alpha", "Old alpha 6"}));

    // The index holds the start of a long address or title, and the search still finds
    // what lies past it.
    EXPECT_EQ(indexRowsHolding(*database, "tai"), 0);
    // "deepmatch" stands in two addresses, each time after 5,000 filler characters, so no index
    // row may hold its first trigram although the searches above find both rows.
    EXPECT_EQ(indexRowsHolding(*database, "dee"), 0);
    EXPECT_EQ(indexRowsHolding(*database, "中文页"), 1);
}

TEST_F(HistoryRepositoryTests, ALongTypedTextIsLookedUpByItsStartAndMatchedWhole)
{
    // Only the first 256 characters choose the index rows; all 2,000 must match.
    std::string typed;
    // The pieces "é0", "é1" and so on take 3 bytes up to 9, 4 up to 99 and 5 from there on: 30 +
    // 360 + 322 * 5 makes exactly 2,000 bytes. With "Title " in front the row has 2,006 bytes and
    // still counts as an ordinary one.
    for (int i = 0; typed.size() < 2000; ++i) {
        typed += "é" + std::to_string(i);
    }
    std::string differsLate = typed;
    // The text ends with a digit, and changing that alone gives a second text that agrees with the
    // first up to the last byte. An index lookup by the start cannot tell them apart, so the
    // comparison of the whole text has to.
    differsLate.back() = differsLate.back() == '0' ? '1' : '0';
    history.recordVisit(url("https://a.example/"), "Title " + typed, at(1));
    history.recordVisit(url("https://b.example/"), differsLate + " title", at(2));
    // The cut is made in bytes and must not split an é: 256 is 30 + 56 * 4 + 2, which ends just
    // after a whole é. The same holds for the 300 below, which is 30 + 67 * 4 + 2.
    history.recordVisit(url("https://c.example/"), typed.substr(0, 256), at(3));
    for (const auto& query : {typed, differsLate, typed.substr(0, 300)}) {
        EXPECT_EQ(history.searchHistory(query, 10), scanned(*database, query, 10));
    }
    // The row that ends in another digit and the row with the first 256 bytes must both be
    // refused, leaving the first one.
    EXPECT_EQ(history.searchHistory(typed, 10).size(), 1u);
}

TEST_F(HistoryRepositoryTests, TextLongerThanAnyOrdinaryRowIsFoundInTheLongRows)
{
    // Longer than SQLite takes as a LIKE pattern, too.
    std::string typed;
    // The pattern limit is also why this test does not compare with scanned(), which would bind
    // the text to LIKE. The expected hosts are written out by hand instead.
    for (std::size_t i = 0; typed.size() < 60'000; ++i) {
        typed += "Word" + std::to_string(i) + "-";
    }
    // This row is long but does not hold the text, so being a long row is not enough to be found.
    history.recordVisit(url("https://a.example/" + std::string(5000, 'x')), "Long, without", at(1));
    history.recordVisit(url("https://b.example/?q=" + text::lowercased(typed) + "&more"), "B",
                        at(2));
    history.recordVisit(url("https://c.example/"), "Title: " + typed, at(3));
    // The whole text without its first letter: a near miss that has to be refused even though it
    // is the newest row.
    history.recordVisit(url("https://d.example/"), typed.substr(1), at(4));
    const auto hosts = [](const std::vector<HistoryRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) {
            result.push_back(record.url.host().value_or(""));
        }
        return result;
    };

    // The title in c.example keeps the capitals and the address in b.example has the text in lower
    // case, so both columns must be compared without regard to ASCII case.
    EXPECT_EQ(hosts(history.searchHistory(typed, 10)),
              (std::vector<std::string>{"c.example", "b.example"}));
    EXPECT_EQ(hosts(history.searchHistory(typed, 1)), std::vector<std::string>{"c.example"});
    // One character more than what is stored must find nothing, which shows that the end of the
    // text is compared too and not cut off at some length.
    EXPECT_TRUE(history.searchHistory(typed + "!", 10).empty());
}

// A paste over three times a long row's length is looked for among the long rows alone,
// and only lower-cased when there are some: with none it finds nothing at once, and once
// a long row holds it (lower-cased, accents too) it is found there.
TEST_F(HistoryRepositoryTests, APasteFindsNothingWithoutLongRowsAndItsLongRowOnceThereIsOne)
{
    std::string typed;
    // The length is measured in bytes, and É takes two of them in UTF-8. Building on the constant
    // keeps the text past three times the limit if the limit changes.
    for (std::size_t i = 0; typed.size() < 3 * SQLiteDatabase::historyLongRowBytes + 60; ++i) {
        typed += "\u00c9T\u00c9 " + std::to_string(i) + " ";
    }
    history.recordVisit(url("https://a.example/"), "\u00c9T\u00c9 0", at(1));
    // Holds the first 100 bytes of the text, again ending on a whole É: ten pieces of 8 bytes, two
    // of 9, then 2 more. Neither this row nor the one before is long, and a row that is merely a
    // part of the typed text is no match.
    history.recordVisit(url("https://b.example/"), typed.substr(0, 100), at(2));
    EXPECT_TRUE(history.searchHistory(typed, 10).empty());

    // The title is stored in lower case, accents included, while the search is typed in capitals.
    // LIKE's own folding stops at ASCII, so the match needs the typed text lower-cased in full.
    history.recordVisit(url("https://c.example/"), "Saved: " + text::lowercased(typed), at(3));
    const auto found = history.searchHistory(typed, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].url, url("https://c.example/"));
}

TEST_F(HistoryRepositoryTests, AnIndexOfAnEarlierLayoutIsMadeAnewWhenOpened)
{
    history.recordVisit(url("https://a.example/"), "Written earlier", at(1));
    // The layout of an earlier version: one index row per history row, over the table's
    // own columns.
    database->execute(
        "DROP TABLE history_search;"
        "DROP TRIGGER history_search_after_insert;"
        "DROP TRIGGER history_search_after_delete;"
        "DROP TRIGGER history_search_after_update;"
        "CREATE VIRTUAL TABLE history_search USING fts5(url, title, content='history_entries', "
        "content_rowid='id', tokenize='trigram', detail='none');"
        "INSERT INTO history_search (history_search) VALUES ('rebuild');"
        "CREATE TRIGGER history_search_after_insert AFTER INSERT ON history_entries BEGIN "
        "INSERT INTO history_search (rowid, url, title) VALUES (new.id, new.url, new.title); END;"
        "CREATE TRIGGER history_search_after_delete AFTER DELETE ON history_entries BEGIN "
        "INSERT INTO history_search (history_search, rowid, url, title) "
        "VALUES ('delete', old.id, old.url, old.title); END;"
        "CREATE TRIGGER history_search_after_update AFTER UPDATE OF id, url, title ON "
        "history_entries BEGIN INSERT INTO history_search (history_search, rowid, url, title) "
        "VALUES ('delete', old.id, old.url, old.title); INSERT INTO history_search (rowid, url, "
        "title) VALUES (new.id, new.url, new.title); END;"
        "DROP INDEX idx_history_search;"
        "CREATE INDEX idx_history_search ON history_entries(last_visited DESC, url, title, "
        "visit_count);");

    // The old table has the same name as the current one and is complete with its triggers, so the
    // opening must notice that its layout differs and not merely that an index exists.
    auto reopened = std::make_shared<SQLiteDatabase>(database->path());
    ASSERT_TRUE(reopened->hasHistorySearchIndex());
    SQLiteHistoryRepository again(reopened);
    again.recordVisit(url("https://a.example/"), "Renamed later", at(2));
    again.recordVisit(url("https://b.example/"), "Written later", at(3));
    // The revisit replaced "Written earlier", so its trigrams must be gone; "ate" stands in
    // "Renamed later" and "Written later", one index row each.
    EXPECT_EQ(indexRowsHolding(*reopened, "ear"), 0);
    EXPECT_EQ(indexRowsHolding(*reopened, "ate"), 2);
    for (const char* query : {"earlier", "later", "a.example", "w", "re"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(again.searchHistory(query, 10), scanned(*reopened, query, 10));
    }
    // The old layout has an index of the same name without a condition, so its existence proves
    // nothing. The stored statement shows whether it was replaced by the one for rows without
    // padding.
    auto plan =
        reopened->prepare("SELECT sql FROM sqlite_master WHERE name = 'idx_history_search';");
    ASSERT_TRUE(plan.step());
    EXPECT_NE(plan.text(0).find("WHERE title_padding IS NULL"), std::string::npos);
}

TEST_F(HistoryRepositoryTests, AnIndexThePreviousLayoutKeptStaysAndItsLongRowsAreMarked)
{
    history.recordVisit(url("https://a.example/"), "Written earlier", at(1));
    layOutAsThePreviousVersion(*database);
    // Its browser's writes: a long address with a title too long for padding, and a
    // long title. An entry the index holds for no row tells whether it is kept.
    const std::string deep = longTypedText("deep");
    const std::string wide = longTypedText("wide");
    auto write = database->prepare(
        "INSERT INTO history_entries (url, title, last_visited, visit_count, title_padding) "
        "VALUES (?, ?, ?, 1, NULL);");
    // The address makes this row long, while its title has 300 bytes. The explicit NULL leaves it
    // without a mark, and the previous layout has no trigger that would add one.
    write.bindText(1, "https://deep.example/?q=" + deep).bindText(2, std::string(300, 't'));
    write.bindDouble(3, 2).run();
    // A statement has to be reset before new values can be bound to it. All three parameters are
    // bound again below, so nothing of the first row is carried over.
    write.reset();
    write.bindText(1, "https://wide.example/").bindText(2, "Title " + wide).bindDouble(3, 3).run();
    // Row id 999 is 499 * 2 + 1, the title of a history row 499 that does not exist. An index
    // filled from the table could not contain it, so its presence after the opening means that the
    // index was kept.
    database->execute("INSERT INTO history_search (rowid, text) VALUES (999, 'kept entry');");
    ASSERT_EQ(unmarkedLongRows(*database), 2);

    auto reopened = std::make_shared<SQLiteDatabase>(database->path());
    ASSERT_TRUE(reopened->hasHistorySearchIndex());
    // The previous layout had three of these triggers. Its single update trigger has to give way
    // to one for the title and one for the address.
    EXPECT_EQ(historyIndexTriggers(*reopened), 4);
    EXPECT_EQ(indexRowsHolding(*reopened, "kep"), 1);
    EXPECT_EQ(unmarkedLongRows(*reopened), 0);
    SQLiteHistoryRepository again(reopened);
    const auto hosts = [](const std::vector<HistoryRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) {
            result.push_back(record.url.host().value_or(""));
        }
        return result;
    };
    // A text this long is looked for among the long rows, so these two would be missed if the
    // opening had left them unmarked.
    EXPECT_EQ(hosts(again.searchHistory(deep, 10)), std::vector<std::string>{"deep.example"});
    EXPECT_EQ(hosts(again.searchHistory(wide, 10)), std::vector<std::string>{"wide.example"});
    // A rename after the upgrade shows that the replaced triggers remove the entries of a title
    // indexed under the previous layout.
    again.recordVisit(url("https://a.example/"), "Renamed later", at(4));
    EXPECT_EQ(indexRowsHolding(*reopened, "ear"), 0);
    // The texts cover an old and a new title, plain addresses, a word inside the long address and
    // a single letter.
    for (const char* query : {"earlier", "later", "a.example", "deep1", "t", "wide.ex"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(again.searchHistory(query, 10), scanned(*reopened, query, 10));
    }

    // An older browser still writing the file, beside this one: a row it inserts without
    // the padding column, and one whose padding it takes away, are marked all the same.
    const std::string later = longTypedText("later");
    // The insert omits title_padding, so it starts as NULL; the update sets it to NULL on a row
    // that had been marked. Both rows have addresses past the limit, and the triggers have to mark
    // them again within the same statements.
    reopened->execute("INSERT INTO history_entries (url, title, last_visited, visit_count) "
                      "VALUES ('https://later.example/?q=" + later + "', 'Later', 5, 1);"
                      "UPDATE history_entries SET title = 'Deep', title_padding = NULL "
                      "WHERE url LIKE 'https://deep.example/%';");
    EXPECT_EQ(unmarkedLongRows(*reopened), 0);
    EXPECT_EQ(hosts(again.searchHistory(later, 10)), std::vector<std::string>{"later.example"});
    EXPECT_EQ(hosts(again.searchHistory(deep, 10)), std::vector<std::string>{"deep.example"});
}

TEST_F(HistoryRepositoryTests, AnIndexOfThePreviousLayoutMissingATriggerIsMadeAnew)
{
    history.recordVisit(url("https://a.example/"), "Written earlier", at(1));
    layOutAsThePreviousVersion(*database);
    // The insert trigger is dropped before the second row is written, so that row is in the table
    // but not in the index. Keeping the index, as in the test before, would lose it for good.
    database->execute("INSERT INTO history_search (rowid, text) VALUES (999, 'kept entry');"
                      "DROP TRIGGER history_search_after_insert;"
                      "INSERT INTO history_entries (url, title, last_visited) "
                      "VALUES ('https://b.example/', 'Written unindexed', 2);");

    auto reopened = std::make_shared<SQLiteDatabase>(database->path());
    ASSERT_TRUE(reopened->hasHistorySearchIndex());
    EXPECT_EQ(historyIndexTriggers(*reopened), 4);
    // The marker entry has to vanish here, which shows that the index was filled again from the
    // table and not merely given its missing trigger.
    EXPECT_EQ(indexRowsHolding(*reopened, "kep"), 0);
    // "ten" stands in "Written" in both titles, so the row that was written without a trigger is
    // indexed now as well.
    EXPECT_EQ(indexRowsHolding(*reopened, "ten"), 2);
    SQLiteHistoryRepository again(reopened);
    for (const char* query : {"earlier", "unindexed", "written", "b.ex"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(again.searchHistory(query, 10), scanned(*reopened, query, 10));
    }
}

// An older browser that makes the index anew replaces the title trigger with its own for
// both columns and leaves this version's address trigger: both index a new address, and
// the index still names the row once, under its new address only.
TEST_F(HistoryRepositoryTests, BesideAnOlderBrowsersUpdateTriggerTheAddressIsIndexedOnce)
{
    history.recordVisit(url("https://a.example/"), "First", at(1));
    auto statement = database->prepare(
        "SELECT sql FROM sqlite_master WHERE name = 'history_search_after_address_update';");
    ASSERT_TRUE(statement.step());
    // The statement's text is copied before the layout function drops the trigger, and the SELECT
    // is reset so that no unfinished read is open while the schema changes.
    const std::string addressTrigger = statement.text(0);
    statement.reset();
    layOutAsThePreviousVersion(*database);
    database->execute(addressTrigger + ";");

    // Both columns change in one statement, so the old combined trigger and the restored address
    // trigger both run for the same row.
    database->execute("UPDATE history_entries SET url = 'https://moved.example/', "
                      "title = 'Second' WHERE url = 'https://a.example/';");
    EXPECT_EQ(indexRowsHolding(*database, "mov"), 1);
    EXPECT_EQ(indexRowsHolding(*database, "a.e"), 0);
    EXPECT_EQ(indexRowsHolding(*database, "sec"), 1);
    EXPECT_EQ(titles(history.searchHistory("moved", 10)), std::vector<std::string>{"Second"});
}

TEST_F(HistoryRepositoryTests, WithoutItsModuleTheIndexIsSetAsideAndMadeAnewWhenTheModuleIsBack)
{
    history.recordVisit(url("https://a.example/"), "Visited before", at(1));
    history.recordVisit(url("https://b.example/"), "Also before", at(2));
    const auto copy = folder / "Copy.sqlite";
    // VACUUM INTO writes the whole database into one new file that no connection has open. The
    // schema can then be edited there without a second connection or a write-ahead log getting in
    // the way.
    database->execute("VACUUM INTO '" + copy.string() + "';");
    renameHistoryIndexModule(copy, "fts5", "fts5x");
    const auto missingModuleLines = [](const tavrin::testing::LogCapture& log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("no such module: fts5x") != std::string::npos;
        });
    };
    // Some texts match what was there before, some match visits made without the index, and "e"
    // and "vi" are shorter than a trigram.
    const std::vector<std::string> queries{"away", "before", "b.example", "e", "vi", "after"};

    // Started before the first opening, since that is when the message about the missing module is
    // expected.
    tavrin::testing::LogCapture log;
    // The first opening meets an index whose module is missing; the second meets the file as the
    // first left it. Both must give a usable history.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        auto without = std::make_shared<SQLiteDatabase>(copy.string());
        EXPECT_FALSE(without->hasHistorySearchIndex());
        // A trigger left in place would make every write to the table fail, because it would write
        // to an index whose module cannot be loaded. The visits below depend on the triggers being
        // gone.
        EXPECT_EQ(historyIndexTriggers(*without), 0);
        SQLiteHistoryRepository repository(without);
        repository.recordVisit(url("https://c.example/"), "Visited while away", at(3));
        repository.recordVisit(url("https://a.example/"), "Visited before, renamed", at(4));
        for (const auto& query : queries) {
            // With no index to ask, the answers must still equal the scan, for long and for short
            // texts alike.
            EXPECT_EQ(repository.searchHistory(query, 10), scanned(*without, query, 10)) << query;
        }
        if (opening == 1) {
            // Clearing must not touch the index either. Doing it in the second round leaves just
            // the two later visits, to d.example and e.example, for the module's return.
            EXPECT_NO_THROW(repository.clearHistory());
            EXPECT_TRUE(repository.recentHistory(10).empty());
            repository.recordVisit(url("https://d.example/"), "Visited after clearing", at(5));
            repository.recordVisit(url("https://e.example/"), "Visited after, away", at(6));
        }
    }
    // Once for the file, however many windows open it.
    EXPECT_EQ(missingModuleLines(log), 1);

    // Both repositories of the loop have been destroyed by now, so their connections do not hold
    // on to the old schema while it is changed back.
    renameHistoryIndexModule(copy, "fts5x", "fts5");
    auto restored = std::make_shared<SQLiteDatabase>(copy.string());
    ASSERT_TRUE(restored->hasHistorySearchIndex());
    EXPECT_EQ(historyIndexTriggers(*restored), 4);
    // Made anew from the table: what was visited meanwhile is indexed, what was cleared not.
    EXPECT_EQ(indexRowsHolding(*restored, "awa"), 1);
    EXPECT_EQ(indexRowsHolding(*restored, "cle"), 1);
    EXPECT_EQ(indexRowsHolding(*restored, "bef"), 0);
    SQLiteHistoryRepository repository(restored);
    repository.recordVisit(url("https://f.example/"), "Visited once it was back", at(7));
    for (const auto& query : queries) {
        EXPECT_EQ(repository.searchHistory(query, 10), scanned(*restored, query, 10)) << query;
    }
    EXPECT_EQ(titles(repository.searchHistory("visited", 10)),
              (std::vector<std::string>{"Visited once it was back", "Visited after, away",
                                        "Visited after clearing"}));
}

// What one write adds to the write-ahead log, in pages: the log is emptied first.
template <typename Write>
std::uintmax_t pagesWritten(SQLiteDatabase& database, const std::filesystem::path& file,
                            Write write)
{
    // TRUNCATE cuts the log file to zero bytes after copying its pages into the database, so
    // whatever is in it after the write was put there by that write.
    database.execute("PRAGMA wal_checkpoint(TRUNCATE);");
    auto pageSize = database.prepare("PRAGMA page_size;");
    EXPECT_TRUE(pageSize.step());
    const auto bytesPerPage = static_cast<std::uintmax_t>(pageSize.intValue(0));
    write();
    const auto log = std::filesystem::path(file.string() + "-wal");
    // The log is the database's file name with "-wal" at its end; a missing one counts as nothing
    // written. With pages of 4096 bytes, a log of 12,392 bytes gives (12392 - 32) / 4120 = 3
    // pages. A page logged twice counts twice.
    const std::uintmax_t bytes = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    // A 32-byte log header, then a 24-byte header before every page.
    return bytes <= 32 ? 0 : (bytes - 32) / (24 + bytesPerPage);
}

// A page whose title keeps changing: the row of a long address keeps its size, so SQLite
// writes its changed pages only, not the whole address again.
TEST_F(HistoryRepositoryTests, ANewTitleForALongAddressRewritesOnlyAFewPages)
{
    // The address alone fills more than 24 pages of 4 KB, so a limit of 10 pages per write cannot
    // be met if it is written again.
    const std::string longAddress = "https://long.example/" + std::string(100'000, 'a');
    const URL address = url(longAddress);
    const auto file = folder / "Tavrin.sqlite";
    // The titles grow, shrink and grow again. 57 and 58 bytes lie on either side of a step in
    // SQLite's row header: a text of N bytes has the type number 2N + 13, which is 127 for 57 and
    // fits in one byte, but 129 for 58, which takes two. The last title returns from 196 bytes to
    // 16.
    const std::string newTitles[] = {"Inbox (3) - Mail", "Inbox (12) - Mail",
                                  std::string(57, 't'), std::string(58, 'u'),
                                  std::string(196, 'v'), "Inbox (3) - Mail"};
    // The second visit gives the visit count a byte of its own (SQLite stores 1 in none):
    // the row's size changes once there.
    // Visit dates with a fraction, as the clock gives them: SQLite stores a whole one as
    // an integer, in fewer bytes.
    history.recordVisit(address, "Loading", at(1000.5));
    history.recordVisit(address, "Loading", at(1000.5));
    double when = 1001.25;
    for (const std::string& title : newTitles) {
        SCOPED_TRACE(title);
        EXPECT_LT(pagesWritten(*database, file, [&] { history.recordVisit(address, title, at(when)); }),
                  10u);
        // What is read back must be the bare title, with nothing of the padding that keeps the
        // row's size.
        const auto records = history.recentHistory(1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].title, title);
        EXPECT_EQ(records[0].lastVisited, at(when));
        when += 1;
    }
    // "é" is one character but two bytes, so padding worked out in characters would change the
    // row's size by one.
    for (const std::string& title : {std::string("Inbox (12) - Mail"), std::string("é")}) {
        EXPECT_LT(pagesWritten(*database, file, [&] { history.updateTitle(address, title); }), 10u);
        EXPECT_EQ(history.recentHistory(1).at(0).title, title);
    }
    const auto records = history.recentHistory(10);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].url, address);
    // Two visits before the loop and six within it; the two calls to updateTitle do not count as
    // visits.
    EXPECT_EQ(records[0].visitCount, 8);
    EXPECT_EQ(titles(history.searchHistory("long.example", 8)), std::vector<std::string>{"é"});

    // A title too long to keep the row's size, and an address of ordinary length, are
    // stored as they come.
    const std::string longTitle(5'000, 'w');
    history.recordVisit(address, longTitle, at(2000.5));
    history.recordVisit(url("https://short.example/"), "Short", at(2001.5));
    history.updateTitle(url("https://short.example/"), "Shorter");
    EXPECT_EQ(titles(history.recentHistory(10)), (std::vector<std::string>{"Shorter", longTitle}));
}

// What one write reads, in pages: SQLite's page cache counts every page a statement asks
// for, whether or not it is already in memory.
template <typename Write>
int pagesRead(SQLiteDatabase& database, Write write)
{
    int hits = 0;
    int misses = 0;
    int highwater = 0;
    // The last argument resets the counter, so this first pair of calls throws away what earlier
    // statements added and the second pair reads what the write alone caused. The counters belong
    // to the connection, so the write has to go through the same one.
    sqlite3_db_status(database.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highwater, 1);
    sqlite3_db_status(database.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 1);
    write();
    sqlite3_db_status(database.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highwater, 1);
    sqlite3_db_status(database.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 1);
    // Whether a page was in memory depends on what ran before, so hits and misses are added up to
    // give a figure that does not.
    return hits + misses;
}

// A new title for a long address has SQLite go through the address's pages no more often
// than the table itself needs to: to find the row by its address, to reach the title
// past it, to copy the address into the row as written and to compare the pages the row
// keeps. Neither the search index's triggers nor the conditions of the indexes that sort
// the rows by kind read it again (each such read copies all of it out of its pages).
TEST_F(HistoryRepositoryTests, ANewTitleForALongAddressReadsItsPagesOnlyForTheTable)
{
    const URL shortAddress = url("https://short.example/");
    const URL longAddress = url("https://long.example/" + std::string(100'000, 'a'));
    // Both addresses start with the same two visits, so the rows differ in the length of the
    // address and in nothing else that matters to the count.
    for (const URL& address : {shortAddress, longAddress}) {
        history.recordVisit(address, "Loading", at(1000.5));
        history.recordVisit(address, "Loading", at(1000.5));
    }
    // The address fills 25 pages of 4 KB; the rest of a visit reads the same pages for
    // either address.
    constexpr int addressPages = 25;
    constexpr int tableReads = 4;
    // A few b-tree pages either way, well short of one more read of the address.
    constexpr int slack = 10;
    double when = 1001.25;
    // The loop variable is a std::string made from each literal, so that "!" can be appended to it
    // below.
    for (const std::string title : {"Inbox (3) - Mail", "Inbox (12) - Mail"}) {
        SCOPED_TRACE(title);
        const auto visit = [&](const URL& address) {
            return pagesRead(*database, [&] { history.recordVisit(address, title, at(when)); });
        };
        // Taking the short address's count away removes the pages both visits read, which leaves
        // the cost of the long address.
        EXPECT_LE(visit(longAddress) - visit(shortAddress), tableReads * addressPages + slack);
        const auto rename = [&](const URL& address) {
            // The added "!" makes the title differ from the one the visit has just stored, so that
            // updateTitle has a real change to write.
            return pagesRead(*database, [&] { history.updateTitle(address, title + "!"); });
        };
        EXPECT_LE(rename(longAddress) - rename(shortAddress), tableReads * addressPages + slack);
        when += 1;
    }
    EXPECT_EQ(titles(history.searchHistory("long.example", 8)),
              std::vector<std::string>{"Inbox (12) - Mail!"});
}

TEST_F(HistoryRepositoryTests, ClearingRemovesEveryRecord)
{
    history.recordVisit(url("https://a.example/"), "A", at(1));
    history.recordVisit(url("https://b.example/"), "B", at(2));
    history.clearHistory();
    EXPECT_TRUE(history.recentHistory(10).empty());
}

TEST_F(HistoryRepositoryTests, RowsThatDoNotParseAreSkipped)
{
    history.recordVisit(url("https://good.example/"), "Good", at(1));
    // Written by SQL because the repository takes a parsed URL. The bad row has the newest date
    // and would head the list if it were not skipped.
    database->execute("INSERT INTO history_entries (url, title, last_visited) "
                      "VALUES ('not a url', 'Bad', 2);");
    EXPECT_EQ(titles(history.recentHistory(10)), std::vector<std::string>{"Good"});
}

// MARK: - Bookmarks

class BookmarkRepositoryTests : public RepositoryTest {
protected:
    SQLiteBookmarkRepository bookmarks{database};
};

TEST_F(BookmarkRepositoryTests, BookmarkingAgainKeepsIdAndCreationAndReplacesTitleAndFolder)
{
    const auto first =
        bookmarks.addOrUpdateBookmark(url("https://example.com/"), "Example", "Work");
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.folder, "Work");
    // A new bookmark gets one time for both dates, so the later checks can tell a kept creation
    // date from a renewed one.
    EXPECT_EQ(first.createdAt, first.updatedAt);

    const auto second =
        bookmarks.addOrUpdateBookmark(url("https://example.com/"), "Renamed", std::nullopt);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.createdAt, first.createdAt);
    // Not a strict comparison, because both writes can fall within one tick of the clock.
    EXPECT_GE(second.updatedAt, first.updatedAt);
    EXPECT_EQ(second.title, "Renamed");
    EXPECT_EQ(second.folder, std::nullopt);
    // The list must hold one row equal to the returned record in every field, so the value handed
    // back is what was stored.
    EXPECT_EQ(bookmarks.allBookmarks(10), std::vector<BookmarkRecord>{second});
}

TEST_F(BookmarkRepositoryTests, TitleWithAnEmbeddedNULIsStoredWhole)
{
    // The length of 9 is needed: built from the literal alone, the string would end at the NUL
    // after "Tab".
    const std::string title("Tab\0Title", 9);
    const auto stored =
        bookmarks.addOrUpdateBookmark(url("https://example.com/"), title, "F\0lder");
    EXPECT_EQ(stored.title, title);
    EXPECT_EQ(bookmarks.allBookmarks(1).at(0).title, title);
}

TEST_F(BookmarkRepositoryTests, AddressesAreComparedAsExactText)
{
    bookmarks.addOrUpdateBookmark(url("https://example.com"), "No slash", std::nullopt);
    EXPECT_TRUE(bookmarks.isBookmarked(url("https://example.com")));
    // The two spellings name the same page to a browser, but the text stored is compared as it is,
    // so the one with the slash is not found.
    EXPECT_FALSE(bookmarks.isBookmarked(url("https://example.com/")));
}

TEST_F(BookmarkRepositoryTests, ListsNewestFirstAndDeletesByIdOrAddress)
{
    // SQL sets the dates directly, as addOrUpdateBookmark takes none. The order of insertion, A,
    // B, C, differs from the expected B, C, A, and the address 'broken' does not parse, so three
    // of the four rows are listed.
    database->execute("INSERT INTO bookmarks (url, title, created_at, updated_at) VALUES "
                      "('https://a.example/', 'A', 1, 1), ('https://b.example/', 'B', 3, 3), "
                      "('https://c.example/', 'C', 2, 2), ('broken', 'Broken', 0, 0);");
    auto all = bookmarks.allBookmarks(10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].title, "B");
    EXPECT_EQ(all[1].title, "C");
    EXPECT_EQ(bookmarks.allBookmarks(1).size(), 1u);

    // Deletes by id first and then by address; the argument's type chooses the overload. The third
    // address was never stored, and deleting it must change nothing.
    bookmarks.deleteBookmark(all[0].id);
    bookmarks.deleteBookmark(url("https://c.example/"));
    bookmarks.deleteBookmark(url("https://never.example/"));
    all = bookmarks.allBookmarks(10);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].title, "A");
}

// MARK: - Search engines

class SearchEngineRepositoryTests : public RepositoryTest {
protected:
    SQLiteSearchEngineRepository engines{database};
};

TEST_F(SearchEngineRepositoryTests, SeedingAnEmptyTableStoresTheBuiltInEnginesOnce)
{
    engines.seedDefaultsIfNeeded(SearchEngine::defaults());
    const auto stored = engines.all();
    // The default comes first and the rest follow by name, which differs from the order in which
    // the built-in list gives them.
    EXPECT_EQ(names(stored), (std::vector<std::string>{"Brave*", "Bing", "DuckDuckGo", "Google"}));
    EXPECT_EQ(stored[0], SearchEngine::defaults()[0]);

    // The second seeding must leave the default the user chose and must not add any engine twice.
    engines.setDefault(SearchEngine::defaults()[2].id);
    engines.seedDefaultsIfNeeded(SearchEngine::defaults());
    EXPECT_EQ(names(engines.all()),
              (std::vector<std::string>{"DuckDuckGo*", "Bing", "Brave", "Google"}));
}

TEST_F(SearchEngineRepositoryTests, SeedingAddsMissingEnginesAsNotDefaultAndEnsuresADefault)
{
    auto google = SearchEngine::defaults()[1];
    google.keyword = "g"; // a stored engine keeps what the user has
    // Stored first, so the table is no longer empty when seeding starts. The other engines are
    // then added without the default mark the built-in list gives one of them. As no stored engine
    // is the default either, one has to be chosen, and it is the first by name.
    engines.upsert(google);
    engines.seedDefaultsIfNeeded(SearchEngine::defaults());

    const auto stored = engines.all();
    EXPECT_EQ(names(stored), (std::vector<std::string>{"Bing*", "Brave", "DuckDuckGo", "Google"}));
    EXPECT_EQ(stored[3].keyword, "g");
}

TEST_F(SearchEngineRepositoryTests, SeedingSkipsAnEngineWhoseKeywordIsTakenAndSeedsTheRest)
{
    // This engine takes a keyword that a built-in one uses. The built-in engine is left out, and
    // the clash must not stop the others from being added.
    engines.upsert(engine("11111111-1111-4111-8111-111111111111", "Mine", "google"));
    engines.seedDefaultsIfNeeded(SearchEngine::defaults());
    EXPECT_EQ(names(engines.all()),
              (std::vector<std::string>{"Bing*", "Brave", "DuckDuckGo", "Mine"}));

    // A list that repeats a keyword on an empty table: the later engine is left out.
    engines.database()->execute("DELETE FROM search_engines;");
    // The second engine asks to be the default but is left out for its keyword. The default must
    // then go to the first one, or the table would have none.
    engines.seedDefaultsIfNeeded(
        {engine("22222222-2222-4222-8222-222222222222", "Zed", "z"),
         engine("33333333-3333-4333-8333-333333333333", "Also z", "z", true)});
    EXPECT_EQ(names(engines.all()), std::vector<std::string>{"Zed*"});
}

TEST_F(SearchEngineRepositoryTests, SettingAnUnknownDefaultFailsAndKeepsTheStoredDefault)
{
    engines.seedDefaultsIfNeeded(SearchEngine::defaults());
    EXPECT_THROW(engines.setDefault(*UUID::parse("44444444-4444-4444-8444-444444444444")),
                 DatabaseError);
    // Moving the default means taking the mark from one row and giving it to another. When the
    // second step finds no row, the first must not remain in effect.
    EXPECT_EQ(names(engines.all()),
              (std::vector<std::string>{"Brave*", "Bing", "DuckDuckGo", "Google"}));

    engines.setDefault(SearchEngine::defaults()[3].id);
    EXPECT_EQ(names(engines.all()),
              (std::vector<std::string>{"Bing*", "Brave", "DuckDuckGo", "Google"}));
}

TEST_F(SearchEngineRepositoryTests, AKeywordUsedUnderAnotherIdFailsWithTheConstraintMessage)
{
    engines.upsert(engine("11111111-1111-4111-8111-111111111111", "One", "same"));
    // A try block instead of EXPECT_THROW, because the kind and the text of the error are checked
    // too. ADD_FAILURE catches the case in which nothing is thrown.
    try {
        engines.upsert(engine("22222222-2222-4222-8222-222222222222", "Two", "same"));
        ADD_FAILURE() << "the duplicate keyword was stored";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::executeFailed);
        EXPECT_EQ(error.description(), "UNIQUE constraint failed: search_engines.keyword");
    }
}

// MARK: - Password metadata

class CredentialRepositoryTests : public RepositoryTest {
protected:
    SQLiteCredentialMetadataRepository credentials{database};

    // UUID() gives a new id on each call, so two credentials made for the same origin and user
    // name still differ in their ids.
    PasswordCredential make(const char* origin, const char* username, double created,
                            double updated)
    {
        return PasswordCredential{.id = UUID(),
                                  .origin = origin,
                                  .username = username,
                                  .createdAt = at(created),
                                  .updatedAt = at(updated)};
    }
};

TEST_F(CredentialRepositoryTests, SavingTheSameOriginAndUserAgainReKeysTheRowAndKeepsItsCreation)
{
    const auto first = make("https://example.com", "ada", 100.5, 100.5);
    credentials.upsertCredential(first);
    auto second = make("https://example.com", "ada", 900, 900.25);
    credentials.upsertCredential(second);

    const auto stored = credentials.allCredentials(10);
    ASSERT_EQ(stored.size(), 1u);
    // The origin and user name decide which row is meant. The row takes the new id and the new
    // update date 900.25, while the creation date stays at 100.5 and does not become 900.
    EXPECT_EQ(stored[0].id, second.id);
    EXPECT_EQ(stored[0].createdAt, at(100.5));
    EXPECT_EQ(stored[0].updatedAt, at(900.25));
}

TEST_F(CredentialRepositoryTests, ListsMostRecentlyUpdatedFirstAndDeletesById)
{
    const auto older = make("https://a.example", "ada", 1, 10);
    const auto newer = make("https://b.example", "bob", 2, 20);
    credentials.upsertCredential(older);
    credentials.upsertCredential(newer);
    EXPECT_EQ(credentials.allCredentials(10), (std::vector<PasswordCredential>{newer, older}));
    EXPECT_EQ(credentials.allCredentials(1), std::vector<PasswordCredential>{newer});

    // The same id under another origin. It matches no stored pair of origin and user name, so it
    // would be a new row, whose id is already taken.
    auto clash = older;
    clash.origin = "https://c.example";
    EXPECT_THROW(credentials.upsertCredential(clash), DatabaseError);

    credentials.deleteCredential(newer);
    EXPECT_EQ(credentials.allCredentials(10), std::vector<PasswordCredential>{older});
}

TEST_F(CredentialRepositoryTests, LooksACredentialUpByItsOriginsNormalFormAndExactUserNameAmongEveryRow)
{
    // Five rows updated at 100 to 104, all later than the sixth at 1. A listing limited to five
    // therefore misses the oldest, and a lookup that searched such a listing would not find it.
    for (int i = 0; i < 5; ++i) {
        credentials.upsertCredential(
            make(("https://" + std::to_string(i) + ".example").c_str(), "ada", i, 100 + i));
    }
    const auto oldest = make("https://site.example", "ada", 0, 1);
    credentials.upsertCredential(oldest);
    ASSERT_EQ(credentials.allCredentials(5).size(), 5u) << "the oldest is past the listing";

    EXPECT_EQ(credentials.credential("https://site.example", "ada"), oldest);
    // A host is the same whatever its case; a user name is compared as written.
    EXPECT_EQ(credentials.credential("https://SITE.example", "ada"), oldest);
    EXPECT_EQ(credentials.credential("https://site.example", "Ada"), std::nullopt);
    EXPECT_EQ(credentials.credential("https://site.example", "ada "), std::nullopt);
}

// MARK: - Ad-block exemptions

class ExemptionRepositoryTests : public RepositoryTest {
protected:
    SQLiteAdBlockDomainExemptionRepository exemptions{database};
};

TEST_F(ExemptionRepositoryTests, DomainsAreStoredBareAndLowerCaseAndReAddingRefreshesTheDate)
{
    // Spaces, the line break and the outer dots are taken off and the letters lower-cased, so the
    // spellings used below all lead to one row.
    const auto first = exemptions.addExemption("  .Example.COM.\n");
    EXPECT_EQ(first.domain, "example.com");
    const auto other = exemptions.addExemption("other.example");
    // Puts the date far into the past, so the check that adding the domain again renews it does
    // not depend on the clock having moved on between two calls.
    database->execute(
        "UPDATE adblock_domain_exemptions SET created_at = 1 WHERE domain = 'example.com';");

    const auto again = exemptions.addExemption("EXAMPLE.com");
    EXPECT_EQ(again.id, first.id);
    EXPECT_GT(again.createdAt, at(1));
    const auto all = exemptions.allExemptions();
    ASSERT_EQ(all.size(), 2u);
    // The id is the old one but the date is new, so the domain added first is now listed before
    // the other.
    EXPECT_EQ(all[0], again);
    EXPECT_EQ(all[1], other);

    EXPECT_TRUE(exemptions.isExempt(" example.COM. "));
    exemptions.removeExemption(".EXAMPLE.com");
    EXPECT_FALSE(exemptions.isExempt("example.com"));
    EXPECT_EQ(exemptions.allExemptions(), std::vector<AdBlockDomainExemption>{other});
}

TEST_F(ExemptionRepositoryTests, InternationalDomainsAreStoredInTheirASCIIForm)
{
    // The stored form is the ASCII one, and a lookup converts its argument the same way, so both
    // spellings of the domain find the same row.
    EXPECT_EQ(exemptions.addExemption("Bücher.Example").domain, "xn--bcher-kva.example");
    EXPECT_TRUE(exemptions.isExempt("bücher.example"));
    EXPECT_TRUE(exemptions.isExempt("xn--bcher-kva.example"));
    // A full stop that becomes "." only when converted is an outer dot like any other.
    EXPECT_EQ(exemptions.addExemption("\uFF0Enews.example\u3002").domain, "news.example");
    EXPECT_TRUE(exemptions.isExempt("news.example"));
    exemptions.removeExemption("\u3002news.example");
    EXPECT_FALSE(exemptions.isExempt("news.example"));
}

TEST_F(ExemptionRepositoryTests, DomainsWithoutAValidFormAreRefusedAndNeverStored)
{
    // Each text fails for its own reason: nothing left once spaces and dots are removed, a space
    // inside, a path, a wildcard, a NUL. The last one needs its length of 12, or the string would
    // end at the NUL.
    const std::string invalid[] = {"",
                                   " . ",
                                   "exa mple.com",
                                   "example.com/path",
                                   "*.example.com",
                                   std::string("exa\0mple.com", 12)};
    for (const auto& domain : invalid) {
        // Only adding reports the bad domain. Asking about it answers no and removing it does
        // nothing, so those callers need not check the text first.
        EXPECT_THROW(exemptions.addExemption(domain), InvalidExemptionDomainError) << domain;
        EXPECT_FALSE(exemptions.isExempt(domain)) << domain;
        EXPECT_NO_THROW(exemptions.removeExemption(domain)) << domain;
    }
    EXPECT_TRUE(exemptions.allExemptions().empty());
}

// MARK: - Downloads

class DownloadRepositoryTests : public RepositoryTest {
protected:
    SQLiteDownloadRepository downloads{database};
};

TEST_F(DownloadRepositoryTests, EveryFieldRoundTripsAndAnUpsertReplacesEveryColumn)
{
    // Every optional field is filled. The dates and the speed have fractions that a double holds
    // exactly, and the resume data includes zero bytes and 255, which a text column or a C string
    // would not carry through.
    const DownloadItem full(UUID(), "report.pdf", url("file:///home/u/Downloads/report.pdf"),
                            DownloadState::failed, at(1'700'000'000.25), at(1'700'000'100.75),
                            "Network lost", 512, 1024, 64.5, url("https://example.com/report.pdf"),
                            ByteBuffer{0, 1, 0, 255});
    downloads.upsertDownload(full);
    EXPECT_EQ(downloads.allDownloads(10), std::vector<DownloadItem>{full});

    // Has the same id but most of its optional fields empty. The upsert must write NULL over the
    // old error, sizes, source and resume data instead of keeping what was there.
    const DownloadItem restarted(full.id, "report (1).pdf", url("file:///tmp/report%20(1).pdf"),
                                 DownloadState::inProgress, at(1'700'000'200), std::nullopt,
                                 std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt);
    downloads.upsertDownload(restarted);
    EXPECT_EQ(downloads.allDownloads(10), std::vector<DownloadItem>{restarted});
}

TEST_F(DownloadRepositoryTests, RowsAreNormalisedOnReadAndRowsWithAnUnknownStateAreSkipped)
{
    // The first row is usable but has a value to correct in each remaining field: -4 bytes
    // received becomes 0, while an expected size of 0, a speed of -1, an unreadable source address
    // and empty resume data become absent. The second has an unknown state; the third has a valid
    // state but an id that is no UUID.
    database->execute(
        "INSERT INTO download_items (id, filename, destination, state, started_at, bytes_received, "
        "bytes_expected, estimated_bytes_per_second, source_url, resume_data) VALUES "
        "('5C0E3E0A-6F55-4C5B-9E0F-3C7C5B0C1E01', 'a', 'file:///tmp/a', 'finished', 3, -4, 0, -1, "
        "'not a url', X''), "
        "('5C0E3E0A-6F55-4C5B-9E0F-3C7C5B0C1E02', 'b', 'file:///tmp/b', 'paused', 2, 0, NULL, "
        "NULL, "
        "NULL, NULL), "
        "('not-a-uuid', 'c', 'file:///tmp/c', 'finished', 1, 0, NULL, NULL, NULL, NULL);");
    const auto items = downloads.allDownloads(10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].filename, "a");
    EXPECT_EQ(items[0].bytesReceived, 0);
    EXPECT_EQ(items[0].bytesExpected, std::nullopt);
    EXPECT_EQ(items[0].estimatedBytesPerSecond, std::nullopt);
    EXPECT_EQ(items[0].sourceURL, std::nullopt);
    EXPECT_EQ(items[0].resumeData, std::nullopt);
}

TEST_F(DownloadRepositoryTests, ListsMostRecentlyStartedFirstDeletesAndClears)
{
    std::vector<DownloadItem> items;
    // Started at 2, 3 and 1, so items[1] is the newest and items[2] the oldest. The vector keeps
    // the order of creation, which the comparisons below rely on.
    for (double started : {2.0, 3.0, 1.0}) {
        items.emplace_back(UUID(), "f", url("file:///tmp/f"), DownloadState::finished, at(started),
                           std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt);
        downloads.upsertDownload(items.back());
    }
    EXPECT_EQ(downloads.allDownloads(2), (std::vector<DownloadItem>{items[1], items[0]}));

    downloads.deleteDownload(items[1].id);
    EXPECT_EQ(downloads.allDownloads(10), (std::vector<DownloadItem>{items[0], items[2]}));
    downloads.clearDownloads();
    EXPECT_TRUE(downloads.allDownloads(10).empty());
}

// --- What a deletion leaves on disk

namespace {

// Whether the file holds `text` anywhere among its raw bytes; a missing file holds nothing.
bool fileHolds(const std::filesystem::path& file, const std::string& text)
{
    gchar* contents = nullptr;
    gsize length = 0;
    // GLib reads the file as bytes and reports the length separately. On failure it allocates
    // nothing, so there is nothing to free on this way out.
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        return false;
    }
    // The view is given the length because a database file is full of NUL bytes. It points into
    // the buffer, so the search must be finished before g_free.
    const std::string_view bytes(contents, length);
    const bool found = bytes.find(text) != std::string_view::npos;
    g_free(contents);
    return found;
}

} // namespace

TEST(LibraryDeletions, WhatIsDeletedLeavesNoCopyInTheDatabaseFileOrItsLog)
{
    // Each row holds the secret in the column a person would not want kept; beside it
    // stay rows of the same table that hold other text.
    const std::string secret = "Clinic-Appointment-Results-Q7";
    const URL page = url("https://private.example/results");
    // Shared by the steps that write the download and the one that removes it, so that the removal
    // meets the same row.
    const UUID downloadID;
    const PasswordCredential credential{UUID(), "https://login.example", secret, at(1), at(1)};
    struct Case {
        const char* name;
        std::function<void(const LibraryStores&)> write;
        std::function<void(const LibraryStores&)> erase;
        // 60 neighbours in each of three tables make 180. History is not counted, so clearing it
        // leaves the number as it is, whereas clearing the downloads takes away their 60 and
        // leaves 120.
        std::size_t bookmarksDownloadsAndLoginsLeft = 180; // the neighbours
    };
    // The name goes into both the file name and the destination, so the secret is stored in two
    // columns of the row.
    const auto downloadNamed = [&](const std::string& name) {
        return DownloadItem(downloadID, name, URL::fileURL("/tmp/" + name),
                            DownloadState::finished, at(5), std::nullopt, std::nullopt, 1,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    const std::vector<Case> cases = {
        {"clearing history",
         [&](const LibraryStores& s) {
             // The title is written three times, the secret being replaced by a longer text that
             // contains it. Earlier versions of the row can remain in the log or in unused parts
             // of a page, and clearing has to remove those as well as the current row.
             s.historyRecorder->recordVisit(page, "Loading", at(10));
             s.historyRecorder->updateTitle(page, secret);
             s.historyRecorder->recordVisit(page, secret + " (2)", at(11));
         },
         [](const LibraryStores& s) { s.historyLister->clearHistory(); }},
        {"deleting a bookmark by address",
         [&](const LibraryStores& s) { s.bookmarkStore->addOrUpdateBookmark(page, secret, std::nullopt); },
         [&](const LibraryStores& s) { s.bookmarkStore->deleteBookmark(page); }},
        {"deleting a bookmark by id",
         [&](const LibraryStores& s) { s.bookmarkStore->addOrUpdateBookmark(page, secret, std::nullopt); },
         [&](const LibraryStores& s) {
             // The bookmark just written is the newest, so it is the first in the list.
             s.bookmarkStore->deleteBookmark(s.bookmarkStore->allBookmarks(1).at(0).id);
         }},
        {"clearing downloads",
         [&](const LibraryStores& s) { s.downloadStore->upsertDownload(downloadNamed(secret + ".pdf")); },
         [](const LibraryStores& s) { s.downloadStore->clearDownloads(); },
         120},
        {"removing a download",
         [&](const LibraryStores& s) { s.downloadStore->upsertDownload(downloadNamed(secret + ".pdf")); },
         [&](const LibraryStores& s) { s.downloadStore->deleteDownload(downloadID); }},
        {"deleting a saved login",
         [&](const LibraryStores& s) { s.credentialStore->upsertCredential(credential); },
         [&](const LibraryStores& s) { s.credentialStore->deleteCredential(credential); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case gets its own folder and files, so a secret left behind by one cannot be found
        // in the next.
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        const auto log = folder / "Tavrin.sqlite-wal";
        // Stays open while the files are read. Closing the last connection would have SQLite copy
        // the log into the database and delete it, and the check would no longer see what the
        // deletion itself left behind.
        const BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
        const LibraryStores stores = store.libraryStores();
        // Enough neighbours that the tables span several pages.
        for (int i = 0; i < 60; ++i) {
            const std::string name = "neighbour-" + std::to_string(i);
            const URL other = url("https://" + name + ".example/");
            stores.historyRecorder->recordVisit(other, name, at(i));
            stores.bookmarkStore->addOrUpdateBookmark(other, name, std::nullopt);
            stores.downloadStore->upsertDownload(DownloadItem(
                UUID(), name, URL::fileURL("/tmp/" + name), DownloadState::finished, at(i),
                std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt));
            stores.credentialStore->upsertCredential({UUID(), other.absoluteString(), name, at(i), at(i)});
        }
        test.write(stores);
        // The text may still be in the log alone or may have reached the database file already, so
        // either will do. Without this check the test would pass even if the secret had never been
        // written.
        ASSERT_TRUE(fileHolds(file, secret) || fileHolds(log, secret)) << "written to disk";

        test.erase(stores);
        EXPECT_FALSE(fileHolds(file, secret)) << "the database file";
        EXPECT_FALSE(fileHolds(log, secret)) << "its write-ahead log";
        // The limit of 100 is above the 60 rows of each table, so no neighbour is cut off from the
        // count.
        EXPECT_EQ(stores.bookmarkStore->allBookmarks(100).size() +
                      stores.downloadStore->allDownloads(100).size() +
                      stores.credentialStore->allCredentials(100).size(),
                  test.bookmarksDownloadsAndLoginsLeft)
            << "the neighbours stay";
    }
}
