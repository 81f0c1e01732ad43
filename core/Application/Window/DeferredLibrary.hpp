#pragma once

// A window's library while its database is still to be opened, or does not answer.
// Opening the database (and on a first start creating it) is work the window's first frame
// does not need, so the application opens it once that frame is on screen. Until then
// nothing is lost: a visit or a title waits in a queue and is written first when the
// database opens; anything that needs an answer (a bookmark, a history query, a saved
// list) opens the database at once and gets it.
//
// Another program may hold the database file for a while (a backup copying it, say). A
// visit, a title, a bookmark or a download row that cannot be written then waits in the
// same queue, in order, and a timer tries again until the database answers; a library
// that could not open for that reason is opened again the same way. While writes wait
// they are kept in a journal beside the database too (see LibraryJournal), so that a
// quit or a crash loses none of them, and the lists the window reads (bookmarks, recent
// history, downloads) show them as they will be stored.

#include "Application/Window/LibraryJournal.hpp"
#include "Application/Window/WindowPorts.hpp"

#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

class DeferredLibrary final : public std::enable_shared_from_this<DeferredLibrary> {
    struct Private {};

public:
    // Opens the database; none (or a throw) when it cannot be opened (the window then
    // works without library data).
    using Opener = std::function<std::optional<LibraryStores>()>;
    // Why a failure of the opener or of a store only means "not now" (the database is there
    // but another program holds it, or the disk has no room or failed the write), or none
    // when it lasts. Such a write waits and is tried again.
    using TemporaryFailure =
        std::function<std::optional<LibraryWaitReason>(const std::exception&)>;

    // The database file's path, asked for when the journal is first needed; none when
    // there is no folder to keep it in.
    using DatabasePlace = std::function<std::optional<std::filesystem::path>()>;

    // Without a scheduler (or without `isTemporary`) nothing is tried again: every
    // failure counts as lasting. Without `databasePlace` nothing is journaled.
    // `writeJournal` puts the journal into its file (the default: atomically, mode 0600).
    static std::shared_ptr<DeferredLibrary> create(Opener opener,
                                                   std::shared_ptr<Scheduler> scheduler = nullptr,
                                                   TemporaryFailure isTemporary = {},
                                                   DatabasePlace databasePlace = {},
                                                   LibraryJournal::FileWriter writeJournal = {});
    DeferredLibrary(Private, Opener opener, std::shared_ptr<Scheduler> scheduler,
                    TemporaryFailure isTemporary, DatabasePlace databasePlace,
                    LibraryJournal::FileWriter writeJournal);
    // Writes what still waits: a window that goes before its library opened loses no visit.
    ~DeferredLibrary();

    // Seconds between two tries while the database does not answer.
    static constexpr double retryDelay = 1.0;

    // Open, or known not to open; false while it is still to be opened (or opened again).
    bool isOpen() const { return state_ == State::open || state_ == State::unavailable; }
    // Opens the database the first time (later calls only answer): the queued writes are
    // written, then every callback given to whenOpen runs, in order. The stores, or none
    // when the database could not be opened (or is waiting to be opened again).
    const std::optional<LibraryStores>& open();
    // Runs the callback once the library is open; at once when it already is.
    void whenOpen(std::function<void()> callback);
    // Called with true when writes begin to wait for a database that does not answer (once
    // for each such stretch, and again when the reason they wait changes), and with false
    // once they are all written.
    void observeWaiting(std::function<void(bool isWaiting)> observer);
    bool isWaiting() const { return isWaiting_; }
    // Why writes wait now; none while nothing does.
    std::optional<LibraryWaitReason> waitReason() const
    {
        return isWaiting_ ? std::optional<LibraryWaitReason>(waitReason_) : std::nullopt;
    }
    // Why the writes that wait could not be kept in the journal (a full disk, say): they
    // are kept in memory only, and both the journal and the database are tried again
    // while the browser runs. None while what waits is on disk.
    const std::optional<std::string>& savingFailure() const { return savingFailure_; }
    // Called with the reason when writes that wait cannot be kept on disk, and with none
    // once they are (in the journal, or in the database).
    void observeSaving(std::function<void(const std::optional<std::string>& failure)> observer);
    // Opens the database to read only, while it waits to be opened again: the lists then
    // show what is stored (where the other program lets readers read) with what waits.
    void readThrough(Opener reader) { reader_ = std::move(reader); }
    // Why the lists cannot show what is stored (nothing to read while another program
    // holds the file); none while they can.
    const std::optional<std::string>& readProblem() const { return readProblem_; }
    // Why the database could not be opened, once that is known to last; none otherwise.
    const std::optional<std::string>& openFailure() const { return openFailure_; }
    static constexpr const char* inUseMessage = "The library is in use by another program";

