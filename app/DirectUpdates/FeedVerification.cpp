/*
 * Decides what the updater may believe and install: minisign keys and signatures, the JSON feed,
 * version order, addresses, the members of a tar archive, the install folder and a file's hash.
 * The functions share no state and can be called in any order, but a feed should pass
 * verifyMinisign() before parseUpdateFeed() reads it. Those that return a string give an empty one
 * for success and otherwise the reason; the parsers and the hash return no value when the input
 * fails. Unclear input is refused rather than repaired.
 */
#include "FeedVerification.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace tavrin {

namespace {

// Decodes standard base64 with padding, and only when the whole text is valid.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text)
{
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    // No text is no bytes; the decoder's buffers must never be null, which an empty
    // vector's and an empty view's may be.
    if (text.empty()) {
        return std::vector<unsigned char>{};
    }
    // Decoded data is shorter than its base64 text, so a buffer of the text's size is large enough
    // and is cut to the real length afterwards.
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, the decoder may stop at a foreign character and still
    // report success. Comparing the pointer with the end of the text turns such a partial result
    // into a failure.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string_view trimmed(std::string_view text)
{
    // The carriage return matters for files with Windows line ends, since the signature text is
    // split at line feeds only.
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

// Compares whole path components, so "a/../b" is found while "a..b/c" is not.
bool hasDotDotComponent(std::string_view path)
{
    std::size_t start = 0;
    // The loop also runs when start equals the size, which happens for an empty path or after a
    // trailing slash; the last component is then empty.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

std::string headerField(const char* field, std::size_t size)
{
    // A tar field that fills its whole width has no closing zero byte, so the length is bounded by
    // the field and not left to the string constructor.
    return std::string(field, strnlen(field, size));
}

// Reads a number field of a tar header: leading spaces and zero bytes are skipped, and the first
// one after a digit ends the number. "00000001750" gives 1000, and a blank field gives 0. The
// twelve digits of a size field need at most 36 bits, so the value cannot overflow.
std::optional<std::uint64_t> octal(const char* field, std::size_t size)
{
    std::uint64_t value = 0;
    bool any = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = field[i];
        if (c == ' ' || c == '\0') {
            if (any) {
                break;
            }
            continue;
        }
        if (c < '0' || c > '7') {
            return std::nullopt; // base-256 sizes are not used by our archives
        }
        value = value * 8 + static_cast<std::uint64_t>(c - '0');
        any = true;
    }
    return value;
}

bool ownedAndClosed(const std::string& path, std::string& reason)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder is refused here as well.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = path + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        reason = path + " does not belong to this user";
        return false;
    }
    // A folder with mode 0755 passes; 0775 or 0777 does not, since another account could then
    // exchange files in it.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = path + " is writable by others";
        return false;
    }
    return true;
}

} // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64)
{
    const auto bytes = decodeBase64(trimmed(base64));
    // The 42 bytes are 2 for the algorithm mark "Ed", 8 for the key id and 32 for the Ed25519 key,
    // which the copies below take from offsets 2 and 10.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

// Checks both signatures of a minisign file: the first over the data, the second over the first
// signature and the trusted comment. The first line of the file is the untrusted comment and is
// not looked at.
std::string verifyMinisign(std::string_view data, std::string_view signatureText,
                           const MinisignPublicKey& key)
{
    if (sodium_init() < 0) {
        return "The signature library cannot start";
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Collecting stops after five lines, so a long text does not grow the list; four are needed
    // and the rest are ignored.
    while (start < signatureText.size() && lines.size() < 5) {
        auto end = signatureText.find('\n', start);
        if (end == std::string_view::npos) {
            end = signatureText.size();
        }
        lines.push_back(signatureText.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 4) {
        return "The signature is malformed";
    }
    const auto signature = decodeBase64(trimmed(lines[1]));
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which
    // therefore starts at offset 10.
    if (!signature || signature->size() != 74) {
        return "The signature is malformed";
    }
    // "ED" signs a BLAKE2b hash of the data and "Ed" signs the data itself. The mark selects what
    // is handed to the verification below, so mixing them up would make valid signatures fail.
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !legacy) {
        return "The signature algorithm is not supported";
    }
    // The key id proves nothing by itself; it only allows a clearer message than a failed
    // verification would give.
    if (std::memcmp(signature->data() + 2, key.keyId.data(), 8) != 0) {
        return "The feed was signed with another key";
    }
    const unsigned char* signatureBytes = signature->data() + 10;
    int verified = -1;
    if (prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        verified = crypto_sign_verify_detached(signatureBytes, hash.data(), hash.size(),
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signatureBytes,
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.key.data());
    }
    if (verified != 0) {
        return "The feed's signature does not match";
    }
    constexpr std::string_view trustedPrefix = "trusted comment: ";
    std::string_view trustedLine = lines[2];
    // Only the line end is removed here, not spaces, because spaces at the end of the comment are
    // part of the signed bytes.
    if (!trustedLine.empty() && trustedLine.back() == '\r') {
        trustedLine.remove_suffix(1);
    }
    if (trustedLine.substr(0, trustedPrefix.size()) != trustedPrefix) {
        return "The signature is malformed";
    }
    const auto trustedComment = trustedLine.substr(trustedPrefix.size());
    const auto globalSignature = decodeBase64(trimmed(lines[3]));
    if (!globalSignature || globalSignature->size() != crypto_sign_BYTES) {
        return "The signature is malformed";
    }
    // The second signature covers the 64 raw bytes of the first one followed by the comment
    // without its prefix, so a comment of 20 bytes makes 84 signed bytes. This ties the comment to
    // this one signature.
    std::vector<unsigned char> signedComment(signatureBytes, signatureBytes + 64);
    signedComment.insert(signedComment.end(), trustedComment.begin(), trustedComment.end());
    if (crypto_sign_verify_detached(globalSignature->data(), signedComment.data(),
                                    signedComment.size(), key.key.data()) != 0) {
        return "The signature's trusted comment does not match";
    }
    return {};
}

std::optional<UpdateFeed> parseUpdateFeed(std::string_view json)
{
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // is refused by the next test.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto version = document.find("version");
    const auto url = document.find("url");
    const auto length = document.find("length");
    const auto sha256 = document.find("sha256");
    // Every field must be present with its exact type. A length that is negative, has a fraction
    // or is written as text is refused, so it can be read as an unsigned number below.
    if (version == document.end() || !version->is_string() || url == document.end() ||
        !url->is_string() || length == document.end() || !length->is_number_unsigned() ||
        sha256 == document.end() || !sha256->is_string()) {
        return std::nullopt;
    }
    UpdateFeed feed;
    feed.version = version->get<std::string>();
    feed.url = url->get<std::string>();
    feed.length = length->get<std::uint64_t>();
    feed.sha256 = sha256->get<std::string>();
    // A SHA-256 in hexadecimal has 64 digits. It is turned to lower case afterwards, because it is
    // later compared as text with the lower-case result of sha256OfFile().
    if (feed.sha256.size() != 64 ||
        feed.sha256.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    for (auto& c : feed.sha256) {
        c = static_cast<char>(g_ascii_tolower(c));
    }
    // The field may be missing, which leaves the default of UpdateFeed, but a value of another
    // type makes the whole feed invalid.
    if (const auto information = document.find("informationOnly"); information != document.end()) {
        if (!information->is_boolean()) {
            return std::nullopt;
        }
        feed.informationOnly = information->get<bool>();
    }
    // A notice may carry an address that fails the rule, since nothing is downloaded for it. Its
    // url field must still exist as text.
    if (!isAllowedUpdateURL(feed.url) && !feed.informationOnly) {
        return std::nullopt;
    }
    return feed;
}

// Compares versions number by number, so 1.10 is newer than 1.9 although it sorts before it as
// text. When either text is not made of numbers and dots, as in "1.2-beta", the answer is false
// and no update is offered.
bool isNewerVersion(std::string_view candidate, std::string_view current)
{
    auto parts = [](std::string_view text) -> std::optional<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> numbers;
        std::size_t start = 0;
        while (true) {
            const auto dot = text.find('.', start);
            const auto part = text.substr(start, dot == std::string_view::npos ? text.npos
                                                                               : dot - start);
            // An empty part, as in "1..2" or "1.", is refused. The limit of nine digits keeps the
            // conversion below from overflowing and throwing.
            if (part.empty() || part.size() > 9 ||
                part.find_first_not_of("0123456789") != std::string_view::npos) {
                return std::nullopt;
            }
            numbers.push_back(std::stoull(std::string(part)));
            if (dot == std::string_view::npos) {
                return numbers;
            }
            start = dot + 1;
        }
    };
    auto a = parts(candidate);
    auto b = parts(current);
    if (!a || !b) {
        return false;
    }
    const auto size = std::max(a->size(), b->size());
    // The shorter version is filled up with zeros, so 1.2 and 1.2.0 are equal and neither is
    // newer.
    a->resize(size, 0);
    b->resize(size, 0);
    return *a > *b;
}

// Accepts https to any named host, and plain http only to this machine. The host is compared as
// text and not looked up, so another name that resolves to the loopback address is refused.
bool isAllowedUpdateURL(std::string_view url)
{
    // The parser needs a string that ends in a zero byte, which a view does not promise.
    g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri) || *g_uri_get_host(uri) == '\0') {
        return false;
    }
    const std::string scheme = g_uri_get_scheme(uri);
    if (scheme == "https") {
        return true;
    }
    if (scheme != "http") {
        return false;
    }
    const std::string host = g_uri_get_host(uri);
    return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
}

