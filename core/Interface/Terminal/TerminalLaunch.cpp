/*
 * Works out, as plain data, how a terminal's shell starts: the program, its arguments, its
 * variables and its start-up files, and also how a pasted image is named and quoted. A caller
 * picks the shell with currentShell(), hands its path and processEnvironment() to shellLaunch(),
 * and lays the returned variables over defaultEnvironment() with mergedEnvironment().
 * shellLaunch() returns only the text of the start-up files, so the caller must write them into
 * the folder it named before the shell starts. The functions keep no state between calls.
 */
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
    // getpwuid() gives null for a user id without an entry, and its result lives in storage a
    // later call may overwrite, so the path is copied out at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        account = entry->pw_shell;
    }
    return chooseShell(variable, account);
}

std::string loginArgumentZero(std::string_view shellPath)
{
    // For /usr/bin/fish the last slash is at index 8, so the name starts at 9 and the result is
    // "-fish"; a path without a slash is used whole.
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
        // LC_ALL begins with LC_ too, so one pass over the map picks up each locale variable once,
        // in name order.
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
        // A variable the parent lacks is left out, not passed on empty, since a program can tell
        // an empty DISPLAY from a missing one.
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
        // Removing before appending leaves one entry for the name even if the base held several;
        // with duplicates, the value that wins would depend on the program reading them.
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
        // Only the first "=" separates, so "A=b=c" gives A the value "b=c". Entries with no "=" or
        // no name before it are skipped, and emplace keeps the first of two entries with the same
        // name.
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
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's.png becomes 'it'\''s.png'.
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    // The space keeps the path apart from whatever is typed or pasted next.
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
    // A C++ remainder takes the sign of the dividend, so a time before 1970 can give -250 here;
    // adding 1000 makes it 750 and keeps the field at three digits.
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
    // Two passes keep the stored order within each group: tabs a, b, c with b active give b, a, c.
    // When no tab has the id, the first pass adds nothing and the second copies them all.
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

namespace tavrin::terminalLaunch {

std::string singleQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

namespace {

std::string shellName(std::string_view shellPath)
{
    const auto slash = shellPath.find_last_of('/');
    return std::string(slash == std::string_view::npos ? shellPath : shellPath.substr(slash + 1));
}

// Prepends the client's folder in a POSIX shell (bash, zsh, sh) unless it leads already
// (the subject starts with the colon put before PATH, and so does the pattern); in a
// private window's shell, points HISTFILE nowhere after the person's files ran.
std::string posixPrepend(const std::filesystem::path& clientFolder)
{
    // Quoted so that spaces and $ stay literal, and so that * or ? in the folder's name match only
    // themselves in the case pattern. With PATH=/usr/bin the subject is ":/usr/bin:" and the
    // folder is put in front; with an empty PATH no colon is added, as an empty element would mean
    // the current folder.
    const std::string folder = singleQuoted(clientFolder.string());
    return "case \":${PATH}:\" in\n"
           "  :" + folder + ":*) ;;\n"
           "  *) PATH=" + folder + "\"${PATH:+:${PATH}}\" ;;\n"
           "esac\n"
           "export PATH\n"
           // A private window's shell keeps no history file, whatever the person's own
           // files set.
           "if [ -n \"${TAVRIN_PRIVATE_WINDOW:-}\" ]; then\n"
           "  HISTFILE=/dev/null\n"
           "  export HISTFILE\n"
           "fi\n";
}

const char* const header = "# Written by Tavrin for one terminal: the person's own start-up files are read\n"
                           "# first, then the browser's command-line client is put first in PATH.\n";

// A zsh start-up file of ours: the person's file of the same name, read with their
// ZDOTDIR in force, then ours again for the next file.
std::string zshStep(const std::string& name, bool last, const std::filesystem::path& clientFolder)
{
    std::string file = header;
    // Home is the default here because zsh itself falls back to it when ZDOTDIR is not set.
    file += "ZDOTDIR=\"${TAVRIN_USER_ZDOTDIR:-$HOME}\"\n";
    file += "[[ -r \"$ZDOTDIR/" + name + "\" ]] && source \"$ZDOTDIR/" + name + "\"\n";
    if (!last) {
        // The person's file may have moved their ZDOTDIR: the next file follows it.
        file += "TAVRIN_USER_ZDOTDIR=\"$ZDOTDIR\"\n";
        // zsh consults ZDOTDIR again for each start-up file, so without this line it would go
        // straight to the person's next file and the PATH step in the last of ours would be
        // missed.
        file += "ZDOTDIR=\"$TAVRIN_SHIM_ZDOTDIR\"\n";
        return file;
    }
    // ZDOTDIR stays exported only if the parent environment had it. The helper variables are
    // dropped as well, so a zsh started from this prompt does not inherit them.
    file += "if [[ -n \"${TAVRIN_HAD_ZDOTDIR:-}\" ]]; then export ZDOTDIR; else unset ZDOTDIR; fi\n";
    file += "unset TAVRIN_USER_ZDOTDIR TAVRIN_SHIM_ZDOTDIR TAVRIN_HAD_ZDOTDIR\n";
    file += posixPrepend(clientFolder);
    return file;
}

} // namespace

ShellLaunch shellLaunch(std::string_view shellPath, const std::filesystem::path& clientFolder,
                        const std::filesystem::path& folder,
                        const std::map<std::string, std::string>& parent)
{
    // The file name alone picks the branch, so /bin/zsh and /usr/local/bin/zsh start alike.
    const std::string name = shellName(shellPath);
    ShellLaunch launch;
    // TerminalPTYSession also takes this branch, by passing an empty folder, when it cannot
    // prepare or write the start-up files.
    if (clientFolder.empty()) {
        launch.arguments = {loginArgumentZero(shellPath)};
        return launch;
    }
    // defaultEnvironment() does not pass on ZDOTDIR or ENV, so the person's values have to be
    // taken from the parent here and carried into the files or variables below.
    auto parentValue = [&](const char* variable) -> std::optional<std::string> {
        const auto found = parent.find(variable);
        if (found == parent.end()) {
            return std::nullopt;
        }
        return found->second;
    };

    if (name == "bash") {
        // A login bash reads no rc file it is given; this one reads the login files itself.
        std::string file = header;
        file += "if [ -r /etc/profile ]; then . /etc/profile; fi\n"
                "if [ -r \"$HOME/.bash_profile\" ]; then . \"$HOME/.bash_profile\"\n"
                "elif [ -r \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"\n"
                "elif [ -r \"$HOME/.profile\" ]; then . \"$HOME/.profile\"\n"
                "fi\n";
        file += posixPrepend(clientFolder);
        launch.files["bashrc"] = file;
        // No dash in the argument zero, since a dash would make this a login shell; -i makes it
        // interactive, which the rc file needs.
        launch.arguments = {"bash", "--rcfile", (folder / "bashrc").string(), "-i"};
        return launch;
    }
    if (name == "zsh") {
        launch.arguments = {loginArgumentZero(shellPath)};
        launch.environment["ZDOTDIR"] = folder.string();
        // The start-up files change ZDOTDIR while they run, so a second copy of the folder is kept
        // for each step to return to.
        launch.environment["TAVRIN_SHIM_ZDOTDIR"] = folder.string();
        if (const auto own = parentValue("ZDOTDIR")) {
            launch.environment["TAVRIN_USER_ZDOTDIR"] = *own;
            launch.environment["TAVRIN_HAD_ZDOTDIR"] = "1";
        }
        // A login zsh reads these four in the order written here, so only .zlogin is marked last:
        // it settles ZDOTDIR for good and changes PATH once the earlier files have had their say.
        launch.files[".zshenv"] = zshStep(".zshenv", false, clientFolder);
        launch.files[".zprofile"] = zshStep(".zprofile", false, clientFolder);
        launch.files[".zshrc"] = zshStep(".zshrc", false, clientFolder);
        launch.files[".zlogin"] = zshStep(".zlogin", true, clientFolder);
        return launch;
    }
    if (name == "fish") {
        // After the person's config.fish: the folder goes first unless it leads already.
        const std::string quoted = singleQuoted(clientFolder.string());
        // In fish PATH is a list and $PATH[1] its first element, so whole folders are compared and
        // the colon handling of the POSIX version is not needed.
        launch.arguments = {loginArgumentZero(shellPath), "--init-command",
                            "test \"$PATH[1]\" = " + quoted + "; or set -gx PATH " + quoted +
                                " $PATH"};
        return launch;
    }
    // sh, dash, ksh and the rest: ENV is read by an interactive POSIX shell after its
    // login files.
    std::string file = header;
    // With ENV=/etc/shrc in the parent, the file sets ENV back to /etc/shrc and then reads it, so
    // shells started from the prompt get the person's file and not this one. Without a value, ENV
    // is unset for the same reason.
    if (const auto own = parentValue("ENV"); own && !own->empty()) {
        file += "ENV=" + singleQuoted(*own) + "\nexport ENV\n";
        file += "if [ -r \"$ENV\" ]; then . \"$ENV\"; fi\n";
    } else {
        file += "unset ENV\n";
    }
    file += posixPrepend(clientFolder);
    launch.files["env.sh"] = file;
    launch.environment["ENV"] = (folder / "env.sh").string();
    launch.arguments = {loginArgumentZero(shellPath)};
    return launch;
}

} // namespace tavrin::terminalLaunch
