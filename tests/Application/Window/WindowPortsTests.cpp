/*
 * Checks the scheduling ports and the registry-backed agent endpoint. ScheduledTask is tried
 * alone, then MainQueueScheduler on a live main loop, then FakeScheduler with its time moved by
 * hand. Both schedulers must run posted work before idle work and timers, or tests written on the
 * fake would prove little about the real one.
 */
#include "Application/Window/RegistryAgentEndpoint.hpp"
#include "Application/Window/WindowPorts.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowFakes.hpp"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::testing;

TEST(ScheduledTask, WorkRunsOnceAndNotAfterItIsCancelled)
{
    int runs = 0;
    auto [task, work] = ScheduledTask::wrap([&] { ++runs; });
    EXPECT_TRUE(task.isPending());
    work();
    work();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(task.isPending());

    // Handles share one state: cancelling the copy disarms the wrapped work and ends the pending
    // state of the original too.
    auto [cancelled, never] = ScheduledTask::wrap([&] { ++runs; });
    ScheduledTask copy = cancelled;
    copy.cancel();
    never();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cancelled.isPending());
    EXPECT_FALSE(ScheduledTask().isPending());
}

TEST(MainQueueScheduler, RunsPostedIdleAndDelayedWorkOnTheMainLoop)
{
    MainQueueScheduler scheduler;
    std::vector<std::string> order;
    // Queued in the reverse of the expected order, so a scheduler that merely kept call order
    // would fail.
    scheduler.after(0.02, [&] { order.push_back("after"); });
    scheduler.postIdle([&] { order.push_back("idle"); });
    scheduler.post([&] { order.push_back("post"); });
    scheduler.post([&] { order.push_back("cancelled"); }).cancel();
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(MainQueue::runUntil([&] { return order.size() == 3; }, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"post", "idle", "after"}));
}

TEST(FakeScheduler, RunsPostsBeforeIdleWorkAndTimersOnlyWhenTimeMoves)
{
    FakeScheduler scheduler;
    std::vector<std::string> order;
    scheduler.after(2, [&] { order.push_back("late"); });
    scheduler.after(1, [&] { order.push_back("soon"); });
    scheduler.postIdle([&] { order.push_back("idle"); });
    scheduler.post([&] {
        order.push_back("post");
        // Work posted from inside a post waits for the next turn, so runPending counts 2: the
        // outer post and the idle step.
        scheduler.post([&] { order.push_back("next turn"); });
    });

    EXPECT_EQ(scheduler.runPending(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "idle"}));
    scheduler.runUntilIdle();
    // At 1.5 only the timer set for 1 is due; the next advance reaches 2.5 and passes the one set
    // for 2.
    scheduler.advance(1.5);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "idle", "next turn", "soon"}));
    scheduler.advance(1);
    EXPECT_EQ(order.back(), "late");
}

TEST(RegistryAgentEndpoint, ReadsAndForwardsToTheAgentRegistry)
{
    TemporaryDirectory folder;
    BrowserAgentRegistry registry(folder / "agent", freeTCPPort());
    RegistryAgentEndpoint endpoint(registry);

    EXPECT_EQ(endpoint.socketPath(), registry.socketPath());
    EXPECT_EQ(endpoint.token(), registry.token());
    EXPECT_EQ(endpoint.tcpHost(), "127.0.0.1");
    EXPECT_EQ(endpoint.tcpPort(), registry.tcpPort());
    // Nothing keeps element references yet: both do nothing, and start nothing.
    EXPECT_NO_THROW(endpoint.invalidateDOMReferences(UUID()));
    EXPECT_NO_THROW(endpoint.highlight("e1", std::nullopt));
    // Neither the reads nor the two calls above may start the registry as a side effect.
    EXPECT_FALSE(registry.hasStarted());
}
