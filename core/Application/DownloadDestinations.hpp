#pragma once

// Where a download is written: a sanitised name in the Downloads folder, with the next
// free "name (n).ext" when the name is taken. Names chosen for downloads still running
// are reserved for the whole process (every tab and window), so two downloads with the
// same suggested name never share a file before either has written a byte.

#include "Domain/LibraryModels.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tavrin {

struct DownloadDestinations {
    using FileExists = std::function<bool(const std::filesystem::path&)>;

    // The last path component, trimmed, with "/", ":" and control characters replaced by
    // "-", cut to fit the file system; "download" when nothing usable is left, also when
    // the name is dots alone or its cut leaves nothing or dots before the extension.
    static std::string sanitizedDownloadFilename(std::string_view name);
    static std::filesystem::path downloadDestination(const std::filesystem::path& folder,
                                                     std::string_view suggestedFilename,
                                                     const FileExists& fileExists);
    // The item's own file when it is gone, else the next free name beside it.
    static std::filesystem::path downloadDestination(const DownloadItem& retrying, const FileExists& fileExists);
    static std::filesystem::path downloadsDirectory();
    static bool fileExistsOnDisk(const std::filesystem::path& path);
    // Where the bytes of a download stay until the whole body has arrived, and where the
    // bytes of one that did not complete are kept: "<name>.wkdownload". (The engine
    // itself writes that file as "<name>.wkdownload.wkdownload" first.)
    static std::filesystem::path partialFile(const std::filesystem::path& destination);
    // The longest name a download may have, in bytes.
    static std::size_t longestFileName();
};

// Main thread only.
class DownloadDestinationReservations {
public:
    static DownloadDestinationReservations& shared();

    // Chooses a destination that neither exists nor is reserved, and reserves it.
    std::filesystem::path reserve(const std::filesystem::path& folder, std::string_view suggestedFilename);
    std::filesystem::path reserveForRetrying(const DownloadItem& item);
    // Ends the reservation once the download has finished, failed or been cancelled.
    void release(const std::filesystem::path& path);
    bool isReserved(const std::filesystem::path& path) const { return reserved_.contains(path); }

private:
    bool isTaken(const std::filesystem::path& path) const;
    std::set<std::filesystem::path> reserved_;
};

} // namespace tavrin
