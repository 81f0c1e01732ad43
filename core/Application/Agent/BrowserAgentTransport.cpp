/*
 * Carries one request and its answer over a stream socket, and reads a trimmed text token from a
 * file. An exchange fixes one deadline, connects by Unix path or TCP with a blocking connect, then
 * switches the socket to non-blocking so that the send and receive loops can run against that
 * deadline. Both loops try the system call first and fall back on one shared poll wait when the
 * socket would block. A Unix address may own a folder descriptor, so it has to stay alive until
 * the connect or bind that uses it is done.
 */
#include "Application/Agent/BrowserAgentTransport.hpp"

#include "Support/AtomicFile.hpp"

#include <fcntl.h>
#include <glib.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tavrin {

std::optional<UnixSocketAddress> UnixSocketAddress::make(const std::string& path)
{
    UnixSocketAddress result;
    result.address_.sun_family = AF_UNIX;
    constexpr std::size_t field = sizeof(result.address_.sun_path);

    std::string addressPath = path;
    // A path exactly as long as the field also takes the short form, because the terminating zero
    // needs a byte. With the 108-byte field of Linux, 107 characters is the longest path used
    // directly.
    if (path.size() >= field) {
        const std::filesystem::path full(path);
        const std::string folder = full.parent_path().string();
        const std::string name = full.filename().string();
        // O_PATH gives a handle that serves for path lookup without needing read permission on the
        // folder. The result owns it from here on, so the early returns below close it through the
        // destructor.
        result.folderFD_ =
            ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (result.folderFD_ < 0) {
            return std::nullopt;
        }
        // With descriptor 7 and the name "agent.sock" this gives "/proc/self/fd/7/agent.sock", 26
        // characters however deep the folder is. The number means something only while the
        // descriptor is open, and only in this process.
        addressPath = "/proc/self/fd/" + std::to_string(result.folderFD_) + "/" + name;
        if (addressPath.size() >= field) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
    }
    // The terminator is not copied: address_ starts zeroed and the checks above leave at least one
    // byte after the text. The length counts that byte, so 26 characters give 2 + 26 + 1 = 29 on
    // Linux.
    std::memcpy(result.address_.sun_path, addressPath.data(), addressPath.size());
    result.length_ =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + addressPath.size() + 1);
    return result;
}

// Takes over the folder descriptor and leaves -1 behind, so that it is closed once, by the last
// holder. The moved-from object keeps its text, but a short form in it no longer belongs to it and
// must not be used.
UnixSocketAddress::UnixSocketAddress(UnixSocketAddress&& other) noexcept
    : address_(other.address_), length_(other.length_),
      folderFD_(std::exchange(other.folderFD_, -1))
{
}

UnixSocketAddress& UnixSocketAddress::operator=(UnixSocketAddress&& other) noexcept
{
    if (this != &other) {
        if (folderFD_ >= 0) {
            ::close(folderFD_);
        }
        address_ = other.address_;
        length_ = other.length_;
        folderFD_ = std::exchange(other.folderFD_, -1);
    }
    return *this;
}

UnixSocketAddress::~UnixSocketAddress()
{
    if (folderFD_ >= 0) {
        ::close(folderFD_);
    }
}

namespace agentsocket {

WaitResult waitFor(int fd, short events, Deadline deadline, int wakeFD)
{
    while (true) {
        // Recomputed on each pass, so interrupted or capped polls never extend the deadline. The
        // cast drops fractions: with 0.4 ms left the count is 0 and the wait ends as timed out,
        // while 5.7 ms becomes 5 and polls for 6.
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            return WaitResult::timedOut;
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeFD, POLLIN, 0}};
        // Round up so that a wait of a fraction of a millisecond does not spin.
        const int timeout = static_cast<int>(std::min<long long>(remaining.count() + 1, 60'000));
        const int count = ::poll(fds, wakeFD >= 0 ? 2 : 1, timeout);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::failed;
        }
        // Tested before fd, so a wake-up wins when both are ready. Nothing is read from wakeFD: it
        // stays readable, and later waits also return woken until its owner drains it.
        if (wakeFD >= 0 && (fds[1].revents & POLLIN)) {
            return WaitResult::woken;
        }
        if (fds[0].revents != 0) {
            // Errors and hang-ups count as ready: the next read or write reports them.
            return WaitResult::ready;
        }
    }
}

ReadOutcome receiveAll(int fd, std::string& into, std::size_t limit, Deadline deadline, int wakeFD)
{
    char buffer[65536];
    while (true) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            // The size includes whatever the caller already had in the string. Exactly `limit`
            // bytes are accepted; on limitExceeded the string keeps the excess, which is less than
            // or equal to one buffer.
            if (into.size() > limit) {
                return ReadOutcome::limitExceeded;
            }
            continue;
        }
        if (count == 0) {
            return ReadOutcome::endOfInput;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return ReadOutcome::failed;
        }
        switch (waitFor(fd, POLLIN, deadline, wakeFD)) {
        case WaitResult::ready:
            // Leaves the switch, not the loop: the next recv collects the data or reports the
            // error that made poll return.
            break;
        case WaitResult::timedOut:
            return ReadOutcome::timedOut;
        case WaitResult::woken:
            return ReadOutcome::woken;
        case WaitResult::failed:
            return ReadOutcome::failed;
        }
    }
}

