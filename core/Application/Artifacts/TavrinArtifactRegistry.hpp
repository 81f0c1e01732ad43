#pragma once

// The artifacts agents handed to the browser: which id names which copied index file.
// It lives in memory on the main thread; the folders on disk outlive it and are found
// again by id (discovery) the first time an id is asked for.
//
// Ids reach file paths, so only ids of the form the browser makes are ever looked up:
// "artifact-" and a 36-character upper-case UUID. Anything else ("..", "/", lower case)
// is unknown, on disk or not.

#include "Support/URL.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct TavrinRegisteredArtifact {
    std::string id;
    std::string title;
    std::string type; // "markdown" or "html"
    URL fileURL;      // <artifact folder>/index.md or index.html

    std::filesystem::path filePath() const { return fileURL.filePath(); }
    std::filesystem::path folder() const { return filePath().parent_path(); }

    friend bool operator==(const TavrinRegisteredArtifact&,
                           const TavrinRegisteredArtifact&) = default;
};

class TavrinArtifactRegistry {
public:
    static constexpr std::uintmax_t maximumArtifactBytes = 5'000'000;
    static constexpr std::string_view idPrefix = "artifact-";
    static constexpr std::string_view urlPrefix = "tavrin://artifact/";
    // Beside the index file: the title the agent gave, so that a later run (a restored
    // tab, an update) shows it rather than the id.
    static constexpr std::string_view titleFileName = "title";
    static constexpr std::size_t maximumTitleBytes = 4096;

    // The folders discovery searches, in order. The shared registry searches the
    // process's working folder, then the home folder.
    using DiscoveryBases = std::function<std::vector<std::filesystem::path>()>;

    explicit TavrinArtifactRegistry(DiscoveryBases bases);
    TavrinArtifactRegistry(const TavrinArtifactRegistry&) = delete;
    TavrinArtifactRegistry& operator=(const TavrinArtifactRegistry&) = delete;

    static TavrinArtifactRegistry& shared();

    // Stores the artifact under its id, replacing one stored before.
    void registerArtifact(const std::string& id, const std::string& title, const std::string& type,
                          const URL& fileURL);
    // The registered artifact, else what discovery finds; none for an id of another form.
    std::optional<TavrinRegisteredArtifact> artifact(std::string_view id);
    // Looks for <base>/.tavrin/artifacts/<id>/index.html, then index.md, base by base;
    // registers the first found and returns it, titled by the folder's title file, or by
    // its id when that file is missing, empty, too long or no UTF-8 text.
    std::optional<TavrinRegisteredArtifact> discoverArtifact(std::string_view id);

    // "artifact-" followed by a UUID's upper-case text.
    static bool isArtifactID(std::string_view id);
    static std::string makeArtifactID();
    static std::string artifactURL(std::string_view id);
    // <base>/.tavrin/artifacts/<id>
    static std::filesystem::path artifactFolder(const std::filesystem::path& base,
                                                std::string_view id);
    // Writes the title file into the artifact's folder; throws as AtomicFile::write does.
    static void keepTitle(const std::filesystem::path& folder, std::string_view title);
    // The title file's text, trimmed; none when it does not read as a title.
    static std::optional<std::string> keptTitle(const std::filesystem::path& folder);
    // "markdown", "md", "html", "htm" (any case) to "markdown" or "html"; none otherwise.
    static std::optional<std::string> normalizedType(std::string_view word);

private:
    DiscoveryBases bases_;
    std::map<std::string, TavrinRegisteredArtifact, std::less<>> artifacts_;
};

} // namespace tavrin
