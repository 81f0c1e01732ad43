// tavrin-agent: sends one request to a running Tavrin and prints the answer.
//
//   tavrin-agent [options] METHOD [key=value ...]
//   tavrin-agent [options] --raw < request.json
//
// By default it talks to the Unix socket ($TAVRIN_AGENT_SOCKET, else agent.sock in the
// application folder) with the token from $TAVRIN_AGENT_TOKEN, else from agent.token.
// Exit status: 0 when the answer says "ok": true, 1 for any other answer, 2 when no
// answer came (usage, connection or time-out).

#include "Application/Agent/BrowserAgentEnvelope.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/AppPaths.hpp"
#include "Support/JSON.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace tavrin;

namespace {

// The program runs in one pass: main reads the options, builds the request text, picks an
// endpoint, makes a single exchange and turns the answer into the exit status. The parsing and
// lookup helpers return an empty optional when they have nothing usable, which leaves main to
// choose the fallback or the error message. Errors go to standard error through fail, so standard
// output carries just the answer or the requested help.
constexpr const char* usage = R"(usage: tavrin-agent [options] METHOD [key=value ...]
       tavrin-agent [options] --raw < request.json

options:
  --socket PATH     the Unix socket (default: $TAVRIN_AGENT_SOCKET, else agent.sock
                    in the application folder)
  --tcp             use TCP at $TAVRIN_AGENT_HOST:$TAVRIN_AGENT_PORT
                    (default 127.0.0.1:17654)
  --host HOST       TCP host (implies --tcp)
  --port PORT       TCP port (implies --tcp)
  --token TOKEN     the launch token (default: $TAVRIN_AGENT_TOKEN, else agent.token)
  --id ID           the request id (default: 1)
  --timeout SECONDS how long to wait for the answer (default: 30)
  --raw             send standard input as the request, unchanged
)";

// An empty variable counts as unset, so TAVRIN_AGENT_PORT="" still gives port 17654.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] != '\0') {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> tokenFromFile()
{
    const auto folder = AppPaths::applicationFolder();
    if (!folder) {
        return std::nullopt;
    }
    return BrowserAgentTokenFile::read(*folder / "agent.token");
}

// Without an application folder the result is a relative path, resolved against the current
// directory.
std::string defaultSocketPath()
{
    if (auto path = environment("TAVRIN_AGENT_SOCKET")) {
        return *path;
    }
    const auto folder = AppPaths::applicationFolder();
    return folder ? (*folder / "agent.sock").string() : "agent.sock";
}

