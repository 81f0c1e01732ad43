#include "Infrastructure/SQLiteRepositories.hpp"

#include "Support/Text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace tavrin {

namespace {

using Statement = SQLiteDatabase::Statement;
using DatabaseError = SQLiteDatabase::DatabaseError;

// Every query maps its rows through one of these; a row whose required value is NULL or
// does not parse gives nothing and is skipped.
template <typename Map> auto readAll(Statement& statement, Map map)
{
    using Record = typename std::invoke_result_t<Map&, const Statement&>::value_type;
    std::vector<Record> records;
    while (statement.step()) {
        if (auto record = map(statement)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

// The rows of a listing whose one parameter is its LIMIT.
template <typename Map>
auto readLimited(SQLiteDatabase& database, std::string_view sql, int limit, Map map)
{
    auto statement = database.prepare(sql);
    statement.bindInt(1, limit);
    return readAll(statement, map);
}

// The first readable row. The statement is still stepped to its end, as every other
// query here is.
template <typename Map> auto readFirst(Statement& statement, Map map)
{
    auto records = readAll(statement, map);
    return records.empty() ? std::nullopt : std::optional(std::move(records.front()));
}

// The row that a write's RETURNING clause gives back; `what` names it when it cannot be
// read, which would mean the write stored something other than what was asked.
template <typename Map> auto readBack(Statement& statement, Map map, const std::string& what)
{
    auto record = readFirst(statement, map);
    if (!record) {
        throw DatabaseError::executeFailed("The " + what + " could not be read back");
    }
    return std::move(*record);
}

Date dateColumn(const Statement& row, int column)
{
    return Date::fromSecondsSince1970(row.doubleValue(column));
}

std::optional<URL> urlColumn(const Statement& row, int column)
{
    const auto text = row.optionalText(column);
    return text ? URL::parse(*text) : std::nullopt;
}

std::optional<UUID> uuidColumn(const Statement& row, int column)
{
    const auto text = row.optionalText(column);
    return text ? UUID::parse(*text) : std::nullopt;
}

// How many of the newest history rows a search reads before it turns to the index.
constexpr int recentRowsSearchedFirst = 2000;

// The typed text as one FTS5 phrase: quoted, with its own quotes doubled, so nothing in it
// is read as query syntax.
std::string phraseQuery(std::string_view text)
{
    std::string phrase = "\"";
    for (char c : text) {
        if (c == '"') {
            phrase += '"';
        }
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

// How many characters of the typed text the index look-up reads. Choosing trigrams costs
// time with the length of the text, and a few rare trigrams narrow a search as well as all
// of them; the LIKE test still checks the whole text.
constexpr std::size_t indexedQueryCharacters = 256;

// Distinct runs of three characters (code points) among the first `indexedQueryCharacters`
// of `text` (valid UTF-8), first seen first: what the trigram index can look up. None for
// text shorter than three characters.
std::vector<std::string> trigramsOf(std::string_view text)
{
    std::vector<std::size_t> starts;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    for (; p < end && starts.size() < indexedQueryCharacters; p = g_utf8_next_char(p)) {
        starts.push_back(static_cast<std::size_t>(p - begin));
    }
    starts.push_back(static_cast<std::size_t>(p - begin));
    std::vector<std::string> trigrams;
    for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
        std::string trigram(text.substr(starts[i], starts[i + 3] - starts[i]));
        if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end()) {
            trigrams.push_back(std::move(trigram));
        }
    }
    return trigrams;
}

// The index query for the trigrams of a text (at least one): the two that the
// fewest index rows hold, both required. Asking for every trigram (or the whole phrase)
// makes FTS5 read the long lists of common ones like "www" or "com" in full; a count
// capped at a few thousand rows tells the rare ones apart. A trigram that no index row
// holds is the whole query: only the rows the index does not hold whole can match then.
// Which trigrams are chosen only affects speed, never the result: every matching column
// holds all of them. Counts are remembered in `counts` because each keystroke repeats most
// trigrams of the one before; a remembered count that has since grown only makes a choice
// slower, so only "none" is always asked anew.
std::string rarestTrigramsQuery(SQLiteDatabase& database, const std::vector<std::string>& trigrams,
                                std::unordered_map<std::string, int>& counts)
{
    constexpr std::size_t maximumProbes = 12;
    constexpr std::size_t maximumRemembered = 4096;
    constexpr int countCap = 4096;
    const std::size_t probes = std::min(trigrams.size(), maximumProbes);
    std::vector<std::pair<int, const std::string*>> counted;
    for (std::size_t k = 0; k < probes; ++k) {
        const std::string& trigram = trigrams[k * trigrams.size() / probes];
        int count = 0;
        if (const auto known = counts.find(trigram); known != counts.end()) {
            count = known->second;
        } else {
            auto probe = database.prepare("SELECT count(*) FROM (SELECT 1 FROM history_search\n"
                                          "WHERE history_search MATCH ? LIMIT ?);");
            probe.bindText(1, phraseQuery(trigram)).bindInt(2, countCap);
            count = probe.step() ? probe.intValue(0) : 0;
            if (count == 0) {
                return phraseQuery(trigram);
            }
            if (counts.size() >= maximumRemembered) {
                counts.clear();
            }
            counts.emplace(trigram, count);
        }
        counted.emplace_back(count, &trigram);
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string query = phraseQuery(*counted.front().second);
    if (counted.size() > 1) {
        query += " AND " + phraseQuery(*counted[1].second);
    }
    return query;
}

// The rows matching the LIKE pattern ?1 and `condition`, newest first, at most ?2. The rows
// of ordinary length come from the covering index and the long rows from theirs, merged
// by date, so a search that stops early reads only the newest entries of each.
std::string newestMatches(const std::string& condition)
{
    const std::string select = "SELECT id, url, title, last_visited, visit_count\n"
                               "FROM history_entries\n"
                               "WHERE ";
    const std::string matches =
        "(url LIKE ?1 ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\')" + condition;
    return select + SQLiteDatabase::historyEntryIsShort() + " AND " + matches + "\nUNION ALL\n" +
           select + "(" + SQLiteDatabase::historyEntryIsLong() + ") AND " + matches +
           "\nORDER BY last_visited DESC\nLIMIT ?2;";
}

// The matches among the ids a candidate sub-select gives, newest first; ?3 is the LIKE
// pattern and ?4 the limit. The trigram index folds case more widely than LIKE does, so
// the rows it names are a superset of the matches; LIKE then keeps exactly the rows a
// scan would.
Statement candidatesStatement(SQLiteDatabase& database, const std::string& candidates)
{
    return database.prepare("SELECT id, url, title, last_visited, visit_count\n"
                            "FROM history_entries\n"
                            "WHERE id IN (" +
                            candidates +
                            ")\n"
                            "  AND (url LIKE ?3 ESCAPE '\\' OR title LIKE ?3 ESCAPE '\\')\n"
                            "ORDER BY last_visited DESC\n"
                            "LIMIT ?4;");
}

// The rows of a one- or two-character text: those whose index terms begin with it, as
// the index folds it. Nothing when the index cannot tell (no module), or when so many
// terms begin with it that reading every row is as quick.
std::optional<Statement> shortTextCandidates(SQLiteDatabase& database, std::string_view text)
{
    constexpr int termCap = 4096;
    const auto from = database.foldedForHistorySearch(text);
    if (!from || from->empty()) {
        return std::nullopt;
    }
    // The first text after every term that begins with `from`: its last byte, which ends a
    // UTF-8 character and so is below 0xC0, one higher.
    std::string to = *from;
    to.back() = static_cast<char>(static_cast<unsigned char>(to.back()) + 1);
    auto probe = database.prepare("SELECT count(*) FROM (" +
                                  SQLiteDatabase::historySearchTermsBetween() + " LIMIT ?3);");
    probe.bindText(1, *from).bindText(2, to).bindInt(3, termCap);
    if (!probe.step() || probe.intValue(0) >= termCap) {
        return std::nullopt;
    }
    auto statement =
        candidatesStatement(database, SQLiteDatabase::historySearchCandidatesWithTermsBetween());
    statement.bindText(1, *from).bindText(2, to);
    return statement;
}

// LIKE pattern for "contains this text": the wildcards and the escape character itself
// are escaped, so typed text only ever matches literally.
std::string containsPattern(std::string_view text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// MARK: Row mappings

std::optional<HistoryRecord> historyRecord(const Statement& row)
{
    auto url = urlColumn(row, 1);
    auto title = row.optionalText(2);
    if (!url || !title) {
        return std::nullopt;
    }
    return HistoryRecord{.id = row.int64(0),
                         .url = std::move(*url),
                         .title = std::move(*title),
                         .lastVisited = dateColumn(row, 3),
                         .visitCount = row.intValue(4)};
}

std::optional<BookmarkRecord> bookmarkRecord(const Statement& row)
{
    auto url = urlColumn(row, 1);
    auto title = row.optionalText(2);
    if (!url || !title) {
        return std::nullopt;
    }
    return BookmarkRecord{.id = row.int64(0),
                          .url = std::move(*url),
                          .title = std::move(*title),
                          .folder = row.optionalText(3),
                          .createdAt = dateColumn(row, 4),
                          .updatedAt = dateColumn(row, 5)};
}

std::optional<SearchEngine> searchEngine(const Statement& row)
{
    const auto id = uuidColumn(row, 0);
    auto name = row.optionalText(1);
    auto keyword = row.optionalText(2);
    auto searchTemplate = row.optionalText(3);
    if (!id || !name || !keyword || !searchTemplate) {
        return std::nullopt;
    }
    return SearchEngine{.id = *id,
                        .name = std::move(*name),
                        .keyword = std::move(*keyword),
                        .searchURLTemplate = std::move(*searchTemplate),
                        .suggestURLTemplate = row.optionalText(4),
                        .isDefault = !row.isNull(5) && row.int64(5) == 1};
}

std::optional<PasswordCredential> credentialRow(const Statement& row)
{
    const auto id = uuidColumn(row, 0);
    auto origin = row.optionalText(1);
    auto username = row.optionalText(2);
    if (!id || !origin || !username) {
        return std::nullopt;
    }
    // Rows written before origins had one form ("http://host:8000/login.html" from a
    // CSV file, a bare host typed by hand) read in that form, so they match their page.
    return PasswordCredential{.id = *id,
                              .origin = PasswordCredential::normalizedOrigin(*origin),
                              .username = std::move(*username),
                              .createdAt = dateColumn(row, 3),
                              .updatedAt = dateColumn(row, 4)};
}

std::optional<AdBlockDomainExemption> exemption(const Statement& row)
{
    auto domain = row.optionalText(1);
    if (!domain) {
        return std::nullopt;
    }
    return AdBlockDomainExemption{
        .id = row.int64(0), .domain = std::move(*domain), .createdAt = dateColumn(row, 2)};
}

std::optional<DownloadItem> downloadItem(const Statement& row)
{
    const auto id = uuidColumn(row, 0);
    auto filename = row.optionalText(1);
    auto destination = urlColumn(row, 2);
    const auto stateText = row.optionalText(3);
    const auto state = stateText ? downloadStateFromRawValue(*stateText) : std::nullopt;
    if (!id || !filename || !destination || !state) {
        return std::nullopt;
    }
    std::optional<ByteBuffer> resumeData;
    if (!row.isNull(11)) {
        resumeData = row.blob(11);
    }
    // Through the constructor, so a row written by hand still obeys the item's ranges.
    return DownloadItem(
        *id, std::move(*filename), std::move(*destination), *state, dateColumn(row, 4),
        row.isNull(5) ? std::nullopt : std::optional(dateColumn(row, 5)), row.optionalText(6),
        row.int64(7), row.isNull(8) ? std::nullopt : std::optional(row.int64(8)),
        row.isNull(9) ? std::nullopt : std::optional(row.doubleValue(9)), urlColumn(row, 10),
        std::move(resumeData));
}

// A history row stores its address before its title, and SQLite writes a row whose size
// changes anew in full, every page of its address included, while it writes only the
// changed pages of a row that keeps its size. A long address's row therefore carries zero
// bytes in its "title_padding" column that, with its title, keep the row's size whatever
// the title: a visit that changes the title of a 100 KB address then writes a few pages,
// not the 25 the address fills. The size is counted with the headers SQLite gives the two
// values (one byte for a title of up to 57 bytes, two above; two for a padding of 58 bytes
// and more), so title, padding and headers always come to `titleSlotBytes`. (The row still
// changes its size, once, where the visit count outgrows the bytes SQLite stores it in: at
// the second visit, the 128th, the 32768th.)
//
// The column also tells the two kinds of row apart (see the library database): every long
// row has a value in it, an empty one where the title is too long to leave 58 bytes of
// padding, and a row of ordinary length, whose rewriting costs little, has none.
constexpr std::size_t titleSlotBytes = 258;

constexpr std::optional<std::size_t> titlePaddingBytes(std::size_t addressBytes,
                                                       std::size_t titleBytes)
{
    constexpr std::size_t paddingHeaderBytes = 2;
    constexpr std::size_t smallestPadding = 58;
    if (addressBytes <= SQLiteDatabase::historyLongRowBytes &&
        titleBytes <= SQLiteDatabase::historyLongRowBytes) {
        return std::nullopt;
    }
    const std::size_t titleHeaderBytes = titleBytes <= 57 ? 1 : 2;
    const std::size_t used = titleHeaderBytes + titleBytes + paddingHeaderBytes;
    if (used + smallestPadding > titleSlotBytes) {
        return 0;
    }
    return titleSlotBytes - used;
}

// A long row's title padding (possibly empty), or NULL for a row of ordinary length.
void bindTitlePadding(Statement& statement, int position, std::string_view address,
                      std::string_view title)
{
    static constexpr std::array<std::uint8_t, titleSlotBytes> zeros{};
    if (const auto bytes = titlePaddingBytes(address.size(), title.size())) {
        statement.bindBlob(position, std::span(zeros).first(*bytes));
    } else {
        statement.bindNull(position);
    }
}

} // namespace

// MARK: - History

SQLiteHistoryRepository::SQLiteHistoryRepository(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

void SQLiteHistoryRepository::recordVisit(const URL& url, const std::string& title, Date visitedAt)
{
    const std::string& address = url.absoluteString();
    auto statement = database_->prepare(
        "INSERT INTO history_entries (url, title, last_visited, visit_count, title_padding)\n"
        "VALUES (?, ?, ?, 1, ?)\n"
        "ON CONFLICT(url) DO UPDATE SET\n"
        "  title = excluded.title,\n"
        "  last_visited = excluded.last_visited,\n"
        "  visit_count = visit_count + 1,\n"
        "  title_padding = excluded.title_padding;");
    statement.bindText(1, address).bindText(2, title).bindDouble(3, visitedAt.secondsSince1970());
    bindTitlePadding(statement, 4, address, title);
    statement.run();
}

void SQLiteHistoryRepository::updateTitle(const URL& url, const std::string& title)
{
    const std::string& address = url.absoluteString();
    auto statement = database_->prepare(
        "UPDATE history_entries SET title = ?1, title_padding = ?3 WHERE url = ?2;");
    statement.bindText(1, title).bindText(2, address);
    bindTitlePadding(statement, 3, address, title);
    statement.run();
}

std::vector<HistoryRecord> SQLiteHistoryRepository::searchHistory(const std::string& query,
                                                                  int limit)
{
    // LIKE ignores ASCII case by itself, and ASCII is all SQLite's lower() folds, so the
    // columns are matched as stored: no copy per row, and the covering index serves the
    // whole query when a short text makes it read every row.
    // Lower-casing shrinks a text at most threefold, so a text over three times a long
    // row's bytes is searched among the long rows alone: where there are none (their own
    // index answers at once), a paste of megabytes is not lower-cased to find nothing.
    if (query.size() / 3 > SQLiteDatabase::historyLongRowBytes && !hasLongRows()) {
        return {};
    }
    const std::string lowered = text::lowercased(query);
    if (lowered.size() > SQLiteDatabase::historyLongRowBytes) {
        return longTextMatches(lowered, limit);
    }
    const std::string pattern = containsPattern(lowered);
    if (limit > 0 && database_->hasHistorySearchIndex() && !lowered.empty() &&
        g_utf8_validate(lowered.data(), static_cast<gssize>(lowered.size()), nullptr)) {
        // Text that many pages hold fills the list from the newest rows alone, sooner than
        // the index could list every page holding it. The bound is the visit date of the
        // newest rows' oldest, so the scan walks the two indexes and stops at the limit.
        auto recent = database_->prepare(newestMatches(
            " AND last_visited >= coalesce((SELECT last_visited FROM history_entries\n"
            "                               ORDER BY last_visited DESC LIMIT 1 OFFSET ?3), "
            "-1e308)"));
        recent.bindText(1, pattern).bindInt(2, limit).bindInt(3, recentRowsSearchedFirst - 1);
        auto records = readAll(recent, historyRecord);
        if (records.size() >= static_cast<std::size_t>(limit)) {
            return records;
        }
        if (auto candidates = indexCandidates(lowered)) {
            candidates->bindText(3, pattern).bindInt(4, limit);
            return readAll(*candidates, historyRecord);
        }
    }
    auto statement = database_->prepare(newestMatches(""));
    statement.bindText(1, pattern).bindInt(2, limit);
    return readAll(statement, historyRecord);
}

std::optional<Statement> SQLiteHistoryRepository::indexCandidates(const std::string& lowered)
{
    const auto trigrams = trigramsOf(lowered);
    if (trigrams.empty()) {
        return shortTextCandidates(*database_, lowered);
    }
    auto statement =
        candidatesStatement(*database_, SQLiteDatabase::historySearchCandidatesMatching());
    statement.bindText(1, rarestTrigramsQuery(*database_, trigrams, trigramCounts_));
    return statement;
}

bool SQLiteHistoryRepository::hasLongRows()
{
    auto statement = database_->prepare("SELECT 1 FROM history_entries WHERE " +
                                        SQLiteDatabase::historyEntryIsLong() + " LIMIT 1;");
    return statement.step();
}

std::vector<HistoryRecord> SQLiteHistoryRepository::longTextMatches(const std::string& lowered,
                                                                    int limit)
{
    // Only a long row can hold text this long, and SQLite takes LIKE patterns of 50,000
    // bytes at most: instr() over the ASCII-folded columns finds the same rows.
    auto statement =
        database_->prepare("SELECT id, url, title, last_visited, visit_count\n"
                           "FROM history_entries\n"
                           "WHERE (" +
                           SQLiteDatabase::historyEntryIsLong() +
                           ")\n"
                           "  AND (instr(lower(url), ?1) > 0 OR instr(lower(title), ?1) > 0)\n"
                           "ORDER BY last_visited DESC\n"
                           "LIMIT ?2;");
    statement.bindText(1, lowered).bindInt(2, limit);
    return readAll(statement, historyRecord);
}

std::vector<HistoryRecord> SQLiteHistoryRepository::recentHistory(int limit)
{
    return readLimited(*database_,
                       "SELECT id, url, title, last_visited, visit_count\n"
                       "FROM history_entries\n"
                       "ORDER BY last_visited DESC\n"
                       "LIMIT ?;",
                       limit, historyRecord);
}

void SQLiteHistoryRepository::clearHistory()
{
    trigramCounts_.clear();
    database_->deleteAllHistoryEntries();
}

// MARK: - Bookmarks

SQLiteBookmarkRepository::SQLiteBookmarkRepository(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

std::vector<BookmarkRecord> SQLiteBookmarkRepository::allBookmarks(int limit)
{
    return readLimited(*database_,
                       "SELECT id, url, title, folder, created_at, updated_at\n"
                       "FROM bookmarks\n"
                       "ORDER BY created_at DESC\n"
                       "LIMIT ?;",
                       limit, bookmarkRecord);
}

BookmarkRecord
SQLiteBookmarkRepository::addOrUpdateBookmark(const URL& url, const std::string& title,
                                              const std::optional<std::string>& folder)
{
    const Date now = Date::now();
    // The row comes back from the write itself, so what is returned is what was stored.
    auto statement =
        database_->prepare("INSERT INTO bookmarks (url, title, folder, created_at, updated_at)\n"
                           "VALUES (?, ?, ?, ?, ?)\n"
                           "ON CONFLICT(url) DO UPDATE SET\n"
                           "  title = excluded.title,\n"
                           "  folder = excluded.folder,\n"
                           "  updated_at = excluded.updated_at\n"
                           "RETURNING id, url, title, folder, created_at, updated_at;");
    statement.bindText(1, url.absoluteString())
        .bindText(2, title)
        .bindOptionalText(3, folder)
        .bindDouble(4, now.secondsSince1970())
        .bindDouble(5, now.secondsSince1970());
    return readBack(statement, bookmarkRecord, "bookmark for " + url.absoluteString());
}

void SQLiteBookmarkRepository::deleteBookmark(std::int64_t id)
{
    database_->prepare("DELETE FROM bookmarks WHERE id = ?;").bindInt64(1, id).run();
    database_->writeBackLog();
}

void SQLiteBookmarkRepository::deleteBookmark(const URL& url)
{
    database_->prepare("DELETE FROM bookmarks WHERE url = ?;")
        .bindText(1, url.absoluteString())
        .run();
    database_->writeBackLog();
}

bool SQLiteBookmarkRepository::isBookmarked(const URL& url)
{
    return bookmark(url).has_value();
}

std::optional<BookmarkRecord> SQLiteBookmarkRepository::bookmark(const URL& url)
{
    auto statement = database_->prepare("SELECT id, url, title, folder, created_at, updated_at\n"
                                        "FROM bookmarks\n"
                                        "WHERE url = ?\n"
                                        "LIMIT 1;");
    statement.bindText(1, url.absoluteString());
    return readFirst(statement, bookmarkRecord);
}

// MARK: - Search engines

SQLiteSearchEngineRepository::SQLiteSearchEngineRepository(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

std::vector<SearchEngine> SQLiteSearchEngineRepository::all()
{
    auto statement = database_->prepare(
        "SELECT id, name, keyword, search_url_template, suggest_url_template, is_default\n"
        "FROM search_engines\n"
        "ORDER BY is_default DESC, name ASC;");
    return readAll(statement, searchEngine);
}

void SQLiteSearchEngineRepository::upsert(const SearchEngine& engine)
{
    database_
        ->prepare("INSERT INTO search_engines (id, name, keyword, search_url_template, "
                  "suggest_url_template, is_default)\n"
                  "VALUES (?, ?, ?, ?, ?, ?)\n"
                  "ON CONFLICT(id) DO UPDATE SET\n"
                  "  name = excluded.name,\n"
                  "  keyword = excluded.keyword,\n"
                  "  search_url_template = excluded.search_url_template,\n"
                  "  suggest_url_template = excluded.suggest_url_template,\n"
                  "  is_default = excluded.is_default;")
        .bindText(1, engine.id.uuidString())
        .bindText(2, engine.name)
        .bindText(3, engine.keyword)
        .bindText(4, engine.searchURLTemplate)
        .bindOptionalText(5, engine.suggestURLTemplate)
        .bindInt(6, engine.isDefault ? 1 : 0)
        .run();
}

void SQLiteSearchEngineRepository::setDefault(const UUID& id)
{
    database_->inTransaction([&] {
        database_->execute("UPDATE search_engines SET is_default = 0;");
        database_->prepare("UPDATE search_engines SET is_default = 1 WHERE id = ?;")
            .bindText(1, id.uuidString())
            .run();
        if (database_->changes() == 0) {
            throw DatabaseError::executeFailed("No search engine has the id " + id.uuidString());
        }
    });
}

void SQLiteSearchEngineRepository::seedDefaultsIfNeeded(const std::vector<SearchEngine>& engines)
{
    const auto stored = all();
    const bool isFirstSeeding = stored.empty();

    std::unordered_set<UUID> storedIDs;
    std::unordered_map<std::string, UUID> keywordOwners; // the keyword column is UNIQUE, byte-wise
    for (const auto& engine : stored) {
        storedIDs.insert(engine.id);
        keywordOwners.emplace(engine.keyword, engine.id);
    }
    for (const auto& engine : engines) {
        if (storedIDs.contains(engine.id)) {
            continue; // a stored engine keeps its keyword and default flag
        }
        // An engine whose keyword is taken would fail the UNIQUE constraint and stop the
        // seeding of every engine after it: leave just that one out.
        if (const auto owner = keywordOwners.find(engine.keyword);
            owner != keywordOwners.end() && owner->second != engine.id) {
            continue;
        }
        auto added = engine;
        if (!isFirstSeeding) {
            added.isDefault = false;
        }
        upsert(added);
        storedIDs.insert(added.id);
        keywordOwners.emplace(added.keyword, added.id);
    }

    const auto seeded = all();
    const bool hasDefault = std::any_of(seeded.begin(), seeded.end(),
                                        [](const auto& engine) { return engine.isDefault; });
    if (!hasDefault && !seeded.empty()) {
        // With no default the order is by name alone, so the first name becomes default.
        setDefault(seeded.front().id);
    }
}

// MARK: - Password metadata

SQLiteCredentialMetadataRepository::SQLiteCredentialMetadataRepository(
    std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

std::vector<PasswordCredential> SQLiteCredentialMetadataRepository::allCredentials(int limit)
{
    return readLimited(*database_,
                       "SELECT id, origin, username, created_at, updated_at\n"
                       "FROM password_credentials\n"
                       "ORDER BY updated_at DESC\n"
                       "LIMIT ?;",
                       limit, credentialRow);
}

void SQLiteCredentialMetadataRepository::upsertCredential(const PasswordCredential& given)
{
    PasswordCredential credential = given;
    credential.origin = PasswordCredential::normalizedOrigin(given.origin);
    // A row read in the normal form may still be stored in an older one: the same login
    // is rewritten under its own id, so it is not left beside a second row. An id that
    // names another login still meets the table's constraints below.
    auto stored = database_->prepare("SELECT origin, username FROM password_credentials\n"
                                     "WHERE id = ?;");
    stored.bindText(1, credential.id.uuidString());
    const auto storedLogin = readFirst(stored, [](const Statement& row) {
        return std::optional<std::pair<std::string, std::string>>(
            std::pair{row.optionalText(0).value_or(""), row.optionalText(1).value_or("")});
    });
    if (storedLogin && storedLogin->second == credential.username &&
        PasswordCredential::normalizedOrigin(storedLogin->first) == credential.origin) {
        database_
            ->prepare("UPDATE password_credentials SET origin = ?, updated_at = ?\n"
                      "WHERE id = ?;")
            .bindText(1, credential.origin)
            .bindDouble(2, credential.updatedAt.secondsSince1970())
            .bindText(3, credential.id.uuidString())
            .run();
        return;
    }
    database_
        ->prepare(
            "INSERT INTO password_credentials (id, origin, username, created_at, updated_at)\n"
            "VALUES (?, ?, ?, ?, ?)\n"
            "ON CONFLICT(origin, username) DO UPDATE SET\n"
            "  id = excluded.id,\n"
            "  updated_at = excluded.updated_at;")
        .bindText(1, credential.id.uuidString())
        .bindText(2, credential.origin)
        .bindText(3, credential.username)
        .bindDouble(4, credential.createdAt.secondsSince1970())
        .bindDouble(5, credential.updatedAt.secondsSince1970())
        .run();
}

void SQLiteCredentialMetadataRepository::deleteCredential(const PasswordCredential& credential)
{
    database_->prepare("DELETE FROM password_credentials WHERE id = ?;")
        .bindText(1, credential.id.uuidString())
        .run();
    database_->writeBackLog();
}

std::optional<PasswordCredential>
SQLiteCredentialMetadataRepository::credential(const std::string& origin,
                                               const std::string& username)
{
    // Compared in the normal form, which older rows may not be stored in: a user name has
    // few rows, so they are all read and compared here.
    const std::string wanted = PasswordCredential::normalizedOrigin(origin);
    auto statement = database_->prepare("SELECT id, origin, username, created_at, updated_at\n"
                                        "FROM password_credentials\n"
                                        "WHERE username = ?\n"
                                        "ORDER BY updated_at DESC;");
    statement.bindText(1, username);
    for (auto& found : readAll(statement, credentialRow)) {
        if (found.origin == wanted) {
            return found;
        }
    }
    return std::nullopt;
}

// MARK: - Ad-block exemptions

SQLiteAdBlockDomainExemptionRepository::SQLiteAdBlockDomainExemptionRepository(
    std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

std::vector<AdBlockDomainExemption> SQLiteAdBlockDomainExemptionRepository::allExemptions()
{
    auto statement = database_->prepare("SELECT id, domain, created_at\n"
                                        "FROM adblock_domain_exemptions\n"
                                        "ORDER BY created_at DESC;");
    return readAll(statement, exemption);
}

bool SQLiteAdBlockDomainExemptionRepository::isExempt(const std::string& domain)
{
    const auto normalized = AdBlockDomainExemption::normalizedDomain(domain);
    if (!normalized) {
        return false;
    }
    auto statement = database_->prepare("SELECT 1\n"
                                        "FROM adblock_domain_exemptions\n"
                                        "WHERE domain = ?\n"
                                        "LIMIT 1;");
    statement.bindText(1, *normalized);
    return statement.step();
}

AdBlockDomainExemption
SQLiteAdBlockDomainExemptionRepository::addExemption(const std::string& domain)
{
    const auto normalized = AdBlockDomainExemption::normalizedDomain(domain);
    if (!normalized) {
        throw InvalidExemptionDomainError(domain);
    }
    const Date now = Date::now();
    auto statement =
        database_->prepare("INSERT INTO adblock_domain_exemptions (domain, created_at)\n"
                           "VALUES (?, ?)\n"
                           "ON CONFLICT(domain) DO UPDATE SET created_at = excluded.created_at\n"
                           "RETURNING id, domain, created_at;");
    statement.bindText(1, *normalized).bindDouble(2, now.secondsSince1970());
    return readBack(statement, exemption, "exemption for " + *normalized);
}

void SQLiteAdBlockDomainExemptionRepository::removeExemption(const std::string& domain)
{
    const auto normalized = AdBlockDomainExemption::normalizedDomain(domain);
    if (!normalized) {
        return; // nothing can be stored under it
    }
    database_->prepare("DELETE FROM adblock_domain_exemptions WHERE domain = ?;")
        .bindText(1, *normalized)
        .run();
    database_->writeBackLog();
}

// MARK: - Downloads

SQLiteDownloadRepository::SQLiteDownloadRepository(std::shared_ptr<SQLiteDatabase> database)
    : database_(std::move(database))
{
}

std::vector<DownloadItem> SQLiteDownloadRepository::allDownloads(int limit)
{
    return readLimited(
        *database_,
        "SELECT id, filename, destination, state, started_at, finished_at, error_message, "
        "bytes_received, bytes_expected, estimated_bytes_per_second, source_url, resume_data\n"
        "FROM download_items\n"
        "ORDER BY started_at DESC\n"
        "LIMIT ?;",
        limit, downloadItem);
}

void SQLiteDownloadRepository::upsertDownload(const DownloadItem& item)
{
    auto statement = database_->prepare(
        "INSERT INTO download_items (id, filename, destination, state, started_at, finished_at, "
        "error_message, bytes_received, bytes_expected, estimated_bytes_per_second, source_url, "
        "resume_data)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET\n"
        "  filename = excluded.filename,\n"
        "  destination = excluded.destination,\n"
        "  state = excluded.state,\n"
        "  started_at = excluded.started_at,\n"
        "  finished_at = excluded.finished_at,\n"
        "  error_message = excluded.error_message,\n"
        "  bytes_received = excluded.bytes_received,\n"
        "  bytes_expected = excluded.bytes_expected,\n"
        "  estimated_bytes_per_second = excluded.estimated_bytes_per_second,\n"
        "  source_url = excluded.source_url,\n"
        "  resume_data = excluded.resume_data;");
    statement.bindText(1, item.id.uuidString())
        .bindText(2, item.filename)
        .bindText(3, item.destination.absoluteString())
        .bindText(4, rawValue(item.state))
        .bindDouble(5, item.startedAt.secondsSince1970())
        .bindOptionalDouble(6, item.finishedAt ? std::optional(item.finishedAt->secondsSince1970())
                                               : std::nullopt)
        .bindOptionalText(7, item.errorMessage)
        .bindInt64(8, item.bytesReceived)
        .bindOptionalInt64(9, item.bytesExpected)
        .bindOptionalDouble(10, item.estimatedBytesPerSecond);
    if (item.sourceURL) {
        statement.bindText(11, item.sourceURL->absoluteString());
    } else {
        statement.bindNull(11);
    }
    if (item.resumeData) {
        statement.bindBlob(12, *item.resumeData);
    } else {
        statement.bindNull(12);
    }
    statement.run();
}

void SQLiteDownloadRepository::deleteDownload(const UUID& id)
{
    database_->prepare("DELETE FROM download_items WHERE id = ?;")
        .bindText(1, id.uuidString())
        .run();
    database_->writeBackLog();
}

void SQLiteDownloadRepository::clearDownloads()
{
    database_->execute("DELETE FROM download_items;");
    database_->writeBackLog();
}

} // namespace tavrin
