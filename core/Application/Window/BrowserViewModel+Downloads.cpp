// The window's download list: kept from its tabs' download events, written row by row to
// the library, and what the downloads panel does with one entry.

#include "Application/Window/BrowserViewModel.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <type_traits>
#include <variant>

namespace tavrin {

namespace {

// The downloads this process started or restarted. A stored row still marked running
// that is not among them was left so by an earlier run (it crashed or was killed) and is
// closed by the next reload; a row of this run stays running through every reload, since
// its transfer is still reporting. Process-wide because every window of the process
// shares the one library. Main thread only.
std::set<UUID>& downloadsOfThisRun()
{
    // Ids are added on a start and on a retry and are not taken out again. An id left behind after
    // its transfer ends does no harm, because the reload looks here only for rows still marked
    // running.
    static std::set<UUID> ids;
    return ids;
}

// The rules every event applies to the values it carries.
void applyReceived(DownloadItem& item, const std::optional<std::int64_t>& received)
{
    // An event without a count keeps the last known one, and a negative count is stored as 0.
    if (received) {
        item.bytesReceived = std::max<std::int64_t>(*received, 0);
    }
}

// A size below 1 counts as unknown and does not wipe out an earlier one: with 5000 stored, an
// event carrying 0 or nothing leaves 5000.
void applyExpected(DownloadItem& item, const std::optional<std::int64_t>& expected)
{
    if (expected && *expected >= 1) {
        item.bytesExpected = expected;
    }
}

// Unlike the two rules above, a missing value clears the stored one, so data from an earlier stop
// does not outlive a later one. An empty buffer counts as missing too, because retryDownload takes
// the mere presence of resume data to mean that the transfer goes on from where it was.
void applyResumeData(DownloadItem& item, const std::optional<ByteBuffer>& resumeData)
{
    if (resumeData && !resumeData->empty()) {
        item.resumeData = resumeData;
    } else {
        item.resumeData.reset();
    }
}

// Zero is a valid speed and is kept; a negative, infinite or NaN value becomes no speed at all.
std::optional<double> usableSpeed(const std::optional<double>& speed)
{
    if (speed && std::isfinite(*speed) && *speed >= 0) {
        return speed;
    }
    return std::nullopt;
}

bool fileExists(const std::filesystem::path& path)
{
    // The overload taking an error code reports a failed lookup as false instead of throwing, so a
    // path that cannot be examined is handled like a missing file.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// Depends on a template parameter, so the static_assert that uses it fails only when its branch is
// really instantiated, not whenever the template is parsed.
template <typename> inline constexpr bool alwaysFalse = false;

} // namespace

// ---------------------------------------------------------------------------
// The list and the store
// ---------------------------------------------------------------------------

std::vector<DownloadItem> BrowserViewModel::normalizedStoredDownloads()
{
    if (!downloadStore_) {
        return {};
    }
    std::vector<DownloadItem> stored;
    try {
        stored = downloadStore_->allDownloads(downloadListLimit);
    } catch (...) {
        return {};
    }
    for (DownloadItem& item : stored) {
        // Rows that have already ended and running rows of this process pass through unchanged;
        // only a running row nobody here started is closed.
        if (item.state != DownloadState::inProgress || downloadsOfThisRun().contains(item.id)) {
            continue;
        }
        item.state = DownloadState::failed;
        // This is the time of the reload, since the moment the earlier run stopped is not known.
        // The byte counts and any resume data stay as they were stored.
        item.finishedAt = clock_->now();
        item.errorMessage = "Download interrupted";
        item.estimatedBytesPerSecond.reset();
        // Written back so that the next reload finds the row already failed and skips it.
        // Otherwise its finish time would move forward with every reload.
        storeDownload(item);
    }
    return stored;
}

// A failed write stays in here, so callers carry on with the list in memory and their status
// message. Without a store the list lives in memory only.
void BrowserViewModel::storeDownload(const DownloadItem& item)
{
    if (!downloadStore_) {
        return;
    }
    try {
        downloadStore_->upsertDownload(item);
    } catch (...) {
        // The list in memory is what the panel shows; the row catches up with the next
        // change of the entry.
    }
}

// The one path by which an existing entry changes: it is copied, changed, put back at the same
// place and then stored. An id that is not in the list changes neither the list nor the library.
void BrowserViewModel::updateDownload(const UUID& id,
                                      const std::function<void(DownloadItem&)>& change)
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto& list = downloads();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const DownloadItem& item) { return item.id == id; });
    if (found == list.end()) {
        return;
    }
    // The position is kept as an index because modify hands the callback its own reference to the
    // vector. The change callback must therefore not add or remove entries of the list itself.
    const auto index = static_cast<std::size_t>(found - list.begin());
    // Working on a copy means the list receives the entry with all its fields changed together,
    // and the library gets exactly the same value.
    DownloadItem changed = *found;
    change(changed);
    downloads.modify([&](std::vector<DownloadItem>& items) { items[index] = changed; });
    storeDownload(changed);
}

