/*
 * Drives a DownloadTracker through the calls a download engine makes and checks the events it
 * returns. A download goes by a key: announcing it stores its source address, deciding its
 * destination reserves a file name and returns Started followed by Progress, and its end returns a
 * closing event and frees the name. Code outside the tracker knows a started download by the UUID
 * in its events, and a cancellation begins from that UUID. The reservations live outside the
 * tracker, so two trackers can avoid each other's names. Time comes from a clock the tests move by
 * hand, which makes speeds exact.
 */
#include "Application/DownloadTracker.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

URL url(const char* text)
{
    // The result is dereferenced unchecked, so the text must be an address that parses.
    return *URL::parse(text);
}

// A tracker over its own reservations, a temporary Downloads folder and a clock the test moves.
struct DownloadTrackerTests : ::testing::Test {
    tavrin::testing::TemporaryDirectory downloads;
    // Declared before the tracker, which keeps a reference to it: members are destroyed in reverse
    // order, so the tracker can still release its names here when a test ends.
    DownloadDestinationReservations reservations;
    Date now = Date::fromSecondsSince1970(1000);
    // Both callbacks read the fixture when they are called, so a test that assigns `now` changes
    // what the tracker sees next without telling it.
    DownloadTracker tracker{reservations, [this] { return downloads.path(); },
                            [this] { return now; }};

    static const DownloadEvent::Started& started(const DownloadEvent& event)
    {
        // std::get throws if the event is of another kind, which fails the test instead of reading
        // wrong fields. The reference points into the event, so the event must outlive it.
        return std::get<DownloadEvent::Started>(event.value);
    }
};

constexpr DownloadTracker::Key firstDownload = 0x1000;
constexpr DownloadTracker::Key secondDownload = 0x2000;

TEST_F(DownloadTrackerTests, ADecidedDestinationReportsStartedThenAFirstProgressWithoutSpeed)
{
    tracker.announce(firstDownload, url("http://127.0.0.1/files/report.pdf"));
    // The response address differs from the announced one on purpose, so that the source check
    // below can tell which of them was used.
    const auto decision =
        tracker.decideDestination(firstDownload, "report.pdf", 2048, url("http://127.0.0.1/other"),
                                  {.bytesReceived = 0, .bytesExpected = 2048});

    EXPECT_EQ(decision.destination, downloads / "report.pdf");
    // An assertion that stops the test, because the lines below index both events and would read
    // past the end of a shorter list.
    ASSERT_EQ(decision.events.size(), 2u);
    const auto& start = started(decision.events[0]);
    EXPECT_EQ(start.filename, "report.pdf");
    EXPECT_EQ(start.destination, URL::fileURL(downloads / "report.pdf"));
    EXPECT_EQ(start.bytesExpected, 2048);
    EXPECT_EQ(start.sourceURL,
              url("http://127.0.0.1/files/report.pdf")); // the announced source wins
    // The clock has not moved since the start, so there is no time to divide by and the speed is
    // absent rather than zero.
    EXPECT_EQ(decision.events[1],
              (DownloadEvent{DownloadEvent::Progress{.id = start.id,
                                                     .bytesReceived = 0,
                                                     .bytesExpected = 2048,
                                                     .estimatedBytesPerSecond = std::nullopt}}));
    // The way back from the UUID to the key, which a caller holding just the events needs in order
    // to reach the engine's download.
    EXPECT_EQ(tracker.activeDownload(start.id), firstDownload);
    EXPECT_TRUE(reservations.isReserved(downloads / "report.pdf"));
}

TEST_F(DownloadTrackerTests, WithoutAnAnnouncedSourceTheResponseAddressIsTheSource)
{
    // No announcement comes first here: deciding a destination is enough for the tracker to take
    // up a key.
    const auto decision =
        tracker.decideDestination(firstDownload, "a.bin", std::nullopt, url("http://h/a.bin"), {});
    EXPECT_EQ(started(decision.events[0]).sourceURL, url("http://h/a.bin"));
}

