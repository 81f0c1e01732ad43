#pragma once

// What happens when a page opens a window. The new window becomes a tab of the same
// browser window when the owner builds one; an address for another application goes to
// that application instead, but only when the user's gesture asked for it, so a page
// cannot launch other programs on its own. Likewise a browser address ("tavrin", other
// than an artifact page) opens nothing without the user's gesture.

#include "Support/URL.hpp"

#include <optional>

namespace tavrin {

struct PopupRules {
    enum class Outcome {
        offerToOwner,     // ask the owner for a popup tab (else open the address as a new tab)
        launchExternally, // hand the address to the system, open no tab
        ignore,           // open nothing
    };

    // The address the new tab starts from: none for no address or "about:blank".
    static std::optional<URL> popupInitialURL(const std::optional<URL>& url);

    // `routesExternally`: the address has a scheme the browser does not load itself.
    static Outcome outcome(const std::optional<URL>& requestURL, bool routesExternally,
                           bool isUserGesture);
};

} // namespace tavrin
