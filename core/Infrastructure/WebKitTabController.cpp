#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitEnvironment.hpp"
#include "Infrastructure/WebKitTabDownloads.hpp"
#include "Support/MainQueue.hpp"

#include <webkit/webkit.h>

namespace tavrin {

WebKitPopupConfiguration::WebKitPopupConfiguration(WebKitWebView* opener)
    : opener_(GObjectPtr<WebKitWebView>::retain(opener))
{
}

std::shared_ptr<WebKitTabController>
WebKitTabController::create(Tab tab, std::shared_ptr<WebKitEnvironment> environment)
{
    GObjectPtr<WebKitWebView> webView = environment->createWebView();
    const std::optional<URL> initialURL = tab.url;
    auto controller = std::make_shared<WebKitTabController>(
        Private{}, std::move(tab), std::move(environment), std::move(webView));
    controller->configureWebView(initialURL);
    return controller;
}

std::shared_ptr<WebKitTabController>
WebKitTabController::createPopup(Tab tab, std::shared_ptr<WebKitEnvironment> environment,
                                 const WebKitPopupConfiguration& configuration)
{
    GObjectPtr<WebKitWebView> webView = environment->createRelatedWebView(configuration.opener());
    auto controller = std::make_shared<WebKitTabController>(
        Private{}, std::move(tab), std::move(environment), std::move(webView));
    controller->configureWebView(std::nullopt);
    return controller;
}

WebKitWebView* WebKitTabController::webViewOf(const BrowserEngine& engine)
{
    const auto* controller = dynamic_cast<const WebKitTabController*>(&engine);
    return controller ? controller->webView() : nullptr;
}

WebKitTabController::WebKitTabController(Private, Tab tab,
                                         std::shared_ptr<WebKitEnvironment> environment,
                                         GObjectPtr<WebKitWebView> webView)
    : tab_(std::move(tab)), environment_(std::move(environment)), webView_(std::move(webView)),
      fullscreen_([this] { return webKitFullscreenState_; },
                  ElementFullscreenTracker::mainQueueScheduler(),
                  [this](bool isActive) {
                      if (callbacks.onElementFullscreenChanged) {
                          callbacks.onElementFullscreenChanged(tab_.id, isActive);
                      }
                  })
{
}

WebKitTabController::~WebKitTabController()
{
    // The page's message routes stay until the registry releases them: a newer controller
    // of the same tab may own them by now. What is left only holds this one weakly.
    g_signal_handlers_disconnect_by_data(webView_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(webView_.get()), this);
    // The view may outlive this controller (WebKit or a popup keeps a reference).
    if (userInputMonitor_) {
        gtk_widget_remove_controller(GTK_WIDGET(webView_.get()), userInputMonitor_);
    }
    pendingTitleChangeReport_.cancel();
}

void WebKitTabController::configureWebView(const std::optional<URL>& initialURL)
{
    registerPageMessages();
    connectNavigationSignals();
    connectFindSignals();

    WebKitSettings* settings = webkit_web_view_get_settings(webView_.get());
    const std::string userAgent(configuredUserAgent);
    webkit_settings_set_user_agent(settings, userAgent.c_str());
    // The inspector can attach to every page; the page menu offers no item for it.
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);

    connectInterfaceSignals();
    connectDownloads();

    if (initialURL) {
        navigate(*initialURL);
    }
}

void WebKitTabController::registerPageMessages()
{
    std::weak_ptr<WebKitTabController> weak = weak_from_this();
    // Each message is handled on a later main-loop turn, never inside WebKit's delivery,
    // and reaches nobody once the controller is gone.
    auto deliver = [weak](std::function<void(WebKitTabController&)> work) {
        MainQueue::async([weak, work = std::move(work)] {
            if (auto controller = weak.lock()) {
                work(*controller);
            }
        });
    };
    WebKitEnvironment::TabMessageReceiver receiver;
    receiver.focus = [deliver](bool hasFocus,
                               std::optional<WebEditableFocusDescriptor> descriptor) {
        deliver([hasFocus, descriptor = std::move(descriptor)](WebKitTabController& controller) {
            controller.setEditableFocus(hasFocus, descriptor);
        });
    };
    receiver.passwordForm = [deliver, weak](const PasswordFormMessage& message) {
        // A submission is offered for saving only when the person pressed a key or a
        // button in this tab just before: a page can submit its form by script, with
        // credentials it chose, and WebKit calls that submit trusted. Judged as the
        // message arrives, before the hand-off to a later turn.
        if (message.submissionValue()) {
            const auto controller = weak.lock();
            if (!controller || !controller->hasRecentUserInput()) {
                return;
            }
        }
        deliver([message](WebKitTabController& controller) {
            if (controller.callbacks.onPasswordFormMessage) {
                controller.callbacks.onPasswordFormMessage(message);
            }
        });
    };
    receiver.contextMenu = [deliver](std::optional<URL> link) {
        deliver([link = std::move(link)](WebKitTabController& controller) {
            controller.contextMenuLinkURL_ = link;
        });
    };
    receiver.fullscreen = [deliver](const FullscreenMessage& message) {
        deliver([message](WebKitTabController& controller) {
            controller.handleFullscreenMessage(message);
        });
    };
    receiver.diagnostic = [deliver](const BrowserAgentDiagnosticEvent& event) {
        deliver(
            [event](WebKitTabController& controller) { controller.diagnostics_.append(event); });
    };
    environment_->registerTab(tab_.id, webView_.get(), std::move(receiver));
}

void WebKitTabController::releaseFocusTracking()
{
    if (environment_) {
        environment_->unregisterTab(tab_.id);
    }
}

void WebKitTabController::setEditableFocus(
    bool hasFocus, const std::optional<WebEditableFocusDescriptor>& descriptor)
{
    if (hasFocus == hasEditableFocus_ && !descriptor) {
        return;
    }
    hasEditableFocus_ = hasFocus;
    if (callbacks.onEditableFocusChanged) {
        callbacks.onEditableFocusChanged(tab_.id, hasFocus, hasFocus ? descriptor : std::nullopt);
    }
}

void WebKitTabController::handleFullscreenMessage(const FullscreenMessage& message)
{
    switch (message.phase) {
    case FullscreenMessagePhase::willEnter:
        fullscreen_.pageWillEnter();
        break;
    case FullscreenMessagePhase::didEnter:
        fullscreen_.pageDidEnter();
        break;
    case FullscreenMessagePhase::willExit:
        fullscreen_.pageWillExit();
        break;
    case FullscreenMessagePhase::didExit:
        fullscreen_.pageDidExit();
        break;
    }
}

void WebKitTabController::setWebKitFullscreenState(ElementFullscreenTracker::EngineState state)
{
    webKitFullscreenState_ = state;
    // Judged on a later turn from the state then current, as every observation is.
    later([](WebKitTabController& controller) { controller.fullscreen_.engineStateChanged(); });
}

std::optional<URL> WebKitTabController::webViewURL() const
{
    const char* uri = webkit_web_view_get_uri(webView_.get());
    return uri && *uri ? URL::parse(uri) : std::nullopt;
}

void WebKitTabController::later(std::function<void(WebKitTabController&)> work)
{
    MainQueue::async([weak = weak_from_this(), work = std::move(work)] {
        if (auto controller = weak.lock()) {
            work(*controller);
        }
    });
}

} // namespace tavrin
