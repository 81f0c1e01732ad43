// What rendering an artifact page costs: renderMarkdown of a mixed document (headings,
// paragraphs with inline rules, lists, quotes, tables, fenced code) of 1 MB and 5 MB, the
// largest artifact. The work should grow linearly: 5 MB within 5.5 times 1 MB. And
// paragraphs of one mark repeated, whose rules once searched again and again (brackets
// before one link's end, spans of italics, code or links, emphasis nested deep, runs of
// "<", "*", "`" and "_"), at 640 KB, 1.25 MB, 2.5 MB and 5 MB: each should double with
// its size, and 5 MB render within a second.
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

// A paragraph of one shape, `bytes` long.
std::string pathologicalParagraph(std::int64_t shape, std::size_t bytes)
{
    const auto repeated = [&](std::string_view unit, std::size_t room) {
        std::string text;
        text.reserve(room);
        while (text.size() + unit.size() <= room) {
            text += unit;
        }
        return text;
    };
    switch (shape) {
    case 0: // brackets, then one link's end
        return repeated("[", bytes - 3) + "]()";
    case 1:
        return repeated("*a* ", bytes);
    case 2:
        return repeated("[a](", bytes);
    case 3:
        return repeated("`a` ", bytes);
    case 4: // emphasis nested deep
        return repeated("*", bytes / 2) + "a" + repeated("*", bytes / 2);
    case 5:
        return repeated("<", bytes);
    case 6:
        return repeated("`", bytes);
    case 7:
        return repeated("_", bytes);
    default:
        return repeated("[a](https://a.test/) ", bytes);
    }
}

void renderPathologicalParagraph(benchmark::State& state)
{
    const std::string paragraph =
        pathologicalParagraph(state.range(0), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TavrinMarkdown::renderMarkdown(paragraph));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
    static constexpr const char* names[] = {"brackets", "italics", "open links", "code spans",
                                            "nested emphasis", "<", "`", "_", "links"};
    state.SetLabel(names[state.range(0)]);
}

} // namespace

BENCHMARK(renderPathologicalParagraph)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {655'360, 1'310'720, 2'621'440, 5'242'880}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(renderMarkdown)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
