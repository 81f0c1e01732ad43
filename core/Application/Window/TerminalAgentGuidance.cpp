#include "Application/Window/TerminalAgentGuidance.hpp"

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {

namespace {

namespace fs = std::filesystem;

using InstallationError = TerminalAgentGuidance::InstallationError;

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::string& reason)
{
    throw InstallationError(what + " " + path.string() + ": " + reason);
}

// A UTF-8 byte-order mark some editors put before a file's first line.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// "AGENTS.md" and the skill are a person's text: a file larger than this is not guidance
// and is left alone rather than read into memory.
constexpr std::size_t maximumGuidanceFileBytes = 1024 * 1024;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes now; a failed close of a written file is a failed write.
    int reset()
    {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

[[noreturn]] void failLink(const fs::path& path)
{
    throw InstallationError(path.string() + " is a link");
}

// Reads a whole regular file named inside an open folder. The last step never follows a
// link and never waits (a FIFO, a device or a terminal is refused by what the descriptor
// itself is), and nothing over the cap is read. `shown` names the file in messages.
std::string readUTF8At(int folder, const std::string& name, const fs::path& shown)
{
    Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        if (errno == ELOOP) {
            failLink(shown);
        }
        fail("Could not read", shown, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        fail("Could not read", shown, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        fail("Could not read", shown, std::strerror(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        fail("Could not read", shown, "not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maximumGuidanceFileBytes) {
        fail("Could not read", shown, "larger than 1 MiB");
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("Could not read", shown, std::strerror(errno));
        }
        if (count == 0) {
            break;
        }
        if (contents.size() + static_cast<std::size_t>(count) > maximumGuidanceFileBytes) {
            fail("Could not read", shown, "larger than 1 MiB");
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    if (!text::isValidUTF8(contents)) {
        fail("Could not read", shown, "the file is not UTF-8 text");
    }
    return contents;
}

// What a newly created file gets without an explicit mode: 0666 less the umask. The
// umask is read, not set and restored, because other threads create files meanwhile.
mode_t defaultFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 0644;
}

// Writes `name` inside an open folder whole: a temporary file beside it, made with the
// final mode before any byte, synced and renamed over the name. A link at the name is
// replaced, never written through.
void writeAt(int folder, const std::string& name, std::string_view bytes, mode_t mode,
             const fs::path& shown)
{
    static thread_local unsigned counter = 0;
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        temporary =
            "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        file = Descriptor(::openat(folder, temporary.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!file.isOpen() && errno != EEXIST) {
            fail("Could not create a temporary file for", shown, std::strerror(errno));
        }
    }
    if (!file.isOpen()) {
        fail("Could not create a temporary file for", shown, std::strerror(EEXIST));
    }
    auto abandon = [&](const char* what, int error) {
        file.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        fail(what, shown, std::strerror(error));
    };
    // The umask may have narrowed the mode; the file has it exactly before any byte.
    if (::fchmod(file.get(), mode) != 0) {
        abandon("Could not set the mode of", errno);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            abandon("Could not write", errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0) {
        abandon("Could not sync", errno);
    }
    if (file.reset() != 0) {
        abandon("Could not close", errno);
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        abandon("Could not replace", errno);
    }
}

// Opens (making it when missing) the folder `name` inside an open folder, without ever
// following a link: a link there could lead the files out of the working folder.
Descriptor openOrCreateFolderAt(int parent, const std::string& name, const fs::path& shown,
                                const fs::path& wanted)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        Descriptor folder(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.isOpen()) {
            return folder;
        }
        const int error = errno;
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            failLink(shown);
        }
        if (error != ENOENT) {
            fail("Could not create the folder", wanted, std::strerror(error));
        }
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            fail("Could not create the folder", wanted, std::strerror(errno));
        }
    }
    fail("Could not create the folder", wanted, std::strerror(ENOENT));
}

// Walks `components` below an open folder, each step a folder of its own and no link.
Descriptor walkFolders(int start, const fs::path& startPath,
                       const std::vector<std::string>& components, const fs::path& wanted)
{
    Descriptor current(::fcntl(start, F_DUPFD_CLOEXEC, 0));
    fs::path shown = startPath;
    for (const std::string& component : components) {
        shown /= component;
        current = openOrCreateFolderAt(current.get(), component, shown, wanted);
    }
    return current;
}

// Whether the file already is an owner-only file of this user with exactly these bytes
// and mode, so that focusing a terminal again within one launch does not wait for the
// disk.
bool holdsExactlyAt(int folder, const std::string& name, std::string_view bytes, mode_t mode)
{
    Descriptor file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        return false;
    }
    struct stat info {};
    bool same = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                (info.st_mode & 07777) == mode && info.st_uid == ::geteuid() &&
                static_cast<std::size_t>(info.st_size) == bytes.size();
    if (same) {
        std::string contents(bytes.size(), '\0');
        std::size_t done = 0;
        while (done < contents.size()) {
            const ssize_t count =
                ::read(file.get(), contents.data() + done, contents.size() - done);
            if (count <= 0) {
                break;
            }
            done += static_cast<std::size_t>(count);
        }
        same = done == bytes.size() && contents == bytes;
    }
    return same;
}

