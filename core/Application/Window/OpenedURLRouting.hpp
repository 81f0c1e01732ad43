#pragma once

// What becomes of an address the desktop hands the application ("tavrin URL" from a
// shell, a link opened through the desktop's handler): the browser's own address to give
// the focused window's router.

#include "Support/URL.hpp"

#include <optional>
#include <string_view>

namespace tavrin {

// A "tavrin:" address as it is; an http or https address as "tavrin://open?url=" and the
// whole address percent-encoded as one query value (so its "&", "#", "+" and "=" reach the
// router intact), to open in a new tab; nothing for any other scheme or for text that is
// no address.
std::optional<URL> browserURLForOpenedURI(std::string_view uri);

} // namespace tavrin
