// Round trip of "browser.capabilities" through the agent endpoint: connect, send, token
// check and dispatch on the main context, encode, answer, close. 1,000 sequential
// requests per run over the Unix socket and over TCP. Then the command-line client as an
// agent runs it, `tavrin browser capabilities --json`: process start, request, printed
// answer, exit; over the socket, and over TCP when the socket is missing.
//
//   build/bench/AgentEndpointBenchmarks --benchmark_repetitions=5

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "TestSupport/FreePort.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    const std::string& token() const { return registry_->token(); }
    std::filesystem::path folder() const { return folder_; }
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

// Starts `words` until it ends, once per iteration; it must exit 0.
void runs(benchmark::State& state, std::vector<std::string> words, gchar** environment)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment) != 0 ||
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not exit 0");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void clientRuns(benchmark::State& state, const std::string& socketPath)
{
    const auto client =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" /
        "tavrin";
    gchar** environment = g_get_environ();
    environment = g_environ_setenv(environment, "TAVRIN_AGENT_SOCKET", socketPath.c_str(), TRUE);
    environment =
        g_environ_setenv(environment, "TAVRIN_AGENT_TOKEN", endpoint().token().c_str(), TRUE);
    environment = g_environ_setenv(environment, "TAVRIN_AGENT_PORT",
                                   std::to_string(endpoint().tcp().port).c_str(), TRUE);
    runs(state, {client.string(), "browser", "capabilities", "--json"}, environment);
    g_strfreev(environment);
}

// What starting any program costs on this machine, for comparison.
void BM_ProcessStartOfBinTrue(benchmark::State& state)
{
    runs(state, {"/bin/true"}, environ);
}

void BM_ClientCapabilitiesOverUnixSocket(benchmark::State& state)
{
    clientRuns(state, endpoint().socket().path);
}

void BM_ClientCapabilitiesOverTCP(benchmark::State& state)
{
    clientRuns(state, (endpoint().folder() / "missing.sock").string());
}

} // namespace

BENCHMARK(BM_ProcessStartOfBinTrue)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientCapabilitiesOverUnixSocket)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientCapabilitiesOverTCP)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapabilitiesOverUnixSocket)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapabilitiesOverTCP)->Iterations(1000)->Unit(benchmark::kMicrosecond);
