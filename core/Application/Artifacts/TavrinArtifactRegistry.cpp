/*
 * Maps artifact ids to index files: first from memory, then by searching the base folders, then
 * through the folder remembered for that id in the places file. Whatever a search finds goes
 * through registerArtifact, so the next lookup is answered from memory and its base is remembered
 * in turn. The places are read from disk once, on first need; after that the copy in memory is the
 * source for whole rewrites of the file. A failed write leaves placesUnwritten_ set, and a
 * scheduled retry, a later registration or writeUnwrittenPlaces can write again.
 */
#include "Application/Artifacts/TavrinArtifactRegistry.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"
#include "Support/UUID.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>
#include <utility>

namespace tavrin {

namespace {

// The order is the search order: a folder holding both files is served as html. The second word
// becomes the registered artifact's type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> indexFiles{{
    {"index.html", "html"},
    {"index.md", "markdown"},
}};

// lstat looks at the path's last name without following it, so a link to a folder gives false, as
// does a path that is missing or cannot be examined.
bool isFolderItself(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFileItself(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// An absolute path of plain names: no ".", "..", empty name or NUL byte.
bool isPlainAbsolutePath(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
        return false;
    }
    // Walks the names between slashes. "/a/b" passes, while "/a//b" and "/a/" each yield an empty
    // name and fail. The bound is <= so that the empty name after a trailing slash is still seen;
    // "/" alone is let through by the size test.
    std::size_t at = 1;
    while (at <= text.size()) {
        std::size_t slash = text.find('/', at);
        if (slash == std::string::npos) {
            slash = text.size();
        }
        const std::string_view name(text.data() + at, slash - at);
        if (name == "." || name == ".." || (name.empty() && text.size() > 1)) {
            return false;
        }
        at = slash + 1;
    }
    return true;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c)
{
    // Setting bit 0x20 turns an upper-case letter into lower case, so 'F' and 'f' both give 15.
    // Valid only for characters isHexDigit accepts.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

TavrinArtifactRegistry::TavrinArtifactRegistry(DiscoveryBases bases, PlacesFile places,
                                               std::shared_ptr<Scheduler> retries)
    : bases_(std::move(bases)), placesFile_(std::move(places)), retries_(std::move(retries))
{
}

TavrinArtifactRegistry::~TavrinArtifactRegistry()
{
    // The retry's callback holds a bare pointer to this registry, and the scheduler is shared and
    // may live longer.
    retry_.cancel();
}

std::optional<std::filesystem::path> TavrinArtifactRegistry::applicationPlacesFile()
{
    const auto folder = AppPaths::applicationFolder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / std::string(placesFileName);
}

TavrinArtifactRegistry& TavrinArtifactRegistry::shared()
{
    // The folders are worked out anew at each discovery, so a changed working folder is followed.
    // The error code form keeps a working folder that was deleted from throwing; it is then left
    // out.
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
    }, &TavrinArtifactRegistry::applicationPlacesFile, std::make_shared<MainQueueScheduler>());
    return registry;
}

void TavrinArtifactRegistry::registerArtifact(const std::string& id, const std::string& title,
                                              const std::string& type, const URL& fileURL)
{
    // Stored in memory under whatever id is given, but artifact() answers only for ids that
    // isArtifactID accepts, and only those have their place remembered.
    artifacts_.insert_or_assign(id, TavrinRegisteredArtifact{id, title, type, fileURL});
    rememberPlace(id, fileURL);
}

const TavrinArtifactRegistry::Places& TavrinArtifactRegistry::places()
{
    if (!places_) {
        // Made before the read, so a file that is missing, too long or unreadable counts as empty
        // places and is not tried again in this run.
        places_.emplace();
        if (const auto file = placesFile_ ? placesFile_() : std::nullopt) {
            if (const auto text =
                    AtomicFile::read(*file, {.maximumBytes = maximumPlacesBytes, .followsLinks = false})) {
                *places_ = decodedPlaces(*text);
            }
        }
    }
    return *places_;
}