TEST_F(DownloadTrackerTests, UnknownSizesAreReportedAsAbsent)
{
    struct Case {
        std::optional<std::int64_t> contentLength;
        std::optional<std::int64_t> progressTotal;
        // A compressed body's length counts the bytes on the wire, not the file's.
        std::optional<std::int64_t> encodedLength = std::nullopt;
    };
    // Zero, negative and absent lengths all come out as absent. In the last row the content length
    // of 2406 equals the encoded length, so it measures the compressed body and cannot be promised
    // as the file's size.
    const Case cases[] = {
        {0, 0}, {-1, -1}, {std::nullopt, std::nullopt}, {2406, std::nullopt, 2406}};
    // A new key for each row, since none of these downloads is ended before the next begins. It
    // also names the failing row, from 1 to 4.
    DownloadTracker::Key key = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(key);
        const auto decision = tracker.decideDestination(key, "f", c.contentLength, std::nullopt,
                                                        {.bytesReceived = -5,
                                                         .bytesExpected = c.progressTotal,
                                                         .encodedLength = c.encodedLength});
        EXPECT_EQ(started(decision.events[0]).bytesExpected, std::nullopt);
        const auto& first = std::get<DownloadEvent::Progress>(decision.events[1].value);
        EXPECT_EQ(first.bytesExpected, std::nullopt);
        // The count of -5 passed in is raised to 0, so a listener does not see a negative amount.
        EXPECT_EQ(first.bytesReceived, 0);
        ++key;
    }
}

TEST_F(DownloadTrackerTests, SpeedIsTheAverageSinceTheStartOnceHalfASecondHasPassed)
{
    const auto decision = tracker.decideDestination(firstDownload, "f.bin", 1000, std::nullopt, {});
    const UUID id = started(decision.events[0]).id;

    // Exactly half a second after the start is still too early: the speed stays absent although
    // 100 bytes have arrived.
    now = now.addingSeconds(0.5);
    EXPECT_EQ(tracker.progress(firstDownload, {.bytesReceived = 100, .bytesExpected = 1000}),
              (DownloadEvent{DownloadEvent::Progress{.id = id,
                                                     .bytesReceived = 100,
                                                     .bytesExpected = 1000,
                                                     .estimatedBytesPerSecond = std::nullopt}}));
    // Now 0.5 + 1.5 = 2 seconds since the start, and 600 bytes / 2 s = 300. A speed measured from
    // the previous report would be 500 / 1.5, about 333, so the expected value tells the two
    // apart.
    now = now.addingSeconds(1.5);
    EXPECT_EQ(tracker.progress(firstDownload, {.bytesReceived = 600, .bytesExpected = 1000}),
              (DownloadEvent{DownloadEvent::Progress{.id = id,
                                                     .bytesReceived = 600,
                                                     .bytesExpected = 1000,
                                                     .estimatedBytesPerSecond = 300.0}}));
}

TEST_F(DownloadTrackerTests, ProgressBeforeTheDestinationIsDecidedReportsNothing)
{
    // An announced download has not been reported as started, so a progress event would carry an
    // identity that no listener has met.
    tracker.announce(firstDownload, url("http://h/x"));
    EXPECT_EQ(tracker.progress(firstDownload, {.bytesReceived = 10}), std::nullopt);
}

TEST_F(DownloadTrackerTests, FinishingReportsTheCountsAndForgetsTheDownload)
{
    const auto decision = tracker.decideDestination(firstDownload, "f.bin", 10, std::nullopt, {});
    const UUID id = started(decision.events[0]).id;

    EXPECT_EQ(tracker.finish(firstDownload, {.bytesReceived = 10, .bytesExpected = 10}),
              (DownloadEvent{
                  DownloadEvent::Finished{.id = id, .bytesReceived = 10, .bytesExpected = 10}}));
    // The end has to clear three things: the key, the way from the UUID to the key, and the
    // reserved name. A name left behind would push later downloads of the same file to a numbered
    // name.
    EXPECT_FALSE(tracker.isTracking(firstDownload));
    EXPECT_EQ(tracker.activeDownload(id), std::nullopt);
    EXPECT_FALSE(reservations.isReserved(downloads / "f.bin"));
    // The engine reports "finished" after a failure too: the second end says nothing.
    EXPECT_EQ(tracker.finish(firstDownload, {}), std::nullopt);
}

