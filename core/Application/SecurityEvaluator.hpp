#pragma once

// How safe a tab's address reads, judged from the address alone. A failed load is the
// only way to "warning"; that comes from the navigation failure rules, never from here.

#include "Domain/BrowserModels.hpp"
#include "Support/URL.hpp"

#include <optional>

namespace tavrin {

struct SecurityEvaluator {
    static SecurityState securityState(const std::optional<URL>& url);
};

} // namespace tavrin
