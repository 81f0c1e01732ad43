/*
 * Checks on real files how data reaches the disk and what is left there when that fails.
 * AtomicFile is the lowest layer: it replaces a file whole or keeps the old one. AppPaths picks
 * and guards the folder for the application's data, and UserDefaults keeps a JSON settings file,
 * with failed saves surfacing as AtomicFile::WriteError. Files mostly live in a TemporaryDirectory
 * of the test's own, but the umask, the environment, resource limits and signal handlers belong to
 * the whole process. A test that depends on one of those has to set it before the call it checks.
 */
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/UserDefaults.hpp"

#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tavrin;
using tavrin::testing::fileMode;
using tavrin::testing::readFile;
using tavrin::testing::TemporaryDirectory;
using tavrin::testing::writeFile;

TEST(AtomicFileTests, WritesWholeFilesWithTheirModeAndLeavesNoTemporaryBehind)
{
    TemporaryDirectory folder;
    const auto path = folder / "agent.token";
    ::umask(022);
    AtomicFile::write(path, "first", 0600);
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(fileMode(path), 0600u);
    // The explicit length of 7 keeps the null byte and the letters after it; built from the
    // literal alone, the string would end at "sec".
    AtomicFile::write(path, std::string("sec\0ond", 7), 0700);
    EXPECT_EQ(readFile(path), std::string("sec\0ond", 7));
    EXPECT_EQ(fileMode(path), 0700u);
    // One entry is the file itself, so a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_EQ(AtomicFile::read(path), std::string("sec\0ond", 7));
    EXPECT_FALSE(AtomicFile::read(folder / "missing"));
}

namespace {

// Restores the process's umask when the test ends.
class ScopedUmask {
public:
    // umask returns the mask it replaces, so one call both sets the new value and yields the one
    // to put back.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Counts the direct entries, hidden ones included and a subfolder as one, so a leftover temporary
// file shows up whatever its name is.
std::size_t entriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Points XDG_DATA_HOME at a folder of the test's own and puts the old value back.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::filesystem::path& folder)
    {
        if (const char* value = std::getenv("XDG_DATA_HOME")) {
            // Copied into a string before setenv runs, because setenv may change the memory that
            // getenv pointed to.
            previous_ = value;
        }
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        // Not set and set to an empty text are different states, so a variable that was absent is
        // removed again.
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

private:
    std::optional<std::string> previous_;
};

} // namespace

TEST(AtomicFileTests, AFailedWriteThrowsAndKeepsTheOldFile)
{
    TemporaryDirectory folder;
    // write reports a missing parent folder and does not make it.
    EXPECT_THROW(AtomicFile::write(folder / "no-such-folder" / "file", "x"), AtomicFile::WriteError);

    // A file size limit binds root as well: the write itself fails half-way.
    const auto path = folder / "kept";
    AtomicFile::write(path, "old");
    {
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the system call fails with EFBIG instead, and the test can go on to
        // see the exception.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // Lowering the soft limit alone lets it be raised again without privilege. The 30 bytes
        // written below then run into the limit after the first 4, while "old", with 3 bytes, was
        // written before the limit applied.
        small.rlim_cur = 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_THROW(AtomicFile::write(path, "new and longer than four bytes"),
                     AtomicFile::WriteError);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesIn(folder.path()), 1u) << "the temporary file is removed";

    // The rename fails: a folder of that name is in the way.
    std::filesystem::create_directories(folder / "in-the-way" / "inside");
    EXPECT_THROW(AtomicFile::write(folder / "in-the-way", "x"), AtomicFile::WriteError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "in-the-way" / "inside"));
    // The two entries are "kept" and "in-the-way"; a temporary file left by the failed rename
    // would be a third.
    EXPECT_EQ(entriesIn(folder.path()), 2u);

