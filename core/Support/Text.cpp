#include "Support/Text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace tavrin::text {

namespace {

icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Calls `visit(begin, end)` with the byte range of every grapheme cluster, in order,
// until it returns false.
template <typename Visit> void forEachGrapheme(std::string_view text, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return;
    }
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return;
    }
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        // With a UTF-8 UText the iterator's indexes are byte offsets.
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
            break;
        }
    }
    utext_close(utext);
}

bool hasCategory(char32_t c, uint32_t mask)
{
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & mask) != 0;
}

} // namespace

std::u32string codePoints(std::string_view text)
{
    std::u32string result;
    result.reserve(text.size());
    int32_t index = 0;
    const auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        result.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return result;
}

std::string fromCodePoints(std::u32string_view points)
{
    std::string result;
    result.reserve(points.size());
    for (const char32_t c : points) {
        uint8_t buffer[4];
        int32_t length = 0;
        [[maybe_unused]] UBool error = false;
        U8_APPEND(buffer, length, 4, static_cast<UChar32>(c > 0x10FFFF ? 0xFFFD : c), error);
        result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return result;
}

bool isValidUTF8(std::string_view text)
{
    // Pasted text is checked several times on its way through the palette: ASCII is passed
    // over eight bytes at a time, and each other sequence is checked as UTF-8's definition
    // has it (the shortest form, no surrogates, nothing past U+10FFFF), as ICU's U8_NEXT
    // accepts it, without decoding the code point.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t index = 0;
    while (index < length) {
        while (index + 8 <= length) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + index, 8);
            if (word & 0x8080808080808080ULL) {
                break;
            }
            index += 8;
        }
        if (index >= length) {
            break;
        }
        const uint8_t lead = bytes[index];
        if (lead < 0x80) {
            ++index;
            continue;
        }
        auto continuation = [&](std::size_t at) { return at < length && (bytes[at] & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(index + 1)) {
                return false;
            }
            index += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (index + 2 >= length || !continuation(index + 2)) {
                return false;
            }
            const uint8_t second = bytes[index + 1];
            // E0 needs A0..BF (shortest form), ED 80..9F (no surrogates).
            const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
            const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
            if (second < low || second > high) {
                return false;
            }
            index += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (index + 3 >= length || !continuation(index + 2) || !continuation(index + 3)) {
                return false;
            }
            const uint8_t second = bytes[index + 1];
            // F0 needs 90..BF (shortest form), F4 80..8F (up to U+10FFFF).
            const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
            const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high) {
                return false;
            }
            index += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::u16string toUTF16(std::string_view text)
{
    const icu::UnicodeString unicode = toUnicode(text);
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::string fromUTF16(std::u16string_view text)
{
    return toUTF8(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())));
}

std::size_t utf16Length(std::string_view text)
{
    return static_cast<std::size_t>(toUnicode(text).length());
}

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The White_Space code points as ICU lists them: a handful of ranges, read once. Pasted
// text is checked code point by code point, and a search of these costs a fraction of
// ICU's property look-up. Empty when ICU cannot give the set, and ICU is asked then.
const std::vector<CodePointRange>& whiteSpaceRanges()
{
    static const std::vector<CodePointRange> ranges = [] {
        std::vector<CodePointRange> result;
        UErrorCode status = U_ZERO_ERROR;
        const USet* set = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
        if (U_FAILURE(status)) {
            return result;
        }
        const int32_t count = uset_getItemCount(set);
        for (int32_t item = 0; item < count; ++item) {
            UChar32 first = 0;
            UChar32 last = 0;
            if (uset_getItem(set, item, &first, &last, nullptr, 0, &status) != 0 || U_FAILURE(status)) {
                return std::vector<CodePointRange>();
            }
            result.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
        }
        return result;
    }();
    return ranges;
}

} // namespace

bool isWhiteSpace(char32_t c)
{
    // ASCII white space is the tab to the carriage return, and the space.
    if (c < 0x80) {
        return c == U' ' || (c >= U'\t' && c <= U'\r');
    }
    const std::vector<CodePointRange>& ranges = whiteSpaceRanges();
    if (ranges.empty()) {
        return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    }
    const auto range = std::lower_bound(
        ranges.begin(), ranges.end(), c,
        [](const CodePointRange& candidate, char32_t value) { return candidate.last < value; });
    return range != ranges.end() && range->first <= c;
}

