/*
 * Translates between the engine's capture requests and the browser's permission model. The wanted
 * devices become a capture type, the type becomes a list of permission kinds, and that list goes
 * into a prompt with the request's origin and tab. The resulting status is reduced to grant or
 * deny.
 */
#include "Application/MediaCapturePermissions.hpp"

#include <string>

namespace tavrin {

MediaCapturePermissions::CaptureType
MediaCapturePermissions::captureType(bool wantsAudio, bool wantsVideo, bool wantsDisplay)
{
    // Display capture is tested first, so a request for a screen plus a microphone is `other` and
    // yields no permission kinds at all.
    if (wantsDisplay) {
        return CaptureType::other;
    }
    if (wantsAudio && wantsVideo) {
        return CaptureType::cameraAndMicrophone;
    }
    if (wantsVideo) {
        return CaptureType::camera;
    }
    if (wantsAudio) {
        return CaptureType::microphone;
    }
    return CaptureType::other;
}

std::vector<PermissionKind> MediaCapturePermissions::permissionKinds(CaptureType type)
{
    switch (type) {
    case CaptureType::camera:
        return {PermissionKind::camera};
    case CaptureType::microphone:
        return {PermissionKind::microphone};
    case CaptureType::cameraAndMicrophone:
        return {PermissionKind::camera, PermissionKind::microphone};
    case CaptureType::other:
        break;
    }
    return {};
}

URL MediaCapturePermissions::originURL(std::string_view protocol, std::string_view host, int port)
{
    const std::string hostText = host.empty() ? std::string(placeholderHost) : std::string(host);
    std::string text = protocol.empty() ? std::string("https") : std::string(protocol);
    text += "://";
    text += hostText.find(':') != std::string::npos ? "[" + hostText + "]" : hostText;
    if (port >= 1) {
        text += ":" + std::to_string(port);
    }
    const auto url = URL::parse(text);
    // A text can parse and still have no host, so both are checked before the result counts as an
    // origin.
    if (url && url->host()) {
        return *url;
    }
    // Dereferenced without a check, which relies on the constant placeholder always forming a
    // parsable address.
    return *URL::parse("https://" + std::string(placeholderHost));
}

URL MediaCapturePermissions::originURL(const std::optional<URL>& pageURL)
{
    if (!pageURL) {
        return originURL("", "", 0);
    }
    return originURL(pageURL->scheme(), pageURL->host().value_or(""), pageURL->port().value_or(0));
}

MediaCapturePermissions::Decision MediaCapturePermissions::decision(PermissionStatus status)
{
    // Anything other than `granted` denies, including a status added later.
    return status == PermissionStatus::granted ? Decision::grant : Decision::deny;
}

PermissionPrompt MediaCapturePermissions::prompt(const UUID& tabID, URL origin,
                                                 std::vector<PermissionKind> kinds, bool isPrivate,
                                                 Date requestedAt)
{
    return PermissionPrompt{.id = UUID(),
                            .origin = std::move(origin),
                            .kinds = std::move(kinds),
                            .isPrivate = isPrivate,
                            .requestedAt = requestedAt,
                            .tabID = tabID};
}

} // namespace tavrin
