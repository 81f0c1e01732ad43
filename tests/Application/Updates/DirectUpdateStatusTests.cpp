/*
 * Follows an update status from the user info of a notification to the look of the update button.
 * Reading user info yields a status in which unusable values are cleared, writing it back leaves
 * absent values out, and the button's appearance is computed from the status alone. The bus ties
 * these to a notification centre: it posts statuses and install requests there and remembers the
 * last status it saw.
 */
#include "Application/Updates/DirectUpdateStatus.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using Label = DirectUpdateButtonAppearance::Label;

TEST(DirectUpdateStatusTests, EveryValueComesFromTheUserInfoOrIsCleared)
{
    EXPECT_EQ(DirectUpdateStatus::fromUserInfo(nullptr).state, "idle");
    EXPECT_EQ(DirectUpdateStatus::fromUserInfo({{"state", 3}}).state, "idle") << "not text";
    // The message is a number and is dropped on its own; the other three values are still read.
    const auto status = DirectUpdateStatus::fromUserInfo(
        {{"state", "downloading"}, {"version", "0.2.0"}, {"progress", 0.5}, {"message", 7}});
    EXPECT_EQ(status, (DirectUpdateStatus{"downloading", "0.2.0", 0.5, std::nullopt}));
    // Progress has to be stored as a floating-point number: 1 is ignored, whereas 1.0 reads as
    // complete.
    EXPECT_FALSE(DirectUpdateStatus::fromUserInfo({{"state", "downloading"}, {"progress", 1}})
                     .progress)
        << "an integer is not a fraction";
}

TEST(DirectUpdateStatusTests, AbsentValuesAreLeftOutOfTheUserInfo)
{
    // An absent value has no key at all, so a receiver will not meet a null.
    EXPECT_EQ(DirectUpdateStatus{.state = "checking"}.userInfo(), nlohmann::json({{"state", "checking"}}));
    const DirectUpdateStatus failed{.state = "failed", .version = "1.0", .message = "no"};
    EXPECT_EQ(failed.userInfo(),
              nlohmann::json({{"state", "failed"}, {"version", "1.0"}, {"message", "no"}}));
}

TEST(DirectUpdateStatusTests, ButtonTable)
{
    struct Case {
        nlohmann::json userInfo;
        bool visible;
        Label label;
        std::string percent;
        std::string help;
        bool enabled;
    };
    // Progress 0.42 is shown as "42%", and a download without progress gets the spinner instead.
    // An unknown state is still shown and can be clicked, while missing or non-text states count
    // as idle and hide the button.
    const std::vector<Case> cases{
        {nullptr, false, Label::spinner, "", "", false},
        {{{"state", 1}}, false, Label::spinner, "", "", false},
        {{{"state", "idle"}}, false, Label::spinner, "", "", false},
        {{{"state", "checking"}}, true, Label::spinner, "", "Checking for updates", false},
        {{{"state", "downloading"}, {"progress", 0.42}}, true, Label::percent, "42%",
         "Downloading update", false},
        {{{"state", "downloading"}, {"progress", 1.0}}, true, Label::percent, "100%",
         "Downloading update", false},
        {{{"state", "downloading"}}, true, Label::spinner, "", "Downloading update", false},
        {{{"state", "installing"}}, true, Label::spinner, "", "Installing and relaunching", false},
        {{{"state", "available"}}, true, Label::availableSymbol, "", "Install update", true},
        {{{"state", "available"}, {"version", "0.2.0"}}, true, Label::availableSymbol, "",
         "Install update 0.2.0", true},
        {{{"state", "failed"}}, true, Label::failedSymbol, "", "Update failed", true},
        {{{"state", "failed"}, {"message", "Update could not be verified"}}, true,
         Label::failedSymbol, "", "Update could not be verified", true},
        {{{"state", "surprise"}}, true, Label::availableSymbol, "", "Checking for updates", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userInfo.dump());
        const auto appearance =
            DirectUpdateButtonAppearance::forStatus(DirectUpdateStatus::fromUserInfo(c.userInfo));
        EXPECT_EQ(appearance.isVisible, c.visible);
        // The remaining columns of a hidden row are fillers and are not compared.
        if (!c.visible) {
            continue;
        }
        EXPECT_EQ(appearance.label, c.label);
        EXPECT_EQ(appearance.percentText, c.percent);
        EXPECT_EQ(appearance.helpText, c.help);
        EXPECT_EQ(appearance.isEnabled, c.enabled);
    }
}

TEST(DirectUpdateStatusTests, TheBusRemembersTheLastStatusPostedOnItsCentre)
{
    NotificationCenter center;
    DirectUpdateStatusBus bus(center);
    EXPECT_EQ(bus.lastStatus().state, "idle");
    // The new status can be read as soon as publish returns, with no event loop turning in
    // between.
    bus.publish({.state = "available", .version = "0.2.0"});
    EXPECT_EQ(bus.lastStatus(), (DirectUpdateStatus{.state = "available", .version = "0.2.0"}));
    // Posting past the bus shows that it learns of statuses by listening to the centre, not just
    // from its own publish.
    center.post(directUpdateStatusDidChange, {{"state", "failed"}});
    EXPECT_EQ(bus.lastStatus().state, "failed") << "anyone's post counts";

    // Declared before the observation, so the counter outlives the callback that refers to it.
    int requests = 0;
    auto observation =
        center.observe(directUpdateInstallRequested, [&](const Notification&) { ++requests; });
    bus.requestInstall();
    EXPECT_EQ(requests, 1);
}
