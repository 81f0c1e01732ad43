#include "Application/SessionService.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/JSON.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrin {

namespace {

constexpr DateCoding sessionDates = DateCoding::iso8601;
// The session lists every address the user has open; only the user may read it.
constexpr mode_t sessionFileMode = 0600;

[[noreturn]] void failReading(const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error("Cannot read the session file", path,
                                            std::error_code(error, std::generic_category()));
}

// Nothing when no file system item is there; throws when one is there but cannot be read.
std::optional<std::string> readSessionFile(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (error) {
        throw std::filesystem::filesystem_error("Cannot read the session file", path, error);
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        failReading(path, errno);
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        failReading(path, reason);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int reason = errno;
            ::close(descriptor);
            failReading(path, reason);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// SessionStore: single-window defaults
// ---------------------------------------------------------------------------

std::optional<BrowserWorkspace> SessionStore::loadWorkspace()
{
    auto window = loadWindowState();
    if (!window) {
        return std::nullopt;
    }
    return BrowserWorkspace{UUID(), {std::move(*window)}};
}

void SessionStore::saveWorkspace(const BrowserWorkspace& workspace)
{
    if (!workspace.windows.empty()) {
        saveWindowState(workspace.windows.front());
    }
}

// ---------------------------------------------------------------------------
// JSONFileSessionStore
// ---------------------------------------------------------------------------

JSONFileSessionStore::JSONFileSessionStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

std::filesystem::path JSONFileSessionStore::corruptCopyURL() const
{
    std::filesystem::path copy = fileURL_;
    copy += ".corrupt";
    return copy;
}

void JSONFileSessionStore::keepCorruptCopy(const std::string& bytes) const
{
    // Best effort: failing to keep the copy must not stop the browser from starting.
    try {
        AtomicFile::write(corruptCopyURL(), bytes, sessionFileMode);
    } catch (const std::exception&) {
    }
}

std::optional<BrowserWorkspace> JSONFileSessionStore::loadWorkspace()
{
    if (fileURL_.empty()) {
        return std::nullopt;
    }
    const auto bytes = readSessionFile(fileURL_);
    if (!bytes) {
        return std::nullopt;
    }
    Json document;
    try {
        document = json::parse(*bytes);
    } catch (const JSONDecodingError&) {
        keepCorruptCopy(*bytes);
        throw;
    }

    // Only a document without "windows" is the older single-window form: reading a
    // damaged workspace as a window would silently replace every stored window by one
    // default window.
    if (!document.is_object() || !document.contains("windows")) {
        try {
            return BrowserWorkspace{UUID(), {browserWindowStateFromJSON(document, sessionDates)}};
        } catch (const JSONDecodingError&) {
            keepCorruptCopy(*bytes);
            throw;
        }
    }

    const Json& windows = document.at("windows");
    if (!windows.is_array()) {
        keepCorruptCopy(*bytes);
        throw JSONDecodingError("The session's \"windows\" is not an array");
    }
    bool damaged = false;
    BrowserWorkspace workspace;
    try {
        if (auto id = json::optionalUUID(document, "id")) {
            workspace.id = *id;
        } else {
            damaged = true;
        }
    } catch (const JSONDecodingError&) {
        damaged = true; // the id is drawn anew at every save anyway
    }
    for (const Json& window : windows) {
        try {
            workspace.windows.push_back(browserWindowStateFromJSON(window, sessionDates));
        } catch (const JSONDecodingError&) {
            damaged = true;
        }
    }
    if (damaged) {
        keepCorruptCopy(*bytes);
    }
    return workspace;
}

std::optional<BrowserWindowState> JSONFileSessionStore::loadWindowState()
{
    auto workspace = loadWorkspace();
    if (!workspace || workspace->windows.empty()) {
        return std::nullopt;
    }
    return std::move(workspace->windows.front());
}

void JSONFileSessionStore::saveWorkspace(const BrowserWorkspace& workspace)
{
    write(toJSON(workspace, sessionDates));
}

void JSONFileSessionStore::saveWindowState(const BrowserWindowState& window)
{
    write(toJSON(window, sessionDates));
}

void JSONFileSessionStore::write(const Json& document) const
{
    // The text goes into a buffer kept from the last save: growing a fresh string to
    // a few hundred kilobytes costs several times more than encoding into one. A page
    // title with a stray byte must not make every later save fail, so invalid UTF-8
    // is written as U+FFFD.
    encodedBuffer_.clear();
    nlohmann::detail::serializer<Json> serializer(
        nlohmann::detail::output_adapter<char, std::string>(encodedBuffer_), ' ',
        Json::error_handler_t::replace);
    serializer.dump(document, false, false, 0);
    const std::string& bytes = encodedBuffer_;
    if (fileURL_.empty()) {
        throw std::filesystem::filesystem_error("No folder for the session file",
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (fileURL_.has_parent_path()) {
        std::filesystem::create_directories(fileURL_.parent_path());
    }
    AtomicFile::write(fileURL_, bytes, sessionFileMode);
}

// ---------------------------------------------------------------------------
// SessionService
// ---------------------------------------------------------------------------

SessionService::SessionService(std::shared_ptr<SessionStore> store) : store(std::move(store)) {}

SessionService SessionService::defaultFileSession()
{
    return SessionService(std::make_shared<JSONFileSessionStore>(defaultSessionURL()));
}

std::filesystem::path SessionService::defaultSessionURL()
{
    if (auto folder = AppPaths::applicationFolder()) {
        return *folder / "session.json";
    }
    return {};
}

BrowserWorkspace SessionService::restoreWorkspace(const URL& defaultURL) const
{
    std::optional<BrowserWorkspace> loaded;
    try {
        loaded = store->loadWorkspace();
    } catch (const std::exception&) {
        // Treated as nothing stored; the store kept a copy of anything it could not read.
    }
    if (!loaded) {
        return BrowserWorkspace{UUID(), {defaultWindowState(defaultURL)}};
    }
    return restoredWorkspace(std::move(*loaded), defaultURL);
}

BrowserWindowState SessionService::restore(const URL& defaultURL) const
{
    BrowserWorkspace workspace = restoreWorkspace(defaultURL);
    if (workspace.windows.empty()) {
        return defaultWindowState(defaultURL);
    }
    return std::move(workspace.windows.front());
}

void SessionService::persist(const BrowserWorkspace& workspace) const
{
    try {
        store->saveWorkspace(normalizedForPersistence(workspace));
    } catch (const std::exception&) {
        // The previous file stays; the next change saves again.
    }
}

void SessionService::persist(const BrowserWindowState& window) const
{
    BrowserWindowState copy = window;
    copy.normalizeFocus();
    try {
        store->saveWindowState(copy);
    } catch (const std::exception&) {
    }
}

BrowserWorkspace SessionService::restoredWorkspace(BrowserWorkspace workspace, const URL& defaultURL)
{
    for (BrowserWindowState& window : workspace.windows) {
        window = restoredWindowState(std::move(window), defaultURL);
    }
    if (workspace.windows.empty()) {
        workspace.windows.push_back(defaultWindowState(defaultURL));
    }
    return workspace;
}

BrowserWindowState SessionService::restoredWindowState(BrowserWindowState window, const URL& defaultURL)
{
    window.normalizeFocus();
    if (window.hasTabs()) {
        return window;
    }
    Tab tab = Tab::fresh(defaultURL);
    window.normalizeFocus();
    const std::int64_t index = window.clampedFocusedGroupIndex();
    window.groups[index].insertTab(std::move(tab), std::nullopt, true);
    window.focusedGroupIndex = index;
    return window;
}

BrowserWindowState SessionService::defaultWindowState(const URL& defaultURL)
{
    Tab tab = Tab::fresh(defaultURL);
    const UUID tabID = tab.id;
    return BrowserWindowState(UUID(), {TabGroup(UUID(), std::nullopt, std::nullopt, {std::move(tab)}, tabID, 1.0)});
}

BrowserWorkspace SessionService::normalizedForPersistence(BrowserWorkspace workspace)
{
    for (BrowserWindowState& window : workspace.windows) {
        window.normalizeFocus();
    }
    return workspace;
}

} // namespace tavrin