void BrowserViewModel::tabControllerDidEmitDownload(const DownloadEvent& event)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A transfer another window started reports here once that window closed: its row,
    // which that window kept in the library, joins this window's list first.
    const UUID id = std::visit([](const auto& happened) { return happened.id; }, event.value);
    // Looked up before the event is handled, because updateDownload silently drops an event whose
    // id is not in the list.
    const bool known = std::any_of(downloads().begin(), downloads().end(),
                                   [&](const DownloadItem& item) { return item.id == id; });
    // A start is left out since it brings its own new entry and needs no stored row. The reload
    // replaces the whole list, and the transfer's row survives it as running because its id is in
    // downloadsOfThisRun.
    if (!known && !std::holds_alternative<DownloadEvent::Started>(event.value) && downloadStore_) {
        downloads.set(normalizedStoredDownloads());
    }
    handleDownloadEvent(event);
}

void BrowserViewModel::handleDownloadEvent(const DownloadEvent& event)
{
    ChangeBatch::Scope operation(changeBatch_);
    std::visit(
        [&](const auto& happened) {
            using Case = std::decay_t<decltype(happened)>;
            // The branches are chosen at compile time because the event types carry different
            // fields; an ordinary if would have to compile every branch for every type.
            if constexpr (std::is_same_v<Case, DownloadEvent::Started>) {
                DownloadItem item(happened.id, happened.filename, happened.destination,
                                  DownloadState::inProgress, clock_->now(), std::nullopt,
                                  std::nullopt, 0, happened.bytesExpected, std::nullopt,
                                  happened.sourceURL, std::nullopt);
                // Noted before the row is stored, so no reload can meet this running row without
                // knowing its id and close it as interrupted.
                downloadsOfThisRun().insert(item.id);
                downloads.modify([&](std::vector<DownloadItem>& items) {
                    // A start that repeats a known id replaces the old entry instead of listing it
                    // twice, and the new one goes to the top.
                    std::erase_if(items, [&](const DownloadItem& existing) {
                        return existing.id == item.id;
                    });
                    items.insert(items.begin(), item);
                });
                storeDownload(item);
                statusMessage.set("Downloading " + happened.filename);
            } else if constexpr (std::is_same_v<Case, DownloadEvent::Progress>) {
                // Progress leaves the state and the dates alone. Each report goes through
                // updateDownload and so also writes the row.
                updateDownload(happened.id, [&](DownloadItem& item) {
                    item.bytesReceived = std::max<std::int64_t>(happened.bytesReceived, 0);
                    applyExpected(item, happened.bytesExpected);
                    // The speed is overwritten even when the event has none, unlike the size: an
                    // old estimate says nothing about the present rate.
                    item.estimatedBytesPerSecond = usableSpeed(happened.estimatedBytesPerSecond);
                });
            } else if constexpr (std::is_same_v<Case, DownloadEvent::Finished>) {
                updateDownload(happened.id, [&](DownloadItem& item) {
                    item.state = DownloadState::finished;
                    item.finishedAt = clock_->now();
                    item.errorMessage.reset();
                    // Has to come before the size is settled, because the fallback below reads the
                    // received count.
                    applyReceived(item, happened.bytesReceived);
                    // The event's own size wins, then the one already known, then the received
                    // count. With no size from either and 7340 bytes received, the entry ends at
                    // 7340 of 7340; with 0 bytes received the size stays unknown.
                    if (happened.bytesExpected && *happened.bytesExpected >= 1) {
                        item.bytesExpected = happened.bytesExpected;
                    } else if (!item.bytesExpected && item.bytesReceived >= 1) {
                        // A transfer that never learned its size ends at what it received.
                        item.bytesExpected = item.bytesReceived;
                    }
                    item.estimatedBytesPerSecond.reset();
                });
                statusMessage.set("Download finished");
            } else if constexpr (std::is_same_v<Case, DownloadEvent::Failed>) {
                updateDownload(happened.id, [&](DownloadItem& item) {
                    item.state = DownloadState::failed;
                    item.finishedAt = clock_->now();
                    item.errorMessage = happened.message;
                    applyReceived(item, happened.bytesReceived);
                    applyExpected(item, happened.bytesExpected);
                    item.estimatedBytesPerSecond.reset();
                    // A failure that names no source keeps the address already stored with the
                    // entry.
                    if (happened.sourceURL) {
                        item.sourceURL = happened.sourceURL;
                    }
                    // Kept for a retry, which hands the whole entry to the download actions.
                    applyResumeData(item, happened.resumeData);
                });
                statusMessage.set("Download failed: " + happened.message);
            } else if constexpr (std::is_same_v<Case, DownloadEvent::Cancelled>) {
                updateDownload(happened.id, [&](DownloadItem& item) {
                    item.state = DownloadState::cancelled;
                    item.finishedAt = clock_->now();
                    // A cancellation is not an error, so a message from before is dropped.
                    item.errorMessage.reset();
                    applyReceived(item, happened.bytesReceived);
                    applyExpected(item, happened.bytesExpected);
                    item.estimatedBytesPerSecond.reset();
                    applyResumeData(item, happened.resumeData);
                });
                // Like the other closing messages, this is set even when no entry matched the id.
                statusMessage.set("Download cancelled");
            } else {
                // A new kind of event without a branch above stops the build here instead of being
                // ignored at run time.
                static_assert(alwaysFalse<Case>, "every download event is handled");
            }
        },
        event.value);
}