// Walks the tar headers without unpacking anything and refuses the archive at the first member
// that breaks a rule. Only regular files, folders and symbolic links are accepted, so an archive
// with hard links, devices, pax headers or GNU long-name records is refused, and packers have to
// keep names within the plain header fields.
std::string checkUpdateArchive(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb"); // reads plain tar files as they are
    if (!file) {
        return "The update archive cannot be read";
    }
    std::string reason;
    std::array<char, 512> header{};
    bool sawMember = false;
    while (true) {
        if (gzread(file, header.data(), header.size()) != static_cast<int>(header.size())) {
            reason = "The update archive is truncated";
            break;
        }
        // A block of zeros marks the end of the archive. Reaching the end of the file without one
        // is reported as truncated.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
            if (!sawMember) {
                reason = "The update archive is empty";
            }
            break;
        }
        std::string name = headerField(header.data(), 100);
        // Only the POSIX form has a name prefix; GNU tar keeps other fields there.
        if (std::memcmp(header.data() + 257, "ustar\0", 6) == 0) {
            // The prefix is joined to the name before the checks, because tar unpacks to the
            // joined path. Prefix "share/tavrin" and name "portable" give "share/tavrin/portable".
            const std::string prefix = headerField(header.data() + 345, 155);
            if (!prefix.empty()) {
                name = prefix + "/" + name;
            }
        }
        const char type = header[156];
        const std::string target = headerField(header.data() + 157, 100);
        const auto size = octal(header.data() + 124, 12);
        // Without a readable size the position of the next header is unknown, so the walk cannot
        // go on.
        if (!size) {
            reason = "The update archive has a malformed member";
            break;
        }
        if (name.empty() || name.front() == '/' || hasDotDotComponent(name)) {
            reason = "The update archive has a member outside its folder: " + name;
            break;
        }
        if (type == '2') {
            // A target such as "../lib/x" is refused even where it would stay inside the folder.
            // Links in the archive may therefore point only to their own folder or below.
            if (target.empty() || target.front() == '/' || hasDotDotComponent(target)) {
                reason = "The update archive has a link pointing outside: " + name;
                break;
            }
        } else if (type != '0' && type != '\0' && type != '5') {
            reason = "The update archive has a member of an unsupported type: " + name;
            break;
        }
        sawMember = true;
        // Member data fills whole blocks of 512 bytes: a size of 1000 skips 1024, 512 skips 512
        // and 0 skips nothing. If the data is cut short, reading the next header fails and reports
        // it.
        const std::uint64_t padded = (*size + 511) / 512 * 512;
        if (padded > 0 && gzseek(file, static_cast<z_off_t>(padded), SEEK_CUR) < 0) {
            reason = "The update archive is truncated";
            break;
        }
    }
    gzclose(file);
    return reason;
}

