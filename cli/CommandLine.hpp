#pragma once

// The words of `tavrin <family> <verb> [positional ...] [--flag value ...] [--json]` and
// the agent request they stand for: the method is family "." the verb in camelCase, each
// flag a parameter of the same camelCase name, and a few verbs take positional values.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::cli {

// A command line that cannot be turned into a request.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Invocation {
    bool help = false;
    std::optional<std::string> helpFamily; // `tavrin <family> --help`
    std::optional<std::string> helpVerb;   // `tavrin <family> <verb> --help`
    bool raw = false;                      // the request comes whole on standard input
    bool json = false;                     // print the whole response
    std::optional<std::string> socketPath; // --socket PATH
    std::string method;
    std::map<std::string, std::string> params;
};

// `workingDirectory` is asked only when a method needs it ("cwd", a relative
// screenshot path). Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& arguments,
                            const std::function<std::filesystem::path()>& workingDirectory);

// "user-agent" becomes "userAgent".
std::string camelCased(const std::string& words);

// The help text: every family with its verbs, one family's verbs with their flags, or one
// verb's.
std::string helpText(const std::optional<std::string>& family = std::nullopt,
                     const std::optional<std::string>& verb = std::nullopt);

} // namespace tavrin::cli
