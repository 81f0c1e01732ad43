/*
 * Encodes sample tabs, groups, windows and whole browser states to JSON and back, checking which
 * keys are written, which may be missing, and which bad values make decoding fail. The values
 * nest: a state holds windows, a window holds groups, a group holds tabs, and each level is built
 * from the one below, starting at sampleTab(). The failure cases encode a valid value first and
 * then spoil one key, so a refusal can be traced to that key.
 */
#include "Application/Agent/BrowserAgentBrowserState.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

// The group takes its id and active tab from sampleTab(), so it agrees with the one tab it holds.
BrowserAgentTabGroup sampleGroup()
{
    return {.id = sampleTab().groupID,
            .index = 1,
            .title = "Research",
            .purpose = "Research",
            .activeTabID = sampleTab().id,
            .splitRatio = 0.5,
            .tabs = {sampleTab()}};
}

TEST(BrowserAgentTab, RoundTripsWithUpperCaseIDsAndLeavesAMissingAddressOut)
{
    const Json encoded = encode(sampleTab());
    EXPECT_EQ(encoded["windowID"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(encoded["securityState"], "secure");
    EXPECT_EQ(decode<BrowserAgentTab>(encoded), sampleTab());

    auto blank = sampleTab();
    blank.url = std::nullopt;
    EXPECT_FALSE(encode(blank).contains("url"));

    // Reading accepts more than writing produces: an explicit null counts as no address, although
    // encode leaves the key out.
    Json nullURL = encoded;
    nullURL["url"] = nullptr;
    EXPECT_EQ(decode<BrowserAgentTab>(nullURL), blank);
}

TEST(BrowserAgentTab, LowerCaseIDsReadAndAreWrittenUpperCase)
{
    // The letter case of an id is not kept: both spellings give an equal tab, and writing always
    // uses capitals.
    Json lower = encode(sampleTab());
    lower["windowID"] = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    const auto tab = decode<BrowserAgentTab>(lower);
    EXPECT_EQ(tab, sampleTab());
    EXPECT_EQ(encode(tab)["windowID"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
}

TEST(BrowserAgentTab, RejectsUnknownSecurityStatesAndMalformedIDs)
{
    const Json base = encode(sampleTab());
    // Nothing is converted or guessed: "Secure" fails on its capital letter, the 32 hex digits of
    // the id fail without hyphens, 1 is no boolean and "1" is no number. A null title fails too,
    // unlike a null url.
    expectEachFailsToDecode<BrowserAgentTab>({
        withKey(base, "securityState", "dangerous"),
        withKey(base, "securityState", "Secure"),
        withKey(base, "id", "11111111222243338444555555555555"),
        withKey(base, "groupID", "not-a-uuid"),
        withKey(base, "isActive", 1),
        withKey(base, "groupIndex", "1"),
        withKey(base, "title", nullptr),
    });
}

TEST(BrowserAgentTabGroup, BareGroupWritesFourKeysAndWholeRatiosReadAsDoubles)
{
    // Title, purpose and active tab are unset here and leave no key behind, whereas the empty tab
    // list is still written.
    const BrowserAgentTabGroup bare{.id = sampleTab().groupID, .splitRatio = 1.0};
    EXPECT_EQ(keysOf(encode(bare)), (Keys{"id", "index", "splitRatio", "tabs"}));

    // The ratio comes in as the JSON integer 1 and must still be read as the double 1.0.
    const auto decoded =
        roundTrip<BrowserAgentTabGroup>({{"id", "99999999-8888-4777-8666-555555555555"},
                                         {"index", 0},
                                         {"splitRatio", 1},
                                         {"tabs", Json::array()}});
    EXPECT_EQ(decoded.splitRatio, 1.0);
    EXPECT_EQ(decode<BrowserAgentTabGroup>(encode(sampleGroup())), sampleGroup());
}

TEST(BrowserAgentWindow, EachRequiredKeyMustBePresentAndTheOptionalOnesMayNot)
{
    const BrowserAgentWindow window{.id = sampleTab().windowID,
                                    .isRightPanelCollapsed = true,
                                    .activePanel = "downloads",
                                    .elementFullscreenTabID = sampleTab().id,
                                    .focusedGroupIndex = 0,
                                    .groups = {sampleGroup()}};
    const Json base = encode(window);
    std::vector<Json> missing;
    for (const char* key :
         {"id", "viewMode", "isPrivate", "isRightPanelCollapsed", "focusedGroupIndex", "groups"}) {
        // If the key were not in the encoded window, removing it would change nothing and the case
        // would not test a missing key.
        ASSERT_TRUE(base.contains(key)) << key;
        missing.push_back(withoutKey(base, key));
    }
    expectEachFailsToDecode<BrowserAgentWindow>(missing);

    // Both optional keys are filled in above, so taking them out here shows that their absence
    // reads as unset fields.
    BrowserAgentWindow bare = window;
    bare.activePanel.reset();
    bare.elementFullscreenTabID.reset();
    EXPECT_EQ(decode<BrowserAgentWindow>(
                  withoutKey(withoutKey(base, "activePanel"), "elementFullscreenTabID")),
              bare);
}

TEST(BrowserAgentBrowserState, EmptyStateHasNoActiveWindow)
{
    const BrowserAgentBrowserState empty{.socketPath = "/run/user/1000/Tavrin/agent.sock"};
    const Json encoded = encode(empty);
    EXPECT_EQ(keysOf(encoded), (Keys{"socketPath", "windows"}));
    EXPECT_EQ(encoded["windows"], Json::array());
    EXPECT_EQ(decode<BrowserAgentBrowserState>(encoded), empty);
}

TEST(BrowserAgentBrowserState, RoundTripsNestedWindowsAndFailsOnANestedBadTab)
{
    const BrowserAgentWindow window{.id = sampleTab().windowID,
                                    .viewMode = ViewMode::zen,
                                    .isPrivate = true,
                                    .activePanel = "bookmarks",
                                    .elementFullscreenTabID = sampleTab().id,
                                    .focusedGroupIndex = 1,
                                    .groups = {sampleGroup()}};
    const BrowserAgentBrowserState state{"/tmp/agent.sock", window.id, {window}};
    const Json encoded = encode(state);
    EXPECT_EQ(encoded["windows"][0]["viewMode"], "zen");
    EXPECT_EQ(decode<BrowserAgentBrowserState>(encoded), state);

    // Each copy is broken at a different depth: a tab three lists down, a window's own field, and
    // the top-level list. A bad tab must fail the whole state, not just drop out of its group.
    Json badTab = encoded;
    badTab["windows"][0]["groups"][0]["tabs"][0]["securityState"] = "bogus";
    Json badMode = encoded;
    badMode["windows"][0]["viewMode"] = "compact";
    Json noWindows = encoded;
    noWindows.erase("windows");
    expectEachFailsToDecode<BrowserAgentBrowserState>({badTab, badMode, noWindows});
}

} // namespace
} // namespace tavrin
