/*
 * Checks the rules that stand between a downloaded update and its installation: signature and key
 * checks, feed fields, version order, allowed addresses, archive members, the folder to be
 * replaced and file hashes. The checking functions answer with a text that is empty on acceptance
 * and holds a reason on refusal, while the parsers and the hash answer with nothing on failure.
 * Most tests walk a table of cases, where accepted rows sit beside refused ones so that a check
 * refusing everything would fail too.
 */
#include "DirectUpdates/FeedVerification.hpp"
#include "FeedTestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing::readFile;
using testing::TarMember;
using testing::TemporaryFolder;
using testing::TestSigningKey;

const std::string fixtures = TAVRIN_UPDATE_FIXTURES;

std::string publicKeyLineOfFixture()
{
    const auto text = readFile(fixtures + "/test.pub");
    // Drops the first line of the key file and keeps the key line. Without a line break find gives
    // npos, npos + 1 wraps to 0, and the whole text is kept.
    return text.substr(text.find('\n') + 1);
}

TEST(FeedVerificationTests, SignaturesMadeByTheMinisignToolAreAccepted)
{
    const auto key = parseMinisignPublicKey(publicKeyLineOfFixture());
    ASSERT_TRUE(key);
    for (const std::string name : {"feed.json", "feed-legacy.json"}) {
        SCOPED_TRACE(name);
        const auto feed = readFile(fixtures + "/" + name);
        EXPECT_EQ(verifyMinisign(feed, readFile(fixtures + "/" + name + ".minisig"), *key), "");
        // A single appended space must already break the signature, for both fixture files.
        EXPECT_NE(verifyMinisign(feed + " ", readFile(fixtures + "/" + name + ".minisig"), *key),
                  "");
    }
}

TEST(FeedVerificationTests, OnlyTheExactSignedFeedUnderTheBuiltInKeyIsAccepted)
{
    const TestSigningKey signer;
    const TestSigningKey other;
    const auto key = parseMinisignPublicKey(signer.publicKeyLine());
    ASSERT_TRUE(key);
    const std::string feed = R"({"version":"0.2.0"})";
    std::string flipped = feed;
    // Index 3 is the 'e' of "version"; flipping its lowest bit turns 0x65 into 0x64, so the feed
    // reads "vdrsion" at the same length.
    flipped[3] ^= 0x01;

    // The trusted comment edited after signing.
    std::string editedComment = signer.sign(feed);
    // 11 is the length of "timestamp:1". If the signer stopped writing that text, find would give
    // npos and replace would throw, so the case cannot pass with an unedited comment.
    editedComment.replace(editedComment.find("timestamp:1"), 11, "timestamp:2");

    // The key id of another key on an otherwise good signature line.
    TestSigningKey sameKeyOtherId = signer;
    // XOR with 0xff inverts the whole byte, so the id is certain to differ from the one in the
    // parsed key.
    sameKeyOtherId.keyId[0] ^= 0xff;

    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        bool accepted;
    };
    // Both signature forms of minisign must pass, over a hash of the feed and over the feed
    // itself. The global signature is the last line of a signature file, so keeping 130 characters
    // loses it.
    const Case cases[] = {
        {"prehashed", feed, signer.sign(feed, true), true},
        {"legacy", feed, signer.sign(feed, false), true},
        {"one flipped feed byte", flipped, signer.sign(feed), false},
        {"another key", feed, other.sign(feed), false},
        {"edited trusted comment", feed, editedComment, false},
        {"key id differs", feed, sameKeyOtherId.sign(feed), false},
        {"no global signature", feed, signer.sign(feed).substr(0, 130), false},
        {"empty", feed, "", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Acceptance is compared through empty(), which leaves the wording of the reasons free to
        // change.
        EXPECT_EQ(verifyMinisign(test.data, test.signature, *key).empty(), test.accepted);
    }
}

