#include "Application/Agent/BrowserAgentPageModels.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

TEST(BrowserAgentHTMLResult, RoundTripsEmptyHTMLAndDropsUnknownKeys)
{
    const auto result = roundTrip<BrowserAgentHTMLResult>(
        Json{{"html", ""}, {"truncated", false}, {"maxBytes", 4096}, {"extra", 1}});
    EXPECT_EQ(result, (BrowserAgentHTMLResult{"", false, 4096}));
    EXPECT_EQ(keysOf(encode(result)), (Keys{"html", "truncated", "maxBytes"}));
    EXPECT_EQ(encode(result)["html"], "");
}

TEST(BrowserAgentHTMLResult, RequiresEveryKeyWithItsType)
{
    expectEachFailsToDecode<BrowserAgentHTMLResult>({
        {{"html", "<p>"}, {"truncated", false}},
        {{"html", "<p>"}, {"truncated", "false"}, {"maxBytes", 1}},
        {{"html", nullptr}, {"truncated", false}, {"maxBytes", 1}},
        {{"html", "<p>"}, {"truncated", false}, {"maxBytes", 1.5}},
        Json::array(),
    });
}

TEST(BrowserAgentReaderResult, WritesOnlyPresentOptionals)
{
    const BrowserAgentReaderResult minimal{.title = "T", .text = "body", .truncated = true};
    EXPECT_EQ(keysOf(encode(minimal)), (Keys{"title", "text", "truncated"}));

    const BrowserAgentReaderResult full{
        "T", "https://example.com/", "# T", "body", false, true, "captcha"};
    EXPECT_EQ(decode<BrowserAgentReaderResult>(encode(full)), full);
}

TEST(BrowserAgentReaderResult, NullOptionalReadsAsAbsentAndFalseDiffersFromAbsent)
{
    const auto withNull = decode<BrowserAgentReaderResult>(
        {{"title", "T"}, {"text", "x"}, {"truncated", false}, {"markdown", nullptr}});
    EXPECT_FALSE(withNull.markdown);

    auto blocked = withNull;
    blocked.blockedSource = false;
    EXPECT_NE(blocked, withNull);
    EXPECT_EQ(decode<BrowserAgentReaderResult>(encode(blocked)).blockedSource, false);
}

TEST(BrowserAgentReaderResult, HasNoDefaultsUnlikeTheSnapshot)
{
    expectEachFailsToDecode<BrowserAgentReaderResult>({
        {{"title", "T"}, {"text", "x"}},
        {{"text", "x"}, {"truncated", false}},
        {{"title", "T"}, {"truncated", false}},
        {{"title", "T"}, {"text", "x"}, {"truncated", false}, {"blockedSource", "true"}},
        {{"title", "T"}, {"text", "x"}, {"truncated", false}, {"url", 3}},
    });
}

TEST(BrowserAgentDOMNode, RoundTripsEveryFieldAndLeavesAbsentOnesOut)
{
    const BrowserAgentDOMNode full{"n1",  "e1",     "s1", "input", "textbox", "",      "#q",
                                   "/go", "search", "q",  "Find",  "abc",     "Search"};
    const Json encoded = encode(full);
    EXPECT_EQ(keysOf(encoded).size(), 13u);
    EXPECT_EQ(decode<BrowserAgentDOMNode>(encoded), full);

    const auto sparse = roundTrip<BrowserAgentDOMNode>(
        {{"tag", "a"}, {"text", "Home"}, {"role", nullptr}, {"unknown", true}});
    EXPECT_FALSE(sparse.role);
    EXPECT_EQ(keysOf(encode(sparse)), (Keys{"tag", "text"}));
}

TEST(BrowserAgentDOMNode, IsStrictAboutTagTextAndOptionalTypes)
{
    expectEachFailsToDecode<BrowserAgentDOMNode>({
        {{"tag", "a"}},
        {{"text", "Home"}},
        {{"tag", "a"}, {"text", nullptr}},
        {{"tag", "a"}, {"text", "Home"}, {"href", 1}},
    });
}

TEST(BrowserAgentPageSnapshot, EmptyObjectDecodesToDefaults)
{
    const auto snapshot = decode<BrowserAgentPageSnapshot>(Json::object());
    EXPECT_EQ(snapshot, (BrowserAgentPageSnapshot{.protocolVersion = 2}));
    EXPECT_FALSE(snapshot.snapshotId || snapshot.url || snapshot.blockedSource ||
                 snapshot.blockReason);

    const Json encoded = encode(snapshot);
    EXPECT_EQ(keysOf(encoded), (Keys{"protocolVersion", "title", "text", "headings", "landmarks",
                                     "links", "buttons", "inputs", "forms", "dialogs"}));
    EXPECT_EQ(encoded["protocolVersion"], 2);
    EXPECT_EQ(encoded["dialogs"], Json::array());
}

TEST(BrowserAgentPageSnapshot, NullKeysTakeDefaultsButWrongTypesFail)
{
    const auto snapshot = decode<BrowserAgentPageSnapshot>(
        {{"headings", nullptr}, {"title", nullptr}, {"protocolVersion", 3}});
    EXPECT_TRUE(snapshot.headings.empty());
    EXPECT_EQ(snapshot.title, "");
    EXPECT_EQ(snapshot.protocolVersion, 3);

    expectEachFailsToDecode<BrowserAgentPageSnapshot>({
        {{"protocolVersion", "2"}},
        {{"headings", Json::object()}},
        {{"title", 1}},
        {{"blockedSource", "yes"}},
        {{"links", Json::array({Json{{"tag", "a"}}})}},
    });
}

TEST(BrowserAgentPageSnapshot, OneBadNodeFailsTheWholeSnapshotButAnEmptyTextIsFine)
{
    const Json good{{"tag", "a"}, {"text", ""}, {"href", "https://example.com/"}};
    const Json bad{{"tag", "a"}, {"href", "https://example.com/"}};
    EXPECT_THROW(decode<BrowserAgentPageSnapshot>({{"links", {good, bad}}}), JSONDecodingError);
    EXPECT_EQ(decode<BrowserAgentPageSnapshot>({{"links", {good, good}}}).links.size(), 2u);
}

TEST(BrowserAgentPageSnapshot, RoundTripsAFullSnapshotKeepingListOrder)
{
    BrowserAgentPageSnapshot snapshot{
        .protocolVersion = 2,
        .snapshotId = "snap-1",
        .title = "Example",
        .url = "https://example.com/",
        .text = "Hello",
        .headings = {{.tag = "h1", .text = "Hello"}, {.tag = "h2", .text = "World"}},
        .links = {{.ref = "e1", .snapshotId = "snap-1", .tag = "a", .text = "More"}},
        .dialogs = {{.tag = "dialog", .role = "dialog", .text = "Cookies"}},
        .blockedSource = false,
        .blockReason = "none",
    };
    EXPECT_EQ(decode<BrowserAgentPageSnapshot>(encode(snapshot)), snapshot);

    auto reordered = snapshot;
    std::swap(reordered.headings[0], reordered.headings[1]);
    EXPECT_NE(reordered, snapshot);
}

TEST(BrowserAgentPageSnapshot, AbsentProtocolVersionIsLeftOutAndReadsBackAsTwo)
{
    const BrowserAgentPageSnapshot built{.title = "T"};
    EXPECT_FALSE(encode(built).contains("protocolVersion"));
    const auto decoded = decode<BrowserAgentPageSnapshot>(encode(built));
    EXPECT_EQ(decoded.protocolVersion, 2);
    EXPECT_NE(decoded, built);
}

} // namespace
} // namespace tavrin
