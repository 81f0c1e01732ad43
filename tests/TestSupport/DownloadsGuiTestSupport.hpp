#pragma once

// Set-up the download gui tests share: the person's downloads folder, real WebKit engines
// and a window over them, and a server answer that is a file to download.

#include "Application/DownloadDestinations.hpp"
#include "Application/Window/TabRegistry.hpp"
#include "Infrastructure/WebKitBrowserProfile.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::testing {

// Names `folder` as the person's downloads folder in the test's own folder settings.
inline void useAsDownloadsFolder(const TemporaryDirectory& folder)
{
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(config);
    writeFile(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.path().string() + "\"\n");
    ASSERT_EQ(DownloadDestinations::downloadsDirectory(), folder.path());
}

// Real WebKit engines of a private profile, handed out on the main loop.
inline std::shared_ptr<TabRegistry> makeWebKitRegistry()
{
    return std::make_shared<TabRegistry>(WebKitBrowserProfile::incognito(),
                                         std::make_shared<MainQueueScheduler>());
}

// A window over `state` whose tabs take their engines from `registry`.
inline WindowHarnessOptions windowOver(const std::shared_ptr<TabRegistry>& registry,
                                       BrowserWindowState state)
{
    return {.windowState = std::move(state),
            .customize = [registry](BrowserViewModel::Parameters& parameters) {
                parameters.tabRegistry = registry;
                parameters.scheduler = registry->scheduler();
            }};
}

// `body` served as a file the browser downloads under `filename`.
inline LocalHTTPServer::Response attachment(std::string body, const std::string& filename)
{
    return {200,
            "application/octet-stream",
            std::move(body),
            0,
            {{"Content-Disposition", "attachment; filename=\"" + filename + "\""}}};
}

} // namespace tavrin::testing
