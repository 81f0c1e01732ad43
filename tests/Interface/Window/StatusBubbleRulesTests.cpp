/*
 * Pins down how the status bubble treats a message from its text alone: whether it is shown at
 * all, whether it counts as a failure, and for how many seconds it stays.
 */
#include "Interface/Window/StatusBubbleRules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(StatusBubbleRulesTests, ReadyAndBlankAreNotShownEverythingElseIs)
{
    EXPECT_FALSE(statusBubble::shows("Ready"));
    EXPECT_FALSE(statusBubble::shows(""));
    EXPECT_FALSE(statusBubble::shows("  "));
    EXPECT_TRUE(statusBubble::shows("Tab duplicated"));
    // Only the whole text "Ready" is held back; a longer message that starts with it is shown.
    EXPECT_TRUE(statusBubble::shows("Ready to go"));
}

TEST(StatusBubbleRulesTests, FailuresStaySixSecondsNoticesThree)
{
    struct Case {
        std::string message;
        bool failure;
    };
    // The wording decides the class, so rewording a message can change how long it stays. Near
    // pairs mark the border: "Download failed: network" is a failure, "Downloading report.pdf" is
    // not.
    const Case cases[] = {
        {"Bookmarks unavailable: the library database is not open", true},
        {"Terminal guidance unavailable: disk full", true},
        {"Ctrl+T is already used by New Tab", true},
        {"Ctrl+Tab is reserved for switching tabs", true},
        {"Add Ctrl, Alt, Super or Shift", true},
        {"Shortcut binding cannot be empty", true},
        {"Could not open report.pdf", true},
        {"Could not copy the URL", true},
        {"Clipboard unavailable", true},
        {"Press Esc to leave text input before Close Tab", true},
        {"Download failed: network", true},
        {"No recently closed tab", true},
        {"Command failed: boom", true},
        {"Shortcut updated", false},
        {"Tab duplicated", false},
        {"URL copied", false},
        {"Find in page", false},
        {"Theme: Dark", false},
        {"Downloading report.pdf", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusBubble::isFailure(c.message), c.failure) << c.message;
        EXPECT_EQ(statusBubble::visibleSeconds(c.message), c.failure ? 6 : 3) << c.message;
    }
}

} // namespace
} // namespace tavrin