// The launch token is in these files: written owner-only from the first byte on.
void writeOwnerOnlyAt(int folder, const std::string& name, const std::string& bytes, mode_t mode,
                      const fs::path& shown)
{
    if (!holdsExactlyAt(folder, name, bytes, mode)) {
        writeAt(folder, name, bytes, mode, shown);
    }
}

// Whether `inner` lies inside `outer` (both resolved), or is it.
bool liesWithin(const fs::path& inner, const fs::path& outer)
{
    auto innerPart = inner.begin();
    for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
        if (outerPart->empty()) {
            continue; // a trailing separator
        }
        if (innerPart == inner.end() || *innerPart != *outerPart) {
            return false;
        }
    }
    return true;
}

// The guidance block brought into "AGENTS.md" (a file in `folder` named `name`), keeping
// the file's mode. A block that lost a marker leaves the file as it is: the person's text
// around it cannot be told from the block's.
void upsertAgentsFileAt(int folder, const std::string& name, const struct stat& info,
                        const fs::path& shown)
{
    const std::string old = readUTF8At(folder, name, shown);
    if (const auto reason = TerminalAgentGuidance::guidanceLeftAloneReason(old)) {
        throw InstallationError(shown.string() + " " + *reason + "; it was left unchanged");
    }
    const std::string updated = TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(
        TerminalAgentGuidance::guidanceBlock(), old);
    if (updated != old) {
        writeAt(folder, name, updated, info.st_mode & 07777, shown);
    }
}

void installAgentsFile(int directoryFD, const fs::path& directory)
{
    const fs::path agents = directory / "AGENTS.md";
    struct stat info {};
    if (::fstatat(directoryFD, "AGENTS.md", &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            fail("Could not read", agents, std::strerror(errno));
        }
        writeAt(directoryFD, "AGENTS.md", TerminalAgentGuidance::guidanceBlock(), defaultFileMode(),
                agents);
        return;
    }
    if (!S_ISLNK(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) {
            fail("Could not read", agents, std::strerror(EISDIR));
        }
        if (!S_ISREG(info.st_mode)) {
            fail("Could not read", agents, "not a regular file");
        }
        upsertAgentsFileAt(directoryFD, "AGENTS.md", info, agents);
        return;
    }
    // A link: the file it ends at is brought up to date in place when it lies inside the
    // working folder (a GUIDE.md the person links), and left alone when it lies outside,
    // so no outside text is ever copied into the folder and nothing outside changes.
    std::error_code error;
    const fs::path root = fs::canonical(directory, error);
    const fs::path target = error ? fs::path() : fs::canonical(agents, error);
    if (error || root.empty() || target == root || !liesWithin(target, root)) {
        failLink(agents);
    }
    const fs::path relative = target.lexically_relative(root);
    Descriptor parent(::fcntl(directoryFD, F_DUPFD_CLOEXEC, 0));
    for (const fs::path& part : relative.parent_path()) {
        parent = Descriptor(
            ::openat(parent.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!parent.isOpen()) {
            failLink(agents); // changed meanwhile, or a link after all
        }
    }
    const std::string name = relative.filename().string();
    struct stat targetInfo {};
    if (::fstatat(parent.get(), name.c_str(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(targetInfo.st_mode)) {
        failLink(agents);
    }
    upsertAgentsFileAt(parent.get(), name, targetInfo, directory / relative);
}

bool isExecutableFile(const fs::path& path, const struct stat* self)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(path.c_str(), X_OK) != 0) {
        return false;
    }
    // Never the running program itself, under whichever name it was reached.
    return !self || info.st_dev != self->st_dev || info.st_ino != self->st_ino;
}

fs::path resolvedClient(const fs::path& executable, const struct stat* self)
{
    const fs::path folder = executable.parent_path();
    const fs::path candidates[] = {
        folder / "cli" / "tavrin",
        (folder / ".." / "libexec" / "tavrin" / "tavrin").lexically_normal(),
    };
    for (const fs::path& candidate : candidates) {
        if (isExecutableFile(candidate, self)) {
            return candidate;
        }
    }
    return candidates[0];
}

// One line of a Markdown text without its line feed, and where the next begins.
struct Line {
    std::string_view text;
    std::size_t next;
};

Line lineAt(std::string_view text, std::size_t start)
{
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
        return {text.substr(start), text.size()};
    }
    return {text.substr(start, feed - start), feed + 1};
}