// ---------------------------------------------------------------------------
// The downloads panel
// ---------------------------------------------------------------------------

void BrowserViewModel::cancelDownload(const DownloadItem& item)
{
    ChangeBatch::Scope operation(changeBatch_);
    // Judged by the entry the caller passed in, which may be older than the list; the answer of
    // the download actions below covers a transfer that ended in the meantime.
    if (item.state != DownloadState::inProgress) {
        statusMessage.set("Download is not active");
        return;
    }
    // The entry changes when the tab reports the cancellation.
    if (downloadActions_->cancelDownload(item.id)) {
        statusMessage.set("Cancelling " + item.filename);
    } else {
        statusMessage.set("Download is no longer active");
    }
}

void BrowserViewModel::retryDownload(const DownloadItem& item)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (!item.canRetry()) {
        statusMessage.set("Download cannot be retried: missing source");
        return;
    }
    const std::optional<Tab> focused = focusedTab();
    if (!focused) {
        statusMessage.set("Download retry needs an active tab");
        return;
    }
    // A refusal and an exception both leave this false and end in the same message.
    bool started = false;
    try {
        // Starting comes before any change to the entry, so a retry that does not start leaves its
        // state, error and resume data as they were.
        started = downloadActions_->retryDownload(item, *focused, asOwner());
    } catch (...) {
        // No engine for the tab: nothing restarted.
    }
    if (!started) {
        statusMessage.set("Download retry failed to start");
        return;
    }
    // A row from an earlier run is not in the set yet. Without this, the next reload would mark
    // the restarted transfer as interrupted while it is running.
    downloadsOfThisRun().insert(item.id);
    const Date now = clock_->now();
    // The entry keeps its id and its place in the list, whereas a Started event puts its entry at
    // the top.
    updateDownload(item.id, [now](DownloadItem& entry) {
        entry.state = DownloadState::inProgress;
        entry.startedAt = now;
        entry.finishedAt.reset();
        entry.errorMessage.reset();
        // A resumed transfer goes on from what it had; a fresh one starts at nothing.
        if (!entry.resumeData) {
            // An entry stopped at 4000 of 10000 bytes shows 4000 again when it has resume data,
            // and 0 when it has none.
            entry.bytesReceived = 0;
        }
        entry.estimatedBytesPerSecond.reset();
        // Cleared only after the check above has read it; the other way round every retry would
        // count from zero.
        entry.resumeData.reset();
    });
    statusMessage.set("Retrying " + item.filename);
}

