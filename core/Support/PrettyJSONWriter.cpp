#include "Support/PrettyJSONWriter.hpp"

#include "Support/JSONText.hpp"

#include <charconv>
#include <iterator>

namespace tavrin {

namespace {

constexpr std::size_t indentStep = 2;

// How a stretch of UTF-8 starting at a byte of 0x80 or more reads: a well-formed
// character of `length` bytes, or not (`length` is then how many bytes the one
// replacement character stands for). Well-formed is the Unicode standard's table, which
// is also the automaton nlohmann decodes with: no overlong forms, no surrogates, nothing
// past U+10FFFF. A sequence broken by a byte that does not continue it ends before that
// byte, which is then read afresh; a lead byte that leads nothing is replaced alone.
struct Sequence {
    bool wellFormed;
    std::size_t length;
};

Sequence sequenceAt(const unsigned char* bytes, std::size_t available)
{
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte; later bytes are 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {false, 1};
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (index >= available) {
            return {false, index};
        }
        const unsigned char byte = bytes[index];
        const bool continues =
            index == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
        if (!continues) {
            return {false, index};
        }
    }
    return {true, length};
}

} // namespace

void PrettyJSONWriter::appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    out.push_back('"');
    std::size_t index = 0;
    std::size_t unwritten = 0; // bytes from here on go out as they are
    const auto writeThrough = [&] { out.append(text.data() + unwritten, index - unwritten); };
    while (true) {
        index = json::plainRunEnd(text, index);
        if (index >= size) {
            break;
        }
        const unsigned char byte = bytes[index];
        if (byte >= 0x80) {
            const Sequence sequence = sequenceAt(bytes + index, size - index);
            if (sequence.wellFormed) {
                index += sequence.length;
                continue;
            }
            writeThrough();
            out.append("\xEF\xBF\xBD");
            index += sequence.length;
            unwritten = index;
            continue;
        }
        writeThrough();
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
            break;
        }
        ++index;
        unwritten = index;
    }
    writeThrough();
    out.push_back('"');
}

void PrettyJSONWriter::indent()
{
    out_.append(counts_.size() * indentStep, ' ');
}

void PrettyJSONWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) {
        return;
    }
    out_.append(counts_.back() == 0 ? "\n" : ",\n");
    ++counts_.back();
    indent();
}

void PrettyJSONWriter::open(char bracket)
{
    beforeValue();
    out_.push_back(bracket);
    counts_.push_back(0);
}

void PrettyJSONWriter::close(char bracket)
{
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) {
        out_.push_back('\n');
        indent();
    }
    out_.push_back(bracket);
}

void PrettyJSONWriter::beginObject()
{
    open('{');
}

void PrettyJSONWriter::endObject()
{
    close('}');
}

void PrettyJSONWriter::beginArray()
{
    open('[');
}

void PrettyJSONWriter::endArray()
{
    close(']');
}

void PrettyJSONWriter::key(std::string_view name)
{
    beforeValue();
    appendEscaped(out_, name);
    out_.append(": ");
    afterKey_ = true;
}

void PrettyJSONWriter::string(std::string_view text)
{
    beforeValue();
    appendEscaped(out_, text);
}

void PrettyJSONWriter::integer(std::int64_t number)
{
    beforeValue();
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    out_.append(digits, written.ptr);
}

void PrettyJSONWriter::boolean(bool flag)
{
    beforeValue();
    out_.append(flag ? "true" : "false");
}

void PrettyJSONWriter::null()
{
    beforeValue();
    out_.append("null");
}

void PrettyJSONWriter::value(const Json& tree)
{
    beforeValue();
    const std::string text = tree.dump(2, ' ', false, Json::error_handler_t::replace);
    // The tree is written at the top level; its lines take this place's indent. A
    // newline only ever stands between tokens: inside strings it is escaped.
    const std::string lineStart = '\n' + std::string(counts_.size() * indentStep, ' ');
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out_.append(text, from, at - from);
        out_.append(lineStart);
        from = at + 1;
    }
    out_.append(text, from, std::string::npos);
}

} // namespace tavrin
