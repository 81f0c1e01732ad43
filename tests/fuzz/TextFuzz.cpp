// The text helpers every layer hands outside text to. What they promise: UTF-8 out for
// any bytes in, trimming and collapsing that settle after one pass, characters and UTF-16
// that give back the text they came from.

#include "FuzzCheck.hpp"

#include "Support/Text.hpp"

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);

    const std::string trimmed = text::trimmed(text);
    FUZZ_CHECK(text::isValidUTF8(trimmed));
    FUZZ_CHECK(text::trimmed(trimmed) == trimmed);
    const text::CheckedText checked(text);
    FUZZ_CHECK(checked.trimmed() == trimmed);
    FUZZ_CHECK(checked.isValidUTF8() == text::isValidUTF8(text));

    const std::string collapsed = text::collapsingWhiteSpace(text);
    FUZZ_CHECK(text::collapsingWhiteSpace(collapsed) == collapsed);
    FUZZ_CHECK(text::isValidUTF8(text::lowercased(text)));

    if (checked.isValidUTF8()) {
        FUZZ_CHECK(text::trimmedValidUTF8(text) == trimmed);
        const std::u16string utf16 = text::toUTF16(text);
        FUZZ_CHECK(text::utf16Length(text) == utf16.size());
        FUZZ_CHECK(text::fromUTF16(utf16) == text);
        FUZZ_CHECK(text::fromCodePoints(text::codePoints(text)) == text);
        const std::vector<std::string> characters = text::graphemes(text);
        FUZZ_CHECK(characters.size() == text::graphemeCount(text));
        FUZZ_CHECK(text::join(characters, "") == text);
        const std::size_t half = characters.size() / 2;
        FUZZ_CHECK(text::graphemePrefix(text, half) + text::graphemeDropFirst(text, half) ==
                   std::string(text));
        const std::string fitting = text::graphemePrefixFittingBytes(text, size / 2);
        FUZZ_CHECK(fitting.size() <= size / 2 && text.substr(0, fitting.size()) == fitting);
    }
    return 0;
}