TEST_F(DownloadTrackerTests, AFinishShortOfTheExpectedLengthIsAnInterruptedFailure)
{
    struct Case {
        const char* name;
        DownloadTracker::Counters counters;
        bool finished;
    };
    // With an expected length above zero the received count must equal it, so one byte too many
    // fails like a cut. Without one, the encoded length serves as a rough lower bound: 74993 of
    // 300113 fails, while 300000 passes although it is 113 short, and 900000 passes because
    // unpacked data may be larger than what was sent.
    const Case cases[] = {
        {"cut off by the server", {.bytesReceived = 51200, .bytesExpected = 614400}, false},
        {"more than promised", {.bytesReceived = 614401, .bytesExpected = 614400}, false},
        {"all that was promised", {.bytesReceived = 614400, .bytesExpected = 614400}, true},
        {"no length was promised", {.bytesReceived = 51200, .bytesExpected = std::nullopt}, true},
        {"a length of zero means none", {.bytesReceived = 51200, .bytesExpected = 0}, true},
        {"a gzip body cut at a quarter",
         {.bytesReceived = 74993, .bytesExpected = std::nullopt, .encodedLength = 300113},
         false},
        {"a gzip body of a file that does not compress",
         {.bytesReceived = 300000, .bytesExpected = std::nullopt, .encodedLength = 300113},
         true},
        {"a gzip body of a file that compresses",
         {.bytesReceived = 900000, .bytesExpected = std::nullopt, .encodedLength = 300113},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row reuses the same key and name, which works because the finish in the row before
        // has forgotten the one and released the other.
        tracker.announce(firstDownload, url("http://h/big.bin"));
        // No length is given here, so the outcome depends on the counters passed to finish.
        const auto decision = tracker.decideDestination(firstDownload, "big.bin", std::nullopt, std::nullopt, {});
        const UUID id = started(decision.events[0]).id;

        const auto event = tracker.finish(firstDownload, c.counters);
        // Checked before the event is dereferenced below.
        ASSERT_TRUE(event);
        if (c.finished) {
            EXPECT_TRUE(std::holds_alternative<DownloadEvent::Finished>(event->value));
        } else {
            ASSERT_TRUE(std::holds_alternative<DownloadEvent::Failed>(event->value));
            const auto& failed = std::get<DownloadEvent::Failed>(event->value);
            EXPECT_EQ(failed.id, id);
            EXPECT_EQ(failed.message, "Download interrupted");
            EXPECT_EQ(failed.bytesReceived, c.counters.bytesReceived);
            EXPECT_EQ(failed.bytesExpected, c.counters.bytesExpected);
            EXPECT_EQ(failed.sourceURL, url("http://h/big.bin")) << "it can be retried";
        }
        EXPECT_FALSE(tracker.isTracking(firstDownload));
        EXPECT_FALSE(reservations.isReserved(decision.destination));
    }
}

TEST_F(DownloadTrackerTests, OnlyAWholeBodyIsGivenItsFinalNameAndAFailedRenameIsAFailure)
{
    // Records the paths the completion callback is called with, so that both a missing call and a
    // repeated one show.
    std::vector<std::filesystem::path> completed;
    // Can be called again after each finish below, because finishing ends the download and makes
    // "a.bin" available again.
    const auto decide = [&] {
        tracker.announce(firstDownload, url("http://h/a.bin"));
        return tracker.decideDestination(firstDownload, "a.bin", std::nullopt, std::nullopt, {});
    };

    auto decision = decide();
    // 5 of 10 bytes: the length check comes before the callback, so a cut body fails without the
    // callback being run.
    const auto cut = tracker.finish(firstDownload, {.bytesReceived = 5, .bytesExpected = 10},
                                    [&](const std::filesystem::path& path) {
                                        completed.push_back(path);
                                        // An empty optional tells the tracker that the file was
                                        // saved; a text tells it why it was not.
                                        return std::optional<std::string>();
                                    });
    ASSERT_TRUE(cut && std::holds_alternative<DownloadEvent::Failed>(cut->value));
    EXPECT_TRUE(completed.empty()) << "a cut body never takes the final name";

    decision = decide();
    const auto whole = tracker.finish(firstDownload, {.bytesReceived = 10, .bytesExpected = 10},
                                      [&](const std::filesystem::path& path) {
                                          completed.push_back(path);
                                          return std::optional<std::string>();
                                      });
    ASSERT_TRUE(whole && std::holds_alternative<DownloadEvent::Finished>(whole->value));
    // Comparing the whole list proves one call, made with the destination that was decided.
    EXPECT_EQ(completed, std::vector{decision.destination});

    decision = decide();
    // Read before finish, which makes the tracker forget the download.
    const UUID id = started(decision.events[0]).id;
    // The counts are complete, yet the text returned by the callback turns the end into a failure
    // and becomes its message. The source goes along, so the download can be retried.
    const auto refused = tracker.finish(
        firstDownload, {.bytesReceived = 10, .bytesExpected = 10},
        [](const std::filesystem::path&) { return std::optional<std::string>("Could not save"); });
    ASSERT_TRUE(refused && std::holds_alternative<DownloadEvent::Failed>(refused->value));
    EXPECT_EQ(std::get<DownloadEvent::Failed>(refused->value).id, id);
    EXPECT_EQ(std::get<DownloadEvent::Failed>(refused->value).message, "Could not save");
    EXPECT_EQ(std::get<DownloadEvent::Failed>(refused->value).sourceURL, url("http://h/a.bin"));
    EXPECT_FALSE(reservations.isReserved(decision.destination));
}

TEST_F(DownloadTrackerTests, AFailureReportsTheMessageAndSourceAndReleasesTheName)
{
    tracker.announce(firstDownload, url("http://h/missing.zip"));
    // started() returns a reference into a temporary decision. Copying the UUID within the same
    // statement is what keeps it valid afterwards.
    const UUID id =
        started(
            tracker.decideDestination(firstDownload, "missing.zip", std::nullopt, std::nullopt, {})
                .events[0])
            .id;

    // The false says that the engine does not call this end a cancellation. The counts come from
    // the counters passed with the failure, so the expected length is absent here.
    EXPECT_EQ(tracker.fail(firstDownload, "Not Found", false, {.bytesReceived = 3}),
              (DownloadEvent{DownloadEvent::Failed{.id = id,
                                                   .message = "Not Found",
                                                   .bytesReceived = 3,
                                                   .bytesExpected = std::nullopt,
                                                   .sourceURL = url("http://h/missing.zip"),
                                                   .resumeData = {}}}));
    EXPECT_FALSE(reservations.isReserved(downloads / "missing.zip"));
}

TEST_F(DownloadTrackerTests, AFailureBeforeTheDestinationEndsWithoutAnEvent)
{
    tracker.announce(firstDownload, url("http://h/x"));
    // No Started event went out, so there is no identity to report a failure under, but the key
    // must still be forgotten.
    EXPECT_EQ(tracker.fail(firstDownload, "refused", false, {}), std::nullopt);
    EXPECT_FALSE(tracker.isTracking(firstDownload));
}

TEST_F(DownloadTrackerTests, ACancelledDownloadIsReportedCancelledOnceWhicheverPathComesFirst)
{
    for (const bool failureFirst : {true, false}) {
        const UUID id =
            started(
                tracker.decideDestination(firstDownload, "c.bin", 100, std::nullopt, {}).events[0])
                .id;
        // Returns the key, with which the caller can stop the engine's download, and marks the
        // download, so that whatever end comes next is reported as a cancellation.
        ASSERT_EQ(tracker.beginCancel(id), firstDownload);
        const DownloadEvent cancelled{DownloadEvent::Cancelled{
            .id = id, .bytesReceived = 40, .bytesExpected = 100, .resumeData = {}}};
        if (failureFirst) {
            // The engine may report the interruption as an ordinary error.
            EXPECT_EQ(tracker.fail(firstDownload, "Connection lost", false,
                                   {.bytesReceived = 40, .bytesExpected = 100}),
                      cancelled);
            // The failure has already ended the download, so the late completion finds nothing and
            // its empty counters are not reported.
            EXPECT_EQ(tracker.completeCancel(firstDownload, id, DownloadTracker::Counters{}),
                      std::nullopt);
        } else {
            EXPECT_EQ(tracker.completeCancel(
                          firstDownload, id,
                          DownloadTracker::Counters{.bytesReceived = 40, .bytesExpected = 100}),
                      cancelled);
            // The reverse order: the completion reported the cancellation, so the engine's late
            // error is dropped.
            EXPECT_EQ(tracker.fail(firstDownload, "cancelled", true, {}), std::nullopt);
        }
        EXPECT_EQ(tracker.beginCancel(id), std::nullopt)
            << "an ended download cannot be cancelled again";
    }
}

TEST_F(DownloadTrackerTests, AnEngineCancellationIsNeverAFailure)
{
    const UUID id =
        started(tracker.decideDestination(firstDownload, "c.bin", std::nullopt, std::nullopt, {})
                    .events[0])
            .id;
    // beginCancel was not called here: the engine's own flag, the true argument, is enough to make
    // this a cancellation.
    const auto event = tracker.fail(firstDownload, "cancelled", true, {.bytesReceived = 1});
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<DownloadEvent::Cancelled>(event->value));
    EXPECT_EQ(event->id(), id);
}

