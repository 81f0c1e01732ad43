#include "CommandLine.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace tavrin::cli {

namespace {

struct Family {
    std::string_view name;
    std::vector<std::string_view> verbs;
};

// The families and verbs the browser answers, in the order help lists them.
const std::vector<Family>& families()
{
    static const std::vector<Family> all{
        {"browser", {"capabilities", "state", "user-agent"}},
        {"tabs", {"list", "search"}},
        {"tab",
         {"active", "open", "navigate", "select", "close", "reload", "back", "forward", "wait"}},
        {"research", {"open", "open-many"}},
        {"link", {"open", "artifact"}},
        {"split", {"open", "focus", "resize"}},
        {"page",
         {"text", "html", "reader", "snapshot", "outline", "links", "observe", "inspect", "verify",
          "errors", "highlight", "screenshot", "replace-text", "annotate", "overlay"}},
        {"dom", {"query", "html", "click", "type"}},
        {"act", {"click", "fill", "type", "select", "press", "scroll"}},
        {"artifact", {"create", "update"}},
    };
    return all;
}

// A value that words after the verb fill. Help shows an optional one in brackets; a
// required one missing is refused before anything is sent.
struct Positional {
    std::string name;
    bool required = true;
};

// The parameters that words after the verb fill, in order.
const std::map<std::string, std::vector<Positional>, std::less<>>& positionalParameters()
{
    static const std::map<std::string, std::vector<Positional>, std::less<>> table{
        {"research.open", {{"url"}}},
        {"link.open", {{"url"}}},
        {"tab.open", {{"url"}}},
        {"tab.navigate", {{"url"}}},
        {"split.open", {{"url"}}},
        {"dom.query", {{"selector"}}},
        {"act.fill", {{"text"}}},
        {"act.type", {{"text"}}},
        {"act.select", {{"value"}}},
        {"act.press", {{"key"}}},
        {"artifact.update", {{"artifactId"}}},
        {"link.artifact", {{"artifactId"}}},
        // Without a query every tab is listed.
        {"tabs.search", {{"query", false}}},
        {"split.focus", {{"index"}}},
        {"split.resize", {{"index"}, {"ratio"}}},
    };
    return table;
}

// The flags each method takes beyond its positional values (which may be given as flags
// too), as parameter names; a flag the method does not read is refused, so a misspelt or
// invented one never passes for done.
const std::map<std::string, std::vector<std::string>, std::less<>>& methodFlags()
{
    using Flags = std::vector<std::string>;
    const auto with = [](Flags flags, const Flags& more) {
        flags.insert(flags.end(), more.begin(), more.end());
        return flags;
    };
    // What names an element: a selector, or a reference of a snapshot or listing.
    const Flags target{"selector", "ref", "nodeId", "snapshotId"};
    const Flags tab{"id"};
    const Flags element = with(tab, target);
    const Flags action = with(element, {"wait"});
    static const std::map<std::string, Flags, std::less<>> table{
        {"browser.capabilities", {}},
        {"browser.state", {}},
        {"browser.userAgent", tab},
        {"tabs.list", {}},
        {"tabs.search", {}},
        {"tab.active", {}},
        {"tab.open", {"id", "disposition", "group", "activate", "wait"}},
        {"tab.navigate", {"id", "wait"}},
        {"tab.select", tab},
        {"tab.close", tab},
        {"tab.reload", tab},
        {"tab.back", tab},
        {"tab.forward", tab},
        {"tab.wait", {"id", "state", "timeout"}},
        {"research.open", {"group", "activate", "wait"}},
        {"research.openMany", {"file", "group", "activate", "cwd"}},
        {"link.open", {"disposition"}},
        {"link.artifact", {}},
        {"split.open", {}},
        {"split.focus", {}},
        {"split.resize", {}},
        {"page.text", tab},
        {"page.html", {"id", "maxBytes"}},
        // "format" is advertised; every format answers the same.
        {"page.reader", {"id", "format"}},
        {"page.snapshot", {"id", "format"}},
        {"page.outline", tab},
        {"page.links", tab},
        {"page.observe", tab},
        {"page.inspect", tab},
        {"page.verify", {"id", "goal", "target"}},
        {"page.errors", tab},
        {"page.highlight", with(element, {"label"})},
        {"page.screenshot", {"id", "output", "cwd"}},
        {"page.replaceText", with(element, {"file", "cwd"})},
        {"page.annotate", with(element, {"markdownFile", "cwd"})},
        {"page.overlay", {"id", "htmlFile", "placement", "cwd"}},
        {"dom.query", tab},
        {"dom.html", with(element, {"maxBytes"})},
        {"dom.click", element},
        {"dom.type", with(element, {"text"})},
        {"act.click", action},
        {"act.fill", action},
        {"act.type", action},
        {"act.select", action},
        {"act.press", action},
        {"act.scroll", with(action, {"amount", "direction"})},
        {"artifact.create", {"file", "type", "title", "open", "cwd"}},
        {"artifact.update", {"file", "cwd"}},
    };
    return table;
}

// What a flag takes, as help shows it: the words it knows ("load|meaningful"), a
// placeholder, or nothing for a switch; keyed "method flag" first, then "flag" alone.
const std::map<std::string, std::string, std::less<>>& flagValues()
{
    static const std::map<std::string, std::string, std::less<>> table{
        {"tab.open disposition", "active|new-tab|split|research-group"},
        {"link.open disposition", "active|new-tab|split|research-group"},
        {"tab.wait state", "load|meaningful"},
        {"tab.wait timeout", "MILLISECONDS"},
        {"wait", "meaningful|none"},
        {"act.click wait", "meaningful|none"},
        {"act.fill wait", "meaningful|none"},
        {"act.type wait", "meaningful|none"},
        {"act.select wait", "meaningful|none"},
        {"act.press wait", "meaningful|none"},
        {"act.scroll wait", "meaningful|none"},
        {"activate", ""},
        {"page.snapshot format", "a11y-json|compact-json|compact-markdown"},
        {"page.reader format", "markdown"},
        {"page.verify goal", "follow|unfollow|submit|navigate|page_loaded"},
        {"page.overlay placement", "side|inline|modal"},
        {"act.scroll amount", "page|half|PIXELS"},
        {"act.scroll direction", "down|up"},
        {"artifact.create type", "markdown|html"},
        {"artifact.create open", "split|tab|none"},
        {"output", "PATH"},
        {"file", "PATH"},
        {"markdownFile", "PATH"},
        {"htmlFile", "PATH"},
        {"cwd", "PATH"},
        {"maxBytes", "BYTES"},
    };
    return table;
}

// The flags a method cannot do without, which help shows outside brackets.
const std::set<std::string, std::less<>> requiredFlags{
    "page.screenshot output",     "research.openMany file", "page.verify goal",
    "artifact.create file",       "artifact.update file",   "page.replaceText file",
    "page.annotate markdownFile", "page.overlay htmlFile",  "tab.select id",
    // Without its text the browser would empty the field.
    "dom.type text",
};

// The parameters an agent may give as the empty text on purpose: what is written into a
// page ("act fill ''" empties a field), a search that lists every tab, a label or title
// left blank. Every other value, an address or a tab id, is never empty when meant.
const std::set<std::string, std::less<>> parametersThatMayBeEmpty{
    "text", "value", "query", "label", "title",
};

// "maxBytes" becomes "max-bytes", the flag's name.
std::string flagName(const std::string& parameter)
{
    std::string text;
    for (const char c : parameter) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            text += '-';
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            text += c;
        }
    }
    return text;
}

