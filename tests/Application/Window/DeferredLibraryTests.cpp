#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/DeferredLibrary.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

URL address(const std::string& text)
{
    return URL::parse(text).value();
}

// A library database in a temporary folder, behind a deferred library that counts how
// often it opens.
struct CountedLibrary {
    TemporaryDirectory folder;
    BrowserDataStore store{std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string())};
    int opens = 0;
    std::shared_ptr<DeferredLibrary> library = DeferredLibrary::create([this] {
        ++opens;
        return std::optional<LibraryStores>(store.libraryStores());
    });
    LibraryStores stores = library->stores();
};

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

TEST(DeferredLibrary, VisitsWaitInOrderAndAreWrittenFirstWhenTheDatabaseOpens)
{
    CountedLibrary library;
    library.stores.historyRecorder->recordVisit(address("https://first.test/"), "first.test",
                                                Date::fromSecondsSince1970(1'700'000'000));
    library.stores.historyRecorder->updateTitle(address("https://first.test/"), "First Page");
    EXPECT_EQ(library.opens, 0) << "a visit does not open the database";
    EXPECT_EQ(library.library->queuedWrites(), 2u);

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

    library.library->open();
    EXPECT_EQ(library.opens, 1) << "opens once";
    library.stores.historyRecorder->recordVisit(address("https://first.test/"), "First Page",
                                                Date::fromSecondsSince1970(1'700'000'100));
    EXPECT_EQ(visitsOf(library.store, "https://first.test/"), 2) << "written at once when open";
}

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
    struct Case {
        const char* name;
        std::function<void(const LibraryStores&)> call;
    };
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
        CountedLibrary library;
        test.call(library.stores);
        EXPECT_EQ(library.opens, 1) << test.name;
        EXPECT_TRUE(library.library->isOpen()) << test.name;
    }
}

TEST(DeferredLibrary, AWindowThatGoesBeforeItsLibraryOpensStillWritesItsVisits)
{
    TemporaryDirectory folder;
    BrowserDataStore store(std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string()));
    {
        auto library = DeferredLibrary::create(
            [&] { return std::optional<LibraryStores>(store.libraryStores()); });
        library->stores().historyRecorder->recordVisit(address("https://last.test/"), "Last",
                                                       Date::now());
    }
    EXPECT_EQ(visitsOf(store, "https://last.test/"), 1);
}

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
    std::shared_ptr<DeferredLibrary> library;
    int opens = 0;
    std::optional<LibraryStores> real;
    WindowHarness window;

    // `opener` stands for opening the database anew; none: the harness's open stores.
    explicit DeferredWindow(std::function<void(const LibraryStores&)> seed = {},
                            const std::string& page = "https://page.test/",
                            DeferredLibrary::Opener opener = {})
        : window({.windowState = BrowserWindowState(UUID(), {TabGroup({WindowHarness::tab(page)})}),
                  .customize =
                      [this, seed, opener](BrowserViewModel::Parameters& parameters) {
                          real = parameters.libraryStores;
                          if (seed) {
                              seed(*real);
                          }
                          library = DeferredLibrary::create(
                              [this, opener] {
                                  ++opens;
                                  return opener ? opener() : real;
                              },
                              parameters.scheduler, BrowserDataStore::isTemporaryFailure);
                          parameters.libraryStores = library->stores();
                          parameters.deferredLibrary = library;
                      }})
    {
    }
};

} // namespace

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
    const auto history = window.real->historyLister->recentHistory(10);
    ASSERT_EQ(history.size(), 1u) << "the visit was kept";
    EXPECT_EQ(history[0].url.absoluteString(), "https://first.test/");
    EXPECT_EQ(window.window->recentHistory().size(), 1u) << "and the window's list shows it";
}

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
    void hold() { connection.execute("BEGIN EXCLUSIVE;"); }
    void release() { connection.execute("COMMIT;"); }
};

// An open library over a real file, trying again through a fake scheduler.
struct RetryingLibrary {
    TemporaryDirectory folder;
    BrowserDataStore store{std::make_shared<SQLiteDatabase>((folder / "Tavrin.sqlite").string())};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<DeferredLibrary> library = DeferredLibrary::create(
        [this] { return std::optional<LibraryStores>(store.libraryStores()); }, scheduler,
        BrowserDataStore::isTemporaryFailure);
    LibraryStores stores = library->stores();
    LockHolder other{folder / "Tavrin.sqlite"};
    std::vector<bool> waitingReports;

    RetryingLibrary()
    {
        library->observeWaiting([this](bool isWaiting) { waitingReports.push_back(isWaiting); });
        library->open();
    }
};

