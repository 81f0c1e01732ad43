/*
 * Stores the writes that wait for a database as one JSON file beside it, and reads such files back
 * so that a later run can replay them. Saving rewrites the file in full from the given list; an
 * empty list removes it instead. A journal object holds its path in a process-wide set while it
 * lives, and the search for left journals skips the paths in that set. Reading is all or nothing:
 * one bad entry rejects the whole journal.
 */
#include "Application/Window/LibraryJournal.hpp"

#include "Support/AtomicFile.hpp"
#include "Support/DamagedFileCopies.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

using namespace json;

namespace {

// These strings go into the file, so a changed one no longer matches what an earlier run wrote. A
// new kind needs a row here, a higher count than 8, and a case in the switch of
// libraryWriteFromJSON.
inline constexpr EnumNames<LibraryWrite::Kind, 8> writeKindNames{{
    {LibraryWrite::Kind::recordVisit, "recordVisit"},
    {LibraryWrite::Kind::updateTitle, "updateTitle"},
    {LibraryWrite::Kind::addOrUpdateBookmark, "addOrUpdateBookmark"},
    {LibraryWrite::Kind::deleteBookmarkWithID, "deleteBookmarkWithID"},
    {LibraryWrite::Kind::deleteBookmarkAtURL, "deleteBookmarkAtURL"},
    {LibraryWrite::Kind::upsertDownload, "upsertDownload"},
    {LibraryWrite::Kind::deleteDownload, "deleteDownload"},
    {LibraryWrite::Kind::clearDownloads, "clearDownloads"},
}};

// Compared for equality on reading, so raising it makes journals with the old number count as
// unreadable.
constexpr int journalVersion = 1;

// The journals the libraries of this process keep: never replayed by another of them.
struct KeptJournals {
    std::mutex mutex;
    std::set<std::filesystem::path> files;
};

KeptJournals& keptJournals()
{
    // Built on the first call, which the language makes safe between threads.
    static KeptJournals kept;
    return kept;
}

// Paths compare by spelling, not by the file they lead to. Constructor and directory walk both
// start from the database file's parent_path, so one database must be given with one spelling.
bool isKeptHere(const std::filesystem::path& file)
{
    std::lock_guard lock(keptJournals().mutex);
    return keptJournals().files.contains(file);
}

std::vector<LibraryWrite> writesOf(const Json& journal)
{
    requireObject(journal, "library journal");
    if (requireInteger(journal, "version") != journalVersion) {
        throw JSONDecodingError("library journal: unknown version");
    }
    const Json& list = requireValue(journal, "writes");
    if (!list.is_array()) {
        throw JSONDecodingError("library journal: writes is not a list");
    }
    std::vector<LibraryWrite> writes;
    writes.reserve(list.size());
    for (const Json& write : list) {
        writes.push_back(libraryWriteFromJSON(write));
    }
    return writes;
}

} // namespace

// Absent optional fields are left out, while title, date and bookmarkID are written for every kind
// because the reader requires them.
Json toJSON(const LibraryWrite& write)
{
    Json json = Json::object();
    json["kind"] = std::string(enumName(write.kind, writeKindNames));
    if (write.url) {
        json["url"] = encodeURL(*write.url);
    }
    json["title"] = write.title;
    if (write.folder) {
        json["folder"] = *write.folder;
    }
    json["date"] = encodeDate(write.date, DateCoding::secondsSince1970);
    json["bookmarkID"] = write.bookmarkID;
    if (write.download) {
        json["download"] = toJSON(*write.download, DateCoding::secondsSince1970);
    }
    if (write.downloadID) {
        json["downloadID"] = encodeUUID(*write.downloadID);
    }
    return json;
}

LibraryWrite libraryWriteFromJSON(const Json& value)
{
    requireObject(value, "library write");
    LibraryWrite write;
    write.kind = requireEnum(value, "kind", writeKindNames);
    write.url = optionalURL(value, "url");
    write.title = requireString(value, "title");
    write.folder = optionalString(value, "folder");
    write.date = requireDate(value, "date", DateCoding::secondsSince1970);
    write.bookmarkID = requireInteger(value, "bookmarkID");
    if (has(value, "download")) {
        write.download = downloadItemFromJSON(value["download"], DateCoding::secondsSince1970);
    }
    write.downloadID = optionalUUID(value, "downloadID");
    // Each kind with what it needs: a write that lost its subject is no write at all.
    switch (write.kind) {
    case LibraryWrite::Kind::recordVisit:
    case LibraryWrite::Kind::updateTitle:
    case LibraryWrite::Kind::addOrUpdateBookmark:
    case LibraryWrite::Kind::deleteBookmarkAtURL:
        if (!write.url) {
            throw JSONDecodingError("library write: no address");
        }
        break;
    case LibraryWrite::Kind::upsertDownload:
        if (!write.download) {
            throw JSONDecodingError("library write: no download");
        }
        break;
    case LibraryWrite::Kind::deleteDownload:
        if (!write.downloadID) {
            throw JSONDecodingError("library write: no download id");
        }
        break;
    // The id that the first of these needs was already required above; clearing has no subject.
    case LibraryWrite::Kind::deleteBookmarkWithID:
    case LibraryWrite::Kind::clearDownloads:
        break;
    }
    return write;
}

