/*
 * Checks how two agent records, the browser's capabilities and its user agent, pass between C++
 * and JSON. Good objects go through the shared round-trip helper, and bad ones through a table in
 * which each entry must throw a decoding error. The capability tests start from one constant
 * object and change copies of it. Together they fix the wire rules: lists are required and written
 * even when empty, optional strings may be null or absent, and unknown keys are ignored.
 */
#include "Application/BrowserAgentCapabilities.hpp"

#include "Application/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using testing::expectEachFailsToDecode;
using testing::keysOf;
using testing::roundTrip;
using Keys = std::set<std::string>;

// The valid object that the capability tests start from. It is constant, so a test that needs a
// variation has to copy it.
const Json capabilitiesObject{
    {"protocolVersion", 2},
    {"commands", {"browser.capabilities", "link.artifact"}},
    {"snapshotFormats", {"a11y-json", "compact-json", "compact-markdown"}},
    {"artifactTypes", {"markdown", "html"}},
    {"tavrinURLActions", {"open", "tab", "artifact", "panel", "highlight"}},
};

TEST(BrowserAgentCapabilities, RoundTripsListsInOrderAndEmptyListsAsArrays)
{
    const auto capabilities = roundTrip<BrowserAgentCapabilities>(capabilitiesObject);
    EXPECT_EQ(capabilities.commands, (std::vector<std::string>{"browser.capabilities", "link.artifact"}));
    // The helper only compares decoded records with each other; this line also compares the JSON
    // with the original, so a renamed key or a reordered list shows up.
    EXPECT_EQ(capabilities.toJSON(), capabilitiesObject);

    // Only the version is set, so the lists are empty. They must be written as [] and not as null,
    // since decoding refuses a null list.
    const BrowserAgentCapabilities empty{.protocolVersion = 2};
    EXPECT_EQ(empty.toJSON()["commands"], Json::array());
    EXPECT_EQ(BrowserAgentCapabilities::fromJSON(empty.toJSON()), empty);
}

TEST(BrowserAgentCapabilities, RequiresEveryListAndTheirTypes)
{
    // Returns a copy with one key replaced or added, so each bad object differs from the good one
    // in a single place.
    auto with = [](const char* key, Json value) {
        Json copy = capabilitiesObject;
        copy[key] = value;
        return copy;
    };
    Json withoutFormats = capabilitiesObject;
    withoutFormats.erase("snapshotFormats");
    expectEachFailsToDecode<BrowserAgentCapabilities>({
        withoutFormats,
        with("snapshotFormats", nullptr),
        with("protocolVersion", "2"),
        with("commands", {"tabs.list", 3}),
        with("artifactTypes", "markdown"),
    });
    // An extra key must neither fail nor alter the record, so its decoded form equals that of the
    // plain object.
    EXPECT_EQ(BrowserAgentCapabilities::fromJSON(with("unknown", true)),
              BrowserAgentCapabilities::fromJSON(capabilitiesObject));
}

TEST(BrowserAgentUserAgent, AbsentStringsAreLeftOutAndNullReadsAsAbsent)
{
    // The flag is not set here, yet its key is expected: it is a plain value and is written every
    // time, unlike the two optional strings.
    const BrowserAgentUserAgent bare{.source = "custom", .platform = "Linux"};
    EXPECT_EQ(keysOf(bare.toJSON()), (Keys{"source", "platform", "containsTavrinIdentifier"}));

    const auto decoded = roundTrip<BrowserAgentUserAgent>({{"effectiveUserAgent", nullptr},
                                                            {"configuredUserAgent", "Mozilla/5.0"},
                                                            {"source", "custom"},
                                                            {"platform", "Linux"},
                                                            {"containsTavrinIdentifier", false}});
    EXPECT_FALSE(decoded.effectiveUserAgent);
    // A null that came in is not sent out again; the key is simply missing.
    EXPECT_FALSE(decoded.toJSON().contains("effectiveUserAgent"));
    EXPECT_EQ(decoded.configuredUserAgent, "Mozilla/5.0");
}

TEST(BrowserAgentUserAgent, RejectsMistypedFlagAndMissingPlatform)
{
    // The text "false" is not converted to a flag. An optional string may be null, but a number in
    // its place still fails.
    expectEachFailsToDecode<BrowserAgentUserAgent>({
        {{"source", "custom"}, {"platform", "Linux"}, {"containsTavrinIdentifier", "false"}},
        {{"source", "custom"}, {"containsTavrinIdentifier", false}},
        {{"source", "custom"}, {"platform", "Linux"}, {"containsTavrinIdentifier", false},
         {"effectiveUserAgent", 5}},
    });
}

} // namespace
} // namespace tavrin
