/*
 * Compares the streaming JSON writer with the JSON library: what the writer appends must equal,
 * byte for byte, the library's dump of a tree with the same values. Escaping is tried first on
 * chosen texts and on random bytes, then nesting and indentation through the begin, key, value and
 * end calls. A change to the layout or the escapes has to keep both sides equal.
 */
#include "Support/PrettyJSONWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace tavrin {
namespace {

// What a tree holding the same values writes: the text the writer must match.
std::string treeText(const Json& tree)
{
    // Two spaces of indent, characters beyond ASCII left as they are, and broken UTF-8 replaced by
    // U+FFFD; the default error handler would throw on it instead.
    return tree.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string escaped(std::string_view text)
{
    std::string out;
    PrettyJSONWriter::appendEscaped(out, text);
    return out;
}

// Texts that ask for every escape and every kind of broken UTF-8.
std::vector<std::string> hardTexts()
{
    // Two entries depend on how C++ reads literals. The text with a NUL states its length, 10, or
    // it would end at the NUL. The "A" after \x82 stands in a literal of its own, or it would be
    // read as one more hex digit of the escape.
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash / end",
        "tab\tnewline\nreturn\rback\bfeed\f",
        std::string("nul\0inside", 10),
        "\x7F delete stays",
        "\xE2\x80\xA8 line and paragraph \xE2\x80\xA9 separators",
        "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
        "lone \x80 continuation",
        "\xBF\xBF",
        "cut at the end \xC3",
        "cut at the end \xE2\x82",
        "cut at the end \xF0\x9F\x98",
        "cut before text \xE2\x82"
        "A",
        "cut before an escape \xF0\x9F\x98\n",
        "cut before another lead \xE2\xF0\x9F\x98\x80",
        "overlong \xC0\xAF and \xC1\xBF and \xE0\x80\xAF and \xF0\x80\x80\xAF",
        "surrogates \xED\xA0\x80 \xED\xBF\xBF \xED\xA0\xBD\xED\xB8\x80",
        "past the last \xF4\x90\x80\x80",
        "bytes \xF5 \xF8\x88\x80\x80\x80 \xFC \xFE \xFF",
        "\xFF",
        "\xC3",
    };
    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte) {
        controls.push_back(static_cast<char>(byte));
    }
    texts.push_back(controls);
    return texts;
}

TEST(PrettyJSONWriter, EscapesAndReplacesExactlyAsATreeDoes)
{
    for (const std::string& text : hardTexts()) {
        EXPECT_EQ(escaped(text), treeText(Json(text))) << treeText(Json(text));
    }
}

TEST(PrettyJSONWriter, RandomBytesEscapeAsATreeEscapesThem)
{
    // Short runs drawn mostly from the bytes that start, continue or break characters.
    std::mt19937 random(20261215);
    // Mostly edges of the UTF-8 ranges. 0x80, 0x8F, 0x90, 0x9F, 0xA0 and 0xBF bound the second
    // bytes allowed after E0, ED, F0 and F4, while C0, C1, F5 and FF can never occur in valid
    // text.
    const unsigned char interesting[] = {0x00, 0x1F, '"',  '\\', '/',  'a',  0x7F, 0x80, 0x8F,
                                         0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                         0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(interesting) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // One round in four, 5000 of the 20000, draws from all 256 byte values, so bytes left out of
    // the table are met too.
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The length is drawn once, when the loop starts; 0 gives the empty text.
        for (std::size_t index = length(random); index > 0; --index) {
            text.push_back(
                static_cast<char>(round % 4 == 0 ? anyByte(random) : interesting[pick(random)]));
        }
        // Stops at the first mismatch. The message is dumped with ASCII escapes so that unusual
        // characters stay readable in the log.
        ASSERT_EQ(escaped(text), treeText(Json(text)))
            << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    }
}

TEST(PrettyJSONWriter, WritesNestedValuesAsATreeDoes)
{
    std::string text;
    PrettyJSONWriter writer(text);
    writer.beginObject();
    writer.key("a");
    // Closed with nothing inside, an array must come out as [] on one line, with no break or
    // indent.
    writer.beginArray();
    writer.endArray();
    writer.key("b");
    writer.beginObject();
    writer.endObject();
    writer.key("c");
    writer.beginArray();
    writer.integer(std::numeric_limits<std::int64_t>::min());
    writer.integer(std::numeric_limits<std::int64_t>::max());
    writer.integer(0);
    writer.boolean(true);
    writer.boolean(false);
    writer.null();
    writer.beginObject();
    // Keys go through the same escaping as strings: the line break here becomes \n.
    writer.key("x\ny");
    writer.string("\xC3");
    writer.endObject();
    writer.beginArray();
    writer.beginArray();
    writer.string("deep");
    writer.endArray();
    writer.endArray();
    writer.endArray();
    writer.key("d");
    // A ready tree is written in the middle of the stream, so its lines have to be indented from
    // the current depth and not from the margin.
    writer.value(Json{{"inner", Json::array({1.5, "t\nu", Json::object(), Json::array()})},
                      {"more", Json{{"z", nullptr}}}});
    writer.key("e");
    writer.value(Json::array());
    writer.key("f");
    writer.value(Json(-2.25e-300));
    writer.endObject();

    // The tree sorts its keys while the writer keeps the order of the calls, so the two agree only
    // because the keys above were written alphabetically. Json::array is spelled out because a
    // braced list of pairs that start with a string would become an object.
    const Json tree{
        {"a", Json::array()},
        {"b", Json::object()},
        {"c", Json::array({std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), 0, true, false, nullptr,
                           Json{{"x\ny", "\xC3"}}, Json::array({Json::array({"deep"})})})},
        {"d", Json{{"inner", Json::array({1.5, "t\nu", Json::object(), Json::array()})},
                   {"more", Json{{"z", nullptr}}}}},
        {"e", Json::array()},
        {"f", -2.25e-300},
    };
    EXPECT_EQ(text, treeText(tree));
}

TEST(PrettyJSONWriter, TopLevelValuesStandAlone)
{
    // Gives each check a new text and writer, so a single value is written with no container
    // around it.
    const auto written = [](auto write) {
        std::string text;
        PrettyJSONWriter writer(text);
        write(writer);
        return text;
    };
    // The slash stays unescaped, as it does in the tree's dump.
    EXPECT_EQ(written([](PrettyJSONWriter& w) { w.string("a/b"); }), treeText(Json("a/b")));
    EXPECT_EQ(written([](PrettyJSONWriter& w) { w.integer(-7); }), treeText(Json(-7)));
    EXPECT_EQ(written([](PrettyJSONWriter& w) {
                  w.beginArray();
                  w.endArray();
              }),
              "[]");
    EXPECT_EQ(written([](PrettyJSONWriter& w) {
                  w.value(Json{{"k", Json::array({1})}});
              }),
              treeText(Json{{"k", Json::array({1})}}));
}

} // namespace
} // namespace tavrin
