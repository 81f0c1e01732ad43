#pragma once

// The writes a window's library keeps while another program holds the database, in a
// small file beside it, so that a quit, a crash or a kill loses none of them.
//
// Each library (one per window) has a journal of its own,
// "<database>.waiting-<process>-<UUID>.json", rewritten whole and atomically (mode 0600)
// whenever what waits changes, and removed once all of it is written. A library that
// opens the database, or finds it held, takes over every journal that no library of this
// process keeps, before its own writes (into its own journal, then written with the
// rest): the profile lock lets no other browser run on this profile, so the rest were
// left by one that quit or crashed, whatever process now has the id in their names. A
// journal that cannot be read is moved aside under the numbered ".corrupt" names every
// damaged file of the browser gets, once the database opens (and the window can say
// where); while it is held such a journal stays where it is.

#include "Domain/LibraryModels.hpp"
#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One change a window makes to its library without waiting for an answer.
struct LibraryWrite {
    enum class Kind {
        recordVisit,
        updateTitle,
        addOrUpdateBookmark,
        deleteBookmarkWithID,
        deleteBookmarkAtURL,
        upsertDownload,
        deleteDownload,
        clearDownloads,
    };
    Kind kind = Kind::recordVisit;
    std::optional<URL> url;               // visits, titles, bookmarks
    std::string title;                    // visits, titles, bookmarks
    std::optional<std::string> folder;    // bookmarks
    Date date;                            // when it was made (a visit's date)
    std::int64_t bookmarkID = 0;          // deleteBookmarkWithID
    std::optional<DownloadItem> download; // upsertDownload
    std::optional<UUID> downloadID;       // deleteDownload

    friend bool operator==(const LibraryWrite&, const LibraryWrite&) = default;
};

Json toJSON(const LibraryWrite& write);
// Throws std::exception for anything that is not a write as toJSON makes it.
LibraryWrite libraryWriteFromJSON(const Json& value);

class LibraryJournal {
public:
    // Puts the journal's bytes into its file whole; throws when it cannot. The default
    // writes atomically with mode 0600 (AtomicFile).
    using FileWriter = std::function<void(const std::filesystem::path& file, const std::string& bytes)>;

    // A journal of its own beside `databaseFile`; nothing is written until save().
    explicit LibraryJournal(std::filesystem::path databaseFile, FileWriter writeFile = {});
    ~LibraryJournal();
    LibraryJournal(const LibraryJournal&) = delete;
    LibraryJournal& operator=(const LibraryJournal&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& databaseFile() const { return databaseFile_; }

    // Writes the whole list, in order, atomically with mode 0600; an empty list removes
    // the file. Throws (AtomicFile::WriteError) when it cannot be written: the file then
    // still holds what the last save put there.
    void save(const std::deque<LibraryWrite>& writes);
    void remove();
    bool exists() const { return isWritten_; }

    // A journal left beside the database by a library no longer running.
    struct LeftBehind {
        std::filesystem::path file;
        std::vector<LibraryWrite> writes;
    };
    struct Found {
        std::vector<LeftBehind> journals; // oldest first
        // Where each journal that could not be read was kept.
        std::vector<std::filesystem::path> keptAside;
    };
    // What becomes of a journal that cannot be read.
    enum class Unreadable {
        keptAside,  // moved aside, and listed in Found::keptAside
        leftInPlace // left as it is, for a later look that can say where it went
    };
    // The journals beside `databaseFile` that no library of this process keeps.
    static Found leftBehind(const std::filesystem::path& databaseFile,
                            Unreadable unreadable = Unreadable::keptAside);

    // How the journals of `databaseFile` are named: "<name>.waiting-" ... ".json".
    static std::string namePrefix(const std::filesystem::path& databaseFile);
    static constexpr const char* nameSuffix = ".json";
    // A journal larger than this is not read (it is kept aside).
    static constexpr std::size_t maximumBytes = 64 * 1024 * 1024;

private:
    std::filesystem::path databaseFile_;
    std::filesystem::path file_;
    FileWriter writeFile_;
    bool isWritten_ = false;
};

} // namespace tavrin