void TavrinArtifactRegistry::rememberPlace(const std::string& id, const URL& fileURL)
{
    if (!placesFile_ || !isArtifactID(id)) {
        return;
    }
    const auto laidOut = baseOfIndexFile(fileURL.filePath(), id);
    if (!laidOut) {
        return;
    }
    std::error_code error;
    // Resolves links in the base, which must exist. The check after it is the one decodedPlaces
    // applies, so a base is not written that a later run would drop.
    std::filesystem::path base = std::filesystem::canonical(*laidOut, error);
    if (error || !isPlainAbsolutePath(base)) {
        return;
    }
    // Loads the file's entries before one is added. The file is rewritten whole, so adding to an
    // unread map would lose what earlier runs kept.
    places();
    // An unchanged place costs no write, which matters because each discovery registers again.
    // After a failed write even an unchanged place goes on, and so tries the file again.
    if (const auto known = places_->find(id);
        known != places_->end() && known->second == base && !placesUnwritten_) {
        return;
    }
    (*places_)[id] = base;
    writePlaces(id);
}

void TavrinArtifactRegistry::writePlaces(std::string_view keep)
{
    const auto file = placesFile_ ? placesFile_() : std::nullopt;
    if (!file || !places_) {
        // With nowhere to write, loaded places stay marked as unwritten, but no retry is
        // scheduled.
        placesUnwritten_ = places_.has_value();
        return;
    }
    // An artifact whose folder was removed is forgotten; one on a disk that is not there
    // now (its base is missing too) is kept for when it is back.
    for (auto place = places_->begin(); place != places_->end();) {
        if (place->first != keep && isFolderItself(place->second) &&
            !isFolderItself(artifactFolder(place->second, place->first))) {
            place = places_->erase(place);
        } else {
            ++place;
        }
    }
    // Mode 0600 lets only the file's owner read and write it. A success also drops a waiting retry
    // and sets the delay back to its start.
    try {
        AtomicFile::write(*file, encodedPlaces(*places_), 0600);
        placesUnwritten_ = false;
        retry_.cancel();
        retryWait_ = placesRetryDelay;
    } catch (const std::exception&) {
        // A full disk: the places stay in memory and are written again when there is room.
        placesUnwritten_ = true;
        // A retry already waiting is left alone, so further failures before it runs neither add a
        // second one nor lengthen the delay. Repeated failures wait 1, 2, 4, 8 and then 8 seconds
        // each time.
        if (retries_ && !retry_.isPending()) {
            const double wait = retryWait_;
            retryWait_ = std::min(retryWait_ * 2, placesRetryLongestDelay);
            retry_ = retries_->after(wait, [this] {
                if (placesUnwritten_) {
                    writePlaces();
                }
            });
        }
    }
}

bool TavrinArtifactRegistry::writeUnwrittenPlaces()
{
    if (placesUnwritten_) {
        writePlaces();
    }
    return !placesUnwritten_;
}

std::optional<TavrinRegisteredArtifact> TavrinArtifactRegistry::artifact(std::string_view id)
{
    if (!isArtifactID(id)) {
        return std::nullopt;
    }
    if (const auto found = artifacts_.find(id); found != artifacts_.end()) {
        return found->second;
    }
    // A miss is not recorded, so an unknown id is searched for on disk again at each request.
    return discoverArtifact(id);
}

std::optional<TavrinRegisteredArtifact> TavrinArtifactRegistry::discoverArtifact(std::string_view id)
{
    if (!isArtifactID(id)) {
        return std::nullopt;
    }
    // The search folders come before the remembered place, so an artifact present in both is taken
    // from the search folder, and registering it there replaces the remembered base.
    for (const std::filesystem::path& base : bases_ ? bases_() : std::vector<std::filesystem::path>{}) {
        if (auto artifact = found(id, artifactFolder(base, id), false)) {
            return artifact;
        }
    }
    if (!placesFile_) {
        return std::nullopt;
    }
    const auto place = places().find(id);
    if (place == places().end()) {
        return std::nullopt;
    }
    // Copied: registering the artifact may rewrite the places.
    const std::filesystem::path base = place->second;
    return found(id, artifactFolder(base, id), true);
}

