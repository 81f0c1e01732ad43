// The listeners on their own, with a handler of the test's choosing and short deadlines.

#include "Application/Agent/BrowserAgentServer.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::decodeResponse;
using testing::requestText;

// Designated initialisers leave `firstByte` at its default, so only the other three limits are set
// here. `read` is far below `answer` so that a stalled sender is dropped well within a second,
// while `write` stays long enough that no test using these values depends on it.
constexpr BrowserAgentListener::Timing shortTiming{
    .answer = 1000ms, .read = 400ms, .write = 10000ms};

// Each test gets a server that is built but not started, since `onRequest` has to be in place
// before `start()` lets requests in. A test that needs other deadlines assigns a new server over
// this one, taking the path from the old object, which lives until the assignment is done.
class BrowserAgentListenerTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<BrowserAgentSocketServer>((folder / "agent.sock").string(),
                                                            shortTiming);
    }

    // Blocks the test's thread until the answer has come or 30 s have passed. The handler
    // therefore has to run on another thread, which is why tests guard what they share with it by
    // a mutex or an atomic.
    std::string exchange(const std::string& request)
    {
        return BrowserAgentClient::exchange(BrowserAgentClient::UnixSocket{server->socketPath()},
                                            request, 30s);
    }

    // A connected client socket that has sent `bytes` and keeps its sending side open.
    int openStalledClient(const std::string& bytes)
    {
        auto address = UnixSocketAddress::make(server->socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, address->address(), address->length()), 0);
        // With an empty string this sends nothing and returns 0, which leaves a connection that is
        // open but silent. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
        // SIGPIPE that would end the test process.
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        // The caller owns the descriptor and closes it. To turn a stalled client into a finished
        // one, the caller sends the rest and shuts down the sending side.
        return fd;
    }

    // Declared before `server` so that it is destroyed after it: the directory outlives the server
    // whose socket lies in it.
    testing::TemporaryDirectory folder;
    std::unique_ptr<BrowserAgentSocketServer> server;
};

// The client waits up to 30 s but the listener gives up after the 1000 ms of `shortTiming.answer`,
// so the client receives a proper timeout response rather than losing its connection.
TEST_F(BrowserAgentListenerTests, AHandlerThatNeverAnswersGetsTheTimeoutWithTheRequestID)
{
    std::mutex mutex;
    // Holding the completion keeps the exchange unanswered without discarding the means to answer
    // it, which the end of the test needs.
    std::vector<BrowserAgentListener::Completion> kept;
    server->onRequest = [&](BrowserAgentRequest, BrowserAgentListener::Completion completion) {
        std::lock_guard lock(mutex);
        kept.push_back(std::move(completion));
    };
    ASSERT_TRUE(server->start());

    // A method with no wait of its own, so the listener's limit alone bounds the exchange.
    const auto response = decodeResponse(exchange(requestText("slow-1", "tabs.list", "t")));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.id, "slow-1");
    EXPECT_EQ(response.error, (BrowserAgentError{"timeout", "Agent request timed out."}));

    // The late answer lands in the abandoned slot and changes nothing for the next client.
    std::lock_guard lock(mutex);
    // Exactly one entry shows that the request was handed over once and not tried again after the
    // timeout.
    ASSERT_EQ(kept.size(), 1u);
    kept.front()(BrowserAgentResponse::success("slow-1", BrowserAgentValue::ok("late")));
    kept.front()(BrowserAgentResponse::success("slow-1", BrowserAgentValue::ok("twice")));
}

// The stalled client connects first, so the second request can only succeed if the listener does
// not wait for the first one without limit. The 400 ms read deadline ends the stalled connection,
// far below the 5 s allowed here.
TEST_F(BrowserAgentListenerTests, AStalledClientLosesItsConnectionAndTheNextOneIsServed)
{
    server->onRequest = [](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
    };
    ASSERT_TRUE(server->start());

    // The text breaks off inside a key and the sending side stays open, so the listener sees
    // neither a complete request nor an end of input.
    const int stalled = openStalledClient(R"({"method": "tabs.list", "par)");
    const auto started = std::chrono::steady_clock::now();
    const auto response = decodeResponse(exchange(requestText("next", "tabs.list", "t")));
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.id, "next");
    // Bounded by the read deadline, not by the stalled client.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    char byte = 0;
    // This blocks until the listener closes. A result of 0 means an orderly end with no byte
    // before it; had an error response been written, the call would return 1.
    EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0) << "the stalled connection is closed unanswered";
    ::close(stalled);
}

