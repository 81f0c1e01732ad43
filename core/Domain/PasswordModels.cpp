/*
 * Converts saved-credential metadata and ad-block exemptions to and from JSON, and brings origins
 * and domains into the single form in which they are compared. The JSON functions copy origin and
 * domain as they stand; normalising is a separate step for the caller. The two normalisers treat
 * bad input differently: an origin falls back to cleaned-up text, while a domain yields nothing.
 */
#include "Domain/PasswordModels.hpp"

#include "Support/Text.hpp"
#include "Support/URL.hpp"

#include <glib.h>

#include <algorithm>

namespace tavrin {

// MARK: - PasswordCredential

Json toJSON(const PasswordCredential& credential, DateCoding dateCoding)
{
    return Json{
        {"id", json::encodeUUID(credential.id)},
        {"origin", credential.origin},
        {"username", credential.username},
        {"createdAt", json::encodeDate(credential.createdAt, dateCoding)},
        {"updatedAt", json::encodeDate(credential.updatedAt, dateCoding)},
    };
}

PasswordCredential passwordCredentialFromJSON(const Json& json, DateCoding dateCoding)
{
    json::requireObject(json, "PasswordCredential");
    return PasswordCredential{
        .id = json::requireUUID(json, "id"),
        .origin = json::requireString(json, "origin"),
        .username = json::requireString(json, "username"),
        .createdAt = json::requireDate(json, "createdAt", dateCoding),
        .updatedAt = json::requireDate(json, "updatedAt", dateCoding),
    };
}

// MARK: - AdBlockDomainExemption

Json toJSON(const AdBlockDomainExemption& exemption, DateCoding dateCoding)
{
    return Json{
        {"id", exemption.id},
        {"domain", exemption.domain},
        {"createdAt", json::encodeDate(exemption.createdAt, dateCoding)},
    };
}

AdBlockDomainExemption adBlockDomainExemptionFromJSON(const Json& json, DateCoding dateCoding)
{
    json::requireObject(json, "AdBlockDomainExemption");
    return AdBlockDomainExemption{
        .id = json::requireInteger(json, "id"),
        .domain = json::requireString(json, "domain"),
        .createdAt = json::requireDate(json, "createdAt", dateCoding),
    };
}

namespace {

// The text between its first and last character that is not ".", empty when all are.
std::string_view withoutOuterDots(std::string_view text)
{
    const auto first = text.find_first_not_of('.');
    // Without this return, text made only of dots would make substr start past the end and throw.
    if (first == std::string_view::npos) {
        return {};
    }
    // "..a.b." has its first other character at 2 and its last at 4, so three characters, "a.b",
    // remain. The result is a view into the argument and must not outlive it.
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

} // namespace

std::string PasswordCredential::normalizedOrigin(std::string_view origin)
{
    const std::string written = text::trimmed(origin);
    if (written.empty()) {
        return {};
    }
    const bool hasScheme = written.find("://") != std::string::npos;
    const auto url = URL::parse(hasScheme ? written : "https://" + written);
    const auto host = url ? url->host() : std::nullopt;
    if (!host || host->empty()) {
        return text::lowercased(written);
    }
    // The result is rebuilt from scheme, host and port alone, which is what drops the path and
    // query.
    const std::string scheme = url->scheme();
    std::string result = scheme + "://";
    const std::string lowerHost = text::lowercased(*host);
    result += lowerHost.find(':') != std::string::npos ? "[" + lowerHost + "]" : lowerHost;
    const auto port = url->port();
    const bool defaultPort = port && ((scheme == "http" && *port == 80) || (scheme == "https" && *port == 443));
    if (port && !defaultPort) {
        result += ":" + std::to_string(*port);
    }
    return result;
}

std::optional<std::string> AdBlockDomainExemption::normalizedDomain(std::string_view domain)
{
    const std::string lowered = text::lowercased(text::trimmed(domain));
    const std::string text(withoutOuterDots(lowered));
    // GLib takes a C string and would stop at a NUL, judging only the part before it.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }

    gchar* ascii = g_hostname_to_ascii(text.c_str());
    if (!ascii) {
        return std::nullopt;
    }
    gchar* lower = g_ascii_strdown(ascii, -1);
    // The conversion turns the other full stops (U+3002, U+FF0E, ...) into ".", so outer
    // dots can appear only now; "．example.com" must be stored as "example.com".
    const std::string result(withoutOuterDots(lower));
    // The result already owns a copy of the characters, so both GLib strings can be released.
    g_free(lower);
    g_free(ascii);

    // Stripping dots may have left nothing, and all_of is true for empty text, so emptiness is
    // tested separately. A name such as "a_b.com" is refused for its underscore.
    const bool isHostName = !result.empty() && std::all_of(result.begin(), result.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!isHostName) {
        return std::nullopt;
    }
    return result;
}

InvalidExemptionDomainError::InvalidExemptionDomainError(std::string_view domain)
    : std::runtime_error("Not a valid domain: \"" + std::string(domain) + "\"")
{
}

} // namespace tavrin
