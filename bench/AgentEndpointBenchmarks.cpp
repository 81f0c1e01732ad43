// Round trip of "browser.capabilities" through the agent endpoint: connect, send, token
// check and dispatch on the main context, encode, answer, close. 1,000 sequential
// requests per run over the Unix socket and over TCP.
//
//   build/bench/AgentEndpointBenchmarks --benchmark_repetitions=5

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "TestSupport/FreePort.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace tavrin;

namespace {

using tavrin::testing::freeTCPPort;

// A registry in a temporary folder, with a thread standing in for the browser's main
// loop: it owns the default main context, where every request is checked and dispatched.
class Endpoint {
public:
    Endpoint()
    {
        char pattern[] = "/tmp/tavrin-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        registry_ = std::make_unique<BrowserAgentRegistry>(folder_ / "Tavrin", freeTCPPort());
        registry_->start();
        mainLoop_ = std::thread([this] {
            GMainContext* context = g_main_context_default();
            g_main_context_acquire(context);
            while (!stopping_) {
                g_main_context_iteration(context, TRUE);
            }
            g_main_context_release(context);
        });
    }

    ~Endpoint()
    {
        stopping_ = true;
        g_main_context_wakeup(g_main_context_default());
        mainLoop_.join();
        registry_.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    std::string request() const
    {
        return toJSON(BrowserAgentRequest{"bench", "browser.capabilities", {}, registry_->token()})
            .dump();
    }
    BrowserAgentClient::UnixSocket socket() const { return {registry_->socketPath()}; }
    BrowserAgentClient::TCP tcp() const { return {"127.0.0.1", registry_->tcpPort()}; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<BrowserAgentRegistry> registry_;
    std::atomic<bool> stopping_ = false;
    std::thread mainLoop_;
};

Endpoint& endpoint()
{
    static Endpoint shared;
    return shared;
}

void roundTrips(benchmark::State& state, const BrowserAgentClient::Endpoint& where)
{
    const std::string request = endpoint().request();
    for (auto _ : state) {
        const std::string answer = BrowserAgentClient::exchange(where, request);
        if (answer.find("\"ok\": true") == std::string::npos) {
            state.SkipWithError("the endpoint did not answer ok");
            break;
        }
        benchmark::DoNotOptimize(answer.data());
    }
}

void BM_CapabilitiesOverUnixSocket(benchmark::State& state)
{
    roundTrips(state, endpoint().socket());
}

void BM_CapabilitiesOverTCP(benchmark::State& state)
{
    roundTrips(state, endpoint().tcp());
}

} // namespace

BENCHMARK(BM_CapabilitiesOverUnixSocket)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapabilitiesOverTCP)->Iterations(1000)->Unit(benchmark::kMicrosecond);
