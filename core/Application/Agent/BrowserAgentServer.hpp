#pragma once

// The local agent endpoint: the process-wide registry (launch token, token file, weakly
// held windows, the dispatcher) and its two listeners, a Unix-domain socket and TCP on the
// loopback address. A client connects, writes one JSON request, closes its sending side
// and reads one JSON answer; every request is checked and dispatched on the main thread.

#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Agent/BrowserAgentWindowModel.hpp"
#include "Support/MainQueue.hpp"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {

// One listener: its own thread accepts connections and serves all of them at once, each
// with its own deadlines, so a slow or silent client holds up nobody else. A request read
// whole is decoded and handed to `onRequest` (complete requests in the order they arrived);
// the answer comes back through the completion whenever the main thread has it. The
// completion only hands it on: one of the listener's encoder threads encodes it and writes
// it to the client at once, on a duplicate of the connection's descriptor, and ends the
// client's side of the exchange; whatever does not fit in the socket's buffer the listener
// writes on. Either way the listener then closes the connection. A method that answers
// later (a wait) therefore keeps only its own connection open, and an answer of any size
// costs the thread that gives it nothing but the hand-over.
class BrowserAgentListener {
public:
    using Completion = std::function<void(BrowserAgentResponse)>;
    using RequestHandler = std::function<void(BrowserAgentRequest, Completion)>;

    struct Timing {
        // The wait for the main thread's answer; a request that waits by design gets its
        // wait on top (BrowserAgentService::waitingSeconds).
        std::chrono::milliseconds answer = std::chrono::seconds(10);
        // A client that has sent nothing by then loses the connection: it would only tie
        // up a descriptor.
        std::chrono::milliseconds firstByte = std::chrono::seconds(1);
        // The whole request must have arrived (sending side closed) within this time. A
        // client writes its request at once; a connection that sits on part of one only
        // holds a place.
        std::chrono::milliseconds read = std::chrono::seconds(3);
        // The whole answer must have been taken by the client within this time.
        std::chrono::milliseconds write = std::chrono::seconds(10);
    };

    static constexpr std::size_t maximumRequestBytes = 1'048'576;
    // Connections wait here while the listener is at its limit of open connections: a
    // burst of clients queues instead of being refused.
    static constexpr int backlog = SOMAXCONN;
    // Open connections served at once. At the limit a newcomer takes the place of the
    // connection that has been sending its request longest; only when every place holds a
    // whole request do newcomers wait in the backlog.
    static constexpr std::size_t maximumConnections = 256;
    static constexpr int maximumAcceptsPerTurn = 64;
    // Threads that encode answers and write their start, one per answer waiting for it:
    // megabyte-long answers at once then never hold up a small one.
    static constexpr std::size_t maximumEncoders = 32;

    virtual ~BrowserAgentListener();
    BrowserAgentListener(const BrowserAgentListener&) = delete;
    BrowserAgentListener& operator=(const BrowserAgentListener&) = delete;

    // Called on the listener's thread; must return at once. The completion may be called
    // from any thread, at any time; only its first call counts.
    RequestHandler onRequest;

    // Makes, binds and listens on the socket on the calling thread (so the endpoint is
    // reachable when this returns), then serves on the listener's own thread. A failure is
    // logged and leaves the listener off for good. Later calls do nothing.
    bool start();
    // Stops serving and closes the listening socket; exchanges in progress are abandoned.
    void stop();
    bool isListening() const { return listening_.load(); }

protected:
    explicit BrowserAgentListener(Timing timing);
    // A bound, listening descriptor, or -1 after logging why there is none.
    virtual int openListeningSocket() = 0;

private:
    struct Connection;
    struct Mailbox;
    struct Reply;
    struct Posted;

    void serve();
    void acceptPending();
    Connection* longestReading() const;
    void receive(Connection& connection);
    void dispatch(Connection& connection);
    void startAnswer(Connection& connection, const BrowserAgentResponse& response,
                     bool drainInput);
    void send(Connection& connection);
    void drain(Connection& connection);
    void collectAnswers();
    void expire(std::chrono::steady_clock::time_point now);
    void close(Connection& connection);

    Timing timing_;
    int listenFD_ = -1;
    bool hasStarted_ = false;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stopping_{false};
    std::shared_ptr<Mailbox> mailbox_;
    // Touched only by the listener's thread (and by stop() once it has ended).
    std::vector<std::unique_ptr<Connection>> connections_;
    std::uint64_t nextSerial_ = 1;
    std::thread thread_;
};

// The Unix-domain listener ("agent.sock", mode 0600).
class BrowserAgentSocketServer final : public BrowserAgentListener {
public:
    explicit BrowserAgentSocketServer(std::string socketPath, Timing timing = {});
    ~BrowserAgentSocketServer() override;

    const std::string& socketPath() const { return socketPath_; }
    // True after start() found another running instance answering on the path; the
    // listener then leaves that instance's socket alone and stays off.
    bool foundLiveInstance() const { return foundLiveInstance_; }

    // Whether something accepts connections on the Unix socket at `path`.
    static bool isAnsweredOn(const std::string& path);

protected:
    int openListeningSocket() override;

private:
    std::string socketPath_;
    bool foundLiveInstance_ = false;
};

// The TCP listener on 127.0.0.1.
class BrowserAgentTCPServer final : public BrowserAgentListener {
public:
    explicit BrowserAgentTCPServer(std::uint16_t port, Timing timing = {});
    ~BrowserAgentTCPServer() override;

    std::uint16_t port() const { return port_; }

protected:
    int openListeningSocket() override;

private:
    std::uint16_t port_;
};