    if (::geteuid() != 0) { // root writes into read-only folders
        ::chmod(folder.path().c_str(), 0500);
        // Mode 0500 on the folder forbids new names in it. The mode of the file itself is not what
        // stops this write.
        EXPECT_THROW(AtomicFile::write(path, "new"), AtomicFile::WriteError);
        ::chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(readFile(path), "old");
    }
}

TEST(AtomicFileTests, AFileWithoutAModeFollowsTheUmaskAndAGivenModeIsExact)
{
    struct Case {
        mode_t umask;
        std::optional<mode_t> mode;
        unsigned expected;
    };
    // Without a mode the file gets 0666 less the bits of the umask: 022 leaves 0644 and 077 leaves
    // 0600. With a mode the umask has no say, so 0644 under 077 stays 0644 and is not cut to 0600.
    const Case cases[] = {
        {000, std::nullopt, 0666}, {022, std::nullopt, 0644}, {077, std::nullopt, 0600},
        {000, 0600, 0600},         {077, 0644, 0644},         {077, 0700, 0700},
        {027, 0640, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask << " mode "
                                          << (c.mode ? *c.mode : 0));
        TemporaryDirectory folder;
        // Declared after the folder, so the folder is made under the old mask and the mask is put
        // back before the folder's destructor runs.
        ScopedUmask mask(c.umask);
        AtomicFile::write(folder / "file", "x", c.mode);
        EXPECT_EQ(fileMode(folder / "file"), c.expected);
        AtomicFile::write(folder / "file", "again", c.mode); // replacing gives the same
        EXPECT_EQ(fileMode(folder / "file"), c.expected);
    }
}

TEST(AtomicFileTests, ALinkAtTheTargetIsReplacedUnlessTheCallerWritesThroughIt)
{
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "elsewhere");
    const auto target = folder / "elsewhere" / "settings.json";
    writeFile(target, "theirs");

    std::filesystem::create_symlink(target, folder / "replaced");
    // Without the Links argument the name itself is replaced: the link is gone afterwards and a
    // regular file stands in its place.
    AtomicFile::write(folder / "replaced", "ours", 0600);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "replaced"));
    EXPECT_EQ(readFile(folder / "replaced"), "ours");
    EXPECT_EQ(readFile(target), "theirs") << "nothing is written where the link led";

    // Through a relative link, then a chain of two, then a link to a file not there yet.
    std::filesystem::create_symlink("elsewhere/settings.json", folder / "through");
    // A relative link counts from the folder that holds it, not from the working folder of the
    // process, so this one leads to the target above.
    AtomicFile::write(folder / "through", "first", 0600, AtomicFile::Links::writeThrough);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "through"));
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(fileMode(target), 0600u);
    std::filesystem::create_symlink(folder / "through", folder / "chain");
    // Two steps: "chain" leads to "through", which leads to settings.json. Both links have to
    // survive and only the last file changes.
    AtomicFile::write(folder / "chain", "second", 0600, AtomicFile::Links::writeThrough);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "chain"));
    EXPECT_EQ(readFile(target), "second");
    std::filesystem::create_symlink(folder / "elsewhere" / "new.json", folder / "dangling");
    AtomicFile::write(folder / "dangling", "made", 0600, AtomicFile::Links::writeThrough);
    EXPECT_EQ(readFile(folder / "elsewhere" / "new.json"), "made");
    // The two are settings.json and new.json. The folder of the final target is checked here
    // because a write through a link ends there.
    EXPECT_EQ(entriesIn(folder / "elsewhere"), 2u) << "no temporary file is left";

    std::filesystem::create_symlink(folder / "loop-b", folder / "loop-a");
    std::filesystem::create_symlink(folder / "loop-a", folder / "loop-b");
    // Each link leads to the other, so following them never arrives at a file. The write has to
    // give up with an error and not go round for ever.
    EXPECT_THROW(AtomicFile::write(folder / "loop-a", "x", 0600, AtomicFile::Links::writeThrough),
                 AtomicFile::WriteError);
}

