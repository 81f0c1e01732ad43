#include "Application/Agent/BrowserAgentServer.hpp"

#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/JSON.hpp"
#include "Support/MainQueue.hpp"
#include "Support/StartTrace.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>

namespace tavrin {

namespace {

using SteadyClock = agentsocket::Clock;

// The agent endpoint is the only part of the browser that logs.
void logLine(const std::string& text)
{
    g_log("Tavrin", G_LOG_LEVEL_MESSAGE, "%s", text.c_str());
}

// Compares without an early exit, so the time taken does not tell how much of a guessed
// token was right. Only the length (public: every token is 36 characters) can show.
bool constantTimeEquals(std::string_view candidate, std::string_view expected)
{
    if (candidate.size() != expected.size()) {
        return false;
    }
    volatile unsigned char difference = 0;
    for (std::size_t index = 0; index < candidate.size(); ++index) {
        difference = difference | static_cast<unsigned char>(candidate[index] ^ expected[index]);
    }
    return difference == 0;
}

// The launch token is the only secret between TCP clients (any local user can connect) and
// the browser, so it is drawn from the kernel's cryptographic source. GLib's UUIDs come
// from GRand, which GLib says must not be used for secrets.
bool fillFromKernelRandom(std::array<std::uint8_t, 16>& bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::ifstream device("/dev/urandom", std::ios::binary);
            return device.read(reinterpret_cast<char*>(bytes.data()), bytes.size()).good();
        }
        filled += static_cast<std::size_t>(count);
    }
    return true;
}

std::string newLaunchToken()
{
    std::array<std::uint8_t, 16> bytes{};
    if (!fillFromKernelRandom(bytes)) {
        return UUID().uuidString();
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID::fromBytes(bytes).uuidString();
}

void closeDescriptor(int fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

// MARK: - Listener

// One client connection, from accept to close. Its phase says what the listener waits for
// on it; `deadline` is when that wait ends.
struct BrowserAgentListener::Connection {
    enum class Phase { reading, waiting, writing, draining, closed };

    int fd = -1;
    std::uint64_t serial = 0;
    Phase phase = Phase::reading;
    std::string input;
    std::string output;
    std::size_t sent = 0;
    bool drainsAfterAnswer = false;
    std::optional<std::string> requestID;
    // While waiting: the way the handler's answer reaches the client.
    std::shared_ptr<Reply> reply;
    SteadyClock::time_point readDeadline;
    SteadyClock::time_point deadline;
};

// One waiting request's way back to its client. The answer is written by whichever side
// claims it first: the handler's completion (with the answer) or the listener (with
// "timeout", or when it stops). The completion writes on a descriptor of its own, a
// duplicate of the connection's, so that the listener closing the connection can never
// leave it writing to a number the process has since given to another file; a claim
// keeps the two from both answering.
struct BrowserAgentListener::Reply {
    int fd = -1;
    std::atomic<bool> claimed = false;

    ~Reply() { closeDescriptor(fd); }

    // The listener's claim; the duplicate is no longer needed once it has it.
    bool claimForListener()
    {
        if (claimed.exchange(true)) {
            return false;
        }
        closeDescriptor(std::exchange(fd, -1));
        return true;
    }
};

// What a completion did with its answer: all of it sent (the client's side ended), part
// of it (the rest is for the listener to send), or nothing because the client has gone.
struct BrowserAgentListener::Posted {
    std::uint64_t serial = 0;
    std::string output;
    std::size_t sent = 0;
    bool finished = false;
};

// Where completions leave answers for the listener's thread, from whatever thread the main
// loop calls them on, and the descriptor that wakes the listener for them (and for stop()).
// Completions keep it alive: one that runs after the listener is gone posts into nothing.
struct BrowserAgentListener::Mailbox {
    std::mutex mutex;
    std::vector<Posted> answers;
    int wakeFD = -1;

    // Answers not yet encoded, for the encoder threads. An answer can be megabytes of
    // page text: encoding it on the thread that answers would stop the browser's main
    // thread (drawing, every other agent) for as long, and writing it on the listener's
    // thread would hold up every other connection.
    struct Unencoded {
        std::uint64_t serial = 0;
        std::shared_ptr<Reply> reply;
        BrowserAgentResponse response;
    };
    std::mutex encoderMutex;
    std::condition_variable encoderWork;
    std::deque<Unencoded> unencoded;
    // Started as answers come, up to the limit, and kept until the listener stops: each
    // answer waiting has a thread of its own, so a small one never waits for big ones to
    // be encoded.
    std::vector<std::thread> encoders;
    std::size_t idleEncoders = 0;
    bool encodersStopping = false;

    ~Mailbox() { closeDescriptor(wakeFD); }

    void encodeLater(Unencoded answer)
    {
        {
            std::lock_guard lock(encoderMutex);
            if (encodersStopping) {
                return; // the listener has stopped: nobody is waiting for it
            }
            unencoded.push_back(std::move(answer));
            if (idleEncoders < unencoded.size() && encoders.size() < maximumEncoders) {
                // Joined by stopEncoders(), which the listener calls before it lets go of
                // the mailbox.
                encoders.emplace_back([this] { encodeAnswers(); });
            }
        }
        encoderWork.notify_one();
    }

    void stopEncoders()
    {
        std::vector<std::thread> stopping;
        {
            std::lock_guard lock(encoderMutex);
            encodersStopping = true;
            unencoded.clear();
            stopping.swap(encoders);
        }
        encoderWork.notify_all();
        for (auto& encoder : stopping) {
            encoder.join();
        }
    }

    // One encoder thread: takes answers in the order they were given until the listener
    // stops.
    void encodeAnswers()
    {
        while (true) {
            Unencoded answer;
            {
                std::unique_lock lock(encoderMutex);
                ++idleEncoders;
                encoderWork.wait(lock, [this] { return encodersStopping || !unencoded.empty(); });
                --idleEncoders;
                if (encodersStopping) {
                    return;
                }
                answer = std::move(unencoded.front());
                unencoded.pop_front();
            }
            post(encodeAndSend(answer));
        }
    }

    static Posted encodeAndSend(Unencoded& answer);

    void post(Posted posted)
    {
        {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(posted));
        }
        wake();
    }

    void wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFD, &one, sizeof one);
    }
};

