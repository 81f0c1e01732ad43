/*
 * Wraps work for the main loop so that a handle can still stop it. Each scheduler call wraps the
 * work, queues the wrapped form and returns the handle; both hold one shared state, which the
 * queued form checks when its turn comes. Cancelling therefore leaves the entry in the queue,
 * where it runs as a no-op.
 */
#include "Application/Window/WindowPorts.hpp"

#include "Support/MainQueue.hpp"

namespace tavrin {

struct ScheduledTask::State {
    bool cancelled = false;
    bool finished = false;
};

void ScheduledTask::cancel()
{
    if (state_) {
        state_->cancelled = true;
    }
}

bool ScheduledTask::isPending() const
{
    return state_ && !state_->cancelled && !state_->finished;
}

std::pair<ScheduledTask, std::function<void()>> ScheduledTask::wrap(std::function<void()> work)
{
    ScheduledTask task;
    task.state_ = std::make_shared<State>();
    auto state = task.state_;
    return {task, [state, work = std::move(work)] {
                if (state->cancelled || state->finished) {
                    return;
                }
                // Set before the call, so work that looks at its own handle no longer finds it
                // pending.
                state->finished = true;
                work();
            }};
}

ScheduledTask MainQueueScheduler::post(std::function<void()> work)
{
    auto [task, wrapped] = ScheduledTask::wrap(std::move(work));
    MainQueue::async(std::move(wrapped));
    return task;
}

ScheduledTask MainQueueScheduler::postIdle(std::function<void()> work)
{
    auto [task, wrapped] = ScheduledTask::wrap(std::move(work));
    MainQueue::idle(std::move(wrapped));
    return task;
}

ScheduledTask MainQueueScheduler::after(double seconds, std::function<void()> work)
{
    auto [task, wrapped] = ScheduledTask::wrap(std::move(work));
    MainQueue::after(seconds, std::move(wrapped));
    return task;
}

} // namespace tavrin