TEST(AtomicFileTests, ReadingTakesOnlyRegularFilesUpToTheCapAndNeverWaits)
{
    TemporaryDirectory folder;
    // 8 and 9 bytes lie on either side of the cap of 8 used below, which shows that a file of
    // exactly the maximum size is still read.
    writeFile(folder / "small", "12345678");
    writeFile(folder / "large", "123456789");
    // A plain open of a FIFO for reading waits for a writer, and none comes here. A reader that
    // waited would hang this test, not fail it.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink(folder / "small", folder / "link");
    // The device never reaches an end, so its type has to be checked before reading. It is reached
    // through a link, and the type that counts is that of the target.
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    using Status = AtomicFile::ReadStatus;
    struct Case {
        const char* name;
        AtomicFile::ReadOptions options;
        Status expected;
    };
    // "link" appears twice: it reads as its target by default, and counts as no regular file once
    // followsLinks is off.
    const Case cases[] = {
        {"small", {.maximumBytes = 8}, Status::read},
        {"large", {.maximumBytes = 8}, Status::tooLarge},
        {"fifo", {}, Status::notARegularFile},
        {"folder", {}, Status::notARegularFile},
        {"zero", {}, Status::notARegularFile},
        {"link", {}, Status::read},
        {"link", {.followsLinks = false}, Status::notARegularFile},
        {"missing", {}, Status::missing},
    };
    for (const Case& c : cases) {
        const auto result = AtomicFile::readRegularFile(folder / c.name, c.options);
        EXPECT_EQ(result.status, c.expected) << c.name;
        if (c.expected == Status::read) {
            EXPECT_EQ(result.bytes, "12345678") << c.name;
        }
    }
    // The short form gives no reason: a FIFO yields no value, just as a missing file does.
    EXPECT_FALSE(AtomicFile::read(folder / "fifo"));
    // A file the kernel makes up as it is read says it is empty: the cap still holds.
    const auto made = AtomicFile::readRegularFile("/proc/self/mountinfo", {.maximumBytes = 16});
    // A size taken from stat would be 0 and pass the cap of 16, so the limit has to hold for the
    // bytes as they arrive.
    EXPECT_EQ(made.status, Status::tooLarge);
}

TEST(AppPathsTests, ApplicationFolderLivesInDataHomeWithOwnerOnlyMode)
{
    TemporaryDirectory home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // The data home starts out empty, so this call has to make the folder as well as name it.
    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home / "Tavrin");
    EXPECT_EQ(fileMode(*folder), 0700u);

    ::chmod(folder->c_str(), 0755); // narrowed again when found wider
    EXPECT_TRUE(AppPaths::applicationFolder());
    EXPECT_EQ(fileMode(*folder), 0700u);
}

