/*
 * Tests a library whose SQLite database opens only when something needs an answer from it, and
 * whose writes wait while the database cannot take them. Calls go in through the stores that a
 * DeferredLibrary hands out; waiting writes sit in a queue, may be copied to a journal file beside
 * the database, and are replayed in order when opening or a retry succeeds. Most tests put an
 * obstacle in the way (a second connection's lock, a full disk, a damaged file), write, check what
 * waits and what the window shows, then take the obstacle away. Retries run on a fake scheduler,
 * so advancing it by `DeferredLibrary::retryDelay` is what triggers the next try. The fixtures
 * hand callbacks that point back into themselves or into local variables, so their declaration
 * order matters and they are built in place.
 */
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/DeferredLibrary.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/JSON.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <iostream>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Unwraps the parse result directly, so the text must be one that parses as a URL.
URL address(const std::string& text)
{
    return URL::parse(text).value();
}

// A library database in a temporary folder, behind a deferred library that counts how
// often it opens.
struct CountedLibrary {
    // Members are built from top to bottom and destroyed in reverse. The opener below uses `store`
    // and `opens`, and a library that goes away with queued visits still opens to write them, so
    // both must be declared before `library`, and the folder before the database that lies in it.
    TemporaryDirectory folder;
    BrowserDataStore store{std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string())};
    int opens = 0;
    // The opener captures `this`, so a CountedLibrary has to stay where it was built; a copy would
    // go on counting into the first object.
    std::shared_ptr<DeferredLibrary> library = DeferredLibrary::create([this] {
        ++opens;
        return std::optional<LibraryStores>(store.libraryStores());
    });
    // Taking the stores does not run the opener: the tests that expect zero opens after a visit
    // depend on that.
    LibraryStores stores = library->stores();
};

// Makes the file unwritable even for root (who writes into read-only files): immutable,
// where the file system lets us. False when it stays writable.
bool makeUnwritable(const std::filesystem::path& file)
{
    // Reading rights are enough to get and set the inode flags, so this works on a file whose
    // write permission has already been taken away.
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        int flags = 0;
        // Permission bits already stop an ordinary user, so the flag matters for root alone, who
        // also has the right to set it. The result of setting it is not looked at, because the
        // trial open below shows whether it took effect.
        if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && ::geteuid() == 0) {
            flags |= FS_IMMUTABLE_FL;
            ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
        }
        ::close(descriptor);
    }
    // Tries what a writer would do instead of trusting the steps above. There is no O_CREAT, so a
    // path with no file would also count as unwritable: the file has to exist beforehand.
    const int writable = ::open(file.c_str(), O_RDWR);
    if (writable >= 0) {
        ::close(writable);
        return false;
    }
    return true;
}

// Undoes makeUnwritable, so that the temporary folder can go.
void makeWritable(const std::filesystem::path& file)
{
    // Opening read-only also works on a folder, which is what one of the callers has at this path.
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        int flags = 0;
        // The immutable flag has to go before the permissions change, since Linux refuses a chmod
        // on an immutable file. Testing for the flag first leaves files alone that never had it.
        if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
        }
        ::close(descriptor);
    }
    std::error_code error;
    // The overload with an error code does not throw, so cleaning up cannot end a test early. Only
    // the owner's write bit is added; the other bits stay as they are.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
}

// Looks through the 100 most recent records and gives 0 when the address is not among them, so a 0
// means no row was found.
int visitsOf(BrowserDataStore& store, const std::string& text)
{
    for (const HistoryRecord& record : store.history()->recentHistory(100)) {
        if (record.url.absoluteString() == text) {
            return record.visitCount;
        }
    }
    return 0;
}

} // namespace

