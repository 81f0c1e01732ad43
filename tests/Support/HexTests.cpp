/*
 * Pins the hex digit and byte conversions at the edges of their ranges, for char and char32_t
 * input.
 */
#include "Support/Hex.hpp"

#include <gtest/gtest.h>

namespace hex = tavrin::hex;

TEST(HexTests, OnlyASCIIDigitsOfEitherCaseHaveAValue)
{
    EXPECT_EQ(hex::digitValue('0'), 0);
    EXPECT_EQ(hex::digitValue('9'), 9);
    EXPECT_EQ(hex::digitValue('a'), 10);
    EXPECT_EQ(hex::digitValue('F'), 15);
    EXPECT_EQ(hex::digitValue(U'f'), 15);
    // The ASCII neighbours of the three digit ranges: '/' and ':' around 0 to 9, '@' and 'G'
    // around A to F, '`' and 'g' around a to f. A bound that is off by one fails here.
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
        EXPECT_EQ(hex::digitValue(c), -1) << c;
    }
    // A UTF-8 byte above 0x7F, and full-width digits, are no digits.
    EXPECT_EQ(hex::digitValue(static_cast<char>(0xC1)), -1);
    EXPECT_EQ(hex::digitValue(U'\uFF10'), -1);
    EXPECT_EQ(hex::digitValue(U'\uFF21'), -1);
}

TEST(HexTests, BytesReadFromTwoDigitsAndWriteAsUpperCase)
{
    EXPECT_EQ(hex::byteValue('c', '3'), 0xC3);
    EXPECT_EQ(hex::byteValue('F', 'f'), 0xFF);
    EXPECT_FALSE(hex::byteValue('0', 'x'));
    EXPECT_FALSE(hex::byteValue(static_cast<char>(0xE2), '1'));

    std::string text;
    // 0x00 and 0x0A must keep their leading zero.
    for (const std::uint8_t byte : {0x00, 0x0A, 0xC3, 0xFF}) {
        hex::appendByte(text, byte);
    }
    EXPECT_EQ(text, "000AC3FF");
}