// A home that cannot be written: the reason given is that of the first folder that could
// not be made (`~/.local`), not that the folders below it are missing. Run in a child
// process that gives up the right to write where the modes forbid it, as any user but
// root has none.
TEST(AppPathsTests, AHomeThatCannotBeWrittenNamesTheFirstFolderThatCouldNotBeMade)
{
    TemporaryDirectory root;
    const auto home = root / "home";
    std::filesystem::create_directory(home);
    // With mode 0555 the folder can be entered and listed, but no name can be added to it.
    ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
    // The child answers in two ways: the problem text goes through the pipe, and the exit status
    // tells how far it got. 2 means the capabilities could not be read, 3 that they could not be
    // dropped, 4 that a folder was made after all, and 0 that it was refused as expected.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child is a copy of the whole test runner. It leaves through _exit so that it neither
    // goes on to the remaining tests nor runs exit handlers and flushes buffered output a second
    // time. An EXPECT in here would be recorded in the child's memory alone, so the checks are
    // made by the parent.
    if (child == 0) {
        ::close(pipe[0]);
        // This version of the interface spreads the capabilities over two 32-bit words, hence the
        // array of two. The pid 0 means the caller itself.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            ::_exit(2);
        }
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            // Capability n is bit n % 32 of word n / 32: CAP_DAC_OVERRIDE is 1, so bit 1 of word 0
            // is cleared. Permission checks look at the effective set, so the other sets can stay
            // as they were read.
            data[capability / 32].effective &= ~(1u << (capability % 32));
        }
        if (::syscall(SYS_capset, &header, data) != 0) {
            ::_exit(3);
        }
        ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        // The attempt comes first, because the problem asked for on the next line is the one this
        // call ran into.
        const bool made = AppPaths::applicationFolder().has_value();
        const std::string problem = AppPaths::applicationFolderProblem().value_or("");
        (void)!::write(pipe[1], problem.data(), problem.size());
        ::_exit(made ? 4 : 0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    // read returns 0 once every write end is closed, so the parent has to close its own copy first
    // or this loop would wait for ever. Reading comes before waitpid, so a child with a long
    // message is not stuck on a full pipe while the parent waits for it.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(home.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(said.find((home / ".local").string() + " could not be made: " + std::strerror(EACCES)),
              std::string::npos)
        << said;
    // ENOENT is what an attempt to make "share" under the absent ".local" would give, and it would
    // hide the real cause.
    EXPECT_EQ(said.find(std::strerror(ENOENT)), std::string::npos) << said;
    EXPECT_NE(said.find("nothing is kept between runs"), std::string::npos) << said;
}

TEST(AppPathsTests, TheExistingApplicationFolderIsFoundWithoutCreatingOrNarrowingIt)
{
    TemporaryDirectory home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const auto folder = home / "Tavrin";
    // Compares an optional with a path, so both no folder at all and a different folder, such as
    // the temporary one, count as not preferred.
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
    // Refused although the link leads to a folder of this user. A caller therefore needs the
    // resolved path, which applicationFolder returns in the next test.
    EXPECT_FALSE(AppPaths::prepareOwnerOnlyFolder(root / "link"));
}

TEST(AppPathsTests, ALinkToAFolderOfThisUserIsFollowedAndNarrowed)
{
    TemporaryDirectory root;
    // Declared after the folder, so the variable is put back before that folder's destructor runs.
    ScopedDataHome dataHome(root.path());
    std::filesystem::create_directory(root / "kept-elsewhere");
    ::chmod((root / "kept-elsewhere").c_str(), 0755);
    std::filesystem::create_directory_symlink(root / "kept-elsewhere", root / "Tavrin");

    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    // The answer is the real path and not the link's. canonical also resolves links further up, in
    // case the temporary directory is itself reached through one.
    EXPECT_EQ(*folder, std::filesystem::canonical(root / "kept-elsewhere"));
    EXPECT_EQ(fileMode(root / "kept-elsewhere"), 0700u);
    EXPECT_TRUE(std::filesystem::is_symlink(root / "Tavrin")) << "the link stays";
    EXPECT_TRUE(AppPaths::prepareOwnerOnlyFolder(*folder)) << "what the agent files ask";
}

TEST(AppPathsTests, AFolderOfSomeoneElseGivesWayToTheTemporaryFolderAndIsLoggedOnce)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to someone else";
    }
    TemporaryDirectory root;
    ScopedDataHome dataHome(root.path());
    std::filesystem::create_directory(root / "Tavrin");
    ASSERT_EQ(::chown((root / "Tavrin").c_str(), 65534, 65534), 0);
    std::filesystem::create_directory(root / "theirs");
    // Prepared now for the last step, where a link leads here.
    ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);

    // Capturing starts before the first call, so that a line logged just once falls within it.
    tavrin::testing::LogCapture log;
    const auto temporary = AppPaths::temporaryFolder();
    ASSERT_TRUE(temporary);
    EXPECT_EQ(AppPaths::applicationFolder(), temporary);
    EXPECT_EQ(AppPaths::applicationFolder(), temporary) << "asked again";
    EXPECT_EQ(fileMode(*temporary), 0700u);
    const std::string why = "Tavrin cannot use its folder " + (root / "Tavrin").string() +
                            ": it belongs to user 65534; using the temporary folder " +
                            temporary->string() + " instead";
    // Two calls have been turned away by now, yet one line is expected. On a mismatch the first
    // captured line is shown, to compare its wording with the text above.
    EXPECT_EQ(log.count(why), 1u) << (log.lines().empty() ? "" : log.lines().front());

    // Reached through a link, the same.
    std::filesystem::remove(root / "Tavrin");
    // The link belongs to this user and its target does not. The owner of the target decides.
    std::filesystem::create_directory_symlink(root / "theirs", root / "Tavrin");
    EXPECT_EQ(AppPaths::applicationFolder(), temporary);
}

