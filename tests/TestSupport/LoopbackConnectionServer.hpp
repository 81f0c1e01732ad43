#pragma once

// A TCP server on a loopback port of the kernel's choice, for the test servers whose answers
// LocalHTTPServer cannot give (a body held open or cut off midway). Each connection is read
// on a thread of its own until its request head has arrived, then answered there and
// closed: WebKit may open a connection ahead of its request (a loaded machine makes that
// likelier), and one that asks nothing must keep neither the next one nor the test's end
// waiting.
//
//     LoopbackConnectionServer server([&](int client) { ::send(client, ...); });
//     "http://127.0.0.1:" + std::to_string(server.port()) + "/file.bin"
//
// An answer that holds its connection open returns once `stopping()` is true; the server
// stops when it is destroyed, after every answer has returned.

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tavrin::testing {

class LoopbackConnectionServer {
public:
    // `answer` runs on the connection's thread with the connection's socket.
    explicit LoopbackConnectionServer(std::function<void(int client)> answer);
    ~LoopbackConnectionServer();
    LoopbackConnectionServer(const LoopbackConnectionServer&) = delete;
    LoopbackConnectionServer& operator=(const LoopbackConnectionServer&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stopping_; }

private:
    void serve();
    // Whether a whole request head arrived (not when the connection closed or the server
    // stops first).
    bool readRequest(int client) const;

    std::function<void(int client)> answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> answers_; // only the accepting thread touches it
};

} // namespace tavrin::testing
