/*
 * Runs a table of address texts through agentNavigableURL and checks whether a value comes back,
 * not what it holds. Web, file and tavrin artifact addresses pass, whatever the case of the scheme
 * and host; script, data, mail and ftp addresses do not.
 */
#include "Application/Agent/BrowserAgentURLRule.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(BrowserAgentURLRule, OpensWebPagesLocalFilesAndArtifactsOnly)
{
    const struct {
        const char* text;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://127.0.0.1:8080/", true},
        {"file:///home/user/page.html", true},
        {"tavrin://artifact/artifact-0F8A3C2E-51B7-4E0D-8C1F-9D2A6B4E7F10", true},
        {"TAVRIN://Artifact/x", true},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>1</script>", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com/file", false},
        {"tavrin://open?url=https://example.com", false},
        {"tavrin://highlight?ref=e1", false},
        {"about:blank", false},
        {"https://", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agentNavigableURL(c.text).has_value(), c.allowed) << c.text;
}

} // namespace
} // namespace tavrin
