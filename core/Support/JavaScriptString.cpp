/*
 * Serializes the text as a JSON string, then copies the result byte by byte, rewriting only the
 * few sequences that JSON leaves as they are but a script or an HTML parser may not.
 */
#include "Support/JavaScriptString.hpp"

#include "Support/JSON.hpp"

namespace tavrin {

std::string javascriptStringLiteral(std::string_view text)
{
    std::string serialized;
    try {
        serialized = Json(std::string(text)).dump();
    } catch (const Json::exception&) {
        return "\"\"";
    }
    std::string literal;
    literal.reserve(serialized.size());
    for (std::size_t index = 0; index < serialized.size(); ++index) {
        const char c = serialized[index];
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
        if (c == '\xE2' && index + 2 < serialized.size() && serialized[index + 1] == '\x80' &&
            (serialized[index + 2] == '\xA8' || serialized[index + 2] == '\xA9')) {
            literal += serialized[index + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Two here and one from the loop step over the whole three-byte character.
            index += 2;
            continue;
        }
        // So a</b goes out as a<\/b, which a script reads as the same text.
        if (c == '/' && index > 0 && serialized[index - 1] == '<') {
            literal += "\\/";
            continue;
        }
        literal += c;
    }
    return literal;
}

} // namespace tavrin