BrowserAgentListener::Posted BrowserAgentListener::Mailbox::encodeAndSend(Unencoded& answer)
{
    Posted posted{.serial = answer.serial, .output = encodeBrowserAgentResponse(answer.response)};
    answer.response = {};
    Reply& reply = *answer.reply;
    // Written here, as far as the socket's buffer takes it, the answer reaches the client
    // without waiting for the listener's thread to wake.
    if (reply.fd >= 0) {
        while (posted.sent < posted.output.size()) {
            const ssize_t count =
                ::send(reply.fd, posted.output.data() + posted.sent,
                       posted.output.size() - posted.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count >= 0) {
                posted.sent += static_cast<std::size_t>(count);
            } else if (errno != EINTR) {
                // A full buffer leaves the rest to the listener; a client that has gone
                // leaves nothing to do.
                posted.finished = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
        }
        if (posted.sent == posted.output.size()) {
            ::shutdown(reply.fd, SHUT_WR);
            posted.finished = true;
        }
        closeDescriptor(std::exchange(reply.fd, -1));
    }
    if (posted.finished) {
        std::string().swap(posted.output);
    }
    return posted;
}

BrowserAgentListener::BrowserAgentListener(Timing timing) : timing_(timing) {}

BrowserAgentListener::~BrowserAgentListener()
{
    stop();
}

bool BrowserAgentListener::start()
{
    if (hasStarted_) {
        return listening_.load();
    }
    hasStarted_ = true;
    listenFD_ = openListeningSocket();
    if (listenFD_ < 0) {
        return false;
    }
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mailbox_->wakeFD < 0) {
        mailbox_.reset();
        closeDescriptor(std::exchange(listenFD_, -1));
        return false;
    }
    listening_ = true;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void BrowserAgentListener::stop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        mailbox_->wake();
        thread_.join();
        mailbox_->stopEncoders();
    }
    for (const auto& connection : connections_) {
        if (connection->reply) {
            connection->reply->claimForListener();
        }
        closeDescriptor(connection->fd);
    }
    connections_.clear();
    closeDescriptor(std::exchange(listenFD_, -1));
    listening_ = false;
}

