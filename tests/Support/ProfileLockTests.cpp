#include "Support/ProfileLock.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin {
namespace {

// Whether `pid` still has `file` open, waiting up to `seconds` for it to let go. A spawned
// program closes the descriptors marked close-on-exec only after its spawner has gone on:
// the kernel wakes the spawner as the new program's memory is set up, a moment before.
bool keepsOpen(pid_t pid, const std::filesystem::path& file, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code uncanonical;
    const std::filesystem::path target = std::filesystem::weakly_canonical(file, uncanonical);
    for (;;) {
        bool open = false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == target) {
                open = true;
            }
        }
        if (!open || std::chrono::steady_clock::now() >= until) {
            return open;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string thisHost()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

TEST(ProfileLockTests, ASecondLockOnTheProfileFindsItInUseAndWritesNothing)
{
    testing::TemporaryDirectory folder;
    const auto file = folder / ProfileLock::fileName;
    {
        ProfileLock first(file);
        ASSERT_EQ(first.outcome(), ProfileLock::Outcome::taken);
        const std::string written = testing::readFile(file);
        EXPECT_EQ(written, std::to_string(getpid()) + " " + thisHost() + "\n");

        ProfileLock second(file);
        EXPECT_EQ(second.outcome(), ProfileLock::Outcome::inUse);
        EXPECT_EQ(second.holder(), "process " + std::to_string(getpid()) + " on " + thisHost());
        EXPECT_EQ(testing::readFile(file), written) << "the second start writes nothing";
    }
    // The lock goes with its holder.
    ProfileLock again(file);
    EXPECT_EQ(again.outcome(), ProfileLock::Outcome::taken);

    // What the file says is only shown, and only what a process id and a host are made of.
    struct Case {
        const char* written;
        const char* shown;
    };
    const Case cases[] = {
        {"1234\n", "process 1234"},
        {"1234 <b>host</b>\n", "process 1234 on bhostb"},
        {"12x4 host\n", ""},
        {"not a process\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        testing::writeFile(file, c.written);
        ProfileLock other(file);
        EXPECT_EQ(other.outcome(), ProfileLock::Outcome::inUse);
        EXPECT_EQ(other.holder(), c.shown);
    }
}

TEST(ProfileLockTests, AProgramTheHolderStartedDoesNotKeepTheProfileLocked)
{
    testing::TemporaryDirectory folder;
    const auto file = folder / ProfileLock::fileName;
    pid_t child = -1;
    {
        ProfileLock holder(file);
        ASSERT_EQ(holder.outcome(), ProfileLock::Outcome::taken);
        // A shell of a terminal tab, or a web process, outliving the browser.
        const char* arguments[] = {"sleep", "30", nullptr};
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(arguments),
                               environ),
                  0);
    }
    // A descriptor the program kept would keep the lock for its 30 seconds.
    EXPECT_FALSE(keepsOpen(child, file, 5));
    ProfileLock next(file);
    EXPECT_EQ(next.outcome(), ProfileLock::Outcome::taken);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(ProfileLockTests, ALockFileThatCannotBeMadeIsUnavailable)
{
    testing::TemporaryDirectory folder;
    ProfileLock lock(folder / "missing" / ProfileLock::fileName);
    EXPECT_EQ(lock.outcome(), ProfileLock::Outcome::unavailable);
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_EQ(lock.holder(), "");
}

} // namespace
} // namespace tavrin
