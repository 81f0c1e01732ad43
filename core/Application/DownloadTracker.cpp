/*
 * Turns the engine's reports into events by keeping one record per download object in `records_`,
 * with `active_` leading from an identity back to its key. `announce` or `prepareRetry` may fill a
 * record first; `decideDestination` completes it and keeps what it finds there. The ending calls
 * go through `clear`, which drops the record and its index entry and releases the name, so a late
 * report for the same key yields no event. Names are reserved in an object that other trackers may
 * share.
 */
#include "Application/DownloadTracker.hpp"

#include <algorithm>
#include <utility>

namespace tavrin {

// The reservations are held by reference and used again in the destructor, so they must outlive
// the tracker.
DownloadTracker::DownloadTracker(DownloadDestinationReservations& reservations,
                                 FolderProvider downloadsFolder, Clock clock)
    : reservations_(reservations), downloadsFolder_(std::move(downloadsFolder)),
      clock_(std::move(clock))
{
}

DownloadTracker::~DownloadTracker()
{
    // A destination that was handed off has left `records_` by now, so its reservation survives
    // this loop.
    for (const auto& [key, record] : records_) {
        if (record.destination) {
            reservations_.release(*record.destination);
        }
    }
}

void DownloadTracker::announce(Key key, std::optional<URL> sourceURL)
{
    // The subscript creates the record for a new key. It has no identity yet, so `progress` and
    // `fail` return nothing for it.
    records_[key].sourceURL = std::move(sourceURL);
}

void DownloadTracker::prepareRetry(Key key, const DownloadItem& item)
{
    Record& record = records_[key];
    // An earlier reservation must go before the new one is made: it would otherwise count as taken
    // in the search below, and its path would be lost when overwritten.
    if (record.destination) {
        reservations_.release(*record.destination);
    }
    record.id = item.id;
    record.startedAt = clock_();
    record.sourceURL = item.sourceURL;
    record.destination = reservations_.reserveForRetrying(item);
    active_[item.id] = key;
}

DownloadTracker::DestinationDecision
DownloadTracker::decideDestination(Key key, std::string_view suggestedFilename,
                                   std::optional<std::int64_t> expectedContentLength,
                                   const std::optional<URL>& responseURL, Counters counters)
{
    Record& record = records_[key];
    if (!record.id) {
        record.id = UUID();
    }
    const UUID id = *record.id;
    active_[id] = key;
    // Restarting the clock here keeps the wait between `prepareRetry` and this call out of a
    // retry's average speed.
    record.startedAt = clock_();
    // Reserving again would find the retry's own name taken and move on, for example from
    // "report.pdf" to "report (1).pdf".
    if (!record.destination) {
        record.destination = reservations_.reserve(downloadsFolder_(), suggestedFilename);
    }
    // The response's address is a fallback: a source that was announced or came with the retried
    // item wins.
    if (!record.sourceURL) {
        record.sourceURL = responseURL;
    }
    std::optional<std::int64_t> bytesExpected;
    // A compressed body's length counts the bytes on the wire: the file's size is not
    // known before the last of them is decoded.
    if (expectedContentLength && *expectedContentLength > 0 && !counters.encodedLength) {
        bytesExpected = expectedContentLength;
    }

    DestinationDecision decision{.destination = *record.destination, .events = {}};
    // The name reported is that of the reserved path, which can differ from the suggestion after
    // cleaning, cutting or numbering.
    decision.events.push_back(DownloadEvent{DownloadEvent::Started{
        .id = id,
        .filename = record.destination->filename().string(),
        .destination = URL::fileURL(*record.destination),
        .bytesExpected = bytesExpected,
        .sourceURL = record.sourceURL,
    }});
    if (auto event = progress(key, counters)) {
        decision.events.push_back(std::move(*event));
    }
    return decision;
}

// Gives the counters in cleaned form, with the speed as an average over the whole run: 3,000,000
// bytes after 2 seconds give 1,500,000 per second. Without a record or a start time the byte
// counts are still returned and the speed stays empty.
DownloadTracker::Snapshot DownloadTracker::snapshot(Key key, Counters counters) const
{
    Snapshot snapshot{.bytesReceived = std::max<std::int64_t>(counters.bytesReceived, 0),
                      .bytesExpected = std::nullopt,
                      .estimatedBytesPerSecond = std::nullopt};
    if (counters.bytesExpected && *counters.bytesExpected >= 1) {
        snapshot.bytesExpected = counters.bytesExpected;
    }
    if (const auto record = records_.find(key);
        record != records_.end() && record->second.startedAt) {
        const double elapsed = clock_().timeIntervalSince(*record->second.startedAt);
        // This also rules out a division by zero, and a negative speed if the clock has been set
        // back.
        if (elapsed > 0.5) {
            snapshot.estimatedBytesPerSecond =
                static_cast<double>(snapshot.bytesReceived) / elapsed;
        }
    }
    return snapshot;
}

std::optional<DownloadEvent> DownloadTracker::progress(Key key, Counters counters)
{
    const auto id = identity(key);
    if (!id) {
        return std::nullopt;
    }
    const Snapshot now = snapshot(key, counters);
    return DownloadEvent{
        DownloadEvent::Progress{.id = *id,
                                .bytesReceived = now.bytesReceived,
                                .bytesExpected = now.bytesExpected,
                                .estimatedBytesPerSecond = now.estimatedBytesPerSecond}};
}

// An exact file size is compared first and must match to the byte. The compressed length is
// consulted when that size is unknown, and then gives a lower bound alone.
bool DownloadTracker::isWholeBody(const Counters& counters)
{
    const std::int64_t received = std::max<std::int64_t>(counters.bytesReceived, 0);
    if (counters.bytesExpected && *counters.bytesExpected >= 1) {
        return received == *counters.bytesExpected;
    }
    if (counters.encodedLength && *counters.encodedLength >= 1) {
        // Compression may make a file that does not compress a little longer (gzip: a
        // header, a trailer and a few bytes per block, well under 1/256 and 4 KiB), never
        // shorter by more: a file below that was cut short. A cut in a file that does
        // compress can leave it longer than the compressed length and is not seen here.
        const std::int64_t encoded = *counters.encodedLength;
        // For 1,000,000 compressed bytes the bound is 1,000,000 - 3,906 - 4,096 = 991,998. Up to
        // 4,112 compressed bytes it is zero or less, so a file of any size passes.
        return received >= encoded - encoded / 256 - 4096;
    }
    // With neither length known there is nothing to compare, and the engine's word is accepted.
    return true;
}

// The record stays in place until `complete` has returned, so the name is still reserved while the
// file is being put there. Both failure paths go through `fail`, which means that a download being
// cancelled ends as `Cancelled` here too.
std::optional<DownloadEvent> DownloadTracker::finish(Key key, Counters counters,
                                                     const Completion& complete)
{
    const auto id = identity(key);
    if (!id) {
        clear(key);
        return std::nullopt;
    }
    if (!isWholeBody(counters)) {
        // The engine reports a transfer the server cut short (the connection closed
        // before the promised length arrived) as finished: the file is not complete.
        return fail(key, std::string(interruptedMessage), false, counters);
    }
    if (complete) {
        // A copy, so the path handed to the callback stays valid even if the callback changes this
        // tracker.
        const auto destination = records_[key].destination;
        if (destination) {
            if (auto problem = complete(*destination)) {
                return fail(key, std::move(*problem), false, counters);
            }
        }
    }
    const Snapshot now = snapshot(key, counters);
    clear(key);
    return DownloadEvent{DownloadEvent::Finished{
        .id = *id, .bytesReceived = now.bytesReceived, .bytesExpected = now.bytesExpected}};
}

std::optional<DownloadEvent> DownloadTracker::fail(Key key, std::string message,
                                                   bool engineCancelled, Counters counters)
{
    const auto record = records_.find(key);
    if (record == records_.end() || !record->second.id) {
        clear(key);
        return std::nullopt;
    }
    // Identity, source and counts are copied out before `clear`, which destroys the record they
    // come from.
    const UUID id = *record->second.id;
    const bool cancelled = engineCancelled || record->second.cancelRequested;
    const std::optional<URL> sourceURL = record->second.sourceURL;
    const Snapshot now = snapshot(key, counters);
    clear(key);
    // The engine keeps no resume data, so neither event carries any.
    if (cancelled) {
        return DownloadEvent{DownloadEvent::Cancelled{.id = id,
                                                      .bytesReceived = now.bytesReceived,
                                                      .bytesExpected = now.bytesExpected,
                                                      .resumeData = {}}};
    }
    return DownloadEvent{DownloadEvent::Failed{.id = id,
                                               .message = std::move(message),
                                               .bytesReceived = now.bytesReceived,
                                               .bytesExpected = now.bytesExpected,
                                               .sourceURL = sourceURL,
                                               .resumeData = {}}};
}

// Sets a flag and leaves the record in place, so whichever comes first, `fail` or
// `completeCancel`, reports the ending and the other finds nothing.
std::optional<DownloadTracker::Key> DownloadTracker::beginCancel(const UUID& id)
{
    const auto key = activeDownload(id);
    if (key) {
        records_[*key].cancelRequested = true;
    }
    return key;
}

std::optional<DownloadEvent> DownloadTracker::completeCancel(Key key, const UUID& id,
                                                             std::optional<Counters> counters)
{
    // An ended download has no identity and so never equals `id`. The comparison also protects a
    // newer download that has received the same key, since keys are object addresses and can be
    // reused.
    if (identity(key) != id) {
        return std::nullopt;
    }
    // Without counters both sizes stay empty, meaning unknown rather than zero.
    std::optional<std::int64_t> bytesReceived;
    std::optional<std::int64_t> bytesExpected;
    if (counters) {
        const Snapshot now = snapshot(key, *counters);
        bytesReceived = now.bytesReceived;
        bytesExpected = now.bytesExpected;
    }
    clear(key);
    return DownloadEvent{DownloadEvent::Cancelled{.id = id,
                                                  .bytesReceived = bytesReceived,
                                                  .bytesExpected = bytesExpected,
                                                  .resumeData = {}}};
}

std::optional<std::filesystem::path> DownloadTracker::handOff(Key key)
{
    const auto record = records_.find(key);
    if (record == records_.end()) {
        return std::nullopt;
    }
    auto destination = std::move(record->second.destination);
    // A moved-from optional still holds a value, so without the reset `clear` would go on to
    // release whatever path was left in it.
    record->second.destination.reset();
    clear(key);
    return destination;
}

std::optional<UUID> DownloadTracker::identity(Key key) const
{
    const auto record = records_.find(key);
    return record == records_.end() ? std::nullopt : record->second.id;
}

std::optional<DownloadTracker::Key> DownloadTracker::activeDownload(const UUID& id) const
{
    const auto entry = active_.find(id);
    return entry == active_.end() ? std::nullopt : std::optional<Key>(entry->second);
}

std::optional<std::filesystem::path> DownloadTracker::destination(Key key) const
{
    const auto record = records_.find(key);
    return record == records_.end() ? std::nullopt : record->second.destination;
}

// Returns a copy in no particular order, so a caller can end downloads while walking through the
// list.
std::vector<DownloadTracker::Key> DownloadTracker::trackedKeys() const
{
    std::vector<Key> keys;
    keys.reserve(records_.size());
    for (const auto& [key, record] : records_) {
        keys.push_back(key);
    }
    return keys;
}

void DownloadTracker::clear(Key key)
{
    const auto record = records_.find(key);
    if (record == records_.end()) {
        return;
    }
    if (record->second.id) {
        // A retry may have registered the same identity under its own key. Its entry has to
        // survive when the older record is cleared, or the retry could no longer be cancelled by
        // identity.
        if (const auto active = active_.find(*record->second.id);
            active != active_.end() && active->second == key) {
            active_.erase(active);
        }
    }
    // The release reads the path from the record, so it has to come before the erase.
    if (record->second.destination) {
        reservations_.release(*record->second.destination);
    }
    records_.erase(record);
}

} // namespace tavrin
