/*
 * Runs FeedUpdater end to end against a loopback server with freshly signed feeds. serveUpdate
 * publishes an archive, its feed and the signature; makeUpdater points an updater at them; start
 * hands over a recording driver, and a check then proceeds while the test turns the default main
 * context. The tests compare the recorded events, the error text and the files on disk. Refused
 * updates must leave the installed binary as it was.
 */
#include "DirectUpdates/FeedUpdater.hpp"
#include "FeedTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tavrin {
namespace {

using testing::TemporaryFolder;
using testing::TestSigningKey;

// Serves fixed bodies by path on the loopback address, from a thread of its own.
class LoopbackServer {
public:
    // Serving a path again replaces its body, which lets a test change a feed after its signature
    // was published.
    void serve(const std::string& path, std::string body)
    {
        http_.route(path, {200, "application/octet-stream", std::move(body)});
    }

    std::string url(const std::string& path) const { return http_.url(path); }

private:
    tavrin::testing::LocalHTTPServer http_;
};

// Takes both roles that start asks for and logs the calls in order. The flag done marks an outcome
// after which a test stops waiting: a dismissal, an error, a reported version or no update.
// Accepting an install does not set it, so the test of a successful update watches the relaunch
// instead. Nothing resets it, so each further session needs a new recorder.
struct RecordingDriver final : UpdateUserDriver, UpdateFrameworkDelegate {
    UpdateChoice foundChoice = UpdateChoice::install;
    UpdateChoice relaunchChoice = UpdateChoice::install;
    std::vector<std::string> events;
    std::vector<std::uint64_t> received;
    std::uint64_t expected = 0;
    std::string error;
    bool done = false;

    void permissionRequested(std::function<void(UpdatePermission)> reply) override
    {
        events.push_back("permission");
        reply({});
    }
    void updateFound(const UpdateItem& item, bool userInitiated,
                     std::function<void(UpdateChoice)> reply) override
    {
        events.push_back("found " + item.displayVersion + (userInitiated ? " user" : ""));
        // After a dismissal no further event is awaited, so the wait has to end here.
        if (foundChoice == UpdateChoice::dismiss) {
            done = true;
        }
        reply(foundChoice);
    }
    void downloadStarted() override { events.push_back("download"); }
    void expectedContentLengthReceived(std::uint64_t length) override { expected = length; }
    // Holds the size of each chunk, not a running total.
    void dataReceived(std::uint64_t length) override { received.push_back(length); }
    void extractionStarted() override { events.push_back("extract"); }
    // Left out of the events, because the number of progress calls is not something a test should
    // depend on.
    void extractionProgress(double) override {}
    void readyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override
    {
        events.push_back("ready");
        if (relaunchChoice == UpdateChoice::dismiss) {
            done = true;
        }
        reply(relaunchChoice);
    }
    void installingUpdate() override { events.push_back("installing"); }
    void updaterError(const std::string& message, std::function<void()> acknowledgement) override
    {
        events.push_back("error");
        error = message;
        done = true;
        acknowledgement();
    }
    void updateNotFound(std::function<void()> acknowledgement) override
    {
        events.push_back("not found");
        done = true;
        acknowledgement();
    }
    void updateInstalledAndRelaunched(std::function<void()> acknowledgement) override
    {
        acknowledgement();
    }
    void validUpdateFound(const UpdateItem& item) override
    {
        events.push_back("valid " + item.displayVersion);
        done = true;
    }
    void noUpdateFound() override
    {
        events.push_back("none");
        done = true;
    }

    // Blocks in the main context between events, so it returns only for sessions that reach one of
    // the outcomes that set done.
    void waitUntilDone()
    {
        while (!done) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
};

class FeedUpdaterTests : public ::testing::Test {
protected:
    TestSigningKey signer;
    LoopbackServer server;
    TemporaryFolder temporary;
    RecordingDriver driver;
    std::string relaunched;

    // Lies one level below the temporary folder's child, so the .old folder made beside it is also
    // inside the temporary folder and is removed with it.
    std::string portableFolder() const { return temporary.path() + "/portable/tavrin"; }

