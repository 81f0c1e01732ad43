#include "Interface/Terminal/TerminalLaunch.hpp"

#include <algorithm>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::terminalLaunch {

std::string chooseShell(const std::optional<std::string>& shellVariable,
                        const std::optional<std::string>& accountShell)
{
    if (shellVariable && !shellVariable->empty()) {
        return *shellVariable;
    }
    if (accountShell && !accountShell->empty()) {
        return *accountShell;
    }
    return "/bin/sh";
}

std::string currentShell()
{
    std::optional<std::string> variable;
    if (const char* shell = std::getenv("SHELL")) {
        variable = shell;
    }
    std::optional<std::string> account;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        account = entry->pw_shell;
    }
    return chooseShell(variable, account);
}

std::string loginArgumentZero(std::string_view shellPath)
{
    const auto slash = shellPath.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? shellPath : shellPath.substr(slash + 1);
    return "-" + std::string(name);
}

std::vector<std::string> defaultEnvironment(const std::map<std::string, std::string>& parent)
{
    std::vector<std::string> environment{"TERM=xterm-256color", "COLORTERM=truecolor"};
    bool hasLocale = false;
    for (const auto& [name, value] : parent) {
        if (name == "LANG" || name == "LC_ALL" || name.starts_with("LC_")) {
            environment.push_back(name + "=" + value);
            hasLocale = true;
        }
    }
    if (!hasLocale) {
        environment.push_back("LANG=C.UTF-8");
    }
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "HOME", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY",
                             "SSH_AUTH_SOCK"}) {
        if (auto found = parent.find(name); found != parent.end()) {
            environment.push_back(found->first + "=" + found->second);
        }
    }
    return environment;
}

std::vector<std::string> mergedEnvironment(std::vector<std::string> base,
                                           const std::map<std::string, std::string>& additional)
{
    for (const auto& [name, value] : additional) {
        const std::string prefix = name + "=";
        std::erase_if(base, [&](const std::string& entry) { return entry.starts_with(prefix); });
        base.push_back(prefix + value);
    }
    return base;
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            variables.emplace(std::string(text.substr(0, equals)),
                              std::string(text.substr(equals + 1)));
        }
    }
    return variables;
}

std::string quotedPastePath(std::string_view path)
{
    std::string quoted = "'";
    for (const char character : path) {
        if (character == '\'') {
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    quoted += "' ";
    return quoted;
}

std::string pastedImageFileName(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  now.time_since_epoch())
                                  .count() %
                              1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d",
                  static_cast<int>(milliseconds < 0 ? milliseconds + 1000 : milliseconds));
    return std::string("pasted-image-") + stamp + "-" + millis + ".png";
}

std::vector<BrowserTerminalTab> orderedTerminalTabs(const std::vector<BrowserTerminalTab>& tabs,
                                                    const std::optional<std::string>& activeID)
{
    if (!activeID) {
        return tabs;
    }
    std::vector<BrowserTerminalTab> ordered;
    ordered.reserve(tabs.size());
    for (const auto& tab : tabs) {
        if (tab.id == *activeID) {
            ordered.push_back(tab);
        }
    }
    for (const auto& tab : tabs) {
        if (tab.id != *activeID) {
            ordered.push_back(tab);
        }
    }
    return ordered;
}

} // namespace tavrin::terminalLaunch