// The line without the white space (and a carriage return) at its end.
std::string_view withoutTrailingSpace(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// "# Title" up to "###### Title" (or the number signs alone).
bool isHeading(std::string_view line)
{
    const std::size_t signs = line.find_first_not_of('#');
    const std::size_t count = signs == std::string_view::npos ? line.size() : signs;
    return count >= 1 && count <= 6 && (count == line.size() || line[count] == ' ');
}

bool isFence(std::string_view line)
{
    return line.starts_with("```") || line.starts_with("~~~");
}

// The headings the guide writes below its own title, read from the guide itself.
const std::vector<std::string>& guideSectionHeadings()
{
    static const std::vector<std::string> headings = [] {
        std::vector<std::string> found;
        const std::string_view block = TerminalAgentGuidance::guidanceBlock();
        bool inFence = false;
        for (std::size_t at = 0; at < block.size();) {
            const Line line = lineAt(block, at);
            at = line.next;
            const std::string_view shown = withoutTrailingSpace(line.text);
            if (isFence(shown)) {
                inFence = !inFence;
            } else if (!inFence && isHeading(shown) &&
                       shown != TerminalAgentGuidance::legacyHeading) {
                found.emplace_back(shown);
            }
        }
        return found;
    }();
    return headings;
}

// Every line some build wrote into the guide, without its trailing white space.
const std::unordered_set<std::string_view>& guideLines()
{
    static const std::unordered_set<std::string_view> lines = [] {
        std::unordered_set<std::string_view> found;
        const std::string_view block = TerminalAgentGuidance::guidanceBlock();
        for (std::size_t at = 0; at < block.size();) {
            const Line line = lineAt(block, at);
            at = line.next;
            found.insert(withoutTrailingSpace(line.text));
        }
        for (const std::string_view line : TerminalAgentGuidance::retiredGuidanceLines()) {
            found.insert(withoutTrailingSpace(line));
        }
        return found;
    }();
    return lines;
}

// Whether every line of the range is blank or one the guide holds.
bool holdsOnlyGuideLines(std::string_view range)
{
    for (std::size_t at = 0; at < range.size();) {
        const Line line = lineAt(range, at);
        at = line.next;
        const std::string_view shown = withoutTrailingSpace(line.text);
        if (!shown.empty() && !guideLines().contains(shown)) {
            return false;
        }
    }
    return true;
}

// The older guide whose title line starts at `start`, judged as legacyGuideIn says.
TerminalAgentGuidance::LegacyGuide guideAt(std::string_view text, std::size_t start)
{
    using Guidance = TerminalAgentGuidance;
    // The guide's own lines run up to the first heading it did not write. A section of
    // its own seen twice, a marker or a code block left open mean the person's text has
    // mixed in where no line can say where: then nothing is taken.
    std::vector<std::string_view> seen;
    bool inFence = false;
    std::size_t stop = text.size();
    for (std::size_t at = lineAt(text, start).next; at < text.size();) {
        const Line line = lineAt(text, at);
        const std::string_view shown = withoutTrailingSpace(line.text);
        if (shown.find(Guidance::beginMarker) != std::string_view::npos ||
            shown.find(Guidance::endMarker) != std::string_view::npos) {
            return Guidance::UndecidableLegacyGuide{};
        }
        if (isFence(shown)) {
            inFence = !inFence;
        } else if (!inFence && isHeading(shown)) {
            const auto& own = guideSectionHeadings();
            if (std::find(own.begin(), own.end(), shown) == own.end()) {
                // The line feed before the person's heading stays with it.
                stop = at - 1;
                break;
            }
            if (std::find(seen.begin(), seen.end(), shown) != seen.end()) {
                return Guidance::UndecidableLegacyGuide{};
            }
            seen.push_back(shown);
        }
        at = line.next;
    }
    if (inFence) {
        return Guidance::UndecidableLegacyGuide{};
    }
    // A paragraph, a line or a section of the person's inside that range has no heading
    // of its own to end the guide at: the range is taken only when all of it is the
    // guide's.
    if (!holdsOnlyGuideLines(text.substr(start, stop - start))) {
        return Guidance::LegacyGuideWithOtherLines{};
    }
    return Guidance::LegacyGuideRange{start, stop};
}

// Where the next title line of an older guide starts at or after `from`; npos for none.
// The old guide's title stands on a line of its own; a line that only mentions it is the
// person's.
std::size_t nextGuideTitle(std::string_view text, std::size_t from)
{
    const std::string_view title = TerminalAgentGuidance::legacyHeading;
    for (std::size_t start = text.find(title, from); start != std::string_view::npos;
         start = text.find(title, start + title.size())) {
        const bool atLineStart = start == 0 || text[start - 1] == '\n';
        if (atLineStart && withoutTrailingSpace(lineAt(text, start).text) == title) {
            return start;
        }
    }
    return std::string_view::npos;
}

} // namespace