    void makePortableFolder()
    {
        // The old content lets a test tell the installed binary from a new one. The portable file
        // is the stamp that marks this copy as one that may update itself.
        testing::writeFile(portableFolder() + "/bin/tavrin", "old");
        testing::writeFile(portableFolder() + "/share/tavrin/portable", "");
        // Sets the modes of the parent folders outright, so they do not depend on the umask.
        g_chmod(temporary.path().c_str(), 0700);
        g_chmod((temporary.path() + "/portable").c_str(), 0755);
    }

    // Serves an archive of a new version and a feed for it, signed.
    std::string serveUpdate(const std::string& version, std::string archive = {},
                            std::optional<std::uint64_t> signedLength = std::nullopt,
                            std::optional<std::string> signedHash = std::nullopt)
    {
        // The default archive holds an executable script that does nothing, the stamp and 300000
        // bytes of padding. It is packed from inside its folder, so bin and share sit at its top
        // level.
        if (archive.empty()) {
            testing::writeFile(temporary.path() + "/new/bin/tavrin", "#!/bin/sh\n");
            g_chmod((temporary.path() + "/new/bin/tavrin").c_str(), 0755);
            testing::writeFile(temporary.path() + "/new/share/tavrin/portable", "");
            testing::writeFile(temporary.path() + "/new/share/tavrin/padding",
                               std::string(300000, 'p'));
            const std::string path = temporary.path() + "/update.tar";
            EXPECT_TRUE(testing::runCommand({"tar", "-cf", path, "-C", temporary.path() + "/new", "."}));
            archive = testing::readFile(path);
        }
        server.serve("/tavrin.tar", archive);
        // The hash is taken from a file, so the served bytes are written to disk first.
        testing::writeFile(temporary.path() + "/served", archive);
        // An overridden hash or length goes into the feed before signing. The signature is then
        // still valid, and only the comparison with the download can fail.
        const std::string hash = signedHash.value_or(*sha256OfFile(temporary.path() + "/served"));
        const std::string feed = R"({"version":")" + version + R"(","url":")" +
                                 server.url("/tavrin.tar") + R"(","length":)" +
                                 std::to_string(signedLength.value_or(archive.size())) +
                                 R"(,"sha256":")" + hash + R"("})";
        server.serve("/feed.json", feed);
        // Signs exactly the text served above; even one differing byte would make the pair
        // invalid.
        server.serve("/feed.json.minisig", signer.sign(feed));
        return feed;
    }

    std::unique_ptr<FeedUpdater> makeUpdater(std::string feedURL = {})
    {
        // The relaunch is only recorded, so no program is started, and scheduled checks are off,
        // so a check happens only when a test asks. Versions are compared with 0.1.0.
        auto updater = std::make_unique<FeedUpdater>(FeedUpdater::Parameters{
            .feedURL = feedURL.empty() ? server.url("/feed.json") : feedURL,
            .publicKey = signer.publicKeyLine(),
            .currentVersion = "0.1.0",
            .downloadFolder = temporary.path() + "/cache/Tavrin/updates",
            .installFolder = portableFolder(),
            .relaunch = [this](const std::string& binary) { relaunched = binary; },
            .schedulesAutomaticChecks = false,
        });
        return updater;
    }
};

TEST_F(FeedUpdaterTests, AnAutomaticCheckReportsANewerSignedVersionOnly)
{
    serveUpdate("0.2.0");
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    // An automatic check only reports the version through the delegate: no found event and no
    // bytes of the archive.
    updater->checkForUpdateInformation();
    EXPECT_TRUE(updater->sessionInProgress());
    driver.waitUntilDone();
    EXPECT_EQ(driver.events, (std::vector<std::string>{"permission", "valid 0.2.0"}));
    EXPECT_FALSE(updater->sessionInProgress());
    EXPECT_TRUE(driver.received.empty());
}

TEST_F(FeedUpdaterTests, APersonsCheckDuringAnAutomaticOneGetsItsAnswer)
{
    serveUpdate("0.2.0");
    auto updater = makeUpdater();
    // Dismissing ends the session at the found event, so this test needs no installed folder.
    driver.foundChoice = UpdateChoice::dismiss;
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdateInformation();
    // Called before the main context has turned, so the automatic check is still open. The
    // person's request takes it over: one found event marked as the user's, and no valid event.
    updater->checkForUpdates();
    driver.waitUntilDone();
    EXPECT_EQ(driver.events, (std::vector<std::string>{"permission", "found 0.2.0 user"}));
    EXPECT_FALSE(updater->sessionInProgress());
}

