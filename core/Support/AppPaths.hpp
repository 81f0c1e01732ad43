#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// Where the browser keeps its files.
struct AppPaths {
    // $XDG_DATA_HOME/Tavrin, else ~/.local/share/Tavrin, created with mode 0700. Every
    // user of the folder (the session, web data, the library, the agent files) asks here,
    // so they always agree on one place.
    // - A symbolic link there is followed to the folder it names, which is returned; that
    //   folder must be this user's and is narrowed to 0700 like the folder itself.
    // - A folder that belongs to someone else is not used: the reason is logged once and
    //   temporaryFolder() is used instead, as it is when no data or home folder is known.
    // - A link to a folder that does not exist yet makes that folder (mode 0700) when the
    //   folder above it exists and is this user's.
    // - Nothing when the folder cannot be used otherwise (a file in the way, a link to
    //   nothing that cannot be made, a folder that cannot be made or narrowed); the reason
    //   is logged once.
    static std::optional<std::filesystem::path> applicationFolder();
    // Why the last applicationFolder() answered nothing or the temporary folder, in words
    // a person reads (the folder and the system's reason); none when it answered its own.
    static std::optional<std::string> applicationFolderProblem();
    // <temp>/Tavrin-<uid>, prepared like the application folder; the temporary folder is
    // shared with every user of the machine, so one that is not ours alone is never used.
    static std::optional<std::filesystem::path> temporaryFolder();
    // Something made in temporaryFolder() for this run only: removeRunTemporaryItems()
    // removes it with all it holds.
    static void removeWhenTheRunEnds(const std::filesystem::path& item);
    // Removes those items, then temporaryFolder() itself when nothing else is left in it.
    static void removeRunTemporaryItems();
    // The folder applicationFolder() would answer, found without creating or narrowing
    // anything: nothing unless it already exists as a folder only this user may use.
    // Clients of a running browser look here for its socket and token; where the data
    // folder is a link to nothing, the browser's agent files are in temporaryFolder().
    static std::optional<std::filesystem::path> existingApplicationFolder();
    // Creates `folder` (mode 0700) when missing, narrows it to 0700 when wider; false when
    // it is a link, not a folder, or not owned by this user. It holds the agent token and
    // socket.
    static bool prepareOwnerOnlyFolder(const std::filesystem::path& folder);

    static std::filesystem::path homeFolder();
    static std::filesystem::path configFolder(); // $XDG_CONFIG_HOME/Tavrin (not created)
    static std::filesystem::path cacheFolder();  // $XDG_CACHE_HOME/Tavrin (not created)
    static std::filesystem::path downloadsFolder(); // XDG user dir, else ~/Downloads
};

} // namespace tavrin
