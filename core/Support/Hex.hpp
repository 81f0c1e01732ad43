#pragma once

// Hexadecimal digits as percent-encoding, UUID texts and colour texts write them.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::hex {

// The value of one hexadecimal digit of either case, or -1 when `c` is not one (only the
// ASCII digits count, not their full-width forms).
constexpr int digitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}

// A byte of UTF-8 text; read as unsigned so that a byte above 0x7F is never a digit.
constexpr int digitValue(char c)
{
    return digitValue(static_cast<char32_t>(static_cast<unsigned char>(c)));
}

// The byte that the two digits `high` and `low` spell, or nothing when either is no digit.
constexpr std::optional<std::uint8_t> byteValue(char high, char low)
{
    const int highValue = digitValue(high);
    const int lowValue = digitValue(low);
    if (highValue < 0 || lowValue < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(highValue * 16 + lowValue);
}

// Appends `byte` as two upper-case digits.
inline void appendByte(std::string& text, std::uint8_t byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
}

} // namespace tavrin::hex
