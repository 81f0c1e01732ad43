// What rendering an artifact page costs: renderMarkdown of a mixed document (headings,
// paragraphs with inline rules, lists, quotes, tables, fenced code) of 1 MB and 5 MB, the
// largest artifact. The work should grow linearly: 5 MB within 5.5 times 1 MB.
//
//   build/bench/ArtifactMarkdownBenchmarks --benchmark_repetitions=5

#include "Application/Artifacts/TavrinMarkdown.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tavrin;

namespace {

std::string mixedDocument(std::size_t bytes)
{
    const std::string section =
        "## Findings\n\n"
        "The **first** source says *this* and `that`, see [the paper](https://a.test/p?x=1&y=2)\n"
        "and [a note](./notes.md); a <tag> & \"quote\" are escaped.\n\n"
        "- one item with `code`\n- two **bold**\n* three\n\n"
        "1. first\n2. second\n\n"
        "> a quoted line with *emphasis*\n\n"
        "| Name | Value |\n|---|:-:|\n| a | **1** |\n| b | 2 |\n\n"
        "```\nint main() { return a < b && c; }\n```\n\n"
        "---\n\n";
    std::string document;
    document.reserve(bytes + section.size());
    while (document.size() < bytes) {
        document += section;
    }
    document.resize(bytes);
    return document;
}

void renderMarkdown(benchmark::State& state)
{
    const std::string document = mixedDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TavrinMarkdown::renderMarkdown(document));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(renderMarkdown)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
