/*
 * Writes saved credentials out as CSV text and reads such text back into records. Export walks the
 * credentials one at a time, waits for each password to be revealed, collects rows behind a header
 * row and encodes them at the end; the first failure ends the run without any text. Import checks
 * the encoding, splits the text into rows, finds its columns by header name and keeps the rows
 * that have a web origin, a username and a password, counting the rest. Both directions share the
 * quoting rules: what encodeRow quotes, parseRows must undo.
 */
#include "Application/PasswordCSVTransferService.hpp"

#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"
#include "Support/URL.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

namespace tavrin {

namespace {

// Supplies the fixed text the exception's constructor passes to std::runtime_error. The views
// point at string literals, so they stay valid for the whole program.
std::string_view messageFor(PasswordCSVTransferError::Code code)
{
    switch (code) {
    case PasswordCSVTransferError::Code::missingHeader:
        return "CSV is missing a header row";
    case PasswordCSVTransferError::Code::missingRequiredColumns:
        return "CSV must include URL/origin, username and password columns";
    case PasswordCSVTransferError::Code::notUTF8Text:
        return "the file is not UTF-8 text";
    case PasswordCSVTransferError::Code::notAWebAddress:
        return "the origin is not a web address";
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new code lacks a message.
    return {};
}

bool isBlank(std::string_view field)
{
    return text::trimmed(field).empty();
}

// Quoting a field that starts or ends with white space keeps that white space: the
// import trims bare cells it reads, and a password must come back exactly.
bool needsQuotes(std::string_view field)
{
    // The carriage return matters as much as the comma, quote and newline: processUnquoted drops
    // it, so a bare field containing one would come back changed.
    if (field.find_first_of(",\"\n\r") != std::string_view::npos) {
        return true;
    }
    return !field.empty() && text::trimmed(field).size() != field.size();
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Spelled out as ranges so that the answer does not depend on the C locale, as std::isalnum does.
bool isASCIIAlphanumeric(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

// Letters, digits, hyphens, underscores and dots; bytes beyond ASCII are the letters of an
// internationalised name, which GLib has already checked as UTF-8.
bool isHostName(std::string_view host)
{
    // An empty label is refused at the start or in the middle, while a single trailing dot, as in
    // "example.com.", passes.
    if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char character) {
        return isASCIIAlphanumeric(character) || character == '-' || character == '.' ||
               character == '_' ||
               static_cast<unsigned char>(character) >= 0x80;
    });
}

// At least one colon is required, so a plain hexadecimal word does not count; dots are let through
// for addresses that end in IPv4 notation.
bool isIPv6Literal(std::string_view host)
{
    return host.find(':') != std::string_view::npos &&
           std::all_of(host.begin(), host.end(), [](char character) {
               return std::isxdigit(static_cast<unsigned char>(character)) || character == ':' ||
                      character == '.';
           });
}

} // namespace

PasswordCSVTransferError::PasswordCSVTransferError(Code code)
    : std::runtime_error(std::string(messageFor(code))), code_(code)
{
}

// One export in progress. Reveals may answer synchronously (inside the call) or later;
// answers given inside the call are picked up by the loop in run() instead of
// recursing, so a long list never deepens the stack.
struct PasswordCSVTransferService::ExportRun : std::enable_shared_from_this<ExportRun> {
    std::vector<PasswordCredential> credentials;
    RevealPassword revealPassword;
    Completion<std::string> completion;
    // Begins with the header row exportCSV puts there, then gains one row per revealed password,
    // in the order of the credentials.
    std::vector<Row> rows;
    // Index of the first credential not yet answered; an answer that arrives later resumes the
    // loop from here.
    std::size_t next = 0;
    bool insideReveal = false;
    bool answeredInsideReveal = false;
    bool finished = false;

