/*
 * Produces the inputs of a signed update in memory and on disk. A key object yields both the
 * public key line for the verifier and signatures that match it, while the tar writer and file
 * helpers build archives whose bytes can be read back and served. The helpers run synchronously,
 * so a result can be used as soon as the call returns.
 */
#pragma once

// Helpers of the signed feed tests: a minisign signer over a key pair made by the test, a
// tar writer for archives `tar` itself would not make, and a temporary folder.

#include <glib.h>
#include <glib/gstdio.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::testing {

// Each instance makes a fresh key pair and id, so a signature from one does not verify with the
// key line of another.
struct TestSigningKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};

    TestSigningKey()
    {
        // Must come before the other sodium calls. A repeated call returns 1, so only a negative
        // result is a failure.
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(publicKey.data(), secretKey.data());
        randombytes_buf(keyId.data(), keyId.size());
    }

    static std::string base64(const unsigned char* data, std::size_t size)
    {
        // The encoded length includes the closing NUL, which is why the buffer can be returned as
        // a C string.
        std::vector<char> text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
        sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
        return text.data();
    }

    std::string publicKeyLine() const
    {
        // 2 marker bytes, 8 of key id and 32 of key make 42 bytes, or 56 base64 characters.
        std::vector<unsigned char> bytes{'E', 'd'};
        bytes.insert(bytes.end(), keyId.begin(), keyId.end());
        bytes.insert(bytes.end(), publicKey.begin(), publicKey.end());
        return base64(bytes.data(), bytes.size());
    }

    // A .minisig text as the minisign tool writes it.
    std::string sign(const std::string& data, bool prehashed = true,
                     const std::string& trustedComment = "timestamp:1 file:feed.json") const
    {
        std::array<unsigned char, 64> signature{};
        // The prehashed form signs a 64-byte BLAKE2b hash of the data, the other form the data
        // itself. The marker below, D or d, tells the verifier which one to check.
        if (prehashed) {
            std::array<unsigned char, 64> hash{};
            crypto_generichash(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(),
                                 secretKey.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr,
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 secretKey.data());
        }
        std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), keyId.begin(), keyId.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The second signature covers the raw first signature followed by the comment text,
        // without its label or line end, so a changed comment is detected.
        std::vector<unsigned char> global(signature.begin(), signature.end());
        global.insert(global.end(), trustedComment.begin(), trustedComment.end());
        std::array<unsigned char, 64> globalSignature{};
        crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(),
                             secretKey.data());
        return "untrusted comment: signature from minisign secret key\n" +
               base64(line.data(), line.size()) + "\ntrusted comment: " + trustedComment + "\n" +
               base64(globalSignature.data(), globalSignature.size()) + "\n";
    }
};

// The type is the ustar flag: 0 for a file, 2 for a symbolic link, 5 for a directory. The target
// matters for links only.
struct TarMember {
    std::string name;
    char type = '0';
    std::string target;
    std::string content;
};

// Writes a ustar archive exactly as given, hostile names included.
inline void writeTar(const std::string& path, const std::vector<TarMember>& members)
{
    std::string archive;
    for (const auto& member : members) {
        // Starts as all zero bytes, so unset fields stay empty. Names and targets are cut at 99
        // characters.
        std::array<char, 512> header{};
        std::snprintf(header.data(), 100, "%s", member.name.c_str());
        std::snprintf(header.data() + 100, 8, "%07o", member.type == '5' ? 0755 : 0644);
        std::snprintf(header.data() + 108, 8, "%07o", 0);
        std::snprintf(header.data() + 116, 8, "%07o", 0);
        // Eleven octal digits and a NUL: 1000 bytes become 00000001750.
        std::snprintf(header.data() + 124, 12, "%011zo", member.content.size());
        std::snprintf(header.data() + 136, 12, "%011o", 0);
        header[156] = member.type;
        std::snprintf(header.data() + 157, 100, "%s", member.target.c_str());
        // The literal is split so that the zeros after the NUL are not read as part of its octal
        // escape.
        std::memcpy(header.data() + 257, "ustar\0" "00", 8);
        // The checksum is taken with its own field full of spaces, so this comes after the other
        // fields are set and before the sum.
        std::memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : header) {
            sum += static_cast<unsigned char>(c);
        }
        std::snprintf(header.data() + 148, 8, "%06o", sum);
        archive.append(header.data(), header.size());
        archive += member.content;
        // Fills up to a whole 512-byte block: 9 bytes of content get 503 zeros, and 512 get none
        // thanks to the outer remainder.
        archive.append((512 - member.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    archive.append(1024, '\0');
    std::ofstream(path, std::ios::binary) << archive;
}

inline std::string readFile(const std::string& path)
{
    // A missing file reads as an empty string, the same as an empty one.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline void writeFile(const std::string& path, const std::string& content)
{
    g_autofree char* folder = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(folder, 0755);
    std::ofstream(path, std::ios::binary) << content;
}

inline bool runCommand(const std::vector<std::string>& arguments)
{
    // The pointers borrow from the arguments, which outlive this synchronous call. No shell is
    // involved, so spaces and quotes need no escaping.
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    gint status = 0;
    // True only if the program could be started and also exited with status 0.
    return g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                        nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // g_mkdtemp replaces the X characters in place, so it needs a writable buffer of its own.
        std::string pattern = std::string(g_get_tmp_dir()) + "/tavrin-feed-XXXXXX";
        path_ = g_mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { runCommand({"rm", "-rf", "--", path_}); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace tavrin::testing