TEST(AppPathsTests, AFolderThatCannotBeUsedOtherwiseIsNoFolder)
{
    TemporaryDirectory root;
    ScopedDataHome dataHome(root.path());
    tavrin::testing::LogCapture log;

    tavrin::testing::writeFile(root / "Tavrin", "a file in the way");
    // Unlike a folder owned by someone else, a file in the way does not lead to the temporary
    // folder: the caller gets nothing and has to do without.
    EXPECT_FALSE(AppPaths::applicationFolder());
    EXPECT_FALSE(AppPaths::applicationFolder());
    EXPECT_EQ(log.count("Tavrin cannot use its folder " + (root / "Tavrin").string() +
                        ": it is not a folder; nothing is kept between runs"),
              1u);

    std::filesystem::remove(root / "Tavrin");
    // Two levels are missing here, the target and the folder above it. The next test has the
    // folder above in place, and there the target is made.
    std::filesystem::create_directory_symlink(root / "no-such-folder" / "gone", root / "Tavrin");
    EXPECT_FALSE(AppPaths::applicationFolder());
    EXPECT_FALSE(std::filesystem::exists(root / "no-such-folder")) << "nothing is made above the link's target";
}

TEST(AppPathsTests, ALinkToAFolderNotMadeYetMakesItWhenTheFolderAboveIsThisUsers)
{
    TemporaryDirectory root;
    ScopedDataHome dataHome(root.path());
    std::filesystem::create_directory(root / "dotfiles");
    // The link's text is relative and counts from the folder that holds it. Its target does not
    // exist yet, but "dotfiles" does.
    std::filesystem::create_directory_symlink("dotfiles/tavrin-data", root / "Tavrin");

    const auto folder = AppPaths::applicationFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::filesystem::canonical(root / "dotfiles" / "tavrin-data"));
    EXPECT_EQ(fileMode(*folder), 0700u);
    EXPECT_TRUE(std::filesystem::is_symlink(root / "Tavrin")) << "the link stays";
    // Asked after applicationFolder, because this call looks for a folder and makes none.
    EXPECT_EQ(AppPaths::existingApplicationFolder(), folder) << "where the client looks";
}

TEST(AppPathsTests, WhereTheDataFolderCannotBeUsedTheClientLooksInTheTemporaryFolder)
{
    TemporaryDirectory root;
    ScopedDataHome dataHome(root.path());
    std::filesystem::create_directory_symlink(root / "no-such-folder" / "gone", root / "Tavrin");

    // The two lookups differ here: this one gives nothing, while existingApplicationFolder below
    // answers with the temporary folder.
    EXPECT_FALSE(AppPaths::applicationFolder());
    const auto fallback = AppPaths::temporaryFolder();
    ASSERT_TRUE(fallback);
    // The browser's agent registry falls back to this folder; the client finds it there.
    EXPECT_EQ(AppPaths::existingApplicationFolder(), fallback);

    std::filesystem::remove(root / "Tavrin");
    tavrin::testing::writeFile(root / "Tavrin", "a file in the way");
    EXPECT_EQ(AppPaths::existingApplicationFolder(), fallback);
}

