// "artifact.create" and "artifact.update": an agent's Markdown or HTML file is copied
// into an artifact folder of the browser's own and served as "tavrin://artifact/<id>".
//
// Sources pass the agent-file checks before a byte is copied: a regular file (a FIFO
// or a device is refused at once, never waited on or read without end) of at most
// 5,000,000 bytes. The copy replaces the index file in one rename, so a failed update
// leaves the old page as it was.

#include "Application/Agent/BrowserAgentFiles.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <cstring>
#include <system_error>

namespace tavrin {

namespace {

// What readSource hands back on success. The bytes are held whole in memory, so the source has
// been read to its end before the artifact's index file is touched.
struct SourceFile {
    std::filesystem::path path;
    std::string bytes;
};

// An error code and its message in the form the fail lambdas take, so callers pass both on
// unchanged.
struct Failure {
    std::string code;
    std::string message;
};

// The number comes from the same constant that readSource passes as its cap, so the message and
// the limit cannot drift apart.
std::string tooLargeMessage()
{
    return "Artifact exceeds " + std::to_string(TavrinArtifactRegistry::maximumArtifactBytes) +
           " bytes.";
}

// The folder "cwd" names (relative: under the home folder), else the home folder.
std::filesystem::path baseFolder(const BrowserAgentRequest& request)
{
    const std::filesystem::path home = AppPaths::homeFolder();
    const auto cwd = BrowserAgentService::parameter(request, "cwd");
    if (!cwd || cwd->empty()) {
        return home;
    }
    const std::filesystem::path folder{*cwd};
    // With home "/home/u", a cwd of "notes/../work" gives "/home/u/work", while "/srv/x" is kept
    // as an absolute path. The normalizing is purely textual: it neither touches the disk nor
    // resolves links.
    return (cwd->front() == '/' ? folder : home / folder).lexically_normal();
}

// symlink_status looks at the link itself, so a link whose target is gone still counts as existing
// here and gets its answer from readSource, which follows links. The error_code overload keeps a
// failed lookup from throwing.
bool existsAt(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Reads the source whole, within the cap, with the failure an agent is answered.
std::variant<SourceFile, Failure> readSource(const std::filesystem::path& path)
{
    const auto result = AtomicFile::readRegularFile(
        path, {.maximumBytes = TavrinArtifactRegistry::maximumArtifactBytes, .followsLinks = true});
    switch (result.status) {
    case AtomicFile::ReadStatus::read:
        return SourceFile{path, result.bytes};
    case AtomicFile::ReadStatus::missing:
        return Failure{"file_not_found", "Artifact file not found."};
    case AtomicFile::ReadStatus::notARegularFile:
        return Failure{"artifact_failed", "Artifact file is not a regular file."};
    case AtomicFile::ReadStatus::tooLarge:
        return Failure{"payload_too_large", tooLargeMessage()};
    // Only this case reaches the return below the switch, where the system error number becomes
    // text, such as "Permission denied."; the other cases have returned already.
    case AtomicFile::ReadStatus::failed:
        break;
    }
    return Failure{"artifact_failed", std::string(std::strerror(result.error)) + "."};
}

// Replaces the index file in one step; the error's text when that fails.
std::optional<std::string> writeIndex(const std::filesystem::path& index, const std::string& bytes)
{
    // Exceptions stop here and become text. An empty optional means success, so callers test the
    // result as "if there is an error".
    try {
        AtomicFile::write(index, bytes);
    } catch (const AtomicFile::WriteError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    return std::nullopt;
}

// The id stays "open" in both forms; only the title changes, to "Show" when the artifact is
// already in a tab.
BrowserAgentActivityAction openAction(bool shown, const std::string& url)
{
    return {.id = "open",
            .title = shown ? "Show" : "Open",
            .systemImage = "arrow.up.forward.square",
            .url = url};
}

BrowserAgentActivityAction pinAction()
{
    return {.id = "pin", .title = "Pin", .systemImage = "pin"};
}

} // namespace

// The checks that can refuse a request (file, type, reading) come before the folder is made, so a
// refused source leaves nothing on disk. Each failure returns straight after answering, which
// keeps it to one completion per path.
void BrowserAgentService::createArtifact(const Call& call)
{
    const BrowserAgentRequest& request = call.request;
    const auto fail = [&](const std::string& code, const std::string& message) {
        call.completion(BrowserAgentResponse::failure(request.id, code, message));
    };
    const auto file = parameter(request, "file");
    // The parameter is dereferenced only when present. A missing name, an empty one and one that
    // resolve turns down all get the same answer.
    const auto resolved = file ? agentfiles::resolve(*file, request) : std::nullopt;
    if (!file || file->empty() || !resolved) {
        return fail("invalid_artifact", "Missing artifact file.");
    }
    const std::filesystem::path& source = *resolved;
    // This runs before the type is judged, so a missing "notes.pdf" is answered with
    // file_not_found and not with unsupported_artifact.
    if (!existsAt(source)) {
        return fail("file_not_found", "Artifact file not found.");
    }
    std::string typeWord;
    // A given type wins over the extension, even when it is an empty string. Without one,
    // "page.html" has the extension ".html", and dropping the dot leaves "html" for normalizedType
    // to judge.
    if (const auto type = parameter(request, "type")) {
        typeWord = *type;
    } else if (const std::string extension = source.extension().string(); !extension.empty()) {
        typeWord = extension.substr(1);
    }
    const auto type = TavrinArtifactRegistry::normalizedType(typeWord);
    if (!type) {
        return fail("unsupported_artifact", "Artifact type must be markdown or html.");
    }
    const auto read = readSource(source);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        return fail(failure->code, failure->message);
    }
    // Cannot throw, since the Failure alternative has returned above. The reference points into
    // read, which lives to the end of the method.
    const SourceFile& sourceFile = std::get<SourceFile>(read);

    // This one id ties together the folder, the registry entry, the address, the event and the
    // reply.
    const std::string id = TavrinArtifactRegistry::makeArtifactID();
    const std::filesystem::path folder =
        TavrinArtifactRegistry::artifactFolder(baseFolder(request), id);
    std::error_code error;
    // A folder that already exists is not an error here; only a real failure sets the code.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail("artifact_failed", error.message() + ".");
    }
    // The name follows the normalized type, not the source's own name, so any source becomes
    // index.html or index.md.
    const std::filesystem::path index = folder / (*type == "html" ? "index.html" : "index.md");
    if (const auto writeError = writeIndex(index, sourceFile.bytes)) {
        return fail("artifact_failed", *writeError);
    }

