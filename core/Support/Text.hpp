#pragma once

// Unicode-aware text operations on UTF-8 strings, over ICU.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text {

// Removes Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view text);
// The same for valid UTF-8, as a part of `text` rather than a copy.
std::string_view trimmedValidUTF8(std::string_view text);
// Text checked for UTF-8 and trimmed once, for callers that hand the same text to several
// look-ups: pasted text can be megabytes, and each look-up would check and trim it again.
// Valid text is trimmed where it lies; broken text is trimmed into a copy with its bad
// bytes replaced, as `trimmed` does, so `trimmed()` is always valid UTF-8. Borrows `text`.
class CheckedText {
public:
    explicit CheckedText(std::string_view text);
    CheckedText(const CheckedText&) = delete;
    CheckedText& operator=(const CheckedText&) = delete;

    std::string_view raw() const { return raw_; }
    bool isValidUTF8() const { return valid_; }
    // Equal to `trimmed(raw())`.
    std::string_view trimmed() const { return trimmed_; }

private:
    std::string_view raw_;
    bool valid_;
    std::string owned_;
    std::string_view trimmed_;
};

// Unicode default (root locale) full lower-casing: "İ" becomes "i̇" (two code points).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
std::string graphemePrefix(std::string_view text, std::size_t count);
// The longest run of whole grapheme clusters from the start that fits in `maxBytes`.
std::string graphemePrefixFittingBytes(std::string_view text, std::size_t maxBytes);
std::string graphemeDropFirst(std::string_view text, std::size_t count);
std::vector<std::string> graphemes(std::string_view text);

bool isValidUTF8(std::string_view text);
std::u32string codePoints(std::string_view text); // invalid bytes become U+FFFD
std::string fromCodePoints(std::u32string_view codePoints);
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);
std::size_t utf16Length(std::string_view text);

// Code-point properties.
bool isWhiteSpace(char32_t c);         // White_Space property
bool isWhiteSpaceOrNewline(char32_t c);
// By byte value, whether a code point whose UTF-8 begins with that byte may be white
// space: the few that are begin with a handful of bytes, so long text can skip the look-up
// for the rest.
const std::array<bool, 256>& whiteSpaceLeadBytes();
// Whether the white-space code point `whiteSpace` begins a user-perceived character when
// `previous` stands before it (extended grapheme cluster rules). Only two rules can join
// white space to the code point before it: a line feed after a carriage return, and what
// is no control or line break after a prepended mark (U+0600 and the like); both are read
// from the code points' cluster-break properties, with no character iterator.
bool whiteSpaceBeginsCharacter(char32_t previous, char32_t whiteSpace);
bool isAlphabetic(char32_t c);         // Alphabetic property
bool isLetter(char32_t c);             // general category L*
bool isMark(char32_t c);               // general category M*
bool isNumber(char32_t c);             // general category N*
bool isDecimalDigit(char32_t c);       // Nd
bool hasNumericType(char32_t c);       // Numeric_Type is not None
bool isAlphanumeric(char32_t c);       // L*, M* or N*
bool isPunctuation(char32_t c);        // P*
bool isSymbol(char32_t c);             // S*

// Calls `visit` with every run of letters, marks and numbers (general categories L, M
// and N) in order, each a part of `text`, until it returns false. Every other code point
// and every broken byte sequence (read as U+FFFD) ends a run.
void forEachAlphanumericRun(std::string_view text,
                            const std::function<bool(std::string_view run)>& visit);

// Whether any code point is white space or a line break (broken bytes read as U+FFFD).
bool containsWhiteSpace(std::string_view text);
bool containsOnly(std::string_view text, bool (*predicate)(char32_t));
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// Case-insensitive containment by Unicode default lower-casing of both sides.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);
// Collapses every run of white space and newlines into one space, and trims.
std::string collapsingWhiteSpace(std::string_view text);

// An ICU regular expression (the engine and syntax of the platform regex).
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        bool dotMatchesLineSeparators = false;
        bool multiline = false;
    };
    struct Match {
        // Group 0 is the whole match; an unmatched group is absent.
        std::vector<std::optional<std::string>> groups;
        std::size_t begin = 0; // byte offsets into the searched UTF-8 text
        std::size_t end = 0;
    };
    class PatternError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit Regex(std::string_view pattern); // throws PatternError
    Regex(std::string_view pattern, Options options);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool matchesWhole(std::string_view text) const;
    bool search(std::string_view text) const; // any match
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // `replacement` uses ICU's "$1" group references.
    std::string replacingAll(std::string_view text, std::string_view replacement) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin::text