// What a run made in the shared temporary folder goes when it ends, and the folder with it
// once nothing else is left there; the reason the application folder could not be used is
// there to be told, and gone once it can be used.
TEST(AppPathsTests, WhatARunMadeInTheTemporaryFolderGoesWhenItEnds)
{
    const auto temporary = AppPaths::temporaryFolder();
    ASSERT_TRUE(temporary);
    const auto made = *temporary / "ContentFilters";
    std::filesystem::create_directories(made / "inner");
    tavrin::testing::writeFile(made / "inner" / "rules", "compiled");
    // Registering names the top folder alone; the removal that follows has to take "inner" and its
    // file along with it.
    AppPaths::removeWhenTheRunEnds(made);
    AppPaths::removeRunTemporaryItems();
    EXPECT_FALSE(std::filesystem::exists(made));
    std::error_code error;
    // Other items may keep the shared folder in place, so its presence is no failure unless it is
    // empty. The error_code overloads avoid an exception if the folder goes away between the two
    // calls.
    if (std::filesystem::exists(*temporary, error)) {
        EXPECT_FALSE(std::filesystem::is_empty(*temporary, error)) << "an empty folder goes";
    }

    TemporaryDirectory root;
    // A regular file stands where a parent folder is needed, so nothing can be made below it. This
    // stops root as well, unlike a folder mode.
    tavrin::testing::writeFile(root / "file", "in the way");
    ::setenv("XDG_DATA_HOME", (root / "file" / "data").c_str(), 1);
    EXPECT_FALSE(AppPaths::applicationFolder());
    const auto problem = AppPaths::applicationFolderProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find((root / "file" / "data" / "Tavrin").string()), std::string::npos);
    ::setenv("XDG_DATA_HOME", root.path().c_str(), 1);
    EXPECT_TRUE(AppPaths::applicationFolder());
    // A successful call clears the problem left by the failed one above.
    EXPECT_FALSE(AppPaths::applicationFolderProblem());
}

TEST(AppPathsTests, ConfigCacheAndDownloadsFollowTheEnvironment)
{
    TemporaryDirectory root;
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    EXPECT_EQ(AppPaths::configFolder(), root / "config" / "Tavrin");
    EXPECT_EQ(AppPaths::cacheFolder(), root / "cache" / "Tavrin");
    // The test sets nothing that fixes the downloads folder, so it can ask only that there is an
    // answer.
    EXPECT_FALSE(AppPaths::downloadsFolder().empty());
}

TEST(UserDefaultsTests, ValuesSurviveAReloadAndBadFilesStartEmpty)
{
    TemporaryDirectory folder;
    // "nested" does not exist yet: the first save has to make it, which AtomicFile::write alone
    // would not do.
    const auto file = folder / "nested" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.setString("name", "Tavrin");
        defaults.setData("blob", std::string("{\"a\":\0}", 7));
        defaults.setString("gone", "x");
        defaults.remove("gone");
    }
    // A second object reads the file afresh, so the values below come from the disk and not from
    // the memory of the first.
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