const std::array<bool, 256>& whiteSpaceLeadBytes()
{
    static const std::array<bool, 256> leadBytes = [] {
        std::array<bool, 256> result{};
        const std::vector<CodePointRange>& ranges = whiteSpaceRanges();
        if (ranges.empty()) {
            result.fill(true);
            return result;
        }
        for (const CodePointRange& range : ranges) {
            for (char32_t c = range.first; c <= range.last && c <= 0x10FFFF; ++c) {
                const char32_t lead = c < 0x80      ? c
                                      : c < 0x800   ? 0xC0 | (c >> 6)
                                      : c < 0x10000 ? 0xE0 | (c >> 12)
                                                    : 0xF0 | (c >> 18);
                result[lead] = true;
            }
        }
        return result;
    }();
    return leadBytes;
}

bool whiteSpaceBeginsCharacter(char32_t previous, char32_t whiteSpace)
{
    const auto clusterBreak = [](char32_t c) {
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    };
    const int32_t before = clusterBreak(previous);
    const int32_t after = clusterBreak(whiteSpace);
    // A control or line break stands alone, but for a line feed after a carriage return.
    if (before == U_GCB_CR && after == U_GCB_LF) {
        return false;
    }
    if (before == U_GCB_CONTROL || before == U_GCB_CR || before == U_GCB_LF ||
        after == U_GCB_CONTROL || after == U_GCB_CR || after == U_GCB_LF) {
        return true;
    }
    // Extending code points and spacing marks join what stands before them (no white space
    // is one today), and a prepended mark joins what follows it.
    if (after == U_GCB_EXTEND || after == U_GCB_ZWJ || after == U_GCB_SPACING_MARK ||
        before == U_GCB_PREPEND) {
        return false;
    }
    return true;
}

bool isWhiteSpaceOrNewline(char32_t c)
{
    // White_Space already holds every line break (LF, CR, NEL, LS, PS, VT, FF).
    return isWhiteSpace(c);
}

