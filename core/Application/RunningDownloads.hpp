#pragma once

// Downloads that outlive the tab they started in. A tab's engine hands over the downloads
// it still runs when its tab goes away; the profile the tab browsed in keeps them until
// each one ends, so that a closed tab's transfer still reaches its row in the window and
// the row's Cancel still reaches the transfer.

#include "Application/DownloadEvent.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <memory>

namespace tavrin {

class RunningDownloads {
public:
    virtual ~RunningDownloads() = default;

    // Where the downloads report from now on (the window the tab had).
    std::function<void(const DownloadEvent&)> onDownloadEvent;

    // True when a download with that identity runs here and was asked to stop;
    // `cancelled` follows.
    virtual bool cancelDownload(const UUID& id) = 0;
    // Whether every download has ended: nothing more will be reported.
    virtual bool hasEnded() const = 0;
};

// An engine whose downloads can go on without it.
class RunningDownloadsSource {
public:
    virtual ~RunningDownloadsSource() = default;
    // The downloads still running (none: nothing runs); the engine reports none of them
    // from then on.
    virtual std::shared_ptr<RunningDownloads> releaseRunningDownloads() = 0;
};

// A profile that keeps the downloads of its closed tabs running.
class RunningDownloadsKeeper {
public:
    virtual ~RunningDownloadsKeeper() = default;
    virtual void keepRunning(std::shared_ptr<RunningDownloads> downloads) = 0;
    // True when a kept download with that identity was asked to stop.
    virtual bool cancelKeptDownload(const UUID& id) = 0;
};

} // namespace tavrin
