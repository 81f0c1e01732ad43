// The README's table of default keys is the shortcut catalog as a person reads it. When
// the two differ the test fails and prints the table to paste between the markers.

#include "Domain/ShortcutCatalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tavrin {
namespace {

constexpr std::string_view beginMarker = "<!-- keys:begin -->\n";
constexpr std::string_view endMarker = "<!-- keys:end -->";

// A backslash in Markdown escapes the character after it: "Ctrl+\\" reads as Ctrl+\. A
// backtick unescaped would open a code span that runs on to the next one.
std::string markdownText(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        escaped += c == '\\' || c == '`' ? std::string(1, '\\') + c : std::string(1, c);
    }
    return escaped;
}

std::string keyTableFromCatalog()
{
    std::string table = "| Keys | Command | Area |\n|---|---|---|\n";
    for (const ShortcutCategory category : allShortcutCategories()) {
        for (const ShortcutDefinition& definition : ShortcutCatalog::allShortcuts()) {
            if (definition.category != category) {
                continue;
            }
            table += "| <kbd>" + markdownText(definition.displayText()) + "</kbd> | " + definition.title +
                     " | " + std::string(displayTitle(category)) + " |\n";
        }
    }
    return table;
}

std::string readmeText()
{
    std::ifstream file(std::string(TAVRIN_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ReadmeKeyTableTests, TheReadmeListsEveryDefaultKeyOfTheShortcutCatalog)
{
    const std::string readme = readmeText();
    const auto begin = readme.find(beginMarker);
    const auto end = readme.find(endMarker);
    ASSERT_NE(begin, std::string::npos) << "README.md has no " << beginMarker;
    ASSERT_NE(end, std::string::npos) << "README.md has no " << endMarker;
    ASSERT_LT(begin, end);
    const std::string shown = readme.substr(begin + beginMarker.size(), end - begin - beginMarker.size());
    const std::string expected = keyTableFromCatalog();
    EXPECT_EQ(shown, expected) << "Paste this between the markers in README.md:\n" << expected;
}

} // namespace
} // namespace tavrin