// Methods that read files the agent names relative to where it runs.
const std::set<std::string, std::less<>> methodsGivenTheWorkingDirectory{
    "artifact.create",  "artifact.update", "research.openMany",
    "page.replaceText", "page.annotate",   "page.overlay",
};

// Lower-case words joined by single hyphens: "user-agent", "max-bytes".
bool isWordList(std::string_view text, bool allowUpperCase)
{
    if (text.empty() || text.front() == '-' || text.back() == '-' ||
        text.find("--") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               (allowUpperCase && c >= 'A' && c <= 'Z');
    });
}

// "artifactId" becomes "ARTIFACT-ID", the placeholder help shows.
std::string placeholder(const std::string& parameter)
{
    std::string text;
    for (const char c : parameter) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            text += '-';
        }
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

const std::vector<Positional>& positionalsOf(const std::string& method)
{
    static const std::vector<Positional> none;
    const auto found = positionalParameters().find(method);
    return found != positionalParameters().end() ? found->second : none;
}

// "URL", or "[QUERY]" for one that may be left out.
std::string positionalUsage(const Positional& positional)
{
    const std::string text = placeholder(positional.name);
    return positional.required ? text : "[" + text + "]";
}

std::string familyLine(const Family& family)
{
    constexpr std::size_t indent = 12;
    constexpr std::size_t width = 96;
    std::string text = "  " + std::string(family.name);
    text.resize(std::max(text.size() + 1, indent), ' ');
    std::size_t lineStart = 0;
    bool first = true;
    for (const std::string_view verb : family.verbs) {
        std::string entry(verb);
        const std::string method = std::string(family.name) + "." + camelCased(entry);
        for (const Positional& positional : positionalsOf(method)) {
            entry += " " + positionalUsage(positional);
        }
        if (!first && text.size() - lineStart + entry.size() + 3 > width) {
            text += " |\n";
            lineStart = text.size();
            text += std::string(indent, ' ');
        } else if (!first) {
            text += " | ";
        }
        text += entry;
        first = false;
    }
    return text + "\n";
}

