/*
 * Fixes the JSON form of the page records: HTML result, reader result, DOM node and page snapshot.
 * The first three are strict, so a missing required key fails, while the snapshot fills in
 * defaults for missing or null keys. A wrong type fails in all of them, and a snapshot passes that
 * strictness on to the nodes in its lists. Most tests decode a JSON literal or build a record,
 * then compare the records or the set of written keys.
 */
#include "Application/BrowserAgentPageModels.hpp"

#include "Application/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::expectEachFailsToDecode;
using testing::keysOf;
using testing::roundTrip;
using Keys = std::set<std::string>;

// An empty html is a real value: it must come back as "" and its key must still be written.
TEST(BrowserAgentHTMLResult, RoundTripsEmptyHTMLAndDropsUnknownKeys)
{
    const auto result = roundTrip<BrowserAgentHTMLResult>(
        Json{{"html", ""}, {"truncated", false}, {"maxBytes", 4096}, {"extra", 1}});
    EXPECT_EQ(result, (BrowserAgentHTMLResult{"", false, 4096}));
    EXPECT_EQ(keysOf(result.toJSON()), (Keys{"html", "truncated", "maxBytes"}));
    EXPECT_EQ(result.toJSON()["html"], "");
}

TEST(BrowserAgentHTMLResult, RequiresEveryKeyWithItsType)
{
    // Nothing is converted to fit: 1.5 is not cut to 1, the text "false" is no flag, and null does
    // not stand for an empty string. An array in place of the object fails in the same way.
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
    EXPECT_EQ(keysOf(minimal.toJSON()), (Keys{"title", "text", "truncated"}));

    // The values are given by position, so they follow the order in which the record declares its
    // fields; a change to that order has to be made here too.
    const BrowserAgentReaderResult full{"T", "https://example.com/", "# T", "body", false, true,
                                        "captcha"};
    EXPECT_EQ(BrowserAgentReaderResult::fromJSON(full.toJSON()), full);
}

TEST(BrowserAgentReaderResult, NullOptionalReadsAsAbsentAndFalseDiffersFromAbsent)
{
    const auto withNull = BrowserAgentReaderResult::fromJSON(
        {{"title", "T"}, {"text", "x"}, {"truncated", false}, {"markdown", nullptr}});
    EXPECT_FALSE(withNull.markdown);

    // The two records differ only in this field, once absent and once false. Equality must tell
    // them apart, and so must the JSON.
    auto blocked = withNull;
    blocked.blockedSource = false;
    EXPECT_NE(blocked, withNull);
    // An empty optional is not equal to false, so this passes only if the key was written and read
    // back.
    EXPECT_EQ(BrowserAgentReaderResult::fromJSON(blocked.toJSON()).blockedSource, false);
}

TEST(BrowserAgentReaderResult, HasNoDefaultsUnlikeTheSnapshot)
{
    // The first three objects each lack one required key; the last two have them all but give an
    // optional key the wrong type.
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
    // All thirteen fields are set and no two values are equal, so two swapped keys would break the
    // comparison. One value is the empty string, which counts as present and must be written.
    const BrowserAgentDOMNode full{"n1",   "e1",     "s1",   "input", "textbox", "", "#q",
                                   "/go",  "search", "q",    "Find",  "abc",     "Search"};
    const Json encoded = full.toJSON();
    EXPECT_EQ(keysOf(encoded).size(), 13u);
    EXPECT_EQ(BrowserAgentDOMNode::fromJSON(encoded), full);

    const auto sparse = roundTrip<BrowserAgentDOMNode>(
        {{"tag", "a"}, {"text", "Home"}, {"role", nullptr}, {"unknown", true}});
    // Null decodes as absent, and the next check shows that the key is then not written at all.
    EXPECT_FALSE(sparse.role);
    EXPECT_EQ(keysOf(sparse.toJSON()), (Keys{"tag", "text"}));
}

TEST(BrowserAgentDOMNode, IsStrictAboutTagTextAndOptionalTypes)
{
    // Only tag and text are required, and null does not satisfy text. The last object has both and
    // fails on its optional href alone.
    expectEachFailsToDecode<BrowserAgentDOMNode>({
        {{"tag", "a"}},
        {{"text", "Home"}},
        {{"tag", "a"}, {"text", nullptr}},
        {{"tag", "a"}, {"text", "Home"}, {"href", 1}},
    });
}

TEST(BrowserAgentPageSnapshot, EmptyObjectDecodesToDefaults)
{
    const auto snapshot = BrowserAgentPageSnapshot::fromJSON(Json::object());
    // The version is spelled out because a record built in code has none; the 2 is supplied by
    // decoding.
    EXPECT_EQ(snapshot, (BrowserAgentPageSnapshot{.protocolVersion = 2}));
    // For the optional fields this tests presence, not value: a blockedSource that held false
    // would also fail here.
    EXPECT_FALSE(snapshot.snapshotId || snapshot.url || snapshot.blockedSource ||
                 snapshot.blockReason);

    // The title, the text and the lists are written even when empty, while the four absent
    // optionals leave no key.
    const Json encoded = snapshot.toJSON();
    EXPECT_EQ(keysOf(encoded), (Keys{"protocolVersion", "title", "text", "headings", "landmarks",
                                     "links", "buttons", "inputs", "forms", "dialogs"}));
    EXPECT_EQ(encoded["protocolVersion"], 2);
    EXPECT_EQ(encoded["dialogs"], Json::array());
}

TEST(BrowserAgentPageSnapshot, NullKeysTakeDefaultsButWrongTypesFail)
{
    // Null works like a missing key here, but a version that is given is kept: 3 stays 3 and is
    // not replaced by the default 2.
    const auto snapshot = BrowserAgentPageSnapshot::fromJSON(
        {{"headings", nullptr}, {"title", nullptr}, {"protocolVersion", 3}});
    EXPECT_TRUE(snapshot.headings.empty());
    EXPECT_EQ(snapshot.title, "");
    EXPECT_EQ(snapshot.protocolVersion, 3);

    // The last object has a proper list whose single node lacks its text, so the error has to come
    // up from the node's own decoding.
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
    // A valid node ahead of the bad one changes nothing: decoding throws and does not return the
    // nodes that were good.
    EXPECT_THROW(BrowserAgentPageSnapshot::fromJSON({{"links", {good, bad}}}), JSONDecodingError);
    // The same node twice gives two entries, so equal nodes are not merged.
    EXPECT_EQ(BrowserAgentPageSnapshot::fromJSON({{"links", {good, good}}}).links.size(), 2u);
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
    EXPECT_EQ(BrowserAgentPageSnapshot::fromJSON(snapshot.toJSON()), snapshot);

    // Swapping two headings must make the records unequal. This gives the round trip above its
    // force: equality there also proves that the order was kept.
    auto reordered = snapshot;
    std::swap(reordered.headings[0], reordered.headings[1]);
    EXPECT_NE(reordered, snapshot);
}

TEST(BrowserAgentPageSnapshot, AbsentProtocolVersionIsLeftOutAndReadsBackAsTwo)
{
    // Encoding and decoding are not exact opposites here. The absent version leaves no key,
    // decoding then fills in 2, and so the result differs from the record that was built.
    const BrowserAgentPageSnapshot built{.title = "T"};
    EXPECT_FALSE(built.toJSON().contains("protocolVersion"));
    const auto decoded = BrowserAgentPageSnapshot::fromJSON(built.toJSON());
    EXPECT_EQ(decoded.protocolVersion, 2);
    EXPECT_NE(decoded, built);
}

} // namespace
} // namespace tavrin
