#pragma once

// The byte level of the agent protocol, shared by the browser's listeners and by clients
// (the command-line client, tests, benchmarks): socket addresses, reads and writes bounded
// by a deadline, and a client that sends one request and reads one answer.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

// The address of a Unix-domain socket. A path too long for the address field is reached
// through the descriptor of its parent folder ("/proc/self/fd/<n>/<name>"), so neither a
// listener nor a client ever changes the process's working directory to reach it.
class UnixSocketAddress {
public:
    // Nothing (with errno set) when even the short form does not fit or the parent folder
    // cannot be opened.
    static std::optional<UnixSocketAddress> make(const std::string& path);

    UnixSocketAddress(UnixSocketAddress&& other) noexcept;
    UnixSocketAddress& operator=(UnixSocketAddress&& other) noexcept;
    UnixSocketAddress(const UnixSocketAddress&) = delete;
    UnixSocketAddress& operator=(const UnixSocketAddress&) = delete;
    ~UnixSocketAddress();

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t length() const { return length_; }
    // The text placed in the address field (the path itself, or its short form).
    std::string addressPath() const { return address_.sun_path; }

private:
    UnixSocketAddress() = default;
    sockaddr_un address_{};
    socklen_t length_ = 0;
    int folderFD_ = -1; // kept open while the short form is in use
};

namespace agentsocket {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

enum class WaitResult { ready, timedOut, woken, failed };

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), the deadline passes or
// `wakeFD` (when not -1) becomes readable.
WaitResult waitFor(int fd, short events, Deadline deadline, int wakeFD = -1);

enum class ReadOutcome { endOfInput, limitExceeded, timedOut, woken, failed };

// Appends what `fd` delivers until the peer closes its sending side, more than `limit`
// bytes have arrived, the deadline passes or `wakeFD` fires. `fd` must be non-blocking.
ReadOutcome receiveAll(int fd, std::string& into, std::size_t limit, Deadline deadline,
                       int wakeFD = -1);

// Writes every byte, looping over short writes, without raising SIGPIPE when the peer has
// gone. True when everything was written before the deadline. `fd` must be non-blocking.
bool sendAll(int fd, std::string_view bytes, Deadline deadline, int wakeFD = -1);

} // namespace agentsocket

// The token file ("agent.token") that the browser writes beside its socket for clients
// that were not handed the token. Read by the browser (a client may hold the token of a
// later launch) and by clients.
struct BrowserAgentTokenFile {
    // A token is 36 characters; the cap leaves room for spaces and line ends.
    static constexpr std::size_t maximumBytes = 4096;

    // The trimmed token, or nothing when there is none: the file must be a regular file
    // itself (a link, a FIFO or a device reads as absent, and nothing waits), of at most
    // maximumBytes, holding UTF-8 text.
    static std::optional<std::string> read(const std::filesystem::path& path);
};

// One request, one answer: connects, writes the request, closes its sending side and reads
// until the browser closes the connection.
class BrowserAgentClient {
public:
    struct UnixSocket {
        std::string path;
    };
    struct TCP {
        std::string host = "127.0.0.1";
        std::uint16_t port = 17654;
    };
    using Endpoint = std::variant<UnixSocket, TCP>;

    class ConnectionError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };
    // Nothing could be connected to: no request has been sent, so another endpoint may
    // be tried.
    class UnreachableError : public ConnectionError {
    public:
        using ConnectionError::ConnectionError;
    };

    // The answer's bytes (empty when the browser closed without answering). Throws
    // UnreachableError when the endpoint cannot be reached, and ConnectionError when the
    // exchange fails or takes longer than `timeout`.
    static std::string exchange(const Endpoint& endpoint, std::string_view request,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
};

} // namespace tavrin
