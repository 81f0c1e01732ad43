#include "Infrastructure/WebKitEnvironment.hpp"

#include "Infrastructure/WebKitContentBlocker.hpp"
#include "Infrastructure/WebKitPageScripts.hpp"
#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Support/AppPaths.hpp"
#include "Support/StartTrace.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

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
    TavrinURLSchemeHandler::followShownPage(webView);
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

// The tab lists show the icon WebKit loads with each page, inside that page's own session;
// WebKit keeps none unless asked. Opening the icons' database takes a while (its file and
// the thread that writes it), which the start's first pages need not wait for: it opens
// in the main loop's next turn, at the highest priority, so before the loop hands on
// anything a web process said, the start of a view's first load among it (from which a
// view watches the database for its page's icon). Whatever asks for the database
// sooner turns it on then (pageIcons).
void turnOnPageIconsSoon(WebKitNetworkSession* session)
{
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    if (!manager || webkit_website_data_manager_get_favicons_enabled(manager)) {
        return;
    }
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            WebKitEnvironment::pageIcons(static_cast<WebKitNetworkSession*>(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(session), g_object_unref);
}

// `owner` keeps a weak reference to the view under `key`.
void keepViewReference(gpointer owner, const char* key, WebKitWebView* webView)
{
    auto* reference = new GWeakRef;
    g_weak_ref_init(reference, webView);
    g_object_set_data_full(G_OBJECT(owner), key, reference, +[](gpointer data) {
        auto* reference = static_cast<GWeakRef*>(data);
        g_weak_ref_clear(reference);
        delete reference;
    });
}

// The view `owner` keeps under `key`, with a reference of the caller's; null once it is gone.
GObjectPtr<WebKitWebView> keptViewReference(gpointer owner, const char* key)
{
    auto* reference = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(owner), key));
    if (!reference) {
        return {};
    }
    return GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(reference)));
}

// Each web view has a content manager of its own, which knows its view: a message that
// comes in on it was posted by a frame of that view, whichever frame that was.
constexpr const char* managedViewKey = "tavrin-managed-view";

void rememberManagedView(WebKitUserContentManager* manager, WebKitWebView* webView)
{
    keepViewReference(manager, managedViewKey, webView);
}

// The view whose manager this is, with a reference of the caller's; null once it is gone.
GObjectPtr<WebKitWebView> managedView(WebKitUserContentManager* manager)
{
    return keptViewReference(manager, managedViewKey);
}

std::optional<Json> jsonOf(JSCValue* value)
{
    char* text = jsc_value_to_json(value, 0);
    if (!text) {
        return std::nullopt;
    }
    Json body = Json::parse(text, nullptr, false);
    g_free(text);
    if (body.is_discarded()) {
        return std::nullopt;
    }
    return body;
}

template <std::size_t index>
void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value, gpointer environment)
{
    auto body = jsonOf(value);
    if (!body) {
        return;
    }
    const auto webView = managedView(manager);
    static_cast<WebKitEnvironment*>(environment)
        ->receiveScriptMessageFromView(messageNames[index], *body, webView.get());
}

gboolean onPasswordFillRequest(WebKitUserContentManager* manager, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer environment)
{
    auto body = jsonOf(value);
    const auto webView = managedView(manager);
    if (!body || !webView) {
        return FALSE; // WebKit answers with nothing
    }
    return static_cast<WebKitEnvironment*>(environment)
               ->holdFrameFillRequest(*body, webView.get(), reply, jsc_value_get_context(value))
               ? TRUE
               : FALSE;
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

WebKitUserScript* newScript(const std::string& source, WebKitUserScriptInjectionTime time,
                            const char* worldName = nullptr)
{
    return worldName ? webkit_user_script_new_for_world(source.c_str(),
                                                        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        time, worldName, nullptr, nullptr)
                     : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                              time, nullptr, nullptr);
}

