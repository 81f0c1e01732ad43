// Deciding whether typed (or pasted) text is an address, as the address field does on
// every change: ordinary text, and two megabytes pasted in one go.
//   build/bench/TypedInputBenchmarks --benchmark_repetitions=5

#include "Domain/URLParser.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tavrin;

constexpr std::size_t pastedBytes = 2'000'000;

std::string repeated(std::string_view piece, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

void parse(benchmark::State& state, const std::string& text)
{
    const URLParser parser;
    const SearchEngine& engine = SearchEngine::defaults().front();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parse(text, engine));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(parse, domain, std::string("example.com/path/to/page"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse, words, std::string("how to bake bread at home"))
    ->Unit(benchmark::kMicrosecond);
// One host of a million labels: far past what a host name can be.
BENCHMARK_CAPTURE(parse, pasted_dotted_labels, repeated("a.", pastedBytes) + "com")
    ->Unit(benchmark::kMillisecond);
// A short host before a long path: the whole text is still checked for blanks.
BENCHMARK_CAPTURE(parse, pasted_long_path, "example.com/" + repeated("abcdefgh/", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_words, repeated("word ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
// A short host and a slash before spaced text: the host passes, the blanks decide.
BENCHMARK_CAPTURE(parse, pasted_host_then_words, "example.com/" + repeated("word ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_localhost_then_words, "localhost/" + repeated("word ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_address_then_words,
                  "https://example.com/" + repeated("word ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
// Non-ASCII text: every code point is decoded on the way.
BENCHMARK_CAPTURE(parse, pasted_host_then_accented, "example.com/" + repeated("é", pastedBytes))
    ->Unit(benchmark::kMillisecond);

// The address-likeness test alone, as the suggestions run it on every change.
void looksLikeDomain(benchmark::State& state, const std::string& text)
{
    const URLParser parser;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.looksLikeDomain(text));
    }
}
BENCHMARK_CAPTURE(looksLikeDomain, pasted_host_then_words,
                  "example.com/" + repeated("word ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(looksLikeDomain, pasted_host_then_accented_words,
                  "example.com/" + repeated("éé ", pastedBytes))
    ->Unit(benchmark::kMillisecond);

} // namespace
