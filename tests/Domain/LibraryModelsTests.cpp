/*
 * Checks the download, bookmark and history records: how a download tidies its figures when
 * constructed, how progress and the cancel and retry rules follow from its fields, and how each
 * record is written to and read from JSON. Construction and decoding differ: the constructor
 * corrects out-of-range numbers, while decoding keeps them as written, so the progress methods
 * have to cope with both. The same DateCoding must be used to write and to read a record.
 */
#include "Domain/LibraryModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrin;

namespace {

// The date form used by most JSON tests here. Encoding and decoding have to agree on it, because
// the number alone does not say which epoch it counts from.
constexpr auto agentDates = DateCoding::secondsSinceReferenceDate;

// Dereferences the parse result unchecked, so pass only literals that are known to parse.
URL url(const char* text)
{
    return *URL::parse(text);
}

// Builds a download in which just the state, the byte counts, the source and the resume data vary.
// The finish time, the error message and the transfer rate are left absent, which the sparse JSON
// test below relies on. The half second in the start time is exactly representable in binary, so
// it can survive a round trip unchanged.
DownloadItem download(DownloadState state, std::int64_t received,
                      std::optional<std::int64_t> expected,
                      std::optional<URL> source = std::nullopt,
                      std::optional<ByteBuffer> resume = std::nullopt)
{
    return DownloadItem(UUID(), "file.zip", url("file:///tmp/file.zip"), state,
                        Date::fromSecondsSince1970(1'700'000'000.5), std::nullopt, std::nullopt,
                        received, expected, std::nullopt, std::move(source), std::move(resume));
}

} // namespace

// The constructor turns a negative received count into 0, drops an expected size of zero or less,
// drops a rate that is negative, infinite or not a number, and drops an empty resume buffer. A
// rate of exactly 0.0 is valid and stays.
TEST(DownloadItemTests, ConstructorNormalisesOutOfRangeFigures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::int64_t received;
        std::optional<std::int64_t> expected;
        std::optional<double> rate;
        std::optional<ByteBuffer> resume;
        std::int64_t storedReceived;
        std::optional<std::int64_t> storedExpected;
        std::optional<double> storedRate;
        std::optional<ByteBuffer> storedResume;
    };
    // Each row lists the four inputs and then the four stored values. In the second row, an
    // expected size of 0, a rate of -1.0 and an empty buffer all become absent, while the 7
    // received bytes are kept.
    const Case cases[] = {
        {-5, 200, 10.0, ByteBuffer{1}, 0, 200, 10.0, ByteBuffer{1}},
        {7, 0, -1.0, ByteBuffer{}, 7, std::nullopt, std::nullopt, std::nullopt},
        {7, -1, infinity, std::nullopt, 7, std::nullopt, std::nullopt, std::nullopt},
        {7, 1, nan, std::nullopt, 7, 1, std::nullopt, std::nullopt},
        {7, std::nullopt, 0.0, std::nullopt, 7, std::nullopt, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const DownloadItem item(UUID(), "a", url("file:///tmp/a"), DownloadState::inProgress,
                                Date(), std::nullopt, std::nullopt, c.received, c.expected, c.rate,
                                std::nullopt, c.resume);
        EXPECT_EQ(item.bytesReceived, c.storedReceived);
        EXPECT_EQ(item.bytesExpected, c.storedExpected);
        EXPECT_EQ(item.estimatedBytesPerSecond, c.storedRate);
        EXPECT_EQ(item.resumeData, c.storedResume);
    }
}

// The fraction is received divided by expected, capped at 1.0, and the percentage is rounded to a
// whole number. Without an expected size both are absent rather than zero, so a caller can tell
// unknown progress from none.
TEST(DownloadItemTests, ProgressIsClampedAndRoundsHalvesAwayFromZero)
{
    struct Case {
        std::int64_t received;
        std::optional<std::int64_t> expected;
        std::optional<double> fraction;
        std::optional<int> percentage;
    };
    // 300 of 200 is capped to 100 percent. 1 of 8 is 12.5 percent and gives 13, and 1 of 200 is
    // 0.5 percent and gives 1; rounding halves to the even neighbour would give 12 and 0. 199 of
    // 200 is 99.5 percent, so 100 can be shown before the last byte has arrived.
    const Case cases[] = {
        {50, std::nullopt, std::nullopt, std::nullopt},
        {50, 200, 0.25, 25},
        {300, 200, 1.0, 100},
        {1, 3, 1.0 / 3.0, 33},
        {2, 3, 2.0 / 3.0, 67},
        {1, 8, 0.125, 13},
        {1, 200, 0.005, 1},
        {199, 200, 0.995, 100},
        {0, 200, 0.0, 0},
    };
    for (const auto& c : cases) {
        const auto item = download(DownloadState::inProgress, c.received, c.expected);
        // Exact comparison of doubles works here because the expected literals and the quotients
        // round to the same nearest double.
        EXPECT_EQ(item.progressFraction(), c.fraction) << c.received << "/" << c.expected.value_or(0);
        EXPECT_EQ(item.progressPercentage(), c.percentage)
            << c.received << "/" << c.expected.value_or(0);
    }
}

// Goes through JSON because the constructor would already have corrected these figures. The
// progress methods therefore need guards of their own.
TEST(DownloadItemTests, DecodedOutOfRangeFiguresGiveNoDivisionByZeroAndNoNegativeProgress)
{
    auto json = toJSON(download(DownloadState::inProgress, 0, 200), agentDates);
    json["bytesReceived"] = -10;
    // -10 of 200 would be a fraction of -0.05 and is raised to 0.0.
    EXPECT_EQ(downloadItemFromJSON(json, agentDates).progressFraction(), 0.0);

    json["bytesExpected"] = 0;
    const auto decoded = downloadItemFromJSON(json, agentDates);
    // The raw values are kept as decoded, not replaced by 0 or an absent size. A zero expected
    // size then makes both progress results absent, so no division takes place.
    EXPECT_EQ(decoded.bytesExpected, 0);
    EXPECT_EQ(decoded.bytesReceived, -10);
    EXPECT_EQ(decoded.progressFraction(), std::nullopt);
    EXPECT_EQ(decoded.progressPercentage(), std::nullopt);
}

// Only a running download can be cancelled. A retry needs a failed or cancelled state together
// with either a source address or resume data.
TEST(DownloadItemTests, CancelAndRetryFollowStateAndWhatARetryNeeds)
{
    const auto source = url("https://example.com/file.zip");
    struct Case {
        DownloadState state;
        std::optional<URL> source;
        std::optional<ByteBuffer> resume;
        bool canCancel;
        bool canRetry;
    };
    // Rows three and four show that one of the two sources is enough. The last row passes an empty
    // buffer, which the constructor drops, so nothing is left to retry from.
    const Case cases[] = {
        {DownloadState::inProgress, source, ByteBuffer{1}, true, false},
        {DownloadState::finished, source, ByteBuffer{1}, false, false},
        {DownloadState::failed, std::nullopt, ByteBuffer{1}, false, true},
        {DownloadState::cancelled, source, std::nullopt, false, true},
        {DownloadState::failed, std::nullopt, std::nullopt, false, false},
        {DownloadState::cancelled, std::nullopt, ByteBuffer{}, false, false},
    };
    for (const auto& c : cases) {
        const auto item = download(c.state, 0, std::nullopt, c.source, c.resume);
        EXPECT_EQ(item.canCancel(), c.canCancel) << rawValue(c.state);
        EXPECT_EQ(item.canRetry(), c.canRetry) << rawValue(c.state);
    }
}

TEST(DownloadItemTests, JSONRoundTripsEveryFieldAndOmitsAbsentOnes)
{
    // Every optional field is filled, the date fractions are exact in binary, and the resume bytes
    // include 0 and 255, so text handling that stopped at a zero byte would be noticed. Add any
    // new field here, or its round trip goes unchecked.
    DownloadItem full(UUID(), "report.pdf", url("file:///home/u/Downloads/report.pdf"),
                      DownloadState::failed, Date::fromSecondsSince1970(1'700'000'000.25),
                      Date::fromSecondsSince1970(1'700'000'100.75), "Network lost", 512, 1024, 64.5,
                      url("https://example.com/report.pdf"), ByteBuffer{0, 1, 2, 255, 0});
    for (auto coding : {DateCoding::secondsSinceReferenceDate, DateCoding::secondsSince1970}) {
        EXPECT_EQ(downloadItemFromJSON(toJSON(full, coding), coding), full);
    }

    const auto sparse = download(DownloadState::inProgress, 0, std::nullopt);
    const auto json = toJSON(sparse, agentDates);
    // Absent optionals leave their key out altogether; they are not written as null.
    for (const char* key : {"finishedAt", "errorMessage", "bytesExpected",
                            "estimatedBytesPerSecond", "sourceURL", "resumeData"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(json.at("state"), "inProgress");
    EXPECT_EQ(json.at("id"), sparse.id.uuidString());
    EXPECT_EQ(downloadItemFromJSON(json, agentDates), sparse);
}

TEST(DownloadItemTests, DecodingFailsOnBadStateMissingKeyOrCorruptData)
{
    // Each broken object below is a copy of this one with a single defect, so no other field can
    // be the cause of the exception.
    const auto good = toJSON(download(DownloadState::inProgress, 0, std::nullopt), agentDates);
    auto paused = good;
    paused["state"] = "paused";
    auto missing = good;
    missing.erase("bytesReceived");
    auto nullRequired = good;
    // Null counts as missing for a required key, whereas the optional finishedAt further down
    // accepts it.
    nullRequired["filename"] = nullptr;
    auto corrupt = good;
    corrupt["resumeData"] = "not base64!";
    for (const auto& json : {paused, missing, nullRequired, corrupt}) {
        EXPECT_THROW(downloadItemFromJSON(json, agentDates), JSONDecodingError) << json.dump();
    }
    // A null optional reads as absent and an unknown key is ignored, so data carrying extra keys
    // still decodes.
    auto nullOptional = good;
    nullOptional["finishedAt"] = nullptr;
    nullOptional["unknown"] = 1;
    EXPECT_EQ(downloadItemFromJSON(nullOptional, agentDates).finishedAt, std::nullopt);
}

TEST(DownloadStateTests, RawValuesAreTheCaseNames)
{
    for (auto state : {DownloadState::inProgress, DownloadState::finished, DownloadState::failed,
                       DownloadState::cancelled}) {
        EXPECT_EQ(downloadStateFromRawValue(rawValue(state)), state);
    }
    // The loop above would pass with any consistent spelling. This literal pins the stored text
    // itself, so renaming the string breaks the test.
    EXPECT_EQ(rawValue(DownloadState::inProgress), "inProgress");
    EXPECT_EQ(downloadStateFromJSON(toJSON(DownloadState::cancelled)), DownloadState::cancelled);
    EXPECT_EQ(downloadStateFromRawValue("Finished"), std::nullopt);
}

TEST(BookmarkRecordTests, FolderIsOmittedWhenAbsentAndNullReadsAsAbsent)
{
    // Designated initialisers have to follow the declaration order of the members, so reordering
    // the struct means reordering this list.
    const BookmarkRecord bookmark{.id = 7,
                                  .url = url("https://example.com/"),
                                  .title = "Example",
                                  .folder = std::nullopt,
                                  .createdAt = Date::fromSecondsSince1970(10.5),
                                  .updatedAt = Date::fromSecondsSince1970(20.25)};
    auto json = toJSON(bookmark, agentDates);
    EXPECT_FALSE(json.contains("folder"));
    EXPECT_EQ(bookmarkRecordFromJSON(json, agentDates), bookmark);

    // An explicit null is accepted on reading although the encoder leaves the key out.
    json["folder"] = nullptr;
    EXPECT_EQ(bookmarkRecordFromJSON(json, agentDates).folder, std::nullopt);
    json["folder"] = "Work";
    EXPECT_EQ(bookmarkRecordFromJSON(json, agentDates).folder, "Work");
    // The identifier must be a JSON number; the string "7" is refused, not converted.
    json["id"] = "7";
    EXPECT_THROW(bookmarkRecordFromJSON(json, agentDates), JSONDecodingError);
}

// The size check and the loop work together: five keys are written, and removing any of the five
// named ones makes decoding fail, so the record has no optional key and no extra one.
TEST(HistoryRecordTests, JSONHasExactlyFiveRequiredKeys)
{
    const HistoryRecord record{.id = 42,
                               .url = url("https://example.com/a?b=c"),
                               .title = "A",
                               .lastVisited = Date::fromSecondsSince1970(1'600'000'000.5),
                               .visitCount = 3};
    const auto json = toJSON(record, agentDates);
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(historyRecordFromJSON(json, agentDates), record);
    for (const char* key : {"id", "url", "title", "lastVisited", "visitCount"}) {
        auto incomplete = json;
        incomplete.erase(key);
        EXPECT_THROW(historyRecordFromJSON(incomplete, agentDates), JSONDecodingError) << key;
    }
}