// A reply WebKit holds open for a frame's script until it is answered.
void answerReply(WebKitScriptMessageReply* reply, JSCContext* context, const Json& value)
{
    const std::string text = value.dump();
    JSCValue* answer = jsc_value_new_from_json(context, text.c_str());
    if (answer) {
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
    } else {
        webkit_script_message_reply_return_error_message(reply, "no answer");
    }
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

// The views of one web process: a page's view and the windows it opened, theirs too, and
// a tab made in the process of another at start.
// Each view holds the family; the count of holders is the count of views in it.
using ProcessFamily = std::shared_ptr<int>;
constexpr const char* processFamilyKey = "tavrin-process-family";
// The family's mark once the browser ended its process.
constexpr int endedProcessFamily = 1;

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

// A frame of another origin waiting to be handed the login the person picks for it.
struct WebKitEnvironment::FrameFillRequest {
    std::string origin;
    // The asking frame document's own key, as its reports carry it.
    std::string frameKey;
    WebKitScriptMessageReply* reply = nullptr;
    GObjectPtr<JSCContext> context;

    FrameFillRequest(std::string frameOrigin, std::string key, WebKitScriptMessageReply* heldReply,
                     JSCContext* replyContext)
        : origin(std::move(frameOrigin)),
          frameKey(std::move(key)),
          reply(webkit_script_message_reply_ref(heldReply)),
          context(GObjectPtr<JSCContext>::retain(replyContext))
    {
    }
    // A request never answered is told there is nothing for it.
    ~FrameFillRequest() { answer(Json()); }
    FrameFillRequest(const FrameFillRequest&) = delete;
    FrameFillRequest& operator=(const FrameFillRequest&) = delete;

    void answer(const Json& value)
    {
        if (reply) {
            answerReply(reply, context.get(), value);
            webkit_script_message_reply_unref(reply);
            reply = nullptr;
        }
    }
};

// A login handed to a frame of another origin, waiting for the frame's word that its form
// took it.
struct WebKitEnvironment::FillConfirmation {
    std::uint64_t id = 0;
    std::string origin;
    std::string frameKey;
    std::function<void(bool filled)> completion;
    guint timeout = 0;

    FillConfirmation() = default;
    ~FillConfirmation()
    {
        if (timeout) {
            g_source_remove(timeout);
        }
    }
    FillConfirmation(const FillConfirmation&) = delete;
    FillConfirmation& operator=(const FillConfirmation&) = delete;
};

struct WebKitEnvironment::TabRecord {
    GWeakRef webView;
    gulong loadChangedHandler = 0;
    std::optional<URL> committedURL;
    std::vector<std::unique_ptr<FrameFillRequest>> frameFills;
    std::vector<std::unique_ptr<FillConfirmation>> fillConfirmations;
    // Lets the previous page's frames go from the routers.
    std::function<void()> onCommit;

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
            auto* tab = static_cast<TabRecord*>(record);
            tab->committedURL = committedURLOf(view);
            // The frames that asked were the previous page's; a login handed to one of them
            // that it has not said it took was never filled.
            tab->frameFills.clear();
            auto waiting = std::move(tab->fillConfirmations);
            tab->fillConfirmations.clear();
            for (auto& confirmation : waiting) {
                if (confirmation->completion) {
                    auto completion = std::move(confirmation->completion);
                    completion(false);
                }
            }
            if (tab->onCommit) {
                tab->onCommit();
            }
        }
    }
};

WebKitFaviconDatabase* WebKitEnvironment::pageIcons(WebKitNetworkSession* session)
{
    WebKitWebsiteDataManager* manager =
        session ? webkit_network_session_get_website_data_manager(session) : nullptr;
    if (!manager) {
        return nullptr;
    }
    if (!webkit_website_data_manager_get_favicons_enabled(manager)) {
        startTrace::mark("page icons' database: turning on");
        webkit_website_data_manager_set_favicons_enabled(manager, TRUE);
        startTrace::mark("page icons' database: on");
    }
    return webkit_website_data_manager_get_favicon_database(manager);
}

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
    turnOnPageIconsSoon(networkSession_.get());
    makeScripts();
}