TEST(UserDefaultsTests, AFileThatDoesNotParseIsKeptAsideBeforeAnyRewrite)
{
    const std::string damaged = "{\"name\": \"Tavrin\", \"theme\": ";
    // The first text is JSON that breaks off in the middle. The second parses, but settings need
    // an object at the top, so an array counts as damaged too.
    for (const std::string& bytes : {damaged, std::string("[\"not\", \"an object\"]")}) {
        SCOPED_TRACE(bytes);
        TemporaryDirectory folder;
        const auto file = folder / "defaults.json";
        tavrin::testing::writeFile(file, bytes);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.string("name"));
        EXPECT_EQ(defaults.corruptCopyFile(), folder / "defaults.json.corrupt");
        // No setting has been changed yet, so the copy is made while loading and does not wait for
        // a save.
        EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), bytes) << "kept at once";
        EXPECT_EQ(fileMode(folder / "defaults.json.corrupt"), 0600u);
        defaults.setString("zoom", "1.5");
        EXPECT_EQ(UserDefaults(file).string("zoom"), "1.5");
        EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), bytes);
    }

    // Without a copy, nothing is written over the file: a file whose name leaves no room
    // for the copy's longer one.
    TemporaryDirectory folder;
    // 250 + 5 makes 255 bytes, the longest file name usual on Linux. The ending ".corrupt" adds 8
    // more, so the copy cannot be created.
    const auto longFile = folder / (std::string(250, 's') + ".json");
    tavrin::testing::writeFile(longFile, damaged);
    UserDefaults defaults(longFile);
    // Loading goes through even though no copy could be kept; it is the save that refuses.
    EXPECT_THROW(defaults.setString("zoom", "2"), AtomicFile::WriteError);
    EXPECT_EQ(readFile(longFile), damaged);

    // An empty file has nothing to keep.
    TemporaryDirectory other;
    tavrin::testing::writeFile(other / "defaults.json", "");
    // No bytes are not valid JSON either, but they count as a fresh start and not as damage.
    UserDefaults empty(other / "defaults.json");
    empty.setString("a", "b");
    EXPECT_FALSE(std::filesystem::exists(other / "defaults.json.corrupt"));
}

TEST(UserDefaultsTests, AFileThatCannotBeReadIsNeverRewrittenAndIsMovedAsideWhole)
{
    struct Case {
        const char* name;
        // Puts something at the path that exists but cannot be loaded, each case in its own way.
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"larger than any settings file",
         [](const std::filesystem::path& file) {
             // Valid JSON: one setting padded with blanks past the cap.
             std::string bytes = R"({"theme": "light"})";
             // JSON allows blanks after the value, so size alone rules this file out. If it were
             // parsed after all, "theme" would read "light" and the check below would fail.
             bytes.resize(UserDefaults::maximumBytes + 1, ' ');
             tavrin::testing::writeFile(file, bytes);
         }},
        {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"no permission to read",
         [](const std::filesystem::path& file) {
             tavrin::testing::writeFile(file, R"({"theme": "light"})");
             ::chmod(file.c_str(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "no permission to read" && ::geteuid() == 0) {
            continue; // root reads whatever the mode says
        }
        TemporaryDirectory folder;
        const auto file = folder / "defaults.json";
        c.make(file);
        // The inode number tells a moved file from a copied one: a rename keeps it and a copy gets
        // a new one. lstat does not open the file, so it works for the FIFO and for mode 0 too.
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);

        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.string("theme"));
        struct stat untouched {};
        ASSERT_EQ(::lstat(file.c_str(), &untouched), 0) << "reading leaves the file";
        EXPECT_EQ(untouched.st_ino, before.st_ino);

        // The first save is what moves the old file aside; loading it changed nothing on the disk.
        defaults.setString("zoom", "1.5");
        struct stat aside {};
        ASSERT_EQ(::lstat(defaults.corruptCopyFile().c_str(), &aside), 0) << "moved aside whole";
        EXPECT_EQ(aside.st_ino, before.st_ino);
        EXPECT_EQ(aside.st_size, before.st_size);
        // The new file holds the new setting alone, as nothing could be carried over from the old
        // one. The text is indented by two spaces and has no newline at the end.
        EXPECT_EQ(readFile(file), "{\n  \"zoom\": \"1.5\"\n}");
    }

    // When the file cannot be moved aside (its name leaves no room for the copy's),
    // nothing is written over it.
    TemporaryDirectory folder;
    // The name again has 255 bytes, so the longer name needed for moving the file aside cannot
    // exist.
    const auto file = folder / (std::string(250, 'f') + ".json");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    UserDefaults defaults(file);
    EXPECT_THROW(defaults.setString("zoom", "2"), AtomicFile::WriteError);
    EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// Every damaged start keeps its own copy beside the file, numbered in the order they were
// made; none replaces an older one, and the same damaged bytes read again are kept once.
TEST(UserDefaultsTests, EveryDamagedStartKeepsItsOwnCopy)
{
    TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    // The first copy has no number and the next is "-2", not "-1". The three texts are a broken
    // object, an array and plain text with a control byte, all different so that each earns a
    // copy.
    const std::vector<std::pair<std::string, std::filesystem::path>> starts = {
        {"{\"theme\": ", folder / "defaults.json.corrupt"},
        {"[\"second\"]", folder / "defaults.json.corrupt-2"},
        {"third \x01", folder / "defaults.json.corrupt-3"},
    };
    for (const auto& [bytes, copy] : starts) {
        tavrin::testing::writeFile(file, bytes);
        UserDefaults defaults(file);
        // Reads the damaged bytes a second time before anything is saved. It has to recognise the
        // copy already kept, or the numbering would run past 3.
        UserDefaults again(file); // a start that could not save reads the same bytes
        defaults.setString("zoom", "1.5");
    }
    for (const auto& [bytes, copy] : starts) {
        EXPECT_EQ(readFile(copy), bytes) << copy;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "defaults.json.corrupt-4"));

    // A file that cannot be read is moved aside whole, after the copies already kept.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    UserDefaults unreadable(file);
    unreadable.setString("zoom", "2");
    // Moved files and copies share one numbering, so the FIFO takes the next free number after 3.
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "defaults.json.corrupt-4"));
    for (const auto& [bytes, copy] : starts) {
        EXPECT_EQ(readFile(copy), bytes) << copy;
    }
    EXPECT_EQ(UserDefaults(file).string("zoom"), "2");
}

