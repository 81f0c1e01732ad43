#pragma once

// The scan that JSON string writing and reading spend most of their time in: the run of
// bytes that stand for themselves inside a JSON string (printable ASCII other than the
// quote and the backslash), eight at a time.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrin::json {

// The first place at or after `from` whose byte is not printable ASCII, or is '"' or
// '\\'; the text's size when there is none.
inline std::size_t plainRunEnd(std::string_view text, std::size_t from)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Any byte of `word` below `n` (n at most 0x80) sets a high bit.
    const auto anyBelow = [](std::uint64_t word, std::uint64_t n) {
        return (word - ones * n) & ~word & highs;
    };
    const std::size_t size = text.size();
    const char* bytes = text.data();
    while (from + sizeof(std::uint64_t) <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + from, sizeof word);
        if ((word & highs) | anyBelow(word, 0x20) | anyBelow(word ^ (ones * '"'), 1) |
            anyBelow(word ^ (ones * '\\'), 1)) {
            break;
        }
        from += sizeof word;
    }
    while (from < size) {
        const auto byte = static_cast<unsigned char>(bytes[from]);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
            break;
        }
        ++from;
    }
    return from;
}

} // namespace tavrin::json
