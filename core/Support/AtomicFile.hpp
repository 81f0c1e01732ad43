#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrin {

// Writes a file whole: a temporary file in the same folder, created with the final
// mode before any byte is written, filled, synced and renamed over the target.
//
// A symbolic link at the target is replaced by the new file unless the caller asks to
// write through it. Replacing is the rule for the browser's own files (the session, the
// agent token): a link planted beside them must never make the browser write its state
// or a secret somewhere else. Settings a person may keep in a folder of their own
// (defaults.json linked from a dotfiles checkout) write through, so the link survives.
//
// Reading takes only regular files, up to a size cap, and never waits: a FIFO or a
// device where a file belongs neither blocks the caller nor fills its memory.
struct AtomicFile {
    class WriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    enum class Links {
        replace,      // a link at the target is replaced by the new file
        writeThrough, // the file the link (or chain of links) names is replaced instead
    };

    // Without a mode the file gets 0666 less the process's umask, as any created file
    // does; a mode given is applied exactly, whatever the umask.
    static void write(const std::filesystem::path& path, std::string_view bytes,
                      std::optional<mode_t> mode = std::nullopt, Links links = Links::replace);

    static constexpr std::size_t defaultMaximumReadBytes = 64 * 1024 * 1024;

    struct ReadOptions {
        std::size_t maximumBytes = defaultMaximumReadBytes;
        bool followsLinks = true; // false: a link at the path reads as notARegularFile
    };
    enum class ReadStatus { read, missing, notARegularFile, tooLarge, failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::missing;
        std::string bytes; // what was read, when status is `read`
        int error = 0;     // the errno of `failed`
    };

    // Reads a whole regular file of at most `options.maximumBytes` bytes, saying why
    // when it did not.
    static ReadResult readRegularFile(const std::filesystem::path& path, ReadOptions options);
    // The bytes of readRegularFile, nothing for any other outcome.
    static std::optional<std::string> read(const std::filesystem::path& path,
                                           ReadOptions options);
    static std::optional<std::string> read(const std::filesystem::path& path);
};

} // namespace tavrin
