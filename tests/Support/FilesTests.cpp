#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/UserDefaults.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tavrin;
using tavrin::testing::fileMode;
using tavrin::testing::readFile;
using tavrin::testing::TemporaryDirectory;

TEST(AtomicFileTests, WritesWholeFilesWithTheirModeAndLeavesNoTemporaryBehind)
{
    TemporaryDirectory folder;
    const auto path = folder / "agent.token";
    ::umask(022);
    AtomicFile::write(path, "first", 0600);
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(fileMode(path), 0600u);
    AtomicFile::write(path, std::string("sec\0ond", 7), 0700);
    EXPECT_EQ(readFile(path), std::string("sec\0ond", 7));
    EXPECT_EQ(fileMode(path), 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_EQ(AtomicFile::read(path), std::string("sec\0ond", 7));
    EXPECT_FALSE(AtomicFile::read(folder / "missing"));
}

TEST(AtomicFileTests, AFailedWriteThrowsAndKeepsTheOldFile)
{
    TemporaryDirectory folder;
    EXPECT_THROW(AtomicFile::write(folder / "no-such-folder" / "file", "x"), AtomicFile::WriteError);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    const auto path = folder / "kept";
    AtomicFile::write(path, "old");
    ::chmod(folder.path().c_str(), 0500);
    EXPECT_THROW(AtomicFile::write(path, "new"), AtomicFile::WriteError);
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(readFile(path), "old");
}

TEST(AppPathsTests, ApplicationFolderLivesInDataHomeWithOwnerOnlyMode)
{
    TemporaryDirectory home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home / "Tavrin");
    EXPECT_EQ(fileMode(*folder), 0700u);

    ::chmod(folder->c_str(), 0755); // narrowed again when found wider
    EXPECT_TRUE(AppPaths::applicationFolder());
    EXPECT_EQ(fileMode(*folder), 0700u);
}

TEST(AppPathsTests, TheExistingApplicationFolderIsFoundWithoutCreatingOrNarrowingIt)
{
    TemporaryDirectory home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const auto folder = home / "Tavrin";
    const auto notPreferred = [&] { return AppPaths::existingApplicationFolder() != folder; };

    EXPECT_TRUE(notPreferred());
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(notPreferred()); // others may use it: not trusted, and left as it is
    EXPECT_EQ(fileMode(folder), 0755u);

    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(AppPaths::existingApplicationFolder(), folder);
}

TEST(AppPathsTests, RefusesAFolderThatIsAFileOrALink)
{
    TemporaryDirectory root;
    tavrin::testing::writeFile(root / "file", "x");
    EXPECT_FALSE(AppPaths::prepareOwnerOnlyFolder(root / "file"));
    std::filesystem::create_directory(root / "target");
    std::filesystem::create_directory_symlink(root / "target", root / "link");
    EXPECT_FALSE(AppPaths::prepareOwnerOnlyFolder(root / "link"));
}

TEST(AppPathsTests, ConfigCacheAndDownloadsFollowTheEnvironment)
{
    TemporaryDirectory root;
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    EXPECT_EQ(AppPaths::configFolder(), root / "config" / "Tavrin");
    EXPECT_EQ(AppPaths::cacheFolder(), root / "cache" / "Tavrin");
    EXPECT_FALSE(AppPaths::downloadsFolder().empty());
}

TEST(UserDefaultsTests, ValuesSurviveAReloadAndBadFilesStartEmpty)
{
    TemporaryDirectory folder;
    const auto file = folder / "nested" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.setString("name", "Tavrin");
        defaults.setData("blob", std::string("{\"a\":\0}", 7));
        defaults.setString("gone", "x");
        defaults.remove("gone");
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("name"), "Tavrin");
    EXPECT_EQ(reloaded.data("blob"), std::string("{\"a\":\0}", 7));
    EXPECT_FALSE(reloaded.string("gone"));
    EXPECT_FALSE(reloaded.data("name")); // a string is not data
    EXPECT_EQ(fileMode(file), 0600u);

    tavrin::testing::writeFile(file, "not json");
    UserDefaults broken(file);
    EXPECT_FALSE(broken.string("name"));
}
