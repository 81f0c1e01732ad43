/*
 * Exercises the SQLite layer on real files in temporary folders: creating the schema, upgrading
 * older files, reporting errors and sharing a file between connections. Older files are written
 * with the raw SQLite API, because opening one through SQLiteDatabase already brings its schema up
 * to date. The repositories then read and write through a shared database object, which shows that
 * an upgraded file works and not merely that its columns exist. Where locks matter, a second
 * connection holds one and a thread releases it after a short delay.
 */
#include "Infrastructure/SQLiteRepositories.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace tavrin;
using tavrin::testing::TemporaryDirectory;
using DatabaseError = SQLiteDatabase::DatabaseError;

namespace {

std::vector<std::string> columnNames(SQLiteDatabase& database, const std::string& table)
{
    auto statement = database.prepare("PRAGMA table_info(" + table + ");");
    std::vector<std::string> names;
    while (statement.step()) {
        names.push_back(statement.text(1));
    }
    return names;
}

// Leaves out the objects SQLite makes for itself, such as the sequence table behind AUTOINCREMENT
// and the automatic indexes behind UNIQUE, so the tests compare only what the schema asks for.
std::set<std::string> schemaObjects(SQLiteDatabase& database, const std::string& type)
{
    auto statement = database.prepare(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%';");
    // Parameters are numbered from 1 while result columns are numbered from 0, as in SQLite
    // itself.
    statement.bindText(1, type);
    std::set<std::string> names;
    while (statement.step()) {
        names.insert(statement.text(0));
    }
    return names;
}

// Writes a database file the way an earlier version of the browser left it, with raw
// SQLite so the current schema is not installed on the way.
void writeRawDatabase(const std::filesystem::path& file, const std::string& script)
{
    sqlite3* handle = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would
    // carry on without the file.
    ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(handle, script.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    // Closing the last connection moves the contents of the write-ahead log into the main file, so
    // the test next opens a complete file.
    sqlite3_close(handle);
}

// The schema as the first version of the browser made it: the six tables and six indexes,
// nothing of the history search.
const std::string firstSchema = R"SQL(
PRAGMA journal_mode = WAL;
CREATE TABLE history_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL, last_visited REAL NOT NULL, visit_count INTEGER NOT NULL DEFAULT 1);
CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL, folder TEXT, created_at REAL NOT NULL, updated_at REAL NOT NULL);
CREATE TABLE password_credentials (id TEXT PRIMARY KEY, origin TEXT NOT NULL,
    username TEXT NOT NULL, created_at REAL NOT NULL, updated_at REAL NOT NULL,
    UNIQUE(origin, username));
CREATE TABLE search_engines (id TEXT PRIMARY KEY, name TEXT NOT NULL, keyword TEXT NOT NULL UNIQUE,
    search_url_template TEXT NOT NULL, suggest_url_template TEXT,
    is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE download_items (id TEXT PRIMARY KEY, filename TEXT NOT NULL,
    destination TEXT NOT NULL, state TEXT NOT NULL, started_at REAL NOT NULL, finished_at REAL,
    error_message TEXT, bytes_received INTEGER NOT NULL DEFAULT 0, bytes_expected INTEGER,
    estimated_bytes_per_second REAL, source_url TEXT, resume_data BLOB);
CREATE TABLE adblock_domain_exemptions (id INTEGER PRIMARY KEY AUTOINCREMENT,
    domain TEXT NOT NULL UNIQUE, created_at REAL NOT NULL);
CREATE INDEX idx_history_last_visited ON history_entries(last_visited DESC);
CREATE INDEX idx_history_url ON history_entries(url);
CREATE INDEX idx_bookmarks_created_at ON bookmarks(created_at DESC);
CREATE INDEX idx_password_credentials_origin ON password_credentials(origin);
CREATE INDEX idx_download_items_started_at ON download_items(started_at DESC);
CREATE INDEX idx_adblock_domain_exemptions_domain ON adblock_domain_exemptions(domain);
)SQL";

// The five progress columns come last, in the order in which ALTER TABLE appends them, so a new
// file and an upgraded one can be compared with the same list.
const std::vector<std::string> currentDownloadColumns{"id",
                                                      "filename",
                                                      "destination",
                                                      "state",
                                                      "started_at",
                                                      "finished_at",
                                                      "error_message",
                                                      "bytes_received",
                                                      "bytes_expected",
                                                      "estimated_bytes_per_second",
                                                      "source_url",
                                                      "resume_data"};

} // namespace

TEST(SQLiteDatabaseTests, OpeningANewFileInstallsTheWholeSchemaInWriteAheadLogMode)
{
    TemporaryDirectory folder;
    SQLiteDatabase database((folder / "Tavrin.sqlite").string());

    // The sets are compared whole, so an extra table fails as surely as a missing one. There is no
    // history_search_content among FTS5's tables, which means the index keeps no second copy of
    // the history text.
    EXPECT_EQ(
        schemaObjects(database, "table"),
        (std::set<std::string>{"history_entries", "bookmarks", "password_credentials",
                               "search_engines", "download_items", "adblock_domain_exemptions",
                               // the history search index and FTS5's own tables
                               "history_search", "history_search_config", "history_search_data",
                               "history_search_idx"}));
    EXPECT_EQ(schemaObjects(database, "trigger"),
              (std::set<std::string>{"history_search_after_insert", "history_search_after_delete",
                                     "history_search_after_update",
                                     "history_search_after_address_update",
                                     // long rows marked whoever writes them
                                     "history_long_row_mark_after_insert",
                                     "history_long_row_mark_after_update"}));
    // Indexes are checked for presence only, so adding another one does not break the test.
    const auto indexes = schemaObjects(database, "index");
    for (const char* index :
         {"idx_history_last_visited", "idx_history_url", "idx_bookmarks_created_at",
          "idx_password_credentials_origin", "idx_download_items_started_at",
          "idx_adblock_domain_exemptions_domain",
          // what history search reads newest first: rows of ordinary length, long rows
          "idx_history_search", "history_search_long_entries"}) {
        EXPECT_TRUE(indexes.contains(index)) << index;
    }
    EXPECT_EQ(columnNames(database, "download_items"), currentDownloadColumns);

    // The journal mode is recorded in the file, whereas the synchronous setting belongs to a
    // connection and has to be set each time a file is opened.
    auto mode = database.prepare("PRAGMA journal_mode;");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
    // In write-ahead-log mode NORMAL (1) keeps the file consistent without waiting for the
    // disk at every commit.
    auto synchronous = database.prepare("PRAGMA synchronous;");
    ASSERT_TRUE(synchronous.step());
    EXPECT_EQ(synchronous.intValue(0), 1);
}

TEST(SQLiteDatabaseTests, OpeningFailuresCarrySQLitesMessageInTheirCase)
{
    TemporaryDirectory folder;
    // The file is large enough to be read as a database but does not begin with SQLite's header.
    tavrin::testing::writeFile(folder / "notes.sqlite", std::string(8192, 'x'));
    struct Case {
        std::filesystem::path path;
        DatabaseError::Kind kind;
        std::string message;
    };
    // SQLite opens a file without reading it, so the bad header is noticed only by the first
    // statement, which is why that case is executeFailed. A path in a missing folder and a path
    // that is a folder fail at the opening itself.
    const Case cases[] = {
        {folder / "missing" / "Tavrin.sqlite", DatabaseError::Kind::openFailed,
         "unable to open database file"},
        {folder / "notes.sqlite", DatabaseError::Kind::executeFailed, "file is not a database"},
        {folder.path(), DatabaseError::Kind::openFailed, "unable to open database file"},
    };
    for (const auto& c : cases) {
        try {
            SQLiteDatabase database(c.path.string());
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.path << " opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.path;
            EXPECT_EQ(error.description(), c.message) << c.path;
        }
    }
}