TerminalAgentGuidance::LegacyGuide TerminalAgentGuidance::legacyGuideIn(std::string_view text)
{
    // Every older guide in the text is judged, not the first alone: a later one that
    // cannot be taken would be refused at the next installation, after the first had
    // been replaced, and the folder's files would stop being brought up to date.
    std::optional<LegacyGuideRange> first;
    for (std::size_t start = nextGuideTitle(text, 0); start != std::string_view::npos;) {
        const LegacyGuide guide = guideAt(text, start);
        const auto* range = std::get_if<LegacyGuideRange>(&guide);
        if (!range) {
            return guide;
        }
        if (!first) {
            first = *range;
        }
        start = range->stop < text.size() ? nextGuideTitle(text, range->stop) : std::string_view::npos;
    }
    if (!first) {
        return NoLegacyGuide{};
    }
    return *first;
}

TerminalAgentGuidance::Endpoint TerminalAgentGuidance::Endpoint::current()
{
    const BrowserAgentRegistry& registry = BrowserAgentRegistry::shared();
    return {registry.socketPath(), registry.token(), registry.tcpHost(), resolvedTavrinCLIURL()};
}

namespace {

// Never destroyed: a preparation may still run on its worker while the process ends.
struct FileWorkObserverSlot {
    std::mutex mutex;
    std::shared_ptr<const TerminalAgentGuidance::FileWorkObserver> observer;
};

FileWorkObserverSlot& fileWorkObserverSlot()
{
    static auto* const slot = new FileWorkObserverSlot;
    return *slot;
}

void noteFileWork(const fs::path& directory)
{
    std::shared_ptr<const TerminalAgentGuidance::FileWorkObserver> observer;
    {
        FileWorkObserverSlot& slot = fileWorkObserverSlot();
        std::lock_guard lock(slot.mutex);
        observer = slot.observer;
    }
    if (observer && *observer) {
        (*observer)(directory);
    }
}

// The whole installation. With `keepsNamedWindow` "agent.env" keeps the window it names
// for this launch's endpoint whatever `windowID` is, and names `windowID` only when it
// names none: a window that opens no terminal in the folder never takes it over.
void installFiles(const fs::path& directory, const std::optional<UUID>& windowID,
                  const TerminalAgentGuidance::Endpoint& endpoint, bool keepsNamedWindow)
{
    using Guidance = TerminalAgentGuidance;
    noteFileWork(directory);
    // The working folder itself may be reached through a link (a home that links
    // elsewhere); every step below it is walked on descriptors, never through a link.
    Descriptor root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen()) {
        return;
    }

    installAgentsFile(root.get(), directory);

    const fs::path skillFolder = directory / ".tavrin" / "skills" / "tavrin-browser-agent";
    const Descriptor skills = walkFolders(
        root.get(), directory, {".tavrin", "skills", "tavrin-browser-agent"}, skillFolder);
    const fs::path skillFile = skillFolder / "SKILL.md";
    bool skillIsCurrent = false;
    try {
        skillIsCurrent = readUTF8At(skills.get(), "SKILL.md", skillFile) == Guidance::skillText();
    } catch (const InstallationError&) {
        // Missing, unreadable or no file: replaced below (a link is replaced, not followed).
    }
    if (!skillIsCurrent) {
        writeAt(skills.get(), "SKILL.md", Guidance::skillText(), defaultFileMode(), skillFile);
    }