// What a flag takes: "load|meaningful", "PATH", or the empty text for a switch.
std::string flagValue(const std::string& method, const std::string& parameter)
{
    if (const auto found = flagValues().find(method + " " + parameter);
        found != flagValues().end()) {
        return found->second;
    }
    if (const auto general = flagValues().find(parameter); general != flagValues().end()) {
        return general->second;
    }
    return placeholder(parameter);
}

// "--state load|meaningful", "--output PATH", "--activate": a flag with what it takes.
std::string flagUsage(const std::string& method, const std::string& parameter)
{
    const std::string text = "--" + flagName(parameter);
    const std::string value = flagValue(method, parameter);
    return value.empty() ? text : text + " " + value;
}

// The words a flag takes when help lists them all ("load|meaningful"); nothing for a
// switch or for a placeholder that stands for any value ("PATH", "page|half|PIXELS").
std::optional<std::vector<std::string>> listedWords(const std::string& method,
                                                    const std::string& parameter)
{
    const std::string takes = flagValue(method, parameter);
    if (takes.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = takes.find('|', start);
        std::string word = takes.substr(start, bar - start);
        if (!std::all_of(word.begin(), word.end(), [](char c) {
                return c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            })) {
            return std::nullopt;
        }
        words.push_back(std::move(word));
        if (bar == std::string::npos) {
            return words;
        }
        start = bar + 1;
    }
}

// "screenshot --output PATH [--id ID] [--cwd PATH] [--]": the verb, its positional
// values, its required flags, then the others.
std::string verbUsage(const Family& family, std::string_view verb)
{
    const std::string method = std::string(family.name) + "." + camelCased(std::string(verb));
    std::string text(verb);
    for (const Positional& positional : positionalsOf(method)) {
        text += " " + positionalUsage(positional);
    }
    if (const auto flags = methodFlags().find(method); flags != methodFlags().end()) {
        for (const std::string& parameter : flags->second) {
            if (requiredFlags.contains(method + " " + parameter)) {
                text += " " + flagUsage(method, parameter);
            }
        }
        for (const std::string& parameter : flags->second) {
            if (!requiredFlags.contains(method + " " + parameter)) {
                text += " [" + flagUsage(method, parameter) + "]";
            }
        }
    }
    return text;
}