WebKitEnvironment::~WebKitEnvironment()
{
    *alive_ = false;
    dropSpareWebView();
    // The managers may outlive us inside the web views; their handlers must not call
    // back into a destroyed environment.
    tabs_.clear();
    for (GWeakRef& reference : viewManagers_) {
        if (gpointer manager = g_weak_ref_get(&reference)) {
            g_signal_handlers_disconnect_by_data(manager, this);
            g_object_unref(manager);
        }
        g_weak_ref_clear(&reference);
    }
    for (WebKitUserScript* script : scripts_) {
        webkit_user_script_unref(script);
    }
}

void WebKitEnvironment::makeScripts()
{
    const char* browserWorld = browserScriptWorld.data();
    const char* passwordWorld = passwordScriptWorld.data();
    scripts_ = {
        newScript(WebKitPageScripts::focusTrackingScript(focusMessageName),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, browserWorld),
        newScript(WebKitPageScripts::passwordFormScript(passwordMessageName),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, passwordWorld),
        newScript(WebKitPageScripts::contextMenuTrackingScript(contextMenuMessageName),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, browserWorld),
        newScript(WebKitPageScripts::fullscreenTrackingScript(fullscreenMessageName),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserWorld),
        // The relay first, so that it listens before the page's world has anything to hand on.
        newScript(WebKitPageScripts::diagnosticsScript(diagnosticsMessageName),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserWorld),
        newScript(WebKitPageScripts::diagnosticsCaptureScript(),
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START),
    };
}

GObjectPtr<WebKitUserContentManager> WebKitEnvironment::newViewManager() const
{
    auto owned = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* manager = owned.get();
    auto* self = const_cast<WebKitEnvironment*>(this);
    const char* browserWorld = browserScriptWorld.data();
    const char* passwordWorld = passwordScriptWorld.data();
    registerHandler<0>(manager, self, browserWorld);
    registerHandler<1>(manager, self, passwordWorld);
    registerHandler<2>(manager, self, browserWorld);
    registerHandler<3>(manager, self, browserWorld);
    registerHandler<4>(manager, self, browserWorld);
    const std::string fillSignal =
        "script-message-with-reply-received::" + std::string(passwordFillMessageName);
    g_signal_connect(manager, fillSignal.c_str(), G_CALLBACK(onPasswordFillRequest), self);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, passwordFillMessageName.data(), passwordWorld);
    for (WebKitUserScript* script : scripts_) {
        webkit_user_content_manager_add_script(manager, script);
    }
    WebKitScriptDialogs::trackFrameDialogs(manager, browserWorld);
    // The content filters go in now, before the view makes its first request.
    WebKitContentBlocker::follow(userContentManager_.get(), manager);
    std::erase_if(self->viewManagers_, [](GWeakRef& reference) {
        gpointer alive = g_weak_ref_get(&reference);
        if (alive) {
            g_object_unref(alive);
            return false;
        }
        g_weak_ref_clear(&reference);
        return true;
    });
    g_weak_ref_init(&self->viewManagers_.emplace_back(), manager);
    return owned;
}