TEST_F(DownloadTrackerTests, CancellingAnUnknownIdentityFindsNothing)
{
    EXPECT_EQ(tracker.beginCancel(UUID()), std::nullopt);
}

TEST_F(DownloadTrackerTests, TwoDownloadsWithTheSameNameNeverShareAFile)
{
    const auto first =
        tracker.decideDestination(firstDownload, "same.txt", std::nullopt, std::nullopt, {});
    // A second tracker over the same reservations. No file is written, so the number in its name
    // can come just from the first tracker's reservation.
    DownloadTracker otherTab{reservations, [this] { return downloads.path(); },
                             [this] { return now; }};
    const auto second =
        otherTab.decideDestination(secondDownload, "same.txt", std::nullopt, std::nullopt, {});
    EXPECT_EQ(first.destination, downloads / "same.txt");
    EXPECT_EQ(second.destination, downloads / "same (1).txt");
}

TEST_F(DownloadTrackerTests, ARetryStartsAgainUnderTheItemsIdentityBesideItsOldFile)
{
    // The old file still exists, so the retry has to take the next free name instead of
    // overwriting it.
    tavrin::testing::writeFile(downloads / "report.pdf", "partial");
    const DownloadItem item(UUID(), "report.pdf", URL::fileURL(downloads / "report.pdf"),
                            DownloadState::failed, Date::fromSecondsSince1970(1), std::nullopt,
                            "lost", 7, 100, std::nullopt, url("http://h/report.pdf"), std::nullopt);

    // Ties the item's UUID to the new key before a destination is known, so the retry can already
    // be found, and cancelled, by its old identity.
    tracker.prepareRetry(secondDownload, item);
    EXPECT_EQ(tracker.activeDownload(item.id), secondDownload);
    // The name suggested by the server and the mirror's address both lose to the item's own name
    // and source.
    const auto decision = tracker.decideDestination(secondDownload, "renamed-by-server.pdf", 100,
                                                    url("http://mirror/report.pdf"), {});
    EXPECT_EQ(decision.destination, downloads / "report (1).pdf");
    const auto& start = started(decision.events[0]);
    EXPECT_EQ(start.id, item.id);
    EXPECT_EQ(start.filename, "report (1).pdf");
    EXPECT_EQ(start.sourceURL, url("http://h/report.pdf"));
}

TEST_F(DownloadTrackerTests, AHandedOffDownloadKeepsItsReservationForTheNewHolder)
{
    const auto decision =
        tracker.decideDestination(firstDownload, "kept.bin", std::nullopt, std::nullopt, {});
    // The tracker lets go of the download but not of its name. Whoever takes the returned path
    // must release it, or the name stays taken.
    EXPECT_EQ(tracker.handOff(firstDownload), downloads / "kept.bin");
    EXPECT_FALSE(tracker.isTracking(firstDownload));
    EXPECT_TRUE(reservations.isReserved(downloads / "kept.bin"));
}

TEST_F(DownloadTrackerTests, DestroyingTheTrackerReleasesTheNamesItHeld)
{
    {
        // The download is still running when the scope ends, so the destructor is what has to
        // release the name.
        DownloadTracker closingTab{reservations, [this] { return downloads.path(); }};
        closingTab.decideDestination(1, "held.bin", std::nullopt, std::nullopt, {});
        EXPECT_TRUE(reservations.isReserved(downloads / "held.bin"));
    }
    EXPECT_FALSE(reservations.isReserved(downloads / "held.bin"));
}

} // namespace