LibraryJournal::LibraryJournal(std::filesystem::path databaseFile, FileWriter writeFile)
    : databaseFile_(std::move(databaseFile)), writeFile_(std::move(writeFile))
{
    // The process is part of the name: a process forked from another draws the same
    // random ids after the fork, and two journals must never share a file.
    file_ = databaseFile_.parent_path() /
            (namePrefix(databaseFile_) + std::to_string(::getpid()) + "-" + UUID().uuidString() +
             nameSuffix);
    std::lock_guard lock(keptJournals().mutex);
    // Registered before the first save, so that no search in this process can see the file as left
    // behind.
    keptJournals().files.insert(file_);
}

LibraryJournal::~LibraryJournal()
{
    // The file stays when writes still wait: the next library to open the database
    // replays them.
    std::lock_guard lock(keptJournals().mutex);
    keptJournals().files.erase(file_);
}

std::string LibraryJournal::namePrefix(const std::filesystem::path& databaseFile)
{
    return databaseFile.filename().string() + ".waiting-";
}

void LibraryJournal::save(const std::deque<LibraryWrite>& writes)
{
    if (writes.empty()) {
        remove();
        return;
    }
    Json list = Json::array();
    for (const LibraryWrite& write : writes) {
        list.push_back(toJSON(write));
    }
    const Json journal{{"version", journalVersion},
                       {"process", static_cast<std::int64_t>(::getpid())},
                       {"writes", std::move(list)}};
    if (writeFile_) {
        writeFile_(file_, journal.dump());
    } else {
        AtomicFile::write(file_, journal.dump(), 0600);
    }
    // Not reached when the write throws, so a failed save leaves the flag as it was.
    isWritten_ = true;
}

void LibraryJournal::remove()
{
    if (isWritten_ || std::filesystem::exists(file_)) {
        // The error_code overload keeps a failed removal from throwing. The flag is cleared
        // regardless, and the existence test above lets a later call try again.
        std::error_code error;
        std::filesystem::remove(file_, error);
    }
    isWritten_ = false;
}

LibraryJournal::Found LibraryJournal::leftBehind(const std::filesystem::path& databaseFile,
                                                 Unreadable unreadable)
{
    Found found;
    const std::string prefix = namePrefix(databaseFile);
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> candidates;
    std::error_code error;
    // A folder that cannot be listed gives no candidates, and an error midway ends the walk with
    // those found so far.
    for (std::filesystem::directory_iterator entry(databaseFile.parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The size test demands at least one character between prefix and suffix.
        if (!name.starts_with(prefix) || !name.ends_with(nameSuffix) ||
            name.size() <= prefix.size() + std::string_view(nameSuffix).size() ||
            isKeptHere(entry->path())) {
            continue;
        }
        std::error_code timeError;
        // The time stands first in the pair and decides the order; the path only breaks ties. A
        // time that cannot be read is the smallest possible one, so that file sorts as the oldest.
        candidates.emplace_back(std::filesystem::last_write_time(entry->path(), timeError),
                                entry->path());
    }
    // The oldest journal first: its writes were made first.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [time, file] : candidates) {
        const auto bytes =
            AtomicFile::read(file, {.maximumBytes = maximumBytes, .followsLinks = false});
        try {
            // Turned into an exception so that a file that cannot be read takes the same way as
            // one with bad JSON.
            if (!bytes) {
                throw JSONDecodingError("library journal: not a readable file");
            }
            const Json journal = Json::parse(*bytes);
            // writesOf runs before push_back, so a throw adds nothing to the result.
            found.journals.push_back({file, writesOf(journal)});
        } catch (const std::exception&) {
            // Kept whole under a name of its own; nothing of it is written, since a
            // journal read in part could write a bookmark its own later line removes.
            if (unreadable == Unreadable::keptAside && damagedCopies::moveAside(file, file)) {
                const auto kept = damagedCopies::keptCopies(file);
                found.keptAside.push_back(kept.empty() ? damagedCopies::firstCopyName(file)
                                                       : kept.back().second);
            }
        }
    }
    // The files listed in journals are still on disk, and removing them is left to the caller.
    return found;
}

} // namespace tavrin
