/*
 * Checks that post calls the observers of the posted name before it returns, and only while their
 * observation is held. Resetting an observation ends it, even in the middle of a post.
 */
#include "Support/NotificationCenter.hpp"

#include <gtest/gtest.h>

using tavrin::NotificationCenter;

TEST(NotificationCenterTests, DeliversByNameWithUserInfoUntilTheObservationEnds)
{
    NotificationCenter center;
    std::vector<std::string> received;
    auto observation = center.observe("DirectUpdateStatusDidChange", [&](const tavrin::Notification& n) {
        received.push_back(n.userInfo.value("state", std::string()));
    });
    // Held to the end of the test, so its silence shows filtering by name and not an observation
    // that has ended.
    auto other = center.observe("Other", [&](const tavrin::Notification&) { received.push_back("other"); });
    center.post("DirectUpdateStatusDidChange", {{"state", "checking"}, {"progress", 0.5}});
    observation.reset();
    center.post("DirectUpdateStatusDidChange", {{"state", "idle"}});
    EXPECT_EQ(received, (std::vector<std::string>{"checking"}));
}

TEST(NotificationCenterTests, AnObserverMayStopObservingWhileBeingCalled)
{
    NotificationCenter center;
    int first = 0;
    int second = 0;
    // Declared ahead of the callbacks so that the first can reset b, and after center so that both
    // end before it does.
    NotificationCenter::Observation a;
    NotificationCenter::Observation b;
    a = center.observe("x", [&](const tavrin::Notification&) {
        ++first;
        // The first post is still under way here, and the second observer must already be skipped.
        // On the second post b is empty and the reset does nothing.
        b.reset();
    });
    b = center.observe("x", [&](const tavrin::Notification&) { ++second; });
    center.post("x");
    center.post("x");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}
