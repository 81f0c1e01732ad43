/*
 * Writes timestamped lines to standard error while tracing is on. The first call of any function
 * here reads the environment and fixes the origin, and later calls share that one Trace.
 */
#include "Support/StartTrace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace tavrin::startTrace {

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

struct Trace {
    bool on = false;
    long long origin = 0;
    std::mutex mutex;
    std::set<std::string> marked;
};

Trace& trace()
{
    // Never deleted, so marks made during static destruction still find it.
    static Trace* const instance = [] {
        auto* made = new Trace();
        const char* value = std::getenv("TAVRIN_TRACE_START");
        // A variable set to empty text leaves tracing off.
        made->on = value && value[0];
        if (made->on) {
            char* end = nullptr;
            const long long given = std::strtoll(value, &end, 10);
            // Only a whole number above 1 is an origin: "1" merely turns tracing on and counts
            // from now.
            made->origin = end && *end == '\0' && given > 1 ? given : monotonicNanoseconds();
        }
        return made;
    }();
    return *instance;
}

} // namespace

bool isOn()
{
    return trace().on;
}

void mark(const std::string& what)
{
    Trace& state = trace();
    if (!state.on) {
        return;
    }
    const double milliseconds = double(monotonicNanoseconds() - state.origin) / 1e6;
    std::fprintf(stderr, "tavrin-start %9.1f %s\n", milliseconds, what.c_str());
}

void markOnce(const std::string& what)
{
    Trace& state = trace();
    if (!state.on) {
        return;
    }
    {
        // The lock covers just the set; the insert tells in one step whether the text is new.
        std::lock_guard lock(state.mutex);
        if (!state.marked.insert(what).second) {
            return;
        }
    }
    mark(what);
}

} // namespace tavrin::startTrace
