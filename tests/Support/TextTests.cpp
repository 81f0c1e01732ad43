#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace tavrin::text;

TEST(TextTests, TrimsUnicodeWhiteSpaceAndNewlines)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"  hello  ", "hello"},
        {"\n\t hello world \r\n", "hello world"},
        {"\u00A0\u2003hé\u3000", "hé"},
        {"\u2028x\u2029", "x"},
        {"   ", ""},
        {"", ""},
        {"a\u200Bb", "a\u200Bb"}, // zero-width space is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(c.input), c.expected) << c.input;
    }
}

TEST(TextTests, LowerCasesWithTheRootLocale)
{
    EXPECT_EQ(lowercased("HeLLo ÀÉÎ"), "hello àéî");
    // Full mapping: dotted capital I becomes i + combining dot above (two code points).
    EXPECT_EQ(lowercased("İ"), "i\u0307");
    EXPECT_EQ(lowercased("I"), "i"); // not the Turkish dotless i
    EXPECT_EQ(uppercased("straße"), "STRASSE");
}

TEST(TextTests, CountsAndCutsUserPerceivedCharacters)
{
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("e\u0301"), 1u);                       // e + combining acute
    EXPECT_EQ(graphemeCount("👍🏽"), 1u);                               // emoji + skin tone
    EXPECT_EQ(graphemeCount("👨‍👩‍👧"), 1u);                               // ZWJ family
    EXPECT_EQ(graphemeCount("🇫🇷🇩🇪"), 2u);                              // two flags
    EXPECT_EQ(graphemePrefix("e\u0301cole", 2), "e\u0301c");
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(graphemeDropFirst("👍🏽 thumbs", 2), "thumbs");
    EXPECT_EQ(graphemes("a👍🏽b"), (std::vector<std::string>{"a", "👍🏽", "b"}));
}

TEST(TextTests, CodePointProperties)
{
    EXPECT_TRUE(isWhiteSpace(U'\u00A0'));
    EXPECT_TRUE(isWhiteSpaceOrNewline(U'\n'));
    EXPECT_FALSE(isWhiteSpace(U'x'));
    EXPECT_TRUE(isAlphabetic(U'ж'));
    EXPECT_TRUE(isLetter(U'字'));
    EXPECT_TRUE(isMark(U'\u0301'));
    EXPECT_TRUE(isNumber(U'٣'));
    EXPECT_TRUE(isDecimalDigit(U'7'));
    EXPECT_TRUE(hasNumericType(U'½'));
    EXPECT_FALSE(isDecimalDigit(U'½'));
    EXPECT_TRUE(isAlphanumeric(U'\u0301'));
    EXPECT_FALSE(isAlphanumeric(U'-'));
    EXPECT_TRUE(isPunctuation(U'!'));
    EXPECT_TRUE(isSymbol(U'+'));
}

TEST(TextTests, CodePointsRoundTripAndInvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(fromCodePoints(codePoints("añ字🎉")), "añ字🎉");
    EXPECT_EQ(codePoints("a\xFF"), (std::u32string{U'a', U'\uFFFD'}));
    EXPECT_FALSE(isValidUTF8("a\xFF"));
    EXPECT_TRUE(isValidUTF8("añ"));
    EXPECT_EQ(utf16Length("a🎉"), 3u);
    EXPECT_EQ(fromUTF16(toUTF16("añ🎉")), "añ🎉");
}

TEST(TextTests, SmallStringHelpers)
{
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(replacingAll("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(collapsingWhiteSpace("  a \n\t b  "), "a b");
    EXPECT_TRUE(containsCaseInsensitive("Hello WORLD", "world"));
    EXPECT_TRUE(startsWith("tavrin://x", "tavrin:"));
    EXPECT_TRUE(endsWith("file.md", ".md"));
}

TEST(TextTests, RegularExpressionsUseICUSemantics)
{
    const Regex host("^[a-z0-9-]+(\\.[a-z0-9-]+)+$", {.caseInsensitive = true});
    EXPECT_TRUE(host.matchesWhole("Example.COM"));
    EXPECT_FALSE(host.matchesWhole("example"));
    const Regex word("\\p{L}+");
    EXPECT_TRUE(word.matchesWhole("naïve"));

    const Regex pair("(\\w+)=(\\d+)?");
    const auto match = pair.firstMatch("x: key= other=12");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groups[1], "key");
    EXPECT_FALSE(match->groups[2].has_value());
    const auto all = pair.allMatches("é=1 b=2");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].begin, 0u);
    EXPECT_EQ(all[0].end, 4u); // byte offsets: "é" is two bytes
    EXPECT_EQ(pair.replacingAll("a=1 b=2", "$2:$1"), "1:a 2:b");
    EXPECT_THROW(Regex("(unclosed"), Regex::PatternError);
}
