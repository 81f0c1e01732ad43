/*
 * Turns bookmarks, downloads and visited pages into JSON objects and back, and holds the rules a
 * download applies to its own figures. Encoding and decoding mirror each other key by key, with
 * dates going through the coding the caller passes, so both directions must be given the same one.
 * A download has two ways in: its constructor cleans up reported figures, while the JSON decoder
 * calls that constructor with neutral figures and then writes the stored ones over them. The
 * progress and retry methods therefore work from fields that may not have passed the constructor's
 * checks.
 */
#include "Domain/LibraryModels.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrin {

namespace json {

Json encodeBytes(const ByteBuffer& bytes)
{
    // GLib allocates the text, so it is copied into a std::string before being released with
    // g_free.
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string text(encoded);
    g_free(encoded);
    return text;
}

// Checks the text strictly before GLib decodes it: whole groups of four, characters of the
// standard alphabet only, and padding only at the end. Line breaks and the URL variant's "-" and
// "_" are refused. The context only serves to name the value in the error.
ByteBuffer asBytes(const Json& value, std::string_view context)
{
    const std::string text = asString(value, context);
    // GLib's decoder skips what it does not understand; a corrupt value must fail instead.
    const bool wellFormed = text.size() % 4 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
                                return g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=';
                            });
    // At most two "=" may stand at the end. "QQ==" passes: padding is 2, and 2 + 2 is not below 4.
    // "Q===" fails because 1 + 2 is below 4, and "QQ=A" fails because a letter follows the
    // padding.
    const auto padding = text.find('=');
    if (!wellFormed || (padding != std::string::npos &&
                        (padding + 2 < text.size() ||
                         text.find_first_not_of('=', padding) != std::string::npos))) {
        throw JSONDecodingError("Invalid base64 data for " + std::string(context));
    }
    gsize length = 0;
    // c_str() hands over the whole text, as a NUL inside it has already failed the alphabet check.
    // The decoded bytes may contain zeros, so the buffer is built from the returned length.
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    ByteBuffer bytes(decoded, decoded + length);
    g_free(decoded);
    return bytes;
}

} // namespace json

// MARK: - BookmarkRecord

Json toJSON(const BookmarkRecord& bookmark, DateCoding dateCoding)
{
    Json object = {
        {"id", bookmark.id},
        {"url", json::encodeURL(bookmark.url)},
        {"title", bookmark.title},
        {"createdAt", json::encodeDate(bookmark.createdAt, dateCoding)},
        {"updatedAt", json::encodeDate(bookmark.updatedAt, dateCoding)},
    };
    // The folder may be absent, so it is added separately from the fields a bookmark always has.
    json::setOptional(object, "folder", bookmark.folder);
    return object;
}

BookmarkRecord bookmarkRecordFromJSON(const Json& json, DateCoding dateCoding)
{
    // The shape is checked first, before any key is looked up.
    json::requireObject(json, "BookmarkRecord");
    return BookmarkRecord{
        .id = json::requireInteger(json, "id"),
        .url = json::requireURL(json, "url"),
        .title = json::requireString(json, "title"),
        .folder = json::optionalString(json, "folder"),
        .createdAt = json::requireDate(json, "createdAt", dateCoding),
        .updatedAt = json::requireDate(json, "updatedAt", dateCoding),
    };
}

// MARK: - DownloadItem

DownloadItem::DownloadItem(UUID id, std::string filename, URL destination, DownloadState state,
                           Date startedAt, std::optional<Date> finishedAt,
                           std::optional<std::string> errorMessage, std::int64_t bytesReceived,
                           std::optional<std::int64_t> bytesExpected,
                           std::optional<double> estimatedBytesPerSecond,
                           std::optional<URL> sourceURL, std::optional<ByteBuffer> resumeData)
    : id(id), filename(std::move(filename)), destination(std::move(destination)), state(state),
      startedAt(startedAt), finishedAt(finishedAt), errorMessage(std::move(errorMessage)),
      bytesReceived(std::max<std::int64_t>(bytesReceived, 0)), sourceURL(std::move(sourceURL))
{
    // The parameters hide the members of the same name, so this-> is needed to reach the field.
    // The member starts out absent and stays so for 0 or a negative size; 1 is the smallest size
    // kept.
    if (bytesExpected && *bytesExpected >= 1) {
        this->bytesExpected = bytesExpected;
    }
    // Infinity would pass the comparison with zero, hence the separate finiteness test. A rate of
    // exactly 0 is kept.
    if (estimatedBytesPerSecond && std::isfinite(*estimatedBytesPerSecond) &&
        *estimatedBytesPerSecond >= 0) {
        this->estimatedBytesPerSecond = estimatedBytesPerSecond;
    }
    // An empty buffer is left out so that canRetry(), which only asks whether resume data is
    // present, does not count it.
    if (resumeData && !resumeData->empty()) {
        this->resumeData = std::move(resumeData);
    }
}

