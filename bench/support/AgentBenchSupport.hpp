// What the agent benchmarks share: a temporary folder of the run, the main context turned
// until an answer is in, a request handed to the service or sent over the socket while this
// thread serves it, a crowd of clients asking at once, two steps timed in turns, medians
// and the machine's load.
//
//   const auto folder = tavrin::bench::temporaryFolder("tavrin-bench");
//   tavrin::bench::TimesInTurns<std::milli> times;
//   for (auto _ : state) {
//       times.first([&] { read("page.reader"); });
//       times.second([&] { read("page.text"); });
//   }
//   times.report(state, "reader_ms", "text_ms");

#pragma once

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::bench {

// A new folder in the run's own TMPDIR, which goes with the run however it ends.
inline std::filesystem::path temporaryFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's load average over the last minute, as /proc/loadavg gives it.
inline double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double value = 0;
    file >> value;
    return value;
}

// Turns the default main context on this thread until `done()` holds.
template <class Done>
void turnMainContextUntil(Done done)
{
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

// `request` handed to the service, as the registry hands it, and the main context turned
// until it answers.
inline BrowserAgentResponse handledByService(BrowserAgentService& service,
                                             const BrowserAgentRequest& request,
                                             const BrowserAgentWindows& windows,
                                             const std::string& socketPath = "")
{
    std::optional<BrowserAgentResponse> answer;
    service.handle(request, windows, socketPath,
                   [&](BrowserAgentResponse response) { answer = std::move(response); });
    turnMainContextUntil([&] { return answer.has_value(); });
    return std::move(*answer);
}

// One request over the socket from a client thread while this thread turns the main loop
// that answers it; the answer, or "" when the exchange failed.
inline std::string exchangeWhileTurning(const BrowserAgentClient::Endpoint& where,
                                        const std::string& request)
{
    std::atomic<bool> done = false;
    std::string answer;
    std::thread client([&] {
        try {
            answer = BrowserAgentClient::exchange(where, request);
        } catch (const std::exception&) {
        }
        done = true;
        g_main_context_wakeup(nullptr);
    });
    turnMainContextUntil([&] { return done.load(); });
    client.join();
    return answer;
}

// `count` clients that each send one request at once, from threads of their own; an answer
// that `isRight` refuses, or an exchange that fails, counts as failed. Each end wakes the
// main context, so a thread that turns it sees the count move.
class ClientCrowd {
public:
    ClientCrowd(int count, const BrowserAgentClient::Endpoint& where, std::string request,
                std::function<bool(const std::string&)> isRight,
                std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : request_(std::move(request)), isRight_(std::move(isRight))
    {
        for (int i = 0; i < count; ++i) {
            clients_.emplace_back([this, where, timeout] {
                try {
                    failed_ += !isRight_(BrowserAgentClient::exchange(where, request_, timeout));
                } catch (const std::exception&) {
                    ++failed_;
                }
                ++finished_;
                g_main_context_wakeup(nullptr);
            });
        }
    }
    ClientCrowd(const ClientCrowd&) = delete;
    ClientCrowd& operator=(const ClientCrowd&) = delete;
    ~ClientCrowd() { join(); }

    void join()
    {
        for (auto& client : clients_) {
            if (client.joinable()) {
                client.join();
            }
        }
    }
    int finished() const { return finished_.load(); }
    int failed() const { return failed_.load(); }

private:
    std::string request_;
    std::function<bool(const std::string&)> isRight_;
    std::atomic<int> finished_ = 0;
    std::atomic<int> failed_ = 0;
    std::vector<std::thread> clients_;
};

// Whether an encoded answer says ok.
inline bool answersOK(const std::string& answer)
{
    return answer.find("\"ok\": true") != std::string::npos ||
           answer.find("\"ok\":true") != std::string::npos;
}

// Two steps timed in turns within each iteration, so that whatever else the machine does
// weighs on both alike. The report gives each side's mean per iteration in `Unit` (milli:
// "_ms" counters, micro: "_us") and "ratio", the first's time as a multiple of the second's.
template <class Unit>
class TimesInTurns {
public:
    using Clock = std::chrono::steady_clock;

    template <class Step>
    auto first(Step step)
    {
        return timed(first_, step);
    }
    template <class Step>
    auto second(Step step)
    {
        return timed(second_, step);
    }

    void report(benchmark::State& state, const std::string& firstCounter,
                const std::string& secondCounter) const
    {
        const double iterations = static_cast<double>(state.iterations());
        state.counters[firstCounter] =
            std::chrono::duration<double, Unit>(first_).count() / iterations;
        state.counters[secondCounter] =
            std::chrono::duration<double, Unit>(second_).count() / iterations;
        state.counters["ratio"] = std::chrono::duration<double>(first_).count() /
                                  std::chrono::duration<double>(second_).count();
    }

private:
    template <class Step>
    static auto timed(Clock::duration& total, Step& step)
    {
        const auto started = Clock::now();
        if constexpr (std::is_void_v<decltype(step())>) {
            step();
            total += Clock::now() - started;
        } else {
            auto result = step();
            total += Clock::now() - started;
            return result;
        }
    }

    Clock::duration first_{};
    Clock::duration second_{};
};

} // namespace tavrin::bench
