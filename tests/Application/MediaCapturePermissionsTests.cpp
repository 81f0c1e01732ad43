/*
 * Checks the rules between a page's request to capture media and the permission prompt: which
 * kinds are asked for, which origin is named, and which status lets capture go ahead. The helpers
 * are static and share no state, so the tests are independent of each other.
 */
#include "Application/MediaCapturePermissions.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

using Permissions = MediaCapturePermissions;
using CaptureType = MediaCapturePermissions::CaptureType;

// A display request yields no kinds even when audio and video are set too. The vectors are
// compared in order, so camera has to come before microphone.
TEST(MediaCapturePermissionsTests, CaptureRequestsBecomeKinds)
{
    struct Case {
        bool audio;
        bool video;
        bool display;
        std::vector<PermissionKind> kinds;
    };
    const Case cases[] = {
        {false, true, false, {PermissionKind::camera}},
        {true, false, false, {PermissionKind::microphone}},
        {true, true, false, {PermissionKind::camera, PermissionKind::microphone}},
        {false, false, true, {}},
        {true, true, true, {}},
        {false, false, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            Permissions::permissionKinds(Permissions::captureType(c.audio, c.video, c.display)),
            c.kinds)
            << c.audio << c.video << c.display;
    }
}

TEST(MediaCapturePermissionsTests, OriginsAreBuiltFromTheirParts)
{
    struct Case {
        const char* protocol;
        const char* host;
        // 0 means that no port was given, and the origin is then written without one.
        int port;
        const char* expected;
    };
    // An empty protocol becomes https. A missing or malformed host is replaced by a name under
    // .invalid, a reserved ending that never resolves, so the result is still a URL. The scheme
    // survives a missing host (file stays file), but an invalid scheme gives the https
    // placeholder. IPv6 hosts gain brackets so that the port can be told apart.
    const Case cases[] = {
        {"https", "meet.example", 0, "https://meet.example"},
        {"https", "meet.example", 8443, "https://meet.example:8443"},
        {"http", "127.0.0.1", 5000, "http://127.0.0.1:5000"},
        {"", "meet.example", 0, "https://meet.example"},
        {"https", "", 0, "https://unknown-origin.invalid"},
        {"file", "", 0, "file://unknown-origin.invalid"},
        {"http", "::1", 8080, "http://[::1]:8080"},
        {"not a scheme", "x", 0, "https://unknown-origin.invalid"},
        {"https", "bad host", 0, "https://unknown-origin.invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Permissions::originURL(c.protocol, c.host, c.port).absoluteString(), c.expected)
            << c.protocol << " " << c.host << " " << c.port;
    }
}

TEST(MediaCapturePermissionsTests, APageAddressGivesItsOrigin)
{
    // Path and query are dropped and the explicit port is kept.
    EXPECT_EQ(Permissions::originURL(URL::parse("https://meet.example:8443/room/42?x=1"))
                  .absoluteString(),
              "https://meet.example:8443");
    EXPECT_EQ(Permissions::originURL(URL::parse("file:///home/me/page.html")).absoluteString(),
              "file://unknown-origin.invalid");
    // Without any address the placeholder uses https, as with empty parts.
    EXPECT_EQ(Permissions::originURL(std::nullopt).absoluteString(),
              "https://unknown-origin.invalid");
}

TEST(MediaCapturePermissionsTests, OnlyAGrantAllowsCapture)
{
    EXPECT_EQ(Permissions::decision(PermissionStatus::granted), Permissions::Decision::grant);
    EXPECT_EQ(Permissions::decision(PermissionStatus::denied), Permissions::Decision::deny);
    // A request still waiting for an answer counts as a refusal.
    EXPECT_EQ(Permissions::decision(PermissionStatus::requested), Permissions::Decision::deny);
}

TEST(MediaCapturePermissionsTests, APromptCarriesTheRequestingTab)
{
    const UUID tab;
    const auto prompt = Permissions::prompt(tab, *URL::parse("https://meet.example"),
                                            {PermissionKind::camera, PermissionKind::microphone},
                                            true, Date::fromSecondsSince1970(5));
    EXPECT_EQ(prompt.tabID, tab);
    EXPECT_TRUE(prompt.isPrivate);
    EXPECT_EQ(prompt.kinds,
              (std::vector<PermissionKind>{PermissionKind::camera, PermissionKind::microphone}));
    // Same tab, origin and kinds, yet a different id, so two equal requests can be told apart.
    EXPECT_NE(prompt.id, Permissions::prompt(tab, prompt.origin, prompt.kinds, true).id);
}

} // namespace
