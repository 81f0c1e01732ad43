/*
 * Checks the rule list as JSON text, without a web view or a compile. The built-in list is parsed
 * and its order, counts and triggers compared with fixed numbers, so a change to the list means
 * changing these numbers too. The other tests follow exempt domains from their normalised form
 * into the triggers of the generated list.
 */
#include "Infrastructure/WebKitContentBlocker.hpp"

#include "Support/JSON.hpp"

#include <gtest/gtest.h>

using tavrin::Json;
using tavrin::WebKitContentBlocker;

namespace {

int countWhere(const Json& rules, const std::function<bool(const Json&)>& predicate)
{
    return static_cast<int>(std::count_if(rules.begin(), rules.end(), predicate));
}

} // namespace

TEST(WebKitContentBlockerTests, BuiltInListHasItsShape)
{
    // The total is 64 block rules, at indexes 0 to 63, and three hiding rules, at 64 to 66.
    EXPECT_EQ(WebKitContentBlocker::defaultRuleCount(), 67);
    const Json rules = Json::parse(WebKitContentBlocker::defaultRuleListJSON());
    const auto isBlock = [](const Json& r) { return r["action"]["type"] == "block"; };
    EXPECT_EQ(countWhere(rules, isBlock), 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(isBlock(rules[i])) << "block rules come first";
        const std::string filter = rules[i]["trigger"]["url-filter"];
        EXPECT_TRUE(filter.starts_with(".*") && filter.ends_with(".*")) << filter;
        EXPECT_TRUE(rules[i]["trigger"]["resource-type"].is_array());
    }
    // A filter without a slash names a host alone; the other 17 of the 64 contain a path.
    const auto hostOnly = countWhere(rules, [&](const Json& r) {
        return isBlock(r) && r["trigger"]["url-filter"].get<std::string>().find('/') == std::string::npos;
    });
    EXPECT_EQ(hostOnly, 47);
    for (int i = 64; i < 67; ++i) {
        EXPECT_EQ(rules[i]["action"]["type"], "css-display-none");
        EXPECT_EQ(rules[i]["trigger"]["url-filter"], ".*");
    }
    EXPECT_TRUE(rules[65]["trigger"].contains("if-domain"));
    EXPECT_EQ(WebKitContentBlocker::defaultExemptDomains().size(), 7u);
    EXPECT_EQ(WebKitContentBlocker::defaultRuleListJSON().find("unless-domain"), std::string_view::npos);
}

TEST(WebKitContentBlockerTests, NormalisesExemptDomains)
{
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    // Each accepted name gives two entries, itself and a starred one, sorted with the stars first.
    // Spaces, outer dots, case and duplicates disappear, and an invalid name is dropped without
    // affecting its neighbours.
    const Case cases[] = {
        {{" Example.COM. ", "example.com"}, {"*example.com", "example.com"}},
        {{"  ", "...", ""}, {}},
        {{"b.test", "a.test"}, {"*a.test", "*b.test", "a.test", "b.test"}},
        {{"Bücher.de"}, {"*xn--bcher-kva.de", "xn--bcher-kva.de"}},
        {{"bad domain.com", "x_y.com", "ok.test"}, {"*ok.test", "ok.test"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebKitContentBlocker::normalizedRuleDomains(c.input), c.expected) << ::testing::PrintToString(c.input);
    }
}

TEST(WebKitContentBlockerTests, ExemptionsGoOnEveryTriggerWithoutIfDomain)
{
    const Json rules = Json::parse(WebKitContentBlocker::ruleListJSON({"News.example. ", "news.example"}));
    ASSERT_EQ(rules.size(), 67u);
    const Json expected = Json::array({"*news.example", "news.example"});
    for (const auto& rule : rules) {
        // WebKit rejects a trigger with both conditions, so a rule already limited by if-domain
        // gets no exemption.
        if (rule["trigger"].contains("if-domain")) {
            EXPECT_FALSE(rule["trigger"].contains("unless-domain"));
        } else {
            EXPECT_EQ(rule["trigger"]["unless-domain"], expected);
        }
    }
}

TEST(WebKitContentBlockerTests, NoExemptionsReserialisesTheSameRules)
{
    const std::string text = WebKitContentBlocker::ruleListJSON({});
    // Compared as parsed values, so spacing and key order don't matter.
    EXPECT_EQ(Json::parse(text), Json::parse(WebKitContentBlocker::defaultRuleListJSON()));
    EXPECT_EQ(text.find("unless-domain"), std::string::npos);
    // " . " normalises to nothing and must act like an empty list.
    EXPECT_EQ(Json::parse(WebKitContentBlocker::ruleListJSON({" . "})), Json::parse(text));
}
