/*
 * Turns 16-byte identities into hyphenated hex text and back, and hashes them for unordered
 * containers. Newly generated identities pass through the same parser as outside text.
 */
#include "Support/UUID.hpp"

#include "Support/Hex.hpp"

#include <glib.h>

#include <cstring>

namespace tavrin {

UUID::UUID()
{
    // GLib draws these from its general-purpose generator: fine for identities, never for
    // secrets (the agent launch token takes its bytes from the kernel instead).
    gchar* text = g_uuid_string_random();
    *this = *parse(text);
    g_free(text);
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Each group between hyphens has an even length, so a pair never straddles one; 36
        // characters less 4 hyphens give 32 digits, exactly filling the 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const auto byte = hex::byteValue(text[i], text[i + 1]);
        if (!byte) {
            return std::nullopt;
        }
        bytes[byteIndex++] = *byte;
        i += 2;
    }
    return UUID(bytes);
}

UUID UUID::fromBytes(const std::array<std::uint8_t, 16>& bytes)
{
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Positions count bytes here: the hyphen before byte 4 lands at character 8, where parse
        // looks for it.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        hex::appendByte(text, bytes_[i]);
    }
    return text;
}

} // namespace tavrin

std::size_t std::hash<tavrin::UUID>::operator()(const tavrin::UUID& id) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    // Without the multiplication, every identity with two equal halves would hash to zero.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
