/*
 * Keeps one process-wide total that only grows. Each counter object notes the total when it is
 * made and later reports the difference, so counters may overlap without resetting one another.
 */
#include "TestSupport/GLibWarningCount.hpp"

#include <glib.h>

#include <atomic>
#include <mutex>

namespace tavrin::testing {

namespace {

std::atomic<std::size_t> total{0};
std::mutex lastMutex;
std::string last;

GLogWriterOutput countingWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data)
{
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        std::string domain;
        std::string message;
        for (gsize index = 0; index < count; ++index) {
            const std::string key = fields[index].key;
            // A negative length marks a null-terminated string, which the cast below relies on;
            // fields with an explicit length are skipped.
            if (fields[index].length < 0 && (key == "MESSAGE" || key == "GLIB_DOMAIN")) {
                (key == "MESSAGE" ? message : domain) =
                    static_cast<const char*>(fields[index].value);
            }
        }
        {
            // Stored before the total rises, so whoever sees the new count finds this message or a
            // newer one.
            std::lock_guard lock(lastMutex);
            last = domain + ": " + message;
        }
        ++total;
    }
    return g_log_writer_default(level, fields, count, data);
}

void installOnce()
{
    static std::once_flag once;
    // GLib accepts a writer function only once per program.
    std::call_once(once, [] { g_log_set_writer_func(countingWriter, nullptr, nullptr); });
}

} // namespace

GLibWarningCount::GLibWarningCount()
{
    installOnce();
    start_ = total.load();
}

std::size_t GLibWarningCount::sinceStart() const
{
    return total.load() - start_;
}

std::string GLibWarningCount::lastMessage()
{
    std::lock_guard lock(lastMutex);
    return last;
}

} // namespace tavrin::testing