TEST(FeedVerificationTests, PublicKeysOfAnotherShapeAreRefused)
{
    const TestSigningKey signer;
    EXPECT_TRUE(parseMinisignPublicKey(signer.publicKeyLine()));
    // A minisign public key is 42 bytes: two for the algorithm, eight for the key id and 32 for
    // the key. This one is a byte short.
    const std::vector<unsigned char> shortKey(41, 'E');
    std::vector<unsigned char> otherAlgorithm{'E', 'D'};
    // The length is right here, and resize keeps the two leading letters, so the refusal must come
    // from the algorithm mark "ED" where "Ed" belongs.
    otherAlgorithm.resize(42, 1);
    for (const auto& line : {std::string(), std::string("not base64!"),
                             TestSigningKey::base64(shortKey.data(), shortKey.size()),
                             TestSigningKey::base64(otherAlgorithm.data(), otherAlgorithm.size())}) {
        EXPECT_FALSE(parseMinisignPublicKey(line)) << line;
    }
}

TEST(FeedVerificationTests, FeedFieldsAreChecked)
{
    // 64 hex digits are the length of a SHA-256 value.
    const std::string hash(64, 'a');
    const auto good = parseUpdateFeed(R"({"version":"0.2.0","url":"https://u.example/t.tar","length":10,"sha256":")" +
                                      hash + R"("})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->version, "0.2.0");
    EXPECT_EQ(good->length, 10u);
    EXPECT_FALSE(good->informationOnly);
    // After the text that is not JSON, each feed differs from the good one in a single point: a
    // negative length, a hash of three digits, plain http to another machine, no version.
    for (const std::string& bad : std::vector<std::string>{
             "not json",
             R"({"version":"0.2.0","url":"https://u.example/t.tar","length":-1,"sha256":")" + hash + R"("})",
             R"({"version":"0.2.0","url":"https://u.example/t.tar","length":10,"sha256":"abc"})",
             R"({"version":"0.2.0","url":"http://u.example/t.tar","length":10,"sha256":")" + hash + R"("})",
             R"({"url":"https://u.example/t.tar","length":10,"sha256":")" + hash + R"("})",
         }) {
        EXPECT_FALSE(parseUpdateFeed(bad)) << bad;
    }
}

TEST(FeedVerificationTests, VersionsCompareByNumericParts)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 0.10.0 beats 0.9.9 although it sorts lower as text. Absent
    // parts count as zero, which makes 0.1 equal to 0.1.0. A candidate with a suffix, no text or
    // an empty part is not newer.
    const Case cases[] = {
        {"0.2.0", "0.1.0", true}, {"0.10.0", "0.9.9", true}, {"1", "0.9", true},
        {"0.1.0", "0.1.0", false}, {"0.1", "0.1.0", false}, {"0.0.9", "0.1.0", false},
        {"0.2.0-beta", "0.1.0", false}, {"", "0.1.0", false}, {"0..2", "0.1.0", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(isNewerVersion(test.candidate, test.current), test.newer)
            << test.candidate << " vs " << test.current;
    }
}

TEST(FeedVerificationTests, PlainHttpIsAllowedOnlyToThisMachine)
{
    EXPECT_TRUE(isAllowedUpdateURL("https://updates.example/feed.json"));
    EXPECT_TRUE(isAllowedUpdateURL("http://127.0.0.1:8080/feed.json"));
    EXPECT_TRUE(isAllowedUpdateURL("http://localhost/feed.json"));
    EXPECT_FALSE(isAllowedUpdateURL("http://updates.example/feed.json"));
    // The host here merely begins with the loopback address, so comparing a prefix of the URL
    // would let it through.
    EXPECT_FALSE(isAllowedUpdateURL("http://127.0.0.1.example/feed.json"));
    EXPECT_FALSE(isAllowedUpdateURL("ftp://updates.example/feed.json"));
    EXPECT_FALSE(isAllowedUpdateURL("file:///etc/passwd"));
    EXPECT_FALSE(isAllowedUpdateURL("not a url"));
}