    // A title of blanks alone counts as missing. The fallback drops only the last extension:
    // "report.final.md" becomes "report.final".
    std::string title = text::trimmed(parameter(request, "title").value_or(""));
    if (title.empty()) {
        title = source.stem().string();
    }
    const std::string url = TavrinArtifactRegistry::artifactURL(id);
    TavrinArtifactRegistry& registry =
        artifactRegistry_ ? *artifactRegistry_ : TavrinArtifactRegistry::shared();
    // Registered only after the index file is written, so the registry gains no entry for a page
    // whose copy failed. updateArtifact later finds the file to replace through this entry.
    registry.registerArtifact(id, title, *type, URL::fileURL(index));
    // Without it a later run knows the artifact by its id alone; the artifact itself is
    // whole, so a title that could not be kept costs only the title.
    try {
        TavrinArtifactRegistry::keepTitle(folder, title);
    } catch (const std::exception&) {
    }

    // Only "split" and "tab" open anything. The word goes back in the reply as it was given, and
    // the separate opened flag tells whether a window was asked to show the page.
    const std::string disposition = parameter(request, "open").value_or("none");
    bool opened = false;
    // Opening and publishing both use the first window alone. With no windows the artifact is
    // still created, opened stays false, and the event travels only with the reply.
    const auto window = call.windows.empty() ? nullptr : call.windows.front();
    if (window && (disposition == "split" || disposition == "tab")) {
        if (const auto address = URL::parse(url)) {
            if (disposition == "split") {
                window->agentSplit(*address);
            } else {
                window->agentNewTab(*address);
            }
            opened = true;
        }
    }

    BrowserAgentActivityEvent event;
    event.category = BrowserAgentActivityCategory::artifact;
    event.visibility = BrowserAgentActivityVisibility::hint;
    event.title = "Artifact created";
    event.message = title;
    event.suggestedActions = {openAction(opened, url), pinAction()};
    event.artifactId = id;
    event.relatedURL = url;
    event.detail = index.string();
    if (window) {
        window->publishAgentActivity(event);
    }

