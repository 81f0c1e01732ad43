#pragma once

// The plain rules behind a terminal tab's shell: which shell, its login argument zero, the
// environment it starts with, and what a pasted image becomes at the prompt. No toolkit.

#include "Application/Window/BrowserWindowTypes.hpp"

#include <chrono>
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

// The tab bar's order: the active tab first, then the others as stored; stored order when
// no id is set or the id names no tab.
std::vector<BrowserTerminalTab> orderedTerminalTabs(const std::vector<BrowserTerminalTab>& tabs,
                                                    const std::optional<std::string>& activeID);

} // namespace tavrin::terminalLaunch