bool WebKitEnvironment::isPersistent() const
{
    return !webkit_network_session_is_ephemeral(networkSession_.get());
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createWebView() const
{
    WebKitSettings* settings = newWebViewSettings();
    const auto manager = newViewManager();
    GObject* widget = G_OBJECT(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession_.get(), "user-content-manager",
        manager.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    auto webView = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    rememberManagedView(manager.get(), webView.get());
    attachSchemeHandler(webView.get(), tavrinSchemeHandler_);
    return webView;
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createRelatedWebView(WebKitWebView* opener) const
{
    GObjectPtr<WebKitWebView> webView = createRelatedWebViewAlone(opener);
    joinProcessFamily(webView.get(), processFamilyOf(opener));
    return webView;
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createWebViewInProcessOf(WebKitWebView* other) const
{
    // Neither opener nor popup of the other, but one process with it all the same: ending
    // it for one of them would end the other's page too.
    GObjectPtr<WebKitWebView> webView = createRelatedWebViewAlone(other);
    joinProcessFamily(webView.get(), processFamilyOf(other));
    return webView;
}

GObjectPtr<WebKitWebView> WebKitEnvironment::createRelatedWebViewAlone(WebKitWebView* opener) const
{
    // The related view brings the opener's web process and network session only: left
    // alone, a popup would get a bare content manager (no page scripts, message handlers
    // or content filters) and WebKit's default settings. Like every view, it gets a
    // manager of its own that knows it.
    WebKitSettings* settings = newWebViewSettings();
    const auto manager = newViewManager();
    GObject* widget = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                            "user-content-manager", manager.get(), "settings",
                                            settings, nullptr));
    g_object_unref(settings);
    auto webView = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    rememberManagedView(manager.get(), webView.get());
    attachSchemeHandler(webView.get(), tavrinSchemeHandler_);
    return webView;
}

bool WebKitEnvironment::sharesWebProcess(WebKitWebView* webView)
{
    auto* family =
        static_cast<ProcessFamily*>(g_object_get_data(G_OBJECT(webView), processFamilyKey));
    return family && family->use_count() > 1;
}

void WebKitEnvironment::endWebProcess(WebKitWebView* webView)
{
    // Marked before the end: WebKit tells every view of the process at once, within the
    // call.
    *processFamilyOf(webView) = endedProcessFamily;
    webkit_web_view_terminate_web_process(webView);
}

bool WebKitEnvironment::wasWebProcessEnded(WebKitWebView* webView)
{
    auto* family =
        static_cast<ProcessFamily*>(g_object_get_data(G_OBJECT(webView), processFamilyKey));
    return family && **family == endedProcessFamily;
}

void WebKitEnvironment::registerTab(const UUID& tabID, WebKitWebView* webView,
                                    TabMessageReceiver receiver)
{
    unregisterTab(tabID);
    tabs_[tabID] = std::make_unique<TabRecord>(webView);
    tabs_[tabID]->onCommit = [this, tabID] { passwordMessageRouter_.forgetFrames(tabID); };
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
    passwordMessageRouter_.forgetFrames(tabID);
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

const WebKitEnvironment::TabRecord* WebKitEnvironment::tabShowing(WebKitWebView* webView,
                                                                   UUID* tabID) const
{
    if (!webView) {
        return nullptr;
    }
    for (const auto& [id, record] : tabs_) {
        gpointer view = g_weak_ref_get(&record->webView);
        if (view) {
            g_object_unref(view);
        }
        if (view == webView) {
            if (tabID) {
                *tabID = id;
            }
            return record.get();
        }
    }
    return nullptr;
}

void WebKitEnvironment::receiveScriptMessageFromView(std::string_view messageName,
                                                     const Json& body, WebKitWebView* webView)
{
    // A frame of another origin than its page cannot learn its tab, and posts without
    // one: its view says which tab it is in. Only the password script does so.
    if (messageName == passwordMessageName && body.is_object() && !body.contains("tabID")) {
        UUID tabID;
        if (!tabShowing(webView, &tabID)) {
            return;
        }
        Json attributed = body;
        attributed["tabID"] = tabID.uuidString();
        const auto committed = [this](const UUID& id) { return committedURL(id); };
        // The top frame's word on a frame is asked for by the browser (below), never taken
        // from a post: no script speaks for a frame.
        if (attributed.value("type", "") == "vouch") {
            return;
        }
        passwordMessageRouter_.receiveFromFrame(attributed, committed);
        const auto token = attributed.find("vouch");
        const auto origin = attributed.find("origin");
        if (token != attributed.end() && token->is_string() && origin != attributed.end() &&
            origin->is_string() &&
            passwordMessageRouter_.heldFrameMessageCount(tabID) > 0) {
            judgeFrameSoon(tabID, token->get<std::string>(), origin->get<std::string>());
        }
        return;
    }
    receiveScriptMessage(messageName, body);
}

bool WebKitEnvironment::holdFrameFillRequest(const Json& body, WebKitWebView* webView,
                                             WebKitScriptMessageReply* reply, JSCContext* context)
{
    UUID tabID;
    auto* record = const_cast<TabRecord*>(tabShowing(webView, &tabID));
    if (!record) {
        return false;
    }
    // Only a frame of a web site, in the page the tab shows now.
    const auto frameOrigin = frameOriginInCommittedPage(body, record->committedURL);
    if (!frameOrigin) {
        return false;
    }
    const std::string& origin = *frameOrigin;
    const auto key = body.contains("frame") && body["frame"].is_string()
                         ? std::optional<std::string>(body["frame"].get<std::string>())
                         : std::nullopt;
    if (!key || key->empty() || key->size() > 64) {
        return false;
    }
    // The frame's word on a login handed to it: whether its form took it. It asks for
    // nothing.
    if (const auto filled = body.find("filled"); filled != body.end()) {
        if (!filled->is_boolean()) {
            return false;
        }
        auto& waiting = record->fillConfirmations;
        const auto confirmation =
            std::find_if(waiting.begin(), waiting.end(),
                         [&](const std::unique_ptr<FillConfirmation>& candidate) {
                             return candidate->origin == origin && candidate->frameKey == *key;
                         });
        if (confirmation != waiting.end()) {
            endFillConfirmation(tabID, (*confirmation)->id, filled->get<bool>());
        }
        return false;
    }
    // A frame's latest request stands for it; its earlier one is let go. Each frame keeps
    // its own: a fill goes to the one frame whose form the card offers to fill.
    std::erase_if(record->frameFills, [&](const std::unique_ptr<FrameFillRequest>& request) {
        return request->origin == origin && request->frameKey == *key;
    });
    constexpr std::size_t frameFillLimit = 16;
    if (record->frameFills.size() >= frameFillLimit) {
        record->frameFills.erase(record->frameFills.begin());
    }
    record->frameFills.push_back(
        std::make_unique<FrameFillRequest>(origin, *key, reply, context));
    return true;
}


bool WebKitEnvironment::fillFrameLogin(const UUID& tabID, std::string_view origin,
                                       const std::string& username, const std::string& password,
                                       std::function<void(bool filled)> completion)
{
    auto refuse = [&completion] {
        if (completion) {
            completion(false);
        }
        return false;
    };
    auto found = tabs_.find(tabID);
    if (found == tabs_.end()) {
        return refuse();
    }
    // Only the frame whose report the card showed: another frame of the same site, one
    // the page added since, never gets the login.
    const auto reported = passwordMessageRouter_.reportedFrame(tabID);
    if (!reported || reported->origin != origin) {
        return refuse();
    }
    auto& requests = found->second->frameFills;
    auto request = std::find_if(requests.begin(), requests.end(),
                                [&](const std::unique_ptr<FrameFillRequest>& candidate) {
                                    return candidate->origin == origin &&
                                           candidate->frameKey == reported->key;
                                });
    if (request == requests.end()) {
        return refuse();
    }
    // A request is answered once, whatever the page's word below.
    struct PendingFill {
        std::unique_ptr<FrameFillRequest> request;
        Json login;
        std::function<void(bool filled)> completion;
        WebKitEnvironment* environment = nullptr;
        std::weak_ptr<bool> alive;
        UUID tabID;

        static void judged(GObject* view, GAsyncResult* result, gpointer data)
        {
            std::unique_ptr<PendingFill> pending(static_cast<PendingFill*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            const bool drawn = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value) {
                g_object_unref(value);
            }
            g_clear_error(&error);
            // Not drawn now: the frame is told there is nothing for it (dropping the request
            // answers it so), and the password goes no further. Handed over, the fill is
            // said only once the frame says its form took it: the frame may have moved to
            // another page of its own since, whose document never heard of the login.
            const auto alive = pending->alive.lock();
            if (drawn && alive && *alive) {
                const std::string origin = pending->request->origin;
                const std::string frameKey = pending->request->frameKey;
                pending->environment->awaitFillConfirmation(pending->tabID, origin, frameKey,
                                                            std::move(pending->completion));
                pending->request->answer(pending->login);
                return;
            }
            if (pending->completion) {
                pending->completion(false);
            }
        }
    };
    auto pending = std::make_unique<PendingFill>();
    pending->request = std::move(*request);
    requests.erase(request);
    pending->login = Json{{"origin", std::string(origin)},
                          {"username", username},
                          {"password", password}};
    gpointer view = g_weak_ref_get(&found->second->webView);
    if (!view) {
        return refuse();
    }
    pending->completion = std::move(completion);
    pending->environment = this;
    pending->alive = alive_;
    pending->tabID = tabID;
    // At the press of Fill the page's top frame judges the frame again, in the password
    // world where the page cannot answer for it: the same frame document, still drawn over
    // its form. A frame made clear, covered or moved away since its report gets nothing.
    const std::string judge = "window.__tavrinFrameStillDrawn ? window.__tavrinFrameStillDrawn(" +
                              Json(reported->key).dump() + ", " + Json(reported->origin).dump() +
                              ") === true : false";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), judge.c_str(), -1,
                                        passwordScriptWorld.data(), nullptr, nullptr,
                                        &PendingFill::judged, pending.release());
    g_object_unref(view);
    return true;
}

void WebKitEnvironment::awaitFillConfirmation(const UUID& tabID, const std::string& origin,
                                              const std::string& frameKey,
                                              std::function<void(bool)> completion)
{
    auto found = tabs_.find(tabID);
    if (found == tabs_.end()) {
        if (completion) {
            completion(false);
        }
        return;
    }
    static std::uint64_t lastID = 0;
    auto confirmation = std::make_unique<FillConfirmation>();
    confirmation->id = ++lastID;
    confirmation->origin = origin;
    confirmation->frameKey = frameKey;
    confirmation->completion = std::move(completion);
    struct Expiry {
        WebKitEnvironment* environment;
        std::weak_ptr<bool> alive;
        UUID tabID;
        std::uint64_t id;
    };
    confirmation->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, fillConfirmationMilliseconds,
        +[](gpointer data) -> gboolean {
            auto* expiry = static_cast<Expiry*>(data);
            const auto alive = expiry->alive.lock();
            if (alive && *alive) {
                expiry->environment->endFillConfirmation(expiry->tabID, expiry->id, false, true);
            }
            return G_SOURCE_REMOVE;
        },
        new Expiry{this, alive_, tabID, confirmation->id},
        +[](gpointer data) { delete static_cast<Expiry*>(data); });
    auto& waiting = found->second->fillConfirmations;
    // A frame's later fill stands for its earlier one, which is said as not filled.
    constexpr std::size_t confirmationLimit = 16;
    if (waiting.size() >= confirmationLimit) {
        endFillConfirmation(tabID, waiting.front()->id, false);
    }
    waiting.push_back(std::move(confirmation));
}