    const fs::path binFolder = directory / ".tavrin" / "bin";
    const Descriptor bin = walkFolders(root.get(), directory, {".tavrin", "bin"}, binFolder);
    writeOwnerOnlyAt(
        bin.get(), "tavrin",
        Guidance::terminalCLIWrapperTemplate(endpoint.cliPath.string(), endpoint.socketPath, endpoint.token),
        0700, binFolder / "tavrin");
    const Descriptor tavrin =
        walkFolders(root.get(), directory, {".tavrin"}, directory / ".tavrin");
    const fs::path environmentFile = directory / ".tavrin" / "agent.env";
    std::optional<UUID> named = windowID;
    if (!named || keepsNamedWindow) {
        // A private window's terminal, or a window that opens no terminal here: the
        // window a terminal of this launch named stays named (its file is left as it is).
        // An older file names none, or the window given.
        try {
            if (const auto kept = Guidance::windowNamedFor(
                    endpoint, readUTF8At(tavrin.get(), "agent.env", environmentFile))) {
                named = kept;
            }
        } catch (const InstallationError&) {
            // Missing, unreadable or no file: written below.
        }
    }
    writeOwnerOnlyAt(tavrin.get(), "agent.env", Guidance::agentEnvironmentFile(endpoint, named), 0600,
                     environmentFile);
}

} // namespace

void TerminalAgentGuidance::installTerminalAgentGuidanceFiles(const fs::path& directory,
                                                              const std::optional<UUID>& windowID,
                                                              const Endpoint& endpoint)
{
    installFiles(directory, windowID, endpoint, false);
}

bool TerminalAgentGuidance::hasBrokenManagedBlock(std::string_view text)
{
    std::size_t position = 0;
    for (;;) {
        const std::size_t begin = text.find(beginMarker, position);
        const std::size_t end = text.find(endMarker, position);
        // An END before any BEGIN closes nothing: the block it ended lost its start, and
        // where that began cannot be told from the person's text.
        if (end < begin) {
            return true;
        }
        if (begin == std::string_view::npos) {
            return false;
        }
        const std::size_t afterBegin = begin + beginMarker.size();
        const std::size_t blockEnd = text.find(endMarker, afterBegin);
        const std::size_t nextBegin = text.find(beginMarker, afterBegin);
        // No end at all, or the next block starts first: this one lost its end marker.
        if (blockEnd == std::string_view::npos || nextBegin < blockEnd) {
            return true;
        }
        position = blockEnd + endMarker.size();
    }
}

std::optional<std::string> TerminalAgentGuidance::guidanceLeftAloneReason(std::string_view text)
{
    const std::string_view original = text;
    if (hasBrokenManagedBlock(text)) {
        const std::size_t begin = text.find(beginMarker);
        const std::size_t end = text.find(endMarker);
        if (end < begin) {
            return "holds a guidance end marker without its begin marker";
        }
        return "holds a guidance block without its end marker";
    }
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    const LegacyGuide guide = legacyGuideIn(removingManagedAgentGuidanceBlocks(text));
    if (std::holds_alternative<UndecidableLegacyGuide>(guide)) {
        return "holds an older guide whose end cannot be told from the text after it";
    }
    if (std::holds_alternative<LegacyGuideWithOtherLines>(guide)) {
        return "holds an older guide with lines that are not the guide's own";
    }
    // Text around a block made to join into a marker once the block is gone: written, the
    // file would hold a broken block and be left alone from the next installation on.
    if (hasBrokenManagedBlock(upsertingManagedAgentGuidanceBlock(guidanceBlock(), original))) {
        return "holds a guidance marker split around a guidance block";
    }
    return std::nullopt;
}

