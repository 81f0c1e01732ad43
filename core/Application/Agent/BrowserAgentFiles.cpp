#include "Application/Agent/BrowserAgentFiles.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <cstring>
#include <system_error>

namespace tavrin::agentfiles {

std::optional<std::filesystem::path> resolve(std::string_view name,
                                             const std::optional<std::string>& cwd,
                                             const std::filesystem::path& home)
{
    if (name.find('\0') != std::string_view::npos ||
        (cwd && cwd->find('\0') != std::string::npos)) {
        return std::nullopt;
    }
    const std::filesystem::path path{std::string(name)};
    if (!name.empty() && name.front() == '/') {
        return path.lexically_normal();
    }
    std::filesystem::path base = home;
    if (cwd && !cwd->empty()) {
        const std::filesystem::path folder{*cwd};
        base = cwd->front() == '/' ? folder : home / folder;
    }
    return (base / path).lexically_normal();
}

std::optional<std::filesystem::path> resolve(std::string_view name,
                                             const BrowserAgentRequest& request)
{
    const auto found = request.params.find("cwd");
    const std::optional<std::string> cwd =
        found == request.params.end() ? std::nullopt : std::optional(found->second);
    return resolve(name, cwd, AppPaths::homeFolder());
}

ReadOutcome read(const std::filesystem::path& path, bool requiresText)
{
    const auto result = AtomicFile::readRegularFile(
        path, {.maximumBytes = maximumReadBytes, .followsLinks = true});
    const std::string name = path.string();
    switch (result.status) {
    case AtomicFile::ReadStatus::read:
        if (requiresText && !text::isValidUTF8(result.bytes)) {
            return {std::nullopt, name + " is not UTF-8 text."};
        }
        return {result.bytes, {}};
    case AtomicFile::ReadStatus::missing:
        return {std::nullopt, name + " does not exist."};
    case AtomicFile::ReadStatus::notARegularFile:
        return {std::nullopt, name + " is not a regular file."};
    case AtomicFile::ReadStatus::tooLarge:
        return {std::nullopt, name + " is larger than " + std::to_string(maximumReadBytes) +
                                  " bytes."};
    case AtomicFile::ReadStatus::failed:
        break;
    }
    return {std::nullopt, name + " could not be read: " + std::strerror(result.error) + "."};
}

std::optional<std::string> write(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return path.string() + " is not a regular file.";
    }
    try {
        AtomicFile::write(path, bytes);
    } catch (const AtomicFile::WriteError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

} // namespace tavrin::agentfiles