bool isAlphabetic(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isLetter(char32_t c)
{
    return hasCategory(c, U_GC_L_MASK);
}

bool isMark(char32_t c)
{
    return hasCategory(c, U_GC_M_MASK);
}

bool isNumber(char32_t c)
{
    return hasCategory(c, U_GC_N_MASK);
}

bool isDecimalDigit(char32_t c)
{
    return hasCategory(c, U_GC_ND_MASK);
}

bool hasNumericType(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumeric(char32_t c)
{
    return hasCategory(c, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK);
}

bool isPunctuation(char32_t c)
{
    return hasCategory(c, U_GC_P_MASK);
}

bool isSymbol(char32_t c)
{
    return hasCategory(c, U_GC_S_MASK);
}

std::string_view trimmedValidUTF8(std::string_view text)
{
    // Cut where the first and last non-blank code points lie, looking at no more than the
    // blanks at either end.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isWhiteSpaceOrNewline(static_cast<char32_t>(c))) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (!isWhiteSpaceOrNewline(static_cast<char32_t>(c))) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trimmed(std::string_view text)
{
    // Broken text has its bad bytes replaced below.
    if (isValidUTF8(text)) {
        return std::string(trimmedValidUTF8(text));
    }
    const std::u32string points = codePoints(text);
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && isWhiteSpaceOrNewline(points[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpaceOrNewline(points[end - 1])) {
        --end;
    }
    if (begin == 0 && end == points.size() && isValidUTF8(text)) {
        return std::string(text);
    }
    return fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
}

CheckedText::CheckedText(std::string_view text)
    : raw_(text), valid_(text::isValidUTF8(text)), owned_(valid_ ? std::string() : text::trimmed(text)),
      trimmed_(valid_ ? trimmedValidUTF8(text) : std::string_view(owned_))
{
}

namespace {

bool isASCII(std::string_view text)
{
    unsigned char seen = 0;
    for (const char c : text) {
        seen |= static_cast<unsigned char>(c);
    }
    return seen < 0x80;
}

} // namespace

std::string lowercased(std::string_view text)
{
    // Pasted text can be megabytes, and the palette lower-cases its text for several
    // look-ups. ASCII lower-cases byte by byte; other valid text is mapped from UTF-8 to
    // UTF-8 by ICU (the same mapping, final sigma included) without a UTF-16 copy each way.
    if (isASCII(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    if (isValidUTF8(text)) {
        std::string result;
        result.reserve(text.size());
        icu::StringByteSink<std::string> sink(&result);
        UErrorCode status = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                                  sink, nullptr, status);
        if (U_SUCCESS(status)) {
            return result;
        }
    }
    // Broken bytes become U+FFFD on the way through UTF-16.
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGrapheme(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    std::size_t taken = 0;
    std::size_t endByte = 0;
    if (count == 0) {
        return {};
    }
    forEachGrapheme(text, [&](std::size_t, std::size_t end) {
        endByte = end;
        return ++taken < count;
    });
    return std::string(text.substr(0, endByte));
}

std::string graphemePrefixFittingBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        // Beyond the iterator's offsets: one pass, stopping at the first cluster that
        // would end past the limit.
        std::size_t endByte = 0;
        forEachGrapheme(text, [&](std::size_t, std::size_t end) {
            if (end > maxBytes) {
                return false;
            }
            endByte = end;
            return true;
        });
        return std::string(text.substr(0, endByte));
    }
    // Cluster boundaries lie on code-point starts: the last one at or before the limit is
    // the last one at or before the start of the code point the limit falls in (read as
    // ICU reads the bytes, so that a stray byte counts as it does in a walk). The break
    // rules look only at the characters around that place, so a megabyte of text costs
    // what a line does; walking every cluster from the start cost the agent's page reads
    // up to a second per megabyte on the main thread.
    auto place = static_cast<int32_t>(maxBytes);
    U8_SET_CP_START(reinterpret_cast<const uint8_t*>(text.data()), 0, place);
    if (place <= 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return {};
    }
    UText* utext =
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return {};
    }
    iterator->setText(utext, status);
    const int32_t end = iterator->isBoundary(place) ? place : iterator->preceding(place);
    utext_close(utext);
    return std::string(text.substr(0, end > 0 ? static_cast<std::size_t>(end) : 0));
}

std::string graphemeDropFirst(std::string_view text, std::size_t count)
{
    if (count == 0) {
        return std::string(text);
    }
    const std::string prefix = graphemePrefix(text, count);
    return std::string(text.substr(prefix.size()));
}

std::vector<std::string> graphemes(std::string_view text)
{
    std::vector<std::string> result;
    forEachGrapheme(text, [&](std::size_t begin, std::size_t end) {
        result.emplace_back(text.substr(begin, end - begin));
        return true;
    });
    return result;
}

void forEachAlphanumericRun(std::string_view text,
                            const std::function<bool(std::string_view run)>& visit)
{
    // One walk over the bytes: ASCII is told by its byte, other code points are decoded
    // where they lie and looked up. Runs are parts of the text, never copies.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t index = 0;
    std::size_t runStart = 0;
    bool inRun = false;
    while (index < length) {
        const std::size_t start = index;
        bool alphanumeric = false;
        const uint8_t byte = bytes[index];
        if (byte < 0x80) {
            alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9');
            ++index;
        } else {
            // U8_NEXT reads at most four bytes from `start`; the offsets are kept in the
            // 32-bit range it works in by reading from a window that starts at the code point.
            const auto windowLength = static_cast<int32_t>(std::min<std::size_t>(length - start, 4));
            int32_t offset = 0;
            UChar32 c = 0;
            U8_NEXT(bytes + start, offset, windowLength, c);
            alphanumeric = c >= 0 && isAlphanumeric(static_cast<char32_t>(c));
            index = start + static_cast<std::size_t>(offset);
        }
        if (alphanumeric) {
            if (!inRun) {
                runStart = start;
                inRun = true;
            }
        } else if (inRun) {
            inRun = false;
            if (!visit(text.substr(runStart, start - runStart))) {
                return;
            }
        }
    }
    if (inRun) {
        visit(text.substr(runStart));
    }
}

bool containsWhiteSpace(std::string_view text)
{
    // Most code points are no white space by their first byte alone, and a continuation
    // byte never begins white space: the walk steps byte by byte and decodes only where a
    // white-space code point may begin, in place.
    const std::array<bool, 256>& mayBeginWhiteSpace = whiteSpaceLeadBytes();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (mayBeginWhiteSpace[bytes[index]]) {
            const auto windowLength = static_cast<int32_t>(std::min<std::size_t>(text.size() - index, 4));
            int32_t offset = 0;
            UChar32 c = 0;
            U8_NEXT(bytes + index, offset, windowLength, c);
            if (c >= 0 && isWhiteSpaceOrNewline(static_cast<char32_t>(c))) {
                return true;
            }
        }
    }
    return false;
}

bool containsOnly(std::string_view text, bool (*predicate)(char32_t))
{
    for (const char32_t c : codePoints(text)) {
        if (!predicate(c)) {
            return false;
        }
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle)
{
    return lowercased(haystack).find(lowercased(needle)) != std::string::npos;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += parts[i];
    }
    return result;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty()) {
        return std::string(text);
    }
    // Sized for one replacement at once (a search address fills its one placeholder with
    // what may be megabytes of pasted text); more grow it as they come.
    std::string result;
    result.reserve(text.size() + (to.size() > from.size() ? to.size() - from.size() : 0));
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos) {
            result += text.substr(start);
            return result;
        }
        result += text.substr(start, found - start);
        result += to;
        start = found + from.size();
    }
}

