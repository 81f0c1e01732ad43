#pragma once

// Small persistent settings: a JSON object file, read once, written whole and
// atomically on every change. The standard instance lives at
// $XDG_CONFIG_HOME/Tavrin/defaults.json; a link there is written through, so a settings
// file kept elsewhere stays where it is.
//
// A file that is there but does not hold a JSON object starts the settings empty; it is
// first copied beside it, to "<name>.corrupt" or, when that is kept already,
// "<name>.corrupt-2" and onwards (a kept copy is never replaced), and no setting is
// written over it until that copy exists. A file that cannot be read at all (larger than
// any settings file, not a regular file, no permission to read it) starts the settings
// empty too; it is left as it is until the first change, which moves it whole to the next
// such name first and writes nothing when that move fails: settings that could not be
// read are never replaced by the few written since.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

class UserDefaults {
public:
    // A value the file could not hold: text (a key, a string anywhere inside) that is
    // not valid UTF-8. Nothing is set.
    class InvalidValue : public std::invalid_argument {
    public:
        using std::invalid_argument::invalid_argument;
        std::string description() const { return what(); }
    };

    explicit UserDefaults(std::filesystem::path file);
    static UserDefaults& standard();

    std::optional<std::string> string(std::string_view key) const;
    // Bytes (stored as base64 so the file stays valid JSON text).
    std::optional<std::string> data(std::string_view key) const;
    std::optional<nlohmann::json> value(std::string_view key) const;

    // Each setter writes the file; a failed write throws (the value stays set in memory).
    // Text that is not UTF-8 throws InvalidValue before anything changes.
    void setString(std::string_view key, std::string_view value);
    void setData(std::string_view key, std::string_view bytes);
    void setValue(std::string_view key, const nlohmann::json& value);
    void remove(std::string_view key);

    const std::filesystem::path& file() const { return file_; }
    std::filesystem::path corruptCopyFile() const;
    // Settings are a few kilobytes; a larger file is not read.
    static constexpr std::size_t maximumBytes = 8 * 1024 * 1024;

private:
    void save();
    bool keepCorruptCopy() const;
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    // The bytes of a file that did not parse, until their copy has been kept.
    std::optional<std::string> unkeptCorruptBytes_;
    // A file that could not be read, until it has been moved aside.
    bool unreadFileInPlace_ = false;
};

} // namespace tavrin