void BrowserAgentListener::serve()
{
    std::vector<pollfd> watched;
    std::vector<Connection*> watchedConnections;
    while (!stopping_) {
        watched.clear();
        watchedConnections.clear();
        watched.push_back({mailbox_->wakeFD, POLLIN, 0});
        // At the limit a new client still gets in when an unfinished request can make
        // room for it.
        const bool accepts = connections_.size() < maximumConnections ||
                             std::any_of(connections_.begin(), connections_.end(),
                                         [](const auto& connection) {
                                             return connection->phase ==
                                                    Connection::Phase::reading;
                                         });
        watched.push_back({accepts ? listenFD_ : -1, POLLIN, 0});
        auto earliest = SteadyClock::time_point::max();
        for (const auto& connection : connections_) {
            earliest = std::min(earliest, connection->deadline);
            short events = 0;
            switch (connection->phase) {
            case Connection::Phase::reading:
            case Connection::Phase::draining:
                events = POLLIN;
                break;
            case Connection::Phase::writing:
                events = POLLOUT;
                break;
            case Connection::Phase::waiting:
            case Connection::Phase::closed:
                // A waiting client has closed its sending side: its socket reads as ready
                // for good, so only the deadline and the answer move it on.
                continue;
            }
            watched.push_back({connection->fd, events, 0});
            watchedConnections.push_back(connection.get());
        }

        int timeout = -1;
        if (earliest != SteadyClock::time_point::max()) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                earliest - SteadyClock::now());
            timeout = static_cast<int>(std::clamp<long long>(remaining.count(), 0, 60'000));
        }
        const int count = ::poll(watched.data(), watched.size(), timeout);
        if (count < 0 && errno != EINTR) {
            // Nothing the listener did can cause this; pause rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (stopping_) {
            return;
        }
        if (count > 0) {
            if (watched[0].revents & POLLIN) {
                std::uint64_t ignored = 0;
                [[maybe_unused]] const auto taken = ::read(mailbox_->wakeFD, &ignored, sizeof ignored);
                collectAnswers();
            }
            for (std::size_t index = 0; index < watchedConnections.size(); ++index) {
                Connection& connection = *watchedConnections[index];
                if (watched[index + 2].revents == 0) {
                    continue;
                }
                // Errors and hang-ups count as ready: the next read or write reports them.
                switch (connection.phase) {
                case Connection::Phase::reading:
                    receive(connection);
                    break;
                case Connection::Phase::writing:
                    send(connection);
                    break;
                case Connection::Phase::draining:
                    drain(connection);
                    break;
                case Connection::Phase::waiting:
                case Connection::Phase::closed:
                    break;
                }
            }
            if (watched[1].revents & POLLIN) {
                acceptPending();
            }
        }
        expire(SteadyClock::now());
        std::erase_if(connections_, [](const auto& connection) {
            return connection->phase == Connection::Phase::closed;
        });
    }
}

BrowserAgentListener::Connection* BrowserAgentListener::longestReading() const
{
    Connection* oldest = nullptr;
    for (const auto& connection : connections_) {
        if (connection->phase == Connection::Phase::reading &&
            (!oldest || connection->serial < oldest->serial)) {
            oldest = connection.get();
        }
    }
    return oldest;
}

