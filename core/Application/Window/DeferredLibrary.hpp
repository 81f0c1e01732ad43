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
// that could not open for that reason is opened again the same way.

#include "Application/Window/WindowPorts.hpp"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavrin {

class DeferredLibrary final : public std::enable_shared_from_this<DeferredLibrary> {
    struct Private {};

public:
    // Opens the database; none (or a throw) when it cannot be opened (the window then
    // works without library data).
    using Opener = std::function<std::optional<LibraryStores>()>;
    // Whether a failure of the opener or of a store only means "not now": the database is
    // there but another program holds it. Such a write waits and is tried again.
    using TemporaryFailure = std::function<bool(const std::exception&)>;

    // Without a scheduler (or without `isTemporary`) nothing is tried again: every
    // failure counts as lasting.
    static std::shared_ptr<DeferredLibrary> create(Opener opener,
                                                   std::shared_ptr<Scheduler> scheduler = nullptr,
                                                   TemporaryFailure isTemporary = {});
    DeferredLibrary(Private, Opener opener, std::shared_ptr<Scheduler> scheduler,
                    TemporaryFailure isTemporary);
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
    // for each such stretch), and with false once they are all written.
    void observeWaiting(std::function<void(bool isWaiting)> observer);
    bool isWaiting() const { return isWaiting_; }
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

private:
    friend class DeferredLibraryStores;
    using Write = std::function<void(const LibraryStores&)>;
    enum class State { closed, open, waitingToOpen, unavailable };

    // The open stores, opening them first; throws UnavailableError when there are none.
    const LibraryStores& openStores();
    // Writes now when it can, else keeps the write for later. A closed library is opened
    // first unless `waitsWhileClosed`.
    void keep(Write write, bool waitsWhileClosed);
    // Writes what waits, in order, until a write must wait again.
    void writeQueued();
    bool canWait(const std::exception& error) const;
    void startWaiting();
    void tryAgain();

    Opener opener_;
    std::shared_ptr<Scheduler> scheduler_;
    TemporaryFailure isTemporary_;
    State state_ = State::closed;
    std::optional<LibraryStores> stores_;
    std::deque<Write> queuedWrites_;
    std::vector<std::function<void()>> waiting_;
    std::function<void(bool)> waitingObserver_;
    bool isWaiting_ = false;
    bool isClosing_ = false;
    ScheduledTask retry_;
};

} // namespace tavrin
