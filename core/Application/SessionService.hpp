#pragma once

// The session file: the windows, split groups and tabs that the next launch restores.
//
// SessionStore is where a session is kept (one JSON file in practice); SessionService
// restores with repairs, so that every restored window has a tab, and saves normalized
// copies. Failures of the store are errors (std::filesystem::filesystem_error,
// AtomicFile::WriteError, JSONDecodingError, JSONEncodingError); the service swallows
// them, because a user can do nothing about a session that failed to load or save.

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
};

// The session as one compact JSON document with ISO-8601 dates. Two top-level forms
// are read: the workspace ({"id", "windows"}) and the older single window (a window
// object alone, recognised by having no "windows" key).
//
// Reading is forgiving so that one damaged window never costs the others: a window
// that fails to decode is dropped, and a file that is not JSON or neither form fails.
// A split ratio that is null or a number too large for a double is read as a ratio that
// is not a number, which restoring repairs to equal shares; its window and tabs stay.
// In every such case the file is first copied to "<name>.corrupt" beside it (replacing
// an older copy), so that what was lost can still be looked at. What is not read at all
// (a FIFO, a device or anything else that is no regular file, or more than 64 MiB) is
// damaged too, and is moved to "<name>.corrupt" whole; a folder in the way is only
// unreadable. Writing fails, touching nothing, on a number JSON cannot hold.
class JSONFileSessionStore final : public SessionStore {
public:
    // An empty path keeps nothing: loading finds no session and saving fails.
    explicit JSONFileSessionStore(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path corruptCopyURL() const;

    // Nothing when there is no file; throws when it cannot be read or holds no session.
    std::optional<BrowserWorkspace> loadWorkspace() override;
    // The first window of loadWorkspace(), failing as it does.
    std::optional<BrowserWindowState> loadWindowState() override;
    // Both create the missing folders, then replace the file atomically (mode 0600).
    void saveWorkspace(const BrowserWorkspace& workspace) override;
    void saveWindowState(const BrowserWindowState& window) override; // the older form

private:
    void write(const Json& document) const;
    std::optional<std::string> readSessionFile() const;
    void keepCorruptCopy(const std::string& bytes) const;
    void moveAsideUnreadable() const;

    std::filesystem::path fileURL_;
    mutable std::string encodedBuffer_;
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
    // Save normalized copies; a failure leaves the previous file and is not reported.
    void persist(const BrowserWorkspace& workspace) const;
    void persist(const BrowserWindowState& window) const;

    std::shared_ptr<SessionStore> store;

private:
    static BrowserWorkspace restoredWorkspace(BrowserWorkspace workspace, const URL& defaultURL);
    static BrowserWindowState restoredWindowState(BrowserWindowState window, const URL& defaultURL);
    static BrowserWindowState defaultWindowState(const URL& defaultURL);
    static BrowserWorkspace normalizedForPersistence(BrowserWorkspace workspace);
};

} // namespace tavrin
