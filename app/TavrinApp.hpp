#pragma once

// The browser application: one instance per desktop session under "app.tavrin.browser".
// The first instance starts the agent endpoint, builds the window coordinator (which
// restores the saved workspace or opens one homepage window) and shows its windows; a
// later `tavrin URL` hands its addresses to that instance and exits.

#include "Support/UUID.hpp"

#include <gtkmm/application.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

class BrowserAppCoordinator;
class BrowserWindowPresentationHandle;
class BrowserWindowPresenting;
class MainMenu;

class TavrinApp final : public Gtk::Application {
public:
    static constexpr const char* applicationID = "app.tavrin.browser";

    static Glib::RefPtr<TavrinApp> create();

    const std::shared_ptr<BrowserAppCoordinator>& coordinator() const { return coordinator_; }
    // The newly installed binary to run once the application has shut down, or empty.
    const std::string& relaunchBinary() const { return relaunchBinary_; }

    ~TavrinApp() override;

protected:
    TavrinApp();

    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    // Brings the primary window forward, giving it a native window first when it has none.
    void presentPrimaryWindow();
    // Opens the windows' library databases once the first window has drawn its first frame.
    void openLibrariesAfterFirstFrame();
    // SIGTERM, SIGINT and SIGHUP (logging out, a terminal closing) save every window at
    // once and quit, through the main loop's signal sources.
    void watchTerminationSignals();
    static int onTerminationSignal(void* data);

    std::shared_ptr<BrowserWindowPresenting> presenter_;
    std::shared_ptr<BrowserAppCoordinator> coordinator_;
    // Its actions and accelerators; the windows' "Main Menu" buttons show it.
    std::unique_ptr<MainMenu> mainMenu_;
    // The primary window's presentation: the application shows that window itself.
    std::shared_ptr<BrowserWindowPresentationHandle> primaryPresentation_;
    UUID primaryPresentedID_;
    sigc::connection coordinatorSubscription_;
    std::string relaunchBinary_;
    std::vector<unsigned int> signalSources_;
};

} // namespace tavrin
