#include "Application/Window/TerminalAgentGuidance.hpp"

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

namespace fs = std::filesystem;

using InstallationError = TerminalAgentGuidance::InstallationError;

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason)
{
    throw InstallationError(what + " " + path.string() + ": " + reason);
}

// The whole file as UTF-8 text; throws when it cannot be read or is another encoding.
std::string readUTF8(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("Could not read", path, std::strerror(errno));
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            fail("Could not read", path, std::strerror(error));
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!text::isValidUTF8(contents)) {
        fail("Could not read", path, "the file is not UTF-8 text");
    }
    return contents;
}

// What a newly created file gets without an explicit mode: 0666 less the umask. The
// umask is read, not set and restored, because other threads create files meanwhile.
mode_t defaultFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

void write(const fs::path& path, std::string_view bytes, mode_t mode)
{
    try {
        AtomicFile::write(path, bytes, mode);
    } catch (const AtomicFile::WriteError& error) {
        throw InstallationError(error.description());
    }
}

void createFolders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        fail("Could not create the folder", folder, error.message());
    }
}

// Whether `path` already is an owner-only file of this user with exactly these bytes and
// mode, so that focusing a terminal again within one launch does not wait for the disk.
bool holdsExactly(const fs::path& path, std::string_view bytes, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                (info.st_mode & 07777) == mode && info.st_uid == ::geteuid() &&
                static_cast<std::size_t>(info.st_size) == bytes.size();
    if (same) {
        std::string contents(bytes.size(), '\0');
        std::size_t done = 0;
        while (done < contents.size()) {
            const ssize_t count = ::read(fd, contents.data() + done, contents.size() - done);
            if (count <= 0) {
                break;
            }
            done += static_cast<std::size_t>(count);
        }
        same = done == bytes.size() && contents == bytes;
    }
    ::close(fd);
    return same;
}

// The launch token is in these files: written owner-only from the first byte on.
void writeOwnerOnly(const fs::path& path, const std::string& bytes, mode_t mode)
{
    if (!holdsExactly(path, bytes, mode)) {
        write(path, bytes, mode);
    }
}

bool isExecutableFile(const fs::path& path, const struct stat* self)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(path.c_str(), X_OK) != 0) {
        return false;
    }
    // Never the running program itself, under whichever name it was reached.
    return !self || info.st_dev != self->st_dev || info.st_ino != self->st_ino;
}

fs::path resolvedClient(const fs::path& executable, const struct stat* self)
{
    const fs::path folder = executable.parent_path();
    const fs::path candidates[] = {
        folder / "cli" / "tavrin",
        (folder / ".." / "libexec" / "tavrin" / "tavrin").lexically_normal(),
    };
    for (const fs::path& candidate : candidates) {
        if (isExecutableFile(candidate, self)) {
            return candidate;
        }
    }
    return candidates[0];
}

} // namespace

TerminalAgentGuidance::Endpoint TerminalAgentGuidance::Endpoint::current()
{
    const BrowserAgentRegistry& registry = BrowserAgentRegistry::shared();
    return {registry.socketPath(), registry.token(), registry.tcpHost(), resolvedTavrinCLIURL()};
}

void TerminalAgentGuidance::installTerminalAgentGuidanceFiles(const fs::path& directory,
                                                              const UUID& windowID,
                                                              const Endpoint& endpoint)
{
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return;
    }

    const fs::path agents = directory / "AGENTS.md";
    struct stat info {};
    if (::stat(agents.c_str(), &info) == 0) {
        const std::string old = readUTF8(agents);
        const std::string updated = upsertingManagedAgentGuidanceBlock(guidanceBlock(), old);
        if (updated != old) {
            write(agents, updated, defaultFileMode());
        }
    } else {
        write(agents, guidanceBlock(), defaultFileMode());
    }

    const fs::path skillFolder = directory / ".tavrin" / "skills" / "tavrin-browser-agent";
    createFolders(skillFolder);
    const fs::path skillFile = skillFolder / "SKILL.md";
    bool skillIsCurrent = false;
    try {
        skillIsCurrent = readUTF8(skillFile) == skillText();
    } catch (const InstallationError&) {
        // Missing or unreadable: written anew below.
    }
    if (!skillIsCurrent) {
        write(skillFile, skillText(), defaultFileMode());
    }

    const fs::path binFolder = directory / ".tavrin" / "bin";
    createFolders(binFolder);
    writeOwnerOnly(
        binFolder / "tavrin",
        terminalCLIWrapperTemplate(endpoint.cliPath.string(), endpoint.socketPath, endpoint.token),
        0700);
    writeOwnerOnly(directory / ".tavrin" / "agent.env", agentEnvironmentFile(endpoint, windowID),
                   0600);
}