std::optional<std::string> TerminalAgentGuidance::earlyStopNotice(const fs::path& directory,
                                                                  std::string_view status)
{
    // Only the folder's own files count: a linked ".tavrin" or ".tavrin/bin" holds none.
    auto inside = [](int parent, const char* name) {
        return Descriptor(
            ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    auto exists = [](int parent, const char* name) {
        struct stat info {};
        return parent >= 0 && ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const Descriptor root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor tavrin = root.isOpen() ? inside(root.get(), ".tavrin") : Descriptor();
    const Descriptor bin = tavrin.isOpen() ? inside(tavrin.get(), "bin") : Descriptor();
    const bool hasOwnFiles = exists(tavrin.get(), "agent.env") || exists(bin.get(), "tavrin");
    if (!hasOwnFiles) {
        return std::nullopt;
    }
    return std::string(status) + "; " + std::string(leftUnusedNotice);
}

std::optional<std::string>
TerminalAgentGuidance::installIfNeeded(bool installsTerminalAgentGuidance,
                                       const fs::path& directory,
                                       const std::optional<UUID>& windowID,
                                       const Endpoint& endpoint)
{
    if (!installsTerminalAgentGuidance) {
        return std::nullopt;
    }
    try {
        installTerminalAgentGuidanceFiles(directory, windowID, endpoint);
    } catch (const InstallationError& error) {
        const std::string status = std::string(statusPrefix) + error.description();
        return earlyStopNotice(directory, status).value_or(status);
    }
    return std::nullopt;
}

std::optional<std::string>
TerminalAgentGuidance::refreshExistingIfNeeded(bool installsTerminalAgentGuidance,
                                               const fs::path& defaultDirectory,
                                               const std::optional<UUID>& windowID,
                                               const Endpoint& endpoint)
{
    if (!installsTerminalAgentGuidance || !isPreparedForTerminalAgents(defaultDirectory)) {
        return std::nullopt;
    }
    // A new window brings the files up to date for this launch, but an agent started
    // earlier through the wrapper stays with the window whose terminal it came from.
    try {
        installFiles(defaultDirectory, windowID, endpoint, true);
    } catch (const InstallationError& error) {
        const std::string status = std::string(statusPrefix) + error.description();
        return earlyStopNotice(defaultDirectory, status).value_or(status);
    }
    return std::nullopt;
}

std::optional<std::string>
TerminalAgentGuidance::installIfNeeded(bool installsTerminalAgentGuidance,
                                       const fs::path& directory,
                                       const std::optional<UUID>& windowID)
{
    if (!installsTerminalAgentGuidance) {
        return std::nullopt;
    }
    return installIfNeeded(true, directory, windowID, Endpoint::current());
}

std::optional<std::string> TerminalAgentGuidance::refreshExistingIfNeeded(
    bool installsTerminalAgentGuidance, const fs::path& defaultDirectory,
    const std::optional<UUID>& windowID)
{
    if (!installsTerminalAgentGuidance || !isPreparedForTerminalAgents(defaultDirectory)) {
        return std::nullopt;
    }
    return refreshExistingIfNeeded(true, defaultDirectory, windowID, Endpoint::current());
}

void TerminalAgentGuidance::setFileWorkObserverForTesting(FileWorkObserver observer)
{
    auto shared = observer ? std::make_shared<const FileWorkObserver>(std::move(observer))
                           : nullptr;
    FileWorkObserverSlot& slot = fileWorkObserverSlot();
    std::lock_guard lock(slot.mutex);
    slot.observer = std::move(shared);
}

bool TerminalAgentGuidance::isPreparedForTerminalAgents(const fs::path& directory)
{
    struct stat info {};
    if (::lstat((directory / ".tavrin").c_str(), &info) == 0) {
        return true;
    }
    // Asked whenever a window is built: never a wait on a FIFO, never a huge read.
    const auto contents =
        AtomicFile::read(directory / "AGENTS.md", {.maximumBytes = maximumGuidanceFileBytes});
    return contents && text::isValidUTF8(*contents) &&
           contents->find(beginMarker) != std::string::npos;
}

namespace {

// The file's own line ending: CRLF when its first line ends so, CR in a file whose lines
// all end with CR alone (no line feed anywhere).
std::string_view lineEndingOf(std::string_view text)
{
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
        return text.find('\r') != std::string_view::npos ? "\r" : "\n";
    }
    return feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

std::string withLineEnding(std::string_view text, std::string_view ending)
{
    if (ending == "\n") {
        return std::string(text);
    }
    std::string converted;
    converted.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n') {
            converted += ending;
        } else {
            converted += c;
        }
    }
    return converted;
}

// `text` without its complete managed blocks, each with the line ending that ends its
// END line; from the first block that lost its END marker on, the text stays. One pass:
// the blocks are skipped while copying, never erased one by one.
std::string withoutLaterBlocks(std::string_view text, std::string_view ending)
{
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t begin = text.find(TerminalAgentGuidance::beginMarker);
         begin != std::string_view::npos;
         begin = text.find(TerminalAgentGuidance::beginMarker, at)) {
        const std::size_t end = text.find(TerminalAgentGuidance::endMarker,
                                          begin + TerminalAgentGuidance::beginMarker.size());
        if (end == std::string_view::npos) {
            break;
        }
        result.append(text.substr(at, begin - at));
        at = end + TerminalAgentGuidance::endMarker.size();
        if (text.substr(at).starts_with(ending)) {
            at += ending.size();
        }
    }
    result.append(text.substr(at));
    return result;
}

} // namespace

