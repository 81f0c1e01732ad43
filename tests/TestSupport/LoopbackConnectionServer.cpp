/*
 * One thread accepts connections and starts another for each, which reads the request head, runs
 * the answer and closes the socket. The stop flag ends the accepting loop, which then joins the
 * answer threads.
 */
#include "TestSupport/LoopbackConnectionServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tavrin::testing {

LoopbackConnectionServer::LoopbackConnectionServer(std::function<void(int client)> answer)
    : answer_(std::move(answer))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    // The port was left 0 for the bind, so the chosen one has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener at once.
    thread_ = std::thread([this] { serve(); });
}

LoopbackConnectionServer::~LoopbackConnectionServer()
{
    // Set before the join, or the accepting loop would never end. The listener is closed only once
    // no thread polls it.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void LoopbackConnectionServer::serve()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Waits at most 50 ms at a time, so a stop is noticed without a new connection.
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        answers_.emplace_back([this, client] {
            if (readRequest(client)) {
                answer_(client);
            }
            ::close(client);
        });
    }
    for (std::thread& answering : answers_) {
        answering.join();
    }
}

bool LoopbackConnectionServer::readRequest(int client) const
{
    std::string request;
    char buffer[4096];
    // Searches all the bytes so far, as the blank line ending the head may be split between two
    // reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0) {
            // Checked only when nothing arrived in time, so a silent connection cannot hold up the
            // stop.
            if (stopping_) {
                return false;
            }
            continue;
        }
        const auto count = ::read(client, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace tavrin::testing
