/*
 * Pins the text form of UUID from both sides: what a fresh one writes, and which strings parse
 * accepts or refuses.
 */
#include "Support/UUID.hpp"

#include <gtest/gtest.h>

#include <set>

using tavrin::UUID;

TEST(UUIDTests, NewIdentitiesAreVersion4UpperCaseAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string text = UUID().uuidString();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group (8 + 1 + 4 + 1 characters come before it) and holds the
        // version digit.
        EXPECT_EQ(text[14], '4');
        // Index 19 opens the fourth group, whose top two bits are fixed at binary 10, leaving only
        // 8, 9, A or B.
        EXPECT_TRUE(text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B') << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UUIDTests, ParsesEitherCaseAndWritesUpperCase)
{
    const auto lower = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto upper = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(std::hash<UUID>{}(*lower), std::hash<UUID>{}(*upper));
}

TEST(UUIDTests, RefusesMalformedText)
{
    // The last string is 36 characters long because of its leading space, so a length check alone
    // would not refuse it.
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        EXPECT_FALSE(UUID::parse(text).has_value()) << text;
    }
}