    // Both path fields name the stored index file, which is the one an update replaces, not the
    // file the agent passed in.
    const BrowserAgentArtifact artifact{.artifactId = id,
                                        .title = title,
                                        .type = *type,
                                        .sourcePath = index.string(),
                                        .path = index.string(),
                                        .url = url,
                                        .opened = opened,
                                        .openDisposition = disposition};
    call.completion(
        BrowserAgentResponse::success(request.id, BrowserAgentValue::artifact(artifact), event));
}

// Replaces an artifact's bytes while its id, title, type and address stay the same, so tabs that
// already show it need only a refresh. The tabs are refreshed after the write, because before it
// they would load the old page again.
void BrowserAgentService::updateArtifact(const Call& call)
{
    const BrowserAgentRequest& request = call.request;
    const auto fail = [&](const std::string& code, const std::string& message) {
        call.completion(BrowserAgentResponse::failure(request.id, code, message));
    };
    const auto artifactID = parameter(request, "artifactId");
    if (!artifactID || artifactID->empty()) {
        return fail("invalid_artifact", "Missing artifact id.");
    }
    TavrinArtifactRegistry& registry =
        artifactRegistry_ ? *artifactRegistry_ : TavrinArtifactRegistry::shared();
    // Looked up before the file is examined, so an unknown id is answered as such even when the
    // file is missing too.
    const auto artifact = registry.artifact(*artifactID);
    if (!artifact) {
        return fail("artifact_not_found", "Artifact not found.");
    }
    const auto file = parameter(request, "file");
    const auto resolved = file ? agentfiles::resolve(*file, request) : std::nullopt;
    if (!file || file->empty() || !resolved) {
        return fail("invalid_artifact", "Missing artifact file.");
    }
    const std::filesystem::path& source = *resolved;
    if (!existsAt(source)) {
        return fail("file_not_found", "Artifact file not found.");
    }
    const auto read = readSource(source);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        return fail(failure->code, failure->message);
    }
    // The destination comes from the registry entry, so the request's own folder has no say in
    // where the copy goes.
    const std::filesystem::path index = artifact->filePath();
    if (const auto writeError = writeIndex(index, std::get<SourceFile>(read).bytes)) {
        return fail("artifact_failed", *writeError);
    }
    registry.registerArtifact(artifact->id, artifact->title, artifact->type, artifact->fileURL);

    std::vector<UUID> refreshed;
    // Every window is asked, unlike on creation, because the artifact may be open in several. The
    // tab ids are gathered in window order, and the first becomes the event's tab.
    for (const auto& window : call.windows) {
        const std::vector<UUID> ids = window->refreshArtifactTabs(artifact->id);
        refreshed.insert(refreshed.end(), ids.begin(), ids.end());
    }
    const std::size_t count = refreshed.size();
    const std::string url = TavrinArtifactRegistry::artifactURL(artifact->id);

    BrowserAgentActivityEvent event;
    event.category = BrowserAgentActivityCategory::artifact;
    event.visibility = BrowserAgentActivityVisibility::hint;
    event.title = "Artifact updated";
    // For a title "Notes", a count of 0 gives "Notes is ready to open", 1 gives "Notes refreshed
    // in 1 tab" and 3 gives "Notes refreshed in 3 tabs".
    event.message = count == 0 ? artifact->title + " is ready to open"
                               : artifact->title + " refreshed in " + std::to_string(count) +
                                     (count == 1 ? " tab" : " tabs");
    event.suggestedActions = {openAction(count > 0, url), pinAction(),
                              {.id = "copy", .title = "Copy Details", .systemImage = "doc.on.doc"}};
    event.artifactId = artifact->id;
    // front() on an empty vector is undefined, so the event names no tab when none was refreshed.
    if (count > 0) {
        event.tabId = refreshed.front();
    }
    event.relatedURL = url;
    event.detail = index.string();
    if (!call.windows.empty()) {
        call.windows.front()->publishAgentActivity(event);
    }

    // Here opened means that a tab already showed the artifact, hence the disposition "existing";
    // an update opens no tab itself.
    const BrowserAgentArtifact record{.artifactId = artifact->id,
                                      .title = artifact->title,
                                      .type = artifact->type,
                                      .sourcePath = index.string(),
                                      .path = index.string(),
                                      .url = url,
                                      .opened = count > 0,
                                      .openDisposition = count > 0 ? "existing" : "none"};
    call.completion(
        BrowserAgentResponse::success(request.id, BrowserAgentValue::artifact(record), event));
}

} // namespace tavrin
