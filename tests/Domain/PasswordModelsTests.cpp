/*
 * Checks the password records, the domain exemptions and the kind of a save prompt: their JSON
 * forms, the equality of records with optional fields, and the conversion of typed domains into
 * one plain form. The JSON tests encode a valid record, damage one field and expect decoding to
 * throw. The equality tests copy a record and change one member, so each inequality rests on that
 * member alone.
 */
#include "Domain/PasswordModels.hpp"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Makes a new UUID on each call, so two calls give unequal credentials. A test that compares has
// to keep the returned value.
PasswordCredential credential()
{
    return PasswordCredential{.id = UUID(),
                              .origin = "https://accounts.example.com",
                              .username = "ada",
                              .createdAt = Date::fromSecondsSince1970(1'700'000'000.5),
                              .updatedAt = Date::fromSecondsSince1970(1'700'000'500.25)};
}

} // namespace

TEST(PasswordCredentialTests, EncodesExactlyItsFiveKeysAndDecodesBackEqual)
{
    const auto saved = credential();
    const auto json = toJSON(saved, DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(json.size(), 5u);
    for (const char* key : {"id", "origin", "username", "createdAt", "updatedAt"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_EQ(json.at("id"), saved.id.uuidString());
    EXPECT_EQ(passwordCredentialFromJSON(json, DateCoding::secondsSinceReferenceDate), saved);

    // The case of the hexadecimal digits is not part of the identifier, so a lower-case id decodes
    // to an equal credential even though the encoder writes the form uuidString() gives.
    auto lowerCaseID = json;
    std::string id = saved.id.uuidString();
    for (auto& c : id) {
        // The cast to unsigned char matters because std::tolower has undefined behaviour for
        // negative values other than EOF, which a plain char can hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    lowerCaseID["id"] = id;
    EXPECT_EQ(passwordCredentialFromJSON(lowerCaseID, DateCoding::secondsSinceReferenceDate), saved);

    // The username is a required string, so null throws instead of reading as an empty name.
    auto nullUsername = json;
    nullUsername["username"] = nullptr;
    EXPECT_THROW(passwordCredentialFromJSON(nullUsername, DateCoding::secondsSinceReferenceDate), JSONDecodingError);
}

TEST(AdBlockDomainExemptionTests, DecodingFailsOnAStringID)
{
    const AdBlockDomainExemption exemption{
        .id = 3, .domain = "example.com", .createdAt = Date::fromSecondsSince1970(5)};
    auto json = toJSON(exemption, DateCoding::secondsSince1970);
    EXPECT_EQ(adBlockDomainExemptionFromJSON(json, DateCoding::secondsSince1970), exemption);
    // A quoted number is not accepted in place of the numeric id.
    json["id"] = "3";
    EXPECT_THROW(adBlockDomainExemptionFromJSON(json, DateCoding::secondsSince1970), JSONDecodingError);
}

// Normalising trims blanks and outer dots, lower-cases, and converts international names to their
// ASCII form. Input with nothing left, or with characters that do not belong in a host name, gives
// no value.
TEST(AdBlockDomainExemptionTests, NormalizedDomainIsBareLowerCaseASCII)
{
    struct Case {
        const char* input;
        std::optional<std::string> normalized;
    };
    // "  .Example.COM.\n" loses its blanks and its outer dots and becomes "example.com". A name
    // already in ASCII form passes through unchanged, so normalising twice gives the same result.
    // A path or a wildcard is refused rather than stripped, while a single label or an IPv4
    // address is accepted.
    const Case cases[] = {
        {"  .Example.COM.\n", "example.com"},
        {"..news.example.org..", "news.example.org"},
        {"Bücher.example", "xn--bcher-kva.example"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"localhost", "localhost"},
        {"192.168.0.1", "192.168.0.1"},
        {"", std::nullopt},
        {" ... ", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"example.com/path", std::nullopt},
        {"*.example.com", std::nullopt},
        // Full stops other than "." become "." only when converted, outer ones included.
        {"\u3002example.com", "example.com"},
        {"\uFF0EExample.com\uFF0E", "example.com"},
        {"\uFF0Ewww.example.com\uFF61", "www.example.com"},
        {" \uFF0E ", std::nullopt},
        {".\u3002.", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdBlockDomainExemption::normalizedDomain(c.input), c.normalized) << c.input;
    }
    // Needs an explicit length of 12, counting the zero byte, because a string built from the bare
    // literal would end at "exa". That would be a valid single label like "localhost", so this
    // checks that the part after the zero byte is not silently dropped.
    EXPECT_EQ(AdBlockDomainExemption::normalizedDomain(std::string("exa\0mple.com", 12)),
              std::nullopt);
}

TEST(PasswordRecordTests, OptionalFieldsAreAbsentUnlessGivenAndTakePartInEquality)
{
    const UUID tab;
    const PasswordSavePrompt prompt{.id = UUID(),
                                    .origin = "https://example.com",
                                    .username = "ada",
                                    .password = "secret",
                                    .tabID = tab,
                                    .kind = PasswordSavePromptKind::save,
                                    .requestedAt = Date::fromSecondsSince1970(1)};
    // The two members left out of the initialiser list start absent, so a prompt for a new login
    // need not mention them.
    EXPECT_EQ(prompt.existingCredential, std::nullopt);
    EXPECT_EQ(prompt.formSignature, std::nullopt);
    auto later = prompt;
    later.requestedAt = Date::fromSecondsSince1970(2);
    EXPECT_NE(prompt, later);

    const PasswordFieldAnchor anchor{.viewportRect = {10, 20, 200, 30},
                                     .usernameHint = std::nullopt,
                                     .formSignature = "login"};
    auto same = anchor;
    EXPECT_EQ(anchor, same);
    // An empty hint is a different value from no hint, so code comparing anchors must not swap one
    // for the other.
    same.usernameHint = "";
    EXPECT_NE(anchor, same);

    const AutofillCandidate candidate{.id = UUID(), .credential = credential(), .tabID = tab};
    auto other = candidate;
    // Changes a member of the nested credential, which shows that a candidate compares the
    // credential's contents and not just its own id and tab.
    other.credential.username = "grace";
    EXPECT_NE(candidate, other);
}

// The raw strings are compared without case folding, and unknown text gives an empty optional
// instead of a default kind.
TEST(PasswordSavePromptKindTests, ConvertsFromRawStringsOnAnExactMatchOnly)
{
    EXPECT_EQ(passwordSavePromptKindFromRawValue("update"), PasswordSavePromptKind::update);
    EXPECT_EQ(passwordSavePromptKindFromRawValue("save"), PasswordSavePromptKind::save);
    EXPECT_EQ(passwordSavePromptKindFromRawValue("Update"), std::nullopt);
    EXPECT_EQ(passwordSavePromptKindFromRawValue(""), std::nullopt);
    EXPECT_EQ(rawValue(PasswordSavePromptKind::update), "update");
}
