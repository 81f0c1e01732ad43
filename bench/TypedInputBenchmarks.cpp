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

// Other scripts and combining sequences, each character followed by a blank or not: a
// blank is judged with the code point before it, so the kind before it matters.
// A prepended mark (U+0600) before each blank: the blank joins the mark's character, so
// no blank ends the check early and every one of them is judged.
BENCHMARK_CAPTURE(parse, pasted_host_then_prepended_marks_and_blanks,
                  "example.com/" + repeated("\u0600 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_prepended_marks_and_blanks, repeated("\u0600 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
// A letter and a combining acute, then a blank.
BENCHMARK_CAPTURE(parse, pasted_host_then_combining_words,
                  "example.com/" + repeated("e\u0301te\u0301 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
// Devanagari with a virama and vowel signs, Arabic, Thai (no blanks), Chinese (no blanks),
// Hangul as conjoining jamo, emoji joined by zero-width joiners.
BENCHMARK_CAPTURE(parse, pasted_host_then_devanagari,
                  "example.com/" + repeated("\u0928\u092E\u0938\u094D\u0924\u0947 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_host_then_arabic,
                  "example.com/" + repeated("\u0645\u0631\u062D\u0628\u0627 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_host_then_thai,
                  "example.com/" + repeated("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_host_then_chinese,
                  "example.com/" + repeated("\u6F22\u5B57", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_host_then_hangul_jamo,
                  "example.com/" + repeated("\u1100\u1161\u11A8 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, pasted_host_then_emoji_sequences,
                  "example.com/" + repeated("\U0001F469\u200D\U0001F4BB ", pastedBytes))
    ->Unit(benchmark::kMillisecond);
// Lines: a carriage return and a line feed after each word.
BENCHMARK_CAPTURE(parse, pasted_host_then_lines, "example.com/" + repeated("word\r\n", pastedBytes))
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
BENCHMARK_CAPTURE(looksLikeDomain, pasted_host_then_prepended_marks_and_blanks,
                  "example.com/" + repeated("\u0600 ", pastedBytes))
    ->Unit(benchmark::kMillisecond);

} // namespace
