// What reading a snapshot's answer costs the service when the page nests its elements
// deep: one link at the bottom of a chain of divisions 1,250, 2,500, 5,000 and 10,000
// deep (a page built by script may nest any depth), in the compact shape the page's
// helpers send, through "page.snapshot"'s decoding and references. The time and the
// memory should double with the depth: the link's selector is the one path written.
// Headless:
//
//   build/bench/AgentSnapshotDecodingBenchmarks --benchmark_repetitions=3

#include "Application/Agent/BrowserAgentService.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrin;

namespace {

// The answer: the body, `depth` divisions and a link, one row each.
std::string deepAnswer(std::int64_t depth)
{
    std::string paths = "[-1, 0, 1";
    for (std::int64_t row = 0; row < depth; ++row) {
        paths += ", " + std::to_string(row) + ", 1, 1";
    }
    paths += ", " + std::to_string(depth) + ", 2, 1]";
    return R"j({"text": "", "steps": ["body", "div", "a"], "keysFollow": true, "links": [["a", 0, "x", )j" +
           std::to_string(depth + 1) + R"j(, "https://a.test/", 0, 0, 0, 0, "", 1]], "paths": )j" +
           paths + "}";
}

void BM_DeepSnapshotAnswer(benchmark::State& state)
{
    const std::string answer = deepAnswer(state.range(0));
    BrowserAgentService service;
    const UUID tab;
    std::size_t selectorBytes = 0;
    for (auto _ : state) {
        const auto snapshot = service.snapshot(answer, tab);
        if (snapshot.links.size() != 1 || !snapshot.links[0].selector) {
            state.SkipWithError("the answer did not decode");
            break;
        }
        selectorBytes = snapshot.links[0].selector->size();
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    state.counters["selector_bytes"] = static_cast<double>(selectorBytes);
}

} // namespace

BENCHMARK(BM_DeepSnapshotAnswer)
    ->ArgName("depth")
    ->Arg(1'250)
    ->Arg(2'500)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);