TEST(SQLiteDatabaseTests, AReadOnlyFileFailsToOpenWithSQLitesMessage)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    {
        // Creates the file with its schema and closes it again before the fork, as SQLite
        // connections must not be carried into a child process.
        SQLiteDatabase created(file.string());
    }
    // Root writes whatever the modes say, so the opening runs in a child process with the
    // rights of nobody; the folder lets it read but not write.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    // The pipe carries the child's result back as text, because a test failure recorded in the
    // child would be lost with it.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome = "opened";
        // The group is changed first, since after giving up root the process may no longer change
        // it. When the tests do not run as root this step is skipped and the file's own read-only
        // mode is enough.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            outcome = "could not become nobody";
        } else {
            try {
                SQLiteDatabase database(file.string());
            } catch (const DatabaseError& error) {
                // The kind is sent as a number followed by the message, so the parent can check
                // both in one comparison.
                outcome =
                    std::to_string(static_cast<int>(error.kind())) + " " + error.description();
            }
        }
        // The child leaves with _exit so that it runs neither the remaining tests nor the exit
        // handlers and buffers it inherited from the parent.
        [[maybe_unused]] auto written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[256];
    // read returns 0 only when no writing end is open any more. The parent has closed its own, so
    // the loop ends when the child exits.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // executeFailed shows that the file could be opened for reading and that the failure came from
    // a statement that tried to write.
    EXPECT_EQ(outcome, std::to_string(static_cast<int>(DatabaseError::Kind::executeFailed)) +
                           " attempt to write a readonly database");
}

