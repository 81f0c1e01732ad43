/*
 * Gives tests temporary folders, file helpers, child processes, processor load and an HTTP server
 * on the loopback address. The server has one accepting thread and a further thread for each
 * connection, which reads a single request, picks a route or the fallback, waits out the answer's
 * delay, sends it and closes. mutex_ guards the routes, the fallback, the recorded targets and the
 * connection list, and is released around network traffic, the fallback's own work and joins. The
 * server's end stops the accepting thread first, so that the connection list can no longer grow
 * while it is emptied.
 */
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <cstdint>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavrin::testing {

// mkdtemp writes the name it chose over the X's in place, so pattern holds the real path
// afterwards.
TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // With an error code, a folder that cannot be removed does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

// The permission bits with setuid, setgid and sticky, without the file type: a plain file's
// 0100644 gives 0644. A path that cannot be read gives 0, the same as a file with no permissions
// at all. Symbolic links are followed.
unsigned fileMode(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

namespace {

// The null-terminated array that exec-style calls expect. The pointers lead into the given
// strings, so those must outlive the result and stay unchanged while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

// Blocks until the program ends and keeps its two output streams apart. No environment means the
// child inherits this process's own, while an empty list gives it an empty one. A program ended by
// a signal has exited false and status -1; one that could not be started leaves its reason in
// standardError.
ProcessOutcome runProcess(const std::vector<std::string>& arguments,
                          const std::optional<std::vector<std::string>>& environment,
                          const std::filesystem::path& workingDirectory)
{
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envp = environment.value_or(std::vector<std::string>{});
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envpPointers = pointers(envp);
    gchar* standardOutput = nullptr;
    gchar* standardError = nullptr;
    gint waitStatus = 0;
    GError* error = nullptr;
    ProcessOutcome outcome;
    if (g_spawn_sync(workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                     argvPointers.data(), environment ? envpPointers.data() : nullptr,
                     G_SPAWN_SEARCH_PATH, nullptr, nullptr, &standardOutput, &standardError,
                     &waitStatus, &error)) {
        outcome.exited = WIFEXITED(waitStatus);
        outcome.status = outcome.exited ? WEXITSTATUS(waitStatus) : -1;
    } else {
        outcome.standardError = error ? error->message : "could not start";
    }
    g_clear_error(&error);
    // Appended, not assigned, so that the message of a failed start set above survives.
    outcome.standardOutput += standardOutput ? standardOutput : "";
    outcome.standardError += standardError ? standardError : "";
    g_free(standardOutput);
    g_free(standardError);
    return outcome;
}

// Works on a copy, so this process's own environment stays as it is. "A=b=c" sets A to "b=c",
// since the first equals sign divides the two; "A=" sets it to an empty text, and a plain "A"
// removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes)
{
    gchar** environment = g_get_environ();
    for (const std::string& change : changes) {
        const auto equals = change.find('=');
        if (equals == std::string::npos) {
            environment = g_environ_unsetenv(environment, change.c_str());
        } else {
            environment = g_environ_setenv(environment, change.substr(0, equals).c_str(),
                                           change.substr(equals + 1).c_str(), TRUE);
        }
    }
    std::vector<std::string> result;
    for (gchar** entry = environment; entry && *entry; ++entry) {
        result.emplace_back(*entry);
    }
    g_strfreev(environment);
    return result;
}

// Runs a program to its end with standard output and standard error in one pipe, so the collected
// text keeps the order in which they were written. Returns the exit status, or -1 when there is
// nothing to run, the pipe or fork fails, or a signal ended the child. A program that cannot be
// executed gives 127, from the child's own _exit.
int runProgram(const std::vector<std::string>& arguments, std::string* output,
               const std::map<std::string, std::string>& extraEnvironment)
{
    if (arguments.empty()) {
        return -1;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls are allowed, and WebKit and the test servers run threads.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // An inherited entry gives way to an extra one of the same name; otherwise the child would
        // get the name twice and could read the old value.
        if (!extraEnvironment.contains(text.substr(0, text.find('=')))) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : extraEnvironment) {
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The pipe is drained before waitpid: a child with more output than the pipe holds would block
    // in its write, and waiting for it first would hang both. The read reaches its end once each
    // copy of the write end is closed, which is why the parent has just closed its own.
    std::string collected;
    char chunk[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], chunk, sizeof chunk)) != 0) {
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        collected.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) {
        *output = std::move(collected);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BusyCores::BusyCores()
{
    // hardware_concurrency may return 0 when the number is unknown, so at least two threads spin.
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
        threads_.emplace_back([this] {
            std::uint64_t spin = 0;
            while (!stop_.load(std::memory_order_relaxed)) {
                spin = spin + 1;
                // Makes the counter count as used, so the optimiser cannot drop the work from the
                // loop.
                asm volatile("" : "+r"(spin));
            }
        });
    }
}

BusyCores::~BusyCores()
{
    // Must come before the joins, as the threads spin until they see it.
    stop_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// Runs the current test again in a child process with its own X server and session bus. The parent
// gets true and has its result already, so the calling test should return; the child finds the
// marker in its environment, gets false and goes on with the test's body. Without the marker the
// child would start a child of its own, and so on.
bool ranOnOwnDisplay()
{
    static constexpr const char* marker = "TAVRIN_TEST_OWN_DISPLAY";
    if (std::getenv(marker)) {
        return false;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Resolved here, because in the programs started below /proc/self/exe would name those
    // programs instead of this test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string output;
    const int status = runProgram({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                   "dbus-run-session", "--", self, "--gtest_filter=" + name},
                                  &output, {{marker, "1"}});
    // A filter that matched nothing would pass too: the child must have run the test.
    if (status != 0 || output.find("[       OK ] " + name) == std::string::npos) {
        ADD_FAILURE() << "on a display of its own, " << name << " ended with status " << status
                      << ":\n"
                      << output;
    }
    return true;
}

// The accepting thread and one thread per connection. A connection's thread reads the
// server's routes and records its request, so the server's end cuts off every connection
// still open (an idle keep-alive socket of a web process, an answer still waiting out its
// delay) and joins its thread before the members go.
struct LocalHTTPServer::Thread {
    struct Connection {
        int client = -1; // -1 once its thread has closed it
        // Set by the connection's thread as its last step, under mutex_; serve() then knows it can
        // join the thread without a long wait.
        bool finished = false;
        std::thread thread;
    };
    std::thread thread;
    std::condition_variable stopped; // wakes the answers waiting out their delay
    bool stopping = false;           // under the server's mutex_, as are the connections
    // A list, because each thread keeps a reference to its own entry: adding others or splicing
    // entries into another list leaves that reference valid.
    std::list<Thread::Connection> connections;
};

namespace {

std::string statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::string lowered(std::string text)
{
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Reads one request. False means that no complete head arrived: the client closed, or sent nothing
// for five seconds while the head was awaited. A body that ends before its announced length still
// counts as a request, with the part that came.
bool readRequest(int client, LocalHTTPServer::Request& request)
{
    std::string buffer;
    char chunk[4096];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        pollfd descriptor{client, POLLIN, 0};
        if (::poll(&descriptor, 1, 5000) <= 0) {
            return false;
        }
        const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
        if (count <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(count));
        // The whole buffer is searched each time, since the blank line that ends the head can be
        // split between two reads.
        headerEnd = buffer.find("\r\n\r\n");
    }
    std::istringstream head(buffer.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        // For a value that is empty or all spaces the search returns npos, and the erase then
        // clears it.
        value.erase(0, value.find_first_not_of(' '));
        // Names are stored in lower case, so "Content-Length" and "content-length" are found
        // alike. A repeated header keeps its last value.
        request.headers[lowered(line.substr(0, colon))] = value;
    }
    // The last read may have run past the head, so the body starts with what is already in the
    // buffer; 4 is the length of the blank line's "\r\n\r\n".
    request.body = buffer.substr(headerEnd + 4);
    const auto length = request.headers.find("content-length");
    const std::size_t expected = length == request.headers.end() ? 0 : std::stoul(length->second);
    while (request.body.size() < expected) {
        const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
        if (count <= 0) {
            break;
        }
        request.body.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
}

// send may take just a part of the bytes, hence the loop. A client that has gone ends it quietly:
// MSG_NOSIGNAL turns the SIGPIPE that would kill the test program into an error return.
void sendAll(int client, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

} // namespace

LocalHTTPServer::LocalHTTPServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so servers running side by side do not collide;
    // getsockname below reads back which it was.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(wakePipe_) != 0) {
        throw std::runtime_error("test server: pipe failed");
    }
    // The accepting thread uses thread_, the listener and the pipe, so it starts once all of them
    // are set.
    thread_ = std::make_unique<Thread>();
    thread_->thread = std::thread([this] { serve(); });
}

LocalHTTPServer::~LocalHTTPServer()
{
    const char stop = 'x';
    // The byte is not read by serve(); it just makes the pipe readable, which ends a poll that has
    // no time limit.
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &stop, 1);
    if (thread_ && thread_->thread.joinable()) {
        thread_->thread.join();
    }
    // No connection is accepted any more: cut off those still open, so that a thread
    // waiting for its request or sending its answer ends now, then wait for them all.
    std::list<Thread::Connection> connections;
    if (thread_) {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a delayed answer cannot check the flag, miss the change and then
        // sleep through the notification.
        thread_->stopping = true;
        for (Thread::Connection& connection : thread_->connections) {
            if (connection.client >= 0) {
                ::shutdown(connection.client, SHUT_RDWR);
            }
        }
        // Moved out so that the joins below run without the lock, which each thread needs in order
        // to finish. Splicing does not move the entries themselves, so the threads' references
        // hold.
        connections.splice(connections.end(), thread_->connections);
    }
    if (thread_) {
        thread_->stopped.notify_all();
    }
    for (Thread::Connection& connection : connections) {
        connection.thread.join();
    }
    ::close(listener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

// The path is matched without a query, so "/a" also answers "/a?x=1". A second call for the same
// path replaces its response for later requests.
void LocalHTTPServer::route(const std::string& path, Response response)
{
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

void LocalHTTPServer::fallback(Handler handler)
{
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::string LocalHTTPServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

// A copy, since connection threads may add to the list at any moment. Targets keep their query and
// stand in the order in which the threads recorded them.
std::vector<std::string> LocalHTTPServer::requestedTargets() const
{
    std::lock_guard lock(mutex_);
    return requested_;
}

// Queries are cut off before comparing: "/a" and "/a?x=1" both count for "/a", while a path given
// here with a query matches nothing.
std::size_t LocalHTTPServer::timesRequested(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requested_.begin(), requested_.end(), [&](const std::string& target) {
            return target.substr(0, target.find('?')) == path;
        }));
}

bool LocalHTTPServer::wasRequested(const std::string& path) const
{
    return timesRequested(path) > 0;
}

// Waits for a connection or the wake-up byte, and hands each connection to a thread of its own.
void LocalHTTPServer::serve()
{
    while (true) {
        pollfd descriptors[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Looked at before the listener, so a stop wins over a connection that is waiting at the
        // same moment.
        if (descriptors[1].revents != 0) {
            return;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Each connection is served on its own thread so a delayed answer does not hold
        // the others back (pages load several resources at once). Threads that ended are
        // joined here, so a long test does not keep one per request it made.
        std::list<Thread::Connection> ended;
        std::unique_lock lock(mutex_);
        for (auto it = thread_->connections.begin(); it != thread_->connections.end();) {
            // Taken before the splice, after which the iterator belongs to the other list and
            // would lead the loop there.
            const auto next = std::next(it);
            if (it->finished) {
                ended.splice(ended.end(), thread_->connections, it);
            }
            it = next;
        }
        // The entry and its thread are set while the lock is held. The new thread needs that lock
        // to mark itself finished, so a finished entry has its thread in place to be joined.
        Thread::Connection& connection = thread_->connections.emplace_back();
        connection.client = client;
        connection.thread = std::thread([this, &connection, client] {
            Request request;
            if (readRequest(client, request)) {
                Response response;
                bool found = false;
                bool stopping = false;
                {
                    std::lock_guard lock(mutex_);
                    // A request that arrives once the server is ending is not recorded
                    // or answered: its test has moved on.
                    stopping = thread_->stopping;
                    if (!stopping) {
                        // Recorded before the answer is sent, so a test whose page has its answer
                        // also finds the request in the list.
                        requested_.push_back(request.target);
                        const auto it = routes_.find(request.target.substr(0, request.target.find('?')));
                        if (it != routes_.end()) {
                            // Copied, so the test can change the route while this answer is
                            // delayed or being sent.
                            response = it->second;
                            found = true;
                        }
                    }
                }
                if (!stopping && !found) {
                    Handler handler;
                    {
                        std::lock_guard lock(mutex_);
                        // Copied under the lock and called without it: a fallback may then use the
                        // server's own methods, which take the lock, and a slow one does not hold
                        // up other connections.
                        handler = fallback_;
                    }
                    if (handler) {
                        response = handler(request);
                    } else {
                        response = Response{404, "text/plain", "not found"};
                    }
                }
                if (!stopping && response.delaySeconds > 0) {
                    std::unique_lock lock(mutex_);
                    // wait_for returns the condition's value: false once the delay has passed, so
                    // the answer goes out, or true when the server is ending, so it is dropped.
                    // The wait releases the lock meanwhile.
                    stopping = thread_->stopped.wait_for(lock, std::chrono::duration<double>(response.delaySeconds),
                                                         [&] { return thread_->stopping; });
                }
                if (!stopping) {
                    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + statusText(response.status) +
                                       "\r\nContent-Type: " + response.contentType +
                                       "\r\nContent-Length: " + std::to_string(response.body.size()) +
                                       "\r\nConnection: close\r\nCache-Control: no-store\r\n";
                    for (const auto& [name, value] : response.headers) {
                        head += name + ": " + value + "\r\n";
                    }
                    // A HEAD request gets the same head as a GET, with the body's length, but not
                    // the body.
                    sendAll(client, head + "\r\n" + (request.method == "HEAD" ? std::string() : response.body));
                }
            }
            // Closed under the lock, so the server's end never shuts down a number that
            // another part of the test has since been given.
            std::lock_guard closing(mutex_);
            ::shutdown(client, SHUT_WR);
            ::close(client);
            connection.client = -1;
            connection.finished = true;
        });
        // Joined outside the lock: an ended thread may still be taking it to leave.
        lock.unlock();
        for (Thread::Connection& done : ended) {
            done.thread.join();
        }
    }
}

} // namespace tavrin::testing
