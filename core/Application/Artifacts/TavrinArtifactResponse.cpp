#include "Application/Artifacts/TavrinArtifactResponse.hpp"

#include "Application/Artifacts/TavrinMarkdown.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace tavrin {

namespace {

// Reads from the descriptor's start; none on an error or past `limit` bytes.
std::optional<std::string> readDescriptor(int descriptor, std::uint64_t limit)
{
    std::string bytes;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        offset += count;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            return std::nullopt;
        }
    }
}

// The decoded, non-empty path components; none when an escape is malformed or a
// component holds a NUL.
std::optional<std::vector<std::string>> pathComponents(const URL& url)
{
    std::vector<std::string> components;
    for (const std::string& raw : text::split(url.path(), '/')) {
        if (raw.empty()) {
            continue;
        }
        const auto decoded = percentDecode(raw);
        if (!decoded || decoded->find('\0') != std::string::npos) {
            return std::nullopt;
        }
        components.push_back(*decoded);
    }
    return components;
}

bool liesInside(const std::filesystem::path& target, const std::filesystem::path& folder)
{
    const std::string folderText = folder.string();
    const std::string targetText = target.string();
    return targetText.size() > folderText.size() + 1 &&
           targetText.compare(0, folderText.size(), folderText) == 0 &&
           targetText[folderText.size()] == '/';
}

} // namespace

OpenedArtifactFile::OpenedArtifactFile(OpenedArtifactFile&& other) noexcept
    : descriptor_(other.descriptor_), length_(other.length_)
{
    other.descriptor_ = -1;
}

OpenedArtifactFile& OpenedArtifactFile::operator=(OpenedArtifactFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.descriptor_;
        length_ = other.length_;
        other.descriptor_ = -1;
    }
    return *this;
}

OpenedArtifactFile::~OpenedArtifactFile()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int OpenedArtifactFile::release()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

std::optional<std::string> OpenedArtifactFile::readAll() const
{
    if (descriptor_ < 0) {
        return std::nullopt;
    }
    return readDescriptor(descriptor_, UINT64_MAX);
}

std::optional<std::string> TavrinArtifactAnswer::bytes() const
{
    if (const auto* text = std::get_if<std::string>(&body)) {
        return *text;
    }
    return std::get<OpenedArtifactFile>(body).readAll();
}

std::uint64_t TavrinArtifactAnswer::length() const
{
    if (const auto* text = std::get_if<std::string>(&body)) {
        return text->size();
    }
    return std::get<OpenedArtifactFile>(body).length();
}

std::string TavrinArtifactResponse::mimeType(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    extension = text::lowercased(extension);
    if (extension == "html" || extension == "htm") {
        return "text/html";
    }
    if (extension == "css") {
        return "text/css";
    }
    if (extension == "js") {
        return "text/javascript";
    }
    if (extension == "json") {
        return "application/json";
    }
    if (extension == "png") {
        return "image/png";
    }
    if (extension == "jpg" || extension == "jpeg") {
        return "image/jpeg";
    }
    if (extension == "svg") {
        return "image/svg+xml";
    }
    return "application/octet-stream";
}

std::string TavrinArtifactAnswer::loadPolicy(std::string_view artifactID)
{
    // A source names the artifact's own folder by its address; an id that could end the
    // source or the directive (a space, a semicolon, a comma) narrows it to nothing but
    // the page itself.
    const bool isPlain =
        !artifactID.empty() && std::all_of(artifactID.begin(), artifactID.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
    const std::string own =
        isPlain ? std::string(TavrinArtifactRegistry::artifactURL(artifactID)) + "/ " : "";
    return "default-src " + own + "data: blob: 'unsafe-inline' 'unsafe-eval'";
}

namespace {

// The id of the artifact an address serves from, as the registry is asked for it.
std::optional<std::string> artifactIDOf(const URL& url)
{
    const auto host = url.host();
    if (text::lowercased(url.scheme()) != "tavrin" || !host || text::lowercased(*host) != "artifact") {
        return std::nullopt;
    }
    const auto components = pathComponents(url);
    if (!components || components->empty()) {
        return std::nullopt;
    }
    return components->front();
}

std::string_view withoutFragment(std::string_view address)
{
    return address.substr(0, address.find('#'));
}

} // namespace

bool TavrinArtifactResponse::isAskedByItsOwnDocument(const URL& request,
                                                     std::string_view loadingAddress,
                                                     std::string_view shownAddress)
{
    const auto id = artifactIDOf(request);
    if (!id) {
        return false;
    }
    if (const auto shown = URL::parse(shownAddress); shown && artifactIDOf(*shown) == id) {
        return true;
    }
    // The page the view is on its way to: the request of the move itself. Until the move
    // commits, the document that asks for anything else is still the one before.
    return !loadingAddress.empty() &&
           withoutFragment(loadingAddress) == withoutFragment(request.absoluteString());
}

bool TavrinArtifactResponse::isArtifactAddress(const URL& url)
{
    return artifactIDOf(url).has_value();
}

std::optional<TavrinArtifactAnswer> TavrinArtifactResponse::response(const URL& url,
                                                                     TavrinArtifactRegistry& registry)
{
    const auto host = url.host();
    if (!host || text::lowercased(*host) != "artifact") {
        return std::nullopt;
    }
    const auto components = pathComponents(url);
    if (!components || components->empty()) {
        return std::nullopt;
    }
    const auto artifact = registry.artifact(components->front());
    if (!artifact) {
        return std::nullopt;
    }

    // Real paths on both sides: a link inside the folder must not lead out of it.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(artifact->folder(), error);
    if (error) {
        return std::nullopt;
    }
    // A missing index does not keep the other files from being served.
    std::error_code indexError;
    const std::filesystem::path index =
        std::filesystem::canonical(artifact->filePath(), indexError);
    std::filesystem::path target = artifact->folder();
    if (components->size() == 1) {
        target = artifact->filePath();
    } else {
        for (std::size_t part = 1; part < components->size(); ++part) {
            target /= (*components)[part];
        }
    }
    target = std::filesystem::canonical(target, error);
    if (error || !liesInside(target, folder)) {
        return std::nullopt;
    }

    const int descriptor =
        ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    OpenedArtifactFile file(descriptor, static_cast<std::uint64_t>(info.st_size));

    std::string extension = target.extension().string();
    const bool isMarkdown = text::lowercased(extension) == ".md" ||
                            (target == index && artifact->type == "markdown");
    if (!isMarkdown) {
        return TavrinArtifactAnswer{std::move(file), mimeType(target), std::nullopt,
                                    std::string(TavrinArtifactAnswer::sandboxPolicy) + "; " +
                                        TavrinArtifactAnswer::loadPolicy(components->front())};
    }
    const auto bytes = readDescriptor(file.descriptor(),
                                      TavrinArtifactRegistry::maximumArtifactBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string markdown = text::isValidUTF8(*bytes) ? *bytes : std::string();
    // The index is addressed by the id alone, without a trailing slash, so its relative
    // links ("./notes.md") would resolve beside the artifact, not inside it.
    const std::string base =
        components->size() == 1 ? "tavrin://artifact/" + components->front() + "/" : std::string();
    return TavrinArtifactAnswer{TavrinMarkdown::markdownHTML(artifact->title, markdown, base),
                                "text/html", "utf-8",
                                TavrinArtifactAnswer::loadPolicy(components->front())};
}

} // namespace tavrin
