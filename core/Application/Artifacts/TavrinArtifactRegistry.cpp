#include "Application/Artifacts/TavrinArtifactRegistry.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"
#include "Support/UUID.hpp"

#include <system_error>

namespace tavrin {

TavrinArtifactRegistry::TavrinArtifactRegistry(DiscoveryBases bases) : bases_(std::move(bases)) {}

TavrinArtifactRegistry& TavrinArtifactRegistry::shared()
{
    static TavrinArtifactRegistry registry([] {
        std::vector<std::filesystem::path> bases;
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (!error && !current.empty()) {
            bases.push_back(current);
        }
        const std::filesystem::path home = AppPaths::homeFolder();
        if (!home.empty()) {
            bases.push_back(home);
        }
        return bases;
    });
    return registry;
}

void TavrinArtifactRegistry::registerArtifact(const std::string& id, const std::string& title,
                                              const std::string& type, const URL& fileURL)
{
    artifacts_.insert_or_assign(id, TavrinRegisteredArtifact{id, title, type, fileURL});
}

std::optional<TavrinRegisteredArtifact> TavrinArtifactRegistry::artifact(std::string_view id)
{
    if (!isArtifactID(id)) {
        return std::nullopt;
    }
    if (const auto found = artifacts_.find(id); found != artifacts_.end()) {
        return found->second;
    }
    return discoverArtifact(id);
}

std::optional<TavrinRegisteredArtifact> TavrinArtifactRegistry::discoverArtifact(std::string_view id)
{
    if (!isArtifactID(id)) {
        return std::nullopt;
    }
    for (const std::filesystem::path& base : bases_ ? bases_() : std::vector<std::filesystem::path>{}) {
        const std::filesystem::path folder = artifactFolder(base, id);
        for (const auto& [name, type] : {std::pair{"index.html", "html"},
                                         std::pair{"index.md", "markdown"}}) {
            const std::filesystem::path file = folder / name;
            std::error_code error;
            if (!std::filesystem::exists(file, error)) {
                continue;
            }
            const std::string text(id);
            registerArtifact(text, keptTitle(folder).value_or(text), type, URL::fileURL(file));
            return artifacts_.at(text);
        }
    }
    return std::nullopt;
}

bool TavrinArtifactRegistry::isArtifactID(std::string_view id)
{
    if (!text::startsWith(id, idPrefix)) {
        return false;
    }
    const std::string_view uuid = id.substr(idPrefix.size());
    const auto parsed = UUID::parse(uuid);
    return parsed && parsed->uuidString() == uuid;
}

std::string TavrinArtifactRegistry::makeArtifactID()
{
    return std::string(idPrefix) + UUID().uuidString();
}

std::string TavrinArtifactRegistry::artifactURL(std::string_view id)
{
    return std::string(urlPrefix) + std::string(id);
}

std::filesystem::path TavrinArtifactRegistry::artifactFolder(const std::filesystem::path& base,
                                                             std::string_view id)
{
    return base / ".tavrin" / "artifacts" / std::string(id);
}

void TavrinArtifactRegistry::keepTitle(const std::filesystem::path& folder, std::string_view title)
{
    AtomicFile::write(folder / std::string(titleFileName), title);
}

std::optional<std::string> TavrinArtifactRegistry::keptTitle(const std::filesystem::path& folder)
{
    const auto bytes = AtomicFile::read(folder / std::string(titleFileName),
                                        {.maximumBytes = maximumTitleBytes, .followsLinks = false});
    if (!bytes || !text::isValidUTF8(*bytes)) {
        return std::nullopt;
    }
    std::string title(text::trimmedValidUTF8(*bytes));
    if (title.empty()) {
        return std::nullopt;
    }
    return title;
}

std::optional<std::string> TavrinArtifactRegistry::normalizedType(std::string_view word)
{
    const std::string lowered = text::lowercased(word);
    if (lowered == "markdown" || lowered == "md") {
        return "markdown";
    }
    if (lowered == "html" || lowered == "htm") {
        return "html";
    }
    return std::nullopt;
}

} // namespace tavrin