TEST(UserDefaultsTests, TextThatIsNotUTF8IsRefusedAndLaterSettingsStillSave)
{
    TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    UserDefaults defaults(file);
    defaults.setString("kept", "yes");
    const std::string before = readFile(file);

    // The byte FF occurs nowhere in UTF-8. In the key below, C3 opens a two-byte sequence but a
    // blank follows where the second byte belongs.
    EXPECT_THROW(defaults.setString("name", "bad \xFF byte"), UserDefaults::InvalidValue);
    EXPECT_THROW(defaults.setString("bad \xC3 key", "fine"), UserDefaults::InvalidValue);
    // Here the bad byte sits in a key inside the value, so the check has to go down into nested
    // objects.
    EXPECT_THROW(defaults.setValue("nested", nlohmann::json{{"inner \xFE", 1}}),
                 UserDefaults::InvalidValue);
    EXPECT_FALSE(defaults.value("name")) << "nothing is set";
    EXPECT_FALSE(defaults.value("nested"));
    EXPECT_EQ(readFile(file), before);

    // A refused value left in memory would make every later save fail as well, so this one shows
    // that none stayed behind.
    defaults.setString("later", "saved");
    defaults.setData("bytes", "raw \xFF bytes are data"); // data is stored as base64
    const UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("kept"), "yes");
    EXPECT_EQ(reloaded.string("later"), "saved");
    EXPECT_EQ(reloaded.data("bytes"), "raw \xFF bytes are data");
}

TEST(UserDefaultsTests, ASettingsFileReachedThroughALinkIsWrittenThroughIt)
{
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "dotfiles");
    tavrin::testing::writeFile(folder / "dotfiles" / "tavrin.json", R"({"theme": "light"})");
    std::filesystem::create_symlink(folder / "dotfiles" / "tavrin.json", folder / "defaults.json");

    UserDefaults defaults(folder / "defaults.json");
    EXPECT_EQ(defaults.string("theme"), "light");
    // Settings are saved through the link, unlike the default of AtomicFile::write. Replacing the
    // link would leave the file in "dotfiles" with its old content.
    defaults.setString("zoom", "1.25");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "defaults.json"));
    // Opened by its real path, to show that the new setting arrived there beside the old one.
    const UserDefaults reloaded(folder / "dotfiles" / "tavrin.json");
    EXPECT_EQ(reloaded.string("theme"), "light");
    EXPECT_EQ(reloaded.string("zoom"), "1.25");
}