void BrowserViewModel::openDownload(const DownloadItem& item)
{
    ChangeBatch::Scope operation(changeBatch_);
    if (item.state != DownloadState::finished) {
        statusMessage.set("Download is not finished yet");
        return;
    }
    // A finished entry does not prove that the file is still there, since it can be moved or
    // deleted later, so the disk is asked each time.
    const std::filesystem::path path = item.destination.filePath();
    if (!fileExists(path)) {
        statusMessage.set("Downloaded file missing: " + path.string());
        return;
    }
    if (!systemOpener_) {
        statusMessage.set("Could not open " + item.filename);
        return;
    }
    // The answer may arrive after the window is gone, so the callback holds the view model weakly
    // and its own copy of the file name.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    systemOpener_->openURI(item.destination, [weakSelf, filename = item.filename](bool accepted) {
        if (auto self = weakSelf.lock()) {
            ChangeBatch::Scope answer(self->changeBatch_);
            self->statusMessage.set((accepted ? "Opening " : "Could not open ") + filename);
        }
    });
}

void BrowserViewModel::revealDownload(const DownloadItem& item)
{
    ChangeBatch::Scope operation(changeBatch_);
    // No state is checked here: an unfinished or failed download can be shown as long as something
    // exists at its destination.
    const std::filesystem::path path = item.destination.filePath();
    if (!fileExists(path)) {
        statusMessage.set("Downloaded file missing: " + path.string());
        return;
    }
    const std::string refused = "Could not show " + item.filename + " in the file manager";
    if (!systemOpener_) {
        statusMessage.set(refused);
        return;
    }
    // Set before the call so that a refusal, whenever it arrives, replaces this message and not
    // the reverse.
    statusMessage.set("Showing " + item.filename + " in the file manager");
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    systemOpener_->revealInFileManager(path, [weakSelf, refused](bool accepted) {
        if (auto self = weakSelf.lock(); self && !accepted) {
            ChangeBatch::Scope answer(self->changeBatch_);
            self->statusMessage.set(refused);
        }
    });
}

void BrowserViewModel::removeDownload(const DownloadItem& item)
{
    ChangeBatch::Scope operation(changeBatch_);
    // The list is touched only if it holds the entry, but the library is asked to delete in either
    // case, since the list is loaded with a limit and may lack a stored row.
    if (std::any_of(downloads().begin(), downloads().end(),
                    [&](const DownloadItem& entry) { return entry.id == item.id; })) {
        downloads.modify([&](std::vector<DownloadItem>& items) {
            std::erase_if(items, [&](const DownloadItem& entry) { return entry.id == item.id; });
        });
    }
    if (downloadStore_) {
        try {
            downloadStore_->deleteDownload(item.id);
        } catch (...) {
        }
    }
    statusMessage.set("Download removed");
}

void BrowserViewModel::clearDownloads()
{
    ChangeBatch::Scope operation(changeBatch_);
    // Only the records go: running transfers are not cancelled, and their ids stay in
    // downloadsOfThisRun.
    downloads.set({});
    if (downloadStore_) {
        try {
            downloadStore_->clearDownloads();
        } catch (...) {
        }
    }
    statusMessage.set("Downloads cleared");
}

} // namespace tavrin
