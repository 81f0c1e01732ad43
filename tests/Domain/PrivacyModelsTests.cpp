/*
 * Checks the permission enumerations, the stored permission grant and the permission prompt. Raw
 * strings convert in both directions on an exact match only; through JSON a bad value throws,
 * while the raw conversion returns an empty optional. The grant tests share one fixed sample,
 * encode it, and compare the result with literal JSON or decode altered copies of it.
 */
#include "Domain/PrivacyModels.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin {
namespace {

// Dereferences the parse result without a check, so it is meant for literals that parse.
URL url(std::string_view text) { return *URL::parse(text); }

// Fixed values throughout, including the id, so the encoded form can be written out as a literal
// and separate calls return equal grants. Changing a value here means changing the literal JSON
// and the expected date below.
PermissionGrant sampleGrant()
{
    return PermissionGrant{
        .id = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        .origin = url("https://meet.example"),
        .kind = PermissionKind::microphone,
        .status = PermissionStatus::granted,
        .updatedAt = Date::fromSecondsSince1970(1700000000),
    };
}

TEST(PrivacyModelsTests, RawValuesConvertOnlyOnAnExactMatch)
{
    struct Case {
        const char* text;
        std::optional<PermissionKind> kind;
    };
    // The first five rows are the accepted spellings. The others differ by one capital, by a
    // trailing blank or by having no text, and must give no kind.
    const Case cases[] = {
        {"camera", PermissionKind::camera},
        {"microphone", PermissionKind::microphone},
        {"geolocation", PermissionKind::geolocation},
        {"notifications", PermissionKind::notifications},
        {"screenCapture", PermissionKind::screenCapture},
        {"screencapture", std::nullopt},
        {"Camera", std::nullopt},
        {"camera ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(permissionKindFromRawValue(c.text), c.kind);
        // The way back is checked only for rows that name a kind, because a refused text has
        // nothing to convert from.
        if (c.kind) {
            EXPECT_EQ(rawValue(*c.kind), c.text);
        }
    }
    EXPECT_EQ(permissionStatusFromRawValue("denied"), PermissionStatus::denied);
    EXPECT_EQ(permissionStatusFromRawValue("allowed"), std::nullopt);
    EXPECT_EQ(rawValue(PermissionStatus::requested), "requested");
}

// The order of the list is pinned as well as its contents. Code that walks allPermissionKinds sees
// the kinds in this order, so inserting one in the middle changes what it gets.
TEST(PrivacyModelsTests, AllKindsAreListedInDeclarationOrder)
{
    const std::vector<PermissionKind> expected{PermissionKind::camera, PermissionKind::microphone,
                                               PermissionKind::geolocation, PermissionKind::notifications,
                                               PermissionKind::screenCapture};
    EXPECT_EQ(std::vector<PermissionKind>(allPermissionKinds.begin(), allPermissionKinds.end()), expected);
}

TEST(PrivacyModelsTests, EnumerationsReadOnlyTheirRawStrings)
{
    EXPECT_EQ(permissionKindFromJSON(Json("screenCapture")), PermissionKind::screenCapture);
    EXPECT_EQ(toJSON(PermissionKind::screenCapture), Json("screenCapture"));
    EXPECT_THROW(permissionKindFromJSON(Json("Camera")), JSONDecodingError);
    // A number is refused and not taken as the position of an enumerator; null, in the next line,
    // is refused too.
    EXPECT_THROW(permissionKindFromJSON(Json(1)), JSONDecodingError);
    EXPECT_THROW(permissionStatusFromJSON(Json(nullptr)), JSONDecodingError);
}

TEST(PrivacyModelsTests, GrantEncodesItsFiveFieldsAndReadsBackEqual)
{
    const PermissionGrant grant = sampleGrant();
    const Json encoded = toJSON(grant, DateCoding::iso8601);
    // 1700000000 seconds after the start of 1970 is 2023-11-14 at 22:13:20 UTC, which is the text
    // expected for updatedAt. Comparing whole objects also catches a key too many.
    EXPECT_EQ(encoded, Json::parse(R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "origin": "https://meet.example", "kind": "microphone", "status": "granted",
        "updatedAt": "2023-11-14T22:13:20Z"})"));
    EXPECT_EQ(permissionGrantFromJSON(encoded, DateCoding::iso8601), grant);

    // The same grant in agent JSON carries seconds since 2001.
    const Json agent = toJSON(grant, DateCoding::secondsSinceReferenceDate);
    EXPECT_DOUBLE_EQ(agent.at("updatedAt").get<double>(), 1700000000 - Date::referenceDateOffset);
    // Reading has to use the coding the value was written with. The same number read as seconds
    // since 1970 would give a date about 31 years too early.
    EXPECT_EQ(permissionGrantFromJSON(agent, DateCoding::secondsSinceReferenceDate), grant);
}

// One bad required field makes the whole grant fail; no partly filled grant with defaults is
// returned. Only harmless differences, such as the case of the id or an additional key, still
// decode.
TEST(PrivacyModelsTests, GrantDecodingFailsAsAWholeOnABadOrMissingField)
{
    const Json good = toJSON(sampleGrant(), DateCoding::iso8601);
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    // Each row holds a function that damages a copy of the valid object. The date row puts in a
    // number, which is refused because the ISO 8601 coding expects text, even though the number
    // names the same moment.
    const Case cases[] = {
        {"unknown status", [](Json& j) { j["status"] = "allowed"; }, false},
        {"unknown kind", [](Json& j) { j["kind"] = "Camera"; }, false},
        {"missing date", [](Json& j) { j.erase("updatedAt"); }, false},
        {"null origin", [](Json& j) { j["origin"] = nullptr; }, false},
        {"date in another form", [](Json& j) { j["updatedAt"] = 1700000000; }, false},
        {"lower-case id", [](Json& j) { j["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; }, true},
        {"additional key", [](Json& j) { j["note"] = "ignored"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json changed = good;
        c.change(changed);
        if (c.decodes) {
            // Both accepted changes must leave the decoded grant equal to the untouched sample, so
            // the additional key has no effect on the result.
            EXPECT_EQ(permissionGrantFromJSON(changed, DateCoding::iso8601), sampleGrant());
        } else {
            EXPECT_THROW(permissionGrantFromJSON(changed, DateCoding::iso8601), JSONDecodingError);
        }
    }
}

// The kinds are compared as a sequence, not as a set. Code that wants to recognise the same
// request in another order has to sort or compare the kinds itself.
TEST(PrivacyModelsTests, PromptsDifferingOnlyInTheOrderOfKindsAreNotEqual)
{
    const PermissionPrompt prompt{.id = UUID(),
                                  .origin = url("https://meet.example"),
                                  .kinds = {PermissionKind::camera, PermissionKind::microphone},
                                  .isPrivate = false,
                                  .requestedAt = Date::fromSecondsSince1970(10)};
    PermissionPrompt reordered = prompt;
    reordered.kinds = {PermissionKind::microphone, PermissionKind::camera};
    EXPECT_EQ(prompt, PermissionPrompt(prompt));
    EXPECT_NE(prompt, reordered);
}

} // namespace
} // namespace tavrin
