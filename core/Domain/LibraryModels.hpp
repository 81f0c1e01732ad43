#pragma once

// The records the browser's library keeps: bookmarks, downloads and visited pages.
// Plain values; the library database turns them into table rows and back.

#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct BookmarkRecord {
    std::int64_t id = 0;
    URL url;
    std::string title;
    std::optional<std::string> folder;
    Date createdAt;
    Date updatedAt;

    friend bool operator==(const BookmarkRecord&, const BookmarkRecord&) = default;
};

enum class DownloadState { inProgress, finished, failed, cancelled };

inline constexpr EnumNames<DownloadState, 4> downloadStateNames{{
    {DownloadState::inProgress, "inProgress"},
    {DownloadState::finished, "finished"},
    {DownloadState::failed, "failed"},
    {DownloadState::cancelled, "cancelled"},
}};

inline std::string_view rawValue(DownloadState state)
{
    return enumName(state, downloadStateNames);
}
inline std::optional<DownloadState> downloadStateFromRawValue(std::string_view text)
{
    return enumValue(text, downloadStateNames);
}
Json toJSON(DownloadState state);
DownloadState downloadStateFromJSON(const Json& value);

// Raw bytes of the web engine's resume data.
using ByteBuffer = std::vector<std::uint8_t>;

struct DownloadItem {
    UUID id;
    std::string filename;
    URL destination;
    DownloadState state = DownloadState::inProgress;
    Date startedAt;
    std::optional<Date> finishedAt;
    std::optional<std::string> errorMessage;
    std::int64_t bytesReceived = 0;
    std::optional<std::int64_t> bytesExpected;
    std::optional<double> estimatedBytesPerSecond;
    std::optional<URL> sourceURL;
    std::optional<ByteBuffer> resumeData;

    // Normalises what the web engine reports, so a list or the database never holds a
    // negative count, a zero expected size, a meaningless rate or empty resume data.
    DownloadItem(UUID id, std::string filename, URL destination, DownloadState state,
                 Date startedAt, std::optional<Date> finishedAt,
                 std::optional<std::string> errorMessage, std::int64_t bytesReceived,
                 std::optional<std::int64_t> bytesExpected,
                 std::optional<double> estimatedBytesPerSecond, std::optional<URL> sourceURL,
                 std::optional<ByteBuffer> resumeData);

    // Between 0 and 1; absent without a known expected size.
    std::optional<double> progressFraction() const;
    // 0 to 100, halves rounded away from zero.
    std::optional<int> progressPercentage() const;
    bool canCancel() const { return state == DownloadState::inProgress; }
    bool canRetry() const;

    friend bool operator==(const DownloadItem&, const DownloadItem&) = default;
};

// One visited address as the history store keeps it.
struct HistoryRecord {
    std::int64_t id = 0;
    URL url;
    std::string title;
    Date lastVisited;
    int visitCount = 0;

    friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// JSON codecs, free functions as for every model (see BrowserModels.hpp). Dates go
// through the caller's coding; resume data is base64 text.
Json toJSON(const BookmarkRecord& bookmark, DateCoding dates);
BookmarkRecord bookmarkRecordFromJSON(const Json& value, DateCoding dates);
Json toJSON(const DownloadItem& item, DateCoding dates);
// Takes the values as they are written: the constructor's normalisation is not applied.
DownloadItem downloadItemFromJSON(const Json& value, DateCoding dates);
// Exactly the keys "id", "url", "title", "lastVisited" and "visitCount", all required.
Json toJSON(const HistoryRecord& record, DateCoding dates);
HistoryRecord historyRecordFromJSON(const Json& value, DateCoding dates);

namespace json {
// Bytes as base64 text, the form the other JSON coders of the platform use for data.
Json encodeBytes(const ByteBuffer& bytes);
ByteBuffer asBytes(const Json& value, std::string_view context);
} // namespace json

} // namespace tavrin
