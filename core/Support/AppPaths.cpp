#include "Support/AppPaths.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <string>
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

std::mutex problemMutex;
// Why the application folder could not be used the last time it was asked for.
std::optional<std::string> lastProblem;

// The reasons the folder cannot be used are said once per process and reason: every
// user of the folder asks, some of them again and again.
void logOnce(const std::string& line)
{
    static std::set<std::string> said;
    std::lock_guard lock(problemMutex);
    lastProblem = line;
    if (said.insert(line).second) {
        g_log("Tavrin", G_LOG_LEVEL_MESSAGE, "%s", line.c_str());
    }
}

// Makes the folders down to `folder`, one at a time, so that the first one that cannot be
// made is known with its own reason: a read-only home refuses `~/.local`, and every folder
// below it would only be found missing. That folder and the reason, or none when all are
// there.
std::optional<std::pair<std::filesystem::path, int>> makeFolders(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path step = folder; step.has_relative_path(); step = step.parent_path()) {
        struct stat info {};
        if (::stat(step.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(step);
    }
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        if (::mkdir(step->c_str(), 0777) != 0 && errno != EEXIST) {
            return std::pair(*step, errno);
        }
    }
    return std::nullopt;
}

void noteFolderUsable()
{
    std::lock_guard lock(problemMutex);
    lastProblem.reset();
}

bool isOwnerOnlyFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// A data folder that is a link to a folder not made yet (a dotfiles checkout on a new
// machine): the folder it names is made when the folder above it exists and is this
// user's, as making the data folder itself would be. Anything else is left alone.
bool createLinkTarget(const std::filesystem::path& link)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error || target.empty()) {
        return false;
    }
    if (target.is_relative()) {
        target = link.parent_path() / target;
    }
    target = target.lexically_normal();
    if (!target.has_filename()) {
        target = target.parent_path();
    }
    struct stat parent {};
    if (::stat(target.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) ||
        parent.st_uid != ::geteuid()) {
        return false;
    }
    return ::mkdir(target.c_str(), 0700) == 0;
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

std::optional<std::string> AppPaths::applicationFolderProblem()
{
    std::lock_guard lock(problemMutex);
    return lastProblem;
}

std::optional<std::filesystem::path> AppPaths::applicationFolder()
{
    noteFolderUsable();
    std::filesystem::path base;
    if (const char* dataHome = g_getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else if (const auto home = homeFolder(); !home.empty()) {
        base = home / ".local" / "share";
    } else {
        return temporaryFolder();
    }
    const std::filesystem::path folder = base / "Tavrin";
    std::error_code error;
    if (const auto failed = makeFolders(base)) {
        logOnce("Tavrin cannot create its folder " + folder.string() + ": " +
                failed->first.string() + " could not be made: " + std::strerror(failed->second) +
                "; nothing is kept between runs");
        return std::nullopt;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int reason = errno;
        logOnce("Tavrin cannot create its folder " + folder.string() + ": " +
                std::strerror(reason) + "; nothing is kept between runs");
        return std::nullopt;
    }

    std::filesystem::path resolved = folder;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        resolved = std::filesystem::canonical(folder, error);
        if (error && createLinkTarget(folder)) {
            error.clear();
            resolved = std::filesystem::canonical(folder, error);
        }
        if (error) {
            logOnce("Tavrin cannot use its folder " + folder.string() +
                    ": the link leads nowhere (" + error.message() +
                    "); nothing is kept between runs");
            return std::nullopt;
        }
    }
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        logOnce("Tavrin cannot use its folder " + folder.string() +
                ": it is not a folder; nothing is kept between runs");
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        const auto fallback = temporaryFolder();
        const std::string why = "Tavrin cannot use its folder " + resolved.string() +
                                ": it belongs to user " + std::to_string(info.st_uid);
        logOnce(fallback ? why + "; using the temporary folder " + fallback->string() + " instead"
                         : why + ", and the temporary folder is not usable either; nothing is "
                                 "kept between runs");
        return fallback;
    }
    if (!prepareOwnerOnlyFolder(resolved)) {
        logOnce("Tavrin cannot use its folder " + resolved.string() +
                ": it cannot be made private to its owner; nothing is kept between runs");
        return std::nullopt;
    }
    return resolved;
}

std::optional<std::filesystem::path> AppPaths::temporaryFolder()
{
    // Shared with every user of the machine: a folder that already exists there and is
    // not ours, or that others can reach, is never used.
    const std::filesystem::path fallback =
        std::filesystem::path(g_get_tmp_dir()) / ("Tavrin-" + std::to_string(::geteuid()));
    struct stat info {};
    if (::lstat(fallback.c_str(), &info) == 0) {
        return isOwnerOnlyFolder(fallback) ? std::optional(fallback) : std::nullopt;
    }
    if (::mkdir(fallback.c_str(), 0700) != 0) {
        return std::nullopt;
    }
    return fallback;
}

namespace {

std::mutex runItemsMutex;
std::vector<std::filesystem::path> runItems;

} // namespace

void AppPaths::removeWhenTheRunEnds(const std::filesystem::path& item)
{
    std::lock_guard lock(runItemsMutex);
    runItems.push_back(item);
}

void AppPaths::removeRunTemporaryItems()
{
    std::vector<std::filesystem::path> items;
    {
        std::lock_guard lock(runItemsMutex);
        items.swap(runItems);
    }
    std::error_code error;
    for (const auto& item : items) {
        std::filesystem::remove_all(item, error);
    }
    // Only an empty folder goes: another browser of this user may be using it.
    const std::filesystem::path folder =
        std::filesystem::path(g_get_tmp_dir()) / ("Tavrin-" + std::to_string(::geteuid()));
    if (isOwnerOnlyFolder(folder)) {
        ::rmdir(folder.c_str());
    }
}

std::optional<std::filesystem::path> AppPaths::existingApplicationFolder()
{
    // The same choice as applicationFolder(), made without creating or narrowing anything:
    // a folder the browser has not narrowed yet is not trusted here either.
    std::filesystem::path base;
    if (const char* dataHome = g_getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else if (const auto home = homeFolder(); !home.empty()) {
        base = home / ".local" / "share";
    }
    const std::filesystem::path temporary =
        std::filesystem::path(g_get_tmp_dir()) / ("Tavrin-" + std::to_string(::geteuid()));
    if (base.empty()) {
        return isOwnerOnlyFolder(temporary) ? std::optional(temporary) : std::nullopt;
    }
    std::error_code error;
    const auto resolved = std::filesystem::canonical(base / "Tavrin", error);
    struct stat linkInfo {};
    if (error && ::lstat((base / "Tavrin").c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // A link to nothing the browser could not make: its agent files went to the
        // temporary folder (see BrowserAgentRegistry), so that is where they are found.
        return isOwnerOnlyFolder(temporary) ? std::optional(temporary) : std::nullopt;
    }
    if (error) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        // A file in the way: the browser's agent files went to the temporary folder too.
        return isOwnerOnlyFolder(temporary) ? std::optional(temporary) : std::nullopt;
    }
    if (::stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid != ::geteuid()) {
        return isOwnerOnlyFolder(temporary) ? std::optional(temporary) : std::nullopt;
    }
    return isOwnerOnlyFolder(resolved) ? std::optional(resolved) : std::nullopt;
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
