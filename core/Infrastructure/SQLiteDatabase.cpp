#include "Infrastructure/SQLiteDatabase.hpp"

#include <sqlite3.h>

#include <array>
#include <climits>

namespace tavrin {

namespace {

constexpr const char* unknownError = "Unknown SQLite error";

// One transaction for the whole schema: a new file costs one commit instead of one per
// table and index, and a failure half-way leaves nothing half-made.
constexpr const char* schemaScript = R"SQL(
PRAGMA journal_mode = WAL;
BEGIN;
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
-- History search reads this index alone, newest first, without a table look-up per row.
CREATE INDEX IF NOT EXISTS idx_history_search ON history_entries(last_visited DESC, url, title, visit_count);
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

// A trigram index over the address and title of every history row, kept in step by
// triggers so every writer (another window's connection included) maintains it. Typed
// text of three or more characters finds its rows through the index instead of reading
// the whole table; the LIKE test still decides, so the index only narrows the search.
constexpr const char* historySearchIndexScript = R"SQL(
CREATE VIRTUAL TABLE history_search USING fts5(
    url, title, content='history_entries', content_rowid='id', tokenize='trigram',
    detail='none'
);
CREATE TRIGGER history_search_after_insert AFTER INSERT ON history_entries BEGIN
    INSERT INTO history_search (rowid, url, title) VALUES (new.id, new.url, new.title);
END;
CREATE TRIGGER history_search_after_update AFTER UPDATE OF id, url, title ON history_entries
WHEN old.id IS NOT new.id OR old.url IS NOT new.url OR old.title IS NOT new.title BEGIN
    INSERT INTO history_search (history_search, rowid, url, title)
    VALUES ('delete', old.id, old.url, old.title);
    INSERT INTO history_search (rowid, url, title) VALUES (new.id, new.url, new.title);
END;
)SQL";

// Kept apart so clearing the history can lift it for the one statement that empties both.
constexpr const char* historySearchDeleteTrigger = R"SQL(
CREATE TRIGGER history_search_after_delete AFTER DELETE ON history_entries BEGIN
    INSERT INTO history_search (history_search, rowid, url, title)
    VALUES ('delete', old.id, old.url, old.title);
END;
)SQL";

std::string messageOf(sqlite3* handle)
{
    const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
    return message && *message ? message : unknownError;
}

} // namespace

// MARK: - DatabaseError

SQLiteDatabase::DatabaseError::DatabaseError(Kind kind, std::string message)
    : std::runtime_error(message), kind_(kind), message_(std::move(message))
{
}

// MARK: - Connection

SQLiteDatabase::SQLiteDatabase(std::string path) : path_(std::move(path))
{
    sqlite3* handle = nullptr;
    const int result = sqlite3_open(path_.c_str(), &handle);
    handle_ = handle;
    if (result != SQLITE_OK) {
        const std::string message = messageOf(handle_);
        sqlite3_close_v2(std::exchange(handle_, nullptr));
        throw DatabaseError::openFailed(message);
    }
    // A second window (or a second running browser) may hold the write lock for a moment.
    sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
    try {
        execute(schemaScript);
        migrateDownloadProgressColumns();
        installHistorySearchIndex();
    } catch (...) {
        sqlite3_close_v2(std::exchange(handle_, nullptr));
        throw;
    }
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

void SQLiteDatabase::execute(const std::string& sql)
{
    if (!handle_) {
        throw DatabaseError::executeFailed(unknownError);
    }
    char* error = nullptr;
    const int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        std::string message = error && *error ? error : errorMessage();
        sqlite3_free(error);
        throw DatabaseError::executeFailed(std::move(message));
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
        throw DatabaseError::prepareFailed(result != SQLITE_OK ? errorMessage() : unknownError);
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

bool SQLiteDatabase::tableExists(std::string_view name)
{
    auto statement = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;");
    statement.bindText(1, std::string(name));
    return statement.step();
}

void SQLiteDatabase::installHistorySearchIndex()
{
    if (tableExists("history_search")) {
        hasHistorySearchIndex_ = true;
        return;
    }
    // Indexing an existing history happens once, in the same transaction that creates the
    // index; another connection opening the file meanwhile finds the table made.
    try {
        inTransaction([&] {
            if (!tableExists("history_search")) {
                execute(historySearchIndexScript);
                execute(historySearchDeleteTrigger);
                execute("INSERT INTO history_search (history_search) VALUES ('rebuild');");
            }
        });
    } catch (const DatabaseError& error) {
        // An SQLite built without FTS5 still serves history: searches read the table.
        if (error.message().find("no such module") != std::string::npos) {
            return;
        }
        throw;
    }
    hasHistorySearchIndex_ = true;
}

void SQLiteDatabase::deleteAllHistoryEntries()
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
        execute(historySearchDeleteTrigger);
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
        throw DatabaseError::executeFailed(database_->errorMessage());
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
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    throw DatabaseError::executeFailed(database_->errorMessage());
}

void SQLiteDatabase::Statement::run()
{
    while (step()) {
    }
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
