#pragma once

// Small persistent settings: a JSON object file, read once, written whole and
// atomically on every change. The standard instance lives at
// $XDG_CONFIG_HOME/Tavrin/defaults.json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);
    static UserDefaults& standard();

    std::optional<std::string> string(std::string_view key) const;
    // Bytes (stored as base64 so the file stays valid JSON text).
    std::optional<std::string> data(std::string_view key) const;
    std::optional<nlohmann::json> value(std::string_view key) const;

    // Each setter writes the file; a failed write throws (the value stays set in memory).
    void setString(std::string_view key, std::string_view value);
    void setData(std::string_view key, std::string_view bytes);
    void setValue(std::string_view key, const nlohmann::json& value);
    void remove(std::string_view key);

    const std::filesystem::path& file() const { return file_; }

private:
    void save() const;
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
};

} // namespace tavrin
