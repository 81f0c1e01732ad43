#include "Support/AppPaths.hpp"

#include <glib.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

std::filesystem::path environmentFolder(const char* variable, const std::filesystem::path& fallback)
{
    const char* value = g_getenv(variable);
    if (value && value[0] == '/') {
        return value;
    }
    return fallback;
}

// $XDG_DATA_HOME/Tavrin, else ~/.local/share/Tavrin; empty without either.
std::filesystem::path preferredApplicationFolder()
{
    const char* dataHome = g_getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        return std::filesystem::path(dataHome) / "Tavrin";
    }
    if (const auto home = AppPaths::homeFolder(); !home.empty()) {
        return home / ".local" / "share" / "Tavrin";
    }
    return {};
}

std::filesystem::path temporaryApplicationFolder()
{
    return std::filesystem::path(g_get_tmp_dir()) / ("Tavrin-" + std::to_string(::geteuid()));
}

bool isOwnerOnlyFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

} // namespace

bool AppPaths::prepareOwnerOnlyFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 0077) != 0) {
        // Our own folder that others may use: narrow it rather than refuse it.
        if (::chmod(folder.c_str(), 0700) != 0) {
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> AppPaths::applicationFolder()
{
    if (const auto folder = preferredApplicationFolder(); !folder.empty()) {
        if (prepareOwnerOnlyFolder(folder)) {
            return folder;
        }
    }
    // The temp-folder fallback is shared with every user of the machine: a folder that
    // already exists there and is not ours, or that others can reach, is never used.
    const std::filesystem::path fallback = temporaryApplicationFolder();
    struct stat info {};
    if (::lstat(fallback.c_str(), &info) == 0) {
        return isOwnerOnlyFolder(fallback) ? std::optional(fallback) : std::nullopt;
    }
    if (::mkdir(fallback.c_str(), 0700) != 0) {
        return std::nullopt;
    }
    return fallback;
}

std::optional<std::filesystem::path> AppPaths::existingApplicationFolder()
{
    // The browser narrows a preferred folder that is too open before it uses it; until it
    // has, that folder is not trusted here either.
    for (const auto& folder : {preferredApplicationFolder(), temporaryApplicationFolder()}) {
        if (!folder.empty() && isOwnerOnlyFolder(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

std::filesystem::path AppPaths::homeFolder()
{
    const char* home = g_get_home_dir();
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

std::filesystem::path AppPaths::configFolder()
{
    return environmentFolder("XDG_CONFIG_HOME", homeFolder() / ".config") / "Tavrin";
}

std::filesystem::path AppPaths::cacheFolder()
{
    return environmentFolder("XDG_CACHE_HOME", homeFolder() / ".cache") / "Tavrin";
}

std::filesystem::path AppPaths::downloadsFolder()
{
    // GLib caches the user dirs for the process; reading them fresh keeps tests that
    // point XDG_CONFIG_HOME elsewhere honest.
    g_reload_user_special_dirs_cache();
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && downloads[0] == '/') {
        return downloads;
    }
    return homeFolder() / "Downloads";
}

} // namespace tavrin
