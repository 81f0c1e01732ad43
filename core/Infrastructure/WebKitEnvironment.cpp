#include "Infrastructure/WebKitEnvironment.hpp"

#include "Infrastructure/WebKitPageScripts.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Support/AppPaths.hpp"
#include "Support/StartTrace.hpp"

#include <webkit/webkit.h>

#include <array>
#include <memory>
#include <string>

namespace tavrin {

namespace {

using SharedSchemeHandler = std::shared_ptr<TavrinURLSchemeHandler>;

constexpr const char* schemeHandlerKey = "tavrin-scheme-handler";

constexpr std::array<std::string_view, 5> messageNames = {
    WebKitEnvironment::focusMessageName,       WebKitEnvironment::passwordMessageName,
    WebKitEnvironment::contextMenuMessageName, WebKitEnvironment::fullscreenMessageName,
    WebKitEnvironment::diagnosticsMessageName,
};

// The scheme can be registered only once per web context, and every web view of both
// profiles uses the default context; so one process-wide entry point hands each request
// to the handler of the environment that made the requesting view.
void answerTavrinRequest(WebKitURISchemeRequest* request, gpointer)
{
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    auto* handler = webView ? static_cast<SharedSchemeHandler*>(
                                  g_object_get_data(G_OBJECT(webView), schemeHandlerKey))
                            : nullptr;
    if (handler && *handler) {
        (*handler)->start(request);
        return;
    }
    TavrinURLSchemeHandler::finishNotFound(request);
}

void registerTavrinSchemeOnce()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    if (startTrace::isOn()) {
        struct Launch {
            static void launching(WebKitWebContext*, gpointer)
            {
                startTrace::mark("a web process launches");
            }
        };
        g_signal_connect(webkit_web_context_get_default(), "initialize-web-process-extensions",
                         G_CALLBACK(&Launch::launching), nullptr);
    }
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(),
                                           WebKitEnvironment::tavrinScheme.data(),
                                           answerTavrinRequest, nullptr, nullptr);
}

void attachSchemeHandler(WebKitWebView* webView, const SharedSchemeHandler& handler)
{
    g_object_set_data_full(G_OBJECT(webView), schemeHandlerKey, new SharedSchemeHandler(handler),
                           [](gpointer data) { delete static_cast<SharedSchemeHandler*>(data); });
}

// Lives for the whole process: every normal window shares its cookies and storage.
WebKitNetworkSession* persistentSession()
{
    static WebKitNetworkSession* session = [] {
        const auto folder = AppPaths::applicationFolder();
        if (!folder) {
            // Nothing can be kept between runs (the window says why): the normal windows'
            // website data stays in memory, as a private window's does, rather than going
            // wherever WebKit's own default would put it.
            return webkit_network_session_new_ephemeral();
        }
        const std::string dataFolder = (*folder / "WebKit").string();
        const std::string cacheFolder = (AppPaths::cacheFolder() / "WebKit").string();
        return webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str());
    }();
    return session;
}

template <std::size_t index>
void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer environment)
{
    char* text = jsc_value_to_json(value, 0);
    if (!text) {
        return;
    }
    Json body = Json::parse(text, nullptr, false);
    g_free(text);
    if (body.is_discarded()) {
        return;
    }
    static_cast<WebKitEnvironment*>(environment)->receiveScriptMessage(messageNames[index], body);
}

template <std::size_t index>
void registerHandler(WebKitUserContentManager* manager, WebKitEnvironment* environment,
                     const char* worldName)
{
    const std::string name(messageNames[index]);
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessage<index>), environment);
    webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), worldName);
}

void addScript(WebKitUserContentManager* manager, const std::string& source,
               WebKitUserScriptInjectionTime time, const char* worldName = nullptr)
{
    WebKitUserScript* script =
        worldName ? webkit_user_script_new_for_world(source.c_str(),
                                                     WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, time,
                                                     worldName, nullptr, nullptr)
                  : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                           time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// A new settings object for one web view: the view's controller sets its user agent.
WebKitSettings* newWebViewSettings()
{
    return webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "javascript-can-open-windows-automatically", TRUE,
        "enable-fullscreen", TRUE, "media-playback-requires-user-gesture", FALSE,
        "enable-media-stream", TRUE, nullptr);
}

std::optional<URL> committedURLOf(WebKitWebView* webView)
{
    const char* uri = webkit_web_view_get_uri(webView);
    return uri ? URL::parse(uri) : std::nullopt;
}

// The views of one web process: a page's view and the windows it opened, theirs too.
// Each view holds the family; the count of holders is the count of views in it.
using ProcessFamily = std::shared_ptr<int>;
constexpr const char* processFamilyKey = "tavrin-process-family";

