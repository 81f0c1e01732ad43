#pragma once

// What the password features and the ad-block exemptions pass around. A credential
// is metadata only: the secret lives in the password vault, never in these records.

#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

struct PasswordCredential {
    UUID id;
    std::string origin; // in normalizedOrigin's form once stored
    std::string username;
    Date createdAt;
    Date updatedAt;

    // The one form in which origins are stored and compared, whoever wrote them (a page,
    // a CSV file's url column, a person typing a host): "scheme://host[:port]" with the
    // scheme and host lower-cased, the path dropped and a default port (80 for http, 443
    // for https) left out; a bare host reads as https. Text that does not read as an
    // address with a host is kept trimmed and lower-cased.
    static std::string normalizedOrigin(std::string_view origin);

    friend bool operator==(const PasswordCredential&, const PasswordCredential&) = default;
};

struct AdBlockDomainExemption {
    std::int64_t id = 0;
    std::string domain;
    Date createdAt;

    // The form in which an exemption is stored and compared: trimmed, lower-cased, outer
    // dots removed, then converted to its ASCII (punycode) host name. Nothing when the
    // result is empty or holds anything but a-z, 0-9, "-" and ".": the content-rule
    // compiler refuses such domains, and one bad row would break every later compile.
    static std::optional<std::string> normalizedDomain(std::string_view domain);

    friend bool operator==(const AdBlockDomainExemption&, const AdBlockDomainExemption&) = default;
};

// JSON codecs (free functions as for every model); only these two records have a JSON form.
Json toJSON(const PasswordCredential& credential, DateCoding dates);
PasswordCredential passwordCredentialFromJSON(const Json& value, DateCoding dates);
Json toJSON(const AdBlockDomainExemption& exemption, DateCoding dates);
AdBlockDomainExemption adBlockDomainExemptionFromJSON(const Json& value, DateCoding dates);

// Thrown by an exemption store for a domain that has no valid normalized form.
class InvalidExemptionDomainError : public std::runtime_error {
public:
    explicit InvalidExemptionDomainError(std::string_view domain);
    std::string description() const { return what(); }
};

struct PasswordFieldAnchor {
    // The field's visible part in the web view's viewport: top-left origin, CSS pixels.
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    Rect viewportRect;
    std::optional<std::string> usernameHint; // words describing the user-name field, not its value
    std::optional<std::string> formSignature;

    friend bool operator==(const PasswordFieldAnchor&, const PasswordFieldAnchor&) = default;
};

struct PasswordFormPresence {
    std::string origin;
    UUID tabID;
    std::optional<PasswordFieldAnchor> anchor;
    // For a login form in a frame of another site than its page: the page's origin, which
    // the person is told beside the frame's own. Nothing for the page's own forms.
    std::optional<std::string> pageOrigin;

    friend bool operator==(const PasswordFormPresence&, const PasswordFormPresence&) = default;
};

struct PasswordFormSubmission {
    std::string origin;
    std::string username;
    std::string password;
    UUID tabID;
    std::optional<std::string> formSignature;
    // For a login form in a frame of another site than its page: the page's origin, which
    // the person is told beside the frame's own. Nothing for the page's own forms.
    std::optional<std::string> pageOrigin;

    friend bool operator==(const PasswordFormSubmission&, const PasswordFormSubmission&) = default;
};

enum class PasswordSavePromptKind { save, update };

inline constexpr EnumNames<PasswordSavePromptKind, 2> passwordSavePromptKindNames{{
    {PasswordSavePromptKind::save, "save"},
    {PasswordSavePromptKind::update, "update"},
}};

inline std::string_view rawValue(PasswordSavePromptKind kind)
{
    return enumName(kind, passwordSavePromptKindNames);
}
// Exact, case-sensitive match only.
inline std::optional<PasswordSavePromptKind> passwordSavePromptKindFromRawValue(std::string_view text)
{
    return enumValue(text, passwordSavePromptKindNames);
}

struct PasswordSavePrompt {
    UUID id;
    std::string origin;
    std::string username;
    std::string password; // kept until the user answers
    UUID tabID;
    PasswordSavePromptKind kind = PasswordSavePromptKind::save;
    std::optional<PasswordCredential> existingCredential; // the one an update would change
    std::optional<std::string> formSignature;
    Date requestedAt;
    // The page's origin when the sign-in was made in a frame of another site than the
    // page: the prompt names both, and goes with the page it came from.
    std::optional<std::string> pageOrigin;

    friend bool operator==(const PasswordSavePrompt&, const PasswordSavePrompt&) = default;
};

struct AutofillCandidate {
    UUID id; // identity of the offer, not of the credential
    PasswordCredential credential;
    UUID tabID;
    std::optional<std::string> formSignature;
    // The page's origin when the form is in a frame of another site than the page: the
    // card names both.
    std::optional<std::string> pageOrigin;

    friend bool operator==(const AutofillCandidate&, const AutofillCandidate&) = default;
};

} // namespace tavrin
