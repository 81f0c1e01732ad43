#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/DeferredLibrary.hpp"
#include "Infrastructure/BrowserDataStore.hpp"
#include "Infrastructure/SQLiteDatabase.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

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

    explicit DeferredWindow(std::function<void(const LibraryStores&)> seed = {},
                            const std::string& page = "https://page.test/")
        : window({.windowState = BrowserWindowState(UUID(), {TabGroup({WindowHarness::tab(page)})}),
                  .customize =
                      [this, seed](BrowserViewModel::Parameters& parameters) {
                          real = parameters.libraryStores;
                          if (seed) {
                              seed(*real);
                          }
                          library = DeferredLibrary::create([this] {
                              ++opens;
                              return real;
                          });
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
