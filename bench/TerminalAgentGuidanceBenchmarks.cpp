// Preparing a terminal's folder for coding agents, as focusing a terminal tab does: the
// folder already holds the files of an earlier installation. "SameEndpoint" is a focus
// within one launch; "NewToken" the first focus after a relaunch (a new launch token, so
// the wrapper and "agent.env" change).
//
//   build/bench/TerminalAgentGuidanceBenchmarks --benchmark_repetitions=5

#include "Application/Window/TerminalAgentGuidance.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <stdexcept>

using namespace tavrin;

namespace {

class PreparedFolder {
public:
    PreparedFolder()
    {
        // In the run's own TMPDIR, which goes with the run however it ends.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
        TerminalAgentGuidance::installTerminalAgentGuidanceFiles(path_, window_, endpoint(0));
    }
    ~PreparedFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    static TerminalAgentGuidance::Endpoint endpoint(int launch)
    {
        return {"/run/user/1000/Tavrin/agent.sock",
                launch % 2 ? "0B1C2D3E-4F50-4162-8374-95A6B7C8D9EA"
                           : "7F2C3A9E-1B4D-4E8F-9A0B-C1D2E3F4A5B6",
                "127.0.0.1", "/usr/local/libexec/tavrin/tavrin"};
    }
    void install(int launch)
    {
        TerminalAgentGuidance::installTerminalAgentGuidanceFiles(path_, window_, endpoint(launch));
    }

private:
    std::filesystem::path path_;
    UUID window_;
};

void BM_InstallIntoPreparedFolderSameEndpoint(benchmark::State& state)
{
    PreparedFolder folder;
    for (auto _ : state) {
        folder.install(0);
    }
}

void BM_InstallIntoPreparedFolderNewToken(benchmark::State& state)
{
    PreparedFolder folder;
    int launch = 0;
    for (auto _ : state) {
        folder.install(++launch);
    }
}

} // namespace

BENCHMARK(BM_InstallIntoPreparedFolderSameEndpoint)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallIntoPreparedFolderNewToken)->Iterations(200)->Unit(benchmark::kMillisecond);
