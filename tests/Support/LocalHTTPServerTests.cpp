// The test programs' own HTTP server: its end must not leave a connection's thread behind,
// since that thread reads the server's routes and records its requests.

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::testing {
namespace {

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

bool waitFor(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int connectTo(int port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

void sendText(int client, const std::string& text)
{
    [[maybe_unused]] auto sent = ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
}

// A web process keeps connections open and may send a request on one after the test has
// ended its server (an icon, a prefetch): the server's end cuts off every connection it
// accepted, waits for their threads, and no request reaches a route or handler after it.
TEST(LocalHTTPServerTests, EndingTheServerEndsTheConnectionsItAccepted)
{
    struct Case {
        const char* name;
        int connections;
        std::string sentBefore; // on each connection, before the end
        bool busyMachine;
    };
    const Case cases[] = {
        {"an idle connection", 1, "", false},
        {"a request cut off in its head", 1, "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
        {"a request cut off in its body", 1,
         "POST /form HTTP/1.1\r\nContent-Length: 100\r\n\r\nname=", false},
        {"an answer waiting out its delay", 1, "GET /slow HTTP/1.1\r\n\r\n", false},
        {"64 idle connections", 64, "", false},
        {"idle connections on a busy machine", 8, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BusyCores> busy;
        if (c.busyMachine) {
            busy.emplace();
        }
        const std::size_t threadsBefore = threadCount();
        const auto handled = std::make_shared<std::atomic<int>>(0);
        auto server = std::make_unique<LocalHTTPServer>();
        server->route("/slow", {200, "text/plain", "late", 600});
        server->fallback([handled](const LocalHTTPServer::Request&) {
            ++*handled;
            return LocalHTTPServer::Response{200, "text/plain", "answered"};
        });

        std::vector<int> clients;
        for (int i = 0; i < c.connections; ++i) {
            const int client = connectTo(server->port());
            ASSERT_GE(client, 0);
            sendText(client, c.sentBefore);
            clients.push_back(client);
        }
        // Every connection accepted and served by a thread of its own.
        const std::size_t served = threadsBefore + 1 + clients.size();
        ASSERT_TRUE(waitFor([&] { return threadCount() == served; }, 60))
            << threadCount() << " threads, " << served << " expected";
        if (c.sentBefore.find("/slow") != std::string::npos) {
            ASSERT_TRUE(waitFor([&] { return server->wasRequested("/slow"); }, 60));
        }

        server.reset();

        EXPECT_EQ(threadCount(), threadsBefore) << "a connection's thread outlived its server";
        for (const int client : clients) {
            // The server's side is closed already: the end of the stream (or a reset) is
            // there to read without waiting.
            pollfd descriptor{client, POLLIN, 0};
            EXPECT_EQ(::poll(&descriptor, 1, 0), 1);
            char byte = 0;
            EXPECT_LE(::recv(client, &byte, 1, MSG_DONTWAIT), 0);
            sendText(client, "GET /after HTTP/1.1\r\n\r\n");
        }
        EXPECT_EQ(handled->load(), 0);
        for (const int client : clients) {
            ::close(client);
        }
    }
}

// What a test sees of the server is unchanged: answers, delays, records.
TEST(LocalHTTPServerTests, AnswersRoutesAndTheFallbackAndRecordsEachRequest)
{
    LocalHTTPServer server;
    server.route("/page", {200, "text/html", "<p>page</p>", 0.05});
    server.fallback([](const LocalHTTPServer::Request& request) {
        return LocalHTTPServer::Response{404, "text/plain", "no " + request.target};
    });
    for (const std::string target : {"/page", "/other?x=1", "/page?again"}) {
        const int client = connectTo(server.port());
        ASSERT_GE(client, 0);
        sendText(client, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string answer;
        char chunk[1024];
        ssize_t count = 0;
        while ((count = ::recv(client, chunk, sizeof chunk, 0)) > 0) {
            answer.append(chunk, static_cast<std::size_t>(count));
        }
        ::close(client);
        if (target.rfind("/page", 0) == 0) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            EXPECT_NE(answer.find("<p>page</p>"), std::string::npos);
        } else {
            EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
            EXPECT_NE(answer.find("no /other?x=1"), std::string::npos);
        }
    }
    EXPECT_EQ(server.requestedTargets(), (std::vector<std::string>{"/page", "/other?x=1", "/page?again"}));
    EXPECT_EQ(server.timesRequested("/page"), 2u);
    EXPECT_TRUE(server.wasRequested("/other"));
}

} // namespace
} // namespace tavrin::testing
