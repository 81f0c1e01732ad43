// Cutting a download's suggested name to what the file system takes. A page's script or a
// server's Content-Disposition header chooses the name, so its length is theirs: a name of
// a megabyte must be cut without holding the main loop (target: under 5 ms).
//   build/bench/DownloadNameBenchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "Application/DownloadDestinations.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrin;

namespace {

// `bytes` of text made of ASCII letters and two-byte and three-byte characters, with an
// extension, as a hostile page would send it.
std::string longName(std::size_t bytes)
{
    const std::string pieces[] = {"report", "é", "文", "-"};
    std::string name;
    name.reserve(bytes + 8);
    for (std::size_t i = 0; name.size() < bytes; ++i) {
        name += pieces[i % 4];
    }
    return name + ".pdf";
}

void BM_SanitizedDownloadFilename(benchmark::State& state)
{
    const std::string name = longName(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DownloadDestinations::sanitizedDownloadFilename(name));
    }
}
BENCHMARK(BM_SanitizedDownloadFilename)->Arg(10'000)->Arg(40'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_DownloadDestinationOfATakenLongName(benchmark::State& state)
{
    // Every plain and numbered name is taken but the last: the "(n)" loop cuts the base
    // a thousand times.
    const std::string name = longName(static_cast<std::size_t>(state.range(0)));
    int asked = 0;
    for (auto _ : state) {
        asked = 0;
        benchmark::DoNotOptimize(DownloadDestinations::downloadDestination(
            "/downloads", name, [&](const std::filesystem::path&) { return ++asked < 3; }));
    }
}
BENCHMARK(BM_DownloadDestinationOfATakenLongName)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace
