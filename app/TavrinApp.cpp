#include "TavrinApp.hpp"

#include "DirectUpdates/DirectUpdateManager.hpp"
#include "DirectUpdates/UpdateFrameworkFactory.hpp"

#include "Application/Agent/BrowserAgentServer.hpp"
#include "Application/ShortcutService.hpp"
#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/OpenedURLRouting.hpp"
#include "Domain/SearchEngine.hpp"
#include "Infrastructure/PlatformWindowServices.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/WebViewContainer.hpp"
#include "Interface/Window/NativeBrowserWindowPresenter.hpp"
#include "Support/UserDefaults.hpp"

#include <gtkmm.h>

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

// The window's content until the full chrome is in place: a strip to drag the window by,
// with the window buttons, over the focused tab's page.
class MinimalBrowserRootView final : public Gtk::Box {
public:
    explicit MinimalBrowserRootView(const std::shared_ptr<BrowserViewModel>& model)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model)
    {
        auto* titleStrip = Gtk::make_managed<Gtk::WindowHandle>();
        auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
        controls->set_halign(Gtk::Align::END);
        controls->set_hexpand(true);
        titleStrip->set_child(*controls);
        append(*titleStrip);

        host_ = WebViewContainer{}.makeView();
        Gtk::Widget& page = host_->widget();
        page.set_hexpand(true);
        page.set_vexpand(true);
        append(page);

        subscription_ = model->changed.connect([this] { update(); });
        update();
    }

    ~MinimalBrowserRootView() override { subscription_.disconnect(); }

private:
    void update()
    {
        // Making a tab's engine reports a change of its own; that one finds it made.
        if (updating_) {
            return;
        }
        auto model = model_.lock();
        if (!model) {
            return;
        }
        updating_ = true;
        WebViewContainer container;
        if (auto tab = model->focusedTab()) {
            auto engine = model->engine(tab->id);
            if (!engine) {
                engine = model->controller(*tab);
            }
            container.controller = std::dynamic_pointer_cast<WebKitTabController>(engine);
        }
        container.focusRequest = model->focusRestorationRequest();
        container.onRestoreFocus = [](const UUID&, const BrowserFocusTarget&) {};
        container.onContentFocus = [](const UUID&) {};
        container.updateView(*host_);
        updating_ = false;
    }

    std::weak_ptr<BrowserViewModel> model_;
    std::unique_ptr<WebViewHostView> host_;
    sigc::connection subscription_;
    bool updating_ = false;
};

} // namespace

Glib::RefPtr<TavrinApp> TavrinApp::create()
{
    return Glib::make_refptr_for_instance<TavrinApp>(new TavrinApp());
}

TavrinApp::TavrinApp() : Gtk::Application(applicationID, Gio::Application::Flags::HANDLES_OPEN) {}

void TavrinApp::on_startup()
{
    Gtk::Application::on_startup();

    BrowserAgentRegistry::shared().start();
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
            return Gtk::make_managed<MinimalBrowserRootView>(model);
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
    coordinator_ = BrowserAppCoordinator::create(std::move(parameters));
    // The coordinator keeps only the windows it presented; the primary window's handle
    // is the application's to let go of once that window is gone, or the hidden window
    // would keep the application running.
    coordinatorSubscription_ = coordinator_->changed.connect([this] {
        if (primaryPresentation_ && !coordinator_->window(primaryPresentedID_)) {
            Glib::signal_idle().connect_once(
                [released = std::move(primaryPresentation_)]() mutable { released.reset(); });
            primaryPresentation_.reset();
        }
    });

    presentPrimaryWindow();
}

void TavrinApp::on_activate()
{
    presentPrimaryWindow();
}

void TavrinApp::on_open(const type_vec_files& files, const Glib::ustring& /*hint*/)
{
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
    coordinatorSubscription_.disconnect();
    if (coordinator_) {
        coordinator_->flushWorkspace();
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

} // namespace tavrin
