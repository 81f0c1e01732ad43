#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <chrono>
#include <map>

#include <cstdint>
#include <string>
#include <string_view>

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

// Checked once, trimmed once: the verdict and the trimmed text are what `isValidUTF8` and
// `trimmed` give, valid text is trimmed where it lies, broken text into valid UTF-8.
TEST(TextTests, CheckedTextCarriesTheVerdictAndTheTrimmedText)
{
    const std::string_view cases[] = {
        "  hello  ", "", " \u3000 ", "\u00e9t\u00e9 \n", "a\xff b ", " \xe2\x82", "\xc0\x80x",
        std::string_view("\0 a\0", 4),
    };
    for (const std::string_view text : cases) {
        const CheckedText checked(text);
        EXPECT_EQ(checked.raw().data(), text.data());
        EXPECT_EQ(checked.isValidUTF8(), isValidUTF8(text)) << text;
        EXPECT_EQ(checked.trimmed(), trimmed(text)) << text;
        EXPECT_TRUE(isValidUTF8(checked.trimmed())) << text;
        if (checked.isValidUTF8()) {
            EXPECT_TRUE(checked.trimmed().empty() ||
                        (checked.trimmed().data() >= text.data() &&
                         checked.trimmed().data() < text.data() + text.size()))
                << "valid text is not copied";
        }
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

TEST(TextTests, TheLongestPrefixOfWholeCharactersAgreesWithWalkingEveryCharacter)
{
    // Texts whose clusters join across several code points (marks, emoji sequences, flags,
    // Hangul syllables, CR LF), or that start inside a character, cut at every limit.
    const std::vector<std::string> texts{
        "plain ascii text",
        "e\u0301cole e\u0301te\u0301",
        "a👍🏽b👨‍👩‍👧c",
        "🇫🇷🇩🇪🇮🇹x",
        "\u1100\u1161\u11A8\uAC00\u11A8 한국어",
        "line\r\nnext\r\n\r\n",
        "\x80\x80" "ab\xC3",                   // stray continuation bytes, a cut-off lead
        "中文字符 and ひらがな",
        "x\u0308\u0301\u0327y\u200D\u200Dz",
    };
    for (const std::string& text : texts) {
        for (std::size_t maxBytes = 0; maxBytes <= text.size() + 1; ++maxBytes) {
            std::size_t expectedEnd = 0;
            for (const std::string& cluster : graphemes(text)) {
                if (expectedEnd + cluster.size() > maxBytes) {
                    break;
                }
                expectedEnd += cluster.size();
            }
            EXPECT_EQ(graphemePrefixFittingBytes(text, maxBytes), text.substr(0, expectedEnd))
                << text << " cut at " << maxBytes;
        }
    }
}

TEST(TextTests, CuttingALongTextCostsNoMoreThanCopyingThePrefix)
{
    // An agent's page read cuts texts of megabytes on the browser's main thread, many at
    // once. Walking every character up to the cut cost tens of milliseconds per megabyte;
    // sixty-four cuts near the end of 4 MB took seconds.
    std::string text;
    for (const std::string_view piece = "Paragraph é with 👍🏽 words & more.\n";
         text.size() < 4'000'000;) {
        text += piece;
    }
    // The bound is the same cuts made by copying and comparing the prefix alone, timed in
    // the same run: it holds on a busy machine and in a sanitized build, where every copy
    // costs more too, and a walk of every character stays tens of times over it.
    const auto copying = [&] {
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t cut = 0; cut < 64; ++cut) {
            const std::size_t maxBytes = text.size() - 1 - cut * 7;
            const std::string prefix = text.substr(0, maxBytes);
            EXPECT_EQ(std::string_view(text).substr(0, prefix.size()), prefix);
        }
        return std::chrono::steady_clock::now() - started;
    }();
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t cut = 0; cut < 64; ++cut) {
        const std::size_t maxBytes = text.size() - 1 - cut * 7;
        const std::string prefix = graphemePrefixFittingBytes(text, maxBytes);
        ASSERT_LE(prefix.size(), maxBytes);
        ASSERT_GT(prefix.size() + 16, maxBytes) << "a cluster is a few bytes long";
        ASSERT_EQ(std::string_view(text).substr(0, prefix.size()), prefix);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, copying * 10 + std::chrono::milliseconds(200));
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

namespace {

// ICU's reading of the bytes, the reference the UTF-8 check keeps to.
bool validByICU(std::string_view text)
{
    int32_t index = 0;
    const auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(TextTests, UTF8CheckAgreesWithICUOnEverySequenceOfUpToThreeBytesAndOnFourByteEdges)
{
    std::size_t disagreements = 0;
    auto check = [&](std::string_view bytes) {
        // Alone, after a run of ASCII longer than a word, and cut short by the end.
        for (const std::string& text : {std::string(bytes), "0123456789abcdef" + std::string(bytes),
                                        std::string(bytes) + "0123456789abcdef"}) {
            if (isValidUTF8(text) != validByICU(text) && ++disagreements <= 5) {
                ADD_FAILURE() << "disagreement on " << ::testing::PrintToString(text);
            }
        }
    };
    for (int a = 0; a < 256; ++a) {
        const char one[] = {static_cast<char>(a)};
        check({one, 1});
        for (int b = 0; b < 256; ++b) {
            const char two[] = {static_cast<char>(a), static_cast<char>(b)};
            check({two, 2});
            if (a >= 0xE0 && a <= 0xEF) {
                for (int c = 0; c < 256; ++c) {
                    const char three[] = {static_cast<char>(a), static_cast<char>(b),
                                          static_cast<char>(c)};
                    check({three, 3});
                }
            }
            if (a >= 0xF0) {
                for (const int c : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF}) {
                    const char three[] = {static_cast<char>(a), static_cast<char>(b),
                                          static_cast<char>(c)};
                    check({three, 3});
                    for (const int d : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF}) {
                        const char four[] = {static_cast<char>(a), static_cast<char>(b),
                                             static_cast<char>(c), static_cast<char>(d)};
                        check({four, 4});
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0u);
    EXPECT_TRUE(isValidUTF8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80")); // past it
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(isValidUTF8("\xC0\xAF"));           // an overlong slash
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

// The White_Space code points as Unicode lists them, checked for every code point (and past
// the last one): the look-up must agree with the list wherever a code point lies.
TEST(TextTests, WhiteSpaceIsExactlyTheUnicodeList)
{
    const auto listed = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    int mismatches = 0;
    for (char32_t c = 0; c <= 0x110000; ++c) {
        if (isWhiteSpace(c) != listed(c) || isWhiteSpaceOrNewline(c) != listed(c)) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
            if (++mismatches > 10) {
                break;
            }
        }
    }
    EXPECT_FALSE(isWhiteSpace(U'\U0010FFFF'));
    EXPECT_FALSE(isWhiteSpace(static_cast<char32_t>(0xFFFFFFFF)));
    // The first byte of each white-space code point's UTF-8 is one that may begin white
    // space; a continuation byte, or a byte that begins no code point, never is.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t lead = c < 0x80      ? c
                              : c < 0x800   ? 0xC0 | (c >> 6)
                              : c < 0x10000 ? 0xE0 | (c >> 12)
                                            : 0xF0 | (c >> 18);
        if (listed(c)) {
            EXPECT_TRUE(whiteSpaceLeadBytes()[lead]);
        }
    }
    for (int byte = 0x80; byte <= 0xC1; ++byte) {
        EXPECT_FALSE(whiteSpaceLeadBytes()[byte]) << byte;
    }
    for (int byte = 0xF5; byte <= 0xFF; ++byte) {
        EXPECT_FALSE(whiteSpaceLeadBytes()[byte]) << byte;
    }
    EXPECT_FALSE(whiteSpaceLeadBytes()['a']);
    EXPECT_FALSE(whiteSpaceLeadBytes()[0xC3]); // Latin letters with accents
    EXPECT_TRUE(whiteSpaceLeadBytes()[' ']);
}

// Valid text is trimmed as a part of itself, however long; the same part trimmed copies.
TEST(TextTests, TrimsValidTextWhereItLies)
{
    for (const std::string& text :
         {std::string("  hello  "), std::string("\u00A0\u2003h\u00e9\u3000"), std::string("   "),
          std::string(""), std::string("a\u200Bb"), "\n" + std::string(1'000'000, 'x') + " \u2029"}) {
        SCOPED_TRACE(text.substr(0, 20));
        const std::string_view part = trimmedValidUTF8(text);
        EXPECT_EQ(std::string(part), trimmed(text));
        EXPECT_GE(part.data(), text.data());
        EXPECT_LE(part.data() + part.size(), text.data() + text.size());
    }
}

// Whether a white-space code point begins a character after another is read from two
// property look-ups; ICU's character iterator over the pair is the reference. Checked for
// every white-space code point after every prepended mark and after samples of every
// other cluster-break kind, spread over the whole code space.
TEST(TextTests, WhiteSpaceBeginsACharacterExactlyAsTheCharacterIteratorSays)
{
    std::vector<char32_t> whiteSpace;
    std::map<int32_t, std::vector<char32_t>> byKind;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        if (isWhiteSpace(c)) {
            whiteSpace.push_back(c);
        }
        const int32_t kind =
            u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
        std::vector<char32_t>& samples = byKind[kind];
        // Every prepended mark; of the other kinds the first few and every 4096th after.
        if (kind == U_GCB_PREPEND || samples.size() < 8 || c % 4096 == 0) {
            samples.push_back(c);
        }
    }
    ASSERT_EQ(whiteSpace.size(), 25u);
    ASSERT_FALSE(byKind[U_GCB_PREPEND].empty());
    int mismatches = 0;
    for (const auto& [kind, samples] : byKind) {
        for (const char32_t previous : samples) {
            for (const char32_t blank : whiteSpace) {
                const std::u32string pair{previous, blank};
                const bool expected = graphemes(fromCodePoints(pair)).size() > 1;
                if (whiteSpaceBeginsCharacter(previous, blank) != expected && ++mismatches < 10) {
                    ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(previous)
                                  << " then U+" << static_cast<std::uint32_t>(blank);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(whiteSpaceBeginsCharacter(U'\u0600', U' '));
    EXPECT_FALSE(whiteSpaceBeginsCharacter(U'\r', U'\n'));
    EXPECT_TRUE(whiteSpaceBeginsCharacter(U'\u0600', U'\n'));
    EXPECT_TRUE(whiteSpaceBeginsCharacter(U'\u0301', U' '));
    EXPECT_TRUE(whiteSpaceBeginsCharacter(U'a', U'\u3000'));
}

// Lower-casing takes a byte-by-byte path for ASCII and maps other valid text from UTF-8
// to UTF-8: both must give what ICU's UTF-16 mapping gives, for every code point, for the
// final sigma in each of its contexts, and for broken bytes (replaced).
TEST(TextTests, LowerCasingAgreesWithTheUTF16MappingForEveryCodePoint)
{
    const auto reference = [](const std::string& text) {
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        unicode.toLower(icu::Locale::getRoot());
        std::string result;
        unicode.toUTF8String(result);
        return result;
    };
    std::u32string every;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            every.push_back(c);
            every.push_back(U' ');
        }
    }
    const std::string all = fromCodePoints(every);
    EXPECT_EQ(lowercased(all), reference(all));
    for (const std::string& text :
         {std::string("HELLO World 123"), std::string("ΟΔΟΣ"), std::string("ΟΔΟΣ ΟΔΟΣ."),
          std::string("ΑΣ.Β"), std::string("ΑΣ'Β"), std::string("Σ"), std::string("ΑΣ\u0301"),
          std::string("ΑΣ\u0301Β"), std::string("İSTANBUL"), std::string("\u212A\u212B\u1E9E"),
          std::string("ǅungla"), std::string("A\x80" "B\xE2\x80" "C"), std::string("\xC0\xAFX"),
          std::string(), std::string(5000, 'Q') + "Σ"}) {
        EXPECT_EQ(lowercased(text), reference(text)) << text;
    }
}
