// Preparing a terminal's folder for coding agents, as focusing a terminal tab does: the
// folder already holds the files of an earlier installation. "SameEndpoint" is a focus
// within one launch; "NewToken" the first focus after a relaunch (a new launch token, so
// the wrapper and "agent.env" change).
//
// "ClonedAgentsFile" reads a cloned folder's "AGENTS.md" as the installation does before it
// writes anything: a run of "<" and then marker pairs, 128 KiB times the argument (x8 is
// the largest file read, 1 MiB). The time must grow with the size, not with its square.
//
//   build/bench/TerminalAgentGuidanceBenchmarks --benchmark_repetitions=5

#include "Application/Window/TerminalAgentGuidance.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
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

// A run of "<" over a quarter of the text, then empty blocks up to `bytes`.
std::string clonedAgentsFile(std::size_t bytes)
{
    std::string text(bytes / 4, '<');
    const std::string pair = std::string(TerminalAgentGuidance::beginMarker) +
                             std::string(TerminalAgentGuidance::endMarker) + "\n";
    while (text.size() + pair.size() <= bytes) {
        text += pair;
    }
    return text;
}

void BM_ClonedAgentsFileLeftAloneReason(benchmark::State& state)
{
    const std::string text = clonedAgentsFile(static_cast<std::size_t>(state.range(0)) * 128 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TerminalAgentGuidance::guidanceLeftAloneReason(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ClonedAgentsFileUpsert(benchmark::State& state)
{
    const std::string text = clonedAgentsFile(static_cast<std::size_t>(state.range(0)) * 128 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(
            TerminalAgentGuidance::guidanceBlock(), text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_ClonedAgentsFileLeftAloneReason)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClonedAgentsFileUpsert)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallIntoPreparedFolderSameEndpoint)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallIntoPreparedFolderNewToken)->Iterations(200)->Unit(benchmark::kMillisecond);