std::string checkPortableFolder(const std::string& folder)
{
    const std::string stamp = folder + "/share/tavrin/portable";
    struct stat info {};
    // The stamp must be a regular file and not a link. The folder must be absolute, since a
    // relative one would depend on the current folder.
    if (folder.empty() || folder.front() != '/' || lstat(stamp.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return "This copy of Tavrin cannot update itself; update it with your package manager.";
    }
    std::string reason;
    g_autofree char* parent = g_path_get_dirname(folder.c_str());
    // The parent counts too, because the update creates and renames folders in it. A copy owned by
    // the user but placed in a folder that belongs to root is therefore refused.
    if (!ownedAndClosed(folder, reason) || !ownedAndClosed(parent, reason)) {
        return "This copy of Tavrin cannot update itself; update it with your package manager.";
    }
    return {};
}

std::optional<std::string> sha256OfFile(const std::string& path)
{
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 65536> buffer{};
    std::size_t read = 0;
    // fread gives 0 both at the end of the file and on an error, so ferror has to be asked
    // afterwards; otherwise the hash of a partly read file would be returned.
    while ((read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        crypto_hash_sha256_update(&state, buffer.data(), read);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // 32 bytes become 64 hexadecimal digits, and one more place holds the closing zero.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

} // namespace tavrin
