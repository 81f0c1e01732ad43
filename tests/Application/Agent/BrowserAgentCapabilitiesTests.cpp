/*
 * Checks how the capabilities answer and the user agent report are written to JSON and read back.
 * Lists are required and keep their order even when empty, while the user agent strings are
 * optional and vanish when unset. Both types refuse values of the wrong type.
 */
#include "Application/Agent/BrowserAgentCapabilities.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

// A complete, valid answer; the tests below derive their variants from it through copies with one
// key changed or removed.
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
    EXPECT_EQ(capabilities.commands,
              (std::vector<std::string>{"browser.capabilities", "link.artifact"}));
    EXPECT_EQ(encode(capabilities), capabilitiesObject);

    // The unset lists must come out as empty arrays, because decoding refuses an answer that lacks
    // one.
    const BrowserAgentCapabilities empty{.protocolVersion = 2};
    EXPECT_EQ(encode(empty)["commands"], Json::array());
    EXPECT_EQ(decode<BrowserAgentCapabilities>(encode(empty)), empty);
}

TEST(BrowserAgentCapabilities, RequiresEveryListAndTheirTypes)
{
    // One number among the command names spoils the whole list, and a lone string is not taken as
    // a list of one.
    expectEachFailsToDecode<BrowserAgentCapabilities>({
        withoutKey(capabilitiesObject, "snapshotFormats"),
        withKey(capabilitiesObject, "snapshotFormats", nullptr),
        withKey(capabilitiesObject, "protocolVersion", "2"),
        withKey(capabilitiesObject, "commands", {"tabs.list", 3}),
        withKey(capabilitiesObject, "artifactTypes", "markdown"),
    });
    // Extra keys are ignored, so a sender may add some without breaking this reader.
    EXPECT_EQ(decode<BrowserAgentCapabilities>(withKey(capabilitiesObject, "unknown", true)),
              decode<BrowserAgentCapabilities>(capabilitiesObject));
}

TEST(BrowserAgentUserAgent, AbsentStringsAreLeftOutAndNullReadsAsAbsent)
{
    // The flag is not set here, yet its key is written, since decoding needs it.
    const BrowserAgentUserAgent bare{.source = "custom", .platform = "Linux"};
    EXPECT_EQ(keysOf(encode(bare)), (Keys{"source", "platform", "containsTavrinIdentifier"}));

    const auto decoded = roundTrip<BrowserAgentUserAgent>({{"effectiveUserAgent", nullptr},
                                                           {"configuredUserAgent", "Mozilla/5.0"},
                                                           {"source", "custom"},
                                                           {"platform", "Linux"},
                                                           {"containsTavrinIdentifier", false}});
    EXPECT_FALSE(decoded.effectiveUserAgent);
    EXPECT_FALSE(encode(decoded).contains("effectiveUserAgent"));
    EXPECT_EQ(decoded.configuredUserAgent, "Mozilla/5.0");
}

TEST(BrowserAgentUserAgent, RejectsMistypedFlagAndMissingPlatform)
{
    // An optional string may be absent or null, but the number 5 is an error and is not treated as
    // absent.
    expectEachFailsToDecode<BrowserAgentUserAgent>({
        {{"source", "custom"}, {"platform", "Linux"}, {"containsTavrinIdentifier", "false"}},
        {{"source", "custom"}, {"containsTavrinIdentifier", false}},
        {{"source", "custom"},
         {"platform", "Linux"},
         {"containsTavrinIdentifier", false},
         {"effectiveUserAgent", 5}},
    });
}

} // namespace
} // namespace tavrin
