#pragma once

#include <string_view>

namespace tavrin {

// The user agent every web view sends, normal or private, popup or not; agents are told
// it too.
inline constexpr std::string_view configuredUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/18.0 Safari/605.1.15";

} // namespace tavrin