std::optional<TavrinRegisteredArtifact>
TavrinArtifactRegistry::found(std::string_view id, const std::filesystem::path& folder, bool remembered)
{
    // A remembered folder comes from a file: it counts only as a folder of folders down to
    // the artifact's own, and its index only as a regular file, none of them a link.
    if (remembered && !(isFolderItself(folder.parent_path().parent_path()) &&
                        isFolderItself(folder.parent_path()) && isFolderItself(folder))) {
        return std::nullopt;
    }
    for (const auto& [name, type] : indexFiles) {
        const std::filesystem::path file = folder / std::string(name);
        std::error_code error;
        if (remembered ? !isRegularFileItself(file) : !std::filesystem::exists(file, error)) {
            continue;
        }
        const std::string text(id);
        // Registering anew also rewrites the remembered place when the base differs. The id stands
        // in when the folder keeps no usable title.
        registerArtifact(text, keptTitle(folder).value_or(text), std::string(type), URL::fileURL(file));
        return artifacts_.at(text);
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
    // Comparing with the parsed value's own text accepts a single spelling for each UUID, so one
    // artifact cannot be stored under two ids.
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
    // The id is joined unchecked, and joining an absolute path would replace the base entirely.
    // Callers in this class pass only ids that isArtifactID has accepted.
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
    // A file of nothing but white space is empty once trimmed and so counts as no title.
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

std::string TavrinArtifactRegistry::encodedPlaces(const Places& places)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto& [id, base] : places) {
        text += id;
        text += ' ';
        for (const char c : base.native()) {
            const auto byte = static_cast<unsigned char>(c);
            // Escaping the space and the line feed keeps the one space as separator and one line
            // for each place; escaping "%" keeps decoding unambiguous. "/my work" becomes
            // "/my%20work".
            if (byte <= 0x20 || byte >= 0x7F || c == '%') {
                text += '%';
                text += digits[byte >> 4];
                text += digits[byte & 0xF];
            } else {
                text += c;
            }
        }
        text += '\n';
    }
    return text;
}

TavrinArtifactRegistry::Places TavrinArtifactRegistry::decodedPlaces(std::string_view text)
{
    Places places;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t feed = text.find('\n', at);
        // A last line without a line feed is still read.
        if (feed == std::string_view::npos) {
            feed = text.size();
        }
        const std::string_view line = text.substr(at, feed - at);
        at = feed + 1;
        // The first space ends the id. A second, unescaped one makes the line unreadable further
        // down, since encodedPlaces writes it as "%20".
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || !isArtifactID(line.substr(0, space))) {
            continue;
        }
        const std::string_view encoded = line.substr(space + 1);
        std::string base;
        base.reserve(encoded.size());
        bool readable = true;
        for (std::size_t index = 0; index < encoded.size() && readable; ++index) {
            const auto byte = static_cast<unsigned char>(encoded[index]);
            if (byte == '%') {
                // Both digits must lie inside the text: in "/a%2" the "%" is at index 2 of 4
                // characters, 2 + 2 is not below 4, and the line is dropped.
                readable = index + 2 < encoded.size() && isHexDigit(encoded[index + 1]) &&
                           isHexDigit(encoded[index + 2]);
                if (readable) {
                    // "%2F" gives 2 * 16 + 15 = 47, the slash. The index then skips the two
                    // digits, and the loop's own step passes the "%".
                    base += static_cast<char>(hexValue(encoded[index + 1]) * 16 + hexValue(encoded[index + 2]));
                    index += 2;
                }
            } else {
                // Never written as it stands: the line is not the browser's.
                readable = byte > 0x20 && byte < 0x7F;
                base += static_cast<char>(byte);
            }
        }
        // Checked after decoding, so that an escaped "/%2E%2E" is refused just as "/.." is. When
        // an id appears on several good lines, the last one wins.
        if (readable && isPlainAbsolutePath(base)) {
            places.insert_or_assign(std::string(line.substr(0, space)), std::filesystem::path(base));
        }
    }
    return places;
}

std::optional<std::filesystem::path> TavrinArtifactRegistry::baseOfIndexFile(const std::filesystem::path& index,
                                                                             std::string_view id)
{
    // Works on the text of the path alone, from the end towards the root:
    // "/work/.tavrin/artifacts/<id>/index.md" gives "/work". Nothing is read from disk;
    // rememberPlace resolves the result afterwards.
    const std::string name = index.filename().string();
    if (!index.is_absolute() || (name != "index.html" && name != "index.md")) {
        return std::nullopt;
    }
    const std::filesystem::path folder = index.parent_path();
    const std::filesystem::path artifacts = folder.parent_path();
    const std::filesystem::path tavrin = artifacts.parent_path();
    if (folder.filename() != id || artifacts.filename() != "artifacts" || tavrin.filename() != ".tavrin") {
        return std::nullopt;
    }
    std::filesystem::path base = tavrin.parent_path();
    if (base.empty()) {
        return std::nullopt;
    }
    return base;
}

} // namespace tavrin