TEST_F(FeedUpdaterTests, OlderAndEqualVersionsAreNotFound)
{
    // One version equal to the current 0.1.0 and one below it; neither counts as newer.
    for (const std::string version : {"0.1.0", "0.0.9"}) {
        SCOPED_TRACE(version);
        serveUpdate(version);
        // Declared before the updater, which calls back into it, so that it is destroyed after it.
        RecordingDriver recorder;
        auto updater = makeUpdater();
        ASSERT_EQ(updater->start(recorder, recorder), "");
        updater->checkForUpdateInformation();
        recorder.waitUntilDone();
        EXPECT_EQ(recorder.events.back(), "none");
        // The same feed checked by the person ends in a different callback: updateNotFound, which
        // waits for an acknowledgement, in place of noUpdateFound.
        RecordingDriver user;
        auto second = makeUpdater();
        ASSERT_EQ(second->start(user, user), "");
        second->checkForUpdates();
        user.waitUntilDone();
        EXPECT_EQ(user.events.back(), "not found");
    }
}

TEST_F(FeedUpdaterTests, AFeedThatDoesNotMatchItsSignatureIsRefused)
{
    const auto feed = serveUpdate("0.2.0");
    // A trailing space leaves the JSON meaning the same, so the signature is the only reason left
    // to refuse it.
    server.serve("/feed.json", feed + " ");
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdates();
    driver.waitUntilDone();
    EXPECT_EQ(driver.events.back(), "error");
    // The version must not be shown to the person before the signature has been checked.
    EXPECT_EQ(std::count(driver.events.begin(), driver.events.end(), "found 0.2.0 user"), 0);
}

TEST_F(FeedUpdaterTests, StartFailsForAMalformedKeyOrAnInsecureFeed)
{
    // Four base64 characters hold at most 3 bytes, far fewer than the 42 of a key line.
    auto updater = std::make_unique<FeedUpdater>(FeedUpdater::Parameters{
        .feedURL = server.url("/feed.json"), .publicKey = "RWQ=", .currentVersion = "0.1.0"});
    EXPECT_NE(updater->start(driver, driver), "");
    EXPECT_FALSE(updater->canCheckForUpdates());
    // The key is valid here, so the plain http address outside the loopback is what makes the
    // start fail.
    EXPECT_NE(makeUpdater("http://updates.example/feed.json")->start(driver, driver), "");
}

