#pragma once

// The bookkeeping of a tab's downloads, apart from the engine that runs them. The engine
// adapter feeds it what WebKit reports (keyed by the download object) and passes on the
// events it returns; every rule of naming, identity, speed and ending lives here.
//
// One download passes through: announced (its source known); started (identity, start
// time, a reserved destination, cancellable); then exactly one of finished, failed or
// cancelled, after which nothing of it is kept and its destination is released. A
// download that fails before its destination is decided has no identity and ends
// without any event. A retry is a new download object that enters at "started" under
// the identity of the record it retries.

#include "Application/DownloadDestinations.hpp"
#include "Application/DownloadEvent.hpp"
#include "Domain/LibraryModels.hpp"
#include "Support/Date.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

class DownloadTracker {
public:
    // The identity of the engine's download object (its address).
    using Key = std::uintptr_t;
    using Clock = std::function<Date()>;
    using FolderProvider = std::function<std::filesystem::path()>;

    // The engine's counters as it reports them; a negative count reads as 0 and an
    // expected size below 1 as unknown.
    struct Counters {
        std::int64_t bytesReceived = 0;
        std::optional<std::int64_t> bytesExpected;
        // The length the server gave a compressed body: the bytes on the wire, not the
        // file's. A file far smaller than that cannot be the whole body decoded.
        std::optional<std::int64_t> encodedLength;
    };
    struct Snapshot {
        std::int64_t bytesReceived = 0;
        std::optional<std::int64_t> bytesExpected;
        // The average since the start, once more than half a second has passed.
        std::optional<double> estimatedBytesPerSecond;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    struct DestinationDecision {
        std::filesystem::path destination; // hand this to the engine after the events
        std::vector<DownloadEvent> events; // started, then the first progress
    };

    explicit DownloadTracker(
        DownloadDestinationReservations& reservations = DownloadDestinationReservations::shared(),
        FolderProvider downloadsFolder = &DownloadDestinations::downloadsDirectory,
        Clock clock = &Date::now);
    // Releases the destinations of downloads still tracked, except those handed off.
    ~DownloadTracker();
    DownloadTracker(const DownloadTracker&) = delete;
    DownloadTracker& operator=(const DownloadTracker&) = delete;

    // A navigation became a download: remember where it came from (none forgets it).
    void announce(Key key, std::optional<URL> sourceURL);
    // A retry's new download object: the item's identity, its source and the item's old
    // file when it is gone (else the next free name beside it), started now.
    void prepareRetry(Key key, const DownloadItem& item);

    // The engine asks where to write. The identity and destination of a retry are kept;
    // any other download gets a new identity and a reserved free name in the Downloads
    // folder. The expected length is the file's size unless the counters say that the
    // body comes compressed.
    DestinationDecision decideDestination(Key key, std::string_view suggestedFilename,
                                          std::optional<std::int64_t> expectedContentLength,
                                          const std::optional<URL>& responseURL, Counters counters);

    std::optional<DownloadEvent> progress(Key key, Counters counters);
    // A finish with fewer or more bytes than a known expected length (or a decoded file
    // far smaller than its compressed length) is a failure with `interruptedMessage`: the
    // file is not what the server promised. A whole body is then given its final name by
    // `complete` (the error's text when it could not be): only after that is it finished.
    using Completion = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    std::optional<DownloadEvent> finish(Key key, Counters counters,
                                        const Completion& complete = {});
    static constexpr std::string_view interruptedMessage = "Download interrupted";
    // Whether the counters of an ended transfer show the whole body.
    static bool isWholeBody(const Counters& counters);
    // A failure of a download whose cancellation was asked for, or that the engine
    // reports as cancelled, ends as `cancelled`.
    std::optional<DownloadEvent> fail(Key key, std::string message, bool engineCancelled,
                                      Counters counters);

    // The active download with that identity, marked as being cancelled; none when this
    // tracker has no such download.
    std::optional<Key> beginCancel(const UUID& id);
    // After the engine was asked to cancel: reports `cancelled` unless the download has
    // already ended (the failure path reported the cancellation first).
    std::optional<DownloadEvent> completeCancel(Key key, const UUID& id,
                                                std::optional<Counters> counters);

    // Stops tracking a download whose owner goes away while it runs; the caller takes
    // over its destination's reservation (returned) and releases it when the download ends.
    std::optional<std::filesystem::path> handOff(Key key);

    bool isTracking(Key key) const { return records_.contains(key); }
    std::optional<UUID> identity(Key key) const;
    std::optional<Key> activeDownload(const UUID& id) const;
    std::optional<std::filesystem::path> destination(Key key) const;
    std::vector<Key> trackedKeys() const;

    Snapshot snapshot(Key key, Counters counters) const;

private:
    struct Record {
        std::optional<UUID> id;
        std::optional<Date> startedAt;
        std::optional<URL> sourceURL;
        std::optional<std::filesystem::path> destination;
        bool cancelRequested = false;
    };

    // Forgets everything of the download and releases its destination.
    void clear(Key key);

    DownloadDestinationReservations& reservations_;
    FolderProvider downloadsFolder_;
    Clock clock_;
    std::unordered_map<Key, Record> records_;
    std::unordered_map<UUID, Key> active_;
};

} // namespace tavrin
