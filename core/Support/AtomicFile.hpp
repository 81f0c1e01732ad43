#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrin {

// Writes a file whole: a temporary file in the same folder, created with the final
// mode before any byte is written, filled, synced and renamed over the target.
struct AtomicFile {
    class WriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    static void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
    // Reads a whole file; nothing when it does not exist or cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& path);
};

} // namespace tavrin
