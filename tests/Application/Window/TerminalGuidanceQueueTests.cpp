#include "Application/Window/TerminalGuidanceQueue.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

// A step that holds its thread until the test lets it go (or a long while passes).
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool entered() const
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// A slow file step on the queue: enqueue returns at once, the main loop keeps turning
// while the step runs, and the answer comes back on the main loop, whatever it is.
TEST(TerminalGuidanceQueue, AJobRunsOffTheCallingThreadAndAnswersOnTheMainLoop)
{
    struct Case {
        const char* name;
        std::function<TerminalGuidanceQueue::Answer()> result;
        TerminalGuidanceQueue::Answer expected;
    };
    const std::vector<Case> cases{
        {"prepared", [] { return TerminalGuidanceQueue::Answer(); }, std::nullopt},
        {"failed", [] { return TerminalGuidanceQueue::Answer("no room"); }, "no room"},
        {"threw", []() -> TerminalGuidanceQueue::Answer { throw std::runtime_error("broken"); },
         "broken"},
    };
    TerminalGuidanceQueue queue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto caller = std::this_thread::get_id();
        auto gate = std::make_shared<Gate>();
        auto jobThread = std::make_shared<std::thread::id>();
        bool answered = false;
        std::thread::id answerThread;
        TerminalGuidanceQueue::Answer answer = "unset";
        queue.enqueue(
            [gate, jobThread, result = c.result] {
                *jobThread = std::this_thread::get_id();
                gate->pass();
                return result();
            },
            [&](TerminalGuidanceQueue::Answer given) {
                answered = true;
                answerThread = std::this_thread::get_id();
                answer = std::move(given);
            });

        ASSERT_TRUE(MainQueue::runUntil([&] { return gate->entered(); }, 10));
        // The main loop answers while the step is held.
        bool fired = false;
        MainQueue::after(0.01, [&] { fired = true; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return fired; }, 5));
        EXPECT_FALSE(answered);
        EXPECT_EQ(queue.pendingCount(), 1u);

        gate->open();
        ASSERT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
        EXPECT_NE(*jobThread, caller);
        EXPECT_EQ(answerThread, caller);
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(MainQueue::runUntil([&] { return queue.pendingCount() == 0; }, 5));
    }
}

// Two terminals of one folder (or of two windows) never write its files together: the
// jobs run one at a time, in the order given, and answer in that order.
TEST(TerminalGuidanceQueue, JobsRunOneAtATimeInTheOrderGiven)
{
    TerminalGuidanceQueue queue;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::mutex orderMutex;
    std::vector<int> ran;
    std::vector<int> answered;
    constexpr int count = 8;
    for (int index = 0; index < count; ++index) {
        queue.enqueue(
            [&, index] {
                const int now = ++running;
                int seen = mostAtOnce.load();
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                {
                    std::lock_guard lock(orderMutex);
                    ran.push_back(index);
                }
                --running;
                return TerminalGuidanceQueue::Answer();
            },
            [&, index](TerminalGuidanceQueue::Answer) { answered.push_back(index); });
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return answered.size() == count; }, 20));
    EXPECT_EQ(mostAtOnce.load(), 1);
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7};
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(answered, expected);
}

// A queue dropped while its job runs: the job finishes and still answers.
TEST(TerminalGuidanceQueue, AJobOutlivesItsQueue)
{
    auto gate = std::make_shared<Gate>();
    bool answered = false;
    {
        TerminalGuidanceQueue queue;
        queue.enqueue(
            [gate] {
                gate->pass();
                return TerminalGuidanceQueue::Answer();
            },
            [&](TerminalGuidanceQueue::Answer) { answered = true; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return gate->entered(); }, 10));
    }
    gate->open();
    EXPECT_TRUE(MainQueue::runUntil([&] { return answered; }, 10));
}

} // namespace
} // namespace tavrin
