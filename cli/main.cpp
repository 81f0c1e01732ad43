// tavrin: the command-line client that agents in a terminal call. It sends one request to
// the running browser's agent endpoint (the Unix socket, else TCP on the loopback) and
// prints the answer; see helpText() for the words it takes.

#include "CommandLine.hpp"

#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/AppPaths.hpp"
#include "Support/UUID.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

using namespace tavrin;
using Json = nlohmann::json;

namespace {

// The browser answers within 10 s, and a request that waits by design (a "tab.wait" of up
// to 9.5 s) within that much longer: the client gives up only after both, so it always
// hears the browser's own answer.
constexpr auto deadline = std::chrono::seconds(25);
constexpr std::uint16_t defaultPort = 17654;

enum ExitStatus { done = 0, refused = 1, usage = 2, unavailable = 3 };

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] != '\0') {
        return std::string(value);
    }
    return std::nullopt;
}

// The launch token the browser wrote, read only from a regular file that no one but this
// user can read or write, in a folder of the same kind.
std::optional<std::string> tokenFromFile()
{
    const auto folder = AppPaths::existingApplicationFolder();
    if (!folder) {
        return std::nullopt;
    }
    const int fd = ::open((*folder / "agent.token").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::string contents;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 0077) == 0) {
        char buffer[256];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() < 4096) {
            contents.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    const auto first = contents.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    contents = contents.substr(first, contents.find_last_not_of(" \t\r\n") - first + 1);
    if (!g_utf8_validate(contents.data(), static_cast<gssize>(contents.size()), nullptr)) {
        return std::nullopt;
    }
    return contents;
}

// Computed only when no socket was named, and never creating or narrowing the folder.
std::optional<std::string> socketPath(const cli::Invocation& invocation)
{
    if (invocation.socketPath) {
        return invocation.socketPath;
    }
    if (auto path = environment("TAVRIN_AGENT_SOCKET")) {
        return path;
    }
    if (const auto folder = AppPaths::existingApplicationFolder()) {
        return (*folder / "agent.sock").string();
    }
    return std::nullopt;
}

BrowserAgentClient::TCP tcpEndpoint()
{
    BrowserAgentClient::TCP endpoint{environment("TAVRIN_AGENT_HOST").value_or("127.0.0.1"),
                                     defaultPort};
    if (const auto port = environment("TAVRIN_AGENT_PORT")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(port->c_str(), &end, 10);
        if (*end != '\0' || value == 0 || value > 65535 || !std::isdigit(port->front())) {
            throw cli::UsageError("TAVRIN_AGENT_PORT is not a port: " + *port);
        }
        endpoint.port = static_cast<std::uint16_t>(value);
    }
    return endpoint;
}

std::string pretty(const Json& value)
{
    // Objects are ordered maps: keys come out sorted at every level.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// What the client says when it could not get an answer of its own: with --json the same
// shape as a failed response, on standard output; otherwise one line on standard error, as
// a refusal is, so that `tavrin page text > notes.txt` never puts it in the file. --raw
// answers JSON whatever happens.
int failWithoutAnswer(const cli::Invocation& invocation, const std::string& code,
                      const std::string& message)
{
    if (invocation.json) {
        std::cout << pretty(Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}})
                  << "\n";
    } else if (invocation.raw) {
        std::cout << nlohmann::ordered_json{{"ok", false},
                                            {"error", {{"code", code}, {"message", message}}}}
                         .dump()
                  << "\n";
    } else {
        std::cerr << code << ": " << message << "\n";
    }
    return unavailable;
}

void printLine(const std::string& text)
{
    std::cout << text;
    if (!text.ends_with('\n')) {
        std::cout << '\n';
    }
}

// A success without --json: the text of text, html and reader results, the id of the tab
// an open made, else JSON.
void printResult(const Json& result)
{
    if (!result.is_object()) {
        std::cout << pretty(result) << "\n";
        return;
    }
    const std::string type = result.value("type", "");
    const Json& value = result.contains("value") ? result["value"] : result;
    if (type == "text" && value.is_string()) {
        printLine(value.get<std::string>());
    } else if (type == "html" && value.is_object() && value.value("html", Json()).is_string()) {
        printLine(value["html"].get<std::string>());
    } else if (type == "reader" && value.is_object() &&
               (value.value("markdown", Json()).is_string() ||
                value.value("text", Json()).is_string())) {
        printLine(value.value("markdown", Json()).is_string() ? value["markdown"].get<std::string>()
                                                              : value["text"].get<std::string>());
    } else if (type == "ok" && result.value("tabId", Json()).is_string()) {
        // What an agent needs of an open: the id that addresses the tab it opened, which
        // "active" does not while the person works in another ("tab=$(tavrin tab open ...)").
        printLine(result["tabId"].get<std::string>());
    } else {
        std::cout << pretty(value) << "\n";
    }
}

