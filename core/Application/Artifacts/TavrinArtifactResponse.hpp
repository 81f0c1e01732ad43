#pragma once

// What a "tavrin://artifact/<id>[/<path>]" address answers, decided without a web view:
// Markdown (an ".md" file, or a Markdown artifact's index) rendered into a page, every
// other file handed over as an open file to stream, typed by its extension.
//
// The target must be a regular file whose real path lies inside the artifact's real
// folder: "..", a sibling folder whose name begins with the id, or a symbolic link
// pointing out of the folder all answer nothing (the handler's 404).

#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Support/URL.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

// An open read-only descriptor of a regular file, closed with the object.
class OpenedArtifactFile {
public:
    OpenedArtifactFile(int descriptor, std::uint64_t length)
        : descriptor_(descriptor), length_(length)
    {
    }
    OpenedArtifactFile(OpenedArtifactFile&& other) noexcept;
    OpenedArtifactFile& operator=(OpenedArtifactFile&& other) noexcept;
    OpenedArtifactFile(const OpenedArtifactFile&) = delete;
    OpenedArtifactFile& operator=(const OpenedArtifactFile&) = delete;
    ~OpenedArtifactFile();

    int descriptor() const { return descriptor_; }
    std::uint64_t length() const { return length_; }
    // Hands the descriptor over (the caller closes it).
    int release();
    // Reads the file from its start (tests and small callers).
    std::optional<std::string> readAll() const;

private:
    int descriptor_ = -1;
    std::uint64_t length_ = 0;
};

struct TavrinArtifactAnswer {
    std::variant<std::string, OpenedArtifactFile> body;
    std::string mimeType;
    std::optional<std::string> encoding;
    // The "Content-Security-Policy" the answer goes with. Every artifact shares the
    // address "tavrin://artifact", so a file served as it stands (an HTML page, an SVG
    // opened on its own) runs in an opaque origin of its own: it can read no other
    // artifact nor share storage with one. Rendered Markdown runs no script and has none.
    std::optional<std::string> contentSecurityPolicy;

    // The policy of a file served as it stands. Its links to new windows reach the tab,
    // which opens them as tabs of the browser's own on the person's click (and opens
    // nothing its script asks for).
    static constexpr const char* sandboxPolicy =
        "sandbox allow-scripts allow-forms allow-modals allow-popups";
    // What an artifact's documents may load: only the files of its own folder and what
    // its page makes itself (inline code, data: and blob: addresses). An artifact is
    // self-contained; no image, style, script, font, fetch, socket, beacon or worker of
    // it reaches the network, the person's files or another artifact. Both the file
    // served as it stands and rendered Markdown go with it.
    static std::string loadPolicy(std::string_view artifactID);

    // The body's bytes, reading an opened file whole.
    std::optional<std::string> bytes() const;
    std::uint64_t length() const;
};

struct TavrinArtifactResponse {
    // None for anything that must fail with 404.
    static std::optional<TavrinArtifactAnswer> response(const URL& url,
                                                        TavrinArtifactRegistry& registry);
    static std::optional<TavrinArtifactAnswer> response(const URL& url)
    {
        return response(url, TavrinArtifactRegistry::shared());
    }
    // By the lower-cased extension: html, htm, css, js, json, png, jpg, jpeg, svg, else
    // "application/octet-stream".
    static std::string mimeType(const std::filesystem::path& file);
    // Whether a web view that asks for `request` may have it. An artifact's files belong to
    // the agent and the person: only the artifact's own documents load them (the view
    // shows a page of the same artifact, `shownAddress`), and the view's own move to one
    // of its pages is answered (`loadingAddress`, the address the view is loading, is the
    // one asked for). A web page, a file, another artifact get nothing by any way (an
    // image, a style sheet, a script, a frame, a fetch); they see the 404 of a missing page.
    static bool isAskedByItsOwnDocument(const URL& request, std::string_view loadingAddress,
                                        std::string_view shownAddress);
    // Whether the address is an artifact's ("tavrin://artifact/<id>[/<path>]").
    static bool isArtifactAddress(const URL& url);
};

} // namespace tavrin
