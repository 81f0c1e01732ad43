#include "TavrinApp.hpp"

#include "DirectUpdates/DirectUpdateManager.hpp"
#include "DirectUpdates/UpdateFrameworkFactory.hpp"

#include "Application/Artifacts/TavrinArtifactRegistry.hpp"
#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/ShortcutService.hpp"
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/OpenedURLRouting.hpp"
#include "Domain/SearchEngine.hpp"
#include "Infrastructure/PlatformWindowServices.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"
#include "Interface/Window/BrowserRootView.hpp"
#include "Interface/Window/MainMenu.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"
#include "Support/AppPaths.hpp"
#include "Support/ProfileLock.hpp"
#include "Support/StartTrace.hpp"
#include "Support/UserDefaults.hpp"

#include <glib-unix.h>
#include <gtkmm.h>

#include <csignal>
#include <cstdio>

#include <string>
#include <utility>

namespace tavrin {

namespace {

// The https home page of the first built-in search engine: the address of every new
// window's first tab.
URL homepageURL()
{
    const SearchEngine& engine = SearchEngine::defaults().front();
    const URL search = engine.searchURL("");
    const std::string host = search.host().value_or("");
    if (auto url = URL::parse("https://" + host + "/")) {
        return *url;
    }
    return search;
}

} // namespace

Glib::RefPtr<TavrinApp> TavrinApp::create()
{
    return Glib::make_refptr_for_instance<TavrinApp>(new TavrinApp());
}

TavrinApp::TavrinApp() : Gtk::Application(applicationID, Gio::Application::Flags::HANDLES_OPEN) {}

TavrinApp::~TavrinApp() = default;

void TavrinApp::on_startup()
{
    startTrace::mark("application start-up");
    Gtk::Application::on_startup();
    startTrace::mark("GTK started");
    // Before anything of the profile is read or written: a second browser on it would
    // replace the first one's session, settings and agent endpoint.
    if (!takeProfile()) {
        return;
    }

    startTrace::mark("profile locked");
    BrowserAgentRegistry::shared().start();
    startTrace::mark("agent endpoint listening");
    // An installed update: save every window, quit, and run the new version after shutdown.
    setUpdateRelaunchHandler([this](const std::string& binary) {
        if (coordinator_) {
            coordinator_->flushWorkspace();
        }
        relaunchBinary_ = binary;
        quit();
    });
    DirectUpdateManager::shared()->start();

    presenter_ = std::make_shared<NativeBrowserWindowPresenter>(
        gobj(), [](const std::shared_ptr<BrowserViewModel>& model) -> Gtk::Widget* {
            return Gtk::make_managed<BrowserRootView>(model);
        });

    BrowserAppCoordinator::Parameters parameters{.homepage = homepageURL()};
    parameters.shortcutService = std::make_shared<ShortcutService>(
        std::make_unique<UserDefaultsShortcutRepository>(
            UserDefaults::standard(), std::string(UserDefaultsShortcutRepository::standardKey)),
        ShortcutCatalog::allShortcuts());
    parameters.automaticallyPresentsDetachedWindows = true;
    parameters.windowPresenter = presenter_;
    applyNativeWindowDefaults(parameters, gobj());
    applyPlatformWindowDefaults(parameters);
    // Terminal tabs' shells live in the process-wide registry; closing a tab ends its shell.
    parameters.terminalSessions = TerminalPTYRegistry::shared();
    coordinator_ = BrowserAppCoordinator::create(std::move(parameters));
    startTrace::mark("coordinator and window models made");
    // The models have bound their tabs' callbacks: the first pages start loading now, so
    // the web process starts while GTK builds and realizes the window.
    startPendingPageLoads();
    startTrace::mark("first pages asked to load");
    // The coordinator keeps only the windows it presented; the primary window's handle
    // is the application's to let go of once that window is gone, or the hidden window
    // would keep the application running.
    coordinatorSubscription_ = coordinator_->changed.connect([this] {
        if (primaryPresentation_ && !coordinator_->window(primaryPresentedID_)) {
            Glib::signal_idle().connect_once(
                [released = std::move(primaryPresentation_)]() mutable { released.reset(); },
                Glib::PRIORITY_DEFAULT);
            primaryPresentation_.reset();
        }
    });

    mainMenu_ = MainMenu::install(*this, coordinator_);
    watchTerminationSignals();

    presentPrimaryWindow();
    startTrace::mark("window presented");
    openLibrariesAfterFirstFrame();
}

bool TavrinApp::takeProfile()
{
    const auto folder = AppPaths::applicationFolder();
    if (!folder) {
        // Nothing is kept between runs without the folder: there is nothing to share.
        return true;
    }
    profileLock_ = std::make_unique<ProfileLock>(*folder / ProfileLock::fileName);
    switch (profileLock_->outcome()) {
    case ProfileLock::Outcome::taken:
        return true;
    case ProfileLock::Outcome::unavailable:
        // A lock that cannot be made must not keep the person from browsing.
        std::fprintf(stderr,
                     "tavrin: could not lock the profile (%s: %s); starting without a guard "
                     "against a second browser on it\n",
                     profileLock_->file().c_str(), g_strerror(profileLock_->error()));
        return true;
    case ProfileLock::Outcome::inUse:
        break;
    }
    foundProfileInUse_ = true;
    const std::string holder = profileLock_->holder();
    const std::string title = "Tavrin is already running";
    const std::string detail =
        "Another Tavrin" + (holder.empty() ? std::string() : " (" + holder + ")") +
        " is using this profile (" + folder->string() +
        "). A profile is used by one browser at a time: quit that browser, then start "
        "Tavrin again.";
    std::fprintf(stderr, "tavrin: %s. %s\n", title.c_str(), detail.c_str());

    // Started from a menu there is no terminal to read: the same words in a window, and
    // the application ends when it closes.
    auto window = std::make_unique<Gtk::Window>();
    window->set_title(title);
    window->set_resizable(false);
    window->set_default_size(420, -1);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin(18);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("title-4");
    heading->set_xalign(0);
    auto* body = Gtk::make_managed<Gtk::Label>(detail);
    body->set_wrap(true);
    body->set_max_width_chars(48);
    body->set_xalign(0);
    auto* close = Gtk::make_managed<Gtk::Button>("Close");
    close->set_halign(Gtk::Align::END);
    close->signal_clicked().connect([this] {
        if (profileInUseMessage_) {
            profileInUseMessage_->close();
        }
    });
    box->append(*heading);
    box->append(*body);
    box->append(*close);
    window->set_child(*box);
    add_window(*window);
    window->present();
    profileInUseMessage_ = std::move(window);
    return false;
}

void TavrinApp::openLibrariesAfterFirstFrame()
{
    // The library database is no part of the first frame: it opens right after that
    // frame (or sooner, when something asks for it).
    GtkWindow* window = gtk_application_get_active_window(gobj());
    GdkFrameClock* clock = window ? gtk_widget_get_frame_clock(GTK_WIDGET(window)) : nullptr;
    if (!clock) {
        PlatformWindowServices::openDeferredLibraries();
        return;
    }
    struct FirstFrame {
        static void painted(GdkFrameClock* clock, gpointer)
        {
            g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&painted),
                                                 nullptr);
            startTrace::mark("window's first frame");
            Glib::signal_idle().connect_once(
            [] {
                PlatformWindowServices::openDeferredLibraries();
                startTrace::mark("library opened");
            },
            Glib::PRIORITY_DEFAULT);
        }
    };
    g_signal_connect(clock, "after-paint", G_CALLBACK(&FirstFrame::painted), nullptr);
}