void joinProcessFamily(WebKitWebView* webView, const ProcessFamily& family)
{
    g_object_set_data_full(G_OBJECT(webView), processFamilyKey, new ProcessFamily(family),
                           +[](gpointer data) { delete static_cast<ProcessFamily*>(data); });
}

ProcessFamily processFamilyOf(WebKitWebView* webView)
{
    if (auto* family =
            static_cast<ProcessFamily*>(g_object_get_data(G_OBJECT(webView), processFamilyKey))) {
        return *family;
    }
    auto family = std::make_shared<int>(0);
    joinProcessFamily(webView, family);
    return family;
}

} // namespace

struct WebKitEnvironment::TabRecord {
    GWeakRef webView;
    gulong loadChangedHandler = 0;
    std::optional<URL> committedURL;

    explicit TabRecord(WebKitWebView* view)
    {
        g_weak_ref_init(&webView, view);
        if (!view) {
            return;
        }
        loadChangedHandler =
            g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
        if (!webkit_web_view_is_loading(view)) {
            committedURL = committedURLOf(view);
        }
    }
    ~TabRecord()
    {
        if (gpointer view = g_weak_ref_get(&webView)) {
            g_signal_handler_disconnect(view, loadChangedHandler);
            g_object_unref(view);
        }
        g_weak_ref_clear(&webView);
    }
    TabRecord(const TabRecord&) = delete;
    TabRecord& operator=(const TabRecord&) = delete;

    // Only a commit changes the page whose origin counts: the address of a load still
    // in flight is not yet what the tab shows.
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer record)
    {
        if (event == WEBKIT_LOAD_COMMITTED) {
            static_cast<TabRecord*>(record)->committedURL = committedURLOf(view);
        }
    }
};

std::shared_ptr<WebKitEnvironment> WebKitEnvironment::standard()
{
    return std::make_shared<WebKitEnvironment>(
        GObjectPtr<WebKitNetworkSession>::retain(persistentSession()));
}

WebKitNetworkSession* WebKitEnvironment::savedNetworkSession()
{
    return persistentSession();
}

std::shared_ptr<WebKitEnvironment> WebKitEnvironment::incognito()
{
    return std::make_shared<WebKitEnvironment>(
        GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral()));
}

WebKitEnvironment::WebKitEnvironment(GObjectPtr<WebKitNetworkSession> session,
                                     GObjectPtr<WebKitUserContentManager> userContentManager)
    : networkSession_(session ? std::move(session)
                              : GObjectPtr<WebKitNetworkSession>::retain(persistentSession())),
      userContentManager_(userContentManager ? std::move(userContentManager)
                                             : GObjectPtr<WebKitUserContentManager>::adopt(
                                                   webkit_user_content_manager_new())),
      tavrinSchemeHandler_(std::make_shared<TavrinURLSchemeHandler>())
{
    registerTavrinSchemeOnce();
    // The tab lists show the icon WebKit loads with each page, inside that page's own
    // session; WebKit keeps none unless asked.
    if (WebKitWebsiteDataManager* manager =
            webkit_network_session_get_website_data_manager(networkSession_.get())) {
        webkit_website_data_manager_set_favicons_enabled(manager, TRUE);
    }
    installScriptsAndHandlers();
}

WebKitEnvironment::~WebKitEnvironment()
{
    // The manager may outlive us inside the web views; its handlers must not call back
    // into a destroyed environment.
    g_signal_handlers_disconnect_by_data(userContentManager_.get(), this);
}