// A local TCP connection that never sends a byte.
int openSilentTCPClient(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Both the port and the address must be in network byte order, hence `htons` above and `htonl`
    // here. The caller owns the returned descriptor.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Even if the three silent connections were waited out one after another, they would cost about 3
// × 1 s = 3 s, which leaves a margin below the 6 s limit. The client's own limit of 8 s lies
// beyond that, so an answer after 7 s would still arrive and fail the time check.
TEST_F(BrowserAgentListenerTests, SilentConnectionsHoldUpARealClientOnlyBrieflyEach)
{
    // The ordinary deadlines: the silent connections are dropped after the one-second wait
    // for their first byte.
    const std::uint16_t port = testing::freeTCPPort();
    // A server local to this test; the fixture's socket server is never started here.
    BrowserAgentTCPServer tcp(port, BrowserAgentListener::Timing{});
    tcp.onRequest = [](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
    };
    ASSERT_TRUE(tcp.start());

    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(openSilentTCPClient(port));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto response = decodeResponse(BrowserAgentClient::exchange(
        BrowserAgentClient::TCP{"127.0.0.1", port}, requestText("real", "tabs.list", "t"), 8s));
    EXPECT_TRUE(response.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    for (const int fd : silent) {
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "a silent connection is closed unanswered";
        ::close(fd);
    }
}

// Whether the client's connection is still open: nothing to read yet, and no end.
bool isStillOpen(int fd)
{
    // MSG_DONTWAIT makes the call return at once and MSG_PEEK leaves any byte in the queue, so
    // asking changes nothing. A closed peer gives 0 and waiting data gives 1, and both count as
    // not open. `errno` is looked at only after a negative result, when it is meaningful.
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Fills the listener with connections that will not finish by themselves, then checks that
// complete requests are still answered and that only as many unfinished ones are given up as
// needed. Each case runs the same steps with its own listener, over a Unix socket or TCP.
TEST_F(BrowserAgentListenerTests, ACrowdOfUnfinishedRequestsNeverKeepsRealClientsOut)
{
    // No token is read before a request is whole, so anyone may open these. Their deadlines
    // lie far beyond the test: only the listener's own rule can let the real clients in.
    constexpr BrowserAgentListener::Timing patient{
        .answer = 10s, .firstByte = 600s, .read = 600s, .write = 10s};
    const std::string half = R"({"method": "tabs.list", "par)";
    struct Case {
        const char* name;
        bool overTCP;
        std::string sent;
        // How many connections to open before the first real client. Equal to the limit it fills
        // every place; above the limit it makes the listener drop connections while the crowd is
        // still arriving.
        std::size_t crowd;
    };
    const std::vector<Case> cases{
        {"half requests on the socket", false, half, BrowserAgentListener::maximumConnections},
        {"half requests over TCP", true, half, BrowserAgentListener::maximumConnections},
        {"silent connections on the socket", false, "", BrowserAgentListener::maximumConnections},
        {"a crowd more than twice the limit", false, half,
         BrowserAgentListener::maximumConnections * 5 / 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto answerAtOnce = [](BrowserAgentRequest request,
                                     BrowserAgentListener::Completion done) {
            done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
        };
        std::unique_ptr<BrowserAgentListener> listener;
        BrowserAgentClient::Endpoint endpoint;
        // Reads `endpoint` when called, not when defined, so it may be used only after the branch
        // below has set the endpoint. It sends nothing in either case; the loop further down sends
        // the case's bytes, if there are any.
        const auto connectOne = [&]() -> int {
            if (test.overTCP) {
                return openSilentTCPClient(std::get<BrowserAgentClient::TCP>(endpoint).port);
            }
            return openStalledClient("");
        };
        if (test.overTCP) {
            const std::uint16_t port = testing::freeTCPPort();
            auto tcp = std::make_unique<BrowserAgentTCPServer>(port, patient);
            endpoint = BrowserAgentClient::TCP{"127.0.0.1", port};
            listener = std::move(tcp);
        } else {
            // Replaces the fixture's server, which an earlier case may have used and stopped, so
            // that each socket case starts with no connections left over.
            server = std::make_unique<BrowserAgentSocketServer>(
                (folder / "agent.sock").string(), patient);
            endpoint = BrowserAgentClient::UnixSocket{server->socketPath()};
        }
        // `listener` is set only in the TCP case. Otherwise the fixture's `server` is the one
        // under test, and the rest of the loop need not know which it is.
        BrowserAgentListener& serving = listener ? *listener : *server;
        serving.onRequest = answerAtOnce;
        ASSERT_TRUE(serving.start());

        std::vector<int> crowd;
        for (std::size_t i = 0; i < test.crowd; ++i) {
            const int fd = connectOne();
            ASSERT_GE(fd, 0);
            if (!test.sent.empty()) {
                ASSERT_EQ(::send(fd, test.sent.data(), test.sent.size(), MSG_NOSIGNAL),
                          static_cast<ssize_t>(test.sent.size()));
            }
            crowd.push_back(fd);
        }

        // Two agents, one after the other, each answered while the crowd still sits.
        for (const std::string id : {"first", "second"}) {
            // A refused or dropped agent is reported by an exception. Catching it here records the
            // failure with the agent's name and lets the second agent and the remaining cases
            // still run.
            try {
                const auto response = decodeResponse(
                    BrowserAgentClient::exchange(endpoint, requestText(id, "tabs.list", "t"), 10s));
                EXPECT_TRUE(response.ok);
                EXPECT_EQ(response.id, id);
            } catch (const BrowserAgentClient::ConnectionError& error) {
                ADD_FAILURE() << id << " agent: " << error.description();
            }
        }
        // Each real client took the place of one unfinished request; the others are held.
        const auto open = std::count_if(crowd.begin(), crowd.end(), isStillOpen);
        // The two agents may displace at most two of the held connections. With a limit of 10 and
        // a crowd of 25, for example, 15 are dropped as the crowd arrives, and 8 to 10 must still
        // be open afterwards. Fewer would mean that the listener throws out more than it must.
        EXPECT_GE(open, static_cast<long>(BrowserAgentListener::maximumConnections) - 2);
        EXPECT_LE(open, static_cast<long>(BrowserAgentListener::maximumConnections));
        // Must come after the count, since stopping ends the held connections.
        serving.stop();
        for (const int fd : crowd) {
            ::close(fd);
        }
    }
}

// Separates the two deadlines: the wait for a first byte is about one second, and the client here
// pauses for longer than that, but only after its first bytes. It would be dropped if the
// first-byte limit went on applying to a request that has begun.
TEST_F(BrowserAgentListenerTests, ARequestStartedInTimeMayTakeTheWholeReadDeadline)
{
    server = std::make_unique<BrowserAgentSocketServer>(server->socketPath(),
                                                        BrowserAgentListener::Timing{});
    server->onRequest = [](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
    };
    ASSERT_TRUE(server->start());

    const std::string request = requestText("slow", "tabs.list", "t");
    // Five bytes sent at once are enough to meet the first-byte deadline, though they are far from
    // a whole request.
    const int client = openStalledClient(request.substr(0, 5));
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::send(client, request.data() + 5, request.size() - 5, MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size() - 5));
    ::shutdown(client, SHUT_WR);
    std::string answer;
    char buffer[4096];
    // Reads until the listener closes the connection, which marks the end of the answer. An error
    // gives -1 and ends the loop too; the decoded response then shows whether the answer was
    // whole.
    for (ssize_t count; (count = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(client);
    const auto response = decodeResponse(answer);
    EXPECT_TRUE(response.ok) << answer;
    EXPECT_EQ(response.id, "slow");
}

// Checks the room for connections that have not been accepted yet. All 64 clients connect before
// any of them sends a request, and each must later get its own answer.
TEST_F(BrowserAgentListenerTests, ABurstOfClientsQueuesWhileTheListenerIsBusy)
{
    server->onRequest = [](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
    };
    ASSERT_TRUE(server->start());
    // Keeps the listener waiting for a first byte while the burst arrives.
    const int silent = openStalledClient("");

    auto address = UnixSocketAddress::make(server->socketPath());
    ASSERT_TRUE(address);
    std::vector<int> burst;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking only for the connect: a blocking one would wait for room in a full queue
        // and hide the refusal. The flag is cleared afterwards so that the `recv` calls below wait
        // for the answers.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A full queue refuses a non-blocking connect at once (EAGAIN).
        EXPECT_EQ(::connect(fd, address->address(), address->length()), 0)
            << "client " << i << ": " << std::strerror(errno);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        burst.push_back(fd);
    }
    // Every request is sent before any answer is read, so the whole burst is waiting at the same
    // time.
    for (std::size_t i = 0; i < burst.size(); ++i) {
        const std::string request = requestText(std::to_string(i), "tabs.list", "t");
        ::send(burst[i], request.data(), request.size(), MSG_NOSIGNAL);
        ::shutdown(burst[i], SHUT_WR);
    }
    for (std::size_t i = 0; i < burst.size(); ++i) {
        std::string answer;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(burst[i], buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(burst[i]);
        // The request's ID is the client's index, so an answer delivered to the wrong connection
        // is noticed.
        EXPECT_EQ(decodeResponse(answer).id, std::to_string(i)) << answer;
    }
    ::close(silent);
}

// Measures round trips twice, first with the listener idle and then beside five stalled clients
// and one unanswered wait, and compares the best times. The wait is answered at the end to show
// that it was kept all along.
TEST_F(BrowserAgentListenerTests, StalledClientsAndAPendingWaitDoNotDelayOtherAnswers)
{
    // The ordinary deadlines: a stalled client may hold its own connection seconds long.
    server = std::make_unique<BrowserAgentSocketServer>(server->socketPath(),
                                                        BrowserAgentListener::Timing{});
    std::mutex mutex;
    std::vector<BrowserAgentListener::Completion> pendingWaits;
    server->onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        if (request.method == "tab.wait") {
            std::lock_guard lock(mutex);
            // Returning without calling `done` leaves this exchange open, while requests for other
            // methods are answered at once.
            pendingWaits.push_back(std::move(done));
            return;
        }
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("capabilities")));
    };
    ASSERT_TRUE(server->start());

    // The quickest of a few round trips, which a loaded machine only ever slows down.
    const auto quickestRoundTrip = [&] {
        // Starts at the largest duration so that the first attempt always replaces it.
        auto quickest = std::chrono::steady_clock::duration::max();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto started = std::chrono::steady_clock::now();
            const auto response =
                decodeResponse(exchange(requestText("caps", "browser.capabilities", "t")));
            quickest = std::min(quickest, std::chrono::steady_clock::now() - started);
            EXPECT_TRUE(response.ok);
        }
        return quickest;
    };
    const auto unhindered = quickestRoundTrip();

    std::vector<int> stalled;
    for (int i = 0; i < 5; ++i) {
        stalled.push_back(openStalledClient("{"));
    }
    const int waiting = openStalledClient(requestText("wait", "tab.wait", "t"));
    ::shutdown(waiting, SHUT_WR);
    // Measuring before the handler holds the wait would prove nothing, so the loop polls until it
    // does. The lock is released before each sleep, or the handler could not add its entry.
    for (const auto giveUp = std::chrono::steady_clock::now() + 30s;;) {
        {
            std::lock_guard lock(mutex);
            if (!pendingWaits.empty()) {
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the wait never reached the handler";
        std::this_thread::sleep_for(2ms);
    }

    const auto started = std::chrono::steady_clock::now();
    const auto hindered = quickestRoundTrip();
    const auto whole = std::chrono::steady_clock::now() - started;
    // Compares the difference, not the time itself, so that a slow machine raises both sides. With
    // 3 ms alone and 8 ms beside the others the difference is 5 ms and passes; a listener that sat
    // out even one deadline of a second per request would fail.
    EXPECT_LT(hindered - unhindered, 50ms)
        << "unhindered " << std::chrono::duration<double, std::milli>(unhindered).count()
        << " ms, beside stalled clients and a wait "
        << std::chrono::duration<double, std::milli>(hindered).count() << " ms";
    // Long before any of the others' deadlines.
    EXPECT_LT(whole, 5s);

    // The wait is still pending; its answer, given now, reaches its own client.
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(pendingWaits.size(), 1u);
        pendingWaits.front()(
            BrowserAgentResponse::success("wait", BrowserAgentValue::ok("waited")));
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(waiting, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(waiting);
    const auto waited = decodeResponse(answer);
    EXPECT_TRUE(waited.ok) << answer;
    EXPECT_EQ(waited.id, "wait");
    for (const int fd : stalled) {
        ::close(fd);
    }
}

// The order in which the handler is called follows the moment a request becomes complete, not the
// moment its connection was opened.
TEST_F(BrowserAgentListenerTests, RequestsReachTheHandlerInTheOrderTheyWereCompleted)
{
    server = std::make_unique<BrowserAgentSocketServer>(server->socketPath(),
                                                        BrowserAgentListener::Timing{});
    std::mutex mutex;
    std::vector<std::string> order;
    server->onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        {
            std::lock_guard lock(mutex);
            // Recorded before `done` is called, so once a client has its answer the entry is
            // already in the list. The lock ends before the call, so it is not held while the
            // answer is handed over.
            order.push_back(request.id.value_or(""));
        }
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("served")));
    };
    ASSERT_TRUE(server->start());

    // Opened first, finished last.
    const std::string late = requestText("late", "tabs.list", "t");
    const int slow = openStalledClient(late.substr(0, 3));
    // Returns only after the early request has been answered, so the rest of the late one is
    // certain to be sent after that.
    const auto early = decodeResponse(exchange(requestText("early", "tabs.list", "t")));
    EXPECT_TRUE(early.ok);
    ASSERT_EQ(::send(slow, late.data() + 3, late.size() - 3, MSG_NOSIGNAL),
              static_cast<ssize_t>(late.size() - 3));
    ::shutdown(slow, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t count; (count = ::recv(slow, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(slow);
    EXPECT_EQ(decodeResponse(answer).id, "late");
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
}

// At 2 MiB the answer does not fit into the socket's buffer in one write, so the listener has to
// continue from where each partial write stopped. Comparing the whole text finds lost, repeated or
// reordered pieces.
TEST_F(BrowserAgentListenerTests, AnAnswerLargerThanTheSocketBufferArrivesWhole)
{
    const std::string page(2 * 1024 * 1024, 'x');
    server->onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::text(page)));
    };
    ASSERT_TRUE(server->start());

    const auto response = decodeResponse(exchange(requestText("big", "page.text", "t")));
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(response.result->get<BrowserAgentValue::Text>()->value, page);
}