bool sendAll(int fd, std::string_view bytes, Deadline deadline, int wakeFD)
{
    while (!bytes.empty()) {
        const ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // A wake-up, a time-out and a failed poll all end the send alike, possibly with part of
        // the bytes already delivered.
        if (waitFor(fd, POLLOUT, deadline, wakeFD) != WaitResult::ready) {
            return false;
        }
    }
    return true;
}

} // namespace agentsocket

namespace {

// Closes the descriptor at the end of its scope, also when an exception passes through. Copying is
// disabled because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A blocking connect bounded by the send time-out (Linux applies it to connect), so a
// client waits for a busy listener's backlog instead of failing at once.
void connectWithTimeout(int fd, const sockaddr* address, socklen_t length,
                        std::chrono::milliseconds timeout)
{
    timeval limit{};
    // Splits the milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int result;
    do {
        result = ::connect(fd, address, length);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        throw BrowserAgentClient::UnreachableError(errnoText("Cannot connect to the Tavrin agent"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connectUnix(const BrowserAgentClient::UnixSocket& endpoint, std::chrono::milliseconds timeout)
{
    // Held in a local until the connect below has returned, since a short-form address resolves
    // through the descriptor it owns.
    auto address = UnixSocketAddress::make(endpoint.path);
    if (!address) {
        throw BrowserAgentClient::UnreachableError(
            errnoText("Cannot address the socket " + endpoint.path));
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw BrowserAgentClient::UnreachableError(errnoText("socket() failed"));
    }
    // No Descriptor owns the socket yet, so a failed connect has to close it here. The message is
    // built before the close, which could change errno.
    try {
        connectWithTimeout(fd, address->address(), address->length(), timeout);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

int connectTCP(const BrowserAgentClient::TCP& endpoint, std::chrono::milliseconds timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (const int status = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found)) {
        throw BrowserAgentClient::UnreachableError("Cannot resolve " + endpoint.host + ": " +
                                                  ::gai_strerror(status));
    }
    std::string lastError = "no address for " + endpoint.host;
    for (addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            lastError = errnoText("socket() failed");
            continue;
        }
        try {
            connectWithTimeout(fd, candidate->ai_addr, candidate->ai_addrlen, timeout);
            ::freeaddrinfo(found);
            return fd;
        } catch (const BrowserAgentClient::UnreachableError& error) {
            lastError = error.what();
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    throw BrowserAgentClient::UnreachableError(lastError);
}

} // namespace

std::string BrowserAgentClient::exchange(const Endpoint& endpoint, std::string_view request,
                                         std::chrono::milliseconds timeout)
{
    // Taken before connecting, so time spent there counts: after a 10 s connect, a 30 s timeout
    // leaves 20 s for sending and reading.
    const auto deadline = agentsocket::Clock::now() + timeout;
    const Descriptor connection(std::visit(
        [&](const auto& where) {
            using Where = std::decay_t<decltype(where)>;
            if constexpr (std::is_same_v<Where, UnixSocket>) {
                return connectUnix(where, timeout);
            } else {
                return connectTCP(where, timeout);
            }
        },
        endpoint));

    // A listener that refuses a request (too large) answers before it has read it all; the
    // answer is then waiting even though the rest of the request could not be sent.
    const bool sent = agentsocket::sendAll(connection.get(), request, deadline);
    // Saved at once because shutdown and the reads below can overwrite errno. It has meaning only
    // when sending failed. The shutdown then marks the end of the request for a peer that reads
    // until end of input.
    const int sendError = errno;
    ::shutdown(connection.get(), SHUT_WR);

    std::string answer;
    // The limit only keeps a misbehaving peer from filling memory.
    constexpr std::size_t answerLimit = 512 * 1024 * 1024;
    const auto outcome = agentsocket::receiveAll(connection.get(), answer, answerLimit, deadline);
    // A failed send is reported only when nothing came back. With some answer in hand, the outcome
    // of the read decides.
    if (!sent && answer.empty()) {
        errno = sendError;
        throw ConnectionError(errnoText("Cannot send the request"));
    }
    switch (outcome) {
    case agentsocket::ReadOutcome::endOfInput:
        return answer;
    case agentsocket::ReadOutcome::timedOut:
        throw ConnectionError("The Tavrin agent did not answer in time");
    case agentsocket::ReadOutcome::limitExceeded:
        throw ConnectionError("The Tavrin agent's answer is too large");
    // No wake descriptor is passed above, so woken does not occur here; it is listed to keep the
    // switch complete.
    case agentsocket::ReadOutcome::woken:
    case agentsocket::ReadOutcome::failed:
        break;
    }
    throw ConnectionError(errnoText("Cannot read the answer"));
}

// MARK: - Token file

std::optional<std::string> BrowserAgentTokenFile::read(const std::filesystem::path& path)
{
    const auto contents =
        AtomicFile::read(path, {.maximumBytes = maximumBytes, .followsLinks = false});
    // GLib's check and a plain trim keep the command-line client, which links this file
    // statically, free of ICU: a token is ASCII text.
    if (!contents ||
        !g_utf8_validate(contents->data(), static_cast<gssize>(contents->size()), nullptr)) {
        return std::nullopt;
    }
    const auto first = contents->find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    // For "  abc\n" first is 2 and the last kept index is 4, giving 4 - 2 + 1 = 3 characters. The
    // second search cannot miss, as the first one found a character. White space inside the text
    // is kept.
    return contents->substr(first, contents->find_last_not_of(" \t\r\n\v\f") - first + 1);
}

} // namespace tavrin
