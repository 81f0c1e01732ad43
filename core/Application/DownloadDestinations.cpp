#include "Application/DownloadDestinations.hpp"

#include "Support/AppPaths.hpp"
#include "Support/Text.hpp"

#include <unicode/utf8.h>

#include <utility>

namespace tavrin {

namespace {

constexpr std::string_view partialSuffix = ".wkdownload";

// The longest download name, in bytes. Linux file systems take 255 (NAME_MAX), but the
// bytes first go to the partial name "<name>.wkdownload", which WebKit writes as
// "<name>.wkdownload.wkdownload" before it renames it: the name itself has 22 bytes less,
// or every write fails with "File name too long".
constexpr std::size_t longestDownloadName = 255 - 2 * partialSuffix.size();

constexpr std::string_view defaultDownloadName = "download";

// Whether a name is nothing or dots alone: "" and "." would make the destination the
// folder itself, ".." the folder above it, and any other run of dots a hidden file.
bool isDotsOnly(std::string_view name)
{
    return name.find_first_not_of('.') == std::string_view::npos;
}

// `base` followed by `tail`, with `base` cut at a character boundary so that the whole
// name fits a file system's limit; a longer name makes every write of the download fail.
// A base that the cut leaves empty or as dots alone (one long cluster, or dots before it)
// is replaced by the default name.
std::string fittingFileName(std::string_view base, std::string_view tail)
{
    if (base.size() + tail.size() <= longestDownloadName) {
        return std::string(base) + std::string(tail);
    }
    // One pass over the clusters of the part that is cut: a name of a megabyte, from a page
    // or a server, must not hold the main loop.
    if (tail.size() >= longestDownloadName) {
        // Nothing of the base would be left: cut the name as a whole.
        std::string whole =
            text::graphemePrefixFittingBytes(std::string(base) + std::string(tail), longestDownloadName);
        return isDotsOnly(whole) ? std::string(defaultDownloadName) : whole;
    }
    std::string cut = text::graphemePrefixFittingBytes(base, longestDownloadName - tail.size());
    if (isDotsOnly(cut)) {
        cut = text::graphemePrefixFittingBytes(defaultDownloadName, longestDownloadName - tail.size());
    }
    return cut + std::string(tail);
}

// The name split as "base" and ".extension" (empty when there is none).
std::pair<std::string, std::string> splitExtension(const std::string& name)
{
    const std::filesystem::path namePath(name);
    std::string extension = namePath.extension().string();
    std::string base = namePath.stem().string();
    if (extension == ".") {
        extension.clear();
        base = name;
    }
    return {base, extension};
}

// `name` in one pass over its bytes, with "/", ":" and control characters made "-" and
// each byte that is not UTF-8 made U+FFFD. A name of a megabyte comes from a page or a
// server: runs of plain ASCII are copied whole, without decoding.
std::string withoutPathAndControlCharacters(std::string_view name)
{
    std::string result;
    result.reserve(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t runStart = index;
        while (index < length && bytes[index] >= 0x20 && bytes[index] < 0x7F && bytes[index] != '/' &&
               bytes[index] != ':') {
            ++index;
        }
        result.append(name.data() + runStart, static_cast<std::size_t>(index - runStart));
        if (index == length) {
            break;
        }
        if (bytes[index] < 0x80) {
            result.push_back('-');
            ++index;
            continue;
        }
        const int32_t start = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0) {
            result.append("\xEF\xBF\xBD");
        } else if (c <= 0x9F) {
            // The C1 controls: with C0 and DEL, all that Unicode counts as control characters.
            result.push_back('-');
        } else {
            result.append(name.data() + start, static_cast<std::size_t>(index - start));
        }
    }
    return result;
}

} // namespace

std::string DownloadDestinations::sanitizedDownloadFilename(std::string_view name)
{
    std::string_view lastComponent = name;
    while (lastComponent.size() > 1 && lastComponent.back() == '/') {
        lastComponent.remove_suffix(1);
    }
    if (const auto slash = lastComponent.rfind('/'); slash != std::string_view::npos && lastComponent.size() > 1) {
        lastComponent.remove_prefix(slash + 1);
    }
    const std::string result = withoutPathAndControlCharacters(text::trimmed(lastComponent));
    if (isDotsOnly(result)) {
        return std::string(defaultDownloadName);
    }
    if (result.size() > longestDownloadName) {
        const auto [base, extension] = splitExtension(result);
        return fittingFileName(base, extension);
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
    auto [base, suffix] = splitExtension(name);
    if (isDotsOnly(base)) {
        base = defaultDownloadName;
    }
    for (int n = 1; n <= 999; ++n) {
        const auto candidate =
            folder / fittingFileName(base, " (" + std::to_string(n) + ")" + suffix);
        if (!fileExists(candidate)) {
            return candidate;
        }
    }
    return folder / fittingFileName(base, "-" + UUID().uuidString() + suffix);
}

std::filesystem::path DownloadDestinations::downloadDestination(const DownloadItem& retrying,
                                                                const FileExists& fileExists)
{
    const std::filesystem::path previous = retrying.destination.filePath();
    // A name from a time when longer names were taken is cut to fit.
    if (!fileExists(previous) && previous.filename().string().size() <= longestDownloadName) {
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

std::filesystem::path DownloadDestinations::partialFile(const std::filesystem::path& destination)
{
    std::filesystem::path partial = destination;
    partial += std::string(partialSuffix);
    return partial;
}

std::size_t DownloadDestinations::longestFileName()
{
    return longestDownloadName;
}

DownloadDestinationReservations& DownloadDestinationReservations::shared()
{
    static DownloadDestinationReservations reservations;
    return reservations;
}

bool DownloadDestinationReservations::isTaken(const std::filesystem::path& path) const
{
    // The partial bytes of an interrupted download keep its name for its retry.
    return reserved_.contains(path) || DownloadDestinations::fileExistsOnDisk(path) ||
           DownloadDestinations::fileExistsOnDisk(DownloadDestinations::partialFile(path));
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
