/*
 * Exercises the queue that runs work on the main thread. Posted work stays pending until runUntil
 * turns the loop, and runUntil reports whether its condition came true within the given seconds.
 * The queue is reached through static calls and outlives a test, so work that captures a test's
 * locals has to run or be cancelled before the test returns.
 */
#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using tavrin::MainQueue;

TEST(MainQueueTests, AsyncWorkRunsOnALaterTurnInOrder)
{
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(MainQueue::runUntil([&] { return order.size() == 2; }, 2));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueueTests, WorkPostedFromAnotherThreadRunsOnTheMainContext)
{
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        MainQueue::async([&] {
            // Written before the atomic flag, so that whoever sees ran as true also sees this
            // value.
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    // The worker has ended before the loop turns, so its work can only run afterwards, on the
    // thread calling runUntil.
    worker.join();
    EXPECT_TRUE(MainQueue::runUntil([&] { return ran.load(); }, 2));
    EXPECT_EQ(ranOn, mainThread);
}

TEST(MainQueueTests, DelayedWorkWaitsAndCanBeCancelled)
{
    bool early = false;
    bool late = false;
    bool cancelled = false;
    MainQueue::after(0.01, [&] { early = true; });
    auto timer = MainQueue::after(0.05, [&] { cancelled = true; });
    MainQueue::after(0.1, [&] { late = true; });
    EXPECT_TRUE(timer.isPending());
    timer.cancel();
    EXPECT_FALSE(timer.isPending());
    EXPECT_TRUE(MainQueue::runUntil([&] { return early; }, 2));
    EXPECT_FALSE(late);
    // This also serves as the clock: once the 0.1 second work has run, the cancelled 0.05 second
    // work would have been due.
    EXPECT_TRUE(MainQueue::runUntil([&] { return late; }, 2));
    EXPECT_FALSE(cancelled);
}

TEST(MainQueueTests, RunUntilGivesUpAtTheDeadline)
{
    EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 0.05));
}

TEST(MainQueueTests, IdleWorkWaitsForOrdinaryWork)
{
    std::vector<std::string> order;
    // Posted first on purpose: with plain posting order the result would be idle, then async.
    MainQueue::idle([&] { order.push_back("idle"); });
    MainQueue::async([&] { order.push_back("async"); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(MainQueue::runUntil([&] { return order.size() == 2; }, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"async", "idle"}));
}