    // Stores that stand for the real ones from the start: each call opens the library
    // first, except visits and titles, which wait in the queue while it is closed. A call
    // after a failed open throws, as a failing store does.
    LibraryStores stores();

    // How many writes wait for the database.
    std::size_t queuedWrites() const { return queuedWrites_.size(); }

    // What a call of a store that could not be opened throws.
    struct UnavailableError : std::runtime_error {
        UnavailableError() : std::runtime_error("The library database could not be opened") {}
    };
    // What clearing the history throws while earlier writes still wait for the database.
    struct BusyError : std::runtime_error {
        BusyError() : std::runtime_error("The library database is busy") {}
    };
    // What a bookmark change throws when it must wait and cannot be kept on disk: it is
    // kept in memory, shown as it will be, and written when the disk takes it (a later
    // try, or the quit). Says why it is not on disk yet.
    struct NotSavedError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // The writes that wait, oldest first.
    const std::deque<LibraryWrite>& waitingWrites() const { return queuedWrites_; }
    // Those of them that the lists show: all, except while the journal cannot be written,
    // when only those on disk are (a visit kept in memory alone is not kept yet), and the
    // bookmark changes and download rows, which are written once there is room, as the
    // window said.
    std::deque<LibraryWrite> keptWrites() const;
    // The journal file while writes wait in it; none otherwise.
    std::optional<std::filesystem::path> journalFile() const;

private:
    friend class DeferredLibraryStores;
    enum class State { closed, open, waitingToOpen, unavailable };

    // The open stores, opening them first; throws UnavailableError when there are none.
    const LibraryStores& openStores();
    // The open stores for a list that shows what waits: none while the database is still
    // to be opened again (the list then holds what waits only).
    const LibraryStores* storesForReading();
    // Writes now when it can, else keeps the write for later. A closed library is opened
    // first unless `waitsWhileClosed`. The bookmark as stored, when it was written now.
    std::optional<BookmarkRecord> keep(LibraryWrite write, bool waitsWhileClosed);
    // Puts the write behind those that wait. A download's row that already waits takes its
    // latest state in place (a long download makes no list of its progress); true when
    // that was all, so the journal can follow at the next try rather than at once.
    bool enqueue(LibraryWrite write);
    // A bookmark change that could not be kept on disk throws NotSavedError.
    void requireKept(LibraryWrite::Kind kind) const;
    void setSavingFailure(std::optional<std::string> failure);
    static std::optional<BookmarkRecord> apply(const LibraryWrite& write,
                                               const LibraryStores& stores);
    // Writes what waits, in order, until a write must wait again.
    void writeQueued();
    // Why the failure may pass, when it may and there is a scheduler to try again.
    std::optional<LibraryWaitReason> canWait(const std::exception& error) const;
    bool canReadThrough(const std::exception& error) const;
    void startWaiting(LibraryWaitReason reason);
    void tryAgain();
    // Keeps the journal in step with what waits: written while the library waits for the
    // database, removed once nothing waits.
    void updateJournal();
    LibraryJournal* journal();
    // Puts the writes that journals left by earlier runs hold before this library's own,
    // in its own journal (they stay where they are when that cannot be written). A journal
    // that cannot be read is moved aside (and said once the database opens), or left where
    // it is: while the database is held, a window that goes before it answers could not
    // say where it went.
    void takeOverLeftJournals(LibraryJournal::Unreadable unreadable);

    Opener opener_;
    std::shared_ptr<Scheduler> scheduler_;
    TemporaryFailure isTemporary_;
    DatabasePlace databasePlace_;
    LibraryJournal::FileWriter writeJournal_;
    std::optional<LibraryJournal> journal_;
    // How many of the writes that wait, from the oldest, the journal on disk holds.
    std::size_t savedWrites_ = 0;
    std::optional<std::string> savingFailure_;
    Opener reader_;
    std::optional<LibraryStores> readingStores_;
    bool hasTriedReading_ = false;
    std::optional<std::string> readProblem_;
    std::optional<std::string> openFailure_;
    // What journals left by earlier runs that could not be read were kept as, said once
    // the database opens.
    std::optional<std::string> journalNotice_;
    std::function<void(const std::optional<std::string>&)> savingObserver_;
    bool hasAskedForJournal_ = false;
    bool journalNeedsSaving_ = false;
    State state_ = State::closed;
    std::optional<LibraryStores> stores_;
    std::deque<LibraryWrite> queuedWrites_;
    std::vector<std::function<void()>> waiting_;
    std::function<void(bool)> waitingObserver_;
    bool isWaiting_ = false;
    LibraryWaitReason waitReason_ = LibraryWaitReason::held;
    bool isClosing_ = false;
    ScheduledTask retry_;
};

} // namespace tavrin