std::optional<double> DownloadItem::progressFraction() const
{
    // The size is tested again although the constructor drops such values: the field is public and
    // downloadItemFromJSON() fills it unchecked. A stored 0 would otherwise be a division by zero.
    if (!bytesExpected || *bytesExpected < 1) {
        return std::nullopt;
    }
    const double fraction = static_cast<double>(bytesReceived) / static_cast<double>(*bytesExpected);
    // More bytes than expected, such as 150 of 100, give 1.0, and a negative stored count gives
    // 0.0.
    return std::clamp(fraction, 0.0, 1.0);
}

std::optional<int> DownloadItem::progressPercentage() const
{
    const auto fraction = progressFraction();
    if (!fraction) {
        return std::nullopt;
    }
    // 1 of 8 bytes is 12.5 and becomes 13. 255 of 256 bytes already rounds to 100, so 100 does not
    // mean that the download has finished; the state tells that.
    return static_cast<int>(std::lround(*fraction * 100.0));
}

// A retry needs a download that has ended without success and something to start from: resume data
// or the source address. Either one is enough.
bool DownloadItem::canRetry() const
{
    const bool hasEnded = state == DownloadState::failed || state == DownloadState::cancelled;
    return hasEnded && (resumeData.has_value() || sourceURL.has_value());
}

Json toJSON(DownloadState state)
{
    return json::encodeEnum(state, downloadStateNames);
}

DownloadState downloadStateFromJSON(const Json& value)
{
    return json::asEnum(value, downloadStateNames, "DownloadState");
}

Json toJSON(const DownloadItem& item, DateCoding dateCoding)
{
    Json object = {
        {"id", json::encodeUUID(item.id)},
        {"filename", item.filename},
        {"destination", json::encodeURL(item.destination)},
        {"state", toJSON(item.state)},
        {"startedAt", json::encodeDate(item.startedAt, dateCoding)},
        {"bytesReceived", item.bytesReceived},
    };
    // The coding is captured by the lambda because the encoder passed to setOptional receives only
    // the date.
    json::setOptional(object, "finishedAt", item.finishedAt,
                      [dateCoding](const Date& date) { return json::encodeDate(date, dateCoding); });
    json::setOptional(object, "errorMessage", item.errorMessage);
    json::setOptional(object, "bytesExpected", item.bytesExpected);
    json::setOptional(object, "estimatedBytesPerSecond", item.estimatedBytesPerSecond);
    json::setOptional(object, "sourceURL", item.sourceURL, json::encodeURL);
    json::setOptional(object, "resumeData", item.resumeData, json::encodeBytes);
    return object;
}

DownloadItem downloadItemFromJSON(const Json& json, DateCoding dateCoding)
{
    json::requireObject(json, "DownloadItem");
    // C++ leaves the evaluation order of these arguments open, so with several bad keys it is not
    // fixed which one is reported. The 0 and the absent values are placeholders; the real figures
    // are assigned below, past the constructor's checks.
    DownloadItem item(json::requireUUID(json, "id"), json::requireString(json, "filename"),
                      json::requireURL(json, "destination"),
                      json::requireEnum(json, "state", downloadStateNames),
                      json::requireDate(json, "startedAt", dateCoding),
                      json::optionalDate(json, "finishedAt", dateCoding),
                      json::optionalString(json, "errorMessage"), 0, std::nullopt, std::nullopt,
                      json::optionalURL(json, "sourceURL"), std::nullopt);
    // The written figures are kept as they are, even out of the constructor's ranges.
    item.bytesReceived = json::requireInteger(json, "bytesReceived");
    item.bytesExpected = json::optionalInteger(json, "bytesExpected");
    item.estimatedBytesPerSecond = json::optionalDouble(json, "estimatedBytesPerSecond");
    // asBytes() takes a value rather than an object and a key, so the key's presence is tested
    // here.
    if (json::has(json, "resumeData")) {
        item.resumeData = json::asBytes(json.at("resumeData"), "resumeData");
    }
    return item;
}

// MARK: - HistoryRecord

Json toJSON(const HistoryRecord& record, DateCoding dateCoding)
{
    return Json{
        {"id", record.id},
        {"url", json::encodeURL(record.url)},
        {"title", record.title},
        {"lastVisited", json::encodeDate(record.lastVisited, dateCoding)},
        {"visitCount", record.visitCount},
    };
}

HistoryRecord historyRecordFromJSON(const Json& json, DateCoding dateCoding)
{
    json::requireObject(json, "HistoryRecord");
    // The count is read as 64 bits and compared with the 32-bit limits before the cast. 2147483648
    // is thus refused instead of turning into another number.
    const std::int64_t visitCount = json::requireInteger(json, "visitCount");
    if (visitCount < INT32_MIN || visitCount > INT32_MAX) {
        throw JSONDecodingError("Value of \"visitCount\" is out of range");
    }
    return HistoryRecord{
        .id = json::requireInteger(json, "id"),
        .url = json::requireURL(json, "url"),
        .title = json::requireString(json, "title"),
        .lastVisited = json::requireDate(json, "lastVisited", dateCoding),
        .visitCount = static_cast<int>(visitCount),
    };
}

} // namespace tavrin