std::optional<std::uint16_t> parsePort(const std::string& text)
{
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        // Comparing used with the length rejects trailing text: "80x" stops at 2 of 3 characters.
        // stoul accepts a minus sign and wraps, so "-1" becomes a huge value that the upper bound
        // turns away.
        if (used == text.size() && value > 0 && value <= 65535) {
            return static_cast<std::uint16_t>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// At most a day, so that the milliseconds always fit.
std::optional<double> parseSeconds(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // stod also reads "inf" and "nan", hence the isfinite test. "1.5" passes, while "5s" fails
        // because just one of its two characters is used.
        if (used == text.size() && std::isfinite(value) && value > 0 && value <= 86400) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// This returns the status instead of exiting, so main must return its result to stop.
int fail(const std::string& message)
{
    std::cerr << "tavrin-agent: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> socketPath;
    bool useTCP = false;
    std::string host = environment("TAVRIN_AGENT_HOST").value_or("127.0.0.1");
    std::string portText = environment("TAVRIN_AGENT_PORT").value_or("17654");
    std::optional<std::string> token;
    std::string id = "1";
    double timeoutSeconds = 30;
    bool raw = false;
    std::vector<std::string> positional;

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Taking a value advances the loop's own index, so the value isn't read again as an
        // argument. It is taken as it stands: "--id --raw" sets the id to "--raw". The reference
        // argument stays bound to the option name, which the comparisons below rely on.
        const auto value = [&]() -> std::optional<std::string> {
            if (index + 1 < arguments.size()) {
                return arguments[++index];
            }
            return std::nullopt;
        };
        std::optional<std::string> given;
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return 0;
        } else if (argument == "--tcp") {
            useTCP = true;
        } else if (argument == "--raw") {
            raw = true;
        } else if (argument == "--socket" || argument == "--host" || argument == "--port" ||
                   argument == "--token" || argument == "--id" || argument == "--timeout") {
            given = value();
            if (!given) {
                return fail(argument + " needs a value\n" + usage);
            }
            if (argument == "--socket") {
                socketPath = *given;
            } else if (argument == "--host") {
                host = *given;
                useTCP = true;
            } else if (argument == "--port") {
                portText = *given;
                useTCP = true;
            } else if (argument == "--token") {
                token = *given;
            } else if (argument == "--id") {
                id = *given;
            } else {
                const auto seconds = parseSeconds(*given);
                if (!seconds) {
                    return fail("--timeout needs a positive number of seconds");
                }
                timeoutSeconds = *seconds;
            }
        } else if (argument.starts_with("--")) {
            return fail("unknown option " + argument + "\n" + usage);
        } else {
            // Text with a single dash, such as "-x", also lands here, apart from -h. The first
            // entry becomes the method and the rest become parameters.
            positional.push_back(argument);
        }
    }

    std::string request;
    if (raw) {
        // Reads to end of input, keeping whitespace. Positional arguments, --id and every token
        // source are ignored in this mode, so the input must already hold whatever the request
        // needs.
        request.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        if (positional.empty()) {
            return fail(std::string("no method given\n") + usage);
        }
        BrowserAgentRequest message;
        message.id = id;
        message.method = positional.front();
        for (std::size_t index = 1; index < positional.size(); ++index) {
            const std::string& pair = positional[index];
            // The split is at the first equals sign, so "q=a=b" gives key "q" and value "a=b".
            const auto equals = pair.find('=');
            if (equals == std::string::npos) {
                return fail("parameter \"" + pair + "\" is not key=value");
            }
            message.params[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        // An explicit --token wins even when empty, whereas an empty environment variable falls
        // through to the file. If the file gives nothing either, the request is still sent, with
        // no token set.
        message.token = token ? token : environment("TAVRIN_AGENT_TOKEN");
        if (!message.token) {
            message.token = tokenFromFile();
        }
        try {
            request = toJSON(message).dump();
        } catch (const Json::exception&) {
            return fail("the method, parameters, id and token must be UTF-8 text");
        }
    }

    BrowserAgentClient::Endpoint endpoint;
    // TCP wins over --socket in whichever order they were given. The port is checked just here, so
    // a bad TAVRIN_AGENT_PORT doesn't disturb a Unix socket call.
    if (useTCP) {
        const auto port = parsePort(portText);
        if (!port) {
            return fail("invalid port " + portText);
        }
        endpoint = BrowserAgentClient::TCP{host, *port};
    } else {
        endpoint = BrowserAgentClient::UnixSocket{socketPath.value_or(defaultSocketPath())};
    }

    std::string answer;
    try {
        const auto timeout =
            std::chrono::milliseconds(std::max(1LL, std::llround(timeoutSeconds * 1000)));
        answer = BrowserAgentClient::exchange(endpoint, request, timeout);
    } catch (const BrowserAgentClient::ConnectionError& error) {
        return fail(error.description());
    }
    if (answer.empty()) {
        return fail("the browser closed the connection without answering");
    }
    // Printed before parsing, so an answer that isn't valid JSON is still shown, with status 1.
    std::cout << answer << "\n";
    try {
        const Json response = json::parse(answer);
        // The object test comes first because value() needs an object. A missing "ok" counts as
        // false and gives 1.
        return response.is_object() && response.value("ok", false) == true ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}
