#pragma once

// One connection to the library database file. Opening it installs the schema and
// brings an older file up to date; the repositories then run their statements through
// `execute` and `prepare`. SQLite's own header stays in the source file.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin {

class SQLiteDatabase {
public:
    class DatabaseError : public std::runtime_error {
    public:
        enum class Kind { openFailed, executeFailed, prepareFailed };

        // `resultCode` is SQLite's result code for the failure (0 when it did not come from
        // SQLite).
        DatabaseError(Kind kind, std::string message, int resultCode = 0);
        static DatabaseError openFailed(std::string message, int resultCode = 0)
        {
            return {Kind::openFailed, std::move(message), resultCode};
        }
        static DatabaseError executeFailed(std::string message, int resultCode = 0)
        {
            return {Kind::executeFailed, std::move(message), resultCode};
        }
        static DatabaseError prepareFailed(std::string message, int resultCode = 0)
        {
            return {Kind::prepareFailed, std::move(message), resultCode};
        }

        Kind kind() const { return kind_; }
        int resultCode() const { return resultCode_; }
        // Another connection held the file longer than this one waits: the same call may
        // well succeed a moment later.
        bool isBusy() const;
        // The disk had no room for the write (SQLITE_FULL): the file is sound, and the
        // same write may well succeed once room is freed.
        bool isOutOfRoom() const;
        // The disk failed a read, write or sync (SQLITE_IOERR, any extended code): a
        // failing or unplugged disk as well as a full one; the same call may succeed later.
        bool isDiskFailure() const;
        // The file is not a database, or SQLite found it damaged: trying again reads the
        // same bytes.
        bool isDamaged() const;
        const std::string& message() const { return message_; }
        // SQLite's own text (or "Unknown SQLite error"): what a status line shows.
        std::string description() const { return message_; }

        friend bool operator==(const DatabaseError& a, const DatabaseError& b)
        {
            return a.kind_ == b.kind_ && a.message_ == b.message_;
        }

    private:
        Kind kind_;
        std::string message_;
        int resultCode_;
    };

    // A compiled statement, finalized when it goes away. Binding positions start at 1,
    // column positions at 0. Every bind is checked; text and blobs are bound with their
    // byte length and copied by SQLite, so embedded NULs survive and the caller's buffer
    // may go away at once.
    class Statement {
    public:
        Statement(Statement&& other) noexcept
            : database_(other.database_), statement_(std::exchange(other.statement_, nullptr))
        {
        }
        Statement& operator=(Statement&&) = delete;
        Statement(const Statement&) = delete;
        ~Statement();

        Statement& bindText(int position, std::string_view text);
        // Absent values are bound as NULL.
        Statement& bindOptionalText(int position, const std::optional<std::string>& text);
        Statement& bindBlob(int position, std::span<const std::uint8_t> bytes);
        Statement& bindDouble(int position, double value);
        Statement& bindOptionalDouble(int position, std::optional<double> value);
        Statement& bindInt64(int position, std::int64_t value);
        Statement& bindOptionalInt64(int position, std::optional<std::int64_t> value);
        Statement& bindInt(int position, int value);
        Statement& bindNull(int position);

        // True with a row to read, false once the statement is done; any other outcome
        // (a busy file, a corrupt page, a constraint) throws executeFailed.
        bool step();
        // Runs a writing statement to its end.
        void run();
        // Makes the statement ready to run again; its bound values stay.
        void reset();

        bool isNull(int column) const;
        std::string text(int column) const;
        std::optional<std::string> optionalText(int column) const; // NULL reads as absent
        std::vector<std::uint8_t> blob(int column) const;
        double doubleValue(int column) const;
        std::int64_t int64(int column) const;
        int intValue(int column) const;

    private:
        friend class SQLiteDatabase;
        Statement(const SQLiteDatabase& database, sqlite3_stmt* statement)
            : database_(&database), statement_(statement)
        {
        }
        void check(int result) const;

        const SQLiteDatabase* database_;
        sqlite3_stmt* statement_;
    };

