// Round trip of "browser.capabilities" through the agent endpoint: connect, send, token
// check and dispatch on the main context, encode, answer, close. 1,000 sequential
// requests per run over the Unix socket and over TCP. Then the command-line client as an
// agent runs it, `tavrin browser capabilities --json`: process start, request, printed
// answer, exit; over the socket, and over TCP when the socket is missing.
//
// The yardstick is a bare echo server in C on a Unix socket of its own, in the same run:
// accept, read the request to its end, write an answer of the same size, close. The same
// client talks to both; BM_CapabilitiesAgainstBareEcho alternates the two and reports
// the endpoint's time as a multiple of the echo's ("ratio").
//
// A busy endpoint: a small answer beside a crowd of connections that sent half a request
// (64 to 512 of them, the listener's limit being 256), and beside twelve answers of a big
// page (1 to 8 MB each) given at once on the main context. The second reports the small
// answer's round trip ("small_ms") and the main context's longest turn meanwhile
// ("main_gap_ms"), which is what a window would wait to draw.
//
//   build/bench/AgentEndpointBenchmarks --benchmark_repetitions=5

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/FreePort.hpp"
#include "support/AgentBenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
        folder_ = bench::temporaryFolder("tavrin-bench");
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

// The least a Unix-socket request and answer can cost: one thread, blocking calls, a
// canned answer as long as the endpoint's.
class BareEchoServer {
public:
    explicit BareEchoServer(std::string answer) : answer_(std::move(answer))
    {
        path_ = (endpoint().folder() / "echo.sock").string();
        auto address = UnixSocketAddress::make(path_);
        listenFD_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!address || listenFD_ < 0 || ::bind(listenFD_, address->address(), address->length()) ||
            ::listen(listenFD_, 64)) {
            throw std::runtime_error("the echo server cannot listen");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~BareEchoServer()
    {
        stopping_ = true;
        ::shutdown(listenFD_, SHUT_RDWR);
        thread_.join();
        ::close(listenFD_);
    }
    BrowserAgentClient::UnixSocket socket() const { return {path_}; }

private:
    void serve()
    {
        char buffer[65536];
        while (!stopping_) {
            const int client = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            [[maybe_unused]] const auto written = ::write(client, answer_.data(), answer_.size());
            ::close(client);
        }
    }

    std::string answer_;
    std::string path_;
    int listenFD_ = -1;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

BareEchoServer& bareEcho()
{
    static BareEchoServer shared(
        BrowserAgentClient::exchange(endpoint().socket(), endpoint().request()));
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

void BM_BareEchoOverUnixSocket(benchmark::State& state)
{
    roundTrips(state, bareEcho().socket());
}

// Both in turn, so that a change of the machine's load falls on both alike.
void BM_CapabilitiesAgainstBareEcho(benchmark::State& state)
{
    const std::string request = endpoint().request();
    bench::TimesInTurns<std::micro> times;
    for (auto _ : state) {
        const std::string answer = times.first(
            [&] { return BrowserAgentClient::exchange(endpoint().socket(), request); });
        const std::string echoed = times.second(
            [&] { return BrowserAgentClient::exchange(bareEcho().socket(), request); });
        if (answer.find("\"ok\": true") == std::string::npos || echoed.size() != answer.size()) {
            state.SkipWithError("an answer was wrong");
            break;
        }
    }
    times.report(state, "endpoint_us", "echo_us");
}

// A listener whose answers are given on the main context, as the registry's are: "page.html"
// answers a page of `pageBytes`, anything else a word. Its deadlines outlast any run, so a
// crowd stays as long as the benchmark.
class BusyListener {
public:
    explicit BusyListener(std::size_t pageBytes)
        : page_(pageBytes, 'x'),
          server_((endpoint().folder() / ("busy-" + std::to_string(serial_++) + ".sock")).string(),
                  BrowserAgentListener::Timing{.answer = std::chrono::seconds(60),
                                               .firstByte = std::chrono::seconds(600),
                                               .read = std::chrono::seconds(600),
                                               .write = std::chrono::seconds(60)})
    {
        endpoint(); // its thread serves the main context
        server_.onRequest = [this](BrowserAgentRequest request,
                                   BrowserAgentListener::Completion done) {
            ++asked_;
            MainQueue::async([this, request = std::move(request), done = std::move(done)] {
                if (request.method == "page.html") {
                    done(BrowserAgentResponse::success(
                        request.id, BrowserAgentValue::html({.html = page_,
                                                             .truncated = false,
                                                             .maxBytes = 1'000'000})));
                    return;
                }
                done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("listed")));
            });
        };
        if (!server_.start()) {
            throw std::runtime_error("the busy listener cannot listen");
        }
    }

    BrowserAgentClient::UnixSocket socket() const { return {server_.socketPath()}; }
    int asked() const { return asked_.load(); }

    // A connection that has sent half a request and keeps its sending side open.
    int openHalfRequest() const
    {
        auto address = UnixSocketAddress::make(server_.socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::string half = R"({"method": "tabs.list", "par)";
        if (!address || fd < 0 || ::connect(fd, address->address(), address->length()) != 0 ||
            ::send(fd, half.data(), half.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(half.size())) {
            throw std::runtime_error("a half request could not be sent");
        }
        return fd;
    }

private:
    static inline int serial_ = 0;
    std::string page_;
    std::atomic<int> asked_ = 0;
    BrowserAgentSocketServer server_;
};

// The longest time the main context went without running a 1 ms timer, while it is held.
class MainContextGaps {
public:
    MainContextGaps()
    {
        last_ = Clock::now().time_since_epoch().count();
        source_ = g_timeout_source_new(1);
        g_source_set_callback(
            source_,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<MainContextGaps*>(data);
                const auto now = Clock::now().time_since_epoch().count();
                const auto gap = now - self->last_.exchange(now);
                for (auto longest = self->longest_.load();
                     gap > longest && !self->longest_.compare_exchange_weak(longest, gap);) {
                }
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(source_, g_main_context_default());
    }
    ~MainContextGaps()
    {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    void restart()
    {
        last_ = Clock::now().time_since_epoch().count();
        longest_ = 0;
    }
    double longestMilliseconds() const
    {
        return std::chrono::duration<double, std::milli>(Clock::duration(longest_.load())).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    GSource* source_ = nullptr;
    std::atomic<Clock::rep> last_;
    std::atomic<Clock::rep> longest_ = 0;
};

std::string smallRequest()
{
    return toJSON(BrowserAgentRequest{"small", "tabs.list", {}, "t"}).dump();
}

// Range: half-open connections (64, 128, 256, 512).
void BM_SmallAnswerBesideHalfOpenConnections(benchmark::State& state)
{
    BusyListener listener(16);
    std::vector<int> crowd;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        crowd.push_back(listener.openHalfRequest());
    }
    const std::string request = smallRequest();
    for (auto _ : state) {
        std::string answer;
        try {
            answer = BrowserAgentClient::exchange(listener.socket(), request,
                                                  std::chrono::seconds(30));
        } catch (const BrowserAgentClient::ConnectionError& error) {
            state.SkipWithError(error.what());
            break;
        }
        if (answer.find("\"ok\": true") == std::string::npos) {
            state.SkipWithError("the small request was not answered");
            break;
        }
    }
    for (const int fd : crowd) {
        ::close(fd);
    }
}

// Range: the big page in MB (1, 2, 4, 8). Each iteration: twelve clients ask for the page
// at once; once all twelve have been asked, a thirteenth lists tabs.
void BM_SmallAnswerBesideTwelveBigAnswers(benchmark::State& state)
{
    BusyListener listener(static_cast<std::size_t>(state.range(0)) * 1'000'000);
    MainContextGaps gaps;
    const std::string bigRequest =
        toJSON(BrowserAgentRequest{"big", "page.html", {{"maxBytes", "1000000"}}, "t"}).dump();
    const std::string request = smallRequest();
    double small = 0;
    double longestGap = 0;
    for (auto _ : state) {
        const int before = listener.asked();
        gaps.restart();
        bench::ClientCrowd readers(12, listener.socket(), bigRequest, [&](const std::string& answer) {
            return answer.size() >= static_cast<std::size_t>(state.range(0)) * 1'000'000;
        });
        while (listener.asked() < before + 12) {
            std::this_thread::yield();
        }
        const auto started = std::chrono::steady_clock::now();
        std::string answer;
        try {
            answer = BrowserAgentClient::exchange(listener.socket(), request,
                                                  std::chrono::seconds(60));
        } catch (const BrowserAgentClient::ConnectionError&) {
        }
        small += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           started)
                     .count();
        readers.join();
        longestGap = std::max(longestGap, gaps.longestMilliseconds());
        if (readers.failed() > 0 || answer.find("\"ok\": true") == std::string::npos) {
            state.SkipWithError("an answer was missing or cut");
            break;
        }
    }
    state.counters["small_ms"] = small / static_cast<double>(state.iterations());
    state.counters["main_gap_ms"] = longestGap;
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
BENCHMARK(BM_BareEchoOverUnixSocket)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapabilitiesAgainstBareEcho)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallAnswerBesideHalfOpenConnections)
    ->RangeMultiplier(2)
    ->Range(64, 512)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_SmallAnswerBesideTwelveBigAnswers)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