TEST_F(BrowserAgentListenerTests, AClientThatLeavesBeforeItsAnswerDoesNotDisturbTheListener)
{
    // Big enough to need several writes: the writes after the peer's reset must neither
    // raise SIGPIPE (which would end this process) nor stop the listener.
    const std::string page(2 * 1024 * 1024, 'y');
    std::atomic<int> calls = 0;
    std::thread lateAnswer;
    server->onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        // The first request is answered late, from a separate thread, and any further one at once.
        if (calls++ == 0) {
            // Captures by copy because the handler has returned by the time the thread runs, and
            // its parameters are gone. The pause gives the client time to close before the answer
            // is given.
            lateAnswer = std::thread([request, done, page] {
                std::this_thread::sleep_for(100ms);
                done(BrowserAgentResponse::success(request.id, BrowserAgentValue::text(page)));
            });
            return;
        }
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("still here")));
    };
    ASSERT_TRUE(server->start());

    const int leaving = openStalledClient(requestText("gone", "page.text", "t"));
    ::shutdown(leaving, SHUT_WR);
    ::close(leaving);

    const auto response = decodeResponse(exchange(requestText("after", "tabs.list", "t")));
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.result->get<BrowserAgentValue::Ok>()->value, "still here");
    // Needed before the thread object goes out of scope, since destroying a joinable `std::thread`
    // ends the process. It also makes sure that the late answer has been handed in before the test
    // finishes.
    lateAnswer.join();
}

