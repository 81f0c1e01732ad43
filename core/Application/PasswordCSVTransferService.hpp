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

class PasswordCSVTransferError : public std::runtime_error {
public:
    enum class Code { missingHeader, missingRequiredColumns, notUTF8Text };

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

    // The records in row order and the number of data rows skipped for an empty value.
    // Throws PasswordCSVTransferError, notUTF8Text before anything is read.
    ImportedRecords importRecords(std::string_view text) const;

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
