#pragma once

// Records of site privacy: what a page may ask for, the user's remembered decisions
// and the requests that wait for an answer.
//
// JSON codecs follow the pattern described at the top of Domain/BrowserModels.hpp.

#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

// ---------------------------------------------------------------------------
// Site permissions
// ---------------------------------------------------------------------------

enum class PermissionKind { camera, microphone, geolocation, notifications, screenCapture };

enum class PermissionStatus { requested, granted, denied };

inline constexpr EnumNames<PermissionKind, 5> permissionKindNames{{
    {PermissionKind::camera, "camera"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::geolocation, "geolocation"},
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::screenCapture, "screenCapture"},
}};

inline constexpr EnumNames<PermissionStatus, 3> permissionStatusNames{{
    {PermissionStatus::requested, "requested"},
    {PermissionStatus::granted, "granted"},
    {PermissionStatus::denied, "denied"},
}};

// Declaration order; the permissions panel lists kinds in this order.
inline constexpr std::array<PermissionKind, 5> allPermissionKinds{
    PermissionKind::camera, PermissionKind::microphone, PermissionKind::geolocation,
    PermissionKind::notifications, PermissionKind::screenCapture};

std::string_view rawValue(PermissionKind kind);
std::string_view rawValue(PermissionStatus status);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text);
std::optional<PermissionStatus> permissionStatusFromRawValue(std::string_view text);

Json toJSON(PermissionKind kind);
Json toJSON(PermissionStatus status);
PermissionKind permissionKindFromJSON(const Json& value);     // throws JSONDecodingError
PermissionStatus permissionStatusFromJSON(const Json& value); // throws JSONDecodingError

// The user's remembered decision for one site and one kind.
struct PermissionGrant {
    UUID id;
    URL origin;
    PermissionKind kind = PermissionKind::camera;
    PermissionStatus status = PermissionStatus::requested;
    Date updatedAt;

    friend bool operator==(const PermissionGrant&, const PermissionGrant&) = default;
};

Json toJSON(const PermissionGrant& grant, DateCoding dates);
PermissionGrant permissionGrantFromJSON(const Json& value, DateCoding dates);

// A page's request that waits for the user's answer. It never leaves the process, so
// it has no JSON form.
struct PermissionPrompt {
    UUID id;
    URL origin;
    std::vector<PermissionKind> kinds; // in the order the page asked; may be empty
    bool isPrivate = false;
    Date requestedAt;
    // The tab whose page asked, so the window can mark that tab while the prompt waits.
    UUID tabID;

    friend bool operator==(const PermissionPrompt&, const PermissionPrompt&) = default;
};

// ---------------------------------------------------------------------------
// Passwords and ad blocking
// (saved-credential metadata, password form reports and prompts, ad-block
// exemptions are declared here by their own change)
// ---------------------------------------------------------------------------

} // namespace tavrin