void BrowserAgentListener::acceptPending()
{
    // A bounded batch per turn: a flood of newcomers must not keep the listener from the
    // answers and deadlines of the connections it holds.
    for (int batch = 0; batch < maximumAcceptsPerTurn; ++batch) {
        std::erase_if(connections_, [](const auto& connection) {
            return connection->phase == Connection::Phase::closed;
        });
        const bool full = connections_.size() >= maximumConnections;
        if (full && !longestReading()) {
            return; // every place holds a whole request: newcomers wait in the backlog
        }
        const int client = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // Nothing more pending, or a transient failure: the next readiness retries. Out
            // of descriptors the connection stays pending and the socket stays readable,
            // so pause instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                agentsocket::waitFor(mailbox_->wakeFD, POLLIN,
                                     SteadyClock::now() + std::chrono::milliseconds(100));
            }
            return;
        }
        if (full) {
            // Nobody can be asked for a token before the whole request is in, so a crowd
            // of connections that send part of a request (or nothing) and then sit would
            // hold every place until their deadlines. The one that has been reading
            // longest gives its place up instead: a real client sends its request at once,
            // and a newcomer always gets in.
            close(*longestReading());
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = client;
        connection->serial = nextSerial_++;
        const auto now = SteadyClock::now();
        connection->readDeadline = now + timing_.read;
        connection->deadline = std::min(now + timing_.firstByte, connection->readDeadline);
        Connection& added = *connection;
        connections_.push_back(std::move(connection));
        // A client usually has written its whole request by the time it is accepted.
        receive(added);
    }
}

void BrowserAgentListener::receive(Connection& connection)
{
    char buffer[65536];
    while (true) {
        const ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            if (connection.input.empty()) {
                // Started in time: the request may take the whole read deadline.
                connection.deadline = connection.readDeadline;
            }
            connection.input.append(buffer, static_cast<std::size_t>(count));
            if (connection.input.size() > maximumRequestBytes) {
                connection.input.clear();
                startAnswer(connection,
                            BrowserAgentResponse::failure(std::nullopt, "payload_too_large",
                                                          "Agent request payload is too large."),
                            true);
                return;
            }
            continue;
        }
        if (count == 0) {
            dispatch(connection);
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // A client that breaks off its request loses the connection, unanswered.
            close(connection);
        }
        return;
    }
}

void BrowserAgentListener::dispatch(Connection& connection)
{
    if (connection.input.empty()) {
        close(connection);
        return;
    }
    std::optional<BrowserAgentRequest> request;
    try {
        request = browserAgentRequestFromJSON(json::parse(connection.input));
    } catch (const std::exception&) {
    }
    std::string().swap(connection.input);
    if (!request) {
        startAnswer(connection,
                    BrowserAgentResponse::failure(std::nullopt, "invalid_json",
                                                  "Invalid request JSON."),
                    false);
        return;
    }
    connection.phase = Connection::Phase::waiting;
    connection.requestID = request->id;
    // A request that waits by design has its wait on top of the usual time: its own
    // answer at the wait's end then always comes before the listener's.
    connection.deadline =
        SteadyClock::now() + timing_.answer +
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(BrowserAgentService::waitingSeconds(*request)));
    if (!onRequest) {
        return; // answered "timeout" at the deadline
    }
    auto reply = std::make_shared<Reply>();
    reply->fd = ::fcntl(connection.fd, F_DUPFD_CLOEXEC, 0);
    connection.reply = reply;
    onRequest(std::move(*request), [mailbox = mailbox_, serial = connection.serial,
                                    reply = std::move(reply)](BrowserAgentResponse response) {
        if (reply->claimed.exchange(true)) {
            return; // answered already
        }
        mailbox->encodeLater({.serial = serial, .reply = reply, .response = std::move(response)});
    });
    // A handler that answered at once (a refusal) is written without another turn.
    collectAnswers();
}