// The process-wide agent endpoint. Everything except handleRequest() runs on the main
// thread; windows are held weakly, forgotten when they go and pruned at every look-up.
class BrowserAgentRegistry {
public:
    using Completion = BrowserAgentListener::Completion;

    static constexpr std::uint16_t defaultTCPPort = 17654;

    // The instance of the running browser, over the application folder; created on first
    // use (from any thread) and never destroyed.
    static BrowserAgentRegistry& shared();

    // An endpoint over `folder` (created with mode 0700 when missing) and a TCP port.
    explicit BrowserAgentRegistry(const std::filesystem::path& folder,
                                  std::uint16_t tcpPort = defaultTCPPort,
                                  BrowserAgentListener::Timing timing = {});
    ~BrowserAgentRegistry();
    BrowserAgentRegistry(const BrowserAgentRegistry&) = delete;
    BrowserAgentRegistry& operator=(const BrowserAgentRegistry&) = delete;

    const std::string& socketPath() const { return socketPath_; }
    const std::string& token() const { return token_; }
    const std::string& tokenPath() const { return tokenPath_; }
    const std::string& tcpHost() const { return tcpHost_; }
    std::uint16_t tcpPort() const { return tcpPort_; }
    bool hasStarted() const { return hasStarted_; }

    // Puts the token into its file whole; throws when it cannot. The default writes
    // atomically with mode 0600.
    using TokenFileWriter = std::function<void(const std::string& file, const std::string& token)>;
    // How the token file is written; set before start().
    void writeTokenFileWith(TokenFileWriter writer) { tokenFileWriter_ = std::move(writer); }
    // Why this run's token is not in its file (a full disk, say); none once it is, or when
    // it was never to be written. Meanwhile no earlier run's token is left there for a
    // program to read, and the write is tried again: after tokenRetryDelay, doubling up to
    // tokenRetryLongestDelay while it keeps failing.
    const std::optional<std::string>& tokenFileProblem() const { return tokenFileProblem_; }
    static constexpr double tokenRetryDelay = 1.0;
    static constexpr double tokenRetryLongestDelay = 16.0;

    // Starts both listeners once: the socket first; the token file is written only once
    // this instance owns the socket; then TCP. Instances starting together are put in
    // line by an exclusive lock on "agent.lock" in the folder, taken before anything else
    // and held for the registry's life (the process's, for the shared one): when another
    // instance holds it, or answers on the socket, both listeners stay off. Later calls do
    // nothing.
    void start();
    // For the end of a run whose folder is a temporary one: stops both listeners, then
    // removes what this instance made there, the token file first (the one secret), then
    // the socket and the lock file.
    void removeFilesOfThisRun();
    // Whether the shared instance's folder is the temporary one, because no application
    // folder could be used: nothing of it is kept after the run.
    bool usesTemporaryFolder() const { return usesTemporaryFolder_; }
    // Starts the endpoint when needed, then keeps the window under its current id,
    // replacing any entry under that id. ("register" is a C++ keyword.)
    void registerWindow(const std::shared_ptr<BrowserAgentWindowModel>& window);
    // A window's model has gone: its entry goes at once (a look-up would drop it only
    // when an agent asks, and the entry keeps the model's storage until then). An entry
    // under the same id whose window still lives stays.
    void forgetWindow(const UUID& windowID);
    // Drops the entries of windows that are gone and returns the others: the most
    // recently focused first, then the never-focused ones in registration order.
    BrowserAgentWindows liveWindows();

    // Scrolls the element that the tab's reference `ref` names into the middle of the view
    // and outlines it. No tab, an unknown reference, a tab in no live window or an element
    // that left the page: nothing happens, and nothing is reported.
    void highlight(const std::string& ref, const std::optional<UUID>& tabID);
    // Forwards to the service.
    void invalidateDOMReferences(const UUID& tabID) { service_.invalidateDOMReferences(tabID); }
    void forgetTab(const UUID& tabID) { service_.forgetTab(tabID); }

    BrowserAgentService& service() { return service_; }
    const BrowserAgentSocketServer& server() const { return server_; }
    const BrowserAgentTCPServer& tcpServer() const { return tcpServer_; }

    // The handler both listeners call, from their own threads: moves to the main thread,
    // refuses the request when the registry is gone or the token is wrong, and otherwise
    // dispatches it. The completion is called exactly once, on the main thread.
    void handleRequest(BrowserAgentRequest request, Completion completion);

private:
    bool isValidToken(const std::optional<std::string>& candidate) const;
    bool takeEndpointLock();
    void writeTokenFile();
    void scheduleTokenFileWrite();
    void accept(BrowserAgentRequest request, const Completion& completion);

    std::string socketPath_;
    std::string token_;
    std::string tokenPath_;
    std::string tcpHost_ = "127.0.0.1";
    std::uint16_t tcpPort_;
    std::string lockPath_;
    int lockFD_ = -1;
    bool isFolderUsable_ = false;
    bool hasWrittenTokenFile_ = false;
    TokenFileWriter tokenFileWriter_;
    std::optional<std::string> tokenFileProblem_;
    double tokenRetryWait_ = tokenRetryDelay;
    MainQueue::Timer tokenRetry_;
    bool usesTemporaryFolder_ = false;
    bool ownsSocket_ = false;
    std::vector<std::pair<UUID, std::weak_ptr<BrowserAgentWindowModel>>> windows_;
    BrowserAgentService service_;
    BrowserAgentSocketServer server_;
    BrowserAgentTCPServer tcpServer_;
    bool hasStarted_ = false;
    // Requests already on their way to the main thread hold this weakly: once the registry
    // is gone they are answered "agent_unavailable".
    std::shared_ptr<BrowserAgentRegistry*> lifetime_;
};

} // namespace tavrin