void WebKitEnvironment::installScriptsAndHandlers()
{
    WebKitUserContentManager* manager = userContentManager_.get();
    const char* browserWorld = browserScriptWorld.data();
    const char* passwordWorld = passwordScriptWorld.data();
    registerHandler<0>(manager, this, browserWorld);
    registerHandler<1>(manager, this, passwordWorld);
    registerHandler<2>(manager, this, browserWorld);
    registerHandler<3>(manager, this, browserWorld);
    registerHandler<4>(manager, this, browserWorld);

    addScript(manager, WebKitPageScripts::focusTrackingScript(focusMessageName),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, browserWorld);
    addScript(manager, WebKitPageScripts::passwordFormScript(passwordMessageName),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, passwordWorld);
    addScript(manager, WebKitPageScripts::contextMenuTrackingScript(contextMenuMessageName),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, browserWorld);
    addScript(manager, WebKitPageScripts::fullscreenTrackingScript(fullscreenMessageName),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserWorld);
    // The relay first, so that it listens before the page's world has anything to hand on.
    addScript(manager, WebKitPageScripts::diagnosticsScript(diagnosticsMessageName),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserWorld);
    addScript(manager, WebKitPageScripts::diagnosticsCaptureScript(),
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    WebKitScriptDialogs::trackFrameDialogs(manager, browserWorld);
}

bool WebKitEnvironment::isPersistent() const
{
    return !webkit_network_session_is_ephemeral(networkSession_.get());
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createWebView() const
{
    WebKitSettings* settings = newWebViewSettings();
    GObject* widget = G_OBJECT(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession_.get(), "user-content-manager",
        userContentManager_.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    auto webView = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    attachSchemeHandler(webView.get(), tavrinSchemeHandler_);
    return webView;
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createRelatedWebView(WebKitWebView* opener) const
{
    // The related view brings the opener's web process and network session only: left
    // alone, a popup would get a content manager of its own (no page scripts, message
    // handlers or content filters) and WebKit's default settings.
    WebKitSettings* settings = newWebViewSettings();
    GObject* widget = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "user-content-manager", userContentManager_.get(),
                                            "settings", settings, nullptr));
    g_object_unref(settings);
    auto webView = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    attachSchemeHandler(webView.get(), tavrinSchemeHandler_);
    joinProcessFamily(webView.get(), processFamilyOf(opener));
    return webView;
}

bool WebKitEnvironment::sharesWebProcess(WebKitWebView* webView)
{
    auto* family =
        static_cast<ProcessFamily*>(g_object_get_data(G_OBJECT(webView), processFamilyKey));
    return family && family->use_count() > 1;
}

void WebKitEnvironment::registerTab(const UUID& tabID, WebKitWebView* webView,
                                    TabMessageReceiver receiver)
{
    unregisterTab(tabID);
    tabs_[tabID] = std::make_unique<TabRecord>(webView);
    if (receiver.focus) {
        focusMessageRouter_.setCallback(tabID, std::move(receiver.focus));
    }
    if (receiver.passwordForm) {
        passwordMessageRouter_.setCallback(tabID, std::move(receiver.passwordForm));
    }
    if (receiver.contextMenu) {
        contextMenuMessageRouter_.setCallback(tabID, std::move(receiver.contextMenu));
    }
    if (receiver.fullscreen) {
        fullscreenMessageRouter_.setCallback(tabID, std::move(receiver.fullscreen));
    }
    if (receiver.diagnostic) {
        diagnosticsMessageRouter_.setCallback(tabID, std::move(receiver.diagnostic));
    }
}

void WebKitEnvironment::unregisterTab(const UUID& tabID)
{
    focusMessageRouter_.removeCallback(tabID);
    passwordMessageRouter_.removeCallback(tabID);
    contextMenuMessageRouter_.removeCallback(tabID);
    fullscreenMessageRouter_.removeCallback(tabID);
    diagnosticsMessageRouter_.removeCallback(tabID);
    tabs_.erase(tabID);
}

bool WebKitEnvironment::isTabRegistered(const UUID& tabID) const
{
    return tabs_.contains(tabID);
}

std::optional<URL> WebKitEnvironment::committedURL(const UUID& tabID) const
{
    auto found = tabs_.find(tabID);
    if (found == tabs_.end()) {
        return std::nullopt;
    }
    return found->second->committedURL;
}

void WebKitEnvironment::installTabIdentity(WebKitWebView* webView, const UUID& tabID)
{
    const std::string browserWorld = WebKitPageScripts::tabIdentityScript(tabID);
    webkit_web_view_evaluate_javascript(webView, browserWorld.c_str(), -1,
                                        browserScriptWorld.data(), nullptr, nullptr, nullptr,
                                        nullptr);
    const std::string passwordWorld = WebKitPageScripts::passwordWorldTabIdentityScript(tabID);
    webkit_web_view_evaluate_javascript(webView, passwordWorld.c_str(), -1,
                                        passwordScriptWorld.data(), nullptr, nullptr, nullptr,
                                        nullptr);
}

void WebKitEnvironment::receiveScriptMessage(std::string_view messageName, const Json& body)
{
    if (messageName == focusMessageName) {
        focusMessageRouter_.receive(body);
    } else if (messageName == passwordMessageName) {
        passwordMessageRouter_.receive(body,
                                       [this](const UUID& tabID) { return committedURL(tabID); });
    } else if (messageName == contextMenuMessageName) {
        contextMenuMessageRouter_.receive(body);
    } else if (messageName == fullscreenMessageName) {
        fullscreenMessageRouter_.receive(body);
    } else if (messageName == diagnosticsMessageName) {
        diagnosticsMessageRouter_.receive(body);
    }
}

} // namespace tavrin
