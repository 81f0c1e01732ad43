#pragma once

// The session file: the windows, split groups and tabs that the next launch restores.
//
// SessionStore is where a session is kept (one JSON file in practice); SessionService
// restores with repairs, so that every restored window has a tab, and saves normalized
// copies. Failures of the store are errors (std::filesystem::filesystem_error,
// AtomicFile::WriteError, JSONDecodingError, JSONEncodingError); the service swallows
// those of loading (what was not read is said by loadNotice()) and answers those of
// saving with their reason, so that the owner of the workspace can try again (a full disk
// that gets room) and say so.

#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

class SessionStore {
public:
    virtual ~SessionStore() = default;

    virtual std::optional<BrowserWindowState> loadWindowState() = 0;
    virtual void saveWindowState(const BrowserWindowState& window) = 0;
    // For stores that know a single window: that window in a workspace of its own.
    virtual std::optional<BrowserWorkspace> loadWorkspace();
    // For stores that know a single window: saves the first window, if any.
    virtual void saveWorkspace(const BrowserWorkspace& workspace);
    // What the last load could not read, in words for the window (naming where the file
    // was kept, or why nothing can be kept); none when everything was read.
    virtual std::optional<std::string> loadNotice() const { return std::nullopt; }
    // Whether the last load found that no save can succeed in this run (no place for the
    // file, a folder in its way), which loadNotice() said: a failed save is then no news.
    virtual bool savesNothing() const { return false; }
};

// The session as one compact JSON document with ISO-8601 dates. Two top-level forms
// are read: the workspace ({"id", "windows"}) and the older single window (a window
// object alone, recognised by having no "windows" key).
//
// Reading is forgiving so that one damaged value never costs more than itself: a split
// ratio that is null, no number or a number too large for a double is read as a ratio
// that is not a number, which restoring repairs to equal shares; any other window value
// that does not read takes its default; a group's id, title or purpose that does not read
// is repaired; a group whose tabs are no list is left out; a tab that fails to decode is
// left out, and with it a group or window it leaves without tabs; a window that still
// fails to decode is dropped; a file that is not JSON or neither form fails.
// Whenever something was left out or repaired (a null ratio, which older builds wrote,
// aside), the file is first copied beside it so that what was lost can still be looked
// at: to "<name>.corrupt", then "<name>.corrupt-2" and onwards, never over an earlier
// copy, and once only for the same bytes. What is not read at all (a FIFO, a device or
// anything else that is no regular file, or more than 64 MiB) is damaged too, and is
// moved to the next such name whole; a folder in the way is only unreadable. Writing
// fails, touching nothing, on a number JSON cannot hold.
class JSONFileSessionStore final : public SessionStore {
public:
    // An empty path keeps nothing: loading finds no session and saving fails.
    explicit JSONFileSessionStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // The first copy of a damaged file; later ones add "-2", "-3" and onwards.
    std::filesystem::path corruptCopyURL() const;

    // Nothing when there is no file; throws when it cannot be read or holds no session.
    std::optional<BrowserWorkspace> loadWorkspace() override;
    // The first window of loadWorkspace(), failing as it does.
    std::optional<BrowserWindowState> loadWindowState() override;
    // Both create the missing folders, then replace the file atomically (mode 0600).
    void saveWorkspace(const BrowserWorkspace& workspace) override;
    void saveWindowState(const BrowserWindowState& window) override; // the older form
    std::optional<std::string> loadNotice() const override { return loadNotice_; }
    bool savesNothing() const override { return savesNothing_; }

private:
    void write(const Json& document) const;
    std::optional<std::string> readSessionFile() const;
    void keepCorruptCopy(const std::string& bytes) const;
    void moveAsideUnreadable() const;
    void noteKeptCopy() const;

    std::filesystem::path fileURL_;
    mutable std::string encodedBuffer_;
    mutable std::optional<std::string> loadNotice_;
    mutable bool savesNothing_ = false;
};

class SessionService {
public:
    explicit SessionService(std::shared_ptr<SessionStore> store);

    // A service over the JSON file at defaultSessionURL().
    static SessionService defaultFileSession();
    // <application folder>/session.json; empty when no application folder could be
    // prepared (then nothing is kept between runs).
    static std::filesystem::path defaultSessionURL();

    // Never fails: whatever cannot be read gives one default window holding a tab for
    // `defaultURL`, and every restored window without tabs gets such a tab.
    BrowserWorkspace restoreWorkspace(const URL& defaultURL) const;
    BrowserWindowState restore(const URL& defaultURL) const;
    // Save normalized copies: none when written; else why not, the previous file staying
    // as it was.
    std::optional<std::string> persist(const BrowserWorkspace& workspace) const;
    std::optional<std::string> persist(const BrowserWindowState& window) const;

    std::shared_ptr<SessionStore> store;

private:
    static BrowserWorkspace restoredWorkspace(BrowserWorkspace workspace, const URL& defaultURL);
    static BrowserWindowState restoredWindowState(BrowserWindowState window, const URL& defaultURL);
    static BrowserWindowState defaultWindowState(const URL& defaultURL);
    static BrowserWorkspace normalizedForPersistence(BrowserWorkspace workspace);
};

} // namespace tavrin
