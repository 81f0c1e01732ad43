#include "Support/UserDefaults.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"

#include <glib.h>

namespace tavrin {

namespace {

constexpr const char* dataKey = "$data";

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file))
{
    if (const auto contents = AtomicFile::read(file_)) {
        auto parsed = nlohmann::json::parse(*contents, nullptr, false);
        if (parsed.is_object()) {
            values_ = std::move(parsed);
        }
    }
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(AppPaths::configFolder() / "defaults.json");
    return defaults;
}

std::optional<nlohmann::json> UserDefaults::value(std::string_view key) const
{
    const auto it = values_.find(std::string(key));
    if (it == values_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

std::optional<std::string> UserDefaults::data(std::string_view key) const
{
    const auto stored = value(key);
    if (!stored || !stored->is_object() || !stored->contains(dataKey) || !(*stored)[dataKey].is_string()) {
        return std::nullopt;
    }
    const std::string encoded = (*stored)[dataKey].get<std::string>();
    gsize length = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &length);
    std::string bytes(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    return bytes;
}

void UserDefaults::setString(std::string_view key, std::string_view value)
{
    setValue(key, std::string(value));
}

void UserDefaults::setData(std::string_view key, std::string_view bytes)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    nlohmann::json wrapped = {{dataKey, std::string(encoded)}};
    g_free(encoded);
    setValue(key, wrapped);
}

void UserDefaults::setValue(std::string_view key, const nlohmann::json& value)
{
    values_[std::string(key)] = value;
    save();
}

void UserDefaults::remove(std::string_view key)
{
    if (values_.erase(std::string(key)) > 0) {
        save();
    }
}

void UserDefaults::save() const
{
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    AtomicFile::write(file_, values_.dump(2), 0600);
}

} // namespace tavrin