DownloadItem download(const UUID& id, const std::string& name, DownloadState state)
{
    return DownloadItem(id, name, URL::fileURL("/tmp/" + name), state,
                        Date::fromSecondsSince1970(1'700'000'000), std::nullopt, std::nullopt, 1,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

TEST(DeferredLibrary, WritesWhileAnotherProgramHoldsTheDatabaseAreWrittenInOrderOnceItAnswers)
{
    RetryingLibrary library;
    library.other.hold();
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
    std::optional<std::chrono::steady_clock::time_point> afterFirst;
    for (const Write& write : writes) {
        EXPECT_NO_THROW(write.call(library.stores)) << write.name;
        if (!afterFirst) {
            afterFirst = std::chrono::steady_clock::now();
        }
    }
    const auto rest = std::chrono::steady_clock::now() - *afterFirst;
    EXPECT_LT(rest, std::chrono::milliseconds(SQLiteDatabase::busyTimeoutMilliseconds))
        << "once the database is known not to answer, a write does not wait for it again";
    EXPECT_EQ(library.waitingReports, std::vector<bool>{true});
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty()) << "nothing written yet";

    library.scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty()) << "still held";
    EXPECT_EQ(library.library->queuedWrites(), writes.size());

    library.other.release();
    library.scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_EQ(library.library->queuedWrites(), 0u);
    EXPECT_EQ((std::vector<bool>{true, false}), library.waitingReports);

    const auto history = library.store.history()->recentHistory(10);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].url.absoluteString(), "https://a.test/");
    EXPECT_EQ(history[0].title, "Page A");
    EXPECT_EQ(history[0].visitCount, 2) << "each visit written once";
    EXPECT_EQ(history[1].url.absoluteString(), "https://b.test/");
    EXPECT_EQ(history[1].visitCount, 1);
    const auto bookmarks = library.store.bookmarks()->allBookmarks(10);
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].title, "Y");
    const auto downloads = library.store.downloads()->allDownloads(10);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].id, kept);
    EXPECT_EQ(downloads[0].state, DownloadState::finished);

    library.stores.historyRecorder->recordVisit(address("https://c.test/"), "C", Date::now());
    EXPECT_EQ(library.store.history()->recentHistory(10).size(), 3u) << "written at once again";
}

TEST(DeferredLibrary, ClearingHistoryWhileVisitsWaitFailsInsteadOfLosingTheirOrder)
{
    RetryingLibrary library;
    library.other.hold();
    library.stores.historyRecorder->recordVisit(address("https://a.test/"), "A", Date::now());
    EXPECT_ANY_THROW(library.stores.historyLister->clearHistory());
    library.other.release();
    library.scheduler->advance(DeferredLibrary::retryDelay);
    EXPECT_EQ(library.store.history()->recentHistory(10).size(), 1u);
    library.stores.historyLister->clearHistory();
    EXPECT_TRUE(library.store.history()->recentHistory(10).empty());
}

namespace {

int statusesSaying(std::vector<std::string>& statuses, const std::string& text)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), text));
}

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

std::vector<std::string> addresses(const std::vector<HistoryRecord>& records)
{
    std::vector<std::string> texts;
    for (const HistoryRecord& record : records) {
        texts.push_back(record.url.absoluteString());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

const std::vector<std::string> threePages = {"https://one.test/", "https://three.test/",
                                             "https://two.test/"};

} // namespace

TEST(BrowserViewModelDeferredLibrary, PagesVisitedWhileTheDatabaseIsHeldReachHistoryOnceItAnswers)
{
    // Opened at start and then held (a backup), or held already when the window opened it.
    for (const bool heldAtStart : {false, true}) {
        SCOPED_TRACE(heldAtStart ? "held at start" : "held later");
        std::filesystem::path file;
        DeferredWindow window({}, "https://page.test/", [&file] {
            // Opening anew, as the application does, which needs the file's write lock.
            return std::optional<LibraryStores>(
                BrowserDataStore(std::make_shared<SQLiteDatabase>(file.string())).libraryStores());
        });
        file = window.window.directory.path() / "Tavrin.sqlite";
        std::vector<std::string> statuses;
        window.window->statusMessage.changed.connect(
            [&] { statuses.push_back(window.window->statusMessage()); });
        LockHolder other(file);
        if (heldAtStart) {
            other.hold();
            window.library->open();
            EXPECT_FALSE(window.library->isOpen()) << "waits to be opened again";
        } else {
            window.library->open();
            other.hold();
        }
        for (const std::string& page : threePages) {
            visit(window, page);
        }
        EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 1)
            << "the window says so, once";
        EXPECT_TRUE(window.real->historyLister->recentHistory(10).empty());

        other.release();
        window.window.scheduler->advance(DeferredLibrary::retryDelay);
        window.window.settle();
        EXPECT_TRUE(window.library->isOpen());
        EXPECT_EQ(addresses(window.real->historyLister->recentHistory(10)), threePages)
            << "every visit, once";
        EXPECT_EQ(addresses(window.window->recentHistory()), threePages)
            << "and the window's list shows them";
        visit(window, "https://four.test/");
        EXPECT_EQ(window.real->historyLister->recentHistory(10).size(), 4u);
        EXPECT_EQ(statusesSaying(statuses, BrowserViewModel::libraryBusyMessage), 1);
    }
}
