#include "Application/Window/TerminalGuidanceQueue.hpp"

#include "Support/MainQueue.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace tavrin {

struct TerminalGuidanceQueue::State {
    Poster post;
    mutable std::mutex mutex;
    std::deque<std::pair<Job, Completion>> jobs;
    // Jobs enqueued and not yet finished, the running one included.
    std::size_t pending = 0;
    // Whether a worker thread is draining the jobs; at most one ever is.
    bool draining = false;
};

TerminalGuidanceQueue::TerminalGuidanceQueue(Poster post) : state_(std::make_shared<State>())
{
    state_->post = post ? std::move(post)
                        : Poster([](std::function<void()> work) { MainQueue::async(std::move(work)); });
}

// The worker holds the state, not the queue: jobs already given still run and answer.
TerminalGuidanceQueue::~TerminalGuidanceQueue() = default;

std::shared_ptr<TerminalGuidanceQueue> TerminalGuidanceQueue::shared()
{
    static auto* const queue = new std::shared_ptr<TerminalGuidanceQueue>(
        std::make_shared<TerminalGuidanceQueue>());
    return *queue;
}

void TerminalGuidanceQueue::enqueue(Job job, Completion done)
{
    bool startsWorker = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.emplace_back(std::move(job), std::move(done));
        ++state_->pending;
        startsWorker = !std::exchange(state_->draining, true);
    }
    if (startsWorker) {
        // A thread for as long as there is work: nothing waits at exit for an idle worker.
        std::thread([state = state_] { drain(state); }).detach();
    }
}

std::size_t TerminalGuidanceQueue::pendingCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->pending;
}

void TerminalGuidanceQueue::drain(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::pair<Job, Completion> next;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) {
                state->draining = false;
                return;
            }
            next = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        Answer answer;
        try {
            answer = next.first ? next.first() : Answer();
        } catch (const std::exception& error) {
            answer = std::string(error.what());
        } catch (...) {
            answer = std::string("the folder could not be prepared");
        }
        // The job is dropped here, on the worker: whatever it held goes with it.
        next.first = nullptr;
        if (next.second) {
            state->post([done = std::move(next.second), answer = std::move(answer)]() mutable {
                done(std::move(answer));
            });
        }
        std::lock_guard lock(state->mutex);
        --state->pending;
    }
}

} // namespace tavrin
