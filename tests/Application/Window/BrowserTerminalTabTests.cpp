/*
 * Pins down how a terminal tab treats its folder address on its three ways in and out.
 * Construction resolves dot segments, equality compares the address text exactly, and decoding
 * keeps whatever the JSON holds. Code that compares a decoded tab with a constructed one has to
 * allow for that difference.
 */
#include "Application/Window/BrowserWindowTypes.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(BrowserTerminalTabTests, MakingATabResolvesDotSegmentsOfTheFolder)
{
    // The ".." cancels "work", so /tmp/work/../proj is held as /tmp/proj.
    const BrowserTerminalTab tab("terminal-1", "Terminal", URL::fileURL("/tmp/work/../proj"));
    EXPECT_EQ(tab.id, "terminal-1");
    EXPECT_EQ(tab.title, "Terminal");
    EXPECT_EQ(tab.cwdURL.filePath(), "/tmp/proj");
}

TEST(BrowserTerminalTabTests, EqualityComparesIdTitleAndAddress)
{
    const URL folder = URL::fileURL("/tmp/proj");
    const BrowserTerminalTab tab("t", "Terminal", folder);
    EXPECT_EQ(tab, BrowserTerminalTab("t", "Terminal", folder));
    EXPECT_NE(tab, BrowserTerminalTab("t", "Terminal 2", folder));
    EXPECT_NE(tab, BrowserTerminalTab("u", "Terminal", folder));
    // One trailing slash is enough to make two tabs differ.
    EXPECT_NE(tab, BrowserTerminalTab("t", "Terminal", URL::fileURL("/tmp/proj/")));
}

TEST(BrowserTerminalTabTests, EncodesThreeKeysAndDecodesTheAddressAsRead)
{
    const BrowserTerminalTab tab("t", "Terminal", URL::fileURL("/tmp/proj"));
    const Json json = tab.toJSON();
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("id"), "t");
    EXPECT_EQ(json.at("title"), "Terminal");
    EXPECT_EQ(json.at("cwdURL"), "file:///tmp/proj");
    EXPECT_EQ(BrowserTerminalTab::fromJSON(json), tab);

    // The unknown key is ignored, and the ".." in the address survives decoding.
    const Json unresolved = {{"id", "t"}, {"title", "T"}, {"cwdURL", "file:///tmp/a/../b"},
                             {"extra", 1}};
    const auto decoded = BrowserTerminalTab::fromJSON(unresolved);
    EXPECT_EQ(decoded.cwdURL.absoluteString(), "file:///tmp/a/../b");
}

TEST(BrowserTerminalTabTests, DecodingFailsOnAMissingOrMistypedKey)
{
    // Three objects lacking one key each, two with a wrongly typed value, and an array in place of
    // an object.
    const Json cases[] = {
        {{"title", "T"}, {"cwdURL", "file:///tmp"}},
        {{"id", "t"}, {"cwdURL", "file:///tmp"}},
        {{"id", "t"}, {"title", "T"}},
        {{"id", 3}, {"title", "T"}, {"cwdURL", "file:///tmp"}},
        {{"id", "t"}, {"title", "T"}, {"cwdURL", false}},
        Json::array(),
    };
    for (const auto& json : cases) {
        EXPECT_THROW(BrowserTerminalTab::fromJSON(json), JSONDecodingError) << json.dump();
    }
}

} // namespace
} // namespace tavrin