void WebKitEnvironment::endFillConfirmation(const UUID& tabID, std::uint64_t id, bool filled,
                                            bool timedOut)
{
    auto found = tabs_.find(tabID);
    if (found == tabs_.end()) {
        return;
    }
    auto& waiting = found->second->fillConfirmations;
    const auto confirmation =
        std::find_if(waiting.begin(), waiting.end(),
                     [&](const std::unique_ptr<FillConfirmation>& candidate) {
                         return candidate->id == id;
                     });
    if (confirmation == waiting.end()) {
        return;
    }
    std::unique_ptr<FillConfirmation> ended = std::move(*confirmation);
    waiting.erase(confirmation);
    // The timeout that runs this ends by itself.
    if (timedOut) {
        ended->timeout = 0;
    }
    if (ended->completion) {
        ended->completion(filled);
    }
}

void WebKitEnvironment::judgeFrameSoon(const UUID& tabID, const std::string& token,
                                       const std::string& frameOrigin)
{
    struct Question {
        WebKitEnvironment* environment;
        std::weak_ptr<bool> alive;
        UUID tabID;
        std::string token;
        std::string frameOrigin;

        bool environmentAlive() const
        {
            const auto flag = alive.lock();
            return flag && *flag;
        }
        static void answered(GObject* view, GAsyncResult* result, gpointer data)
        {
            std::unique_ptr<Question> question(static_cast<Question*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            std::optional<Json> answer;
            if (value && jsc_value_is_object(value)) {
                answer = jsonOf(value);
            }
            if (value) {
                g_object_unref(value);
            }
            g_clear_error(&error);
            if (question->environmentAlive()) {
                question->environment->receiveFrameJudgement(question->tabID, question->token,
                                                             question->frameOrigin, answer);
            }
        }
    };
    // A moment after the report: the page that heard the frame's post to its window
    // before the password world did has had its chance to draw the frame for that moment
    // only, and has taken it back by now.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, frameJudgeDelayMilliseconds,
        +[](gpointer data) -> gboolean {
            std::unique_ptr<Question> question(static_cast<Question*>(data));
            if (!question->environmentAlive()) {
                return G_SOURCE_REMOVE;
            }
            WebKitEnvironment* environment = question->environment;
            auto found = environment->tabs_.find(question->tabID);
            gpointer view = found == environment->tabs_.end()
                                ? nullptr
                                : g_weak_ref_get(&found->second->webView);
            if (!view) {
                return G_SOURCE_REMOVE;
            }
            const std::string judge = "window.__tavrinJudgeFrame ? window.__tavrinJudgeFrame(" +
                                      Json(question->token).dump() + ", " +
                                      Json(question->frameOrigin).dump() + ") : null";
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), judge.c_str(), -1,
                                                passwordScriptWorld.data(), nullptr, nullptr,
                                                &Question::answered, question.release());
            g_object_unref(view);
            return G_SOURCE_REMOVE;
        },
        new Question{this, alive_, tabID, token, frameOrigin},
        +[](gpointer) {});
}

