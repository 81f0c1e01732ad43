/*
 * Hands closures to the GLib default main context as one-shot sources, and iterates that context
 * for callers that must wait. Each closure is boxed on the heap and belongs to its source, which
 * frees it through destroyWork. Delayed work also has a State shared by the queued closure and the
 * Timer handles, through which a handle cancels it or learns that it ran.
 */
#include "Support/MainQueue.hpp"

#include <glib.h>

#include <atomic>
#include <cmath>

namespace tavrin {

struct MainQueue::Timer::State {
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
};

void MainQueue::Timer::cancel()
{
    if (state_) {
        state_->cancelled = true;
    }
}

bool MainQueue::Timer::isPending() const
{
    return state_ && !state_->cancelled && !state_->finished;
}

namespace {

gboolean runOnce(gpointer data)
{
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void MainQueue::async(std::function<void()> work)
{
    auto* boxed = new std::function<void()>(std::move(work));
    // g_main_context_invoke_full would run inline when called on the main thread;
    // a source always defers the work to a later turn, which callers rely on.
    GSource* source = g_idle_source_new();
    // An idle source starts at idle priority; at the default priority the work competes equally
    // with ordinary sources.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, boxed, destroyWork);
    g_source_attach(source, g_main_context_default());
    // The context keeps its own reference from the attach, so the source lives on.
    g_source_unref(source);
}

void MainQueue::idle(std::function<void()> work)
{
    auto* boxed = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(source, runOnce, boxed, destroyWork);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

MainQueue::Timer MainQueue::after(double seconds, std::function<void()> work)
{
    Timer timer;
    timer.state_ = std::make_shared<Timer::State>();
    timer.state_->work = std::move(work);
    auto state = timer.state_;
    // Negative, NaN and infinite delays become 0; 0.25 seconds becomes 250 ms below.
    const double clamped = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    auto* boxed = new std::function<void()>([state] {
        // Set before the work runs, so isPending() is already false inside it.
        state->finished = true;
        if (!state->cancelled) {
            auto work = std::move(state->work);
            work();
        }
        // Frees what the work captured even if a handle still lives. Cancelled work is released
        // here too, when its timeout fires, not at cancel().
        state->work = nullptr;
    });
    GSource* source = g_timeout_source_new(static_cast<guint>(std::llround(clamped * 1000.0)));
    g_source_set_callback(source, runOnce, boxed, destroyWork);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return timer;
}

bool MainQueue::runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
    GMainContext* context = g_main_context_default();
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of 0.
    while (!condition()) {
        if (g_get_monotonic_time() >= deadline) {
            return false;
        }
        // Wake at least every 10 ms so the deadline and the condition are checked.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        // Another source may have ended the iteration, leaving the tick still attached.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

void MainQueue::drain()
{
    GMainContext* context = g_main_context_default();
    // Work queued by the work dispatched here runs too if it is ready, so the loop ends only when
    // nothing is.
    while (g_main_context_iteration(context, FALSE)) {
    }
}

} // namespace tavrin
