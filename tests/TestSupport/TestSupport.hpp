#pragma once

// Helpers shared by every test program.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {

// A fresh folder under the system temp folder, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
unsigned fileMode(const std::filesystem::path& path); // permission bits only

// A program run to its end with its output captured.
struct ProcessOutcome {
    bool exited = false; // false when it could not start or died of a signal
    int status = -1;     // the exit status when it exited
    std::string standardOutput;
    std::string standardError;
};
// `environment` replaces the test's own when given ("NAME=value" entries); the program
// starts in `workingDirectory` when that is not empty.
ProcessOutcome runProcess(const std::vector<std::string>& arguments,
                          const std::optional<std::vector<std::string>>& environment = {},
                          const std::filesystem::path& workingDirectory = {});
// The test process's environment with `changes` applied: "NAME=value" sets, "NAME"
// alone removes.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);
// Runs a program (argv[0] looked up in PATH) to its end with `extraEnvironment` added to
// this process's; its exit status (-1 when it could not start or did not exit), with
// what it wrote to standard output and error in `output`.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::map<std::string, std::string>& extraEnvironment = {});

// Tests that move the pointer or press keys need a display and a session bus that no
// other test shares (the gui tests run side by side on one display). Called first in
// such a test: outside one, it runs the current test again in a child process under a
// new Xvfb display and session bus, reports the child's failures as this test's and
// returns true, and the test returns; inside the child it returns false and the test
// goes on.
bool ranOnOwnDisplay();

// Every core of the machine spinning while it lives, as on a loaded build machine: a test
// that must hold on one runs its steps beside it.
class BusyCores {
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port), one thread, one request per
// connection, for tests of code that fetches or loads pages.
class LocalHTTPServer {
public:
    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::string body;
        double delaySeconds = 0; // wait before answering
        std::map<std::string, std::string> headers;
    };
    struct Request {
        std::string method;
        std::string target;                         // path and query, as sent
        std::map<std::string, std::string> headers; // lower-case names
        std::string body;
    };
    using Handler = std::function<Response(const Request&)>;

    LocalHTTPServer();
    ~LocalHTTPServer();

    // A fixed answer for one path (without query); unknown paths answer 404.
    void route(const std::string& path, Response response);
    // A handler that sees every request (routes are tried first).
    void fallback(Handler handler);

    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery = "/") const;
    // Paths (targets) requested so far, in order.
    std::vector<std::string> requestedTargets() const;
    bool wasRequested(const std::string& path) const;          // compares without the query
    std::size_t timesRequested(const std::string& path) const; // likewise

private:
    void serve();
    int listener_ = -1;
    int port_ = 0;
    int wakePipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    Handler fallback_;
    std::vector<std::string> requested_;
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

} // namespace tavrin::testing
