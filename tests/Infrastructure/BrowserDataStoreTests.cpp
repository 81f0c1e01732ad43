/*
 * Exercises opening the browser's library on disk: which folder and database file are made, with
 * what permissions, and what happens when the path is a link, is taken, is damaged or is locked.
 * The fixture points XDG_DATA_HOME at a temporary folder, so BrowserDataStore::standard() works on
 * Tavrin/Tavrin.sqlite inside it, and tests lay out files there before calling it. Repositories
 * taken from a store share its connection, while separate stores meet only through the file. The
 * environment variable belongs to the whole process, so these tests cannot run on parallel threads
 * of one process.
 */
#include "Infrastructure/BrowserDataStore.hpp"

#include "Application/SessionService.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace tavrin;
using tavrin::testing::TemporaryDirectory;

namespace {

// Points the application folder into a folder of the test's own.
class BrowserDataStoreTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv changes the same variable.
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previousDataHome = previous;
        }
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    }
    void TearDown() override
    {
        // An unset variable and an empty one are different states, so the optional, not an empty
        // string, decides whether to restore or unset.
        if (previousDataHome) {
            ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's files.
    TemporaryDirectory folder;
    std::optional<std::string> previousDataHome;
};

} // namespace

TEST_F(BrowserDataStoreTests, StandardStoreCreatesTheOwnerOnlyFolderAndTheDatabaseWithItsSchema)
{
    EXPECT_EQ(BrowserDataStore::applicationSupportDirectory(), folder / "Tavrin");
    // Asking for the path must leave the disk alone; the folder may appear only once a store is
    // opened.
    EXPECT_FALSE(std::filesystem::exists(folder / "Tavrin"));

    const auto store = BrowserDataStore::standard();
    EXPECT_EQ(tavrin::testing::fileMode(folder / "Tavrin"), 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Tavrin" / "Tavrin.sqlite"));
    EXPECT_EQ(store->database()->path(), (folder / "Tavrin" / "Tavrin.sqlite").string());
    // Every repository must work on the store's one connection; a repository with its own would
    // write outside the others' transactions.
    for (const auto& repository :
         {store->history()->database(), store->bookmarks()->database(),
          store->searchEngines()->database(), store->credentials()->database(),
          store->adBlockExemptions()->database(), store->downloads()->database()}) {
        EXPECT_EQ(repository, store->database());
    }
    // SQLite cannot prepare a query on a table that does not exist, so an empty result shows that
    // the schema was made, not just the file.
    EXPECT_TRUE(store->downloads()->allDownloads(10).empty());
}

TEST_F(BrowserDataStoreTests, EachStoreHasItsOwnConnectionToTheSameFile)
{
    const auto first = BrowserDataStore::standard();
    const auto second = BrowserDataStore::standard();
    EXPECT_NE(first->database(), second->database());

    const auto added =
        first->bookmarks()->addOrUpdateBookmark(*URL::parse("https://example.com/"), "Example", "Work");
    // The connections differ, so the bookmark can reach the second store only through the file.
    EXPECT_EQ(second->bookmarks()->allBookmarks(10), std::vector<BookmarkRecord>{added});
}

TEST_F(BrowserDataStoreTests, RepositoriesKeepTheConnectionOpenAfterTheStoreIsGone)
{
    auto store = BrowserDataStore::standard();
    const auto history = store->history();
    // Dropping the store leaves the history repository as the only holder. The write and read
    // after it work only if the repository shares ownership of the database.
    store.reset();
    history->recordVisit(*URL::parse("https://example.com/"), "Example", Date::now());
    EXPECT_EQ(history->recentHistory(1).size(), 1u);
}

TEST_F(BrowserDataStoreTests, APlainFileWhereTheFolderBelongsFailsTheStandardStore)
{
    tavrin::testing::writeFile(folder / "Tavrin", "not a folder");
    // The expected type is a filesystem error and not a DatabaseError, so a caller can tell a
    // folder problem from a database one.
    EXPECT_THROW(BrowserDataStore::standard(), std::filesystem::filesystem_error);
}

TEST_F(BrowserDataStoreTests, TheLibraryFollowsALinkToTheUsersFolderAsTheSessionDoes)
{
    std::filesystem::create_directory(folder / "kept-elsewhere");
    std::filesystem::create_directory_symlink(folder / "kept-elsewhere", folder / "Tavrin");

    const auto store = BrowserDataStore::standard();
    // The temporary folder may itself lie behind a link, so the target is resolved fully before
    // paths are compared.
    const auto target = std::filesystem::canonical(folder / "kept-elsewhere");
    EXPECT_EQ(store->database()->path(), (target / "Tavrin.sqlite").string());
    // create_directory leaves the mode to the umask, normally wider than 0700, so the owner-only
    // mode has to be applied to the link's target.
    EXPECT_EQ(tavrin::testing::fileMode(target), 0700u);
    EXPECT_EQ(SessionService::defaultSessionURL(), target / "session.json");
    // The link must survive the opening; replacing it with a real folder would cut the user off
    // from the library kept elsewhere.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Tavrin"));
}

TEST_F(BrowserDataStoreTests, AFolderWhereTheDatabaseFileBelongsFailsSayingWhichAndWhy)
{
    std::filesystem::create_directories(folder / "Tavrin" / "Tavrin.sqlite");
    try {
        BrowserDataStore::standard();
        // Reached only if nothing was thrown. EXPECT_THROW would not give access to the error's
        // kind and text, which are checked below.
        ADD_FAILURE() << "the store opened";
    } catch (const SQLiteDatabase::DatabaseError& error) {
        EXPECT_EQ(error.kind(), SQLiteDatabase::DatabaseError::Kind::openFailed);
        EXPECT_EQ(error.description(),
                  (folder / "Tavrin" / "Tavrin.sqlite").string() + " is a folder, not a library file");
        // Waiting does not turn a folder into a file, so this failure must not count as one that
        // passes.
        EXPECT_FALSE(BrowserDataStore::temporaryFailure(error)) << "not tried again";
    }
}

namespace {

// What a library file may be found as at start, and whether it must be kept aside.
struct LibraryShape {
    // Shown in failure traces, and also read by the test: a name containing "log" turns on the
    // check of the old log, so renaming a shape can drop that check.
    const char* name;
    // Lays out the file (and its side files) in the application folder.
    std::function<void(const std::filesystem::path& file)> make;
    // True expects a kept copy and a notice; false expects neither.
    bool isDamaged;
};

// A linear congruential generator with a fixed seed, so every run damages the file with the same
// bytes and a failure can be repeated. The unsigned arithmetic wraps by definition, and the shift
// skips the low bits, which repeat after short periods in such a generator.
std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    unsigned state = 2026;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The first bytes of a real library, cut short: the header is there, the pages are not.
std::string truncatedLibrary(const std::filesystem::path& scratch, std::size_t length)
{
    {
        // The checkpoint moves pages from the write-ahead log into the main file, and the inner
        // block closes the connection before the file is read. Otherwise content could still sit
        // in the log and be missing from the copy.
        SQLiteDatabase database(scratch.string());
        database.execute("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    return tavrin::testing::readFile(scratch).substr(0, length);
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(BrowserDataStoreTests, ADamagedLibraryIsKeptAsideAndANewOneMadeButABusyOneIsNeverMoved)
{
    const std::string random = randomBytes(3000);
    const std::vector<LibraryShape> shapes = {
        {"random bytes", [&](const auto& file) { tavrin::testing::writeFile(file, random); }, true},
        {"text", [](const auto& file) { tavrin::testing::writeFile(file, "not a database\n"); }, true},
        {"truncated header",
         [&](const auto& file) {
             // SQLite's header is 100 bytes long, so 60 bytes keep the leading signature but end
             // inside the header.
             tavrin::testing::writeFile(file, truncatedLibrary(folder / "scratch-1.sqlite", 60));
         },
         true},
        {"first page only",
         [&](const auto& file) {
             // Here the header is whole and looks valid, but the later pages it relies on are
             // gone, so checking the signature alone would not find the damage.
             tavrin::testing::writeFile(file, truncatedLibrary(folder / "scratch-2.sqlite", 4096));
         },
         true},
        {"random bytes beside a log and its index",
         [&](const auto& file) {
             tavrin::testing::writeFile(file, random);
             // SQLite looks for a log under this name beside the database, so a new library made
             // at the same path could pick up the old one.
             tavrin::testing::writeFile(file.string() + "-wal", "log of the damaged file");
             tavrin::testing::writeFile(file.string() + "-shm", std::string(32768, '\0'));
         },
         true},
        {"random bytes, kept once already",
         [&](const auto& file) {
             tavrin::testing::writeFile(file, random);
             // The first name for a kept copy is already taken, which forces the next one and
             // shows that earlier copies are not overwritten.
             tavrin::testing::writeFile(file.string() + ".corrupt", "an earlier damaged start");
         },
         true},
        {"zero-length file (an empty database)",
         [](const auto& file) { tavrin::testing::writeFile(file, ""); }, false},
    };
    for (const LibraryShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto library = folder / "Tavrin";
        // Copies and side files left by the previous shape would otherwise change the names and
        // counts expected for this one. The scratch databases lie outside this folder.
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        const auto file = library / "Tavrin.sqlite";
        shape.make(file);
        // Contents and earlier copy are both noted before opening, because opening may move the
        // file and create a copy of its own.
        const std::string before = tavrin::testing::readFile(file);
        const bool hadEarlierCopy = std::filesystem::exists(file.string() + ".corrupt");

        std::unique_ptr<BrowserDataStore> store;
        ASSERT_NO_THROW(store = BrowserDataStore::standard());
        store->bookmarks()->addOrUpdateBookmark(*URL::parse("https://kept.test/"), "Kept", std::nullopt);
        EXPECT_EQ(store->bookmarks()->allBookmarks(10).size(), 1u) << "a working library";
        const auto notice = store->libraryStores().openingNotice;
        if (!shape.isDamaged) {
            EXPECT_FALSE(store->keptDamagedCopy());
            EXPECT_FALSE(notice);
            EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
            continue;
        }
        // With an earlier copy the damaged file goes to Tavrin.sqlite.corrupt-2, without one to
        // Tavrin.sqlite.corrupt.
        const auto expected =
            std::filesystem::path(file.string() + (hadEarlierCopy ? ".corrupt-2" : ".corrupt"));
        ASSERT_TRUE(store->keptDamagedCopy());
        EXPECT_EQ(*store->keptDamagedCopy(), expected);
        EXPECT_EQ(tavrin::testing::readFile(expected), before) << "the damaged bytes, whole";
        if (hadEarlierCopy) {
            EXPECT_EQ(tavrin::testing::readFile(file.string() + ".corrupt"), "an earlier damaged start");
        }
        if (std::string(shape.name).find("log") != std::string::npos) {
            // The damaged file's log never becomes the new library's.
            const auto log = std::filesystem::path(file.string() + "-wal");
            // The open new library may have a log of its own under this name, so only the old
            // content counts as a failure, not the file's existence.
            EXPECT_TRUE(!std::filesystem::exists(log) ||
                        tavrin::testing::readFile(log) != "log of the damaged file");
        }
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->find(expected.string()), std::string::npos) << *notice;
        // The first store is closed so that the next opening is a real restart on the finished
        // files.
        store.reset();
        // The next start finds a sound library and says nothing.
        const auto again = BrowserDataStore::standard();
        EXPECT_FALSE(again->keptDamagedCopy());
        EXPECT_EQ(again->bookmarks()->allBookmarks(10).size(), 1u);
        // A second move would show up as an extra copy. Kept logs ending in -wal are left out, so
        // the count is 2 where an earlier copy existed and 1 otherwise.
        std::vector<std::string> copies;
        for (const auto& name : namesIn(library)) {
            if (name.find(".corrupt") != std::string::npos && !name.ends_with("-wal")) {
                copies.push_back(name);
            }
        }
        EXPECT_EQ(copies.size(), hadEarlierCopy ? 2u : 1u);
    }
}

TEST_F(BrowserDataStoreTests, ALibraryAnotherProgramHoldsIsNeverMovedAside)
{
    {
        // The inner block closes this connection before the locks are taken. The bookmark is what
        // the last line looks for to prove that the data survived.
        const auto first = BrowserDataStore::standard();
        first->bookmarks()->addOrUpdateBookmark(*URL::parse("https://kept.test/"), "Kept", std::nullopt);
    }
    const auto file = folder / "Tavrin" / "Tavrin.sqlite";
    // Held in both ways another program holds it: a write lock, and a lock that also
    // keeps readers out (a file left in the older rollback-journal mode).
    for (const bool keepsReadersOut : {false, true}) {
        SCOPED_TRACE(keepsReadersOut ? "exclusive rollback-journal lock" : "write lock");
        SQLiteDatabase other(file.string());
        if (keepsReadersOut) {
            // Leaving write-ahead logging needs a file no other connection has open. Exclusive
            // locking mode then keeps the file locks even after a transaction ends.
            other.execute("PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE;");
            // Setting each title to itself makes the transaction a real write without changing any
            // data.
            other.execute("BEGIN EXCLUSIVE; UPDATE bookmarks SET title = title;");
        } else {
            // In write-ahead logging mode BEGIN EXCLUSIVE stops other writers but still lets
            // readers in, so this is the milder of the two cases.
            other.execute("BEGIN EXCLUSIVE;");
        }
        try {
            BrowserDataStore::standard(true);
            ADD_FAILURE() << "opened a held file";
        } catch (const SQLiteDatabase::DatabaseError& error) {
            EXPECT_TRUE(BrowserDataStore::temporaryFailure(error)) << error.description();
        }
        other.execute("COMMIT;");
        if (keepsReadersOut) {
            // Returning to normal locking takes effect at the next access to the file, which the
            // change of journal mode provides. Without it the lock would outlast the COMMIT.
            other.execute("PRAGMA locking_mode = NORMAL; PRAGMA journal_mode = WAL;");
        }
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
    }
    EXPECT_EQ(BrowserDataStore::standard()->bookmarks()->allBookmarks(10).size(), 1u);
}