void BrowserAgentListener::collectAnswers()
{
    std::vector<Posted> answers;
    {
        std::lock_guard lock(mailbox_->mutex);
        answers.swap(mailbox_->answers);
    }
    for (auto& posted : answers) {
        // An answer for a connection that timed out, was answered before or has gone is
        // dropped.
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [serial = posted.serial](const auto& connection) {
                                            return connection->serial == serial;
                                        });
        if (found == connections_.end() || (*found)->phase != Connection::Phase::waiting) {
            continue;
        }
        Connection& connection = **found;
        connection.reply.reset();
        if (posted.finished) {
            close(connection);
            continue;
        }
        connection.output = std::move(posted.output);
        connection.sent = posted.sent;
        connection.drainsAfterAnswer = false;
        connection.phase = Connection::Phase::writing;
        connection.deadline = SteadyClock::now() + timing_.write;
        send(connection);
    }
}

void BrowserAgentListener::startAnswer(Connection& connection, const BrowserAgentResponse& response,
                                       bool drainInput)
{
    connection.output = encodeBrowserAgentResponse(response);
    connection.sent = 0;
    connection.drainsAfterAnswer = drainInput;
    connection.phase = Connection::Phase::writing;
    connection.deadline = SteadyClock::now() + timing_.write;
    send(connection);
}

void BrowserAgentListener::send(Connection& connection)
{
    while (connection.sent < connection.output.size()) {
        const ssize_t count =
            ::send(connection.fd, connection.output.data() + connection.sent,
                   connection.output.size() - connection.sent, MSG_NOSIGNAL);
        if (count >= 0) {
            connection.sent += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            close(connection); // the client has gone; nothing else is disturbed
        }
        return;
    }
    std::string().swap(connection.output);
    if (!connection.drainsAfterAnswer) {
        close(connection);
        return;
    }
    // Closing with unread input makes the kernel reset the connection, which can throw
    // away the answer before the client reads it: take the rest of the request first.
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Connection::Phase::draining;
    connection.deadline = connection.readDeadline;
    drain(connection);
}

void BrowserAgentListener::drain(Connection& connection)
{
    char buffer[65536];
    while (true) {
        const ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (count > 0 || (count < 0 && errno == EINTR)) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        close(connection);
        return;
    }
}

void BrowserAgentListener::expire(SteadyClock::time_point now)
{
    for (const auto& connection : connections_) {
        if (connection->phase == Connection::Phase::closed || connection->deadline > now) {
            continue;
        }
        if (connection->phase == Connection::Phase::waiting) {
            if (connection->reply && !connection->reply->claimForListener()) {
                // The handler's answer is being written and is on its way here.
                connection->deadline = now + timing_.write;
                continue;
            }
            // The handler's later answer finds the connection answered and is dropped.
            connection->reply.reset();
            startAnswer(*connection,
                        BrowserAgentResponse::failure(connection->requestID, "timeout",
                                                      "Agent request timed out."),
                        false);
        } else {
            // A request that never finished, an answer the client does not take, or the
            // rest of a refused request: the connection ends unanswered (or as it is).
            close(*connection);
        }
    }
}

void BrowserAgentListener::close(Connection& connection)
{
    closeDescriptor(std::exchange(connection.fd, -1));
    connection.phase = Connection::Phase::closed;
    connection.deadline = SteadyClock::time_point::max();
}

// MARK: - Unix-domain listener

BrowserAgentSocketServer::BrowserAgentSocketServer(std::string socketPath, Timing timing)
    : BrowserAgentListener(timing), socketPath_(std::move(socketPath))
{
}

BrowserAgentSocketServer::~BrowserAgentSocketServer()
{
    stop();
}

bool BrowserAgentSocketServer::isAnsweredOn(const std::string& path)
{
    auto address = UnixSocketAddress::make(path);
    if (!address) {
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return false;
    }
    const int result = ::connect(probe, address->address(), address->length());
    // A full backlog (EAGAIN) still means someone is listening.
    const bool answered = result == 0 || errno == EAGAIN;
    ::close(probe);
    return answered;
}

