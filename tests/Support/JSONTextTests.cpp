#include "Support/JSONText.hpp"
#include "Support/PrettyJSONWriter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

bool standsForItself(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

TEST(JSONText, EveryByteThatAsksForALookEndsThePlainRunWhereverItStands)
{
    // Each byte at each place of a text longer than two words, scanned from several
    // starts: the run ends at the byte exactly, or goes on to the end.
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        for (std::size_t place = 0; place < 21; ++place) {
            std::string text(21, 'a');
            text[place] = static_cast<char>(byte);
            for (std::size_t from = 0; from <= 3 && from <= place; ++from) {
                const std::size_t expected = standsForItself(byte) ? text.size() : place;
                ASSERT_EQ(json::plainRunEnd(text, from), expected)
                    << "byte " << value << " at " << place << " from " << from;
            }
            // The writer, which scans this way, still escapes as a tree does.
            std::string written;
            PrettyJSONWriter::appendEscaped(written, text);
            ASSERT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
                << "byte " << value << " at " << place;
        }
    }
    EXPECT_EQ(json::plainRunEnd("", 0), 0u);
    EXPECT_EQ(json::plainRunEnd("abc", 3), 3u);
}

} // namespace
} // namespace tavrin