TEST(SQLiteDatabaseTests, BringingAnOlderFileUpToDateWaitsForAnotherConnectionsWriteLock)
{
    // Builds the second case by cutting the two statements out of the first schema. They must
    // match its text exactly: if the schema is reworded, find returns npos and erase throws.
    std::string withoutExemptions = firstSchema;
    for (const char* statement :
         {"CREATE TABLE adblock_domain_exemptions (id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
          "    domain TEXT NOT NULL UNIQUE, created_at REAL NOT NULL);\n",
          "CREATE INDEX idx_adblock_domain_exemptions_domain ON "
          "adblock_domain_exemptions(domain);\n"}) {
        withoutExemptions.erase(withoutExemptions.find(statement), std::string(statement).size());
    }
    struct Case {
        const char* name;
        std::string schema;
    };
    const Case cases[] = {
        {"the first schema", firstSchema},
        {"a table and an index missing", withoutExemptions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        writeRawDatabase(file, c.schema);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the file
        // is locked before the other connection starts to open it.
        ASSERT_EQ(sqlite3_exec(writer,
                               "BEGIN IMMEDIATE; INSERT INTO bookmarks (url, title, created_at, "
                               "updated_at) VALUES ('https://held.example/', 'Held', 1, 1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The lock is let go after 200 ms, so the opening below meets it and has to outlast it.
        // The main thread leaves this connection alone until the thread has been joined.
        std::thread releaser([writer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
        });

        // Bringing the file up to date writes, so it waits for the lock as any write does.
        std::shared_ptr<SQLiteDatabase> database;
        // The exception is caught here because leaving the scope with the thread still unjoined
        // would end the whole process.
        try {
            database = std::make_shared<SQLiteDatabase>(file.string());
        } catch (const DatabaseError& error) {
            ADD_FAILURE() << error.description();
        }
        releaser.join();
        sqlite3_close(writer);
        ASSERT_TRUE(database);
        EXPECT_TRUE(database->hasHistorySearchIndex());
        // The row was uncommitted when the opening began, so finding it shows that the upgrade
        // went ahead after the other connection's commit and kept its data.
        EXPECT_TRUE(
            SQLiteBookmarkRepository(database).isBookmarked(*URL::parse("https://held.example/")));
        // Reading the list would throw if the exemptions table had not been added in the case that
        // lacks it.
        EXPECT_TRUE(SQLiteAdBlockDomainExemptionRepository(database).allExemptions().empty());
    }
}

// The upgrade has to look at the columns that exist, because adding one that is already there is
// an error in SQLite.
TEST(SQLiteDatabaseTests, OlderDownloadTableGainsTheMissingProgressColumnsOnly)
{
    struct Case {
        std::string name;
        std::string oldTable;
    };
    // Starts from both ends: a table with none of the five columns and a table that lacks just the
    // last one.
    const Case cases[] = {
        {"all five missing",
         "CREATE TABLE download_items (id TEXT PRIMARY KEY, filename TEXT NOT NULL, "
         "destination TEXT NOT NULL, state TEXT NOT NULL, started_at REAL NOT NULL, "
         "finished_at REAL, error_message TEXT);"},
        {"only resume data missing",
         "CREATE TABLE download_items (id TEXT PRIMARY KEY, filename TEXT NOT NULL, "
         "destination TEXT NOT NULL, state TEXT NOT NULL, started_at REAL NOT NULL, "
         "finished_at REAL, error_message TEXT, bytes_received INTEGER NOT NULL DEFAULT 0, "
         "bytes_expected INTEGER, estimated_bytes_per_second REAL, source_url TEXT);"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        // A row written before the upgrade shows what the new columns hold for downloads that
        // never had them.
        writeRawDatabase(file, c.oldTable +
                                   "INSERT INTO download_items (id, filename, destination, state, "
                                   "started_at) VALUES ('0F0C7C6E-2D0B-4E43-9C5B-7B6A2E6C9A11', "
                                   "'old.zip', 'file:///tmp/old.zip', 'finished', 1000.5);");

        auto database = std::make_shared<SQLiteDatabase>(file.string());
        EXPECT_EQ(columnNames(*database, "download_items"), currentDownloadColumns) << c.name;

        const auto downloads = SQLiteDownloadRepository(database).allDownloads(10);
        ASSERT_EQ(downloads.size(), 1u) << c.name;
        EXPECT_EQ(downloads[0].filename, "old.zip");
        // The received count is NOT NULL and falls back to its default of 0, while the columns
        // that may be null read as nullopt.
        EXPECT_EQ(downloads[0].bytesReceived, 0);
        EXPECT_EQ(downloads[0].bytesExpected, std::nullopt);
        EXPECT_EQ(downloads[0].resumeData, std::nullopt);
        EXPECT_EQ(downloads[0].startedAt, Date::fromSecondsSince1970(1000.5));
    }
}

TEST(SQLiteDatabaseTests, AnOlderHistoryTableGainsTheTitlePaddingAndKeepsItsRows)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    // At 21 + 10,000 = 10,021 characters, this address makes a row far longer than the ordinary
    // one beside it.
    const std::string longAddress = "https://long.example/" + std::string(10'000, 'a');
    writeRawDatabase(file, firstSchema +
                               "INSERT INTO history_entries (url, title, last_visited, visit_count) "
                               "VALUES ('https://old.example/', 'Old', 1000.5, 3), ('" +
                               longAddress + "', 'Long', 1001, 1);");

    auto database = std::make_shared<SQLiteDatabase>(file.string());
    EXPECT_EQ(columnNames(*database, "history_entries"),
              (std::vector<std::string>{"id", "url", "title", "last_visited", "visit_count",
                                        "title_padding"}));
    SQLiteHistoryRepository history(database);
    // The address is already stored, so this updates its row: the count goes from 1 to 2, the
    // title is replaced and the time moves to 1002, which puts it ahead of the row at 1000.5.
    history.recordVisit(*URL::parse(longAddress), "Long, visited", Date::fromSecondsSince1970(1002));
    const auto records = history.recentHistory(10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Long, visited");
    EXPECT_EQ(records[0].visitCount, 2);
    // The shorter row was not visited again, so its title, count and time must be exactly as the
    // old file had them.
    EXPECT_EQ(records[1].url, *URL::parse("https://old.example/"));
    EXPECT_EQ(records[1].title, "Old");
    EXPECT_EQ(records[1].visitCount, 3);
    EXPECT_EQ(records[1].lastVisited, Date::fromSecondsSince1970(1000.5));

    // Opened again, the file is left as it is; a browser writing the table without the
    // padding column still can.
    database.reset();
    database = std::make_shared<SQLiteDatabase>(file.string());
    // Names only the first schema's columns, so the insert works only as long as the padding
    // column can be left out, by having a default or allowing null.
    database->execute("INSERT INTO history_entries (url, title, last_visited, visit_count) "
                      "VALUES ('https://older-writer.example/', 'Written', 1003, 1);");
    EXPECT_EQ(SQLiteHistoryRepository(database).recentHistory(10).size(), 3u);
}

// The inner block closes the first connection, so the row seen afterwards must have come from the
// file. A schema step that could not be repeated would fail at the second opening.
TEST(SQLiteDatabaseTests, ReopeningACurrentFileChangesNothingAndSeesCommittedRows)
{
    TemporaryDirectory folder;
    const auto file = (folder / "Tavrin.sqlite").string();
    {
        auto database = std::make_shared<SQLiteDatabase>(file);
        SQLiteHistoryRepository(database).recordVisit(*URL::parse("https://example.com/"),
                                                      "Example", Date::fromSecondsSince1970(5));
    }
    auto reopened = std::make_shared<SQLiteDatabase>(file);
    EXPECT_EQ(columnNames(*reopened, "download_items"), currentDownloadColumns);
    const auto history = SQLiteHistoryRepository(reopened).recentHistory(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, "Example");
}

TEST(SQLiteDatabaseTests, TextAndBlobsKeepEmbeddedNULs)
{
    TemporaryDirectory folder;
    SQLiteDatabase database((folder / "Tavrin.sqlite").string());
    // The length is given because the literal would otherwise end at the NUL: 6 + 1 + 5 = 12
    // bytes.
    const std::string text("before\0after", 12);
    const std::vector<std::uint8_t> bytes{0, 1, 0, 2, 0};

    // length() of a text stops at the first NUL and would say 6 here. Cast to a blob it counts
    // bytes, so 12 shows that the whole text was bound, independently of how it is read back.
    auto statement = database.prepare("SELECT ?, length(CAST(? AS BLOB)), ?;");
    statement.bindText(1, text).bindText(2, text).bindBlob(3, bytes);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.text(0), text);
    EXPECT_EQ(statement.int64(1), 12);
    EXPECT_EQ(statement.blob(2), bytes);
}

TEST(SQLiteDatabaseTests, StepErrorsAndBadBindsAreErrorsNotTheEndOfTheRows)
{
    TemporaryDirectory folder;
    SQLiteDatabase database((folder / "Tavrin.sqlite").string());

    // The smallest 64-bit integer is written as a subtraction because its digits alone would be
    // read as a floating-point number. It has no positive counterpart, so abs fails, and it does
    // so while stepping and not while compiling.
    auto overflow = database.prepare("SELECT abs(-9223372036854775807 - 1);");
    try {
        overflow.step();
        // Without the error, a loop over step() would take the failure for an ordinary end of the
        // rows.
        ADD_FAILURE() << "the overflow was not reported";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::executeFailed);
        EXPECT_EQ(error.description(), "integer overflow");
    }

    auto statement = database.prepare("SELECT ?;");
    // The statement has a single parameter, so index 2 is out of range; ignoring that would leave
    // a query running with a value missing.
    EXPECT_THROW(statement.bindText(2, "no such parameter"), DatabaseError);

    try {
        // A missing table is found when the statement is compiled, so the error comes from prepare
        // and has a kind of its own.
        database.prepare("SELECT * FROM no_such_table;");
        ADD_FAILURE() << "the statement compiled";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::prepareFailed);
        EXPECT_EQ(error.description(), "no such table: no_such_table");
    }
}

// A database page that cannot be read must surface from every query as an error; the
// window would otherwise show an empty library and the user would think it lost.
TEST(SQLiteDatabaseTests, QueriesOverACorruptTableFailInsteadOfReturningNoRows)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    // The pages where tables and indexes begin are collected while the file is still readable,
    // because they cannot be looked up once overwritten.
    std::vector<std::int64_t> rootPages;
    int pageSize = 0;
    {
        auto database = std::make_shared<SQLiteDatabase>(file.string());
        // Each table queried below gets a row, so an empty result there could not be correct.
        SQLiteHistoryRepository(database).recordVisit(*URL::parse("https://example.com/"), "E",
                                                      Date::now());
        SQLiteAdBlockDomainExemptionRepository(database).addExemption("example.com");
        SQLiteBookmarkRepository(database).addOrUpdateBookmark(*URL::parse("https://example.com/"),
                                                               "E", std::nullopt);
        // Page 1 holds the file header and the schema, and is left out so that the file still
        // opens as a database. Triggers and virtual tables have no root page of their own and drop
        // out too.
        auto pages = database->prepare("SELECT rootpage FROM sqlite_master WHERE rootpage > 1;");
        while (pages.step()) {
            rootPages.push_back(pages.int64(0));
        }
        auto size = database->prepare("PRAGMA page_size;");
        ASSERT_TRUE(size.step());
        // Leaving this block closes the connection, which moves the write-ahead log into the main
        // file. Otherwise intact copies of the pages could still be read from the log.
        pageSize = size.intValue(0);
    }
    {
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
        for (auto page : rootPages) {
            // Pages are numbered from 1, so with a page size of 4096 page 2 starts at byte 4096
            // and page 3 at byte 8192.
            stream.seekp((page - 1) * pageSize);
            stream.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        }
    }

    // Opening reads the intact schema page and finds every object in place, so the damage shows
    // only when a query reaches the overwritten pages.
    auto database = std::make_shared<SQLiteDatabase>(file.string());
    SQLiteHistoryRepository history(database);
    SQLiteAdBlockDomainExemptionRepository exemptions(database);
    SQLiteBookmarkRepository bookmarks(database);
    // These queries return lists or a yes or no, and a swallowed error would look like an empty
    // list or a plain no.
    EXPECT_THROW(history.searchHistory("example", 8), DatabaseError);
    EXPECT_THROW(history.recentHistory(8), DatabaseError);
    EXPECT_THROW(exemptions.isExempt("example.com"), DatabaseError);
    EXPECT_THROW(exemptions.allExemptions(), DatabaseError);
    EXPECT_THROW(bookmarks.isBookmarked(*URL::parse("https://example.com/")), DatabaseError);
}

TEST(SQLiteDatabaseTests, AWriteWaitsForAnotherConnectionsLockInsteadOfFailingAtOnce)
{
    TemporaryDirectory folder;
    const auto file = (folder / "Tavrin.sqlite").string();
    auto first = std::make_shared<SQLiteDatabase>(file);
    auto second = std::make_shared<SQLiteDatabase>(file);

    // The transaction is opened by hand so that the bookmark written next stays uncommitted and
    // the write lock stays held until the thread commits.
    first->execute("BEGIN IMMEDIATE;");
    SQLiteBookmarkRepository(first).addOrUpdateBookmark(*URL::parse("https://one.example/"), "One",
                                                        std::nullopt);
    // The closure keeps its own reference to the first connection. The main thread does not use
    // that connection again until after the join.
    std::thread releaser([first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        first->execute("COMMIT;");
    });
    // This write starts while the lock is held, so it succeeds only if the connection keeps trying
    // for longer than the 150 ms until the commit.
    SQLiteBookmarkRepository secondBookmarks(second);
    EXPECT_NO_THROW(secondBookmarks.addOrUpdateBookmark(*URL::parse("https://two.example/"), "Two",
                                                        std::nullopt));
    releaser.join();

    // Each connection sees what the other wrote.
    EXPECT_TRUE(secondBookmarks.isBookmarked(*URL::parse("https://one.example/")));
    EXPECT_TRUE(SQLiteBookmarkRepository(first).isBookmarked(*URL::parse("https://two.example/")));
}
