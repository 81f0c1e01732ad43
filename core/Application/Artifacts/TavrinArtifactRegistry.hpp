#pragma once

// The artifacts agents handed to the browser: which id names which copied index file.
// It lives in memory on the main thread; the folders on disk outlive it and are found
// again by id (discovery) the first time an id is asked for.
//
// An agent may work in any folder, so the folder each artifact was made in is also kept
// in a small file of the browser's data folder ("artifact-places"): a later run finds an
// artifact made outside the folders discovery searches (a restored tab that shows it).
// That file is read as untrusted text: a line names an id and a base folder, and only
// <base>/.tavrin/artifacts/<that id>/index.html or index.md is ever looked at, each step
// a real folder and the index a regular file, never a link.
//
// Ids reach file paths, so only ids of the form the browser makes are ever looked up:
// "artifact-" and a 36-character upper-case UUID. Anything else ("..", "/", lower case)
// is unknown, on disk or not.

#include "Application/Window/WindowPorts.hpp"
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

    // The file that keeps the folders artifacts were made in; none keeps nothing.
    using PlacesFile = std::function<std::optional<std::filesystem::path>()>;
    static constexpr std::string_view placesFileName = "artifact-places";
    // <the data folder>/artifact-places, none when there is no data folder.
    static std::optional<std::filesystem::path> applicationPlacesFile();
    // The longest places file that is read; a longer one is not the browser's.
    static constexpr std::size_t maximumPlacesBytes = 8 * 1024 * 1024;

    // A places file that could not be written (a full disk) is written again after
    // placesRetryDelay, doubling up to placesRetryLongestDelay while it keeps failing, on
    // `retries` (none: only with the next artifact or writeUnwrittenPlaces()).
    static constexpr double placesRetryDelay = 1.0;
    static constexpr double placesRetryLongestDelay = 8.0;

    explicit TavrinArtifactRegistry(DiscoveryBases bases,
                                    PlacesFile places = &TavrinArtifactRegistry::applicationPlacesFile,
                                    std::shared_ptr<Scheduler> retries = nullptr);
    ~TavrinArtifactRegistry();
    TavrinArtifactRegistry(const TavrinArtifactRegistry&) = delete;
    TavrinArtifactRegistry& operator=(const TavrinArtifactRegistry&) = delete;

    static TavrinArtifactRegistry& shared();

    // Stores the artifact under its id, replacing one stored before. An index file laid
    // out as <base>/.tavrin/artifacts/<id>/index.* has its base kept in the places file
    // (written whole; one that could not be written is written again as said above).
    void registerArtifact(const std::string& id, const std::string& title, const std::string& type,
                          const URL& fileURL);
    // Writes the places now if a write of them failed (at quit); true when none wait.
    bool writeUnwrittenPlaces();
    // The registered artifact, else what discovery finds; none for an id of another form.
    std::optional<TavrinRegisteredArtifact> artifact(std::string_view id);
    // Looks for <base>/.tavrin/artifacts/<id>/index.html, then index.md, base by base,
    // then in the base the places file keeps for the id; registers the first found and
    // returns it, titled by the folder's title file, or by its id when that file is
    // missing, empty, too long or no UTF-8 text.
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

    // The places file's text: one line "<id> <base>" an artifact, the base's bytes
    // outside printable ASCII (and "%") written as "%XX".
    using Places = std::map<std::string, std::filesystem::path, std::less<>>;
    static std::string encodedPlaces(const Places& places);
    // The lines of a places file that name an artifact id and an absolute base folder;
    // every other line is left out.
    static Places decodedPlaces(std::string_view text);
    // The base of an index file laid out as <base>/.tavrin/artifacts/<id>/index.html or
    // index.md; none for any other path.
    static std::optional<std::filesystem::path> baseOfIndexFile(const std::filesystem::path& index,
                                                                std::string_view id);

private:
    std::optional<TavrinRegisteredArtifact> found(std::string_view id, const std::filesystem::path& folder,
                                                  bool remembered);
    void rememberPlace(const std::string& id, const URL& fileURL);
    // Writes the places whole, forgetting those whose artifact folder was removed (never
    // `keep`); on failure keeps them unwritten and schedules a retry.
    void writePlaces(std::string_view keep = {});
    const Places& places();

    DiscoveryBases bases_;
    PlacesFile placesFile_;
    std::map<std::string, TavrinRegisteredArtifact, std::less<>> artifacts_;
    // The places file as read, with the places this run added; read when first needed.
    std::optional<Places> places_;
    bool placesUnwritten_ = false;
    std::shared_ptr<Scheduler> retries_;
    ScheduledTask retry_;
    double retryWait_ = placesRetryDelay;
};

} // namespace tavrin
