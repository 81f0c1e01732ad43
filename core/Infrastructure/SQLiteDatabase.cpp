#include "Infrastructure/SQLiteDatabase.hpp"

#include "Support/Text.hpp"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <set>

namespace tavrin {

namespace {

constexpr const char* unknownError = "Unknown SQLite error";

// One transaction for the whole schema: a new file costs one commit instead of one per
// table and index, and a failure half-way leaves nothing half-made. It takes the write
// lock at its start: a transaction that begins by reading cannot later wait for another
// connection's write lock (SQLite refuses at once, as a deadlock guard), so an older file
// opened while another window writes would fail instead of waiting its turn.
// In write-ahead-log mode NORMAL keeps the file consistent through a crash or power cut;
// only the last moments of history may be lost, and a visit no longer waits for the disk.
// The sorting and look-up tables of a search stay in memory: small as they are, SQLite
// would otherwise make a temporary file for them, which costs milliseconds a statement.
// Deleted and replaced content is overwritten with zeros: a cleared history or a removed
// download must not linger in a page's free space (an earlier title of a page included).
constexpr const char* schemaScript = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA temp_store = MEMORY;
PRAGMA secure_delete = ON;
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS history_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    url TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    last_visited REAL NOT NULL,
    visit_count INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS bookmarks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    url TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    folder TEXT,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS password_credentials (
    id TEXT PRIMARY KEY,
    origin TEXT NOT NULL,
    username TEXT NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    UNIQUE(origin, username)
);
CREATE TABLE IF NOT EXISTS search_engines (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    keyword TEXT NOT NULL UNIQUE,
    search_url_template TEXT NOT NULL,
    suggest_url_template TEXT,
    is_default INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS download_items (
    id TEXT PRIMARY KEY,
    filename TEXT NOT NULL,
    destination TEXT NOT NULL,
    state TEXT NOT NULL,
    started_at REAL NOT NULL,
    finished_at REAL,
    error_message TEXT,
    bytes_received INTEGER NOT NULL DEFAULT 0,
    bytes_expected INTEGER,
    estimated_bytes_per_second REAL,
    source_url TEXT,
    resume_data BLOB
);
CREATE TABLE IF NOT EXISTS adblock_domain_exemptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    domain TEXT NOT NULL UNIQUE,
    created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_history_last_visited ON history_entries(last_visited DESC);
CREATE INDEX IF NOT EXISTS idx_history_url ON history_entries(url);
CREATE INDEX IF NOT EXISTS idx_bookmarks_created_at ON bookmarks(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_password_credentials_origin ON password_credentials(origin);
CREATE INDEX IF NOT EXISTS idx_download_items_started_at ON download_items(started_at DESC);
CREATE INDEX IF NOT EXISTS idx_adblock_domain_exemptions_domain ON adblock_domain_exemptions(domain);
COMMIT;
)SQL";

struct AddedColumn {
    const char* name;
    const char* statement;
};

// Columns a download table made by an earlier version lacks, in the order they are added.
constexpr std::array<AddedColumn, 5> downloadProgressColumns{{
    {"bytes_received",
     "ALTER TABLE download_items ADD COLUMN bytes_received INTEGER NOT NULL DEFAULT 0;"},
    {"bytes_expected", "ALTER TABLE download_items ADD COLUMN bytes_expected INTEGER;"},
    {"estimated_bytes_per_second",
     "ALTER TABLE download_items ADD COLUMN estimated_bytes_per_second REAL;"},
    {"source_url", "ALTER TABLE download_items ADD COLUMN source_url TEXT;"},
    {"resume_data", "ALTER TABLE download_items ADD COLUMN resume_data BLOB;"},
}};

// A schema object this version of the browser makes beyond the tables: its name and its
// statement as SQLite keeps it in sqlite_master (without the closing ";"). A file whose
// object differs from the statement, or lacks it, has it made anew.
struct SchemaObject {
    std::string name;
    std::string statement;
};

// The search index holds the first this many characters of an address and of a title, so
// a row of ordinary length whole, and no visit indexes more however long its address.
constexpr std::size_t historyIndexedLength = SQLiteDatabase::historyLongRowBytes;

// The statements below are written with stand-ins: "{short row}" and "{long row}" for
// the conditions that tell the two kinds of history row apart, "{long C}" for whether the
// address or title of C ("new" or the table's own row) is longer than an ordinary row's,
// and "{indexed C}" for what the search index holds of column C.
//
// A row's kind is read from its "title_padding" column, which holds a value (the zero
// bytes that keep a long address's row at one size, or an empty one) exactly for a long
// row: deciding it from the address itself would have SQLite copy the whole address out of
// its pages at every visit, twice for each of the two indexes below (the old row and the
// new one), and a 100 KB address costs milliseconds each time.
std::string filled(std::string_view statement)
{
    const std::string limit = std::to_string(historyIndexedLength);
    std::string text = text::replacingAll(statement, "{short row}", "title_padding IS NULL");
    text = text::replacingAll(text, "{long row}", "title_padding IS NOT NULL");
    text = text::replacingAll(text, "{long new}",
                              "length(CAST(new.url AS BLOB)) > " + limit +
                                  " OR length(CAST(new.title AS BLOB)) > " + limit);
    text = text::replacingAll(text, "{long row of its own text}",
                              "length(CAST(url AS BLOB)) > " + limit +
                                  " OR length(CAST(title AS BLOB)) > " + limit);
    for (const std::string column :
         {"url", "title", "new.url", "new.title", "old.url", "old.title"}) {
        text = text::replacingAll(text, "{indexed " + column + "}",
                                  "substr(" + column + ", 1, " + limit + ") || char(1, 1)");
    }
    return text;
}

// History search reads the covering index alone, newest first, without a table look-up
// per row. It holds the rows of ordinary length only: every visit moves a row's entry
// (its date changes), and an entry holding a long address would be written anew in full
// each time. The long rows have an index of their own, read beside it.
const std::vector<SchemaObject>& historyScanIndexes()
{
    static const std::vector<SchemaObject> indexes{
        {"idx_history_search", filled(R"SQL(CREATE INDEX idx_history_search
ON history_entries(last_visited DESC, url, title, visit_count)
WHERE {short row})SQL")},
        {"history_search_long_entries", filled(R"SQL(CREATE INDEX history_search_long_entries
ON history_entries(last_visited DESC)
WHERE {long row})SQL")},
    };
    return indexes;
}

// This browser writes every long row with its padding, but an older one writes a new row
// without it (or with none where the title leaves no room): these triggers, which run for
// every writer of the file, mark such a row, so that no long row is ever taken for an
// ordinary one. They read the new row's address only when it came without a mark, which
// a visit by this browser to a long address never does.
const std::vector<SchemaObject>& historyLongRowMarks()
{
    static const std::vector<SchemaObject> triggers{
        {"history_long_row_mark_after_insert",
         filled(
             R"SQL(CREATE TRIGGER history_long_row_mark_after_insert AFTER INSERT ON history_entries
WHEN new.title_padding IS NULL AND ({long new}) BEGIN
    UPDATE history_entries SET title_padding = x'' WHERE id = new.id;
END)SQL")},
        {"history_long_row_mark_after_update",
         filled(
             R"SQL(CREATE TRIGGER history_long_row_mark_after_update AFTER UPDATE OF url, title, title_padding ON history_entries
WHEN new.title_padding IS NULL AND ({long new}) BEGIN
    UPDATE history_entries SET title_padding = x'' WHERE id = new.id;
END)SQL")},
    };
    return triggers;
}

// Marks the long rows a file holds unmarked (written by an older browser), before the
// indexes are made that sort the rows by their mark.
constexpr const char* historyLongRowMarking = R"SQL(
UPDATE history_entries SET title_padding = x''
WHERE title_padding IS NULL AND ({long row of its own text});
)SQL";

// The history search index: trigrams of every history row's address and title in an
// FTS5 table, kept in step by triggers so every writer (another window's connection
// included) maintains it. It only narrows a search: the LIKE test still decides, so the
// rows it names need only include every match.
//
// The address and the title are two index rows (2 × id and 2 × id + 1), so a visit that
// changes the title leaves the address alone. Two U+0001 characters close each text, so
// that every character of it begins a trigram: one- and two-character searches look up
// the trigrams that begin with them. The index keeps nothing but the trigrams (no copy of
// the text, no positions, no sizes): the table has the text, and the LIKE test needs no
// more.
//
// The index is current when the file holds exactly these statements. When it does not (an
// older layout, or triggers dropped while the FTS5 module was missing) it is made anew
// from the history table before it is used; a file whose index was kept by the triggers
// of the previous layout keeps it and only has its triggers replaced.
const SchemaObject& historySearchTable()
{
    static const SchemaObject table{"history_search",
                                    R"SQL(CREATE VIRTUAL TABLE history_search USING fts5(
    text, content='', tokenize='trigram', detail='none', columnsize=0
))SQL"};
    return table;
}

constexpr const char* historySearchFill = R"SQL(
INSERT INTO history_search (rowid, text) SELECT id * 2, {indexed url} FROM history_entries;
INSERT INTO history_search (rowid, text) SELECT id * 2 + 1, {indexed title} FROM history_entries;
)SQL";

// Kept apart so clearing the history can lift it for the one statement that empties both.
const SchemaObject& historySearchDeleteTrigger()
{
    static const SchemaObject trigger{
        "history_search_after_delete",
        filled(
            R"SQL(CREATE TRIGGER history_search_after_delete AFTER DELETE ON history_entries BEGIN
    INSERT INTO history_search (history_search, rowid, text) VALUES
        ('delete', old.id * 2, {indexed old.url}), ('delete', old.id * 2 + 1, {indexed old.title});
END)SQL")};
    return trigger;
}

const SchemaObject& historySearchInsertTrigger()
{
    static const SchemaObject trigger{
        "history_search_after_insert",
        filled(
            R"SQL(CREATE TRIGGER history_search_after_insert AFTER INSERT ON history_entries BEGIN
    INSERT INTO history_search (rowid, text) VALUES
        (new.id * 2, {indexed new.url}), (new.id * 2 + 1, {indexed new.title});
END)SQL")};
    return trigger;
}

// A visit that changes only the title (or only the address) reindexes only that column,
// and one trigger each: SQLite reads the old row's values that the triggers which can fire
// for an update's columns name, so a new title no longer has the old address (all of a
// long one) copied out for a trigger that compares it.
//
// An older browser that makes the index anew puts its own trigger for both columns under
// the title trigger's name and leaves the address's: a new address is then indexed twice
// over, which the index takes as once (no browser changes a row's address, either).
const std::vector<SchemaObject>& historySearchTriggers()
{
    static const std::vector<SchemaObject> triggers{
        historySearchInsertTrigger(),
        {"history_search_after_update",
         filled(
             R"SQL(CREATE TRIGGER history_search_after_update AFTER UPDATE OF id, title ON history_entries
WHEN old.id IS NOT new.id OR old.title IS NOT new.title BEGIN
    INSERT INTO history_search (history_search, rowid, text)
        VALUES ('delete', old.id * 2 + 1, {indexed old.title});
    INSERT INTO history_search (rowid, text) VALUES (new.id * 2 + 1, {indexed new.title});
END)SQL")},
        {"history_search_after_address_update",
         filled(
             R"SQL(CREATE TRIGGER history_search_after_address_update AFTER UPDATE OF id, url ON history_entries
WHEN old.id IS NOT new.id OR old.url IS NOT new.url BEGIN
    INSERT INTO history_search (history_search, rowid, text)
        VALUES ('delete', old.id * 2, {indexed old.url});
    INSERT INTO history_search (rowid, text) VALUES (new.id * 2, {indexed new.url});
END)SQL")},
        historySearchDeleteTrigger(),
    };
    return triggers;
}

// The triggers of the previous layout, one update trigger for both columns, exactly as it
// made them: an index they kept is current, only the triggers change.
const std::vector<SchemaObject>& previousHistorySearchTriggers()
{
    static const std::vector<SchemaObject> triggers{
        historySearchInsertTrigger(),
        {"history_search_after_update",
         filled(
             R"SQL(CREATE TRIGGER history_search_after_update AFTER UPDATE OF id, url, title ON history_entries
WHEN old.id IS NOT new.id OR old.url IS NOT new.url OR old.title IS NOT new.title BEGIN
    INSERT INTO history_search (history_search, rowid, text)
        SELECT 'delete', old.id * 2, {indexed old.url}
        WHERE old.id IS NOT new.id OR old.url IS NOT new.url;
    INSERT INTO history_search (rowid, text)
        SELECT new.id * 2, {indexed new.url}
        WHERE old.id IS NOT new.id OR old.url IS NOT new.url;
    INSERT INTO history_search (history_search, rowid, text)
        SELECT 'delete', old.id * 2 + 1, {indexed old.title}
        WHERE old.id IS NOT new.id OR old.title IS NOT new.title;
    INSERT INTO history_search (rowid, text)
        SELECT new.id * 2 + 1, {indexed new.title}
        WHERE old.id IS NOT new.id OR old.title IS NOT new.title;
END)SQL")},
        historySearchDeleteTrigger(),
    };
    return triggers;
}

// The table and its triggers, in the order they are made.
std::vector<SchemaObject> withHistorySearchTable(const std::vector<SchemaObject>& triggers)
{
    std::vector<SchemaObject> all{historySearchTable()};
    all.insert(all.end(), triggers.begin(), triggers.end());
    return all;
}

const std::vector<SchemaObject>& historySearchObjects()
{
    static const std::vector<SchemaObject> objects =
        withHistorySearchTable(historySearchTriggers());
    return objects;
}

const std::vector<SchemaObject>& previousHistorySearchObjects()
{
    static const std::vector<SchemaObject> objects =
        withHistorySearchTable(previousHistorySearchTriggers());
    return objects;
}

// Whether the file holds each object with exactly this statement.
bool holdsExactly(SQLiteDatabase& database, const std::vector<SchemaObject>& objects)
{
    auto statement = database.prepare("SELECT sql FROM sqlite_master WHERE name = ?;");
    for (const auto& object : objects) {
        statement.bindText(1, object.name);
        const bool same = statement.step() && statement.optionalText(0) == object.statement;
        statement.reset();
        if (!same) {
            return false;
        }
    }
    return true;
}

bool isMissingModule(const SQLiteDatabase::DatabaseError& error)
{
    return error.message().starts_with("no such module");
}

// Once per library file and process: every window opens its own connection.
void reportMissingModule(const std::string& path, const std::string& message)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(path).second) {
        g_log("Tavrin", G_LOG_LEVEL_MESSAGE,
              "History search index unavailable for %s (%s): history is searched without it, "
              "and the index is made anew when the file is next opened with FTS5",
              path.c_str(), message.c_str());
    }
}

std::string messageOf(sqlite3* handle)
{
    const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
    return message && *message ? message : unknownError;
}

// A long address's row carries zero bytes beside its title, so that it keeps its size when
// its title changes (see the history repository). An older file gains the column; its
// rows get their padding at their next visit. A browser that knows nothing of the column
// reads the table as before, and leaves a row's padding as it was when it writes.
void addHistoryTitlePadding(SQLiteDatabase& database)
{
    const auto hasColumn = [&] {
        auto statement = database.prepare("PRAGMA table_info(history_entries);");
        while (statement.step()) {
            if (statement.optionalText(1) == "title_padding") {
                return true;
            }
        }
        return false;
    };
    if (hasColumn()) {
        return;
    }
    database.inTransaction([&] {
        if (!hasColumn()) {
            database.execute("ALTER TABLE history_entries ADD COLUMN title_padding BLOB;");
        }
    });
}

} // namespace

// MARK: - DatabaseError

SQLiteDatabase::DatabaseError::DatabaseError(Kind kind, std::string message, int resultCode)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)),
      resultCode_(resultCode)
{
}

bool SQLiteDatabase::DatabaseError::isBusy() const
{
    const int primary = resultCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SQLiteDatabase::DatabaseError::isOutOfRoom() const
{
    return (resultCode_ & 0xff) == SQLITE_FULL;
}

bool SQLiteDatabase::DatabaseError::isDiskFailure() const
{
    return (resultCode_ & 0xff) == SQLITE_IOERR;
}

bool SQLiteDatabase::DatabaseError::isDamaged() const
{
    const int primary = resultCode_ & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// MARK: - Connection

namespace {

// A connection to the file, or the reason SQLite gave for having none.
sqlite3* openConnection(const std::string& path, int flags)
{
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        const std::string message = messageOf(handle);
        sqlite3_close_v2(handle);
        throw SQLiteDatabase::DatabaseError::openFailed(message, result);
    }
    return handle;
}

} // namespace

SQLiteDatabase::SQLiteDatabase(std::string path, bool waitsBriefly)
    : path_(std::move(path)), isStalled_(waitsBriefly)
{
    handle_ = openConnection(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite opens a file it may not write to read only, without a word: every write
    // would then fail on its own. Refused here, with the reason, once.
    if (sqlite3_db_readonly(handle_, "main") == 1) {
        sqlite3_close_v2(std::exchange(handle_, nullptr));
        throw DatabaseError(DatabaseError::Kind::executeFailed, "attempt to write a readonly database",
                            SQLITE_READONLY);
    }
    // A second window (or a second running browser) may hold the write lock for a moment.
    sqlite3_busy_handler(handle_, &SQLiteDatabase::waitForLock, this);
    try {
        execute(schemaScript);
        migrateDownloadProgressColumns();
        addHistoryTitlePadding(*this);
        installHistoryScanIndexes();
        installHistorySearchIndex();
    } catch (...) {
        sqlite3_close_v2(std::exchange(handle_, nullptr));
        throw;
    }
}

SQLiteDatabase::SQLiteDatabase(std::string path, ReadOnly)
    : path_(std::move(path)), isStalled_(true)
{
    handle_ = openConnection(path_, SQLITE_OPEN_READONLY);
    sqlite3_busy_handler(handle_, &SQLiteDatabase::waitForLock, this);
}

SQLiteDatabase::~SQLiteDatabase()
{
    // The deferring close: should a statement still be alive somewhere, the handle goes
    // away with the last of them instead of leaking.
    sqlite3_close_v2(handle_);
}

std::string SQLiteDatabase::errorMessage() const
{
    return messageOf(handle_);
}

int SQLiteDatabase::waitForLock(void* context, int attempt)
{
    // SQLite's own pauses between tries, up to this connection's limit.
    static constexpr std::array<int, 12> pauses{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    auto& database = *static_cast<SQLiteDatabase*>(context);
    if (attempt == 0) {
        database.waitedMilliseconds_ = 0;
    }
    const int limit =
        database.isStalled_ ? stalledBusyTimeoutMilliseconds : busyTimeoutMilliseconds;
    const int left = limit - database.waitedMilliseconds_;
    if (left <= 0) {
        return 0;
    }
    const int pause =
        std::min(left, pauses[std::min<std::size_t>(static_cast<std::size_t>(attempt),
                                                    pauses.size() - 1)]);
    sqlite3_sleep(pause);
    database.waitedMilliseconds_ += pause;
    return 1;
}

void SQLiteDatabase::noteResult(int result, bool wrote) const
{
    const int primary = result & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        isStalled_ = true;
    } else if (wrote && (result == SQLITE_OK || result == SQLITE_DONE || result == SQLITE_ROW)) {
        isStalled_ = false;
    }
}

void SQLiteDatabase::execute(const std::string& sql)
{
    if (!handle_) {
        throw DatabaseError::executeFailed(unknownError);
    }
    char* error = nullptr;
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    noteResult(result, true);
    if (result != SQLITE_OK) {
        std::string message = error && *error ? error : errorMessage();
        sqlite3_free(error);
        throw DatabaseError::executeFailed(std::move(message), result);
    }
    sqlite3_free(error);
}

SQLiteDatabase::Statement SQLiteDatabase::prepare(std::string_view sql)
{
    if (!handle_) {
        throw DatabaseError::prepareFailed(unknownError);
    }
    if (sql.size() > INT_MAX) {
        throw DatabaseError::prepareFailed("SQL text too long");
    }
    sqlite3_stmt* statement = nullptr;
    const int result =
        sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        noteResult(result, false);
        throw DatabaseError::prepareFailed(result != SQLITE_OK ? errorMessage() : unknownError,
                                           result);
    }
    return Statement(*this, statement);
}

void SQLiteDatabase::rollback() noexcept
{
    if (handle_ && !sqlite3_get_autocommit(handle_)) {
        sqlite3_exec(handle_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
}

std::int64_t SQLiteDatabase::changes() const
{
    return handle_ ? sqlite3_changes64(handle_) : 0;
}

std::unordered_set<std::string> SQLiteDatabase::tableColumns(std::string_view table)
{
    auto statement = prepare("PRAGMA table_info(" + std::string(table) + ");");
    std::unordered_set<std::string> columns;
    while (statement.step()) {
        if (const auto name = statement.optionalText(1)) {
            columns.insert(*name);
        }
    }
    return columns;
}

void SQLiteDatabase::migrateDownloadProgressColumns()
{
    const auto columns = tableColumns("download_items");
    for (const auto& column : downloadProgressColumns) {
        if (!columns.contains(column.name)) {
            execute(column.statement);
        }
    }
}

bool SQLiteDatabase::historySearchIndexIsCurrent()
{
    return holdsExactly(*this, historySearchObjects());
}

void SQLiteDatabase::installHistoryScanIndexes()
{
    const auto current = [&] {
        return holdsExactly(*this, historyScanIndexes()) &&
               holdsExactly(*this, historyLongRowMarks());
    };
    if (current()) {
        return;
    }
    // Once per file (and again after an older browser laid out its own indexes): the
    // unmarked long rows are marked, which reads every row's address once, then both
    // indexes are made anew.
    inTransaction([&] {
        if (current()) {
            return;
        }
        for (const auto& index : historyScanIndexes()) {
            execute("DROP INDEX IF EXISTS " + index.name + ";");
        }
        for (const auto& trigger : historyLongRowMarks()) {
            execute("DROP TRIGGER IF EXISTS " + trigger.name + ";");
        }
        execute(filled(historyLongRowMarking));
        for (const auto& object : historyScanIndexes()) {
            execute(object.statement + ";");
        }
        for (const auto& object : historyLongRowMarks()) {
            execute(object.statement + ";");
        }
    });
}

void SQLiteDatabase::dropHistorySearchTriggers()
{
    for (const auto& trigger : historySearchTriggers()) {
        execute("DROP TRIGGER IF EXISTS " + trigger.name + ";");
    }
}

void SQLiteDatabase::makeHistorySearchTriggers()
{
    for (const auto& trigger : historySearchTriggers()) {
        execute(trigger.statement + ";");
    }
}

void SQLiteDatabase::makeHistorySearchIndex()
{
    dropHistorySearchTriggers();
    execute("DROP TABLE IF EXISTS history_search;");
    execute(historySearchTable().statement + ";");
    execute(filled(historySearchFill));
    makeHistorySearchTriggers();
}

void SQLiteDatabase::installHistorySearchIndex()
{
    try {
        if (!historySearchIndexIsCurrent()) {
            // Made once, in one transaction with the indexing of the rows already there;
            // another connection opening the file meanwhile waits, then finds it current.
            // An index the previous layout's triggers kept holds the same text: it stays.
            inTransaction([&] {
                if (historySearchIndexIsCurrent()) {
                    return;
                }
                if (holdsExactly(*this, previousHistorySearchObjects())) {
                    dropHistorySearchTriggers();
                    makeHistorySearchTriggers();
                } else {
                    makeHistorySearchIndex();
                }
            });
        }
        execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.history_search_terms\n"
                "USING fts5vocab(main, history_search, 'instance');");
        // A current file may still meet an SQLite without the module: using the table is
        // what tells. Any other failure (a damaged page, say) is left to the searches to
        // report, as it is for every other table.
        try {
            prepare("SELECT rowid FROM history_search LIMIT 0;");
        } catch (const DatabaseError& error) {
            if (isMissingModule(error)) {
                throw;
            }
        }
    } catch (const DatabaseError& error) {
        if (!isMissingModule(error)) {
            throw;
        }
        setAsideHistorySearchIndex(error.message());
        return;
    }
    hasHistorySearchIndex_ = true;
}

void SQLiteDatabase::setAsideHistorySearchIndex(const std::string& reason)
{
    // Without its module every write to the history would fail in the triggers. They go,
    // and with them the index's claim to be current; the table itself cannot be dropped
    // without the module and stays until an SQLite with FTS5 makes the index anew.
    auto statement =
        prepare("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?;");
    const bool anyTrigger =
        std::ranges::any_of(historySearchTriggers(), [&](const SchemaObject& trigger) {
            statement.bindText(1, trigger.name);
            const bool found = statement.step() && statement.intValue(0) > 0;
            statement.reset();
            return found;
        });
    if (anyTrigger) {
        inTransaction([&] { dropHistorySearchTriggers(); });
    }
    reportMissingModule(path_, reason);
}

std::string SQLiteDatabase::historyEntryIsShort()
{
    return filled("{short row}");
}

std::string SQLiteDatabase::historyEntryIsLong()
{
    return filled("{long row}");
}

std::string SQLiteDatabase::historySearchCandidatesMatching()
{
    return filled("SELECT rowid / 2 FROM history_search WHERE history_search MATCH ?1\n"
                  "UNION ALL SELECT id FROM history_entries WHERE {long row}");
}

std::string SQLiteDatabase::historySearchTermsBetween()
{
    return "SELECT doc FROM temp.history_search_terms WHERE term >= ?1 AND term < ?2";
}

std::string SQLiteDatabase::historySearchCandidatesWithTermsBetween()
{
    return filled("SELECT doc / 2 FROM (" + historySearchTermsBetween() +
                  ")\nUNION ALL SELECT id FROM history_entries WHERE {long row}");
}

std::optional<std::string> SQLiteDatabase::foldedForHistorySearch(std::string_view text) const
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, "SELECT fts5(?1);", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    void* context = nullptr;
    fts5_tokenizer methods{};
    Fts5Tokenizer* tokenizer = nullptr;
    if (!api || api->xFindTokenizer(api, "trigram", &context, &methods) != SQLITE_OK ||
        methods.xCreate(context, nullptr, 0, &tokenizer) != SQLITE_OK) {
        return std::nullopt;
    }
    // With the two closing characters every indexed text has, each character of the text
    // begins one trigram, and that trigram begins with the character as the index keeps it.
    const std::string padded = std::string(text) + "\x01\x01";
    std::string folded;
    const int result = methods.xTokenize(
        tokenizer, &folded, FTS5_TOKENIZE_DOCUMENT, padded.data(), static_cast<int>(padded.size()),
        [](void* output, int, const char* token, int size, int, int) {
            if (size > 0) {
                const auto lead = static_cast<unsigned char>(token[0]);
                const int length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                static_cast<std::string*>(output)->append(token, std::min(length, size));
            }
            return SQLITE_OK;
        });
    methods.xDelete(tokenizer);
    if (result != SQLITE_OK) {
        return std::nullopt;
    }
    return folded;
}

void SQLiteDatabase::writeBackLog()
{
    if (!handle_) {
        throw DatabaseError::executeFailed(unknownError);
    }
    const int result =
        sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    noteResult(result, true);
    if (result != SQLITE_OK) {
        throw DatabaseError::executeFailed(errorMessage(), result);
    }
}

void SQLiteDatabase::deleteAllHistoryEntries()
{
    deleteAllHistoryRows();
    writeBackLog();
}

void SQLiteDatabase::deleteAllHistoryRows()
{
    if (!hasHistorySearchIndex_) {
        execute("DELETE FROM history_entries;");
        return;
    }
    // The index is emptied in one step instead of one removal per row, which takes
    // seconds for a long history; the trigger is back before anyone else can write.
    inTransaction([&] {
        execute("DROP TRIGGER IF EXISTS history_search_after_delete;"
                "DELETE FROM history_entries;"
                "INSERT INTO history_search (history_search) VALUES ('delete-all');");
        execute(historySearchDeleteTrigger().statement + ";");
    });
}

// MARK: - Statement

SQLiteDatabase::Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

void SQLiteDatabase::Statement::check(int result) const
{
    if (result != SQLITE_OK) {
        throw DatabaseError::executeFailed(database_->errorMessage(), result);
    }
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindText(int position, std::string_view text)
{
    check(sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

SQLiteDatabase::Statement&
SQLiteDatabase::Statement::bindOptionalText(int position, const std::optional<std::string>& text)
{
    return text ? bindText(position, std::string_view(*text)) : bindNull(position);
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindBlob(int position,
                                                               std::span<const std::uint8_t> bytes)
{
    // A blob bound from no bytes would read back as NULL; an empty one is a zero blob.
    if (bytes.empty()) {
        check(sqlite3_bind_zeroblob(statement_, position, 0));
    } else {
        check(sqlite3_bind_blob64(statement_, position, bytes.data(), bytes.size(),
                                  SQLITE_TRANSIENT));
    }
    return *this;
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindDouble(int position, double value)
{
    check(sqlite3_bind_double(statement_, position, value));
    return *this;
}

SQLiteDatabase::Statement&
SQLiteDatabase::Statement::bindOptionalDouble(int position, std::optional<double> value)
{
    return value ? bindDouble(position, *value) : bindNull(position);
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindInt64(int position, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, position, value));
    return *this;
}

SQLiteDatabase::Statement&
SQLiteDatabase::Statement::bindOptionalInt64(int position, std::optional<std::int64_t> value)
{
    return value ? bindInt64(position, *value) : bindNull(position);
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindInt(int position, int value)
{
    check(sqlite3_bind_int(statement_, position, value));
    return *this;
}

SQLiteDatabase::Statement& SQLiteDatabase::Statement::bindNull(int position)
{
    check(sqlite3_bind_null(statement_, position));
    return *this;
}

bool SQLiteDatabase::Statement::step()
{
    const int result = sqlite3_step(statement_);
    database_->noteResult(result, !sqlite3_stmt_readonly(statement_));
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    throw DatabaseError::executeFailed(database_->errorMessage(), result);
}

void SQLiteDatabase::Statement::run()
{
    while (step()) {
    }
}

void SQLiteDatabase::Statement::reset()
{
    sqlite3_reset(statement_);
}

bool SQLiteDatabase::Statement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string SQLiteDatabase::Statement::text(int column) const
{
    // Text first, then its byte count: the count then describes the converted text.
    const auto* characters = sqlite3_column_text(statement_, column);
    const int length = sqlite3_column_bytes(statement_, column);
    if (!characters) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(characters), static_cast<std::size_t>(length));
}

std::optional<std::string> SQLiteDatabase::Statement::optionalText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

std::vector<std::uint8_t> SQLiteDatabase::Statement::blob(int column) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int length = sqlite3_column_bytes(statement_, column);
    if (!bytes || length <= 0) {
        return {};
    }
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

double SQLiteDatabase::Statement::doubleValue(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::int64_t SQLiteDatabase::Statement::int64(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

int SQLiteDatabase::Statement::intValue(int column) const
{
    return sqlite3_column_int(statement_, column);
}

} // namespace tavrin
