#pragma once

// The trust checks of the signed update feed, kept apart from the network so that each
// can be tested on its own: the minisign public key and signature, the feed's fields,
// version order, which feed addresses may be fetched, and which archives may be unpacked
// into which folders. Nothing here trusts a byte before its signature is checked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct MinisignPublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// The base64 line of a minisign public key; nothing when it is not exactly "Ed", an 8-byte
// key id and a 32-byte Ed25519 key.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64);

// Checks a .minisig text over the exact feed bytes. Empty when the signature and the global
// signature over the trusted comment both hold; otherwise why it was refused.
std::string verifyMinisign(std::string_view data, std::string_view signatureText,
                           const MinisignPublicKey& key);

struct UpdateFeed {
    std::string version;
    std::string url;
    std::uint64_t length = 0;
    std::string sha256; // lowercase hex
    bool informationOnly = false;
};

// Parses a feed whose signature was verified; nothing when a field is missing or malformed.
std::optional<UpdateFeed> parseUpdateFeed(std::string_view json);

// Whether `candidate` is newer than `current`, comparing dot-separated numeric parts
// (missing parts count as 0). A version that is not numeric is never newer.
bool isNewerVersion(std::string_view candidate, std::string_view current);

// https anywhere; plain http only to the loopback host (for tests on this machine).
bool isAllowedUpdateURL(std::string_view url);

// Lists a tar archive (plain or gzip) by its headers and refuses it unless every member is
// relative, free of "..", and a regular file, a directory or a symbolic link whose target is
// relative and free of "..". Empty when it may be extracted; otherwise why not.
std::string checkUpdateArchive(const std::string& path);

// Whether `folder` is a portable copy that this process may replace: it holds the stamp
// share/tavrin/portable, and it and its parent belong to the running user and are not
// writable by group or others (decided from owner and mode). Empty when it is; otherwise why
// not.
std::string checkPortableFolder(const std::string& folder);

// Lowercase hex SHA-256 of a file's bytes; nothing when it cannot be read.
std::optional<std::string> sha256OfFile(const std::string& path);

} // namespace tavrin
