#include "Support/AtomicFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw AtomicFile::WriteError(what + " " + path.string() + ": " + std::strerror(error));
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        suffix.push_back(letters[generator() % (sizeof letters - 1)]);
    }
    return suffix;
}

// The file a chain of links ends at (the path itself when it is no link). A link whose
// target does not exist yet ends there: writing through it creates the target.
std::filesystem::path finalTarget(const std::filesystem::path& path)
{
    std::filesystem::path current = path;
    // The kernel's own limit on links followed in one path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            fail("Could not read the link", current, error.value());
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    fail("Could not follow the links of", path, ELOOP);
}

} // namespace

void AtomicFile::write(const std::filesystem::path& requestedPath, std::string_view bytes,
                       std::optional<mode_t> mode, Links links)
{
    const std::filesystem::path path =
        links == Links::writeThrough ? finalTarget(requestedPath) : requestedPath;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::filesystem::path temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
        temporary = folder / ("." + path.filename().string() + ".tmp-" + randomSuffix());
        // Without a mode of its own the file gets what the umask leaves of 0666.
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            mode.value_or(0666));
        if (descriptor < 0 && errno != EEXIST) {
            fail("Could not create a temporary file for", path, errno);
        }
    }
    if (descriptor < 0) {
        fail("Could not create a temporary file for", path, EEXIST);
    }
    // The umask may have narrowed a mode given; the file gets exactly that mode before
    // any byte is written.
    if (mode && ::fchmod(descriptor, *mode) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporary.c_str());
        fail("Could not set the mode of", path, error);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(descriptor);
            ::unlink(temporary.c_str());
            fail("Could not write", path, error);
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporary.c_str());
        fail("Could not sync", path, error);
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("Could not close", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("Could not replace", path, error);
    }
}

AtomicFile::ReadResult AtomicFile::readRegularFile(const std::filesystem::path& path,
                                                   ReadOptions options)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and a
    // device may wait for its line. O_NOCTTY: a terminal never becomes ours.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!options.followsLinks) {
        flags |= O_NOFOLLOW;
    }
    const int descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return {ReadStatus::missing};
        }
        if (error == ELOOP && !options.followsLinks) {
            return {ReadStatus::notARegularFile};
        }
        return {ReadStatus::failed, {}, error};
    }
    // The descriptor itself is asked: what the path named when it was checked could
    // have been swapped before it was opened.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        const int error = errno;
        ::close(descriptor);
        return {ReadStatus::failed, {}, error};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return {ReadStatus::notARegularFile};
    }
    if (static_cast<std::uintmax_t>(info.st_size) > options.maximumBytes) {
        ::close(descriptor);
        return {ReadStatus::tooLarge};
    }
    // The size can change while the file is read (and is 0 for files the kernel makes
    // up as they are read): the cap is checked on what arrives.
    ReadResult result{ReadStatus::read};
    result.bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size),
                                               options.maximumBytes));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(descriptor);
            return {ReadStatus::failed, {}, error};
        }
        if (count == 0) {
            break;
        }
        if (static_cast<std::size_t>(count) > options.maximumBytes - result.bytes.size()) {
            ::close(descriptor);
            return {ReadStatus::tooLarge};
        }
        result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return result;
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, ReadOptions options)
{
    ReadResult result = readRegularFile(path, options);
    if (result.status != ReadStatus::read) {
        return std::nullopt;
    }
    return std::move(result.bytes);
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path)
{
    return read(path, ReadOptions{});
}

} // namespace tavrin