// Follows one page through both states of the library: two writes queued while it is closed,
// replayed by open(), then a third write that goes straight to the database.
TEST(DeferredLibrary, VisitsWaitInOrderAndAreWrittenFirstWhenTheDatabaseOpens)
{
    CountedLibrary library;
    library.stores.historyRecorder->recordVisit(address("https://first.test/"), "first.test",
                                                Date::fromSecondsSince1970(1'700'000'000));
    // Queued after the visit and replayed after it. The visit carries the title "first.test", so
    // finding "First Page" later shows that the title change was applied second.
    library.stores.historyRecorder->updateTitle(address("https://first.test/"), "First Page");
    EXPECT_EQ(library.opens, 0) << "a visit does not open the database";
    EXPECT_EQ(library.library->queuedWrites(), 2u);

    // Filled by the callback during open(). Exactly one entry afterwards shows that the callback
    // ran once, and at(0) would throw if the list were still empty when it ran.
    std::vector<std::string> seen;
    library.library->whenOpen([&] {
        // The window reads its lists here: the queued visit is already written.
        seen.push_back(library.store.history()->recentHistory(10).at(0).title);
    });
    ASSERT_TRUE(library.library->open());
    EXPECT_EQ(library.opens, 1);
    EXPECT_EQ(library.library->queuedWrites(), 0u);
    EXPECT_EQ(seen, std::vector<std::string>{"First Page"});
    EXPECT_EQ(visitsOf(library.store, "https://first.test/"), 1);

    // A second open() must reuse the open database and not run the opener again, or the count
    // would become 2.
    library.library->open();
    EXPECT_EQ(library.opens, 1) << "opens once";
    library.stores.historyRecorder->recordVisit(address("https://first.test/"), "First Page",
                                                Date::fromSecondsSince1970(1'700'000'100));
    // 1 visit came from the queue and 1 was written directly, which makes 2. There is no scheduler
    // and no further open() here, so a visit that was still queued would leave the count at 1.
    EXPECT_EQ(visitsOf(library.store, "https://first.test/"), 2) << "written at once when open";
}

// A read cannot be answered from the queue alone, so searchHistory opens the database and writes
// the queued visits before it searches. Otherwise a page visited a moment ago would not be found.
TEST(DeferredLibrary, AQueryOpensTheDatabaseAndSeesTheWaitingVisits)
{
    CountedLibrary library;
    library.stores.historyRecorder->recordVisit(address("https://waiting.test/"), "Waiting",
                                                Date::fromSecondsSince1970(1'700'000'000));
    const auto found = library.stores.historyReader->searchHistory("waiting", 10);
    EXPECT_EQ(library.opens, 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Waiting");
}

TEST(DeferredLibrary, EveryStoreThatAnswersOpensTheDatabaseAtOnce)
{
    // One call on one store. The name goes into the failure message, since the cases share the
    // same expectations.
    struct Case {
        const char* name;
        std::function<void(const LibraryStores&)> call;
    };
    // "bookmark add" is a write and yet opens the database, unlike a history visit, which waits.
    // The other rows are reads, whose answers can only come from the database.
    const std::vector<Case> cases = {
        {"bookmark check", [](const LibraryStores& s) { s.bookmarkStore->isBookmarked(address("https://a.test/")); }},
        {"bookmark add", [](const LibraryStores& s) { s.bookmarkStore->addOrUpdateBookmark(address("https://a.test/"), "A", std::nullopt); }},
        {"history list", [](const LibraryStores& s) { s.historyLister->recentHistory(5); }},
        {"search engines", [](const LibraryStores& s) { s.searchEngineStore->all(); }},
        {"credentials", [](const LibraryStores& s) { s.credentialStore->allCredentials(5); }},
        {"exemptions", [](const LibraryStores& s) { s.adBlockExemptionStore->allExemptions(); }},
        {"downloads", [](const LibraryStores& s) { s.downloadStore->allDownloads(5); }},
    };
    for (const Case& test : cases) {
        // A new library for each case, so that the count of 1 belongs to this call and not to an
        // earlier one that had already opened it.
        CountedLibrary library;
        test.call(library.stores);
        EXPECT_EQ(library.opens, 1) << test.name;
        EXPECT_TRUE(library.library->isOpen()) << test.name;
    }
}

// A window may close before anything has opened the database. The inner block ends the library's
// life while one visit is queued, and the store outside it lives on to show that the visit was
// written on the way out.
TEST(DeferredLibrary, AWindowThatGoesBeforeItsLibraryOpensStillWritesItsVisits)
{
    TemporaryDirectory folder;
    BrowserDataStore store(std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string()));
    {
        // The opener reads `store` by reference and runs as late as the library's destruction, so
        // `store` is declared outside the block.
        auto library = DeferredLibrary::create(
            [&] { return std::optional<LibraryStores>(store.libraryStores()); });
        library->stores().historyRecorder->recordVisit(address("https://last.test/"), "Last",
                                                       Date::now());
    }
    EXPECT_EQ(visitsOf(store, "https://last.test/"), 1);
}

// An empty optional from the opener means that the database cannot be opened. The first visit is
// accepted because nothing has been tried yet; after the failed open(), reads and visits alike
// throw UnavailableError, so callers meet the same kind of failure as from a store that does not
// work.
TEST(DeferredLibrary, ADatabaseThatCannotOpenFailsEachCallAsAFailingStoreDoes)
{
    auto library = DeferredLibrary::create([] { return std::optional<LibraryStores>(); });
    const LibraryStores stores = library->stores();
    stores.historyRecorder->recordVisit(address("https://a.test/"), "A", Date::now());
    EXPECT_FALSE(library->open());
    EXPECT_THROW(stores.bookmarkStore->allBookmarks(5), DeferredLibrary::UnavailableError);
    EXPECT_THROW(stores.historyRecorder->recordVisit(address("https://a.test/"), "A", Date::now()),
                 DeferredLibrary::UnavailableError);
}

// --- A window whose library opens after its first frame

namespace {

// A window over a deferred library; `seed` writes into the real database first.
struct DeferredWindow {
    // The window's constructor argument fills `library` and `real`, so these three members have to
    // be declared before `window`. Declared after it, their own initialisers would run later and
    // wipe what was set. They are also destroyed after the window that uses them.
    std::shared_ptr<DeferredLibrary> library;
    int opens = 0;
    std::optional<LibraryStores> real;
    WindowHarness window;

    // `opener` stands for opening the database anew; none: the harness's open stores.
    // `place` and `writeJournal`: where and how waiting writes are journaled (none: not).
    explicit DeferredWindow(std::function<void(const LibraryStores&)> seed = {},
                            const std::string& page = "https://page.test/",
                            DeferredLibrary::Opener opener = {},
                            DeferredLibrary::DatabasePlace place = {},
                            LibraryJournal::FileWriter writeJournal = {})
        : window({.windowState = BrowserWindowState(UUID(), {TabGroup({WindowHarness::tab(page)})}),
                  .customize =
                      [this, seed, opener, place, writeJournal](BrowserViewModel::Parameters& parameters) {
                          // Keeps the harness's open stores before the parameters are overwritten
                          // below. Tests use `real` to look at the database without going through
                          // the deferred library.
                          real = parameters.libraryStores;
                          if (seed) {
                              // The seed writes to the real stores, so the rows exist while
                              // `opens` is still 0.
                              seed(*real);
                          }
                          // The failure test passed here sorts failures that a later try may mend
                          // from lasting ones, and the harness's scheduler runs those tries. With
                          // no `place` given, waiting writes stay in memory.
                          library = DeferredLibrary::create(
                              [this, opener] {
                                  ++opens;
                                  // Without an opener of its own, a test gets the harness's open
                                  // stores back, so that opening succeeds whenever it is asked
                                  // for.
                                  return opener ? opener() : real;
                              },
                              parameters.scheduler, BrowserDataStore::temporaryFailure, place,
                              writeJournal);
                          // The window needs both: the stores so that its reads and writes go
                          // through the library, and the library itself so that it can follow the
                          // opening and the waiting.
                          parameters.libraryStores = library->stores();
                          parameters.deferredLibrary = library;
                      }})
    {
    }
};

// The window's start settles as a person sees it: posted work runs and the content blocker
// is installed.
void settleStart(WindowHarness& window)
{
    window.settle();
    for (auto& install : window.profile->installs) {
        // Takes the completion out before calling it, so that each one is called once even when
        // settleStart runs again on the same window.
        if (auto completion = std::exchange(install.completion, nullptr)) {
            completion(std::nullopt);
        }
    }
    // The completions may post more work; this second round runs it before the test looks at the
    // window.
    window.settle();
}

} // namespace

// Starting must not cost a database open. The bookmark is already stored, so the empty list before
// open() shows that the window has not read it, and the single row afterwards shows that opening
// makes it read.
TEST(BrowserViewModelDeferredLibrary, BuildingAndStartingTheWindowLeavesTheDatabaseClosed)
{
    DeferredWindow window([](const LibraryStores& stores) {
        stores.bookmarkStore->addOrUpdateBookmark(address("https://kept.test/"), "Kept", std::nullopt);
    });
    window.window.settle(); // the window's first tasks (ad blocking among them)
    EXPECT_EQ(window.opens, 0);
    EXPECT_TRUE(window.window->bookmarks().empty()) << "the lists wait for the database";

    window.library->open();
    EXPECT_EQ(window.opens, 1);
    ASSERT_EQ(window.window->bookmarks().size(), 1u) << "opening reads the lists";
    EXPECT_EQ(window.window->bookmarks()[0].title, "Kept");
    EXPECT_FALSE(window.window->searchEngines().empty());
}

TEST(BrowserViewModelDeferredLibrary, TheFirstPagesVisitWaitsAndIsRecordedWhenTheDatabaseOpens)
{
    DeferredWindow window;
    FakeBrowserEngine& page = *window.window.engine(window.window->windowState().groups[0].tabs[0].id);
    // The load is reported as begun and then as ended, with a settle in between, so that the
    // window sees two separate states of the tab.
    page.report([](Tab& tab) {
        tab.url = address("https://first.test/");
        tab.title = "First";
        tab.isLoading = true;
    });
    window.window.settle();
    page.report([](Tab& tab) { tab.isLoading = false; });
    window.window.settle();
    EXPECT_EQ(window.opens, 0) << "a visit alone does not open the database";

    window.library->open();
    // Read through `real`, past the library, so this shows what reached the database and not what
    // merely waits.
    const auto history = window.real->historyLister->recentHistory(10);
    ASSERT_EQ(history.size(), 1u) << "the visit was kept";
    EXPECT_EQ(history[0].url.absoluteString(), "https://first.test/");
    EXPECT_EQ(window.window->recentHistory().size(), 1u) << "and the window's list shows it";
}

// Answered without the stored list, this press would look like adding a bookmark. The toggle
// therefore has to open the database (0 opens before, 1 after) and only then decide.
TEST(BrowserViewModelDeferredLibrary, TogglingABookmarkBeforeTheDatabaseOpensReadsItFirst)
{
    // The page is bookmarked already: the toggle must remove it, which it can only know
    // from the stored list.
    DeferredWindow window(
        [](const LibraryStores& stores) {
            stores.bookmarkStore->addOrUpdateBookmark(address("https://page.test/"), "Page",
                                                      std::nullopt);
        },
        "https://page.test/");
    window.window.settle();
    ASSERT_EQ(window.opens, 0);
    window.window->toggleBookmarkForFocusedTab();
    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(window.window->statusMessage(), "Bookmark removed");
    EXPECT_FALSE(window.real->bookmarkStore->isBookmarked(address("https://page.test/")));
}

// The stored visit is seeded in the real database and the window has read nothing yet, so only
// opening it while the query runs can bring up the row.
TEST(BrowserViewModelDeferredLibrary, APaletteQueryBeforeTheDatabaseOpensFindsStoredHistory)
{
    DeferredWindow window([](const LibraryStores& stores) {
        stores.historyRecorder->recordVisit(address("https://remembered.test/"), "Remembered",
                                            Date::fromSecondsSince1970(1'700'000'000));
    });
    window.window.settle();
    ASSERT_EQ(window.opens, 0);
    window.window->openCommandPalette(CommandPaletteMode::search);
    window.window->updateCommandQuery("remembered");
    window.window.settle();
    EXPECT_EQ(window.opens, 1);
    // The palette may hold other suggestions as well, so any row with the title counts, whatever
    // its place.
    bool found = false;
    for (const Suggestion& suggestion : window.window->suggestions()) {
        found = found || suggestion.title == "Remembered";
    }
    EXPECT_TRUE(found) << "the stored visit is a row of the palette";
}

// --- A database that another program holds for a while

namespace {

// A second connection to the library file holding its write lock, as a backup copying the
// file (or `sqlite3` in another terminal) does.
struct LockHolder {
    SQLiteDatabase connection;
    explicit LockHolder(const std::filesystem::path& file) : connection(file.string()) {}
    // With the library's write-ahead log, this lock stops other writers but lets readers in. The
    // checks that nothing is written yet read the database while it is held and depend on that.
    void hold() { connection.execute("BEGIN EXCLUSIVE;"); }
    // Nothing was written in the transaction, so committing it only gives the lock back.
    void release() { connection.execute("COMMIT;"); }
};

// An open library over a real file, trying again through a fake scheduler.
struct RetryingLibrary {
    // The folder comes first because both the store and `other` open a file in it, and `store`
    // comes before `library`, whose opener uses it.
    TemporaryDirectory folder;
    BrowserDataStore store{std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string())};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // The last argument decides which failures are worth another try. A busy database is one of
    // them, so its writes are queued and tried again through the scheduler and not thrown at the
    // caller.
    std::shared_ptr<DeferredLibrary> library = DeferredLibrary::create(
        [this] { return std::optional<LibraryStores>(store.libraryStores()); }, scheduler,
        BrowserDataStore::temporaryFailure);
    LibraryStores stores = library->stores();
    LockHolder other{folder / "Tavrin.sqlite"};
    std::vector<bool> waitingReports;

    RetryingLibrary()
    {
        // Each change between waiting and not waiting adds an entry, so the vector shows both the
        // order of the reports and whether one was repeated.
        library->observeWaiting([this](bool isWaiting) { waitingReports.push_back(isWaiting); });
        // Opened before any test takes the lock. The tests with this fixture are about writes to a
        // library that is already open, not about opening one that is held.
        library->open();
    }
};

// Fills in everything but id, name and state with fixed values, so two items with the same id and
// name differ only in their state. The path under /tmp is just a value; no file is made there.
DownloadItem download(const UUID& id, const std::string& name, DownloadState state)
{
    return DownloadItem(id, name, URL::fileURL("/tmp/" + name), state,
                        Date::fromSecondsSince1970(1'700'000'000), std::nullopt, std::nullopt, 1,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

// Eleven writes meet a held database. They must be accepted without an exception, wait in order
// through one failed try, and be written once each when the lock is gone.
TEST(DeferredLibrary, WritesWhileAnotherProgramHoldsTheDatabaseAreWrittenInOrderOnceItAnswers)
{
    RetryingLibrary library;
    library.other.hold();
    // Two default-made UUIDs are different ids: one download stays in the list and the other is
    // removed again before anything is written.
    const UUID kept;
    const UUID removed;
    // Each write in the order a window makes them; several only come out right in order.
    struct Write {
        const char* name;
        std::function<void(const LibraryStores&)> call;
    };
    const std::vector<Write> writes = {
        {"visit a", [](const LibraryStores& s) { s.historyRecorder->recordVisit(address("https://a.test/"), "a.test", Date::fromSecondsSince1970(1'700'000'001)); }},
        {"visit b", [](const LibraryStores& s) { s.historyRecorder->recordVisit(address("https://b.test/"), "B", Date::fromSecondsSince1970(1'700'000'002)); }},
        {"title of a", [](const LibraryStores& s) { s.historyRecorder->updateTitle(address("https://a.test/"), "Page A"); }},
        {"visit a again", [](const LibraryStores& s) { s.historyRecorder->recordVisit(address("https://a.test/"), "Page A", Date::fromSecondsSince1970(1'700'000'003)); }},
        {"bookmark x", [](const LibraryStores& s) { s.bookmarkStore->addOrUpdateBookmark(address("https://x.test/"), "X", std::nullopt); }},
        {"bookmark y", [](const LibraryStores& s) { s.bookmarkStore->addOrUpdateBookmark(address("https://y.test/"), "Y", std::nullopt); }},
        {"unbookmark x", [](const LibraryStores& s) { s.bookmarkStore->deleteBookmark(address("https://x.test/")); }},
        {"download started", [&](const LibraryStores& s) { s.downloadStore->upsertDownload(download(kept, "kept.bin", DownloadState::inProgress)); }},
        {"download finished", [&](const LibraryStores& s) { s.downloadStore->upsertDownload(download(kept, "kept.bin", DownloadState::finished)); }},
        {"download started", [&](const LibraryStores& s) { s.downloadStore->upsertDownload(download(removed, "removed.bin", DownloadState::inProgress)); }},
        {"download removed", [&](const LibraryStores& s) { s.downloadStore->deleteDownload(removed); }},
    };
    // Set after the first write only. That one may spend SQLite's whole busy timeout finding out
    // that the database is held, so it is left out of the measured time.
    std::optional<std::chrono::steady_clock::time_point> afterFirst;
    for (const Write& write : writes) {
        EXPECT_NO_THROW(write.call(library.stores)) << write.name;
        if (!afterFirst) {
            afterFirst = std::chrono::steady_clock::now();
        }
    }
    const auto rest = std::chrono::steady_clock::now() - *afterFirst;
    // The ten later writes together must take less than one busy timeout. If each of them tried
    // the held database again, the window could freeze for ten timeouts.
    EXPECT_LT(rest, std::chrono::milliseconds(SQLiteDatabase::busyTimeoutMilliseconds))
        << "once the database is known not to answer, a write does not wait for it again";
    // One report for eleven waiting writes: observers hear of the change, not of each write.
    EXPECT_EQ(library.waitingReports, std::vector<bool>{true});
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty()) << "nothing written yet";

    // Runs one retry on the fake clock while the lock is still held. It has to leave the queue as
    // it was, with nothing lost and nothing half written.
    library.scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty()) << "still held";
    // The kept download's row waits as its latest state only.
    EXPECT_EQ(library.library->queuedWrites(), writes.size() - 1);

    library.other.release();
    library.scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_EQ(library.library->queuedWrites(), 0u);
    // The false arrives once the queue is empty, so the pair marks one whole spell of waiting.
    EXPECT_EQ((std::vector<bool>{true, false}), library.waitingReports);

    const auto history = library.store.history()->recentHistory(10);
    ASSERT_EQ(history.size(), 2u);
    // The newest visit comes first: page a was visited again at second 3, after b at second 2.
    EXPECT_EQ(history[0].url.absoluteString(), "https://a.test/");
    EXPECT_EQ(history[0].title, "Page A");
    // Page a was visited twice, so 2 is right. A lost visit would give 1, and a queue written
    // twice would give 4.
    EXPECT_EQ(history[0].visitCount, 2) << "each visit written once";
    EXPECT_EQ(history[1].url.absoluteString(), "https://b.test/");
    EXPECT_EQ(history[1].visitCount, 1);
    const auto bookmarks = library.store.bookmarks()->allBookmarks(10);
    // x was added and then deleted, y only added. With the deletion replayed before the addition,
    // x would still be here and the size would be 2.
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].title, "Y");
    const auto downloads = library.store.downloads()->allDownloads(10);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].id, kept);
    EXPECT_EQ(downloads[0].state, DownloadState::finished);

    library.stores.historyRecorder->recordVisit(address("https://c.test/"), "C", Date::now());
    // 2 rows from the queue and 1 new one. The scheduler is not advanced here, so this visit
    // cannot have waited for a retry.
    EXPECT_EQ(library.store.history()->recentHistory(10).size(), 3u) << "written at once again";
}

// Clearing cannot be queued here: it throws while a visit waits. If it ran on the stored rows at
// once, the waiting visit would be written afterwards and come back into a history the person had
// just cleared.
TEST(DeferredLibrary, ClearingHistoryWhileVisitsWaitFailsInsteadOfLosingTheirOrder)
{
    RetryingLibrary library;
    library.other.hold();
    library.stores.historyRecorder->recordVisit(address("https://a.test/"), "A", Date::now());
    EXPECT_ANY_THROW(library.stores.historyLister->clearHistory());
    library.other.release();
    library.scheduler->advance(DeferredLibrary::retryDelay);
    // The waiting visit is written as usual after the failed clear, and a second clear, with
    // nothing waiting, then removes it.
    EXPECT_EQ(library.store.history()->recentHistory(10).size(), 1u);
    library.stores.historyLister->clearHistory();
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty());
}

namespace {

// Counts statuses that equal the text exactly; a message with anything added to it does not count.
int statusesSaying(std::vector<std::string>& statuses, const std::string& text)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), text));
}

// Loads a page in the first tab of the first group and lets the load end. The address also serves
// as the title, so a test has only one string to compare.
void visit(DeferredWindow& window, const std::string& page)
{
    FakeBrowserEngine& engine =
        *window.window.engine(window.window->windowState().groups[0].tabs[0].id);
    engine.report([&](Tab& tab) {
        tab.url = address(page);
        tab.title = page;
        tab.isLoading = true;
    });
    window.window.settle();
    engine.report([](Tab& tab) { tab.isLoading = false; });
    window.window.settle();
}

// Sorted, so that tests compare which pages are listed and not their order. What is compared with
// the result has to be in alphabetical order too.
std::vector<std::string> addresses(const std::vector<HistoryRecord>& records)
{
    std::vector<std::string> texts;
    for (const HistoryRecord& record : records) {
        texts.push_back(record.url.absoluteString());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// In alphabetical order and not in the order of the names ("three" before "two"), because
// `addresses` returns its texts sorted.
const std::vector<std::string> threePages = {"https://one.test/", "https://three.test/",
                                             "https://two.test/"};

} // namespace

TEST(BrowserViewModelDeferredLibrary, PagesVisitedWhileTheDatabaseIsHeldReachHistoryOnceItAnswers)
{
    // Opened at start and then held (a backup), or held already when the window opened it.
    for (const bool heldAtStart : {false, true}) {
        SCOPED_TRACE(heldAtStart ? "held at start" : "held later");
        std::filesystem::path file;
        // The opener takes `file` by reference, since the path is known only after the harness has
        // made its folder. It is filled in below and has to be set before the first open().
        DeferredWindow window({}, "https://page.test/", [&file] {
            // Opening anew, as the application does, which needs the file's write lock.
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string())).libraryStores());
        });
        file = window.window.directory.path() / "Tavrin.sqlite";
        std::vector<std::string> statuses;
        // Collects each status as it changes, because the last one alone could not show that a
        // message was given once.
        window.window->statusMessage.changed.connect(
            [&] { statuses.push_back(window.window->statusMessage()); });
        LockHolder other(file);
        if (heldAtStart) {
            other.hold();
            window.library->open();
            // A held database is a passing failure: open() leaves the library closed, but it is
            // tried again and not given up for good.
            EXPECT_FALSE(window.library->isOpen()) << "waits to be opened again";
        } else {
            window.library->open();
            other.hold();
        }
        for (const std::string& page : threePages) {
            visit(window, page);
        }
        // Three visits wait, yet the message is counted once, because the window speaks up when
        // waiting begins and not for each write.
        EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 1)
            << "the window says so, once";
        EXPECT_TRUE(window.real->historyLister->recentHistory(10).empty());

        other.release();
        // This one step covers both cases: held at start, the database is opened and then written;
        // held later, only the queue has to be written.
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        window.window.settle();
        EXPECT_TRUE(window.library->isOpen());
        EXPECT_EQ(addresses(window.real->historyLister->recentHistory(10)), threePages)
            << "every visit, once";
        EXPECT_EQ(addresses(window.window->recentHistory()), threePages)
            << "and the window's list shows them";
        // With the queue empty, a fourth page is written directly, making 4 rows, and the busy
        // message is not given again.
        visit(window, "https://four.test/");
        EXPECT_EQ(window.real->historyLister->recentHistory(10).size(), 4u);
        EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 1);
    }
}

// --- Writes that wait outlive the browser: the journal beside the database

namespace {

// The journals beside a database file.
std::vector<std::filesystem::path> journalsBeside(const std::filesystem::path& database)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(database.parent_path())) {
        const std::string name = entry.path().filename().string();
        // Goes by the prefix alone, so a damaged journal that was set aside, which keeps its name
        // and gains an ending, is found as well. A test below counts on that.
        if (name.starts_with(LibraryJournal::namePrefix(database))) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A library over the database file as the application makes one: opened anew (briefly
// waiting, as a try after a held file does), journaled beside the file.
std::shared_ptr<DeferredLibrary> journaledLibrary(const std::filesystem::path& file,
                                                  std::shared_ptr<Scheduler> scheduler)
{
    return DeferredLibrary::create(
        [file] {
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string(), true)).libraryStores());
        },
        std::move(scheduler), BrowserDataStore::temporaryFailure,
        [file] { return std::optional<std::filesystem::path>(file); });
}

// What a person does while the database is held: in an order that only comes out right
// when the writes are replayed in it.
void writeWhileHeld(const LibraryStores& stores, const UUID& downloadID)
{
    // The order decides the result: the title follows its visit, x is added before it is deleted,
    // and the download is finished after it was in progress. `expectWrittenWhileHeld` checks the
    // outcome, so the two have to be changed together.
    stores.historyRecorder->recordVisit(address("https://a.test/"), "a.test",
                                        Date::fromSecondsSince1970(1'700'000'001));
    stores.historyRecorder->updateTitle(address("https://a.test/"), "Page A");
    stores.historyRecorder->recordVisit(address("https://b.test/"), "B",
                                        Date::fromSecondsSince1970(1'700'000'002));
    stores.bookmarkStore->addOrUpdateBookmark(address("https://x.test/"), "X", std::nullopt);
    stores.bookmarkStore->addOrUpdateBookmark(address("https://y.test/"), "Y", "Work");
    stores.bookmarkStore->deleteBookmark(address("https://x.test/"));
    stores.downloadStore->upsertDownload(download(downloadID, "kept.bin", DownloadState::inProgress));
    stores.downloadStore->upsertDownload(download(downloadID, "kept.bin", DownloadState::finished));
}

// The ASSERT macros return from this function only, so the calling test runs on after a failure
// here; they also require a function that returns void.
void expectWrittenWhileHeld(BrowserDataStore& store, const UUID& downloadID)
{
    const auto history = store.history()->recentHistory(10);
    ASSERT_EQ(history.size(), 2u);
    // b was visited at second 2 and a at second 1, and recentHistory gives the newest first.
    EXPECT_EQ(history[0].url.absoluteString(), "https://b.test/");
    EXPECT_EQ(history[1].url.absoluteString(), "https://a.test/");
    EXPECT_EQ(history[1].title, "Page A") << "the title after its visit";
    EXPECT_EQ(history[1].visitCount, 1) << "each visit once";
    const auto bookmarks = store.bookmarks()->allBookmarks(10);
    // Only y is left, with its folder. x would still be here if its deletion had been lost or
    // replayed too early.
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].url.absoluteString(), "https://y.test/");
    EXPECT_EQ(bookmarks[0].folder, std::optional<std::string>("Work"));
    const auto downloads = store.downloads()->allDownloads(10);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].id, downloadID);
    EXPECT_EQ(downloads[0].state, DownloadState::finished);
}

} // namespace

// Uses a real second process, because SIGKILL allows no destructor and no last write. Whatever the
// next start finds must have been on disk as soon as each write was accepted.
TEST(DeferredLibraryJournal, WritesWaitingForAHeldDatabaseOutliveAKilledBrowser)
{
    // Held before the browser opened the file, or while it had it open.
    for (const bool heldAtStart : {true, false}) {
        SCOPED_TRACE(heldAtStart ? "held at start" : "held later");
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        { SQLiteDatabase made(file.string()); }
        LockHolder other(file);
        const UUID download;
        // Two pipes keep the processes in step: the child reports that it has tried to open the
        // file, and the parent tells it when to write.
        int toParent[2];
        int toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        if (heldAtStart) {
            other.hold();
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child opens its own connection and does not touch the inherited `other`, since
        // SQLite connections must not be used across a fork. It ends by the signal or by `_exit`,
        // so nothing inherited from the parent is destroyed twice and the rest of the test does
        // not run in it.
        if (child == 0) {
            // The browser: it writes while the file is held, then dies without a word.
            try {
                auto scheduler = std::make_shared<FakeScheduler>();
                auto library = journaledLibrary(file, scheduler);
                library->open();
                char signal = 'o';
                (void)!::write(toParent[1], &signal, 1);
                (void)!::read(toChild[0], &signal, 1);
                // A byte from the parent comes first, so in both cases the lock is held by the
                // time these writes are made.
                writeWhileHeld(library->stores(), download);
                ::raise(SIGKILL);
            } catch (...) {
            }
            ::_exit(3);
        }
        char signal = 0;
        // Waits until the child has called open(). In the case held later, taking the lock any
        // earlier would turn it into the other case.
        ASSERT_EQ(::read(toParent[0], &signal, 1), 1);
        if (!heldAtStart) {
            other.hold();
        }
        ASSERT_EQ(::write(toChild[1], &signal, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An exception in the child ends it with exit code 3 and not by the signal, so this tells
        // a failed child from one that was killed after its writes.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the browser did not get to its end: " << status;
        for (int end : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
            ::close(end);
        }

        const auto journals = journalsBeside(file);
        ASSERT_EQ(journals.size(), 1u) << "the waiting writes are on disk";
        // The journal holds visited addresses and titles, so only its owner may read or write it.
        EXPECT_EQ(tavrin::testing::fileMode(journals[0]), 0600u);
        other.release();

        // The next start replays them before anything else, then removes the journal.
        auto scheduler = std::make_shared<FakeScheduler>();
        auto library = journaledLibrary(file, scheduler);
        ASSERT_TRUE(library->open());
        // A fresh connection to the file, so the check reads what is stored and not what the
        // library has in memory.
        BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
        expectWrittenWhileHeld(store, download);
        EXPECT_TRUE(journalsBeside(file).empty()) << "written, so removed";
    }
}

// The quiet counterpart of the killed browser: the library is destroyed in the normal way while
// the lock is held. It cannot write its queue then, so the journal has to stay on disk and not be
// removed with it.
TEST(DeferredLibraryJournal, AWindowThatGoesWhileTheDatabaseIsHeldLeavesItsWritesToTheNextStart)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    { SQLiteDatabase made(file.string()); }
    LockHolder other(file);
    const UUID download;
    auto scheduler = std::make_shared<FakeScheduler>();
    {
        auto library = journaledLibrary(file, scheduler);
        library->open();
        other.hold();
        writeWhileHeld(library->stores(), download);
        // The path the library reports must be the file that is really there; at(0) throws if
        // there is none.
        EXPECT_EQ(library->journalFile(), std::optional(journalsBeside(file).at(0)));
        // The window closes (or the browser quits) before the file answers.
    }
    other.release();
    // A second library on the same path takes over the journal that the first one left, and
    // removes it once its writes are in the database.
    auto library = journaledLibrary(file, scheduler);
    library->open();
    BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
    expectWrittenWhileHeld(store, download);
    EXPECT_TRUE(journalsBeside(file).empty());
}

// Replays two left journals and one new write. The titles "First", "Second" and "Third" and a
// bookmark that is added and then deleted make a wrong order show in the result.
TEST(DeferredLibraryJournal, LeftJournalsAreReplayedOldestFirstBeforeTheNewWindowsOwnWrites)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    { SQLiteDatabase made(file.string()); }
    auto scheduler = std::make_shared<FakeScheduler>();
    LockHolder other(file);
    other.hold();
    // Two windows of an earlier run, each with its own journal; the first wrote first.
    const std::vector<std::function<void(const LibraryStores&)>> runs = {
        [](const LibraryStores& s) {
            s.bookmarkStore->addOrUpdateBookmark(address("https://z.test/"), "Z", std::nullopt);
            s.historyRecorder->recordVisit(address("https://a.test/"), "First",
                                           Date::fromSecondsSince1970(1'700'000'001));
        },
        [](const LibraryStores& s) {
            s.bookmarkStore->deleteBookmark(address("https://z.test/"));
            s.historyRecorder->recordVisit(address("https://a.test/"), "Second",
                                           Date::fromSecondsSince1970(1'700'000'002));
        },
    };
    std::vector<std::shared_ptr<DeferredLibrary>> earlier;
    for (const auto& run : runs) {
        earlier.push_back(journaledLibrary(file, scheduler));
        earlier.back()->open();
        run(earlier.back()->stores());
    }
    const auto journals = journalsBeside(file);
    // The earlier libraries are both alive, so the second one must leave the first one's journal
    // alone and write a file of its own.
    ASSERT_EQ(journals.size(), 2u);
    // Whatever their names, the journal written first is the older file.
    const auto first = *earlier[0]->journalFile();
    const auto now = std::filesystem::file_time_type::clock::now();
    // Journal names say nothing about age, so the times of the files decide. They are set two
    // hours and one hour back, because two files written within moments might not differ clearly.
    std::filesystem::last_write_time(first, now - std::chrono::hours(2));
    std::filesystem::last_write_time(*earlier[1]->journalFile(), now - std::chrono::hours(1));
    // The libraries go while the lock is still held. Were it released first, they might write
    // their queues themselves and leave no journals to replay.
    earlier.clear();
    other.release();

    // The new window's first visit waits for its first frame; the left writes go first.
    auto library = journaledLibrary(file, scheduler);
    // Queued before open(), and still it has to be applied after both left journals. Applied
    // earlier, "Second" would replace "Third".
    library->stores().historyRecorder->updateTitle(address("https://a.test/"), "Third");
    ASSERT_TRUE(library->open());
    BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
    const auto history = store.history()->recentHistory(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, "Third");
    // Each journal holds one visit to the same address, so one row counts 2 and its last visit is
    // the later one, at second 2.
    EXPECT_EQ(history[0].visitCount, 2);
    EXPECT_EQ(history[0].lastVisited, Date::fromSecondsSince1970(1'700'000'002));
    // The first journal adds z and the second deletes it. Replayed the other way round, the
    // deletion would find nothing and z would remain.
    EXPECT_TRUE(store.bookmarks()->allBookmarks(10).empty()) << "removed after it was made";
    EXPECT_TRUE(journalsBeside(file).empty());
}

// Process ids come round again (after a reboot, say): a journal named and marked with the
// id of a process that runs now, but is no browser of this profile, is replayed all the
// same, since the profile lock lets no other browser run on it.
TEST(DeferredLibraryJournal, AJournalWhoseProcessIdNowBelongsToAnotherProgramIsReplayed)
{
    // Built with the program's own toJSON, so the test needs to spell out only the frame around
    // the writes.
    const Json visit = toJSON(LibraryWrite{.kind = LibraryWrite::Kind::recordVisit,
                                           .url = address("https://left.test/"),
                                           .title = "Left",
                                           .date = Date::fromSecondsSince1970(1'700'000'001)});
    struct Case {
        const char* name;
        std::int64_t process;
    };
    // The id of the parent process and id 1 belong to programs that run now, while 0 plays the one
    // that is gone. If a running process counted as the journal's owner, the first two would never
    // be replayed.
    for (const Case& c : {Case{"the test runner that started us", ::getppid()},
                          Case{"the first process of the machine", 1},
                          Case{"a process that is gone", 0}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        { SQLiteDatabase made(file.string()); }
        // The id stands in the name as well as in the contents below, so neither place may keep
        // the journal from being replayed.
        const auto left = folder / (LibraryJournal::namePrefix(file) + std::to_string(c.process) +
                                    "-" + UUID().uuidString() + LibraryJournal::nameSuffix);
        tavrin::testing::writeFile(
            left, Json{{"version", 1}, {"process", c.process}, {"writes", Json::array({visit})}}.dump());

        auto library = journaledLibrary(file, std::make_shared<FakeScheduler>());
        ASSERT_TRUE(library->open());
        BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
        const auto history = store.history()->recentHistory(10);
        ASSERT_EQ(history.size(), 1u) << "the left visit was not written";
        EXPECT_EQ(history[0].title, "Left");
        EXPECT_TRUE(journalsBeside(file).empty());
    }
}

// Damaged waiting writes may not vanish in silence. Until the database opens there is no notice to
// carry the news, so the file is moved aside only then, and its new path is handed over with the
// stores.
TEST(DeferredLibraryJournal, AJournalThatCannotBeReadIsKeptAsideAndTheWindowSaysWhere)
{
    struct Shape {
        const char* name;
        std::string bytes;
    };
    // Each shape breaks a different rule. The newer version, for one, is sound JSON with an empty
    // list, but a journal has to be refused whole when its format is not known.
    const std::vector<Shape> shapes = {
        {"not JSON", "{\"version\": 1, \"writes\": [{\"kind\": \"recordV"},
        {"empty", ""},
        {"a list", "[]"},
        {"a newer version", R"({"version": 2, "writes": []})"},
        {"an unknown write", R"({"version": 1, "writes": [{"kind": "eraseEverything", "title": "", "date": 1, "bookmarkID": 0}]})"},
        {"a visit without its address", R"({"version": 1, "writes": [{"kind": "recordVisit", "title": "A", "date": 1, "bookmarkID": 0}]})"},
        {"writes that are not a list", R"({"version": 1, "writes": {"kind": "clearDownloads"}})"},
    };
    for (const Shape& shape : shapes) {
        // The window that finds the database held goes before it answers, or stays.
        for (const bool goesWhileHeld : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (goesWhileHeld ? ", goes while held" : ", stays"));
            TemporaryDirectory folder;
            const auto file = folder / "Tavrin.sqlite";
            { SQLiteDatabase made(file.string()); }
            // Starts with the journal prefix, so the library takes it for one of its journals.
            const auto damaged = folder / (LibraryJournal::namePrefix(file) + "damaged.json");
            tavrin::testing::writeFile(damaged, shape.bytes);
            const auto kept = std::filesystem::path(damaged.string() + ".corrupt");
            auto scheduler = std::make_shared<FakeScheduler>();
            std::shared_ptr<DeferredLibrary> library;
            // A readable journal beside it is written all the same.
            {
                LockHolder other(file);
                other.hold();
                library = journaledLibrary(file, scheduler);
                library->open();
                // The bookmark waits in a journal that can be read, beside the damaged one. It has
                // to reach the database however the other file fares.
                library->stores().bookmarkStore->addOrUpdateBookmark(address("https://kept.test/"),
                                                                     "Kept", std::nullopt);
                EXPECT_EQ(tavrin::testing::readFile(damaged), shape.bytes)
                    << "left where it is while nobody could be told where it went";
                EXPECT_FALSE(std::filesystem::exists(kept));
                if (goesWhileHeld) {
                    // The library is destroyed while the lock is held, so its bookmark is left in
                    // its journal. release() is not called on this path; the lock ends with
                    // `other` at the end of the block.
                    library.reset();
                } else {
                    other.release();
                }
                // The lock goes after the window, when it goes.
            }
            std::optional<LibraryStores> stores;
            if (goesWhileHeld) {
                library = journaledLibrary(file, scheduler);
                // On this path the new library meets the damaged file as it opens, so open()
                // itself brings the notice.
                stores = library->open();
            } else {
                scheduler->advance(DeferredLibrary::retryDelay);
                ASSERT_TRUE(library->isOpen());
                // Already opened by the retry, so this only fetches the stores, which still carry
                // the notice for whoever asks afterwards.
                stores = library->open();
            }
            ASSERT_TRUE(stores);
            EXPECT_FALSE(std::filesystem::exists(damaged));
            ASSERT_TRUE(std::filesystem::exists(kept));
            EXPECT_EQ(tavrin::testing::readFile(kept), shape.bytes) << "kept whole";
            ASSERT_TRUE(stores->openingNotice);
            // The notice has to name the full path of the kept copy, so that a person can find it.
            EXPECT_NE(stores->openingNotice->find(kept.string()), std::string::npos)
                << *stores->openingNotice;
            BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
            EXPECT_EQ(store.bookmarks()->allBookmarks(10).size(), 1u);
            // The kept copy still starts with the journal prefix and is therefore counted. Size 1
            // means that the readable journal was removed after its bookmark had been written.
            EXPECT_TRUE(journalsBeside(file).size() == 1u && journalsBeside(file)[0] == kept)
                << "only the kept copy is left";
        }
    }
}

// The lists must show stored rows together with waiting writes, also when they are read again. The
// bookmark is pressed or removed five times (on, off, on, off, on), so exactly one has to be left
// once the lock is gone.
TEST(BrowserViewModelDeferredLibrary, WhatWaitsForAHeldDatabaseShowsInTheWindowsLists)
{
    for (const bool heldAtStart : {false, true}) {
        SCOPED_TRACE(heldAtStart ? "held at start" : "held later");
        std::filesystem::path file;
        DeferredWindow window({}, "https://page.test/", [&file] {
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string(), true)).libraryStores());
        });
        file = window.window.directory.path() / "Tavrin.sqlite";
        LockHolder other(file);
        if (heldAtStart) {
            other.hold();
            window.library->open();
        } else {
            window.library->open();
            other.hold();
        }
        visit(window, "https://page.test/");
        // Makes sure that the visit really waits; otherwise the checks below would only show an
        // ordinary stored row.
        ASSERT_GT(window.library->queuedWrites(), 0u);
        EXPECT_EQ(addresses(window.window->recentHistory()),
                  std::vector<std::string>{"https://page.test/"})
            << "the waiting visit is in the history list";

        window.window->toggleBookmarkForFocusedTab();
        EXPECT_EQ(window.window->statusMessage(), "Bookmarked");
        ASSERT_EQ(window.window->bookmarks().size(), 1u) << "the panel shows the new bookmark";
        EXPECT_EQ(window.window->bookmarks()[0].url.absoluteString(), "https://page.test/");
        EXPECT_TRUE(window.window->isFocusedTabBookmarked()) << "the star is lit";

        const UUID id;
        // Starts and finishes one download of 10 bytes under the same id, so the list has to show
        // one row in its last state.
        window.window->tabControllerDidEmitDownload(
            {DownloadEvent::Started{id, "file.bin", URL::fileURL("/tmp/file.bin"), 10, std::nullopt}});
        window.window->tabControllerDidEmitDownload({DownloadEvent::Finished{id, 10, 10}});
        window.window->openPanel(BrowserPanel::downloads); // which reads the lists again
        ASSERT_EQ(window.window->downloads().size(), 1u) << "the waiting download row stays listed";
        EXPECT_EQ(window.window->downloads()[0].state, DownloadState::finished);
        ASSERT_EQ(window.window->bookmarks().size(), 1u);

        // Removed again before the file answers: neither listed nor lit.
        window.window->toggleBookmarkForFocusedTab();
        // The press has to be judged by the waiting bookmark, which is not in the database yet.
        // Judged by the stored rows alone, it would add the bookmark a second time.
        EXPECT_EQ(window.window->statusMessage(), "Bookmark removed");
        EXPECT_TRUE(window.window->bookmarks().empty());
        EXPECT_FALSE(window.window->isFocusedTabBookmarked());
        window.window->toggleBookmarkForFocusedTab();
        ASSERT_EQ(window.window->bookmarks().size(), 1u);
        // A bookmark without its row yet is removed from the panel by its address.
        window.window->deleteBookmark(window.window->bookmarks()[0]);
        EXPECT_TRUE(window.window->bookmarks().empty());
        window.window->toggleBookmarkForFocusedTab();

        other.release();
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        window.window.settle();
        EXPECT_EQ(window.library->queuedWrites(), 0u);
        ASSERT_EQ(window.real->bookmarkStore->allBookmarks(10).size(), 1u);
        // A waiting bookmark has no row id. An id other than 0 shows that the window read its list
        // again after the writes had gone through.
        EXPECT_NE(window.window->bookmarks()[0].id, 0) << "the stored row, once written";
        EXPECT_TRUE(window.window->isFocusedTabBookmarked());
        EXPECT_EQ(window.real->downloadStore->allDownloads(10).size(), 1u);
    }
}

// A library that cannot be opened or written for a lasting reason (a folder in its place,
// a file nobody may write): the window says which file and why, as it does for the other
// damaged files, and says it once the start has settled.
TEST(BrowserViewModelDeferredLibrary, ALibraryThatCannotBeOpenedSaysWhichFileAndWhy)
{
    struct Case {
        const char* name;
        // Puts the obstacle in the file's place; false when this machine cannot.
        std::function<bool(const std::filesystem::path& file)> obstruct;
        // What the window's message says of it, after the file's name.
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in its place",
         [](const std::filesystem::path& file) {
             // A folder under the file's own name, which SQLite cannot open as a database.
             std::filesystem::create_directories(file);
             return true;
         },
         " is a folder"},
        {"a file nobody may write",
         [](const std::filesystem::path& file) {
             { BrowserDataStore made(std::make_shared<SQLiteDatabase>(file.string())); }
             // Only the reading bits remain. The library was made and closed just before, so the
             // file is a sound one and the missing right to write is its only trouble.
             std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
             return makeUnwritable(file);
         },
         " cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dataHome;
        std::optional<std::string> previous;
        // getenv gives null for a variable that is not set. The optional keeps "not set" apart
        // from an empty value, so that the right state is put back afterwards.
        if (const char* value = std::getenv("XDG_DATA_HOME")) {
            previous = value;
        }
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        const auto file = dataHome / "Tavrin" / "Tavrin.sqlite";
        std::filesystem::create_directories(file.parent_path());
        if (!c.obstruct(file)) {
            // Gives the file its write bit back before the case is passed over.
            makeWritable(file);
            std::cout << "[ SKIPPED  ] " << c.name << ": no way to make a file unwritable here\n";
            continue;
        }
        // Kept outside the block, so that the window and its library are gone before the file is
        // made writable again and the folder is put back.
        std::string said;
        {
            DeferredWindow opened({}, "https://page.test/", [] {
                return std::optional<LibraryStores>(BrowserDataStore::standard()->libraryStores());
            });
            opened.library->open();
            visit(opened, "https://page.test/");
            // The notice comes only after the start has settled, content blocker included, so
            // reading it any earlier could find nothing.
            settleStart(opened.window);
            said = opened.window->startNotice().value_or("");
        }
        makeWritable(file);
        if (previous) {
            ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        EXPECT_NE(said.find(BrowserViewModel::historyUnavailableMessage), std::string::npos) << said;
        // The message has three parts to look for: that history is unavailable, the full path, and
        // the reason that belongs to this case.
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
}

// Opens two windows one after the other on the same data folder. The first finds a file that is no
// database, keeps it aside and starts anew; the second must find the new library sound and say
// nothing.
TEST(BrowserViewModelDeferredLibrary, ADamagedLibraryIsKeptAsideAndTheWindowSaysOnceWhere)
{
    TemporaryDirectory dataHome;
    std::optional<std::string> previous;
    if (const char* value = std::getenv("XDG_DATA_HOME")) {
        previous = value;
    }
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    std::filesystem::create_directories(dataHome / "Tavrin");
    const auto file = dataHome / "Tavrin" / "Tavrin.sqlite";
    tavrin::testing::writeFile(file, std::string(3000, '\x5a'));
    const auto standardStores = [] {
        return std::optional<LibraryStores>(BrowserDataStore::standard()->libraryStores());
    };

    std::vector<std::vector<std::string>> statusesOfWindows;
    std::vector<std::vector<std::string>> noticesOfWindows;
    // Each round builds and destroys a whole window, so the second reads from disk what the first
    // one left.
    for (int window = 0; window < 2; ++window) {
        DeferredWindow opened({}, "https://page.test/", standardStores);
        std::vector<std::string> statuses;
        std::vector<std::string> notices;
        opened.window->statusMessage.changed.connect(
            [&] { statuses.push_back(opened.window->statusMessage()); });
        opened.window->startNotice.changed.connect(
            [&] { notices.push_back(opened.window->startNotice().value_or("")); });
        ASSERT_TRUE(opened.library->open()) << "a new library in place of the damaged one";
        // The first window adds the bookmark to the new library. The second finds it stored, so
        // the same press removes it, which also proves that the new library was kept.
        opened.window->toggleBookmarkForFocusedTab();
        // Answered at once, beside the notice of the kept copy.
        EXPECT_EQ(opened.window->statusMessage(), window == 0 ? "Bookmarked" : "Bookmark removed");
        settleStart(opened.window);
        // Only the window that set the file aside has a notice to give.
        EXPECT_EQ(opened.window->startNotice().has_value(), window == 0);
        statusesOfWindows.push_back(statuses);
        noticesOfWindows.push_back(notices);
    }
    if (previous) {
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }

    const std::string kept = file.string() + ".corrupt";
    // Compared byte for byte: the damaged file is kept as it was, since there may still be
    // something to rescue from it.
    EXPECT_EQ(tavrin::testing::readFile(kept), std::string(3000, '\x5a'));
    // Counts messages that contain the path of the kept copy, whatever words stand around it.
    const auto saysWhere = [&](const std::vector<std::string>& statuses) {
        return std::count_if(statuses.begin(), statuses.end(), [&](const std::string& status) {
            return status.find(kept) != std::string::npos;
        });
    };
    // `changed` may report the notice more than once, but the path may appear only once among the
    // collected values.
    EXPECT_EQ(saysWhere(noticesOfWindows[0]), 1) << "the window that kept it says so, once";
    EXPECT_EQ(saysWhere(noticesOfWindows[1]), 0) << "the next window finds a sound library";
    for (const auto& notices : noticesOfWindows) {
        // The library did open in both windows, so neither of them may claim that history is
        // unavailable.
        EXPECT_EQ(std::count(notices.begin(), notices.end(),
                             std::string(BrowserViewModel::historyUnavailableMessage)),
                  0);
    }
    for (const auto& statuses : statusesOfWindows) {
        EXPECT_EQ(saysWhere(statuses), 0) << "the status is left to what happens";
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(),
                             std::string(BrowserViewModel::historyUnavailableMessage)),
                  0);
    }
}

namespace {

// Puts a journal into its file as the browser does, or fails as a full disk does.
struct JournalDisk {
    // Can be switched while a test runs, to fill the disk or to make room on it.
    bool isFull = false;
    int writes = 0;
    LibraryJournal::FileWriter writer()
    {
        // The returned function points back to this object, so a JournalDisk has to be declared
        // before the library that writes through it.
        return [this](const std::filesystem::path& file, const std::string& bytes) {
            // Counted before the disk can refuse, so failed tries count too. That is how a test
            // sees that the journal was tried again.
            ++writes;
            if (isFull) {
                throw AtomicFile::WriteError("Could not write " + file.string() + ": " +
                                             std::strerror(ENOSPC));
            }
            AtomicFile::write(file, bytes, 0600);
        };
    }
};

} // namespace

// No room for the journal while the library is held: the window says so at once, tries
// again while it runs, and writes them once there is room, as it said. A visit kept in
// memory only is not listed; a bookmark change the person made is said to wait for room
// and shown as it will be, so that the next press undoes it rather than repeating it.
TEST(BrowserViewModelDeferredLibrary, WritesThatCannotBeKeptOnDiskAreSaidAsWaitingForRoom)
{
    for (const bool heldAtStart : {false, true}) {
        SCOPED_TRACE(heldAtStart ? "held at start" : "held later");
        std::filesystem::path file;
        JournalDisk disk;
        // Full from the very first write, so no earlier journal exists that could cover for the
        // failure.
        disk.isFull = true;
        DeferredWindow window(
            {}, "https://page.test/",
            [&file] {
                return std::optional<LibraryStores>(
                    BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string(), true)).libraryStores());
            },
            [&file] { return std::optional<std::filesystem::path>(file); }, disk.writer());
        file = window.window.directory.path() / "Tavrin.sqlite";
        LockHolder other(file);
        if (heldAtStart) {
            other.hold();
            window.library->open();
        } else {
            window.library->open();
            other.hold();
        }
        const std::string noSpace = std::strerror(ENOSPC);
        visit(window, "https://page.test/");
        ASSERT_GT(window.library->queuedWrites(), 0u);
        // rfind with position 0 asks whether the text begins with the message. The start, the
        // system's reason and the closing words are checked apart from one another.
        EXPECT_EQ(window.window->statusMessage().rfind(BrowserViewModel::libraryNotSavedMessage, 0), 0u)
            << window.window->statusMessage();
        EXPECT_TRUE(window.window->statusMessage().ends_with(BrowserViewModel::libraryNotSavedAfterwards))
            << window.window->statusMessage();
        EXPECT_NE(window.window->statusMessage().find(noSpace), std::string::npos)
            << window.window->statusMessage();
        EXPECT_TRUE(window.window->recentHistory().empty()) << "a visit kept nowhere is not listed";

        window.window->toggleBookmarkForFocusedTab();
        // A bookmark is the person's own act, so its answer replaces the general message and still
        // gives the disk's reason.
        EXPECT_EQ(window.window->statusMessage().rfind(BrowserViewModel::bookmarkWaitsMessage, 0), 0u)
            << window.window->statusMessage();
        EXPECT_NE(window.window->statusMessage().find(noSpace), std::string::npos)
            << window.window->statusMessage();
        EXPECT_TRUE(window.window->isFocusedTabBookmarked()) << "shown as it will be";
        EXPECT_EQ(window.window->bookmarks().size(), 1u);

        // Tried again while the browser runs.
        const int writesBefore = disk.writes;
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        // More tries than before show that the scheduler went on trying to save the journal,
        // though both the database and the disk still refuse.
        EXPECT_GT(disk.writes, writesBefore);
        EXPECT_TRUE(window.window->isFocusedTabBookmarked());

        // The next press (or the panel's remove) undoes it, said the same way; and once
        // more makes it again.
        for (const bool fromPanel : {false, true}) {
            if (fromPanel) {
                ASSERT_FALSE(window.window->bookmarks().empty());
                window.window->deleteBookmark(window.window->bookmarks().front());
            } else {
                window.window->toggleBookmarkForFocusedTab();
            }
            EXPECT_EQ(window.window->statusMessage().rfind(
                          BrowserViewModel::bookmarkRemovalWaitsMessage, 0),
                      0u)
                << window.window->statusMessage();
            EXPECT_FALSE(window.window->isFocusedTabBookmarked());
            EXPECT_TRUE(window.window->bookmarks().empty());
            window.window->toggleBookmarkForFocusedTab();
            EXPECT_TRUE(window.window->isFocusedTabBookmarked());
        }

        // Room again: the next try keeps them, and the window shows them as kept.
        disk.isFull = false;
        // The library is still held, so this try can only write the journal. That is enough to
        // count the writes as kept.
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        window.window.settle();
        ASSERT_TRUE(window.library->journalFile());
        EXPECT_FALSE(window.library->savingFailure());
        EXPECT_TRUE(window.window->isFocusedTabBookmarked());
        // Once the journal is on disk, the message falls back to the milder one about a busy
        // library, and the visit that was left out before is now listed.
        EXPECT_EQ(window.window->statusMessage(), BrowserViewModel::libraryBusyMessage);
        EXPECT_EQ(addresses(window.window->recentHistory()),
                  std::vector<std::string>{"https://page.test/"});

        other.release();
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        window.window.settle();
        EXPECT_EQ(window.library->queuedWrites(), 0u);
        // After all the presses one bookmark is stored and the visit is there once: the failed
        // tries added nothing twice.
        EXPECT_EQ(window.real->bookmarkStore->allBookmarks(10).size(), 1u);
        EXPECT_EQ(window.real->historyLister->recentHistory(10).size(), 1u);
    }
}

// A long download while the library is held: what waits holds its latest row only, and
// its progress does not rewrite the journal at every step; a removal between two states
// of the row keeps both sides of it.
TEST(DeferredLibraryJournal, ALongDownloadWhileTheDatabaseIsHeldWaitsAsItsLatestRowOnly)
{
    TemporaryDirectory folder;
    const auto file = folder / "Tavrin.sqlite";
    { SQLiteDatabase made(file.string()); }
    LockHolder other(file);
    JournalDisk disk;
    auto scheduler = std::make_shared<FakeScheduler>();
    auto library = DeferredLibrary::create(
        [file] {
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string(), true)).libraryStores());
        },
        scheduler, BrowserDataStore::temporaryFailure,
        [file] { return std::optional<std::filesystem::path>(file); }, disk.writer());
    library->open();
    // Taken after the library has opened, so the writes below meet a held database at their first
    // try.
    other.hold();
    const auto stores = library->stores();
    const UUID longOne;
    const UUID shortOne;
    DownloadItem item = download(longOne, "long.bin", DownloadState::inProgress);
    stores.downloadStore->upsertDownload(item);
    stores.downloadStore->upsertDownload(download(shortOne, "short.bin", DownloadState::finished));
    // The steps below are measured against this count, so the test does not depend on how many
    // journal writes the first two rows took.
    const int writesAtStart = disk.writes;
    EXPECT_GE(writesAtStart, 1) << "a new row is journaled at once";
    // 500 progress steps on one row. The last one sets 500 × 1000 = 500,000 bytes, the number
    // looked for in the journal below.
    for (int step = 1; step <= 500; ++step) {
        item.bytesReceived = step * 1000;
        stores.downloadStore->upsertDownload(item);
    }
    EXPECT_EQ(library->queuedWrites(), 2u) << "one row a download";
    // Writing the journal for each step would rewrite the whole file 500 times. Losing a little
    // progress in a crash costs less, so steps wait for the next try.
    EXPECT_EQ(disk.writes, writesAtStart) << "progress waits for the next try";
    scheduler->advance(DeferredLibrary::retryDelay);
    // The database is still held at this try, so the one extra write is the journal catching up
    // with the latest progress.
    EXPECT_EQ(disk.writes, writesAtStart + 1);
    const auto journal = Json::parse(tavrin::testing::readFile(*library->journalFile()));
    ASSERT_EQ(journal["writes"].size(), 2u);
    // The long download is still the first entry: a newer state takes the place of the old one in
    // the queue and does not move behind the short download.
    EXPECT_EQ(journal["writes"][0]["download"]["bytesReceived"], 500'000);

    // Finished: journaled at once, still one row.
    item.state = DownloadState::finished;
    stores.downloadStore->upsertDownload(item);
    // One write for the caught-up progress and one for the finished state make 2. A change of
    // state is worth saving at once.
    EXPECT_EQ(disk.writes, writesAtStart + 2);
    EXPECT_EQ(library->queuedWrites(), 2u);
    // Removed and started again: the states on both sides of the removal both wait.
    stores.downloadStore->deleteDownload(shortOne);
    stores.downloadStore->upsertDownload(download(shortOne, "short.bin", DownloadState::inProgress));
    stores.downloadStore->clearDownloads();
    stores.downloadStore->upsertDownload(download(shortOne, "short.bin", DownloadState::finished));
    // The six are the long row, the short row, its deletion, its new start, the clearing, and the
    // short row once more. Merging a state across a deletion or a clearing would let that later
    // write wipe the newest state.
    EXPECT_EQ(library->queuedWrites(), 6u);

    other.release();
    scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_EQ(library->queuedWrites(), 0u);
    BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
    const auto rows = store.downloads()->allDownloads(10);
    // The clearing removes the long download and the restarted short one; only the row written
    // after it is left.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, shortOne);
    EXPECT_EQ(rows[0].state, DownloadState::finished);
}

// Held from the start: the lists read what is stored where SQLite lets a reader read,
// with what waits from this run and from an earlier run's journal; where nothing can be
// read, the window says why instead of showing empty lists as if nothing were kept. The
// earlier run's writes are written once the library answers, each once, even with a
// second window; a browser that quits while it is still held loses none of them.
TEST(BrowserViewModelDeferredLibrary, ALibraryHeldFromTheStartShowsWhatIsStoredAndWhatWaits)
{
    struct Case {
        const char* name;
        // Whether the other program's lock lets readers in (it does with the library's
        // write-ahead log).
        bool readersMayRead;
        // Whether the browser quits before the file answers (and starts again after).
        bool quitsWhileHeld;
    };
    for (const Case& c : {Case{"readers may read", true, false},
                          Case{"no reader is let in", false, false},
                          Case{"the browser quits while held", true, true}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        {
            // Fills the file and closes it again before the window is made, so these rows can only
            // come from the disk.
            BrowserDataStore stored(std::make_shared<SQLiteDatabase>(file.string()));
            const LibraryStores stores = stored.libraryStores();
            stores.bookmarkStore->addOrUpdateBookmark(address("https://stored.test/"), "Stored",
                                                      std::nullopt);
            stores.historyRecorder->recordVisit(address("https://stored.test/"), "Stored",
                                                Date::fromSecondsSince1970(1'700'000'000));
        }
        const auto opener = [&file] {
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string(), true)).libraryStores());
        };
        const auto place = [&file] { return std::optional<std::filesystem::path>(file); };
        // An optional, so that the test can destroy the window in the middle and make another. It
        // is filled with emplace because the window's callbacks point to the object itself, which
        // therefore must not be moved.
        std::optional<DeferredWindow> window;
        window.emplace(std::function<void(const LibraryStores&)>{}, "https://page.test/", opener, place);
        // A reader the other program does not let in fails to open, as a missing file does.
        const auto readable = c.readersMayRead ? file : file.parent_path() / "elsewhere" / "Tavrin.sqlite";
        // The library reads through this second way in while it cannot open the file for writing.
        // Being read-only, the connection needs no write lock.
        window->library->readThrough([readable] {
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(readable.string(), SQLiteDatabase::ReadOnly{}))
                    .libraryStores());
        });
        // An earlier run's bookmark of this page and a visit still waiting in its journal.
        const Json leftBookmark =
            toJSON(LibraryWrite{.kind = LibraryWrite::Kind::addOrUpdateBookmark,
                                .url = address("https://page.test/"),
                                .title = "Left",
                                .date = Date::fromSecondsSince1970(1'700'000'001)});
        const Json leftVisit = toJSON(LibraryWrite{.kind = LibraryWrite::Kind::recordVisit,
                                                   .url = address("https://left.test/"),
                                                   .title = "Left",
                                                   .date = Date::fromSecondsSince1970(1'700'000'001)});
        tavrin::testing::writeFile(
            file.parent_path() / (LibraryJournal::namePrefix(file) + "1-" + UUID().uuidString() +
                                  LibraryJournal::nameSuffix),
            Json{{"version", 1}, {"process", 1}, {"writes", Json::array({leftBookmark, leftVisit})}}
                .dump());

        SQLiteDatabase other(file.string());
        // Locked before the window's first open(), so the library starts out waiting and takes
        // over the journal without a database.
        other.execute("BEGIN EXCLUSIVE;");
        window->library->open();
        window->window.settle();
        ASSERT_FALSE(window->library->isOpen());
        visit(*window, "https://page.test/");

        std::vector<std::string> bookmarked;
        for (const BookmarkRecord& bookmark : window->window->bookmarks()) {
            bookmarked.push_back(bookmark.url.absoluteString());
        }
        std::sort(bookmarked.begin(), bookmarked.end());
        // The stored page is the only difference between the two lists: what waits is known either
        // way, and what is stored only where it can be read.
        if (c.readersMayRead) {
            EXPECT_EQ(bookmarked, (std::vector<std::string>{"https://page.test/", "https://stored.test/"}));
            EXPECT_EQ(addresses(window->window->recentHistory()),
                      (std::vector<std::string>{"https://left.test/", "https://page.test/",
                                                "https://stored.test/"}));
            EXPECT_FALSE(window->window->libraryReadProblem());
        } else {
            EXPECT_EQ(bookmarked, std::vector<std::string>{"https://page.test/"});
            EXPECT_EQ(addresses(window->window->recentHistory()),
                      (std::vector<std::string>{"https://left.test/", "https://page.test/"}));
            // Short lists might look as if the stored rows were gone, so the window has to give a
            // reason for them.
            EXPECT_EQ(window->window->libraryReadProblem(),
                      std::optional<std::string>(DeferredLibrary::inUseMessage));
        }
        EXPECT_TRUE(window->window->isFocusedTabBookmarked()) << "the earlier run's bookmark lights the star";
        // A second window of this run finds nothing more to take over.
        std::optional<DeferredWindow> second;
        second.emplace(std::function<void(const LibraryStores&)>{}, "https://second.test/", opener, place);
        second->library->open();
        second->window.settle();
        // The first window has the earlier run's two writes already. If the second queued them as
        // well, the visit would be counted twice later on.
        EXPECT_EQ(second->library->queuedWrites(), 0u) << "taken over twice";

        if (c.quitsWhileHeld) {
            // Both windows go before the lock is released, so neither of them can write its queue
            // into the database on the way out.
            second.reset();
            window.reset();
            EXPECT_FALSE(journalsBeside(file).empty()) << "what waits stays for the next start";
            other.execute("COMMIT;");
            window.emplace(std::function<void(const LibraryStores&)>{}, "https://page.test/", opener, place);
            window->library->open();
            window->window.settle();
        } else {
            other.execute("COMMIT;");
            // Each window has a scheduler of its own, so both have to be advanced for both
            // libraries to open.
            window->window.scheduler->advance(DeferredLibrary::retryDelay);
            window->window.settle();
            second->window.scheduler->advance(DeferredLibrary::retryDelay);
            second->window.settle();
            ASSERT_TRUE(second->library->isOpen());
        }
        ASSERT_TRUE(window->library->isOpen());
        EXPECT_FALSE(window->window->libraryReadProblem());
        // The stored bookmark and the one from the earlier run's journal make 2.
        EXPECT_EQ(window->window->bookmarks().size(), 2u);
        EXPECT_TRUE(window->window->isFocusedTabBookmarked());
        // Each write once: the earlier run's visit counts once, this run's page once.
        BrowserDataStore store(std::make_shared<SQLiteDatabase>(file.string()));
        EXPECT_EQ(store.bookmarks()->allBookmarks(10).size(), 2u);
        const auto history = store.history()->recentHistory(10);
        for (const HistoryRecord& record : history) {
            SCOPED_TRACE(record.url.absoluteString());
            // None of the three pages was visited more than once, so a count of 2 would mean that
            // a waiting visit was written twice.
            EXPECT_EQ(record.visitCount, 1);
        }
        EXPECT_EQ(addresses(history), (std::vector<std::string>{"https://left.test/", "https://page.test/",
                                                                "https://stored.test/"}));
        EXPECT_TRUE(journalsBeside(file).empty());
    }
}

// Sends each kind of write through its JSON text and back. The journal is the only copy after a
// crash, so a field lost on the way would be lost for good.
TEST(DeferredLibraryJournal, EveryKindOfWriteReadsBackAsItWasKept)
{
    DownloadItem item = download(UUID(), "resumable.bin", DownloadState::failed);
    // Holds the byte values 0 and 255, which do not pass through JSON text as they are, so the
    // bytes have to be encoded for the journal.
    item.resumeData = ByteBuffer{0, 1, 2, 255};
    item.sourceURL = address("https://files.test/resumable.bin");
    // The values are picked to catch losses: a quarter of a second in a date, quotation marks and
    // a letter outside ASCII in a title, a folder, and a row id. Fields that a kind does not use
    // keep their defaults and are compared too.
    const std::vector<LibraryWrite> writes = {
        {.kind = LibraryWrite::Kind::recordVisit, .url = address("https://a.test/"), .title = "A",
         .date = Date::fromSecondsSince1970(1'700'000'000.25)},
        {.kind = LibraryWrite::Kind::updateTitle, .url = address("https://a.test/"), .title = "Ä \"quoted\"",
         .date = Date::fromSecondsSince1970(1)},
        {.kind = LibraryWrite::Kind::addOrUpdateBookmark, .url = address("https://b.test/"),
         .title = "B", .folder = "Work", .date = Date::fromSecondsSince1970(2)},
        {.kind = LibraryWrite::Kind::deleteBookmarkWithID, .date = Date::fromSecondsSince1970(3),
         .bookmarkID = 42},
        {.kind = LibraryWrite::Kind::deleteBookmarkAtURL, .url = address("https://b.test/"),
         .date = Date::fromSecondsSince1970(4)},
        {.kind = LibraryWrite::Kind::upsertDownload, .date = Date::fromSecondsSince1970(5), .download = item},
        {.kind = LibraryWrite::Kind::deleteDownload, .date = Date::fromSecondsSince1970(6), .downloadID = item.id},
        {.kind = LibraryWrite::Kind::clearDownloads, .date = Date::fromSecondsSince1970(7)},
    };
    for (const LibraryWrite& write : writes) {
        const std::string text = toJSON(write).dump();
        SCOPED_TRACE(text);
        // Goes through dump and parse, as a file would, and not just through the Json object, so
        // trouble with escaping shows as well.
        EXPECT_EQ(libraryWriteFromJSON(Json::parse(text)), write);
    }
}

// --- A disk without room (or one that fails a write) while the library is free

namespace {

// The real history behind a disk that fails every write with SQLite's `failure` while
// one is set.
struct FailingDiskHistory final : HistoryRecording {
    std::shared_ptr<HistoryRecording> real;
    // The SQLite code to fail with; empty means that the disk works and calls go through to
    // `real`.
    std::optional<int> failure;
    int failedWrites = 0;

    void recordVisit(const URL& url, const std::string& title, Date visitedAt) override
    {
        // Checked before the real store is called, so a failed write leaves nothing behind in the
        // database.
        failIfSet();
        real->recordVisit(url, title, visitedAt);
    }
    void updateTitle(const URL& url, const std::string& title) override
    {
        failIfSet();
        real->updateTitle(url, title);
    }
    void failIfSet()
    {
        if (failure) {
            ++failedWrites;
            // Carries the SQLite code beside its text, and the code is what lets the library tell
            // a passing failure from a lasting one.
            throw SQLiteDatabase::DatabaseError::executeFailed(sqlite3_errstr(*failure), *failure);
        }
    }
};

} // namespace

TEST(DeferredLibrary, WritesThatFindNoRoomWaitAndAreWrittenOnceThereIsRoom)
{
    struct Case {
        const char* name;
        int failure;
        // What the library should say it waits for; empty where the failure must go straight to
        // the caller.
        std::optional<LibraryWaitReason> waitsFor;
    };
    // The two write errors are extended codes that SQLite derives from its general I/O error, so
    // comparing with the plain code alone would miss them.
    const std::vector<Case> cases = {
        {"disk full", SQLITE_FULL, LibraryWaitReason::noRoom},
        {"write failed", SQLITE_IOERR_WRITE, LibraryWaitReason::diskFailure},
        {"sync failed", SQLITE_IOERR_FSYNC, LibraryWaitReason::diskFailure},
        {"held by another program", SQLITE_BUSY, LibraryWaitReason::held},
        // A failure that trying again cannot mend still reaches the caller at once.
        {"constraint", SQLITE_CONSTRAINT, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory folder;
        const auto file = folder / "Tavrin.sqlite";
        BrowserDataStore store{std::make_shared<SQLiteDatabase>(file.string())};
        auto disk = std::make_shared<FailingDiskHistory>();
        disk->real = store.history();
        auto scheduler = std::make_shared<FakeScheduler>();
        auto library = DeferredLibrary::create(
            [&] {
                LibraryStores stores = store.libraryStores();
                // Only the history recorder is replaced. The other stores stay real, so the
                // database itself is free and open throughout.
                stores.historyRecorder = disk;
                return std::optional<LibraryStores>(stores);
            },
            scheduler, BrowserDataStore::temporaryFailure,
            [file] { return std::optional<std::filesystem::path>(file); });
        std::vector<bool> reports;
        library->observeWaiting([&](bool isWaiting) { reports.push_back(isWaiting); });
        library->open();
        const LibraryStores stores = library->stores();

        disk->failure = row.failure;
        const auto visitA = [&] {
            stores.historyRecorder->recordVisit(address("https://a.test/"), "a.test",
                                                Date::fromSecondsSince1970(1'700'000'001));
        };
        // A broken constraint would fail in the same way at each try. Queuing it would block the
        // writes behind it, so it is thrown, nothing is queued, and no waiting is reported.
        if (!row.waitsFor) {
            EXPECT_THROW(visitA(), SQLiteDatabase::DatabaseError);
            EXPECT_EQ(library->queuedWrites(), 0u);
            EXPECT_TRUE(reports.empty());
            continue;
        }
        EXPECT_NO_THROW(visitA());
        EXPECT_NO_THROW(stores.historyRecorder->recordVisit(
            address("https://b.test/"), "B", Date::fromSecondsSince1970(1'700'000'002)));
        EXPECT_NO_THROW(stores.historyRecorder->updateTitle(address("https://a.test/"), "Page A"));
        // Two visits and one title change. Each is a write of its own and none replaces another,
        // as the states of a download do.
        EXPECT_EQ(library->queuedWrites(), 3u);
        EXPECT_EQ(reports, std::vector<bool>{true}) << "said once";
        EXPECT_EQ(library->waitReason(), row.waitsFor) << "said as what it waits for";
        EXPECT_TRUE(library->journalFile()) << "kept on disk meanwhile";

        // Still no room at the next try: they wait on, and nothing is said again.
        scheduler->advance(DeferredLibrary::retryDelay);
        // The failed retry has to put everything back in the queue and keep the reports as they
        // are: waiting has neither ended nor begun again.
        EXPECT_EQ(library->queuedWrites(), 3u);
        EXPECT_EQ(reports, std::vector<bool>{true});
        EXPECT_TRUE(store.history()->recentHistory(10).empty());

        // The disk works again from here, but nothing is written until the next try.
        disk->failure.reset();
        scheduler->advance(DeferredLibrary::retryDelay);
        EXPECT_EQ(library->queuedWrites(), 0u);
        EXPECT_EQ(reports, (std::vector<bool>{true, false}));
        EXPECT_EQ(library->waitReason(), std::nullopt);
        EXPECT_FALSE(library->journalFile()) << "written, so no longer journaled";
        const auto history = store.history()->recentHistory(10);
        ASSERT_EQ(history.size(), 2u);
        // b was visited at second 2 and a at second 1, so b comes first.
        EXPECT_EQ(history[0].url.absoluteString(), "https://b.test/");
        EXPECT_EQ(history[1].title, "Page A") << "the title after its visit";
        EXPECT_EQ(history[0].visitCount, 1) << "each visit once";
        EXPECT_EQ(history[1].visitCount, 1);
    }
}

// The disk full with the library free, on a real library file: its connection may not
// grow the file, as a full disk leaves it. Visits and a bookmark wait, the window says so
// once, lists them meanwhile, and each is written once when there is room again.
TEST(BrowserViewModelDeferredLibrary, WhatIsDoneWhileTheDiskIsFullIsWrittenOnceThereIsRoom)
{
    std::filesystem::path file;
    // Kept by the test because SQLite's page limit belongs to one connection: it has to be set on
    // the very connection that the library writes through.
    std::shared_ptr<SQLiteDatabase> connection;
    // Addresses long enough that each needs pages of its own in the file.
    std::vector<std::string> pages;
    for (const char* host : {"one", "two", "three"}) {
        pages.push_back("https://" + std::string(host) + ".test/" + std::string(3000, 'a'));
    }
    // Sorted so that the list compares directly with what `addresses` returns. This also makes
    // "two" the last page visited, the one that is bookmarked below.
    std::sort(pages.begin(), pages.end());
    DeferredWindow window(
        {}, pages[0],
        [&] {
            // Made inside the opener, so `connection` is empty until open() has run.
            connection = std::make_shared<SQLiteDatabase>(file.string(), true);
            return std::optional<LibraryStores>(BrowserDataStore(connection).libraryStores());
        },
        [&file] { return std::optional<std::filesystem::path>(file); });
    file = window.window.directory.path() / "Tavrin.sqlite";
    std::vector<std::string> statuses;
    window.window->statusMessage.changed.connect(
        [&] { statuses.push_back(window.window->statusMessage()); });
    window.library->open();
    ASSERT_TRUE(connection);
    // No free pages left, and no room for another: SQLite keeps the limit at the file's
    // size when asked for less.
    connection->execute("VACUUM;");
    connection->execute("PRAGMA max_page_count = 1;");

    for (const std::string& page : pages) {
        visit(window, page);
    }
    // Bookmarks the page visited last, so pages.back() is the address expected in the store at the
    // end.
    window.window->toggleBookmarkForFocusedTab();
    // Said as a full disk, not as a library another program holds.
    const std::string saysFull = BrowserViewModel::libraryDiskFullMessage;
    // Three visits and a bookmark wait, but the message is given once, and it names the full disk
    // and not another program.
    EXPECT_EQ(statusesSaying(statuses, saysFull), 1) << "the window says so, once";
    EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 0);
    EXPECT_GT(window.library->queuedWrites(), 0u);
    // `real` is the harness's own connection to the same file. It is not bound by the page limit
    // and shows that nothing has been stored yet.
    EXPECT_TRUE(window.real->historyLister->recentHistory(10).empty());
    EXPECT_EQ(addresses(window.window->recentHistory()), pages) << "listed as kept";
    EXPECT_TRUE(window.window->isFocusedTabBookmarked());

    // Still full at the next try.
    window.window.scheduler->advance(DeferredLibrary::retryDelay);
    window.window.settle();
    EXPECT_TRUE(window.real->historyLister->recentHistory(10).empty());

    // Lifts the limit on the same connection, which is how room comes back here. The writes still
    // wait for the next try.
    connection->execute("PRAGMA max_page_count = 1073741823;");
    window.window.scheduler->advance(DeferredLibrary::retryDelay);
    window.window.settle();
    EXPECT_EQ(window.library->queuedWrites(), 0u);
    const auto history = window.real->historyLister->recentHistory(10);
    EXPECT_EQ(addresses(history), pages) << "every visit";
    for (const HistoryRecord& record : history) {
        // One failed try came before the successful one. A count of 1 shows that it had not
        // already stored part of the queue.
        EXPECT_EQ(record.visitCount, 1) << "written once";
    }
    ASSERT_EQ(window.real->bookmarkStore->allBookmarks(10).size(), 1u);
    EXPECT_EQ(window.real->bookmarkStore->allBookmarks(10)[0].url.absoluteString(), pages.back());
    EXPECT_EQ(addresses(window.window->recentHistory()), pages);
    EXPECT_EQ(statusesSaying(statuses, saysFull), 1);
    EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 0);
}
