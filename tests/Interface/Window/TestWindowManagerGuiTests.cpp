// The window manager the gui tests start (testing::WindowManager) counts as running only
// once it maps windows: a window a test shows right after it starts is mapped, however
// soon after the one before it stopped, and whatever that one left on the screen.

#include "Support/MainQueue.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// What lies on the root window when the next window manager starts.
enum class Leftover {
    nothing,       // the stopped one's desktops taken off
    desktops,      // the desktops the stopped one left there, as it left them
    staleDesktops, // desktops no window manager of these tests sets up (another session's)
};

struct Case {
    const char* name;
    Leftover leftover;
    int restarts;
    int windowsAtOnce;
};

bool xprop(const std::string& arguments)
{
    return std::system(("xprop -root " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool hasCurrentDesktop()
{
    return std::system("xprop -root _NET_CURRENT_DESKTOP | grep -q CARDINAL") == 0;
}

bool leave(Leftover leftover)
{
    switch (leftover) {
    case Leftover::nothing:
        return xprop("-remove _NET_CURRENT_DESKTOP") && xprop("-remove _NET_NUMBER_OF_DESKTOPS") &&
               !hasCurrentDesktop();
    case Leftover::desktops:
        // A stopped openbox leaves them, and takes off only what says it is running.
        return hasCurrentDesktop();
    case Leftover::staleDesktops:
        return xprop("-f _NET_NUMBER_OF_DESKTOPS 32c -set _NET_NUMBER_OF_DESKTOPS 9") &&
               xprop("-f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 7") &&
               hasCurrentDesktop();
    }
    return false;
}

class TestWindowManagerGuiTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testing::initializeGtk()) << "no display"; }
};

TEST_F(TestWindowManagerGuiTests, EachRestartMapsTheWindowsShownRightAfterIt)
{
    if (!testing::onOwnDisplay()) {
        return;
    }
    const std::vector<Case> cases = {
        {"a restart right after a stop", Leftover::nothing, 6, 1},
        {"a restart over the stopped one's desktops", Leftover::desktops, 6, 1},
        {"a restart over desktops of another set-up", Leftover::staleDesktops, 4, 1},
        {"several windows at once after a restart", Leftover::desktops, 4, 3},
    };
    for (const Case& c : cases) {
        for (int restart = 0; restart < c.restarts; ++restart) {
            SCOPED_TRACE(std::string(c.name) + ", restart " + std::to_string(restart));
            // The one before it stops just now, leaving what it leaves on the screen.
            std::optional<testing::WindowManager> before;
            before.emplace();
            ASSERT_TRUE(before->isRunning());
            before.reset();
            ASSERT_TRUE(leave(c.leftover));

            testing::WindowManager windowManager;
            ASSERT_TRUE(windowManager.isRunning());
            std::vector<std::unique_ptr<Gtk::Window>> windows;
            for (int i = 0; i < c.windowsAtOnce; ++i) {
                auto window = std::make_unique<Gtk::Window>();
                window->set_title("shown after a restart " + std::to_string(i));
                window->set_default_size(200, 150);
                windows.push_back(std::move(window));
            }
            for (auto& window : windows) {
                window->present();
            }
            // Under a window manager the X server maps a window only once the window
            // manager has handled its request; one it left unhandled stays unmapped.
            const bool mapped = MainQueue::runUntil(
                [&] {
                    for (auto& window : windows) {
                        if (!window->get_mapped() || window->get_width() <= 0) {
                            return false;
                        }
                    }
                    return true;
                },
                20);
            EXPECT_TRUE(mapped);
            for (auto& window : windows) {
                window->close();
            }
            MainQueue::runUntil([] { return false; }, 0.05);
            if (!mapped) {
                break;
            }
        }
    }
}

} // namespace
} // namespace tavrin
