#include "Support/DamagedFileCopies.hpp"

#include "Support/AtomicFile.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <system_error>
#include <unistd.h>

namespace tavrin::damagedCopies {

namespace {

std::filesystem::path numberedCopyName(const std::filesystem::path& first, std::size_t number)
{
    std::filesystem::path copy = first;
    if (number > 1) {
        copy += "-" + std::to_string(number);
    }
    return copy;
}

// The number of a kept copy's name ("<name>.corrupt" is the first), or nothing for any
// other name.
std::optional<std::size_t> copyNumber(const std::string& name, const std::string& first)
{
    if (name == first) {
        return 1;
    }
    if (!name.starts_with(first + "-") || name.size() == first.size() + 1 ||
        name.size() > first.size() + 10) {
        return std::nullopt;
    }
    std::size_t number = 0;
    for (std::size_t at = first.size() + 1; at < name.size(); ++at) {
        if (name[at] < '0' || name[at] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::size_t>(name[at] - '0');
    }
    return number > 1 ? std::optional<std::size_t>(number) : std::nullopt;
}

// Moves `from` to `to` only when nothing is there yet: a kept copy is never replaced.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that cannot refuse to replace in one step: a second name, which is
    // never made over an existing one, then the first goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::filesystem::path firstCopyName(const std::filesystem::path& file)
{
    std::filesystem::path copy = file;
    copy += ".corrupt";
    return copy;
}

std::vector<std::pair<std::size_t, std::filesystem::path>>
keptCopies(const std::filesystem::path& file)
{
    const std::filesystem::path firstCopy = firstCopyName(file);
    std::vector<std::pair<std::size_t, std::filesystem::path>> found;
    const std::string first = firstCopy.filename().string();
    std::error_code error;
    const std::filesystem::path folder =
        firstCopy.has_parent_path() ? firstCopy.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (const auto number = copyNumber(entry->path().filename().string(), first)) {
            found.emplace_back(*number, entry->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool moveAside(const std::filesystem::path& item, const std::filesystem::path& file)
{
    // The number after the last one kept, so that the copies read in the order they
    // were made.
    const auto kept = keptCopies(file);
    std::size_t number = kept.empty() ? 1 : kept.back().first + 1;
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        if (moveWithoutReplacing(item, numberedCopyName(firstCopyName(file), number))) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool keepBytes(const std::filesystem::path& file, const std::string& bytes, mode_t mode,
               std::size_t maximumBytes)
{
    std::filesystem::path temporary = file;
    temporary += ".corrupt-" + std::to_string(::getpid()) + ".tmp";
    try {
        for (const auto& [number, copy] : keptCopies(file)) {
            const auto kept =
                AtomicFile::read(copy, {.maximumBytes = maximumBytes, .followsLinks = false});
            if (kept && *kept == bytes) {
                return true;
            }
        }
        AtomicFile::write(temporary, bytes, mode);
    } catch (const std::exception&) {
        return false;
    }
    if (!moveAside(temporary, file)) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace tavrin::damagedCopies
