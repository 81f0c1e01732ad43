#pragma once

// How a page's request for the camera or the microphone becomes a prompt for the window,
// and how the window's answer goes back to the engine.

#include "Domain/PrivacyModels.hpp"
#include "Support/Date.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin {

struct MediaCapturePermissions {
    // What the engine says the page wants to capture. Screens and windows are not
    // something the browser grants, so they count as `other`.
    enum class CaptureType { camera, microphone, cameraAndMicrophone, other };
    enum class Decision { grant, deny };

    // Stands for an origin without a host; the reserved top-level domain keeps it from
    // ever naming a real site.
    static constexpr std::string_view placeholderHost = "unknown-origin.invalid";

    static CaptureType captureType(bool wantsAudio, bool wantsVideo, bool wantsDisplay);
    // In the order camera, microphone; empty for `other` (the request is denied).
    static std::vector<PermissionKind> permissionKinds(CaptureType type);

    // scheme://host[:port] from an origin's parts: "https" for an empty protocol, the
    // placeholder for an empty host, and the port only when it is 1 or more (0 stands for
    // the scheme's default). Parts that make no URL give the placeholder's https URL.
    static URL originURL(std::string_view protocol, std::string_view host, int port);
    // The origin of a page address by the same rules (no address: the placeholder).
    static URL originURL(const std::optional<URL>& pageURL);

    // The engine has no prompt of its own to fall back on, so a request still waiting
    // for the user when it is answered is denied.
    static Decision decision(PermissionStatus status);

    static PermissionPrompt prompt(const UUID& tabID, URL origin, std::vector<PermissionKind> kinds,
                                   bool isPrivate, Date requestedAt = Date::now());
};

} // namespace tavrin