void WebKitEnvironment::receiveFrameJudgement(const UUID& tabID, const std::string& token,
                                              const std::string& frameOrigin,
                                              const std::optional<Json>& answer)
{
    const auto committed = committedURL(tabID);
    const auto pageOrigin = committed ? webOrigin(*committed) : std::nullopt;
    if (!pageOrigin) {
        return;
    }
    // No answer (the page went, or the frame's post never reached the top frame: the page
    // stopped it): the report is dropped.
    const bool drawn = answer && answer->is_object() && answer->contains("drawn") &&
                       (*answer)["drawn"].is_boolean() && (*answer)["drawn"].get<bool>();
    Json vouch{{"type", "vouch"},
               {"tabID", tabID.uuidString()},
               {"token", token},
               {"frameOrigin", frameOrigin},
               {"pageOrigin", *pageOrigin},
               {"drawn", drawn}};
    if (drawn && answer->contains("frameRect")) {
        vouch["frameRect"] = (*answer)["frameRect"];
    }
    passwordMessageRouter_.receiveVouch(vouch, [this](const UUID& id) { return committedURL(id); });
}

bool WebKitEnvironment::hasFrameFillRequest(const UUID& tabID, std::string_view origin) const
{
    auto found = tabs_.find(tabID);
    return found != tabs_.end() &&
           std::any_of(found->second->frameFills.begin(), found->second->frameFills.end(),
                       [&](const std::unique_ptr<FrameFillRequest>& request) {
                           return request->origin == origin;
                       });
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
