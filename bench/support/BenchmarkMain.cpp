// The main of every benchmark program: like the test programs, each run gets its own
// HOME and XDG folders, so a benchmark that starts a window, an agent listener or a
// shell never writes the person's ~/.tavrin, ~/AGENTS.md or ~/.local/share/Tavrin.
//
// The run's folder goes whatever way the run ends: at exit, and on a crash, an abort or
// a stop signal. What a run killed outright (SIGKILL, a power cut) leaves is removed by
// the next run: every run's folder lies under one parent and carries its process id, and
// a folder whose process is gone is removed at start. TMPDIR points into the run's
// folder, so the folders a benchmark makes for itself go with it.
//
// The program runs with the browser's allocator policy (Support/ProcessMemory.hpp).

#include "Support/ProcessMemory.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

namespace {

// The run's folder as a C string, written before any handler is installed: a handler may
// read nothing that needs memory to be allocated.
char runFolder[4096];
// The parent of every run's folder, removed after the run's own when no other run uses it, so a
// run leaves the system's temporary folder as it found it.
char runsParent[4096];
// Only the run's own process removes it: a child forked by a benchmark that ends before
// it execs another program (or crashes there) inherits the handlers and the exit hook.
pid_t runProcess = 0;

// Removes the run's folder with `rm -rf` in a child process: fork, exec and wait are
// safe in a signal handler, a walk of the tree in this process is not.
void removeRunFolder()
{
    if (runFolder[0] == '\0' || ::getpid() != runProcess) {
        return;
    }
    // A web process of the run can still be writing its caches for a moment after its
    // window went (one left a run's folder behind under load): remove again until the
    // folder is gone, for about ten seconds at most.
    for (int attempt = 0; attempt < 100 && ::access(runFolder, F_OK) == 0; ++attempt) {
        if (attempt > 0) {
            const timespec pause{0, 100'000'000};
            ::nanosleep(&pause, nullptr);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            char rm[] = "rm";
            char flags[] = "-rf";
            char* const arguments[] = {rm, flags, runFolder, nullptr};
            ::execv("/bin/rm", arguments);
            ::_exit(127);
        }
        if (child > 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    runFolder[0] = '\0';
    // Fails harmlessly while another run's folder is still there.
    ::rmdir(runsParent);
}

void onFatalSignal(int signal)
{
    removeRunFolder();
    // The signal's own ending (a core dump, the shell's report) as without this handler.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeFoldersOfEndedRuns(const std::filesystem::path& parent)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.find('-');
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (dash == std::string::npos || end != name.c_str() + dash || pid <= 0) {
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            // As at a run's own end: a web process of that run may still be writing.
            for (int attempt = 0; attempt < 50 && std::filesystem::exists(entry.path()); ++attempt) {
                if (attempt > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The browser's allocator policy (app/main.cpp), so that a figure is the browser's.
    // TAVRIN_BENCH_DEFAULT_ALLOCATOR=1 measures with glibc's own thresholds instead.
    if (!std::getenv("TAVRIN_BENCH_DEFAULT_ALLOCATOR")) {
        tavrin::ProcessMemory::keepFreedMemoryForReuse();
        tavrin::ProcessMemory::backHeapWithHugePages();
    }
    const char* systemTemporary = std::getenv("TMPDIR");
    const std::filesystem::path parent =
        std::filesystem::path(systemTemporary && *systemTemporary ? systemTemporary : "/tmp") /
        "tavrin-bench-runs";
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    removeFoldersOfEndedRuns(parent);
    std::string pattern = (parent / (std::to_string(::getpid()) + "-XXXXXX")).string();
    const char* root = ::mkdtemp(pattern.data());
    if (!root || std::strlen(root) >= sizeof runFolder) {
        return 2;
    }
    std::strcpy(runFolder, root);
    std::strcpy(runsParent, parent.c_str());
    runProcess = ::getpid();
    std::atexit(removeRunFolder);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, onFatalSignal);
    }

    const std::filesystem::path folder(root);
    for (const char* name : {"home", "data", "config", "cache", "run", "tmp"}) {
        std::filesystem::create_directories(folder / name);
    }
    ::chmod((folder / "run").c_str(), 0700);
    ::setenv("HOME", (folder / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    // A session bus and keyring started for the run live in the caller's runtime folder.
    if (!std::getenv("TAVRIN_KEEP_RUNTIME_DIR")) {
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    }

    benchmark::Initialize(&argc, argv);
    int result = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        result = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    removeRunFolder();
    return result;
}
