#pragma once

#include <filesystem>
#include <optional>

namespace tavrin {

// Where the browser keeps its files.
struct AppPaths {
    // $XDG_DATA_HOME/Tavrin, else ~/.local/share/Tavrin, else <temp>/Tavrin-<uid>;
    // created with mode 0700. A folder that exists but is not owned by this user, or
    // that group or others may use, is refused: it holds the agent token and socket.
    static std::optional<std::filesystem::path> applicationFolder();
    // The folder applicationFolder() would answer, found without creating or narrowing
    // anything: nothing unless it already exists as a folder only this user may use.
    // Clients of a running browser look here for its socket and token.
    static std::optional<std::filesystem::path> existingApplicationFolder();
    // The same rules for an explicit folder (tests, and the temp fallback).
    static bool prepareOwnerOnlyFolder(const std::filesystem::path& folder);

    static std::filesystem::path homeFolder();
    static std::filesystem::path configFolder(); // $XDG_CONFIG_HOME/Tavrin (not created)
    static std::filesystem::path cacheFolder();  // $XDG_CACHE_HOME/Tavrin (not created)
    static std::filesystem::path downloadsFolder(); // XDG user dir, else ~/Downloads
};

} // namespace tavrin
