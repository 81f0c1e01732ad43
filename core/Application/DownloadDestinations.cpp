#include "Application/DownloadDestinations.hpp"

#include "Support/AppPaths.hpp"
#include "Support/Text.hpp"

#include <unicode/uchar.h>

namespace tavrin {

std::string DownloadDestinations::sanitizedDownloadFilename(std::string_view name)
{
    std::string_view lastComponent = name;
    while (lastComponent.size() > 1 && lastComponent.back() == '/') {
        lastComponent.remove_suffix(1);
    }
    if (const auto slash = lastComponent.rfind('/'); slash != std::string_view::npos && lastComponent.size() > 1) {
        lastComponent.remove_prefix(slash + 1);
    }
    std::u32string characters = text::codePoints(text::trimmed(lastComponent));
    for (char32_t& c : characters) {
        if (c == U'/' || c == U':' || u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR) {
            c = U'-';
        }
    }
    const std::string result = text::fromCodePoints(characters);
    if (result.empty() || result == "." || result == "..") {
        return "download";
    }
    return result;
}

std::filesystem::path DownloadDestinations::downloadDestination(const std::filesystem::path& folder,
                                                                std::string_view suggestedFilename,
                                                                const FileExists& fileExists)
{
    const std::string name = sanitizedDownloadFilename(suggestedFilename);
    if (!fileExists(folder / name)) {
        return folder / name;
    }
    const std::filesystem::path namePath(name);
    std::string extension = namePath.extension().string();
    std::string base = namePath.stem().string();
    if (extension == ".") {
        extension.clear();
        base = name;
    }
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    if (base.empty()) {
        base = "download";
    }
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    for (int n = 1; n <= 999; ++n) {
        const auto candidate = folder / (base + " (" + std::to_string(n) + ")" + suffix);
        if (!fileExists(candidate)) {
            return candidate;
        }
    }
    return folder / (base + "-" + UUID().uuidString() + suffix);
}

std::filesystem::path DownloadDestinations::downloadDestination(const DownloadItem& retrying,
                                                                const FileExists& fileExists)
{
    const std::filesystem::path previous = retrying.destination.filePath();
    if (!fileExists(previous)) {
        return previous;
    }
    return downloadDestination(previous.parent_path(), retrying.filename, fileExists);
}

std::filesystem::path DownloadDestinations::downloadsDirectory()
{
    return AppPaths::downloadsFolder();
}

bool DownloadDestinations::fileExistsOnDisk(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

DownloadDestinationReservations& DownloadDestinationReservations::shared()
{
    static DownloadDestinationReservations reservations;
    return reservations;
}

bool DownloadDestinationReservations::isTaken(const std::filesystem::path& path) const
{
    return reserved_.contains(path) || DownloadDestinations::fileExistsOnDisk(path);
}

std::filesystem::path DownloadDestinationReservations::reserve(const std::filesystem::path& folder,
                                                               std::string_view suggestedFilename)
{
    auto destination = DownloadDestinations::downloadDestination(
        folder, suggestedFilename, [this](const auto& path) { return isTaken(path); });
    reserved_.insert(destination);
    return destination;
}

std::filesystem::path DownloadDestinationReservations::reserveForRetrying(const DownloadItem& item)
{
    auto destination =
        DownloadDestinations::downloadDestination(item, [this](const auto& path) { return isTaken(path); });
    reserved_.insert(destination);
    return destination;
}

void DownloadDestinationReservations::release(const std::filesystem::path& path)
{
    reserved_.erase(path);
}

} // namespace tavrin