    // Opens (creating when missing) the file at `path`, installs the schema and migrates.
    // `waitsBriefly`: another connection held the file at the last try, so this one waits
    // no longer than a stalled connection does (see stalledBusyTimeoutMilliseconds).
    explicit SQLiteDatabase(std::string path, bool waitsBriefly = false);
    // Opens an existing file to read only, as it is (no schema, no migration), waiting no
    // longer than a stalled connection does: what the lists show while another program
    // holds the file's write lock. Throws openFailed when there is no such file.
    struct ReadOnly {};
    SQLiteDatabase(std::string path, ReadOnly);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs every statement of `sql` in order, discarding rows; throws executeFailed.
    void execute(const std::string& sql);
    // Compiles the first statement of `sql`; throws prepareFailed.
    Statement prepare(std::string_view sql);

    // Runs `body` in one write transaction: committed when it returns, rolled back when
    // it throws (the error is passed on).
    template <typename Body> void inTransaction(Body&& body)
    {
        execute("BEGIN IMMEDIATE;");
        try {
            body();
            execute("COMMIT;");
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Rows changed by the latest finished writing statement of this connection.
    std::int64_t changes() const;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return handle_; }

    // Whether the trigram index over history addresses and titles (the "history_search"
    // table) is there to narrow history searches; false with an SQLite without FTS5.
    bool hasHistorySearchIndex() const { return hasHistorySearchIndex_; }

    // The two kinds of history rows, as SQL conditions: rows whose address and title are
    // both of ordinary length, which the covering index idx_history_search holds, and
    // the long rows (address or title longer than `historyLongRowBytes`), which the
    // index history_search_long_entries holds. A query that reads every row newest first
    // reads the two indexes side by side. The conditions read the row's mark (a value in
    // its "title_padding" column), never its address.
    static constexpr std::size_t historyLongRowBytes = 2048;
    static std::string historyEntryIsShort();
    static std::string historyEntryIsLong();

    // Sub-selects giving the ids of the history rows that may hold a text, every row that
    // does among them: the rows the index names, and every row it does not hold whole.
    // The first takes an FTS5 query as ?1; the second the index terms from ?1 up to (not
    // including) ?2, each term being a trigram that begins at one character of a column.
    static std::string historySearchCandidatesMatching();
    static std::string historySearchCandidatesWithTermsBetween();
    // One row per index term from ?1 up to ?2 and history row holding it.
    static std::string historySearchTermsBetween();
    // The text as the index keeps it (each character folded by the index's tokenizer),
    // for looking terms up by their first characters; nothing without the module.
    std::optional<std::string> foldedForHistorySearch(std::string_view text) const;

    // Empties the history table and its search index together, leaving no copy of what
    // they held in the file or its log (see writeBackLog).
    void deleteAllHistoryEntries();
    // Copies the write-ahead log into the database file and empties it. Deleted content is
    // overwritten in its pages, but the log still holds the pages as they were written
    // before: after this, neither file holds what was deleted. Throws executeFailed when
    // another connection keeps the log from being emptied (it is, the next time).
    void writeBackLog();

    // How long a statement waits for another connection's write lock before it fails.
    // Short on purpose: every statement runs on the main thread.
    static constexpr int busyTimeoutMilliseconds = 2000;
    // How long it waits instead once a lock has outlasted that wait, until a write gets
    // through again: the library keeps what it could not write and tries again later, and
    // each of those tries must not hold up the window.
    static constexpr int stalledBusyTimeoutMilliseconds = 20;

private:
    static int waitForLock(void* database, int attempt);
    // Called with each finished statement's result: a failed wait marks the connection
    // stalled, a finished write clears the mark.
    void noteResult(int result, bool wrote) const;
    std::string errorMessage() const;
    void rollback() noexcept;
    void migrateDownloadProgressColumns();
    void deleteAllHistoryRows();
    void installHistoryScanIndexes();
    void installHistorySearchIndex();
    bool historySearchIndexIsCurrent();
    void makeHistorySearchIndex();
    void makeHistorySearchTriggers();
    void dropHistorySearchTriggers();
    void setAsideHistorySearchIndex(const std::string& reason);
    std::unordered_set<std::string> tableColumns(std::string_view table);

    sqlite3* handle_ = nullptr;
    std::string path_;
    mutable bool isStalled_ = false;
    int waitedMilliseconds_ = 0;
    bool hasHistorySearchIndex_ = false;
};

} // namespace tavrin
