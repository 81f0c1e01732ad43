#pragma once

// Captures what the browser logs (the "Tavrin" log domain) for tests to read.

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::testing {

// Collects the lines logged under the "Tavrin" domain while it exists.
class LogCapture {
public:
    LogCapture()
    {
        handler_ = g_log_set_handler(
            "Tavrin", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                auto* capture = static_cast<LogCapture*>(self);
                std::lock_guard lock(capture->mutex_);
                capture->lines_.emplace_back(message);
            },
            this);
    }
    ~LogCapture() { g_log_remove_handler("Tavrin", handler_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t count(const std::string& line) const
    {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }

private:
    guint handler_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace tavrin::testing
