// A password file made by another program, imported as it is. What the reader promises:
// text that is no UTF-8 or has no usable header is refused with its error; rows read
// back as themselves once written; every imported record names a web site, with a user
// name and password that are not empty; a web origin is its own origin.

#include "FuzzCheck.hpp"

#include "Application/PasswordCSVTransferService.hpp"

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);
    const PasswordCSVTransferService service;

    const auto rows = PasswordCSVTransferService::parseRows(text);
    std::string written;
    for (const auto& row : rows) {
        written += PasswordCSVTransferService::encodeRow(row);
        written += '\n';
    }
    FUZZ_CHECK(PasswordCSVTransferService::parseRows(written) == rows);

    try {
        const auto imported = service.importRecords(text);
        FUZZ_CHECK(imported.skippedCount >= 0);
        for (const PasswordCSVRecord& record : imported.records) {
            FUZZ_CHECK(!record.username.empty() && !record.password.empty());
            // Kept as written; the site it is filled on is its web origin.
            const auto origin = PasswordCSVTransferService::webOrigin(record.origin);
            FUZZ_CHECK(origin.has_value());
            FUZZ_CHECK(origin->rfind("http://", 0) == 0 || origin->rfind("https://", 0) == 0);
        }
    } catch (const PasswordCSVTransferError&) {
    }
    if (const auto origin = PasswordCSVTransferService::webOrigin(text)) {
        FUZZ_CHECK(PasswordCSVTransferService::webOrigin(*origin) == origin);
    }
    return 0;
}
