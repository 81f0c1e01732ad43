#pragma once

// The browser application: one instance per desktop session under "app.tavrin.browser".
// The first instance starts the agent endpoint, builds the window coordinator (which
// restores the saved workspace or opens one homepage window) and shows its windows; a
// later `tavrin URL` hands its addresses to that instance and exits.
//
// A profile is used by one browser at a time: a first instance on another session bus
// (another login, `ssh -X`, a second seat) that finds the profile in use says so and
// exits with a failure, having touched none of the profile's files.

#include "Support/UUID.hpp"

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

class BrowserAppCoordinator;
class BrowserWindowPresentationHandle;
class BrowserWindowPresenting;
class MainMenu;
class ProfileLock;

class TavrinApp final : public Gtk::Application {
public:
    static constexpr const char* applicationID = "app.tavrin.browser";

    static Glib::RefPtr<TavrinApp> create();

    const std::shared_ptr<BrowserAppCoordinator>& coordinator() const { return coordinator_; }
    // The newly installed binary to run once the application has shut down, or empty.
    const std::string& relaunchBinary() const { return relaunchBinary_; }
    // Another browser held the profile: this one showed why and did nothing else.
    bool foundProfileInUse() const { return foundProfileInUse_; }

    ~TavrinApp() override;

protected:
    TavrinApp();

    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    // Takes the profile for this run; false when another browser holds it, after saying
    // so on standard error and in a message window.
    bool takeProfile();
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
    // Held for the whole run, released when the application goes.
    std::unique_ptr<ProfileLock> profileLock_;
    bool foundProfileInUse_ = false;
    std::unique_ptr<Gtk::Window> profileInUseMessage_;
};

} // namespace tavrin
