/*
 * Keeps settings in one in-memory JSON object that is loaded at construction and written back
 * whole after a change. Reads are answered from memory, while setters change memory first and then
 * call save. Loading also records whether the file on disk held something that could not be used,
 * either as its bytes or as a flag. save deals with that record before it writes, so the order of
 * its steps is what protects the old contents.
 */
#include "Support/UserDefaults.hpp"

#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/DamagedFileCopies.hpp"
#include "Support/Text.hpp"

#include <glib.h>

#include <cerrno>
#include <cstdio>

namespace tavrin {

namespace {

constexpr const char* dataKey = "$data";

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file))
{
    // The outcome decides what the first save must do: nothing for a missing file, move the old
    // file aside for one that was not read, or copy its bytes when they are not a JSON object.
    auto read = AtomicFile::readRegularFile(file_, {.maximumBytes = maximumBytes});
    switch (read.status) {
    case AtomicFile::ReadStatus::read:
        break;
    case AtomicFile::ReadStatus::missing:
        return;
    case AtomicFile::ReadStatus::notARegularFile:
        if (std::filesystem::is_directory(file_)) {
            // A folder in the way holds no settings: every write fails on it anyway.
            return;
        }
        [[fallthrough]];
    case AtomicFile::ReadStatus::tooLarge:
    case AtomicFile::ReadStatus::failed:
        unreadFileInPlace_ = true;
        return;
    }
    std::optional<std::string> contents = std::move(read.bytes);
    // With exceptions turned off, malformed text yields a discarded value, which fails the
    // is_object test just as a valid array such as [1] does.
    auto parsed = nlohmann::json::parse(*contents, nullptr, false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // An empty file has nothing worth keeping, so it gets no copy. When the copy fails here, the
    // bytes stay in memory and save tries again.
    if (!contents->empty()) {
        unkeptCorruptBytes_ = std::move(contents);
        if (keepCorruptCopy()) {
            unkeptCorruptBytes_.reset();
        }
    }
}

std::filesystem::path UserDefaults::corruptCopyFile() const
{
    // This is only the first candidate name; the copy itself may be under a later number if that
    // name was taken.
    return damagedCopies::firstCopyName(file_);
}

bool UserDefaults::keepCorruptCopy() const
{
    // The bytes must be present when this is called. It does not clear them itself, so both
    // callers reset them after success.
    return damagedCopies::keepBytes(file_, *unkeptCorruptBytes_, 0600, maximumBytes);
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
    // A value of another type reads as absent, including the object that setData stores.
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

std::optional<std::string> UserDefaults::data(std::string_view key) const
{
    const auto stored = value(key);
    // The type checks come before the lookup, because the const [] needs a key that exists.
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
    // The inner braces form one name and value pair, so this builds an object: the bytes "hi"
    // become {"$data": "aGk="}.
    nlohmann::json wrapped = {{dataKey, std::string(encoded)}};
    g_free(encoded);
    setValue(key, wrapped);
}

void UserDefaults::setValue(std::string_view key, const nlohmann::json& value)
{
    // The file is written as JSON text, which holds UTF-8 only: one stored string that
    // is not would make every later write fail, so it is refused before it is stored.
    if (!text::isValidUTF8(key)) {
        throw InvalidValue("The setting's name is not valid UTF-8 text");
    }
    try {
        (void)value.dump();
    } catch (const nlohmann::json::type_error&) {
        throw InvalidValue("The value of \"" + std::string(key) + "\" is not valid UTF-8 text");
    }
    // Memory changes before the write, so after a failed save the new value is still readable and
    // goes out with the next successful one.
    values_[std::string(key)] = value;
    save();
}

void UserDefaults::remove(std::string_view key)
{
    // Removing an absent key touches no file, so it does not trigger a pending copy or move
    // either.
    if (values_.erase(std::string(key)) > 0) {
        save();
    }
}

void UserDefaults::save()
{
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // A throw here leaves the bytes pending, so the next save must pass this step again before it
    // can replace the file.
    if (unkeptCorruptBytes_) {
        if (!keepCorruptCopy()) {
            throw AtomicFile::WriteError("Could not keep a copy of the unreadable settings in " +
                                         corruptCopyFile().string());
        }
        unkeptCorruptBytes_.reset();
    }
    if (unreadFileInPlace_) {
        // Moved whole rather than copied: its bytes are exactly what was not read. A link
        // is moved itself, so the file it names is not touched either.
        if (!damagedCopies::moveAside(file_, file_) && errno != ENOENT) {
            // ENOENT is let through because a file that has since disappeared leaves nothing to
            // preserve.
            throw AtomicFile::WriteError("Could not keep the unreadable settings aside in " +
                                         corruptCopyFile().string());
        }
        unreadFileInPlace_ = false;
    }
    AtomicFile::write(file_, values_.dump(2), 0600, AtomicFile::Links::writeThrough);
}

} // namespace tavrin