std::string TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(std::string_view block,
                                                                      std::string_view existing)
{
    // Only what an earlier guide wrote changes: every other byte of the person's file
    // stays as it was, indents, tabs, a byte-order mark and CRLF line endings included.
    if (hasBrokenManagedBlock(existing)) {
        // Never written (the installation leaves such a file alone): the block's parts
        // are cleaned up as far as they can be told, and a fresh block goes last.
        const std::string head = text::trimmed(
            removingLegacyTerminalGuidance(removingManagedAgentGuidanceBlocks(existing)));
        return head.empty() ? std::string(block) : head + "\n\n" + std::string(block);
    }
    const bool hasMark = existing.starts_with(byteOrderMark);
    const std::string_view body = hasMark ? existing.substr(byteOrderMark.size()) : existing;
    const std::string_view ending = lineEndingOf(body);
    const std::string fresh = withLineEnding(block, ending);
    std::string_view freshLine = fresh; // without the line ending after its END marker
    if (freshLine.ends_with(ending)) {
        freshLine.remove_suffix(ending.size());
    }

    std::string result(body);
    if (const std::size_t begin = result.find(beginMarker); begin != std::string::npos) {
        // An earlier build's block stays where the person left it; copies after it go.
        const std::size_t end = result.find(endMarker, begin + beginMarker.size());
        const std::size_t stop = end + endMarker.size();
        const std::string tail = withoutLaterBlocks(std::string_view(result).substr(stop), ending);
        result = result.substr(0, begin) + std::string(freshLine) + tail;
    } else if (const auto guide = legacyGuideIn(result);
               const auto* range = std::get_if<LegacyGuideRange>(&guide)) {
        // The older, unmarked guide is replaced where it stands; the line feed before the
        // person's next heading stays, a blank line after the block.
        result = result.substr(0, range->start) + fresh + result.substr(range->stop);
    } else {
        // Appended after the person's text, one blank line between.
        if (!result.empty() && !result.ends_with(ending)) {
            result += ending;
        }
        if (!result.empty() && !result.ends_with(std::string(ending) + std::string(ending))) {
            result += ending;
        }
        result += fresh;
    }
    return hasMark ? std::string(byteOrderMark) + result : result;
}

std::string TerminalAgentGuidance::removingManagedAgentGuidanceBlocks(std::string_view text)
{
    // One pass, whatever the number of blocks: a cloned folder's file may hold thousands.
    // Each removal joins the text before the block to the text after it, and a BEGIN
    // marker may stand across that join (a block cut into the middle of another marker);
    // it counts as the next block's start, as it would in the joined text.
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t afterBegin = std::string_view::npos;
        // The longest part of the marker that ends the kept text and whose rest the
        // unread text starts with: the earliest marker across the join.
        for (std::size_t kept = std::min(beginMarker.size() - 1, result.size()); kept > 0; --kept) {
            if (std::string_view(result).ends_with(beginMarker.substr(0, kept)) &&
                text.substr(at).starts_with(beginMarker.substr(kept))) {
                result.resize(result.size() - kept);
                afterBegin = at + beginMarker.size() - kept;
                break;
            }
        }
        if (afterBegin == std::string_view::npos) {
            const std::size_t begin = text.find(beginMarker, at);
            if (begin == std::string_view::npos) {
                break;
            }
            result.append(text.substr(at, begin - at));
            afterBegin = begin + beginMarker.size();
        }
        std::size_t stop = text.find(endMarker, afterBegin);
        if (stop != std::string_view::npos) {
            stop += endMarker.size();
        } else {
            // A block whose end was lost: only the marker's line goes here; the legacy
            // clean-up takes the section that follows.
            stop = std::min(text.find('\n', afterBegin), text.size());
        }
        at = stop;
    }
    if (at < text.size()) {
        result.append(text.substr(at));
    }
    return result;
}

std::string TerminalAgentGuidance::removingLegacyTerminalGuidance(std::string_view text)
{
    const auto guide = legacyGuideIn(text);
    const auto* range = std::get_if<LegacyGuideRange>(&guide);
    if (!range) {
        // None, one whose end cannot be told or one holding other lines: nothing of the
        // text is removed.
        return std::string(text);
    }
    std::string rest(text.substr(0, range->start));
    rest += text.substr(range->stop);
    return text::trimmed(rest);
}

