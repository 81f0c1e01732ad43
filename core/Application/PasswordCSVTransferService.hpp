#pragma once

// Saved passwords to and from comma-separated text. The service only turns values
// into text and back: the caller reveals each password (through the vault), and the
// caller reads and writes the file.

#include "Domain/PasswordModels.hpp"
#include "Support/Result.hpp"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct PasswordCSVRecord {
    std::string origin;
    std::string username;
    std::string password;

    friend bool operator==(const PasswordCSVRecord&, const PasswordCSVRecord&) = default;
};

struct PasswordCSVImportResult {
    int importedCount = 0;
    int skippedCount = 0;

    friend bool operator==(const PasswordCSVImportResult&,
                           const PasswordCSVImportResult&) = default;
};

// How far a running import got: rows handled (stored, already stored or refused) of all.
struct PasswordImportProgress {
    int completedCount = 0;
    int totalCount = 0;

    friend bool operator==(const PasswordImportProgress&, const PasswordImportProgress&) = default;
};

class PasswordCSVTransferError : public std::runtime_error {
public:
    enum class Code { missingHeader, missingRequiredColumns, notUTF8Text, notAWebAddress };

    static PasswordCSVTransferError missingHeader()
    {
        return PasswordCSVTransferError(Code::missingHeader);
    }
    static PasswordCSVTransferError missingRequiredColumns()
    {
        return PasswordCSVTransferError(Code::missingRequiredColumns);
    }
    // Text in another encoding would turn into replacement characters in the origin and
    // user name and into raw bytes in the password, which the keyring refuses.
    static PasswordCSVTransferError notUTF8Text()
    {
        return PasswordCSVTransferError(Code::notUTF8Text);
    }
    // A credential's origin names the web site it is filled on; anything else (a
    // spreadsheet formula, a script address, a bare word) would be stored, listed and
    // exported as it stands.
    static PasswordCSVTransferError notAWebAddress()
    {
        return PasswordCSVTransferError(Code::notAWebAddress);
    }

    Code code() const { return code_; }
    std::string description() const { return what(); }

    friend bool operator==(const PasswordCSVTransferError& a, const PasswordCSVTransferError& b)
    {
        return a.code_ == b.code_;
    }

private:
    explicit PasswordCSVTransferError(Code code);
    Code code_;
};

class PasswordCSVTransferService {
public:
    static constexpr std::string_view defaultFileName = "tavrin-passwords.csv";

    // Reveals one credential's password; calls its completion once, with the password
    // or the error that ends the export.
    using RevealPassword = std::function<void(const PasswordCredential&, Completion<std::string>)>;

    using Row = std::vector<std::string>;

    struct ImportedRecords {
        std::vector<PasswordCSVRecord> records;
        int skippedCount = 0;

        friend bool operator==(const ImportedRecords&, const ImportedRecords&) = default;
    };

    // Asks for the passwords one after another, in the given order, never two at once;
    // the first failure ends the export with that error and no later password is asked
    // for. `completion` receives the whole text, every line ending with LF. It runs on
    // the context where the last reveal completed (the main context for an empty list).
    void exportCSV(std::vector<PasswordCredential> credentials, RevealPassword revealPassword,
                   Completion<std::string> completion) const;

    // The records in row order and the number of data rows skipped for an empty value or
    // an origin that is no web address.
    // Throws PasswordCSVTransferError, notUTF8Text before anything is read.
    ImportedRecords importRecords(std::string_view text) const;

    // The origin of a web address in normalizedOrigin's form ("https://host[:port]"), or
    // nothing for text that names no web site: a scheme other than http and https
    // ("javascript:", "data:", a formula such as "=HYPERLINK(...)"), no host, white space
    // or other characters no host has, user information, a bare word. A host written
    // without a scheme needs a dot (or is localhost or an IP address).
    static std::optional<std::string> webOrigin(std::string_view text);

    // The steps, public for their tests.
    static std::string encodeRow(const Row& row);
    static std::vector<Row> parseRows(std::string_view text);
    static std::string normalizedHeader(std::string_view name);

private:
    struct ExportRun;
    static void processUnquoted(char character, std::vector<Row>& rows, Row& row,
                                std::string& field);
    static std::optional<std::size_t> firstIndex(const std::map<std::string, std::size_t>& columns,
                                                 std::initializer_list<std::string_view> keys);
    static std::string value(const Row& row, std::size_t index);
};

} // namespace tavrin