const Family* familyNamed(std::string_view name)
{
    for (const Family& family : families()) {
        if (family.name == name) {
            return &family;
        }
    }
    return nullptr;
}

// A first word that names no family (a typo, an address typed where a command goes) is
// answered with the families there are, never with a help that does not exist.
UsageError notAFamily(const std::string& word)
{
    std::string names;
    const auto& all = families();
    for (std::size_t i = 0; i < all.size(); ++i) {
        names += i == 0 ? "" : i + 1 == all.size() ? " and " : ", ";
        names += all[i].name;
    }
    return UsageError("\"" + word + "\" is not a family; the families are " + names +
                      " (tavrin <family> --help lists one's verbs)");
}

} // namespace

std::string camelCased(const std::string& words);

namespace {

// The help for a family, or a verb of it, that exists.
Invocation helpInvocation(const std::string* family, const std::string* verb)
{
    Invocation invocation;
    invocation.help = true;
    if (!family) {
        return invocation;
    }
    const Family* known = familyNamed(*family);
    if (!known) {
        throw notAFamily(*family);
    }
    invocation.helpFamily = *family;
    if (verb) {
        if (std::find(known->verbs.begin(), known->verbs.end(), *verb) == known->verbs.end()) {
            throw UsageError("\"" + *family + " " + *verb + "\" is not a command: tavrin " +
                             *family + " --help");
        }
        invocation.helpVerb = *verb;
    }
    return invocation;
}

} // namespace

