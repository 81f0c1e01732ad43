// The main of every test program: each process gets its own HOME and XDG folders, so no
// test reads or writes the person's files (a window refreshes the agent files of a home
// that holds ".tavrin") and no test sees another's files. The folder lies in TMPDIR (or
// /tmp) and TMPDIR then points inside it, so what a test makes for itself (folders,
// pictures, sockets) goes with it at the end.

#include "TestSupport/TestSupport.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// The first look for a proxy resolver makes GIO list its modules (once a process), and
// GLib 2.74 leaves one of the module objects it makes for that list unreachable. Under
// the leak checker that look is taken here, before any test, with the checker looking
// away: a test that connects anywhere would otherwise report GIO's block as its own.
void listGIOModulesOutsideTheLeakCheck()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
    g_proxy_resolver_get_default();
    __lsan_enable();
#endif
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    const char* systemTemporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(systemTemporary && *systemTemporary ? systemTemporary : "/tmp") +
        "/tavrin-test-XXXXXX";
    const char* root = ::mkdtemp(pattern.data());
    if (!root) {
        return 2;
    }
    const std::filesystem::path folder(root);
    for (const char* name : {"data", "config", "cache", "run", "tmp"}) {
        std::filesystem::create_directories(folder / name);
    }
    ::chmod((folder / "run").c_str(), 0700);
    // Like the system's /tmp: a test that drops to another user (nobody) must still reach
    // the folders it made for it, so the way down is open to others, the listing is not.
    ::chmod(folder.c_str(), 0711);
    ::chmod((folder / "tmp").c_str(), 01777);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    std::filesystem::create_directories(folder / "home");
    ::setenv("HOME", (folder / "home").c_str(), 1);
    // The gui runner's session bus and keyring live in its own runtime folder; keep it.
    if (!std::getenv("TAVRIN_KEEP_RUNTIME_DIR")) {
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    }

    listGIOModulesOutsideTheLeakCheck();
    const int result = RUN_ALL_TESTS();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return result;
}
