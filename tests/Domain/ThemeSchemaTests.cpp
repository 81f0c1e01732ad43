/*
 * Checks that a theme survives the trip through JSON and that decoding is strict about structure
 * but not about colour texts. The tests start from one sample theme, built afresh at each call,
 * and alter copies of it or of its JSON. Extra keys are ignored, while a missing, null or mistyped
 * key must throw JSONDecodingError.
 */
#include "Domain/ThemeSchema.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Gives all fourteen colours different texts, so a colour written under the wrong key shows up.
// The last one is no colour at all, which proves that texts pass through unchecked.
ThemeSchema sampleTheme()
{
    return {"sepia",
            "Sepia",
            false,
            {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008",
             "#000009", "#00000a", "#00000b", "#00000c", "#00000d", "not a colour"}};
}

TEST(ThemeSchemaTests, JSONWritesEveryKeyAndReadsBack)
{
    const ThemeSchema theme = sampleTheme();
    const Json json = theme.toJSON();
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json.at("isDark"), false);
    const Json& colors = json.at("colors");
    EXPECT_EQ(colors.size(), 14u);
    EXPECT_EQ(colors.at("backgroundPrimary"), "#000001");
    EXPECT_EQ(colors.at("textMuted"), "#00000a");
    EXPECT_EQ(colors.at("error"), "not a colour");
    EXPECT_EQ(ThemeSchema::fromJSON(json), theme);
}

TEST(ThemeSchemaTests, JSONDecodingIgnoresUnknownKeysAndChecksNoColour)
{
    Json json = sampleTheme().toJSON();
    json["extra"] = 1;
    json["colors"]["extra"] = "x";
    // An empty text is still a text: it must come back as it is and not count as a missing key.
    json["colors"]["accent"] = "";
    ThemeSchema expected = sampleTheme();
    expected.colors.accent = "";
    EXPECT_EQ(ThemeSchema::fromJSON(json), expected);
}

TEST(ThemeSchemaTests, JSONDecodingFailsOnAnyMissingNullOrMistypedKey)
{
    const Json valid = sampleTheme().toJSON();
    std::vector<Json> broken;
    // Each top-level key is broken twice, once removed and once set to null, because a decoder
    // could treat the two differently. That gives 8 documents; the colour keys add 6 and the last
    // two cases bring the total to 16.
    for (const std::string key : {"id", "name", "isDark", "colors"}) {
        Json missing = valid;
        missing.erase(key);
        broken.push_back(missing);
        Json null = valid;
        null[key] = nullptr;
        broken.push_back(null);
    }
    for (const std::string key : {"backgroundPrimary", "surfaceActive", "error"}) {
        Json missing = valid;
        missing["colors"].erase(key);
        broken.push_back(missing);
        Json mistyped = valid;
        mistyped["colors"][key] = 0x111113;
        broken.push_back(mistyped);
    }
    Json darkAsText = valid;
    // The text "true" must not be converted to a boolean.
    darkAsText["isDark"] = "true";
    broken.push_back(darkAsText);
    Json colorsAsArray = valid;
    colorsAsArray["colors"] = Json::array();
    broken.push_back(colorsAsArray);

    for (const Json& json : broken) {
        SCOPED_TRACE(json.dump());
        EXPECT_THROW(ThemeSchema::fromJSON(json), JSONDecodingError);
    }
}

TEST(ThemeSchemaTests, ThemesDifferingInOneColourAreNotEqual)
{
    ThemeSchema other = sampleTheme();
    // No sample colour equals this text exactly; the closest, "#00000d", differs in letter case.
    other.colors.warning = "#00000D";
    EXPECT_NE(other, sampleTheme());
}

} // namespace
} // namespace tavrin
