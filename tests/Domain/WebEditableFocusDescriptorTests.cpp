/*
 * Covers the descriptor of a focused editable element and the two kinds of input it is built from.
 * The constructor, fromDictionary and fromMessageBody tidy what they are given: texts are trimmed,
 * cut and case-folded, and unusable values are dropped. fromJSON instead reads back what
 * jsonObject wrote, keeps the values untouched and throws when a required key is missing or
 * mistyped.
 */
#include "Domain/WebEditableFocusDescriptor.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(WebEditableFocusDescriptorTests, ConstructorTrimsCutsAndNormalisesCase)
{
    const std::string longName(300, 'n');
    // The blank id becomes nullopt, not an empty text. The 300-character name is cut to 256, and
    // the negative index is dropped from the path while the others keep their order.
    WebEditableFocusDescriptor descriptor("  input\n", "   ", longName, " Username ", "EMail",
                                          {0, -1, 2}, true);
    EXPECT_EQ(descriptor.tagName, "INPUT");
    EXPECT_EQ(descriptor.id, std::nullopt);
    EXPECT_EQ(descriptor.name, std::string(256, 'n'));
    EXPECT_EQ(descriptor.autocomplete, "Username"); // kept as the page wrote it
    EXPECT_EQ(descriptor.type, "email");
    EXPECT_EQ(descriptor.path, (std::vector<int>{0, 2}));
    EXPECT_TRUE(descriptor.isContentEditable);
}

TEST(WebEditableFocusDescriptorTests, CutComesBeforeCaseChangeAndCountsCharacters)
{
    // "ß" upper-cases to "SS": cutting after the change would keep a different prefix.
    const std::string tag = std::string(255, 'a') + "ßß";
    // The tag has 257 characters, so the cut leaves 255 letters and one "ß". Upper-casing then
    // makes 257 characters again: the limit of 256 applies before the case change, not to the
    // stored text.
    WebEditableFocusDescriptor descriptor(tag, {}, {}, {}, {}, {}, false);
    EXPECT_EQ(descriptor.tagName, std::string(255, 'A') + "SS");

    const std::string accented = std::string(255, 'x') + "e\u0301z"; // e + combining accent
    // The letter and its accent count as one character, the 256th, so the cut falls after the
    // accent and removes only the "z".
    WebEditableFocusDescriptor withAccent({}, accented, {}, {}, {}, {}, false);
    EXPECT_EQ(withAccent.id, std::string(255, 'x') + "e\u0301");
}

TEST(WebEditableFocusDescriptorTests, DictionaryIgnoresValuesOfTheWrongKindKeyByKey)
{
    struct Case {
        const char* name;
        Json dictionary;
        WebEditableFocusDescriptor expected;
    };
    // A value of the wrong kind counts as absent and leaves the other keys alone: the number 7
    // gives no id, and "yes" leaves the flag false. In the mixed path, 2.9 is truncated to 2,
    // while "3", -4, true and null are skipped, which leaves 1, 2 and 5. The index 1e30 does not
    // fit an int, so it is skipped and not clamped.
    const Case cases[] = {
        {"empty object", Json::object(), WebEditableFocusDescriptor({}, {}, {}, {}, {}, {}, false)},
        {"texts and numbers mixed",
         Json{{"tagName", "textarea"},
              {"id", 7},
              {"name", nullptr},
              {"type", "TEXT"},
              {"path", Json::array({1, 2.9, "3", -4, true, nullptr, 5})},
              {"isContentEditable", "yes"}},
         WebEditableFocusDescriptor("TEXTAREA", {}, {}, {}, "text", {1, 2, 5}, false)},
        {"path of texts only", Json{{"path", Json::array({"0", "1"})}},
         WebEditableFocusDescriptor({}, {}, {}, {}, {}, {}, false)},
        {"path not an array", Json{{"path", 3}, {"isContentEditable", true}},
         WebEditableFocusDescriptor({}, {}, {}, {}, {}, {}, true)},
        {"huge index skipped", Json{{"path", Json::array({1e30, 4})}},
         WebEditableFocusDescriptor({}, {}, {}, {}, {}, {4}, false)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(WebEditableFocusDescriptor::fromDictionary(testCase.dictionary),
                  testCase.expected)
            << testCase.name;
    }
}

TEST(WebEditableFocusDescriptorTests, MessageBodyNeedsADescriptorObject)
{
    EXPECT_EQ(WebEditableFocusDescriptor::fromMessageBody(Json{{"descriptor", nullptr}}),
              std::nullopt);
    EXPECT_EQ(WebEditableFocusDescriptor::fromMessageBody(Json::object()), std::nullopt);
    EXPECT_EQ(WebEditableFocusDescriptor::fromMessageBody(Json{{"descriptor", "INPUT"}}),
              std::nullopt);
    // An empty object is enough to yield a descriptor, with no texts, an empty path and a false
    // flag.
    EXPECT_EQ(WebEditableFocusDescriptor::fromMessageBody(Json{{"descriptor", Json::object()}}),
              WebEditableFocusDescriptor({}, {}, {}, {}, {}, {}, false));
}

TEST(WebEditableFocusDescriptorTests, JsonObjectLeavesAbsentTextsOut)
{
    WebEditableFocusDescriptor onlyType({}, {}, {}, {}, "password", {}, false);
    // Absent texts are left out instead of written as null. The path and the flag are written even
    // when empty or false, because fromJSON refuses an object without them.
    EXPECT_EQ(onlyType.jsonObject(),
              (Json{{"path", Json::array()}, {"isContentEditable", false}, {"type", "password"}}));
}

TEST(WebEditableFocusDescriptorTests, JsonRoundTripKeepsStoredValuesWithoutNormalising)
{
    WebEditableFocusDescriptor full("INPUT", "email", "login", "username", "email", {1, 0, 3},
                                    false);
    EXPECT_EQ(WebEditableFocusDescriptor::fromJSON(full.jsonObject()), full);

    // The constructor would turn this tag into "INPUT" and drop the -1, so getting both back
    // unchanged shows that decoding skips that tidying. The missing texts are no error.
    const Json stored{
        {"tagName", "input"}, {"path", Json::array({-1})}, {"isContentEditable", true}};
    const auto decoded = WebEditableFocusDescriptor::fromJSON(stored);
    EXPECT_EQ(decoded.tagName, "input");
    EXPECT_EQ(decoded.path, (std::vector<int>{-1}));
}

TEST(WebEditableFocusDescriptorTests, DecodingRequiresPathAndContentEditableFlag)
{
    // A text inside the path throws here, whereas fromDictionary would merely skip it.
    const Json invalid[] = {
        Json{{"isContentEditable", false}},
        Json{{"path", Json::array()}},
        Json{{"path", "0"}, {"isContentEditable", false}},
        Json{{"path", Json::array({"0"})}, {"isContentEditable", false}},
        Json::array(),
    };
    for (const auto& json : invalid) {
        EXPECT_THROW(WebEditableFocusDescriptor::fromJSON(json), JSONDecodingError) << json.dump();
    }
}

} // namespace
} // namespace tavrin
