#pragma once

// Files an agent names in a request ("output" of a screenshot, and every later file):
// one rule for where a name points, one for reading and one for writing.

#include "Application/Agent/BrowserAgentModels.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::agentfiles {

inline constexpr std::size_t maximumReadBytes = 5'000'000;

// The file `name` points to: "/..." as it is; anything else under the request's "cwd"
// when present and not empty (itself taken from `home` when relative), else under
// `home`. "." and ".." are resolved without touching the disk; "~" is an ordinary name.
// None when the name or the folder holds a NUL: the file system would end the name
// there and reach another file ("notes.txt\0.md" is notes.txt).
std::optional<std::filesystem::path> resolve(std::string_view name,
                                             const std::optional<std::string>& cwd,
                                             const std::filesystem::path& home);
// The same with the request's "cwd" and the user's home folder.
std::optional<std::filesystem::path> resolve(std::string_view name,
                                             const BrowserAgentRequest& request);

// A whole regular file (links followed) of at most 5,000,000 bytes, or why not: the
// error text ends with a full stop. `text` also requires valid UTF-8.
struct ReadOutcome {
    std::optional<std::string> bytes;
    std::string error;
};
ReadOutcome read(const std::filesystem::path& path, bool text);

// Writes the file whole (a temporary file renamed over it). An existing target that is
// not a regular file (a folder, a device, a pipe) is refused. Returns the error text,
// none on success.
std::optional<std::string> write(const std::filesystem::path& path, std::string_view bytes);

} // namespace tavrin::agentfiles