std::optional<std::string>
TerminalAgentGuidance::installIfNeeded(bool installsTerminalAgentGuidance,
                                       const fs::path& directory, const UUID& windowID,
                                       const Endpoint& endpoint)
{
    if (!installsTerminalAgentGuidance) {
        return std::nullopt;
    }
    try {
        installTerminalAgentGuidanceFiles(directory, windowID, endpoint);
    } catch (const InstallationError& error) {
        return std::string(statusPrefix) + error.description();
    }
    return std::nullopt;
}

std::optional<std::string>
TerminalAgentGuidance::refreshExistingIfNeeded(bool installsTerminalAgentGuidance,
                                               const fs::path& defaultDirectory,
                                               const UUID& windowID, const Endpoint& endpoint)
{
    if (!installsTerminalAgentGuidance || !isPreparedForTerminalAgents(defaultDirectory)) {
        return std::nullopt;
    }
    return installIfNeeded(true, defaultDirectory, windowID, endpoint);
}

std::optional<std::string>
TerminalAgentGuidance::installIfNeeded(bool installsTerminalAgentGuidance,
                                       const fs::path& directory, const UUID& windowID)
{
    if (!installsTerminalAgentGuidance) {
        return std::nullopt;
    }
    return installIfNeeded(true, directory, windowID, Endpoint::current());
}

std::optional<std::string> TerminalAgentGuidance::refreshExistingIfNeeded(
    bool installsTerminalAgentGuidance, const fs::path& defaultDirectory, const UUID& windowID)
{
    if (!installsTerminalAgentGuidance || !isPreparedForTerminalAgents(defaultDirectory)) {
        return std::nullopt;
    }
    return installIfNeeded(true, defaultDirectory, windowID, Endpoint::current());
}

bool TerminalAgentGuidance::isPreparedForTerminalAgents(const fs::path& directory)
{
    struct stat info {};
    if (::lstat((directory / ".tavrin").c_str(), &info) == 0) {
        return true;
    }
    try {
        return readUTF8(directory / "AGENTS.md").find(beginMarker) != std::string::npos;
    } catch (const InstallationError&) {
        return false;
    }
}

std::string TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(std::string_view block,
                                                                      std::string_view existing)
{
    const std::string head =
        text::trimmed(removingLegacyTerminalGuidance(removingManagedAgentGuidanceBlocks(existing)));
    std::string result = head;
    if (!head.empty()) {
        result += "\n\n";
    }
    result += block;
    return result;
}

std::string TerminalAgentGuidance::removingManagedAgentGuidanceBlocks(std::string_view text)
{
    std::string result(text);
    for (auto begin = result.find(beginMarker); begin != std::string::npos;
         begin = result.find(beginMarker)) {
        const std::size_t afterBegin = begin + beginMarker.size();
        std::size_t stop = result.find(endMarker, afterBegin);
        if (stop != std::string::npos) {
            stop += endMarker.size();
        } else {
            // A block whose end was lost: only the marker's line goes here; the legacy
            // clean-up takes the section that follows.
            stop = std::min(result.find('\n', afterBegin), result.size());
        }
        result.erase(begin, stop - begin);
    }
    return result;
}

