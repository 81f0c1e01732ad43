#pragma once

// A window's library while its database is still to be opened. Opening the database (and
// on a first start creating it) is work the window's first frame does not need, so the
// application opens it once that frame is on screen. Until then nothing is lost: a visit
// or a title waits in a queue and is written first when the database opens; anything that
// needs an answer (a bookmark, a history query, a saved list) opens the database at once
// and gets it.

#include "Application/Window/WindowPorts.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavrin {

class DeferredLibrary final : public std::enable_shared_from_this<DeferredLibrary> {
    struct Private {};

public:
    // Opens the database; none when it cannot be opened (the window then works without
    // library data).
    using Opener = std::function<std::optional<LibraryStores>()>;

    static std::shared_ptr<DeferredLibrary> create(Opener opener);
    DeferredLibrary(Private, Opener opener);
    // Writes what still waits: a window that goes before its library opened loses no visit.
    ~DeferredLibrary();

    bool isOpen() const { return isOpen_; }
    // Opens the database the first time (later calls only answer): the queued visits are
    // written, then every callback given to whenOpen runs, in order. The stores, or none
    // when the database could not be opened.
    const std::optional<LibraryStores>& open();
    // Runs the callback once the library is open; at once when it already is.
    void whenOpen(std::function<void()> callback);
    // Stores that stand for the real ones from the start: each call opens the library
    // first, except visits and titles, which wait in the queue while it is closed. A call
    // after a failed open throws, as a failing store does.
    LibraryStores stores();

    // How many visits and titles wait for the database.
    std::size_t queuedWrites() const { return queuedWrites_.size(); }

    // What a call of a store that could not be opened throws.
    struct UnavailableError : std::runtime_error {
        UnavailableError() : std::runtime_error("The library database could not be opened") {}
    };

private:
    friend class DeferredLibraryStores;
    // The open stores, opening them first; throws UnavailableError when there are none.
    const LibraryStores& openStores();
    void queueWrite(std::function<void(const LibraryStores&)> write);

    Opener opener_;
    bool isOpen_ = false;
    std::optional<LibraryStores> stores_;
    std::vector<std::function<void(const LibraryStores&)>> queuedWrites_;
    std::vector<std::function<void()>> waiting_;
};

} // namespace tavrin