TEST_F(FeedUpdaterTests, ARequestedUpdateIsDownloadedWithProgressAndSwappedIn)
{
    makePortableFolder();
    serveUpdate("0.2.0");
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdates();
    // Success ends in the relaunch and failure sets done, so the loop has to watch both.
    while (relaunched.empty() && !driver.done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_EQ(driver.error, "");
    EXPECT_EQ(driver.events, (std::vector<std::string>{"permission", "found 0.2.0 user",
                                                       "download", "extract", "ready",
                                                       "installing"}));
    // The chunks must add up to the announced length, with nothing counted twice or left out.
    std::uint64_t total = 0;
    for (auto size : driver.received) {
        total += size;
    }
    EXPECT_EQ(total, driver.expected);
    EXPECT_GE(driver.received.size(), 1u);
    // The relaunch path is the same as before the update; the folder behind it now holds the new
    // version, and the old one waits under .old.
    EXPECT_EQ(relaunched, portableFolder() + "/bin/tavrin");
    EXPECT_EQ(testing::readFile(portableFolder() + "/bin/tavrin"), "#!/bin/sh\n");
    EXPECT_EQ(testing::readFile(portableFolder() + ".old/bin/tavrin"), "old");

    struct stat info {};
    // The download folder and file must be closed to other users: 0700 and 0600. The file is still
    // there after the install.
    ASSERT_EQ(g_stat((temporary.path() + "/cache/Tavrin/updates").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(g_stat(updater->downloadedFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The previous version stays until this separate call removes it.
    FeedUpdater::removePreviousVersion(portableFolder());
    EXPECT_FALSE(g_file_test((portableFolder() + ".old").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(FeedUpdaterTests, ADownloadThatDoesNotMatchTheSignedFeedIsDeleted)
{
    struct Case {
        const char* name;
        std::optional<std::uint64_t> length;
        std::optional<std::string> hash;
    };
    // Each case changes one signed value. The real archive is a little over 300000 bytes, so 100
    // is too short a length and 10000000 too long.
    const Case cases[] = {
        {"hash mismatch", std::nullopt, std::string(64, '0')},
        {"longer than signed", 100, std::nullopt},
        {"shorter than signed", 10000000, std::nullopt},
    };
    // Made once for all three rounds, since a refused download must leave it untouched.
    makePortableFolder();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        serveUpdate("0.2.0", {}, test.length, test.hash);
        RecordingDriver recorder;
        auto updater = makeUpdater();
        ASSERT_EQ(updater->start(recorder, recorder), "");
        updater->checkForUpdates();
        recorder.waitUntilDone();
        EXPECT_EQ(recorder.error, FeedUpdater::notVerifiedMessage);
        // The path is still known after the file is deleted; without this check an empty path
        // would let the next one pass for nothing.
        EXPECT_FALSE(updater->downloadedFile().empty());
        EXPECT_FALSE(g_file_test(updater->downloadedFile().c_str(), G_FILE_TEST_EXISTS));
        EXPECT_EQ(testing::readFile(portableFolder() + "/bin/tavrin"), "old");
    }
}

TEST_F(FeedUpdaterTests, AnArchiveReachingOutsideIsNeverExtracted)
{
    makePortableFolder();
    const std::string path = temporary.path() + "/evil.tar";
    // From lib, the first step up reaches the archive's own top and the next ones leave it. The
    // harmless first member shows that nothing of such an archive is installed, not even its good
    // parts.
    testing::writeTar(path, {{"bin/tavrin", '0', "", "new"}, {"lib/escape", '2', "../../../x"}});
    // Hash and length are computed from this archive, so it passes verification and must be
    // stopped by the look at its members.
    serveUpdate("0.2.0", testing::readFile(path));
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdates();
    driver.waitUntilDone();
    EXPECT_NE(driver.error, "");
    EXPECT_EQ(std::count(driver.events.begin(), driver.events.end(), "ready"), 0);
    EXPECT_EQ(testing::readFile(portableFolder() + "/bin/tavrin"), "old");
    EXPECT_TRUE(relaunched.empty());
}

TEST_F(FeedUpdaterTests, AnotherCopyCannotUpdateItself)
{
    // No stamp: a shared prefix, a package or the build tree.
    testing::writeFile(portableFolder() + "/bin/tavrin", "old");
    serveUpdate("0.2.0");
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdates();
    driver.waitUntilDone();
    EXPECT_EQ(driver.error, FeedUpdater::cannotUpdateMessage);
    // Starting and checking are allowed for such a copy; the refusal comes as an error before any
    // download begins.
    EXPECT_EQ(std::count(driver.events.begin(), driver.events.end(), "download"), 0);
}

TEST_F(FeedUpdaterTests, ANewBinaryThatCannotStartPutsThePreviousVersionBack)
{
    makePortableFolder();
    const std::string path = temporary.path() + "/nobinary.tar";
    // A well-formed archive with a correct hash but no bin/tavrin, so the failure can only show
    // once its content is used.
    testing::writeTar(path, {{"share/", '5'}, {"share/readme", '0', "", "no binary"}});
    serveUpdate("0.2.0", testing::readFile(path));
    auto updater = makeUpdater();
    ASSERT_EQ(updater->start(driver, driver), "");
    updater->checkForUpdates();
    driver.waitUntilDone();
    EXPECT_EQ(driver.error, "The new version cannot be started");
    // Afterwards the old binary is back in its place, no .old folder is left beside it, and
    // nothing was relaunched.
    EXPECT_EQ(testing::readFile(portableFolder() + "/bin/tavrin"), "old");
    EXPECT_FALSE(g_file_test((portableFolder() + ".old").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(relaunched.empty());
}

} // namespace
} // namespace tavrin