    // Handles credentials until one has to wait for its answer or none is left. With three
    // credentials, the second answered late, the first call returns at index 1, and the late
    // answer sets next to 2 and calls run() again for the third.
    void run()
    {
        while (next < credentials.size()) {
            const std::size_t index = next;
            // Each reveal gets its own flag, shared by the copies of its callback and the catch
            // block below, so exactly one of them settles this credential.
            auto answered = std::make_shared<bool>(false);
            // The callback holds a strong reference, which keeps the run alive between a reveal
            // call and a late answer, after exportCSV has returned.
            auto answer = [self = shared_from_this(), index, answered](Result<std::string> result) {
                if (std::exchange(*answered, true) || self->finished) {
                    return; // a reveal function that answers twice is heard once
                }
                if (!result) {
                    self->finish(Result<std::string>::failure(result.error()));
                    return;
                }
                const PasswordCredential& credential = self->credentials[index];
                self->rows.push_back(
                    {credential.origin, credential.username, std::move(result).value()});
                self->next = index + 1;
                if (self->insideReveal) {
                    self->answeredInsideReveal = true;
                } else {
                    self->run();
                }
            };

            // Both flags are reset before the call because the callback may run inside it and
            // reads insideReveal to choose between leaving a note for this loop and restarting it.
            insideReveal = true;
            answeredInsideReveal = false;
            try {
                revealPassword(credentials[index], answer);
            } catch (...) {
                // An exception stands in for the answer only if none was given; after an answer it
                // is dropped, since that credential is already settled.
                if (!std::exchange(*answered, true) && !finished) {
                    finish(Result<std::string>::failure(std::current_exception()));
                }
            }
            insideReveal = false;
            if (finished || !answeredInsideReveal) {
                return; // done, or the answer will arrive later and call run() again
            }
        }
        finish(Result<std::string>(encodedText()));
    }

    std::string encodedText() const
    {
        std::string text;
        for (const Row& row : rows) {
            text += encodeRow(row);
            text += '\n';
        }
        return text;
    }

    // Ends the run, with the text or with an error. The flag is set before the completion is
    // called, so any callback that fires from then on returns at once, and moving the completion
    // to a local releases what it captured when this returns.
    void finish(Result<std::string> result)
    {
        finished = true;
        auto done = std::move(completion);
        done(std::move(result));
    }
};

void PasswordCSVTransferService::exportCSV(std::vector<PasswordCredential> credentials,
                                           RevealPassword revealPassword,
                                           Completion<std::string> completion) const
{
    auto run = std::make_shared<ExportRun>();
    run->credentials = std::move(credentials);
    run->revealPassword = std::move(revealPassword);
    run->completion = std::move(completion);
    run->rows.push_back({"origin", "username", "password"});
    if (run->credentials.empty()) {
        // Never answer inside the call: callers may still be setting up around it.
        MainQueue::async([run] { run->run(); });
        return;
    }
    run->run();
}

// Joins the fields with commas and adds no line end. Inside a quoted field each quote is doubled:
// the field a"b becomes "a""b", while a plain ab is written as it is.
std::string PasswordCSVTransferService::encodeRow(const Row& row)
{
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        const std::string& field = row[i];
        if (!needsQuotes(field)) {
            line += field;
            continue;
        }
        line += '"';
        for (char character : field) {
            if (character == '"') {
                line += '"';
            }
            line += character;
        }
        line += '"';
    }
    return line;
}

// Handles one character outside quotes: a comma ends the field, a newline ends the field and the
// row, and std::exchange leaves both buffers empty for what follows. Dropping the carriage return
// makes CRLF files read like LF files.
void PasswordCSVTransferService::processUnquoted(char character, std::vector<Row>& rows, Row& row,
                                                 std::string& field)
{
    switch (character) {
    case ',':
        row.push_back(std::exchange(field, {}));
        break;
    case '\n':
        row.push_back(std::exchange(field, {}));
        rows.push_back(std::exchange(row, {}));
        break;
    case '\r':
        break;
    default:
        field += character;
    }
}

// The delimiters are all ASCII and UTF-8 never uses ASCII bytes inside a longer
// sequence, so scanning bytes splits exactly where scanning code points would.
std::vector<PasswordCSVTransferService::Row>
PasswordCSVTransferService::parseRows(std::string_view text)
{
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char character = text[i];
        if (!quoted) {
            // A quote opens a quoted field only as its first character; later in a bare field, as
            // in a"b, it is ordinary text.
            if (character == '"' && field.empty()) {
                quoted = true;
            } else {
                processUnquoted(character, rows, row, field);
            }
            continue;
        }
        if (character != '"') {
            field += character;
            continue;
        }
        if (i + 1 == text.size()) {
            quoted = false;
            break;
        }
        // Looks one character ahead to tell a doubled quote from a closing one. The character
        // after a closing quote is consumed here, so it must be processed at once or a comma or
        // newline would be lost.
        const char following = text[++i];
        if (following == '"') {
            field += '"';
        } else {
            quoted = false;
            processUnquoted(following, rows, row, field);
        }
    }
    // Keeps a last line that has no newline. The row is tested too, so that a line ending in a
    // comma still gets its empty last field.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }

    // Rows with nothing but white space are dropped, so blank lines above the header do not hide
    // it and blank lines below do not count as skipped records.
    std::erase_if(rows, [](const Row& candidate) {
        for (const std::string& cell : candidate) {
            if (!isBlank(cell)) {
                return false;
            }
        }
        return true;
    });
    return rows;
}

std::optional<std::string> PasswordCSVTransferService::webOrigin(std::string_view text)
{
    const std::string written = text::trimmed(text);
    // The ends are already trimmed, so this catches spaces and control characters inside the text.
    if (written.empty() || std::any_of(written.begin(), written.end(), [](char character) {
            const auto byte = static_cast<unsigned char>(character);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return std::nullopt;
    }
    const std::size_t separator = written.find("://");
    const bool hasScheme = separator != std::string::npos;
    if (hasScheme) {
        const std::string scheme = text::lowercased(std::string_view(written).substr(0, separator));
        if (scheme != "http" && scheme != "https") {
            return std::nullopt;
        }
    }
    const auto url = hasScheme ? URL::parse(written) : URL::parse("https://", written);
    const auto host = url ? url->host() : std::nullopt;
    if (!host || url->user() || !(isHostName(*host) || isIPv6Literal(*host))) {
        return std::nullopt;
    }
    // Without a scheme a single word is more likely a name than an address.
    if (!hasScheme && host->find('.') == std::string::npos && host->find(':') == std::string::npos &&
        text::lowercased(*host) != "localhost") {
        return std::nullopt;
    }
    return PasswordCredential::normalizedOrigin(written);
}

// Makes header spellings comparable: "User Name", "user_name" and "USER-NAME" all become
// "username". The keys given to firstIndex must be written in this reduced form.
std::string PasswordCSVTransferService::normalizedHeader(std::string_view name)
{
    std::string key = text::lowercased(text::trimmed(name));
    std::erase_if(key, [](char character) {
        return character == ' ' || character == '_' || character == '-';
    });
    return key;
}

std::optional<std::size_t>
PasswordCSVTransferService::firstIndex(const std::map<std::string, std::size_t>& columns,
                                       std::initializer_list<std::string_view> keys)
{
    // The order of the keys decides, not the order of the columns: with "url" in column 0 and
    // "origin" in column 3, the origin lookup gives 3.
    for (std::string_view key : keys) {
        if (auto found = columns.find(std::string(key)); found != columns.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

std::string PasswordCSVTransferService::value(const Row& row, std::size_t index)
{
    // A row may be shorter than the header; a missing cell reads as empty, which makes
    // importRecords skip the row if the cell is required.
    return index < row.size() ? text::trimmed(row[index]) : std::string();
}

PasswordCSVTransferService::ImportedRecords
PasswordCSVTransferService::importRecords(std::string_view text) const
{
    if (!text::isValidUTF8(text)) {
        throw PasswordCSVTransferError::notUTF8Text();
    }
    // Spreadsheet programs often start UTF-8 files with a byte-order mark, which would
    // otherwise stick to the first header name and hide its column.
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }

    const std::vector<Row> rows = parseRows(text);
    if (rows.empty()) {
        throw PasswordCSVTransferError::missingHeader();
    }

    std::map<std::string, std::size_t> columns;
    for (std::size_t column = 0; column < rows.front().size(); ++column) {
        // try_emplace keeps the first column when two headers reduce to the same name.
        columns.try_emplace(normalizedHeader(rows.front()[column]), column);
    }
    const auto originColumn = firstIndex(columns, {"origin", "url", "website", "site"});
    const auto usernameColumn = firstIndex(columns, {"username", "user", "login", "account"});
    const auto passwordColumn = firstIndex(columns, {"password"});
    if (!originColumn || !usernameColumn || !passwordColumn) {
        throw PasswordCSVTransferError::missingRequiredColumns();
    }

    ImportedRecords imported;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        PasswordCSVRecord record{
            value(row, *originColumn),
            value(row, *usernameColumn),
            // White space around a password may be part of it: the cell is taken as is.
            *passwordColumn < row.size() ? row[*passwordColumn] : std::string(),
        };
        // webOrigin serves only as a test here: the record keeps the origin as written, merely
        // trimmed. A password made of spaces is not empty and is kept.
        if (record.username.empty() || record.password.empty() || !webOrigin(record.origin)) {
            ++imported.skippedCount;
            continue;
        }
        imported.records.push_back(std::move(record));
    }
    return imported;
}

} // namespace tavrin
