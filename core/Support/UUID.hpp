#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// A 128-bit identity. Its text is the 36-character upper-case hyphenated form;
// parsing accepts either case.
class UUID {
public:
    UUID(); // a new random (version 4) identity

    static UUID random() { return UUID(); }
    static std::optional<UUID> parse(std::string_view text);
    static UUID fromBytes(const std::array<std::uint8_t, 16>& bytes);

    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend std::strong_ordering operator<=>(const UUID&, const UUID&) = default;

private:
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace tavrin

template <> struct std::hash<tavrin::UUID> {
    std::size_t operator()(const tavrin::UUID& id) const noexcept;
};