std::string TerminalAgentGuidance::removingLegacyTerminalGuidance(std::string_view text)
{
    const std::size_t heading = text.find(legacyHeading);
    if (heading == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t lineFeedBefore =
        heading == 0 ? std::string_view::npos : text.rfind('\n', heading - 1);
    const std::size_t start = lineFeedBefore == std::string_view::npos ? 0 : lineFeedBefore + 1;
    // Up to the next level-one heading, whose line feed stays; "## " does not end it.
    const std::size_t stop =
        std::min(text.find("\n# ", heading + legacyHeading.size()), text.size());
    std::string rest(text.substr(0, start));
    rest += text.substr(stop);
    return text::trimmed(rest);
}

std::string TerminalAgentGuidance::shellQuotedValue(std::string_view value)
{
    std::string quoted;
    quoted.reserve(value.size() + 8);
    for (const char c : value) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

std::string TerminalAgentGuidance::terminalCLIWrapperTemplate(std::string_view cliPath,
                                                              std::string_view socketPath,
                                                              std::string_view token)
{
    // The written defaults stand in quotes of their own inside "${NAME:-...}", so that a
    // "}" in a path cannot end the expansion early.
    std::string script = R"SH(#!/usr/bin/env bash
set -euo pipefail
SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ENV_FILE="$(cd "$SCRIPT_DIR/.." && pwd)/agent.env"
if [[ -f "$ENV_FILE" ]]; then
  set -a
  source "$ENV_FILE"
  set +a
fi
export TAVRIN_AGENT_SOCKET="${TAVRIN_AGENT_SOCKET:-")SH";
    script += shellQuotedValue(socketPath);
    script += R"SH("}"
export TAVRIN_AGENT_TOKEN="${TAVRIN_AGENT_TOKEN:-")SH";
    script += shellQuotedValue(token);
    script += R"SH("}"
export TAVRIN_AGENT_HOST="${TAVRIN_AGENT_HOST:-127.0.0.1}"
export TAVRIN_AGENT_PORT="${TAVRIN_AGENT_PORT:-17654}"
if [[ -z "${TAVRIN_CLI_PATH:-}" || ! -x "${TAVRIN_CLI_PATH:-}" ]]; then
  GENERATED_CLI=")SH";
    script += shellQuotedValue(cliPath);
    script += R"SH("
  if [[ ! -x "$GENERATED_CLI" ]]; then
    printf 'Tavrin command-line client not found: %s\n' "$GENERATED_CLI" >&2
    exit 127
  fi
  TAVRIN_CLI_PATH="$GENERATED_CLI"
fi
export TAVRIN_CLI_PATH
exec "$TAVRIN_CLI_PATH" "$@")SH";
    return script;
}

std::string TerminalAgentGuidance::agentEnvironmentFile(const Endpoint& endpoint,
                                                        const UUID& windowID)
{
    const std::pair<std::string_view, std::string> lines[] = {
        {"TAVRIN_AGENT_SOCKET", endpoint.socketPath},
        {"TAVRIN_AGENT_TOKEN", endpoint.token},
        {"TAVRIN_AGENT_HOST", endpoint.host},
        {"TAVRIN_AGENT_PORT", std::string(agentPort)},
        {"TAVRIN_CLI_PATH", endpoint.cliPath.string()},
        {"TAVRIN_WINDOW_ID", windowID.uuidString()},
    };
    std::string file;
    for (const auto& [name, value] : lines) {
        if (!file.empty()) {
            file += '\n';
        }
        file += std::string(name) + "=\"" + shellQuotedValue(value) + '"';
    }
    return file;
}

fs::path TerminalAgentGuidance::defaultTerminalCWD()
{
    return AppPaths::homeFolder();
}

fs::path TerminalAgentGuidance::resolvedTavrinCLIURL(const fs::path& executable)
{
    struct stat self {};
    return resolvedClient(executable, ::stat(executable.c_str(), &self) == 0 ? &self : nullptr);
}

fs::path TerminalAgentGuidance::resolvedTavrinCLIURL()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    struct stat self {};
    return resolvedClient(executable, ::stat("/proc/self/exe", &self) == 0 ? &self : nullptr);
}

} // namespace tavrin
