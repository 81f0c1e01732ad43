#pragma once

// Work on the GLib default main context: the browser's main thread.

#include <functional>
#include <memory>

namespace tavrin {

class MainQueue {
public:
    // A pending delayed step; cancel() (or destroying every copy of the handle does not
    // cancel: call cancel() explicitly) stops it if it has not run yet.
    class Timer {
    public:
        Timer() = default;
        void cancel();
        bool isPending() const;

    private:
        friend class MainQueue;
        struct State;
        std::shared_ptr<State> state_;
    };

    // Runs `work` on the next turn of the main context. Safe to call from any thread.
    static void async(std::function<void()> work);
    // Runs `work` once the main context has nothing more urgent to do (idle priority:
    // after pending input, drawing and ordinary async work). Safe to call from any thread.
    static void idle(std::function<void()> work);
    // Runs `work` on the main context after `seconds`. Safe to call from any thread.
    static Timer after(double seconds, std::function<void()> work);

    // Iterates the default main context until `condition` holds or `timeoutSeconds`
    // pass; returns whether the condition held. For tests and synchronous waits on the
    // main thread.
    static bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Dispatches whatever is ready now without blocking.
    static void drain();
};

} // namespace tavrin
