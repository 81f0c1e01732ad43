#pragma once

// Which addresses an agent may open in a tab. Agents act for the local user, so web
// pages, local files and the browser's own artifact pages are fine; a javascript: or
// data: address would run in the site the person has open, and every other scheme hands
// the address to another program. Those are refused by every method that navigates.

#include "Support/URL.hpp"

#include <optional>
#include <string_view>

namespace tavrin {

// The parsed address when an agent may navigate to it: http, https, file, or
// tavrin://artifact/... (host in any case). None for anything else, or text that does
// not parse.
std::optional<URL> agentNavigableURL(std::string_view text);

bool isAgentNavigableURL(const URL& url);

} // namespace tavrin