int BrowserAgentSocketServer::openListeningSocket()
{
    const auto bindFailed = [this](int error) {
        logLine("Tavrin agent bind/listen failed at " + socketPath_ +
                ": errno=" + std::to_string(error));
    };

    auto address = UnixSocketAddress::make(socketPath_);
    if (!address) {
        bindFailed(errno);
        return -1;
    }
    // A socket file left by an earlier run is replaced; one that a running instance still
    // answers on is not ours to take.
    if (isAnsweredOn(socketPath_)) {
        foundLiveInstance_ = true;
        bindFailed(EADDRINUSE);
        return -1;
    }
    ::unlink(address->addressPath().c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        logLine("Tavrin agent socket() failed: " + std::to_string(errno));
        return -1;
    }
    if (::bind(fd, address->address(), address->length()) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        bindFailed(error);
        return -1;
    }
    ::chmod(address->addressPath().c_str(), 0600);
    logLine("Tavrin agent listening at " + socketPath_);
    return fd;
}

// MARK: - TCP listener

BrowserAgentTCPServer::BrowserAgentTCPServer(std::uint16_t port, Timing timing)
    : BrowserAgentListener(timing), port_(port)
{
}

BrowserAgentTCPServer::~BrowserAgentTCPServer()
{
    stop();
}

int BrowserAgentTCPServer::openListeningSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        logLine("Tavrin agent TCP socket() failed: " + std::to_string(errno));
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        logLine("Tavrin agent TCP bind/listen failed at 127.0.0.1:" + std::to_string(port_) +
                ": errno=" + std::to_string(error));
        return -1;
    }
    logLine("Tavrin agent TCP listening at 127.0.0.1:" + std::to_string(port_));
    return fd;
}

// MARK: - Registry

BrowserAgentRegistry& BrowserAgentRegistry::shared()
{
    // Never destroyed: the listeners serve until the process exits.
    static BrowserAgentRegistry* const instance = [] {
        // Without a data folder the agent files go where the command-line client looks
        // next: this user's private temporary folder.
        auto folder = AppPaths::applicationFolder();
        const bool temporary = !folder;
        if (!folder) {
            folder = AppPaths::temporaryFolder();
        }
        auto* registry = new BrowserAgentRegistry(
            folder ? *folder : std::filesystem::temp_directory_path() / "Tavrin");
        registry->usesTemporaryFolder_ = temporary;
        return registry;
    }();
    return *instance;
}

BrowserAgentRegistry::BrowserAgentRegistry(const std::filesystem::path& folder,
                                           std::uint16_t tcpPort,
                                           BrowserAgentListener::Timing timing)
    : socketPath_((folder / "agent.sock").string()), token_(newLaunchToken()),
      tokenPath_((folder / "agent.token").string()), tcpPort_(tcpPort),
      lockPath_((folder / "agent.lock").string()),
      server_(socketPath_, timing), tcpServer_(tcpPort, timing),
      lifetime_(std::make_shared<BrowserAgentRegistry*>(this))
{
    // The folder holds the token and the socket: a folder that others may use is refused
    // (the socket then stays off; TCP and the in-memory token still serve).
    isFolderUsable_ = AppPaths::prepareOwnerOnlyFolder(folder);

    const auto handler = [this](BrowserAgentRequest request, Completion completion) {
        handleRequest(std::move(request), std::move(completion));
    };
    server_.onRequest = handler;
    tcpServer_.onRequest = handler;
}

BrowserAgentRegistry::~BrowserAgentRegistry()
{
    tokenRetry_.cancel();
    // No listener may call the handler once the registry starts going away.
    tcpServer_.stop();
    server_.stop();
    lifetime_.reset();
    closeDescriptor(std::exchange(lockFD_, -1)); // the next instance may take the endpoint
}

