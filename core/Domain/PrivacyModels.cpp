/*
 * Gives permission kinds and statuses their text and JSON forms, and stores a remembered site
 * decision as a JSON object. Both directions read the same name tables from the header, so a new
 * kind or status needs its row there, and renaming a row changes how already written values are
 * read.
 */
#include "Domain/PrivacyModels.hpp"

namespace tavrin {

// ---------------------------------------------------------------------------
// Site permissions
// ---------------------------------------------------------------------------

std::string_view rawValue(PermissionKind kind) { return enumName(kind, permissionKindNames); }

std::string_view rawValue(PermissionStatus status)
{
    return enumName(status, permissionStatusNames);
}

// For text that may not match: an unknown name comes back as an empty optional, whereas
// permissionKindFromJSON() throws.
std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text)
{
    return enumValue(text, permissionKindNames);
}

std::optional<PermissionStatus> permissionStatusFromRawValue(std::string_view text)
{
    return enumValue(text, permissionStatusNames);
}

Json toJSON(PermissionKind kind) { return json::encodeEnum(kind, permissionKindNames); }

Json toJSON(PermissionStatus status) { return json::encodeEnum(status, permissionStatusNames); }

PermissionKind permissionKindFromJSON(const Json& value)
{
    // The last argument is wording for the error message, not a key.
    return json::asEnum(value, permissionKindNames, "a permission kind");
}

PermissionStatus permissionStatusFromJSON(const Json& value)
{
    return json::asEnum(value, permissionStatusNames, "a permission status");
}

Json toJSON(const PermissionGrant& grant, DateCoding dates)
{
    return Json{
        {"id", json::encodeUUID(grant.id)},
        {"origin", json::encodeURL(grant.origin)},
        {"kind", toJSON(grant.kind)},
        {"status", toJSON(grant.status)},
        {"updatedAt", json::encodeDate(grant.updatedAt, dates)},
    };
}

PermissionGrant permissionGrantFromJSON(const Json& value, DateCoding dates)
{
    json::requireObject(value, "a permission grant");
    return PermissionGrant{
        .id = json::requireUUID(value, "id"),
        .origin = json::requireURL(value, "origin"),
        .kind = json::requireEnum(value, "kind", permissionKindNames),
        .status = json::requireEnum(value, "status", permissionStatusNames),
        .updatedAt = json::requireDate(value, "updatedAt", dates),
    };
}

} // namespace tavrin