int run(const std::vector<std::string>& arguments)
{
    const cli::Invocation invocation =
        cli::parseCommandLine(arguments, [] { return std::filesystem::current_path(); });
    if (invocation.help) {
        std::cout << cli::helpText(invocation.helpFamily, invocation.helpVerb);
        return done;
    }

    std::optional<std::string> token;
    std::string request;
    if (invocation.raw) {
        request.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        token = environment("TAVRIN_AGENT_TOKEN");
        if (token && !g_utf8_validate(token->data(), static_cast<gssize>(token->size()), nullptr)) {
            throw cli::UsageError("TAVRIN_AGENT_TOKEN is not UTF-8 text");
        }
        if (!token) {
            token = tokenFromFile();
        }
        Json message{{"id", UUID().uuidString()},
                     {"method", invocation.method},
                     {"params", invocation.params}};
        if (token) {
            message["token"] = *token;
        }
        // A terminal of the browser names its window: "active" and new tabs then mean that
        // window, and a private window's agent stays inside it.
        if (const auto window = environment("TAVRIN_WINDOW_ID")) {
            if (!g_utf8_validate(window->data(), static_cast<gssize>(window->size()), nullptr)) {
                throw cli::UsageError("TAVRIN_WINDOW_ID is not UTF-8 text");
            }
            message["windowID"] = *window;
        }
        request = message.dump();
    }
    const BrowserAgentClient::TCP tcp = tcpEndpoint();

    // Socket first; TCP when nothing could be connected to there (an agent sandbox may
    // block Unix sockets). Once connected, the request may have run: no second try.
    const auto end = std::chrono::steady_clock::now() + deadline;
    const auto remaining = [&] {
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now()));
    };
    std::optional<std::string> answer;
    try {
        if (const auto path = socketPath(invocation)) {
            try {
                answer = BrowserAgentClient::exchange(BrowserAgentClient::UnixSocket{*path},
                                                      request, remaining());
            } catch (const BrowserAgentClient::UnreachableError&) {
            }
        }
        if (!answer) {
            answer = BrowserAgentClient::exchange(tcp, request, remaining());
        }
    } catch (const BrowserAgentClient::UnreachableError&) {
        return failWithoutAnswer(invocation, "not_running", "Tavrin is not running.");
    } catch (const BrowserAgentClient::ConnectionError& error) {
        std::cerr << "tavrin: " << error.description() << "\n";
        return refused;
    }

    if (!invocation.raw && !token) {
        // The browser is there, but without its token it answers nothing else.
        return failWithoutAnswer(invocation, "no_token",
                                 "No Tavrin agent token: TAVRIN_AGENT_TOKEN is not set and "
                                 "agent.token cannot be read.");
    }
    Json response;
    try {
        response = Json::parse(*answer);
    } catch (const Json::exception&) {
        if (invocation.raw) {
            printLine(*answer);
        }
        std::cerr << "tavrin: the browser's answer is not JSON\n";
        return refused;
    }
    const bool ok = response.is_object() && response.value("ok", Json()) == true;
    if (invocation.raw) {
        printLine(*answer);
    } else if (invocation.json) {
        std::cout << pretty(response) << "\n";
    } else if (ok) {
        printResult(response.value("result", Json::object()));
    }
    if (!ok && !invocation.raw) {
        Json error = response.is_object() ? response.value("error", Json::object()) : Json();
        if (!error.is_object()) {
            error = Json::object();
        }
        std::cerr << error.value("code", "error") << ": "
                  << error.value("message", "The browser refused the request.") << "\n";
    }
    return ok ? done : refused;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const cli::UsageError& error) {
        std::cerr << "tavrin: " << error.what()
                  << "\nRun \"tavrin --help\" for the families "
                     "and their verbs.\n";
        return usage;
    } catch (const std::exception& error) {
        std::cerr << "tavrin: " << error.what() << "\n";
        return refused;
    }
}