std::string collapsingWhiteSpace(std::string_view text)
{
    std::u32string result;
    bool pendingSpace = false;
    for (const char32_t c : codePoints(text)) {
        if (isWhiteSpaceOrNewline(c)) {
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) {
            result.push_back(U' ');
            pendingSpace = false;
        }
        result.push_back(c);
    }
    return fromCodePoints(result);
}

struct Regex::Implementation {
    std::unique_ptr<icu::RegexPattern> pattern;

    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> result(pattern->matcher(input, status));
        if (U_FAILURE(status)) {
            return nullptr;
        }
        return result;
    }
};

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : implementation_(std::make_unique<Implementation>())
{
    uint32_t flags = 0;
    if (options.caseInsensitive) {
        flags |= UREGEX_CASE_INSENSITIVE;
    }
    if (options.dotMatchesLineSeparators) {
        flags |= UREGEX_DOTALL;
    }
    if (options.multiline) {
        flags |= UREGEX_MULTILINE;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    implementation_->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !implementation_->pattern) {
        throw PatternError("Invalid regular expression: " + std::string(pattern));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matchesWhole(std::string_view text) const
{
    const icu::UnicodeString input = toUnicode(text);
    auto matcher = implementation_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    return matcher && matcher->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view text) const
{
    // Whether there is a match at all: no group of it is copied out (a match can be the
    // whole of a pasted text).
    const icu::UnicodeString input = toUnicode(text);
    auto matcher = implementation_->matcher(input);
    return matcher && matcher->find();
}

namespace {

std::size_t byteOffset(const icu::UnicodeString& input, int32_t utf16Offset)
{
    std::string prefix;
    input.tempSubString(0, utf16Offset).toUTF8String(prefix);
    return prefix.size();
}

Regex::Match makeMatch(const icu::UnicodeString& input, icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    Regex::Match match;
    const int32_t groupCount = matcher.groupCount();
    for (int32_t group = 0; group <= groupCount; ++group) {
        const int32_t start = matcher.start(group, status);
        if (U_FAILURE(status) || start < 0) {
            match.groups.emplace_back(std::nullopt);
            status = U_ZERO_ERROR;
            continue;
        }
        match.groups.emplace_back(toUTF8(matcher.group(group, status)));
    }
    match.begin = byteOffset(input, matcher.start(status));
    match.end = byteOffset(input, matcher.end(status));
    return match;
}

} // namespace

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const
{
    const icu::UnicodeString input = toUnicode(text);
    auto matcher = implementation_->matcher(input);
    if (!matcher || !matcher->find()) {
        return std::nullopt;
    }
    return makeMatch(input, *matcher);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const
{
    std::vector<Match> matches;
    const icu::UnicodeString input = toUnicode(text);
    auto matcher = implementation_->matcher(input);
    while (matcher && matcher->find()) {
        matches.push_back(makeMatch(input, *matcher));
    }
    return matches;
}

std::string Regex::replacingAll(std::string_view text, std::string_view replacement) const
{
    const icu::UnicodeString input = toUnicode(text);
    auto matcher = implementation_->matcher(input);
    if (!matcher) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = matcher->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    return toUTF8(result);
}

} // namespace tavrin::text