// The processor time the calling thread has used.
std::chrono::nanoseconds threadCPUTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The clock counts the calling thread alone, so two readings can be subtracted only if both
    // were taken on the same thread. Seconds and the remainder are joined: 2 s and 500,000,000 ns
    // give 2,500,000,000 ns.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(BrowserAgentListenerTests, BigAnswersCostTheAnsweringThreadNothingAndHoldUpNoSmallOne)
{
    // Twelve agents read a big page at once and take their time reading the answers;
    // another lists tabs. A thread of the test stands in for the browser's main thread:
    // it gives every answer in turn, as the main loop would.
    server = std::make_unique<BrowserAgentSocketServer>(
        server->socketPath(),
        BrowserAgentListener::Timing{.answer = 10s, .read = 10s, .write = 60s});
    std::string page;
    // The line has 49 bytes, so the loop stops after 81,633 copies at 4,000,017 bytes, the first
    // length that is not below 4,000,000.
    for (const std::string_view line = "<p class=\"row\">A line of the page &amp; more</p>\n";
         page.size() < 4'000'000;) {
        page += line;
    }
    // Guards `asked` and `ending`, which the handler, the answering thread and the test's own
    // thread share.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<BrowserAgentRequest, BrowserAgentListener::Completion>> asked;
    bool ending = false;
    server->onRequest = [&](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        std::lock_guard lock(mutex);
        asked.emplace_back(std::move(request), std::move(done));
        arrived.notify_one();
    };
    // Atomic because the test polls it while the answering thread counts up. `inBigCompletions`
    // below needs no such care: only the answering thread writes it, and it is read after the
    // join.
    std::atomic<int> bigAnswersGiven = 0;
    auto inBigCompletions = std::chrono::nanoseconds::zero();
    std::thread mainThread([&] {
        while (true) {
            std::unique_lock lock(mutex);
            // The condition is checked under the lock, so a request queued before the wait began
            // is not missed. `ending` is examined first afterwards, so the thread leaves even if
            // requests are still queued.
            arrived.wait(lock, [&] { return ending || !asked.empty(); });
            if (ending) {
                return;
            }
            // Moves the pair out before the queue's entry is removed; references into the queue
            // would dangle after `pop_front`.
            auto [request, done] = std::move(asked.front());
            asked.pop_front();
            // Released before answering, so the handler can queue the next request while this one
            // is being completed.
            lock.unlock();
            if (request.method != "page.html") {
                done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("tabs")));
                continue;
            }
            auto response = BrowserAgentResponse::success(
                request.id, BrowserAgentValue::html({.html = page, .truncated = false,
                                                     .maxBytes = 1'000'000}));
            // The clock starts once the response is built, so copying the 4 MB page into it is not
            // counted, and the response is moved in. What is measured is the completion call
            // alone.
            const auto started = threadCPUTime();
            done(std::move(response));
            inBigCompletions += threadCPUTime() - started;
            ++bigAnswersGiven;
        }
    });
    ASSERT_TRUE(server->start());

    std::vector<int> readers;
    for (int i = 0; i < 12; ++i) {
        readers.push_back(
            openStalledClient(requestText("big-" + std::to_string(i), "page.html", "t")));
        ::shutdown(readers.back(), SHUT_WR);
    }
    // Waits until all twelve completions have returned, although no reader has taken a byte. A
    // completion that blocked until its answer was written would keep the count from reaching
    // twelve.
    for (const auto giveUp = std::chrono::steady_clock::now() + 60s; bigAnswersGiven < 12;) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the big answers were not given";
        std::this_thread::sleep_for(2ms);
    }
    // None of the twelve has read a byte yet: the listener holds the rest of each answer.
    const auto listed = decodeResponse(exchange(requestText("list", "tabs.list", "t")));
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(listed.id, "list");

    // The readers are emptied one after another, so the last one's answer has to wait for all the
    // others; the 60 s write deadline chosen above leaves time for that.
    for (std::size_t i = 0; i < readers.size(); ++i) {
        std::string answer;
        char buffer[65536];
        for (ssize_t count; (count = ::recv(readers[i], buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(readers[i]);
        const auto response = decodeResponse(answer);
        ASSERT_TRUE(response.ok) << "reader " << i;
        EXPECT_EQ(response.id, "big-" + std::to_string(i));
        EXPECT_EQ(response.result->get<BrowserAgentHTMLResult>()->html, page);
    }
    {
        // Set under the lock so that the change cannot fall between the thread's check and its
        // wait, where the notification would be lost.
        std::lock_guard lock(mutex);
        ending = true;
        arrived.notify_one();
    }
    mainThread.join();

    // The answering thread only hands each answer on: all twelve together cost it less
    // than encoding one of them, the least of three tries, costs here. Both are counted
    // in the processor time of the thread, which a busy machine does not stretch.
    const auto reply = BrowserAgentResponse::success(
        "one", BrowserAgentValue::html({.html = page, .truncated = false, .maxBytes = 1'000'000}));
    // Keeping the least of the three tries makes this the strictest bound, since a slow try would
    // make the comparison below easier to pass.
    auto encodingOne = std::chrono::nanoseconds::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto started = threadCPUTime();
        const std::string text = encodeBrowserAgentResponse(reply);
        encodingOne = std::min(encodingOne, threadCPUTime() - started);
        // Shows that the page really was encoded, so the time taken stands for the full work.
        ASSERT_GT(text.size(), page.size());
    }
    EXPECT_LT(inBigCompletions, encodingOne)
        << "twelve answers given in "
        << std::chrono::duration<double, std::milli>(inBigCompletions).count()
        << " ms; one encoded in "
        << std::chrono::duration<double, std::milli>(encodingOne).count() << " ms";
}

// The handler reports success, but the response cannot be written out. The client must still get
// an answer with its own request ID and an error code, not a connection that closes without a
// word.
TEST_F(BrowserAgentListenerTests, AnAnswerThatCannotBeEncodedBecomesEncodingFailed)
{
    server->onRequest = [](BrowserAgentRequest request, BrowserAgentListener::Completion done) {
        BrowserAgentActivityEvent event;
        // A date that is not a number has no valid written form, which makes the encoding of the
        // attached event fail while the rest of the response is ordinary.
        event.createdAt = Date::fromSecondsSince1970(std::nan(""));
        done(BrowserAgentResponse::success(request.id, BrowserAgentValue::ok("done"), event));
    };
    ASSERT_TRUE(server->start());

    const auto response = decodeResponse(exchange(requestText("nan", "page.overlay", "t")));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.id, "nan");
    EXPECT_EQ(testing::errorCode(response), "encoding_failed");
}

// The handler never answers, so only `stop()` can end the exchange. The 5 s limit is half of the
// ten-second answer deadline, so a stop that waited for that deadline would fail.
TEST_F(BrowserAgentListenerTests, StopEndsAnExchangeWaitingForTheMainThread)
{
    std::atomic<bool> asked = false;
    // The full ten-second wait: stop() must not sit it out.
    server = std::make_unique<BrowserAgentSocketServer>(server->socketPath(),
                                                        BrowserAgentListener::Timing{});
    server->onRequest = [&](BrowserAgentRequest, BrowserAgentListener::Completion) {
        asked = true;
    };
    ASSERT_TRUE(server->start());

    const int waiting = openStalledClient(requestText("w", "tab.wait", "t"));
    ::shutdown(waiting, SHUT_WR);
    // `stop()` must meet an exchange that has already reached the handler; called earlier, it
    // might find nothing pending and the test would pass for the wrong reason.
    while (!asked) {
        std::this_thread::sleep_for(5ms);
    }
    const auto started = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(server->isListening());
    ::close(waiting);
}

} // namespace
} // namespace tavrin
