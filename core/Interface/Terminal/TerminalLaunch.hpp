#pragma once

// The plain rules behind a terminal tab's shell: which shell, its login argument zero, the
// environment it starts with, and what a pasted image becomes at the prompt. No toolkit.

#include "Application/Window/BrowserWindowTypes.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::terminalLaunch {

// `SHELL` when set and not empty, else the account's shell from the password database,
// else /bin/sh (always present, unlike any other shell).
std::string chooseShell(const std::optional<std::string>& shellVariable,
                        const std::optional<std::string>& accountShell);
// The shell of this process's environment and account.
std::string currentShell();

// "-" and the shell's file name: "-bash" for /bin/bash, which makes it a login shell.
std::string loginArgumentZero(std::string_view shellPath);

// The start of every shell's environment, taken from `parent` (this process's
// environment): TERM=xterm-256color, COLORTERM=truecolor, the person's locale (LANG,
// LC_ALL and every LC_*; LANG=C.UTF-8 when none is set), then LOGNAME, USER, DISPLAY, HOME
// and the session variables a desktop shell needs, each only when set. Nothing else of
// `parent` leaks in.
std::vector<std::string> defaultEnvironment(const std::map<std::string, std::string>& parent);

// `base` with each additional entry replacing every "NAME=..." of the same name and then
// appended; a name that merely starts another (USER, USERNAME) leaves that one alone.
std::vector<std::string> mergedEnvironment(std::vector<std::string> base,
                                           const std::map<std::string, std::string>& additional);

// This process's environment as a map.
std::map<std::string, std::string> processEnvironment();

// What the prompt receives for a pasted image: the path in single quotes (each ' written
// as '\'') and one space.
std::string quotedPastePath(std::string_view path);

// "pasted-image-yyyyMMdd-HHmmss-SSS.png" in local time.
std::string pastedImageFileName(std::chrono::system_clock::time_point now);

// How a terminal's shell is started so that `tavrin` names the browser's client at the
// prompt. A login shell reads the system's and the person's login files, and Debian's
// /etc/profile sets PATH anew, so a folder put first in the starting PATH is gone by the
// prompt. Each shell is therefore started through a few start-up files of the terminal's
// own (never the person's): they read the person's own files first, in the order the
// shell itself would, and then put the client's folder first in PATH.
//   bash: `bash --rcfile <folder>/bashrc -i`, the file reading /etc/profile and the first
//         of ~/.bash_profile, ~/.bash_login and ~/.profile, as a login bash does;
//   zsh:  a login zsh with ZDOTDIR=<folder>, whose .zshenv, .zprofile, .zshrc and .zlogin
//         each read the person's file of that name from their own ZDOTDIR (or home);
//   fish: a login fish with `--init-command`, which runs after every configuration file;
//   sh, dash, ksh and any other shell: a login shell with ENV=<folder>/env.sh (read by an
//         interactive POSIX shell after its profile), which first reads the person's own
//         ENV file and then sets ENV back to it.
struct ShellLaunch {
    // The shell's arguments; the first is its argument zero.
    std::vector<std::string> arguments;
    // Variables the start-up files need, joined to the shell's environment.
    std::map<std::string, std::string> environment;
    // The start-up files by name, to be written into the terminal's own folder.
    std::map<std::string, std::string> files;
};

// `text` as one single-quoted shell word ("'" written as '\'').
std::string singleQuoted(std::string_view text);
// The launch for `shellPath` whose start-up files live in `folder` and put
// `clientFolder` first in PATH; `parent` is the environment the shell starts from (its
// HOME, ZDOTDIR and ENV are the person's). An empty `clientFolder`: a plain login shell.
ShellLaunch shellLaunch(std::string_view shellPath, const std::filesystem::path& clientFolder,
                        const std::filesystem::path& folder,
                        const std::map<std::string, std::string>& parent);

// The tab bar's order: the active tab first, then the others as stored; stored order when
// no id is set or the id names no tab.
std::vector<BrowserTerminalTab> orderedTerminalTabs(const std::vector<BrowserTerminalTab>& tabs,
                                                    const std::optional<std::string>& activeID);

} // namespace tavrin::terminalLaunch
