#pragma once

// Where a terminal's folder is prepared for coding agents: reading and rewriting
// "AGENTS.md", the skill, ".tavrin/agent.env" and the wrapper happens on a worker thread,
// never on the main loop, so a huge AGENTS.md or a slow file system holds neither the
// window nor the agent server. One queue serves every window of the process and runs its
// jobs one at a time in the order given: two terminals opening in one folder never write
// its files together, and a later job sees what an earlier one wrote.
//
// Each job's answer is handed back on the main loop. A job keeps nothing of its window:
// the window holds the answer's step weakly, so a window (or panel) closed meanwhile
// simply gets no answer; the files are written all the same.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin {

class TerminalGuidanceQueue {
public:
    // What a job answers: the status of a failed preparation, or nothing.
    using Answer = std::optional<std::string>;
    using Job = std::function<Answer()>;
    using Completion = std::function<void(Answer)>;
    // How an answer reaches the main loop; called on the worker thread.
    using Poster = std::function<void(std::function<void()>)>;

    // `post` none: the GLib main context (MainQueue::async).
    explicit TerminalGuidanceQueue(Poster post = nullptr);
    ~TerminalGuidanceQueue();
    TerminalGuidanceQueue(const TerminalGuidanceQueue&) = delete;
    TerminalGuidanceQueue& operator=(const TerminalGuidanceQueue&) = delete;

    // The process-wide queue, never destroyed (a job may still run while the process ends).
    static std::shared_ptr<TerminalGuidanceQueue> shared();

    // Runs `job` on the worker after every job enqueued before it; `done` then runs with
    // its answer on the main loop. A job that throws answers its exception's text. Safe to
    // call from any thread; returns at once.
    void enqueue(Job job, Completion done);
    // Jobs enqueued and not yet finished on the worker (their answers may still be on
    // their way to the main loop).
    std::size_t pendingCount() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace tavrin