void TavrinApp::on_activate()
{
    if (foundProfileInUse_) {
        return;
    }
    presentPrimaryWindow();
}

void TavrinApp::on_open(const type_vec_files& files, const Glib::ustring& /*hint*/)
{
    // The addresses belong to the browser that holds the profile, on its own session.
    if (foundProfileInUse_) {
        return;
    }
    presentPrimaryWindow();
    // Without a focused window the addresses are dropped.
    auto model = coordinator_ ? coordinator_->focusedWindow() : nullptr;
    if (!model) {
        return;
    }
    for (const Glib::RefPtr<Gio::File>& file : files) {
        if (const auto url = browserURLForOpenedURI(file->get_uri())) {
            model->handleTavrinURL(*url);
        }
    }
    // The addresses went to the focused window: that is the one to bring forward.
    if (auto native = coordinator_->nativeWindow(model->id())) {
        native->present();
    }
}

void TavrinApp::on_shutdown()
{
    for (const unsigned int source : signalSources_) {
        g_source_remove(source);
    }
    signalSources_.clear();
    coordinatorSubscription_.disconnect();
    mainMenu_.reset();
    // Visits that waited for a database that never opened are written before the end;
    // a start that found the profile in use opened nothing and writes nothing.
    if (!foundProfileInUse_) {
        PlatformWindowServices::openDeferredLibraries();
    }
    if (coordinator_) {
        coordinator_->flushWorkspace();
    }
    // Where the agents' artifacts were made, if a full disk kept it from being written.
    if (!foundProfileInUse_) {
        TavrinArtifactRegistry::shared().writeUnwrittenPlaces();
    }
    profileInUseMessage_.reset();
    // Without an application folder the run kept its files in the shared temporary
    // folder: nothing of it stays there, the agent token first.
    if (!foundProfileInUse_ && BrowserAgentRegistry::shared().usesTemporaryFolder()) {
        BrowserAgentRegistry::shared().removeFilesOfThisRun();
        AppPaths::removeRunTemporaryItems();
    }
    Gtk::Application::on_shutdown();
}

void TavrinApp::presentPrimaryWindow()
{
    if (!coordinator_) {
        return;
    }
    auto model = coordinator_->primaryWindow();
    if (!model) {
        return;
    }
    if (auto native = coordinator_->nativeWindow(model->id())) {
        native->present();
        return;
    }
    primaryPresentation_ = presenter_->presentWindow(model, coordinator_);
    primaryPresentedID_ = model->id();
    if (primaryPresentation_) {
        if (auto native = primaryPresentation_->presentedWindow()) {
            coordinator_->registerNativeWindow(native, model->id());
            native->present();
        }
    }
}

void TavrinApp::watchTerminationSignals()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        signalSources_.push_back(g_unix_signal_add(signal, &TavrinApp::onTerminationSignal, this));
    }
}

int TavrinApp::onTerminationSignal(void* data)
{
    auto* app = static_cast<TavrinApp*>(data);
    // The write happens here, before anything else of the quit can fail or hang: what the
    // person (or an agent) was told is done must still be there at the next start.
    if (app->coordinator_) {
        app->coordinator_->flushWorkspace();
    }
    app->quit();
    return G_SOURCE_CONTINUE;
}

} // namespace tavrin
