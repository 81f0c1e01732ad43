/*
 * Builds the three authentication errors, pairing each code with its message; only unavailable
 * takes a detail, put after the fixed text, so "no service" gives "Authentication is not
 * available: no service".
 */
#include "Application/DeviceAuthenticator.hpp"

namespace tavrin {

DeviceAuthenticationError DeviceAuthenticationError::cancelled()
{
    return DeviceAuthenticationError(Code::cancelled, "Authentication was cancelled.");
}

DeviceAuthenticationError DeviceAuthenticationError::failed()
{
    return DeviceAuthenticationError(Code::failed, "Authentication failed.");
}

DeviceAuthenticationError DeviceAuthenticationError::unavailable(const std::string& detail)
{
    return DeviceAuthenticationError(Code::unavailable,
                                     "Authentication is not available: " + detail);
}

} // namespace tavrin
