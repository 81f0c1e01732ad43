/*
 * Checks the security state that SecurityEvaluator gives an address. The scheme decides first:
 * https is secure, file and tavrin are local, and http is insecure unless its host is an exactly
 * written loopback name; the other schemes tried are unknown.
 */
#include "Application/SecurityEvaluator.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SecurityEvaluator, JudgesAnAddressBySchemeAndLoopbackHost)
{
    struct Case {
        const char* url;
        SecurityState expected;
    };
    const Case cases[] = {
        {"https://example.com/", SecurityState::secure},
        {"HTTPS://EXAMPLE.COM/", SecurityState::secure},
        {"http://example.com/", SecurityState::insecure},
        {"http://localhost:8080/a", SecurityState::local},
        {"http://127.0.0.1:5173/", SecurityState::local},
        {"http://[::1]:3000/", SecurityState::local},
        // Loopback must be written exactly: other spellings are ordinary hosts.
        {"http://LOCALHOST/", SecurityState::insecure},
        {"http://127.0.0.2/", SecurityState::insecure},
        {"http://localhost.example.com/", SecurityState::insecure},
        {"file:///home/user/page.html", SecurityState::local},
        {"tavrin://artifact/abc/index.html", SecurityState::local},
        {"about:blank", SecurityState::unknown},
        {"data:text/html,hi", SecurityState::unknown},
        {"ftp://example.com/", SecurityState::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecurityEvaluator::securityState(URL::parse(c.url)), c.expected) << c.url;
    }
    // A missing address is checked apart from the table, whose rows hold text to parse; it is
    // judged unknown, like about:blank.
    EXPECT_EQ(SecurityEvaluator::securityState(std::nullopt), SecurityState::unknown);
}

} // namespace
} // namespace tavrin
