#include "Application/SessionService.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DamagedFileCopies.hpp"
#include "Support/JSON.hpp"

#include <clocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tavrin {

namespace {

constexpr DateCoding sessionDates = DateCoding::iso8601;
// The session lists every address the user has open; only the user may read it.
constexpr mode_t sessionFileMode = 0600;

// Far above any session the browser writes; past it a file is not read into memory.
constexpr std::size_t maximumSessionBytes = 64 * 1024 * 1024;

// Every number JSON cannot hold (NaN, the infinities) would be written as null, and the
// window holding it would then fail to decode at the next start: such a session is not
// written at all.
void requireFiniteNumbers(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) {
            throw JSONEncodingError("The session holds a number that JSON cannot represent");
        }
        return;
    case Json::value_t::object:
    case Json::value_t::array:
        for (const Json& element : value) {
            requireFiniteNumbers(element);
        }
        return;
    default:
        return;
    }
}

// A number too large for a double ("1e309") is valid JSON, but the parser refuses it,
// and with it the whole file. Such a number reads as null here, the form older builds
// wrote for a number that was not finite, so that only the value holding it is repaired
// (or fails) and every other window and tab is read. Nothing when the text holds none.
std::optional<std::string> withOverflowingNumbersAsNull(std::string_view text)
{
    // Numbers in JSON text use a full stop whatever the person's locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    std::string result;
    bool changed = false;
    std::size_t index = 0;
    while (index < text.size()) {
        const char c = text[index];
        std::size_t end = index + 1;
        if (c == '"') {
            while (end < text.size() && text[end] != '"') {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            while (end < text.size() &&
                   ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' ||
                    text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
                ++end;
            }
            const std::string token(text.substr(index, end - index));
            if (std::isinf(strtod_l(token.c_str(), nullptr, cLocale))) {
                result += "null";
                changed = true;
                index = end;
                continue;
            }
        }
        result.append(text.substr(index, end - index));
        index = end;
    }
    if (!changed) {
        return std::nullopt;
    }
    return result;
}

// A split ratio stored as null (a number that was not finite, written by an older build,
// or one too large to read) says only that the panes' shares were lost: the window is
// read with a ratio that is not a number, which restoring turns into equal shares, rather
// than dropped with its tabs.
const Json& withLostRatiosMarked(const Json& window, Json& repaired)
{
    const auto groups = window.is_object() ? window.find("groups") : window.end();
    if (!window.is_object() || groups == window.end() || !groups->is_array()) {
        return window;
    }
    const auto lost = [](const Json& group) {
        if (!group.is_object()) {
            return false;
        }
        const auto ratio = group.find("splitRatio");
        return ratio != group.end() && ratio->is_null();
    };
    if (std::none_of(groups->begin(), groups->end(), lost)) {
        return window;
    }
    repaired = window;
    for (Json& group : repaired["groups"]) {
        if (lost(group)) {
            group["splitRatio"] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return repaired;
}

// Every value of the window but its groups that does not read on its own (the wrong type,
// or a name a newer build might write) is left out, so that it takes the fresh window's
// value; "groups" that are no list go the same way.
void dropUnreadableWindowValues(Json& window)
{
    for (auto item = window.begin(); item != window.end();) {
        bool readable = true;
        if (item.key() == "groups") {
            readable = item->is_array() || item->is_null();
        } else {
            try {
                (void)browserWindowStateFromJSON(Json{{item.key(), item.value()}}, sessionDates);
            } catch (const JSONDecodingError&) {
                readable = false;
            }
        }
        item = readable ? std::next(item) : window.erase(item);
    }
}

// The group with the values it can do without repaired: an id that is no UUID is drawn
// anew, a title or purpose that is no text is left out. False when the group cannot be
// read at all (no object, or its tabs are no list).
bool repairGroupValues(Json& group)
{
    if (!group.is_object()) {
        return false;
    }
    const auto tabs = group.find("tabs");
    if (tabs == group.end() || !tabs->is_array()) {
        return false;
    }
    try {
        (void)json::requireUUID(group, "id");
    } catch (const JSONDecodingError&) {
        group["id"] = UUID().uuidString();
    }
    for (const char* key : {"title", "purpose"}) {
        try {
            (void)json::optionalString(group, key);
        } catch (const JSONDecodingError&) {
            group.erase(key);
        }
    }
    return true;
}

// The window with every value no build writes repaired or left out, so that one such
// value costs only itself: a window value takes its default, a split ratio that is no
// number reads as not a number (equal shares once restored), a group value is repaired
// where it can be, a group that cannot be read and a tab that cannot be read are left
// out, and a group a tab leaves without tabs goes with it. Throws when nothing of the
// window's tabs is left, or when the window cannot be repaired that way.
Json salvagedWindow(const Json& window)
{
    if (!window.is_object()) {
        throw JSONDecodingError("Expected an object for a window");
    }
    Json salvaged = window;
    dropUnreadableWindowValues(salvaged);
    const auto groups = salvaged.find("groups");
    if (groups == salvaged.end() || !groups->is_array()) {
        return salvaged;
    }
    std::int64_t focused = 0;
    try {
        focused = json::optionalInteger(salvaged, "focusedGroupIndex").value_or(0);
    } catch (const JSONDecodingError&) {
    }
    const std::int64_t focusedBefore = focused;
    bool droppedAnyTab = false;
    Json kept = Json::array();
    for (std::size_t index = 0; index < groups->size(); ++index) {
        Json group = (*groups)[index];
        if (!repairGroupValues(group)) {
            // Nothing of it can be read; a focused group after it keeps the focus.
            if (static_cast<std::int64_t>(index) < focusedBefore) {
                --focused;
            }
            continue;
        }
        const auto ratio = group.find("splitRatio");
        if (ratio == group.end() || !ratio->is_number()) {
            group["splitRatio"] = std::numeric_limits<double>::quiet_NaN();
        }
        const auto tabs = group.find("tabs");
        std::optional<UUID> activeID;
        bool activeUnreadable = false;
        try {
            activeID = json::optionalUUID(group, "activeTabID");
        } catch (const JSONDecodingError&) {
            // Which tab was active cannot be told: the first one kept is.
            group.erase("activeTabID");
            activeUnreadable = true;
        }
        if (tabs->empty()) {
            kept.push_back(std::move(group));
            continue;
        }
        Json readable = Json::array();
        std::optional<std::size_t> activeDropped;
        bool activeKept = false;
        for (const Json& tab : *tabs) {
            try {
                activeKept = tabFromJSON(tab, sessionDates).id == activeID || activeKept;
                readable.push_back(tab);
            } catch (const JSONDecodingError&) {
                droppedAnyTab = true;
                try {
                    if (activeID && json::optionalUUID(tab, "id") == activeID) {
                        activeDropped = readable.size();
                    }
                } catch (const JSONDecodingError&) {
                }
            }
        }
        if (readable.empty()) {
            // The group held tabs and none of them can be read: it goes, and a focused
            // group after it keeps the focus.
            if (static_cast<std::int64_t>(index) < focusedBefore) {
                --focused;
            }
            continue;
        }
        if ((activeID && !activeKept) || activeUnreadable) {
            // The tab that took the lost active tab's place (else the last one), or the
            // first when where it stood cannot be told.
            const std::size_t at = std::min(activeDropped.value_or(0), readable.size() - 1);
            group["activeTabID"] = readable[at]["id"];
        }
        group["tabs"] = std::move(readable);
        kept.push_back(std::move(group));
    }
    if (kept.empty() && droppedAnyTab) {
        throw JSONDecodingError("No tab of the window can be read");
    }
    *groups = std::move(kept);
    if (focused != focusedBefore) {
        salvaged["focusedGroupIndex"] = focused;
    }
    return salvaged;
}

// A window of the session file, and whether a value of it had to be repaired or left out
// (a null ratio is no damage: older builds wrote it).
BrowserWindowState windowFromSessionJSON(const Json& window, bool& damaged)
{
    Json repaired;
    const Json& marked = withLostRatiosMarked(window, repaired);
    try {
        return browserWindowStateFromJSON(marked, sessionDates);
    } catch (const JSONDecodingError&) {
        // Read again below with what cannot be read repaired or left out.
    }
    BrowserWindowState salvaged = browserWindowStateFromJSON(salvagedWindow(marked), sessionDates);
    damaged = true;
    return salvaged;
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
    return damagedCopies::firstCopyName(fileURL_);
}

void JSONFileSessionStore::keepCorruptCopy(const std::string& bytes) const
{
    // Best effort: failing to keep the copy must not stop the browser from starting.
    // Every damaged start keeps a copy of its own, never over an older one.
    damagedCopies::keepBytes(fileURL_, bytes, sessionFileMode, maximumSessionBytes);
    noteKeptCopy();
}

void JSONFileSessionStore::moveAsideUnreadable() const
{
    // The item is moved whole rather than copied: its bytes are exactly what was not
    // read. Best effort, like the copy.
    damagedCopies::moveAside(fileURL_, fileURL_);
    noteKeptCopy();
}

void JSONFileSessionStore::noteKeptCopy() const
{
    // The newest copy holds these bytes: made just now, or kept by an earlier start that
    // read the same ones and could not save.
    const auto copies = damagedCopies::keptCopies(fileURL_);
    loadNotice_ = copies.empty()
                      ? "Part of the saved session could not be read, and no copy of " +
                            fileURL_.string() + " could be kept"
                      : "Part of the saved session could not be read: the file is kept as " +
                            copies.back().second.string();
}

std::optional<std::string> JSONFileSessionStore::readSessionFile() const
{
    auto result = AtomicFile::readRegularFile(fileURL_, {.maximumBytes = maximumSessionBytes});
    switch (result.status) {
    case AtomicFile::ReadStatus::read:
        return std::move(result.bytes);
    case AtomicFile::ReadStatus::missing:
        return std::nullopt;
    case AtomicFile::ReadStatus::notARegularFile:
        if (std::filesystem::is_directory(fileURL_)) {
            // A folder in the way holds no session to keep: it is only unreadable. Every
            // save of this run fails over it too, which the person is told.
            loadNotice_ = "The session file " + fileURL_.string() +
                          " is a folder: nothing of this session will be saved";
            savesNothing_ = true;
            throw std::filesystem::filesystem_error("Cannot read the session file", fileURL_,
                                                    std::make_error_code(std::errc::is_a_directory));
        }
        moveAsideUnreadable();
        throw JSONDecodingError("The session file is not a regular file");
    case AtomicFile::ReadStatus::tooLarge:
        moveAsideUnreadable();
        throw JSONDecodingError("The session file is larger than any session");
    case AtomicFile::ReadStatus::failed:
        loadNotice_ = "The session file " + fileURL_.string() + " could not be read (" +
                      std::generic_category().message(result.error) + ")";
        break;
    }
    throw std::filesystem::filesystem_error("Cannot read the session file", fileURL_,
                                            std::error_code(result.error, std::generic_category()));
}

std::optional<BrowserWorkspace> JSONFileSessionStore::loadWorkspace()
{
    loadNotice_.reset();
    savesNothing_ = false;
    if (fileURL_.empty()) {
        // No folder to keep a session in: why is said where it was found out.
        loadNotice_ = AppPaths::applicationFolderProblem();
        savesNothing_ = true;
        return std::nullopt;
    }
    const auto bytes = readSessionFile();
    if (!bytes) {
        return std::nullopt;
    }
    Json document;
    try {
        document = json::parse(*bytes);
    } catch (const JSONDecodingError&) {
        std::optional<Json> reread;
        if (const auto readable = withOverflowingNumbersAsNull(*bytes)) {
            try {
                reread = json::parse(*readable);
            } catch (const JSONDecodingError&) {
            }
        }
        if (!reread) {
            keepCorruptCopy(*bytes);
            throw;
        }
        document = std::move(*reread);
    }

    // Only a document without "windows" is the older single-window form: reading a
    // damaged workspace as a window would silently replace every stored window by one
    // default window.
    if (!document.is_object() || !document.contains("windows")) {
        try {
            bool damaged = false;
            BrowserWorkspace workspace{UUID(), {windowFromSessionJSON(document, damaged)}};
            if (damaged) {
                keepCorruptCopy(*bytes);
            }
            return workspace;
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
            workspace.windows.push_back(windowFromSessionJSON(window, damaged));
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
    // The encoder writes a number that is not finite as null: text without "null" anywhere
    // holds none, and the walk over the whole document is left for the rare text that has.
    if (encodedBuffer_.find("null") != std::string::npos) {
        requireFiniteNumbers(document);
    }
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

std::optional<std::string> SessionService::persist(const BrowserWorkspace& workspace) const
{
    try {
        store->saveWorkspace(normalizedForPersistence(workspace));
    } catch (const std::exception& error) {
        // The previous file stays; the caller decides when to try again.
        return std::string(error.what());
    }
    return std::nullopt;
}

std::optional<std::string> SessionService::persist(const BrowserWindowState& window) const
{
    BrowserWindowState copy = window;
    copy.normalizeFocus();
    try {
        store->saveWindowState(copy);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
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
    repairSplitRatios(window.groups);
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