std::string TerminalAgentGuidance::shellQuotedValue(std::string_view value)
{
    std::string quoted;
    quoted.reserve(value.size() + 8);
    for (const char c : value) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

std::string TerminalAgentGuidance::terminalCLIWrapperTemplate(std::string_view cliPath,
                                                              std::string_view socketPath,
                                                              std::string_view token)
{
    // The written defaults stand in quotes of their own inside "${NAME:-...}", so that a
    // "}" in a path cannot end the expansion early.
    std::string script = R"SH(#!/usr/bin/env bash
set -euo pipefail
SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ENV_FILE="$(cd "$SCRIPT_DIR/.." && pwd)/agent.env"
# The file names the window whose terminal wrote it last; a terminal's own window wins,
# so that an agent acts where it was started.
OWN_WINDOW_ID="${TAVRIN_WINDOW_ID:-}"
if [[ -f "$ENV_FILE" ]]; then
  set -a
  source "$ENV_FILE"
  set +a
fi
if [[ -n "$OWN_WINDOW_ID" ]]; then
  export TAVRIN_WINDOW_ID="$OWN_WINDOW_ID"
fi
export TAVRIN_AGENT_SOCKET="${TAVRIN_AGENT_SOCKET:-")SH";
    script += shellQuotedValue(socketPath);
    script += R"SH("}"
export TAVRIN_AGENT_TOKEN="${TAVRIN_AGENT_TOKEN:-")SH";
    script += shellQuotedValue(token);
    script += R"SH("}"
export TAVRIN_AGENT_HOST="${TAVRIN_AGENT_HOST:-127.0.0.1}"
export TAVRIN_AGENT_PORT="${TAVRIN_AGENT_PORT:-17654}"
if [[ -z "${TAVRIN_CLI_PATH:-}" || ! -x "${TAVRIN_CLI_PATH:-}" ]]; then
  GENERATED_CLI=")SH";
    script += shellQuotedValue(cliPath);
    script += R"SH("
  if [[ ! -x "$GENERATED_CLI" ]]; then
    printf 'Tavrin command-line client not found: %s\n' "$GENERATED_CLI" >&2
    exit 127
  fi
  TAVRIN_CLI_PATH="$GENERATED_CLI"
fi
export TAVRIN_CLI_PATH
exec "$TAVRIN_CLI_PATH" "$@")SH";
    return script;
}

std::string TerminalAgentGuidance::agentEnvironmentFile(const Endpoint& endpoint,
                                                        const std::optional<UUID>& windowID)
{
    const std::pair<std::string_view, std::string> lines[] = {
        {"TAVRIN_AGENT_SOCKET", endpoint.socketPath},
        {"TAVRIN_AGENT_TOKEN", endpoint.token},
        {"TAVRIN_AGENT_HOST", endpoint.host},
        {"TAVRIN_AGENT_PORT", std::string(agentPort)},
        {"TAVRIN_CLI_PATH", endpoint.cliPath.string()},
        {"TAVRIN_WINDOW_ID", windowID ? windowID->uuidString() : std::string()},
    };
    std::string file;
    for (const auto& [name, value] : lines) {
        if (!file.empty()) {
            file += '\n';
        }
        file += std::string(name) + "=\"" + shellQuotedValue(value) + '"';
    }
    return file;
}

std::optional<UUID> TerminalAgentGuidance::windowNamedFor(const Endpoint& endpoint,
                                                          std::string_view file)
{
    constexpr std::string_view prefix = "\nTAVRIN_WINDOW_ID=\"";
    const std::size_t at = file.rfind(prefix);
    if (at == std::string_view::npos || !file.ends_with('"')) {
        return std::nullopt;
    }
    const std::size_t start = at + prefix.size();
    const auto id = UUID::parse(file.substr(start, file.size() - 1 - start));
    if (!id || agentEnvironmentFile(endpoint, id) != file) {
        return std::nullopt;
    }
    return id;
}

fs::path TerminalAgentGuidance::defaultTerminalCWD()
{
    return AppPaths::homeFolder();
}

fs::path TerminalAgentGuidance::resolvedTavrinCLIURL(const fs::path& executable)
{
    struct stat self {};
    return resolvedClient(executable, ::stat(executable.c_str(), &self) == 0 ? &self : nullptr);
}

fs::path TerminalAgentGuidance::resolvedTavrinCLIURL()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    struct stat self {};
    return resolvedClient(executable, ::stat("/proc/self/exe", &self) == 0 ? &self : nullptr);
}

} // namespace tavrin
