#include "Application/DownloadDestinations.hpp"

#include "Support/Text.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tavrin;

TEST(DownloadDestinationsTests, SanitisesSuggestedNames)
{
    struct Case {
        const char* suggested;
        const char* expected;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"}, {".", "download"},          {"..", "download"},
        {"   ", "download"},          {"", "download"},           {"a:b.txt", "a-b.txt"},
        {"dir/sub/file.txt", "file.txt"}, {"a\tb.txt", "a-b.txt"}, {"  name.zip \n", "name.zip"},
        {"folder/", "folder"},        {"naïve résumé.pdf", "naïve résumé.pdf"}, {"x\u0085y", "x-y"},
        {"a\x7f" "b", "a-b"},         {"bad\xff" "byte", "bad\uFFFDbyte"}, {"\xe6\x96" ".txt", "\uFFFD.txt"},
        {"文件:名.txt", "文件-名.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadDestinations::sanitizedDownloadFilename(c.suggested), c.expected) << c.suggested;
    }
}

TEST(DownloadDestinationsTests, NamesTooLongForTheFileSystemAreCutBeforeTheirExtension)
{
    // 255 bytes is the most a Linux file system takes for one name, and the bytes stay
    // under "<name>.wkdownload" until they are whole, which WebKit writes as
    // "<name>.wkdownload.wkdownload": 233 bytes is what a name may have.
    const std::string e = "\u00e9"; // two bytes: cuts fall between characters
    std::string accents;
    for (int i = 0; i < 200; ++i) {
        accents += e;
    }
    struct Case {
        std::string suggested;
        std::size_t expectedBytes;
        std::string expectedEnding;
    };
    const Case cases[] = {
        {std::string(300, 'a') + ".pdf", 233, std::string(10, 'a') + ".pdf"},
        {accents + ".txt", 233 - 1, e + ".txt"},     // 114 characters and the extension
        {std::string(233, 'b'), 233, "bbb"},         // fits exactly: kept
        {std::string(255, 'b'), 233, "bbb"},         // fits the file system, not WebKit
        {"x." + std::string(300, 'c'), 233, "ccc"}, // the extension alone is too long
    };
    for (const auto& c : cases) {
        const std::string name = DownloadDestinations::sanitizedDownloadFilename(c.suggested);
        EXPECT_EQ(name.size(), c.expectedBytes) << c.suggested.substr(0, 20);
        EXPECT_TRUE(name.ends_with(c.expectedEnding)) << name;
    }

    // Numbered and UUID names of a long name that is taken stay within the limit too.
    const std::filesystem::path folder = "/downloads";
    const std::string longName = std::string(233 - 4, 'r') + ".pdf";
    const std::set<std::filesystem::path> existing{folder / longName};
    const auto numbered = DownloadDestinations::downloadDestination(
        folder, longName, [&](const std::filesystem::path& p) { return existing.contains(p); });
    EXPECT_EQ(numbered.filename().string(), std::string(233 - 4 - 4, 'r') + " (1).pdf");
    const auto withUUID = DownloadDestinations::downloadDestination(
        folder, longName, [](const std::filesystem::path&) { return true; });
    EXPECT_EQ(withUUID.filename().string().size(), 233u);
    EXPECT_TRUE(withUUID.filename().string().ends_with(".pdf"));
}

TEST(DownloadDestinationsTests, TakenNamesGetTheNextFreeNumber)
{
    const std::filesystem::path folder = "/downloads";
    const std::set<std::filesystem::path> existing{folder / "report.pdf", folder / "report (1).pdf", folder / "archive",
                                                   folder / "a.tar.gz"};
    const auto exists = [&](const std::filesystem::path& p) { return existing.contains(p); };
    EXPECT_EQ(DownloadDestinations::downloadDestination(folder, "report.pdf", exists), folder / "report (2).pdf");
    EXPECT_EQ(DownloadDestinations::downloadDestination(folder, "archive", exists), folder / "archive (1)");
    EXPECT_EQ(DownloadDestinations::downloadDestination(folder, "a.tar.gz", exists), folder / "a.tar (1).gz");
    EXPECT_EQ(DownloadDestinations::downloadDestination(folder, "new.txt", exists), folder / "new.txt");
}

TEST(DownloadDestinationsTests, AfterNineHundredNinetyNineTakenNamesAUUIDIsUsed)
{
    const auto destination =
        DownloadDestinations::downloadDestination("/d", "x.bin", [](const std::filesystem::path&) { return true; });
    const std::string name = destination.filename().string();
    EXPECT_TRUE(name.starts_with("x-")) << name;
    EXPECT_TRUE(name.ends_with(".bin")) << name;
    EXPECT_EQ(name.size(), 2u + 36u + 4u);
}

TEST(DownloadDestinationsTests, ReservedNamesAreNotHandedOutTwice)
{
    tavrin::testing::TemporaryDirectory folder;
    DownloadDestinationReservations reservations;
    tavrin::testing::writeFile(folder / "file.txt", "on disk");
    const auto first = reservations.reserve(folder.path(), "file.txt");
    const auto second = reservations.reserve(folder.path(), "file.txt");
    EXPECT_EQ(first, folder / "file (1).txt");
    EXPECT_EQ(second, folder / "file (2).txt");
    reservations.release(first);
    EXPECT_FALSE(reservations.isReserved(first));
    EXPECT_EQ(reservations.reserve(folder.path(), "file.txt"), first);
}

TEST(DownloadDestinationsTests, RetryingWritesBesideAnOldFileThatStillExists)
{
    tavrin::testing::TemporaryDirectory folder;
    const auto old = folder / "data.csv";
    DownloadItem item(UUID(), "data.csv", URL::fileURL(old), DownloadState::failed, Date(), std::nullopt,
                      std::nullopt, 0, std::nullopt, std::nullopt, URL::parse("http://127.0.0.1/data.csv"),
                      std::nullopt);
    DownloadDestinationReservations reservations;
    EXPECT_EQ(reservations.reserveForRetrying(item), old);
    reservations.release(old);
    tavrin::testing::writeFile(old, "partial");
    EXPECT_EQ(reservations.reserveForRetrying(item), folder / "data (1).csv");
}

TEST(DownloadDestinationsTests, TheBytesOfAnInterruptedDownloadKeepTheirNameAndOldLongNamesAreCut)
{
    tavrin::testing::TemporaryDirectory folder;
    DownloadDestinationReservations reservations;
    // An interrupted download's bytes wait under its partial name for its retry: a new
    // download of the same name takes the next one.
    tavrin::testing::writeFile(DownloadDestinations::partialFile(folder / "cut.bin"), "part");
    EXPECT_EQ(DownloadDestinations::partialFile(folder / "cut.bin"), folder / "cut.bin.wkdownload");
    EXPECT_EQ(reservations.reserve(folder.path(), "cut.bin"), folder / "cut (1).bin");

    // A row from a time when names could be longer retries under a name that fits.
    const std::string longName = std::string(240, 'l') + ".txt";
    const DownloadItem item(UUID(), longName, URL::fileURL(folder / longName),
                            DownloadState::failed, Date(), std::nullopt, std::nullopt, 0,
                            std::nullopt, std::nullopt, URL::parse("http://127.0.0.1/l.txt"),
                            std::nullopt);
    const auto retried = reservations.reserveForRetrying(item);
    EXPECT_EQ(retried.parent_path(), folder.path());
    EXPECT_EQ(retried.filename().string().size(), DownloadDestinations::longestFileName());
    EXPECT_TRUE(retried.filename().string().ends_with("l.txt"));
}

TEST(DownloadDestinationsTests, ANameThatCutsToNothingOrToDotsGetsTheDefaultName)
{
    // A server chooses the name: cutting it to fit must never leave "", "." or "..",
    // which would make the destination the Downloads folder itself or the one above it,
    // nor a run of dots, a hidden file the person never sees.
    std::string marks; // one cluster of 601 bytes: "a" and 300 combining acute accents
    marks += 'a';
    for (int i = 0; i < 300; ++i) {
        marks += "\u0301";
    }
    std::string accents; // 300 two-byte characters: 233 bytes fall in the middle of one
    for (int i = 0; i < 300; ++i) {
        accents += "\u00e9";
    }
    struct Case {
        std::string suggested;
        std::string expected; // empty: checked by `expectedPrefix` and size only
        std::string expectedPrefix = {};
        std::size_t expectedBytes = 0;
    };
    const Case cases[] = {
        {std::string(300, '.'), "download"},                 // hostile: dots alone
        {"..", "download"},
        {"...", "download"},
        {"a/b/" + std::string(300, '.'), "download"},        // slashes before the dots
        {std::string(300, '.') + "/", "download"},
        {"../../" + marks, "download"},                      // slashes before one long cluster
        {marks, "download"},                                 // cut to nothing
        {"." + marks, "download"},                           // cut to "."
        {".." + marks, "download"},                          // cut to ".."
        {"..." + marks, "download"},                         // cut to "..."
        {marks + ".txt", "download.txt"},                    // cut to ".txt", a hidden file
        {accents, "", std::string("\u00e9\u00e9"), 232},     // cut between characters
        {"dir/" + accents + ".pdf", "", std::string("\u00e9"), 232},
        {"report.pdf", "report.pdf"},                        // every other name as it was
        {".bashrc", ".bashrc"},
    };
    for (const auto& c : cases) {
        const std::string name = DownloadDestinations::sanitizedDownloadFilename(c.suggested);
        if (!c.expected.empty()) {
            EXPECT_EQ(name, c.expected) << c.suggested.substr(0, 12);
        } else {
            EXPECT_TRUE(name.starts_with(c.expectedPrefix)) << name;
            EXPECT_EQ(name.size(), c.expectedBytes) << name;
        }
        EXPECT_TRUE(text::isValidUTF8(name)) << name;
        EXPECT_LE(name.size(), DownloadDestinations::longestFileName());

        // The destination is a file inside the folder, also when the name is taken.
        const std::filesystem::path folder = "/downloads";
        for (const bool taken : {false, true}) {
            const auto destination = DownloadDestinations::downloadDestination(
                folder, c.suggested,
                [&](const std::filesystem::path& p) { return taken && p == folder / name; });
            EXPECT_EQ(destination.parent_path(), folder) << destination;
            const std::string file = destination.filename().string();
            EXPECT_FALSE(file.empty());
            EXPECT_TRUE(!file.starts_with('.') || c.suggested == ".bashrc") << destination;
            EXPECT_LE(file.size(), DownloadDestinations::longestFileName());
        }
    }
}