TEST(FeedVerificationTests, ArchivesWithMembersReachingOutsideAreRefused)
{
    const TemporaryFolder folder;
    const std::string path = folder.path() + "/update.tar";
    struct Case {
        const char* name;
        std::vector<TarMember> members;
        bool accepted;
    };
    // A member is its name, its tar type ('0' file, '1' hard link, '2' symbolic link, '3' device,
    // '5' folder, 'L' long name), its link target and its content. Hard links are refused even
    // when they point inside the archive, and an archive without members is refused as well.
    const Case cases[] = {
        {"files, folders and a relative link",
         {{"bin/", '5'}, {"bin/tavrin", '0', "", "binary"}, {"lib/libt.so", '2', "libt.so.0"}},
         true},
        {"link pointing outside", {{"bin/tavrin", '0'}, {"lib/evil", '2', "../../etc/passwd"}}, false},
        {"absolute link", {{"lib/evil", '2', "/etc/passwd"}}, false},
        {"dot-dot member", {{"../x", '0', "", "x"}}, false},
        {"dot-dot inside a member", {{"bin/../../x", '0'}}, false},
        {"absolute member", {{"/tmp/x", '0'}}, false},
        {"hard link", {{"bin/a", '0'}, {"bin/b", '1', "bin/a"}}, false},
        {"device", {{"dev/null", '3'}}, false},
        {"long name record", {{"././@LongLink", 'L', "", "../x"}}, false},
        {"empty", {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testing::writeTar(path, test.members);
        EXPECT_EQ(checkUpdateArchive(path).empty(), test.accepted) << checkUpdateArchive(path);
    }
}

TEST(FeedVerificationTests, ArchivesMadeByTarAreListed)
{
    const TemporaryFolder folder;
    testing::writeFile(folder.path() + "/tree/bin/tavrin", "binary");
    testing::writeFile(folder.path() + "/tree/share/tavrin/portable", "");
    // Packing "." makes tar write names such as "./bin/tavrin", so the check must accept that
    // prefix, and gzip compression too.
    ASSERT_TRUE(testing::runCommand({"tar", "-czf", folder.path() + "/update.tar.gz", "-C",
                                     folder.path() + "/tree", "."}));
    EXPECT_EQ(checkUpdateArchive(folder.path() + "/update.tar.gz"), "");
    testing::writeFile(folder.path() + "/truncated.tar", "not a tar archive");
    EXPECT_NE(checkUpdateArchive(folder.path() + "/truncated.tar"), "");
}

TEST(FeedVerificationTests, OnlyAPortableFolderOfThisUserClosedToOthersMayBeReplaced)
{
    const TemporaryFolder parent;
    const std::string folder = parent.path() + "/tavrin";
    const std::string refusal =
        "This copy of Tavrin cannot update itself; update it with your package manager.";
    ASSERT_EQ(g_mkdir_with_parents((folder + "/bin").c_str(), 0755), 0);
    // The folder counts as portable once share/tavrin/portable exists; an empty file is enough.
    EXPECT_EQ(checkPortableFolder(folder), refusal) << "without the stamp";
    testing::writeFile(folder + "/share/tavrin/portable", "");
    EXPECT_EQ(checkPortableFolder(folder), "");
    EXPECT_EQ(checkPortableFolder("relative/tavrin"), refusal);

    // chmod is not filtered by the umask, so the write bits are certain to be set. Each refusal
    // below depends on the bits before it being put back.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(checkPortableFolder(folder), refusal) << "writable by others";
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    EXPECT_EQ(checkPortableFolder(folder), refusal) << "writable by the group";
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    // Whoever can write to the parent can swap the whole folder, so its mode counts as well.
    ASSERT_EQ(chmod(parent.path().c_str(), 0777), 0);
    EXPECT_EQ(checkPortableFolder(folder), refusal) << "parent writable by others";
    ASSERT_EQ(chmod(parent.path().c_str(), 0700), 0);

    // Giving a folder to another user takes root. The last check, after the owner is put back,
    // shows that ownership alone caused the refusal.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(checkPortableFolder(folder), refusal) << "owned by another user";
        ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
        EXPECT_EQ(checkPortableFolder(folder), "");
    }
}

TEST(FeedVerificationTests, FileHashesAreSha256)
{
    const TemporaryFolder folder;
    testing::writeFile(folder.path() + "/abc", "abc");
    EXPECT_EQ(sha256OfFile(folder.path() + "/abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read gives no hash, not the hash of empty data.
    EXPECT_FALSE(sha256OfFile(folder.path() + "/missing"));
}

} // namespace
} // namespace tavrin
