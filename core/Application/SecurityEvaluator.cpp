#include "Application/SecurityEvaluator.hpp"

namespace tavrin {

SecurityState SecurityEvaluator::securityState(const std::optional<URL>& url)
{
    if (!url) {
        return SecurityState::unknown;
    }
    const std::string scheme = url->scheme();
    if (scheme == "https") {
        return SecurityState::secure;
    }
    if (scheme == "http") {
        // Loopback counts as local only when written exactly so: a host that merely
        // resolves to this machine is still plain http on the wire.
        const auto host = url->host();
        if (host && (*host == "localhost" || *host == "127.0.0.1" || *host == "::1")) {
            return SecurityState::local;
        }
        return SecurityState::insecure;
    }
    if (scheme == "file" || scheme == "tavrin") {
        return SecurityState::local;
    }
    return SecurityState::unknown;
}

} // namespace tavrin