void BrowserAgentRegistry::start()
{
    if (hasStarted_) {
        return;
    }
    hasStarted_ = true;

    bool ownsSocket = false;
    if (!isFolderUsable_) {
        logLine("Tavrin agent bind/listen failed at " + socketPath_ +
                ": errno=" + std::to_string(EACCES));
    } else {
        if (!takeEndpointLock()) {
            logLine("Tavrin agent bind/listen failed at " + socketPath_ +
                    ": errno=" + std::to_string(EADDRINUSE));
            return; // another instance is starting or running its endpoint
        }
        ownsSocket = server_.start();
        if (!ownsSocket && server_.foundLiveInstance()) {
            return; // another running browser owns the endpoint, TCP port and token file
        }
    }
    if (ownsSocket) {
        ownsSocket_ = true;
        writeTokenFile();
    }
    tcpServer_.start();
}

void BrowserAgentRegistry::removeFilesOfThisRun()
{
    tokenRetry_.cancel();
    tcpServer_.stop();
    server_.stop();
    // The token first: it is what lets a local program drive the browser.
    if (hasWrittenTokenFile_) {
        ::unlink(tokenPath_.c_str());
        hasWrittenTokenFile_ = false;
    }
    if (ownsSocket_) {
        ::unlink(socketPath_.c_str());
        ownsSocket_ = false;
    }
    if (lockFD_ >= 0) {
        // Removed while still held, so that no instance starting now takes a lock file
        // that is about to go.
        ::unlink(lockPath_.c_str());
        closeDescriptor(std::exchange(lockFD_, -1));
    }
}

bool BrowserAgentRegistry::takeEndpointLock()
{
    // Without the lock two instances starting together could both find no one answering,
    // and then each unlink the other's socket and bind: the socket and TCP would be
    // answered by different processes, with the token file of only one of them.
    lockFD_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFD_ < 0) {
        // The folder is ours alone; a lock file that cannot be opened there leaves the
        // live-instance check as the only guard, as before there was a lock.
        return true;
    }
    while (::flock(lockFD_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const bool heldElsewhere = errno == EWOULDBLOCK;
        closeDescriptor(std::exchange(lockFD_, -1));
        return !heldElsewhere;
    }
    return true;
}

void BrowserAgentRegistry::writeTokenFile()
{
    try {
        if (tokenFileWriter_) {
            tokenFileWriter_(tokenPath_, token_);
        } else {
            AtomicFile::write(tokenPath_, token_, 0600);
        }
        hasWrittenTokenFile_ = true;
        tokenFileProblem_.reset();
        tokenRetryWait_ = tokenRetryDelay;
        return;
    } catch (const std::exception& error) {
        // Terminals still receive the token through their environment. Logged once for a
        // stretch of failures, not at every try.
        if (!tokenFileProblem_) {
            logLine("Tavrin agent token could not be written at " + tokenPath_ + ": " +
                    error.what());
        }
        tokenFileProblem_ = error.what();
    }
    // An earlier run's token left in the file would send every program that reads it to
    // this endpoint with a token it refuses: it goes (a removal needs no room), so that
    // they find none and say so, until this run's is written.
    if (::unlink(tokenPath_.c_str()) != 0 && errno != ENOENT) {
        // Nothing to read that is not this run's is what matters; a file that cannot go is
        // emptied instead.
        if (const int fd = ::open(tokenPath_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            fd >= 0) {
            ::close(fd);
        }
    }
    scheduleTokenFileWrite();
}

void BrowserAgentRegistry::scheduleTokenFileWrite()
{
    if (tokenRetry_.isPending()) {
        return;
    }
    const double wait = tokenRetryWait_;
    tokenRetryWait_ = std::min(tokenRetryWait_ * 2, tokenRetryLongestDelay);
    tokenRetry_ = MainQueue::after(wait, [lifetime = std::weak_ptr(lifetime_)] {
        if (const auto registry = lifetime.lock(); registry && *registry) {
            BrowserAgentRegistry& self = **registry;
            // A run that already cleaned up its files writes none again.
            if (self.ownsSocket_ && !self.hasWrittenTokenFile_) {
                self.writeTokenFile();
            }
        }
    });
}

void BrowserAgentRegistry::registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window)
{
    start();
    if (!window) {
        return;
    }
    const UUID id = window->windowID();
    // Windows that went without a word.
    std::erase_if(windows_, [](const auto& entry) { return entry.second.expired(); });
    for (auto& [entryID, entry] : windows_) {
        if (entryID == id) {
            entry = window;
            return;
        }
    }
    windows_.emplace_back(id, window);
}

