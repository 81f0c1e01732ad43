// A download goes on when the whole window it started in closes: another window of the
// same profile takes its row over, follows the transfer to its end, and its Cancel still
// stops it. The engines are real WebKit views; the file comes from a test server.

#include "Application/Window/BrowserViewModel.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/CutOffDownloadServer.hpp"
#include "TestSupport/DownloadsGuiTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Each ending picks a branch of the switch below and the state the row must end in: finished when
// the body arrives, failed when the server cuts it, cancelled when the other window stops it.
enum class AfterTheWindowCloses { theBodyArrives, theServerCutsIt, theOtherWindowCancels };

class TabRegistryClosedWindowDownloadsGui
    : public ::testing::TestWithParam<AfterTheWindowCloses> {};

// Returns a copy, so the row found stays usable after the list it came from is gone; an id that is
// not in the list gives nullopt.
std::optional<DownloadItem> entry(const std::vector<DownloadItem>& list, const UUID& id)
{
    for (const DownloadItem& item : list) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

} // namespace

TEST_P(TabRegistryClosedWindowDownloadsGui, AnotherWindowFollowsTheTransferToItsEnd)
{
    gtk_init();
    TemporaryDirectory downloadsFolder;
    ASSERT_NO_FATAL_FAILURE(useAsDownloadsFolder(downloadsFolder));

    CutOffDownloadServer server(CutOffDownloadServer::Body::plain);
    const std::filesystem::path complete = downloadsFolder / CutOffDownloadServer::filename;

    auto registry = makeWebKitRegistry();
    const Tab downloading = Tab::fresh(URL::parse(server.url()));
    WindowHarness closing(windowOver(registry, BrowserWindowState(UUID(), {TabGroup({downloading})})));
    ASSERT_NE(closing->downloadStore(), nullptr);
    // The other window reads the same library, as every window of the profile does.
    WindowHarnessOptions other =
        windowOver(registry, BrowserWindowState(UUID(), {TabGroup({Tab::fresh(std::nullopt)})}));
    other.withLibrary = false;
    // The capture copies the earlier customize before the assignment replaces it, so that step
    // still runs first and the shared library stores are put in after it.
    other.customize = [&, sharing = other.customize](BrowserViewModel::Parameters& parameters) {
        sharing(parameters);
        parameters.libraryStores = closing.dataStore->libraryStores();
    };
    WindowHarness staying(other);
    ASSERT_NE(staying->downloadStore(), nullptr);
    closing->select(downloading.id);

    // Waits for the first bytes, so the transfer is really under way when its window closes and
    // not merely requested.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            return !closing->downloads().empty() && closing->downloads().front().bytesReceived > 0;
        },
        60));
    // A copy, since the model that lists it is destroyed below; its id then finds the same row in
    // the other window.
    const DownloadItem running = closing->downloads().front();
    ASSERT_EQ(running.state, DownloadState::inProgress);
    // The window closes as the coordinator closes one: its engines go, then the model.
    registry->removeControllers({downloading.id});
    // Only the model goes. The harness object stays, because its dataStore supplied the other
    // window's library stores and is read again at the end.
    closing.model.reset();

    DownloadState expected = DownloadState::finished;
    switch (GetParam()) {
    case AfterTheWindowCloses::theBodyArrives:
        server.sendTheRest();
        break;
    case AfterTheWindowCloses::theServerCutsIt:
        server.cutOff();
        expected = DownloadState::failed;
        break;
    case AfterTheWindowCloses::theOtherWindowCancels:
        // The row the other window shows in its Downloads panel.
        staying->openPanel(BrowserPanel::downloads);
        // Guards the dereference in the next line, which has no value when the other window did
        // not take the row over.
        ASSERT_TRUE(entry(staying->downloads(), running.id));
        staying->cancelDownload(*entry(staying->downloads(), running.id));
        EXPECT_EQ(staying->statusMessage(), "Cancelling cut.bin");
        expected = DownloadState::cancelled;
        break;
    }
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            // A row that is not there yet counts as still waiting, just like one in progress.
            const auto row = entry(staying->downloads(), running.id);
            return row && row->state != DownloadState::inProgress;
        },
        60))
        << "the other window never learned how the transfer ended";

    const DownloadItem row = *entry(staying->downloads(), running.id);
    EXPECT_EQ(row.state, expected) << row.errorMessage.value_or("");
    // Compares the whole row and not just its state. A row missing from the library is an empty
    // optional, which is unequal too.
    EXPECT_EQ(entry(closing.dataStore->downloads()->allDownloads(10), running.id), row)
        << "the library keeps the end too";
    if (expected == DownloadState::finished) {
        EXPECT_EQ(row.bytesReceived, static_cast<std::int64_t>(CutOffDownloadServer::fileBytes));
        // A plain bool comparison, so a mismatch does not print the bytes of both files.
        EXPECT_TRUE(readFile(complete) == server.file());
    } else {
        // A transfer that failed or was cancelled must leave nothing under the final name, where
        // it would pass for a whole download.
        EXPECT_FALSE(std::filesystem::exists(complete));
    }

    staying.model.reset();
    registry->removeAllControllers();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TabRegistryClosedWindowDownloadsGui,
    ::testing::Values(AfterTheWindowCloses::theBodyArrives, AfterTheWindowCloses::theServerCutsIt,
                      AfterTheWindowCloses::theOtherWindowCancels),
    [](const ::testing::TestParamInfo<AfterTheWindowCloses>& info) -> std::string {
        // GoogleTest accepts only letters, digits and underscores in these names, so the values
        // are spelled out here instead of showing up as index numbers.
        switch (info.param) {
        case AfterTheWindowCloses::theBodyArrives:
            return "TheBodyArrives";
        case AfterTheWindowCloses::theServerCutsIt:
            return "TheServerCutsIt";
        case AfterTheWindowCloses::theOtherWindowCancels:
            return "TheOtherWindowCancels";
        }
        return "Unknown";
    });
