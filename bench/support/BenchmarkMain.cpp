// The main of every benchmark program: like the test programs, each run gets its own
// HOME and XDG folders, so a benchmark that starts a window, an agent listener or a
// shell never writes the person's ~/.tavrin, ~/AGENTS.md or ~/.local/share/Tavrin.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/tavrin-bench-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root) {
        return 2;
    }
    const std::filesystem::path folder(root);
    for (const char* name : {"home", "data", "config", "cache", "run"}) {
        std::filesystem::create_directories(folder / name);
    }
    ::chmod((folder / "run").c_str(), 0700);
    ::setenv("HOME", (folder / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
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
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return result;
}