void BrowserAgentRegistry::forgetWindow(const UUID& windowID)
{
    std::erase_if(windows_, [&](const auto& entry) {
        return entry.first == windowID && entry.second.expired();
    });
}

void BrowserAgentRegistry::highlight(const std::string& ref, const std::optional<UUID>& tabID)
{
    if (!tabID) {
        return;
    }
    const auto reference = service_.reference(ref, *tabID);
    if (!reference) {
        return;
    }
    for (const auto& window : liveWindows()) {
        for (const auto& group : window->agentWindowState().groups) {
            for (const auto& tab : group.tabs) {
                if (tab.id != *tabID) {
                    continue;
                }
                if (const auto engine = window->controller(tab)) {
                    engine->evaluateAgentJavaScript(
                        BrowserAgentService::highlightScript(
                            {reference->selector, reference->elementKey}),
                        [](Result<std::string>) {});
                }
                return;
            }
        }
    }
}

BrowserAgentWindows BrowserAgentRegistry::liveWindows()
{
    BrowserAgentWindows live;
    std::erase_if(windows_, [&](const auto& entry) {
        if (auto window = entry.second.lock()) {
            live.push_back(std::move(window));
            return false;
        }
        return true;
    });
    // The window the user was in last comes first: "active" and every method that acts
    // on the first window then act where the user is. Never-focused windows (serial 0)
    // follow in registration order.
    std::stable_sort(live.begin(), live.end(), [](const auto& left, const auto& right) {
        return left->agentFocusSerial() > right->agentFocusSerial();
    });
    return live;
}

void BrowserAgentRegistry::handleRequest(BrowserAgentRequest request, Completion completion)
{
    MainQueue::async([lifetime = std::weak_ptr(lifetime_), request = std::move(request),
                      completion = std::move(completion)]() mutable {
        const auto registry = lifetime.lock();
        if (!registry) {
            completion(BrowserAgentResponse::failure(request.id, "agent_unavailable",
                                                     "Tavrin agent is unavailable."));
            return;
        }
        (*registry)->accept(std::move(request), completion);
    });
}

void BrowserAgentRegistry::accept(BrowserAgentRequest request, const Completion& completion)
{
    if (!isValidToken(request.token)) {
        completion(BrowserAgentResponse::failure(request.id, "invalid_token",
                                                 "Missing or invalid Tavrin agent token."));
        return;
    }
    if (startTrace::isOn()) {
        startTrace::mark("agent request " + request.method);
        const std::string method = request.method;
        service_.handle(request, liveWindows(), socketPath_,
                        [method, completion](BrowserAgentResponse response) {
                            startTrace::mark("agent answer " + method);
                            completion(std::move(response));
                        });
        return;
    }
    service_.handle(request, liveWindows(), socketPath_, completion);
}

bool BrowserAgentRegistry::isValidToken(const std::optional<std::string>& candidate) const
{
    if (!candidate || candidate->empty()) {
        return false;
    }
    if (constantTimeEquals(*candidate, token_)) {
        return true;
    }
    // The file counts only once this launch has written it into its own folder: a folder
    // that is not ours alone (the shared temporary folder, a link elsewhere) may hold a
    // file someone else wrote, and a file this launch could not replace holds the token of
    // an earlier run. After that, the file may hold the token of a later launch that took
    // over the endpoint.
    if (!hasWrittenTokenFile_) {
        return false;
    }
    const auto fileToken = BrowserAgentTokenFile::read(tokenPath_);
    return fileToken && constantTimeEquals(*candidate, *fileToken);
}

} // namespace tavrin
