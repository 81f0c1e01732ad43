#include "Infrastructure/BrowserDataStore.hpp"

#include "Application/SessionService.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavrin;
using tavrin::testing::TemporaryDirectory;

namespace {

// Points the application folder into a folder of the test's own.
class BrowserDataStoreTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome = previous;
        }
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (previousDataHome) {
            ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    TemporaryDirectory folder;
    std::optional<std::string> previousDataHome;
};

} // namespace

TEST_F(BrowserDataStoreTests, StandardStoreCreatesTheOwnerOnlyFolderAndTheDatabaseWithItsSchema)
{
    EXPECT_EQ(BrowserDataStore::applicationSupportDirectory(), folder / "Tavrin");
    EXPECT_FALSE(std::filesystem::exists(folder / "Tavrin"));

    const auto store = BrowserDataStore::standard();
    EXPECT_EQ(tavrin::testing::fileMode(folder / "Tavrin"), 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Tavrin" / "Tavrin.sqlite"));
    EXPECT_EQ(store->database()->path(), (folder / "Tavrin" / "Tavrin.sqlite").string());
    for (const auto& repository :
         {store->history()->database(), store->bookmarks()->database(),
          store->searchEngines()->database(), store->credentials()->database(),
          store->adBlockExemptions()->database(), store->downloads()->database()}) {
        EXPECT_EQ(repository, store->database());
    }
    EXPECT_TRUE(store->downloads()->allDownloads(10).empty());
}

TEST_F(BrowserDataStoreTests, EachStoreHasItsOwnConnectionToTheSameFile)
{
    const auto first = BrowserDataStore::standard();
    const auto second = BrowserDataStore::standard();
    EXPECT_NE(first->database(), second->database());

    const auto added =
        first->bookmarks()->addOrUpdateBookmark(*URL::parse("https://example.com/"), "Example", "Work");
    EXPECT_EQ(second->bookmarks()->allBookmarks(10), std::vector<BookmarkRecord>{added});
}

TEST_F(BrowserDataStoreTests, RepositoriesKeepTheConnectionOpenAfterTheStoreIsGone)
{
    auto store = BrowserDataStore::standard();
    const auto history = store->history();
    store.reset();
    history->recordVisit(*URL::parse("https://example.com/"), "Example", Date::now());
    EXPECT_EQ(history->recentHistory(1).size(), 1u);
}

TEST_F(BrowserDataStoreTests, APlainFileWhereTheFolderBelongsFailsTheStandardStore)
{
    tavrin::testing::writeFile(folder / "Tavrin", "not a folder");
    EXPECT_THROW(BrowserDataStore::standard(), std::filesystem::filesystem_error);
}

TEST_F(BrowserDataStoreTests, TheLibraryFollowsALinkToTheUsersFolderAsTheSessionDoes)
{
    std::filesystem::create_directory(folder / "kept-elsewhere");
    std::filesystem::create_directory_symlink(folder / "kept-elsewhere", folder / "Tavrin");

    const auto store = BrowserDataStore::standard();
    const auto target = std::filesystem::canonical(folder / "kept-elsewhere");
    EXPECT_EQ(store->database()->path(), (target / "Tavrin.sqlite").string());
    EXPECT_EQ(tavrin::testing::fileMode(target), 0700u);
    EXPECT_EQ(SessionService::defaultSessionURL(), target / "session.json");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Tavrin"));
}

TEST_F(BrowserDataStoreTests, AFolderWhereTheDatabaseFileBelongsFailsWithSQLitesMessage)
{
    std::filesystem::create_directories(folder / "Tavrin" / "Tavrin.sqlite");
    try {
        BrowserDataStore::standard();
        ADD_FAILURE() << "the store opened";
    } catch (const SQLiteDatabase::DatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabase::DatabaseError::Kind::openFailed);
        EXPECT_EQ(error.description(), "unable to open database file");
    }
}
