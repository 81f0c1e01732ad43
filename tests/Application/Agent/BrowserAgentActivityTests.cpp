#include "Application/Agent/BrowserAgentActivity.hpp"

#include "Application/Agent/BrowserAgentTestSupport.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace testing;

const UUID eventID = *UUID::parse("0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10");

BrowserAgentActivityEvent plainEvent()
{
    return {.id = eventID,
            .category = BrowserAgentActivityCategory::artifact,
            .visibility = BrowserAgentActivityVisibility::card,
            .title = "Artifact created",
            .message = "notes.md is ready.",
            .createdAt = Date::fromSecondsSinceReferenceDate(760000000.5)};
}

TEST(BrowserAgentArtifact, LeavesOutAbsentPathAndDispositionButAlwaysWritesOpened)
{
    const BrowserAgentArtifact artifact{"a1",         "Notes",
                                        "markdown",   "/tmp/artifacts/a1/notes.md",
                                        std::nullopt, "tavrin://artifact/a1",
                                        false,        std::nullopt};
    const Json encoded = encode(artifact);
    EXPECT_EQ(keysOf(encoded),
              (Keys{"artifactId", "title", "type", "sourcePath", "url", "opened"}));
    EXPECT_EQ(encoded["opened"], false);
    EXPECT_EQ(decode<BrowserAgentArtifact>(encoded), artifact);

    auto opened = artifact;
    opened.path = artifact.sourcePath;
    opened.openDisposition = "split";
    EXPECT_EQ(decode<BrowserAgentArtifact>(encode(opened)), opened);
    auto otherDisposition = opened;
    otherDisposition.openDisposition = "none";
    EXPECT_NE(otherDisposition, opened);
}

TEST(BrowserAgentArtifact, RejectsMissingOrMistypedOpened)
{
    Json object = encode(BrowserAgentArtifact{.artifactId = "a1", .url = "tavrin://artifact/a1"});
    object["path"] = nullptr;
    EXPECT_FALSE(decode<BrowserAgentArtifact>(object).path);

    Json missing = object;
    missing.erase("opened");
    Json text = object;
    text["opened"] = "true";
    expectEachFailsToDecode<BrowserAgentArtifact>({missing, text});
}

TEST(BrowserAgentActivityAction, OnlyIdAndTitleAreRequired)
{
    const auto action =
        roundTrip<BrowserAgentActivityAction>({{"id", "copy"}, {"title", "Copy Details"}});
    EXPECT_EQ(action, (BrowserAgentActivityAction{.id = "copy", .title = "Copy Details"}));
    EXPECT_EQ(keysOf(encode(action)), (Keys{"id", "title"}));
    expectEachFailsToDecode<BrowserAgentActivityAction>(
        {{{"id", "copy"}}, {{"id", "copy"}, {"title", "Copy"}, {"url", false}}});
}

TEST(BrowserAgentActivityEvent, PlainEventWritesExactlyTheSevenRequiredMembers)
{
    const Json encoded = encode(plainEvent());
    EXPECT_EQ(keysOf(encoded), (Keys{"category", "createdAt", "id", "message", "suggestedActions",
                                     "title", "visibility"}));
    EXPECT_EQ(encoded["id"], "0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10");
    EXPECT_EQ(encoded["category"], "artifact");
    EXPECT_EQ(encoded["visibility"], "card");
    EXPECT_EQ(encoded["createdAt"], 760000000.5);
    EXPECT_EQ(encoded["suggestedActions"], Json::array());
    EXPECT_EQ(decode<BrowserAgentActivityEvent>(encoded), plainEvent());
}

TEST(BrowserAgentActivityEvent, RoundTripsEveryOptionalMember)
{
    auto event = plainEvent();
    event.suggestedActions = {
        {"open", "Open Tab", "arrow.up.forward.square", "https://a.example/", std::nullopt},
        {"copy", "Copy Details", "doc.on.doc", std::nullopt, "secondary"}};
    event.artifactId = "a1";
    event.tabId = eventID;
    event.relatedURL = "tavrin://artifact/a1";
    event.detail = "line one\nline two";
    EXPECT_EQ(decode<BrowserAgentActivityEvent>(encode(event)), event);
}

TEST(BrowserAgentActivityEvent, EnumerationsReadOnlyTheirExactNames)
{
    struct Case {
        const char* category;
        const char* visibility;
        bool decodes;
    };
    const Case cases[] = {
        {"sensitiveAction", "requiresUser", true},
        {"intervention", "hint", true},
        {"progress", "silent", true},
        {"sensitiveaction", "card", false},
        {"page", "Card", false},
        {"page", "requiresuser", false},
        {"Progress", "card", false},
        {"page", "loud", false},
    };
    for (const Case& c : cases) {
        Json object = encode(plainEvent());
        object["category"] = c.category;
        object["visibility"] = c.visibility;
        if (c.decodes) {
            const auto event = decode<BrowserAgentActivityEvent>(object);
            EXPECT_EQ(rawValue(event.category), c.category);
            EXPECT_EQ(rawValue(event.visibility), c.visibility);
        } else {
            EXPECT_THROW(decode<BrowserAgentActivityEvent>(object), JSONDecodingError)
                << c.category << " " << c.visibility;
        }
    }
}

TEST(BrowserAgentActivityEvent, RejectsMalformedMembers)
{
    const Json base = encode(plainEvent());
    EXPECT_FALSE(decode<BrowserAgentActivityEvent>(withKey(base, "tabId", nullptr)).tabId);
    expectEachFailsToDecode<BrowserAgentActivityEvent>({
        withoutKey(base, "suggestedActions"),
        withKey(base, "tabId", "tab-1"),
        withKey(base, "id", "0F8A3C2E"),
        withKey(base, "createdAt", "2024-01-01T00:00:00Z"),
        withKey(base, "suggestedActions", Json::array({Json{{"id", "open"}}})),
        withKey(base, "suggestedActions", Json::object()),
    });
}

TEST(BrowserAgentActivityEvent, EqualityCoversTimeAndActionOrder)
{
    auto later = plainEvent();
    later.createdAt = later.createdAt.addingSeconds(0.001);
    EXPECT_NE(later, plainEvent());

    auto forward = plainEvent();
    forward.suggestedActions = {{.id = "open", .title = "Open"}, {.id = "copy", .title = "Copy"}};
    auto backward = forward;
    std::swap(backward.suggestedActions[0], backward.suggestedActions[1]);
    EXPECT_NE(forward, backward);
}

TEST(BrowserAgentActivityEvent, NewEventsGetFreshIdentityAndTheCurrentTime)
{
    const Date before = Date::now();
    const BrowserAgentActivityEvent first{.title = "a"};
    const BrowserAgentActivityEvent second{.title = "a"};
    EXPECT_NE(first.id, second.id);
    EXPECT_GE(first.createdAt, before);
}

} // namespace
} // namespace tavrin