std::string camelCased(const std::string& words)
{
    std::string result;
    bool upper = false;
    for (const char c : words) {
        if (c == '-') {
            upper = true;
            continue;
        }
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return result;
}

Invocation parseCommandLine(const std::vector<std::string>& arguments,
                            const std::function<std::filesystem::path()>& workingDirectory)
{
    for (const std::string& argument : arguments) {
        if (!g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr)) {
            throw UsageError("arguments must be UTF-8 text");
        }
    }

    Invocation invocation;
    std::size_t index = 0;
    const auto next = [&]() -> const std::string& {
        if (index + 1 >= arguments.size()) {
            throw UsageError(arguments[index] + " needs a value");
        }
        return arguments[++index];
    };

    // The client's own options come before the family.
    for (; index < arguments.size() && arguments[index].starts_with("-"); ++index) {
        const std::string& option = arguments[index];
        if (option == "--") {
            ++index;
            break;
        }
        if (option == "--help" || option == "-h") {
            invocation.help = true;
            return invocation;
        } else if (option == "--raw") {
            invocation.raw = true;
        } else if (option == "--json") {
            invocation.json = true;
        } else if (option == "--socket") {
            invocation.socketPath = next();
        } else if (option.starts_with("--socket=")) {
            invocation.socketPath = option.substr(9);
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    if (invocation.raw) {
        if (index < arguments.size()) {
            throw UsageError("--raw reads the request from standard input and takes no words");
        }
        return invocation;
    }
    if (index == arguments.size()) {
        throw UsageError("no command given");
    }

    const std::string& family = arguments[index++];
    if (family == "help") {
        // "help", "help FAMILY", "help FAMILY VERB": a name help does not know is refused,
        // never answered with the main help as if it were found.
        if (arguments.size() - index > 2) {
            throw UsageError("unexpected word \"" + arguments[index + 2] +
                             "\" after \"help\": tavrin --help");
        }
        return helpInvocation(index < arguments.size() ? &arguments[index] : nullptr,
                              index + 1 < arguments.size() ? &arguments[index + 1] : nullptr);
    }
    if (index < arguments.size() && arguments[index] == "--help") {
        return helpInvocation(&family, nullptr);
    }
    if (!familyNamed(family)) {
        throw notAFamily(family);
    }
    if (index == arguments.size() || arguments[index].starts_with("-")) {
        throw UsageError("\"" + family + "\" needs a verb: tavrin " + family + " --help");
    }
    const std::string& verb = arguments[index++];
    if (!isWordList(family, false) || family.find('-') != std::string::npos) {
        throw UsageError("\"" + family + "\" is not a family name");
    }
    if (!isWordList(verb, false)) {
        throw UsageError("\"" + verb + "\" is not a verb");
    }
    invocation.method = family + "." + camelCased(verb);
    const auto flags = methodFlags().find(invocation.method);
    if (flags == methodFlags().end()) {
        throw UsageError("\"" + family + " " + verb + "\" is not a command: tavrin --help");
    }

    const std::vector<Positional>& positionals = positionalsOf(invocation.method);
    const auto takes = [&](const std::string& parameter) {
        return std::find(flags->second.begin(), flags->second.end(), parameter) !=
                   flags->second.end() ||
               std::any_of(positionals.begin(), positionals.end(),
                           [&](const Positional& each) { return each.name == parameter; });
    };
    std::size_t positionalIndex = 0;
    const auto set = [&](const std::string& key, const std::string& value) {
        if (!invocation.params.emplace(key, value).second) {
            throw UsageError("\"" + key + "\" is given twice");
        }
    };

    // After "--" every word is a positional value as it stands, so a text that begins
    // with dashes can be sent ("act fill -- --verbose").
    bool flagsEnded = false;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (flagsEnded) {
            if (positionalIndex >= positionals.size()) {
                throw UsageError("unexpected word \"" + argument + "\" after \"" + family +
                                 " " + verb + "\"");
            }
            set(positionals[positionalIndex++].name, argument);
        } else if (argument == "--") {
            flagsEnded = true;
        } else if (argument == "--json") {
            invocation.json = true;
        } else if (argument == "--help") {
            return helpInvocation(&family, &verb);
        } else if (argument.starts_with("--")) {
            std::string name = argument.substr(2);
            std::optional<std::string> value;
            if (const auto equals = name.find('='); equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            if (!isWordList(name, true)) {
                throw UsageError("\"" + argument + "\" is not a flag");
            }
            const std::string parameter = camelCased(name);
            if (!takes(parameter)) {
                throw UsageError("\"--" + name + "\" is not a flag of \"" + family + " " + verb +
                                 "\": tavrin " + family + " " + verb + " --help");
            }
            // A switch stands alone and never takes the next word; any other flag
            // without its value would be sent as a word nobody meant ("true").
            const std::string takesWhat = flagValue(invocation.method, parameter);
            if (!value && takesWhat.empty()) {
                value = "true";
            } else if (!value) {
                if (index + 1 >= arguments.size() || arguments[index + 1].starts_with("--")) {
                    throw UsageError("\"--" + name + "\" needs a value (" + takesWhat +
                                     "): tavrin " + family + " " + verb + " --help");
                }
                value = arguments[++index];
            }
            if (const auto words = listedWords(invocation.method, parameter);
                words && std::find(words->begin(), words->end(), *value) == words->end()) {
                throw UsageError("\"--" + name + "\" takes " + takesWhat + ", not \"" + *value +
                                 "\": tavrin " + family + " " + verb + " --help");
            }
            if (value->empty() && !parametersThatMayBeEmpty.contains(parameter)) {
                throw UsageError("\"--" + name + "\" needs a value (" +
                                 (takesWhat.empty() ? "true|false" : takesWhat) + "): tavrin " +
                                 family + " " + verb + " --help");
            }
            set(parameter, *value);
        } else if (positionalIndex < positionals.size()) {
            set(positionals[positionalIndex++].name, argument);
        } else {
            throw UsageError("unexpected word \"" + argument + "\" after \"" + family + " " + verb +
                             "\"");
        }
    }

    // A request without what it cannot do without would come back refused, or worse, be
    // done with an empty value ("act fill" would empty the field).
    for (const Positional& positional : positionals) {
        const auto given = invocation.params.find(positional.name);
        if (positional.required && given == invocation.params.end()) {
            throw UsageError("\"" + family + " " + verb + "\" needs " +
                             placeholder(positional.name) + ": tavrin " + family + " " + verb +
                             " --help");
        }
        if (given != invocation.params.end() && given->second.empty() &&
            !parametersThatMayBeEmpty.contains(positional.name)) {
            throw UsageError("\"" + family + " " + verb + "\" needs " +
                             placeholder(positional.name) + ", not an empty word: tavrin " +
                             family + " " + verb + " --help");
        }
    }
    for (const std::string& parameter : flags->second) {
        if (requiredFlags.contains(invocation.method + " " + parameter) &&
            !invocation.params.contains(parameter)) {
            throw UsageError("\"" + family + " " + verb + "\" needs " +
                             flagUsage(invocation.method, parameter) + ": tavrin " + family +
                             " " + verb + " --help");
        }
    }

    if (methodsGivenTheWorkingDirectory.contains(invocation.method) &&
        !invocation.params.contains("cwd")) {
        invocation.params["cwd"] = workingDirectory().string();
    }
    if (invocation.method == "page.screenshot") {
        // The browser writes the file; a relative name means here, not the browser's folder.
        if (const auto output = invocation.params.find("output");
            output != invocation.params.end() &&
            std::filesystem::path(output->second).is_relative()) {
            output->second = (workingDirectory() / output->second).string();
        }
    }
    return invocation;
}

namespace {

constexpr std::string_view flagsNote =
    "A flag outside brackets is required; words joined by | are the values it takes.\n"
    "\"--\" ends the flags: every word after it is taken as it stands, so a text that\n"
    "begins with a dash is sent with \"-- --text\" (or --flag=--text).\n";

} // namespace

std::string helpText(const std::optional<std::string>& family,
                     const std::optional<std::string>& verb)
{
    if (const Family* known = family ? familyNamed(*family) : nullptr) {
        if (verb && std::find(known->verbs.begin(), known->verbs.end(), *verb) !=
                        known->verbs.end()) {
            return "usage: tavrin " + *family + " " + verbUsage(*known, *verb) + " [--json]\n\n" +
                   std::string(flagsNote);
        }
        std::string text = "usage: tavrin " + *family +
                           " <verb> [positional ...] [--flag value ...] [--json] [--] "
                           "[positional ...]\n\nverbs (flags outside brackets are required):\n";
        for (const std::string_view each : known->verbs) {
            text += "  " + verbUsage(*known, each) + "\n";
        }
        return text + "\n" + std::string(flagsNote);
    }
    std::string text =
        R"(usage: tavrin [--socket PATH] <family> <verb> [positional ...] [--flag value ...] [--json]
       tavrin [--socket PATH] --raw < request.json

Sends one request to the running Tavrin browser and prints its answer. The method is
the family, a dot and the verb in camelCase ("browser user-agent" is browser.userAgent);
each "--flag-name value" is the parameter flagName. A switch ("--activate") stands alone
and is "true"; every other flag needs its value.

families and verbs (upper-case words are positional values; one in brackets may be left out):
)";
    for (const Family& known : families()) {
        text += familyLine(known);
    }
    text += R"(
options:
  --json          print the whole response as JSON with sorted keys
  --socket PATH   the Unix socket (default: $TAVRIN_AGENT_SOCKET, else agent.sock in
                  the application folder)
  --raw           send standard input as the request, unchanged
  --              ends the flags: the words after it are positional values as they
                  stand, so a text that begins with dashes can be sent
                  ("tavrin act fill --ref e4 -- --verbose")
  --help          this text; "tavrin <family> --help" shows one family's verbs and
                  their flags, "tavrin <family> <verb> --help" one verb's

When the socket cannot be reached, TCP at $TAVRIN_AGENT_HOST:$TAVRIN_AGENT_PORT
(default 127.0.0.1:17654). The token is $TAVRIN_AGENT_TOKEN, else agent.token in the
application folder.

exit status: 0 done, 1 the browser answered with an error, 2 usage,
             3 Tavrin is not running or no token was found
)";
    return text;
}

} // namespace tavrin::cli
