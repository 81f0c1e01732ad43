#include "Infrastructure/WebKitScriptDialogs.hpp"

#include "Infrastructure/PromptWindow.hpp"

#include "Application/ScriptDialog.hpp"
#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <nlohmann/json.hpp>
#include <gtkmm/init.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

GtkWindow* windowOf(WebKitWebView* webView)
{
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(webView));
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// The window that last showed a web view: a tab behind another is in no window, and its
// dialog still belongs over its own.
constexpr const char* homeWindowKey = "tavrin-script-dialog-home-window";

struct HomeWindow {
    GWeakRef window;
    HomeWindow() { g_weak_ref_init(&window, nullptr); }
    ~HomeWindow() { g_weak_ref_clear(&window); }
};

void rememberHomeWindow(WebKitWebView* webView)
{
    GtkWindow* window = windowOf(webView);
    if (!window) {
        return;
    }
    auto* home = static_cast<HomeWindow*>(g_object_get_data(G_OBJECT(webView), homeWindowKey));
    if (!home) {
        home = new HomeWindow();
        g_object_set_data_full(G_OBJECT(webView), homeWindowKey, home,
                               +[](gpointer data) { delete static_cast<HomeWindow*>(data); });
    }
    g_weak_ref_set(&home->window, window);
}

// A tab's web view: its page's dialogs wait while the tab is behind another. A bare view
// of the browser's own (never a tab) has no tab to wait for.
constexpr const char* tabViewKey = "tavrin-script-dialog-tab-view";

bool isTabView(WebKitWebView* webView)
{
    return g_object_get_data(G_OBJECT(webView), tabViewKey) != nullptr;
}

// Whether the person can see the page now: its view is drawn in a shown window.
bool isOnScreen(WebKitWebView* webView)
{
    return windowOf(webView) && gtk_widget_get_mapped(GTK_WIDGET(webView));
}

// Whoever shows that a tab's dialog waits (its row in the tab strip and the tab list).
std::vector<std::pair<unsigned, std::function<void(WebKitWebView*)>>>& waitingWatchers()
{
    static std::vector<std::pair<unsigned, std::function<void(WebKitWebView*)>>> watchers;
    return watchers;
}

void tellWaitingWatchers(WebKitWebView* webView)
{
    auto watchers = waitingWatchers();
    for (const auto& [id, changed] : watchers) {
        changed(webView);
    }
}

// Borrowed: the window lives on while the browser shows it.
GtkWindow* homeWindowOf(WebKitWebView* webView)
{
    auto* home = static_cast<HomeWindow*>(g_object_get_data(G_OBJECT(webView), homeWindowKey));
    if (!home) {
        return nullptr;
    }
    auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&home->window));
    if (window) {
        g_object_unref(window);
    }
    return window;
}

std::optional<URL> pageURL(WebKitWebView* webView)
{
    const char* uri = webkit_web_view_get_uri(webView);
    return uri && *uri ? URL::parse(uri) : std::nullopt;
}

// Whether a page's next dialog shows, kept on its web view: counted from its last
// navigation, which WebKit reports as the committed load of the main frame.
constexpr const char* gateKey = "tavrin-script-dialog-gate";

ScriptDialogGate& gateOf(WebKitWebView* webView)
{
    static constexpr const char* key = gateKey;
    if (auto* gate = static_cast<ScriptDialogGate*>(g_object_get_data(G_OBJECT(webView), key))) {
        return *gate;
    }
    auto* gate = new ScriptDialogGate();
    g_object_set_data_full(G_OBJECT(webView), key, gate,
                           +[](gpointer data) { delete static_cast<ScriptDialogGate*>(data); });
    g_signal_connect(webView, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<ScriptDialogGate*>(data)->pageNavigated();
                         }
                     }),
                     gate);
    return *gate;
}

// --- Which frame asks

// An embedded frame's word that it opens a dialog now: its origin, and the origin of the
// page it is embedded in. The dialog that follows at once is that frame's.
struct FrameDialogClaim {
    std::string frameOrigin;
    std::string topOrigin;
    gint64 at = 0;
};

std::optional<FrameDialogClaim>& lastFrameDialogClaim()
{
    static std::optional<FrameDialogClaim> claim;
    return claim;
}

// The frame's message comes on the page's connection right before its dialog: a claim
// older than this belongs to no dialog.
constexpr gint64 frameDialogClaimMicroseconds = G_USEC_PER_SEC;

// In each embedded frame's own world: tells the browser's world in the same frame, through
// the document they share, that a dialog opens. A frame may redefine these or call another
// frame's; its dialog is then named after the page, as it always was.
constexpr const char* frameDialogPageScript = R"JS((() => {
  if (window === window.top) return;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent;
  const doc = document;
  for (const name of ['alert', 'confirm', 'prompt']) {
    const original = window[name];
    if (typeof original !== 'function') continue;
    window[name] = { [name](...args) {
      try { dispatch.call(doc, new Event('tavrin-frame-dialog')); } catch (e) {}
      return original.apply(window, args);
    } }[name];
  }
})();)JS";

// In the browser's world of each embedded frame: what the frame is and where it is
// embedded, read from the browser's side, where the page cannot change them.
constexpr const char* frameDialogBrowserScript = R"JS((() => {
  if (window === window.top || window.__tavrinFrameDialogsInstalled) return;
  window.__tavrinFrameDialogsInstalled = true;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tavrinFrameDialog;
  if (!handler) return;
  const ancestors = location.ancestorOrigins;
  document.addEventListener('tavrin-frame-dialog', () => {
    const top = ancestors && ancestors.length ? ancestors[ancestors.length - 1] : '';
    handler.postMessage(JSON.stringify({ origin: String(location.origin), top: String(top) }));
  }, true);
})();)JS";

void receiveFrameDialogClaim(WebKitUserContentManager*, JSCValue* value, gpointer)
{
    if (!value || !jsc_value_is_string(value)) {
        return;
    }
    char* text = jsc_value_to_string(value);
    const auto body = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!body.is_object() || !body.contains("origin") || !body["origin"].is_string() ||
        !body.contains("top") || !body["top"].is_string()) {
        return;
    }
    lastFrameDialogClaim() = FrameDialogClaim{body["origin"].get<std::string>(),
                                              body["top"].get<std::string>(),
                                              g_get_monotonic_time()};
}

std::string serializedOrigin(const char* uri)
{
    std::string origin;
    if (WebKitSecurityOrigin* securityOrigin = uri ? webkit_security_origin_new_for_uri(uri)
                                                   : nullptr) {
        if (char* text = webkit_security_origin_to_string(securityOrigin)) {
            origin = text;
            g_free(text);
        }
        webkit_security_origin_unref(securityOrigin);
    }
    return origin;
}

// The frame's claim for the dialog opening now in this view, taken once: only a fresh
// claim made inside the page the view shows.
std::optional<std::string> takeFrameOrigin(WebKitWebView* webView)
{
    const auto claim = std::exchange(lastFrameDialogClaim(), std::nullopt);
    if (!claim || g_get_monotonic_time() - claim->at > frameDialogClaimMicroseconds) {
        return std::nullopt;
    }
    const std::string page = serializedOrigin(webkit_web_view_get_uri(webView));
    if (page.empty() || claim->topOrigin != page) {
        return std::nullopt;
    }
    return claim->frameOrigin;
}

// Answers WebKit, inside its signal, for a dialog that is not shown: as dismissed. WebKit
// completes a dialog nobody kept once the signal returns.
void answerDismissed(WebKitScriptDialog* engineDialog)
{
    if (webkit_script_dialog_get_dialog_type(engineDialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(engineDialog, FALSE);
    }
}

// One dialog on screen. Keeps itself alive until it has answered WebKit.
class ScriptDialogWindow {
public:
    static void show(WebKitWebView* webView, WebKitScriptDialog* engineDialog, ScriptDialog dialog,
                     bool offersToStop, std::function<void(bool)> onLeaveAnswer,
                     std::function<void()> onShown, std::function<void()> onEnded)
    {
        auto* shown = new ScriptDialogWindow(webView, engineDialog, std::move(dialog),
                                             std::move(onLeaveAnswer));
        shown->offersToStop_ = offersToStop;
        shown->onShown_ = std::move(onShown);
        shown->onEnded_ = std::move(onEnded);
        shown->takeItsTurn();
    }

    // A question of the browser's own, with no dialog of WebKit's to answer.
    static void ask(WebKitWebView* webView, ScriptDialog dialog, std::function<void(bool)> answer)
    {
        auto* shown = new ScriptDialogWindow(webView, nullptr, std::move(dialog), std::move(answer));
        shown->buildOverItsWindow();
    }

    // Takes back the browser's own questions of that kind about the view, telling no one:
    // what they asked about is settled.
    static void withdraw(WebKitWebView* webView, ScriptDialog::Kind kind)
    {
        for (ScriptDialogWindow* shown : std::vector<ScriptDialogWindow*>(open())) {
            if (shown->webView_ == webView && !shown->engineDialog_ &&
                shown->dialog_.kind == kind) {
                shown->onLeaveAnswer_ = nullptr;
                shown->finish(false);
            }
        }
    }

    // Whether a dialog of the view waits for its tab to be shown.
    static bool hasDialogWaitingForItsTab(WebKitWebView* webView)
    {
        return std::any_of(open().begin(), open().end(), [&](const ScriptDialogWindow* shown) {
            return shown->webView_ == webView && shown->waitsForItsTab_ && !shown->finished_;
        });
    }

    // Whether a dialog of the view stands or waits.
    static bool hasEngineDialogOf(WebKitWebView* webView)
    {
        return std::any_of(open().begin(), open().end(), [&](const ScriptDialogWindow* shown) {
            return shown->webView_ == webView && shown->engineDialog_ && !shown->finished_;
        });
    }

    static void endDialogsOf(WebKitWebView* webView)
    {
        for (ScriptDialogWindow* shown : std::vector<ScriptDialogWindow*>(open())) {
            if (shown->webView_ == webView) {
                // The browser's own question still hears its answer: whoever waits on it
                // must not wait for ever.
                if (shown->engineDialog_) {
                    shown->onLeaveAnswer_ = nullptr;
                }
                shown->finish(false);
            }
        }
    }

private:
    ScriptDialogWindow(WebKitWebView* webView, WebKitScriptDialog* engineDialog,
                       ScriptDialog dialog, std::function<void(bool)> onLeaveAnswer)
        : webView_(webView),
          engineDialog_(engineDialog ? webkit_script_dialog_ref(engineDialog) : nullptr),
          dialog_(std::move(dialog)), onLeaveAnswer_(std::move(onLeaveAnswer))
    {
        g_weak_ref_init(&webViewRef_, webView);
        open().push_back(this);
    }
    ~ScriptDialogWindow()
    {
        *alive_ = nullptr;
        g_weak_ref_clear(&webViewRef_);
        if (engineDialog_) {
            webkit_script_dialog_unref(engineDialog_);
        }
    }

    // The dialogs not yet answered; the view is compared, never used, once it may be gone.
    static std::vector<ScriptDialogWindow*>& open()
    {
        static std::vector<ScriptDialogWindow*> dialogs;
        return dialogs;
    }

    // A page on screen has its window. A tab behind another has none while it is not
    // shown: its dialog stands over the window that last showed it (or the browser's
    // active window, for a tab never shown).
    GtkWindow* parentWindow() const
    {
        GtkWindow* parent = windowOf(webView_);
        if (!parent) {
            parent = homeWindowOf(webView_);
        }
        if (!parent) {
            if (GApplication* app = g_application_get_default(); app && GTK_IS_APPLICATION(app)) {
                parent = gtk_application_get_active_window(GTK_APPLICATION(app));
            }
        }
        return parent;
    }

    // A page's own alert, confirmation or prompt; the question before leaving and the
    // browser's own questions answer what the person just did, and show at once.
    bool waitsForItsTurn() const
    {
        return engineDialog_ && (dialog_.kind == ScriptDialog::Kind::alert ||
                                 dialog_.kind == ScriptDialog::Kind::confirm ||
                                 dialog_.kind == ScriptDialog::Kind::prompt);
    }

    // Whether another page's dialog stands over the window this one would stand over.
    bool isBehindAnother() const
    {
        GtkWindow* parent = parentWindow();
        return std::any_of(open().begin(), open().end(), [&](const ScriptDialogWindow* other) {
            return other != this && other->window_ && !other->finished_ && !other->waiting_ &&
                   !other->waitsForItsTab_ && other->webView_ != webView_ &&
                   gtk_window_get_transient_for(other->window_->gobj()) == parent;
        });
    }

    // Shows the waiting dialogs whose window no other dialog holds now, oldest first.
    static void showWaiting()
    {
        for (ScriptDialogWindow* waiting : std::vector<ScriptDialogWindow*>(open())) {
            if (waiting->waiting_ && !waiting->finished_ && !waiting->isBehindAnother()) {
                waiting->waiting_ = false;
                waiting->takeItsTurn();
            }
        }
    }

    // A page's alert, confirmation or prompt comes on screen only over its own page: a
    // tab the person is not looking at keeps it, its page held, until the tab is shown
    // (its row says so meanwhile), and the dialog never brings the tab to the front. The
    // person answers one page at a time in a window: a page's dialog that would take the
    // screen from another's waits until that one is answered.
    void takeItsTurn()
    {
        if (waitsForItsTurn() && isTabView(webView_) && !isOnScreen(webView_)) {
            waitForItsTab();
            return;
        }
        if (waitsForItsTurn() && isBehindAnother()) {
            waiting_ = true;
            return;
        }
        comeOnScreen();
    }

    void waitForItsTab()
    {
        if (waitsForItsTab_) {
            return;
        }
        waitsForItsTab_ = true;
        tabShownHandler_ =
            g_signal_connect(webView_, "map", G_CALLBACK(+[](GtkWidget*, gpointer shown) {
                                 static_cast<ScriptDialogWindow*>(shown)->itsTabShown();
                             }),
                             this);
        tellWaitingWatchers(webView_);
    }

    void itsTabShown()
    {
        if (!waitsForItsTab_ || finished_) {
            return;
        }
        g_signal_handler_disconnect(webView_, std::exchange(tabShownHandler_, 0));
        waitsForItsTab_ = false;
        tellWaitingWatchers(webView_);
        // On a later turn: the window lays the page out first, and the tab may be hidden
        // again at once (a person passing over it with the keyboard).
        MainQueue::async([weak = std::weak_ptr<ScriptDialogWindow*>(alive_)] {
            if (auto self = weak.lock(); self && *self && !(*self)->finished_) {
                (*self)->takeItsTurn();
            }
        });
    }

    void comeOnScreen()
    {
        // A page gone while its dialog waited has no one left to answer.
        auto view = GObjectPtr<WebKitWebView>::adopt(
            static_cast<WebKitWebView*>(g_weak_ref_get(&webViewRef_)));
        if (!view) {
            finish(false);
            return;
        }
        if (window_) {
            comeBackOnScreen();
            return;
        }
        if (onShown_) {
            std::exchange(onShown_, nullptr)();
        }
        buildOverItsWindow();
        if (waitsForItsTurn() && isTabView(webView_)) {
            g_signal_connect(webView_, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer shown) {
                                 static_cast<ScriptDialogWindow*>(shown)->itsTabHidden();
                             }),
                             this);
        }
    }

    // Its tab went behind another while the dialog stood (an agent brought another tab
    // to the front, the tab left its pane or its window went): the person no longer sees
    // the page that asks, so its dialog leaves the screen and gives the keyboard back to
    // the window, and waits, its page held and its row marked, as a dialog that came
    // while its tab was behind.
    void itsTabHidden()
    {
        if (finished_ || waiting_ || waitsForItsTab_ || !window_ ||
            !window_->get_visible()) {
            return;
        }
        // The prompt window hands the keyboard back to the window it stood over as it
        // hides (see makePromptWindow).
        window_->set_visible(false);
        // Shown again, it keeps out the keys typed before, as a new dialog does.
        mappedAt_ = 0;
        takesKeys_ = false;
        lastKeptKeyAt_.reset();
        waitForItsTab();
        // The window is free for another page's dialog.
        MainQueue::async([] { showWaiting(); });
    }

    void comeBackOnScreen()
    {
        // The tab may be in another window now.
        if (GtkWindow* parent = parentWindow();
            parent && parent != gtk_window_get_transient_for(window_->gobj())) {
            gtk_window_set_transient_for(window_->gobj(), parent);
        }
        window_->present();
    }

    void buildOverItsWindow()
    {
        build(parentWindow(), offersToStop_);
        nameTheTabWhileAway();
        // The person or an agent may show another tab while the dialog stands: from then
        // on the dialog names its own.
        g_signal_connect(webView_, "notify::root",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer shown) {
                             static_cast<ScriptDialogWindow*>(shown)->nameTheTabWhileAway();
                         }),
                         this);
    }

    // A tab behind another names itself in its dialog: it is not the one on screen. The
    // name stays once given (it is still true, and the window keeps its size).
    void nameTheTabWhileAway()
    {
        if (!window_ || !content_ || finished_ || asking_ || windowOf(webView_)) {
            return;
        }
        // A page's own dialog leaves the screen with its tab instead.
        if (waitsForItsTurn() && isTabView(webView_)) {
            return;
        }
        const char* title = webkit_web_view_get_title(webView_);
        asking_ = Gtk::make_managed<Gtk::Label>(ScriptDialog::askingTabText(title ? title : ""));
        asking_->set_name(WebKitScriptDialogs::askingTabName);
        asking_->set_wrap(true);
        asking_->set_xalign(0);
        asking_->add_css_class("dim-label");
        content_->insert_child_after(*asking_, *heading_);
    }

    void build(GtkWindow* parent, bool offersToStop)
    {
        Gtk::init_gtkmm_internals();
        // Not modal: GTK's modality would hold every window of the browser, and the
        // dialog's own window could no longer close its tab or itself. Transient for its
        // window, it stays over that window only; the page waits on it anyway.
        window_ = makePromptWindow(std::string(WebKitScriptDialogs::windowName), dialog_.title, 360,
                                   parent, false);
        window_->set_destroy_with_parent(false);

        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        content->set_margin(20);
        content_ = content;

        auto* heading = Gtk::make_managed<Gtk::Label>(dialog_.title);
        heading->set_wrap(true);
        heading->set_xalign(0);
        heading->add_css_class("title-4");
        content->append(*heading);
        heading_ = heading;

        auto* message = Gtk::make_managed<Gtk::Label>(dialog_.message);
        message->set_name(WebKitScriptDialogs::messageName);
        message->set_wrap(true);
        message->set_max_width_chars(50);
        message->set_xalign(0);
        message->set_selectable(true);
        content->append(*message);

        if (dialog_.hasTextField()) {
            field_ = Gtk::make_managed<Gtk::Entry>();
            field_->set_name(WebKitScriptDialogs::textFieldName);
            field_->set_size_request(320, 24);
            field_->set_text(dialog_.defaultText);
            field_->set_activates_default(true);
            content->append(*field_);
        }

        if (offersToStop) {
            stop_ = Gtk::make_managed<Gtk::CheckButton>(ScriptDialogGate::stopOfferText);
            stop_->set_name(WebKitScriptDialogs::stopDialogsName);
            content->append(*stop_);
        }

        // GTK puts the default button last, at the right; the others stand before it,
        // the first (the one that confirms) next to it.
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_homogeneous(true);
        const auto titles = dialog_.buttons();
        const std::size_t defaultIndex = dialog_.defaultButtonIndex();
        std::vector<std::size_t> order;
        for (std::size_t index = titles.size(); index-- > 0;) {
            if (index != defaultIndex) {
                order.push_back(index);
            }
        }
        order.push_back(defaultIndex);
        Gtk::Button* defaultButton = nullptr;
        for (const std::size_t index : order) {
            const bool isFirst = index == 0;
            auto* button = Gtk::make_managed<Gtk::Button>(titles[index]);
            button->set_name(isFirst ? WebKitScriptDialogs::okButtonName
                                     : WebKitScriptDialogs::cancelButtonName);
            button->signal_clicked().connect([this, isFirst] { finish(isFirst); });
            if (index == defaultIndex) {
                button->add_css_class("suggested-action");
                defaultButton = button;
            }
            buttons->append(*button);
        }
        content->append(*buttons);

        window_->set_child(*content);
        window_->set_default_widget(*defaultButton);
        // Released on a later turn, once the answer is given.
        dismissOnCloseOrEscape(*window_, [this] { finish(false); });

        keepKeysTypedBeforeIt();

        // The focus is placed before the window shows: a selectable message that took the
        // first focus would open with all its text selected.
        if (field_) {
            window_->set_focus(*field_);
        } else {
            window_->set_focus(*defaultButton);
        }
        window_->present();
    }

    // A dialog that comes while the person types (in the address field, the palette or
    // another page) must not take the rest of what they type, nor answer to the Return
    // meant for that field: its keys go nowhere until the person has stopped typing for a
    // moment after it came on screen, or has clicked into it. Time is read from each key
    // event's own stamp where the system stamps them on the monotonic clock (X and
    // Wayland do), so a busy browser that handles the keys late judges them as typed.
    void keepKeysTypedBeforeIt()
    {
        window_->signal_map().connect([this] { mappedAt_ = g_get_monotonic_time() / 1000; });
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        auto* controller = keys.get();
        keys->signal_key_pressed().connect(
            [this, controller](guint, guint, Gdk::ModifierType) {
                return !takesKeyPressedAt(pressTime(controller->get_current_event_time()));
            },
            false);
        window_->add_controller(keys);
        auto clicks = Gtk::GestureClick::create();
        clicks->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        clicks->set_button(0);
        clicks->signal_pressed().connect([this](int, double, double) { takesKeys_ = true; });
        window_->add_controller(clicks);
    }

    // In milliseconds on the monotonic clock: the event's stamp when it is on that clock
    // (within a minute of now), else the moment it is handled.
    static gint64 pressTime(guint32 eventTime)
    {
        const gint64 now = g_get_monotonic_time() / 1000;
        const gint64 stamped = now - static_cast<gint64>(static_cast<guint32>(now) - eventTime);
        return eventTime != 0 && now - stamped >= 0 && now - stamped < 60'000 ? stamped : now;
    }

    bool takesKeyPressedAt(gint64 pressedAt)
    {
        if (takesKeys_) {
            return true;
        }
        const bool quietSinceShown = mappedAt_ != 0 && pressedAt - mappedAt_ >= keyQuietMilliseconds;
        const bool quietSinceLastKey =
            !lastKeptKeyAt_ || pressedAt - *lastKeptKeyAt_ >= keyQuietMilliseconds;
        if (quietSinceShown && quietSinceLastKey) {
            takesKeys_ = true;
            return true;
        }
        lastKeptKeyAt_ = std::max(lastKeptKeyAt_.value_or(pressedAt), pressedAt);
        return false;
    }

    void finish(bool pressedFirstButton)
    {
        if (std::exchange(finished_, true)) {
            return;
        }
        std::erase(open(), this);
        if (auto view = GObjectPtr<WebKitWebView>::adopt(
                static_cast<WebKitWebView*>(g_weak_ref_get(&webViewRef_)))) {
            g_signal_handlers_disconnect_by_data(view.get(), this);
            if (std::exchange(waitsForItsTab_, false)) {
                tellWaitingWatchers(view.get());
            }
            if (stop_ && stop_->get_active()) {
                gateOf(view.get()).stop();
            }
        }
        const auto answer =
            dialog_.answer(pressedFirstButton, field_ ? field_->get_text().raw() : std::string());
        switch (dialog_.kind) {
        case ScriptDialog::Kind::alert:
        case ScriptDialog::Kind::resendForm:
        case ScriptDialog::Kind::pageNotAnswering:
            break;
        case ScriptDialog::Kind::confirm:
        case ScriptDialog::Kind::beforeUnload:
            webkit_script_dialog_confirm_set_confirmed(engineDialog_, answer.confirmed);
            break;
        case ScriptDialog::Kind::prompt:
            // Without a text WebKit hands the page null, as a cancelled prompt should.
            if (answer.text) {
                webkit_script_dialog_prompt_set_text(engineDialog_, answer.text->c_str());
            }
            break;
        }
        if (engineDialog_) {
            webkit_script_dialog_close(engineDialog_);
        }
        const bool isQuestion = dialog_.kind == ScriptDialog::Kind::beforeUnload ||
                                dialog_.kind == ScriptDialog::Kind::resendForm ||
                                dialog_.kind == ScriptDialog::Kind::pageNotAnswering;
        if (isQuestion && onLeaveAnswer_) {
            std::exchange(onLeaveAnswer_, nullptr)(answer.confirmed);
        }
        if (onEnded_) {
            MainQueue::async(std::exchange(onEnded_, nullptr));
        }
        // Destroyed on the next turn: this runs inside one of the window's own handlers.
        MainQueue::async([this] { delete this; });
        // The window is free for the next page's dialog.
        MainQueue::async([] { showWaiting(); });
    }

    WebKitWebView* webView_;
    GWeakRef webViewRef_;
    WebKitScriptDialog* engineDialog_;
    ScriptDialog dialog_;
    std::function<void(bool)> onLeaveAnswer_;
    std::unique_ptr<Gtk::Window> window_;
    Gtk::Entry* field_ = nullptr;
    Gtk::CheckButton* stop_ = nullptr;
    bool offersToStop_ = false;
    std::function<void()> onShown_;
    std::function<void()> onEnded_;
    // Behind another page's dialog in its window, not yet shown.
    bool waiting_ = false;
    // Its tab is behind another: not yet shown, its tab's row marked.
    bool waitsForItsTab_ = false;
    gulong tabShownHandler_ = 0;
    std::shared_ptr<ScriptDialogWindow*> alive_ = std::make_shared<ScriptDialogWindow*>(this);
    bool finished_ = false;
    Gtk::Box* content_ = nullptr;
    Gtk::Label* heading_ = nullptr;
    // Keys typed on from before the dialog came (see keepKeysTypedBeforeIt).
    static constexpr gint64 keyQuietMilliseconds = 500;
    gint64 mappedAt_ = 0;
    std::optional<gint64> lastKeptKeyAt_;
    bool takesKeys_ = false;
    // Names the tab that asks while it is not the one on screen.
    Gtk::Label* asking_ = nullptr;
};

} // namespace

bool WebKitScriptDialogs::present(WebKitWebView* webView, WebKitScriptDialog* dialog,
                                  std::function<void(bool leave)> onLeaveAnswer,
                                  std::function<void()> onShown,
                                  std::function<void()> onEnded)
{
    ScriptDialog::Kind kind = ScriptDialog::Kind::alert;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        kind = ScriptDialog::Kind::alert;
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        kind = ScriptDialog::Kind::confirm;
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        kind = ScriptDialog::Kind::prompt;
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        kind = ScriptDialog::Kind::beforeUnload;
        break;
    }
    // A frame's word belongs to this dialog alone, shown or not.
    const std::optional<std::string> frameOrigin =
        kind == ScriptDialog::Kind::beforeUnload ? std::nullopt : takeFrameOrigin(webView);
    // The question before leaving is one per leave the person started, never stopped.
    bool offersToStop = false;
    if (kind != ScriptDialog::Kind::beforeUnload) {
        ScriptDialogGate& gate = gateOf(webView);
        if (!gate.admit()) {
            answerDismissed(dialog);
            return true;
        }
        offersToStop = gate.offersToStop();
    }
    const char* message = webkit_script_dialog_get_message(dialog);
    std::optional<std::string> defaultText;
    if (kind == ScriptDialog::Kind::prompt) {
        if (const char* text = webkit_script_dialog_prompt_get_default_text(dialog)) {
            defaultText = text;
        }
    }
    ScriptDialog shown =
        ScriptDialog::make(kind, pageURL(webView), message ? message : "", defaultText);
    // An embedded frame's dialog names the frame's host, not the page's.
    if (frameOrigin) {
        shown.title = ScriptDialog::frameDialogTitle(*frameOrigin, pageURL(webView));
    }
    ScriptDialogWindow::show(webView, dialog, std::move(shown), offersToStop,
                             std::move(onLeaveAnswer), std::move(onShown), std::move(onEnded));
    return true;
}

void WebKitScriptDialogs::trackFrameDialogs(WebKitUserContentManager* manager,
                                            const char* browserWorld)
{
    const std::string signal = std::string("script-message-received::") + frameDialogMessageName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(receiveFrameDialogClaim), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, frameDialogMessageName,
                                                                browserWorld);
    // Every web view has a content manager of its own: the scripts are made once, for
    // the one browser world there is, and shared by every manager.
    static WebKitUserScript* const browserScript = webkit_user_script_new_for_world(
        frameDialogBrowserScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserWorld, nullptr, nullptr);
    static WebKitUserScript* const pageScript =
        webkit_user_script_new(frameDialogPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, browserScript);
    webkit_user_content_manager_add_script(manager, pageScript);
}

void WebKitScriptDialogs::followWindowOf(WebKitWebView* webView)
{
    g_object_set_data(G_OBJECT(webView), tabViewKey, GINT_TO_POINTER(1));
    rememberHomeWindow(webView);
    g_signal_connect(webView, "notify::root",
                     G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer) {
                         rememberHomeWindow(WEBKIT_WEB_VIEW(view));
                     }),
                     nullptr);
}

void WebKitScriptDialogs::askToResendForm(WebKitWebView* webView,
                                           std::function<void(bool send)> answer)
{
    ScriptDialogWindow::ask(webView, ScriptDialog::make(ScriptDialog::Kind::resendForm,
                                                        pageURL(webView), ""),
                            std::move(answer));
}

void WebKitScriptDialogs::askToCloseUnansweringPage(WebKitWebView* webView,
                                                    std::function<void(bool close)> answer)
{
    ScriptDialogWindow::ask(webView, ScriptDialog::make(ScriptDialog::Kind::pageNotAnswering,
                                                        pageURL(webView), ""),
                            std::move(answer));
}

void WebKitScriptDialogs::withdrawUnansweringPageQuestion(WebKitWebView* webView)
{
    ScriptDialogWindow::withdraw(webView, ScriptDialog::Kind::pageNotAnswering);
}

bool WebKitScriptDialogs::hasOpenDialog(WebKitWebView* webView)
{
    return ScriptDialogWindow::hasEngineDialogOf(webView);
}

bool WebKitScriptDialogs::hasDialogWaitingForItsTab(WebKitWebView* webView)
{
    return ScriptDialogWindow::hasDialogWaitingForItsTab(webView);
}

unsigned WebKitScriptDialogs::watchDialogsWaitingForTheirTab(
    std::function<void(WebKitWebView*)> changed)
{
    static unsigned lastID = 0;
    waitingWatchers().emplace_back(++lastID, std::move(changed));
    return lastID;
}

void WebKitScriptDialogs::unwatchDialogsWaitingForTheirTab(unsigned id)
{
    std::erase_if(waitingWatchers(), [&](const auto& watcher) { return watcher.first == id; });
}

bool WebKitScriptDialogs::isPageHeldInDialogs(WebKitWebView* webView)
{
    if (hasOpenDialog(webView)) {
        return true;
    }
    auto* gate = static_cast<ScriptDialogGate*>(
        g_object_get_data(G_OBJECT(webView), gateKey));
    return gate && gate->isStopped();
}

void WebKitScriptDialogs::endDialogsOf(WebKitWebView* webView)
{
    ScriptDialogWindow::endDialogsOf(webView);
}

void WebKitScriptDialogs::presentOpenPanel(WebKitWebView* webView,
                                           WebKitFileChooserRequest* request)
{
    // GTK 4.8 has no GtkFileDialog; the native chooser goes through the desktop portal
    // when there is one. Its open action picks files only: WebKitGTK never asks for folders.
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        multiple ? openPanelMultipleTitle : openPanelTitle, windowOf(webView),
        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    g_object_set_data_full(G_OBJECT(chooser), "tavrin-file-chooser-request", g_object_ref(request),
                           g_object_unref);
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
            auto* request = static_cast<WebKitFileChooserRequest*>(
                g_object_get_data(G_OBJECT(dialog), "tavrin-file-chooser-request"));
            GListModel* files = response == GTK_RESPONSE_ACCEPT
                                    ? gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog))
                                    : nullptr;
            std::vector<std::string> paths;
            for (guint index = 0; files && index < g_list_model_get_n_items(files); ++index) {
                auto* file = static_cast<GFile*>(g_list_model_get_item(files, index));
                if (char* path = g_file_get_path(file)) {
                    paths.emplace_back(path);
                    g_free(path);
                }
                g_object_unref(file);
            }
            if (files) {
                g_object_unref(files);
            }
            if (paths.empty()) {
                webkit_file_chooser_request_cancel(request);
            } else {
                std::vector<const char*> list;
                for (const auto& path : paths) {
                    list.push_back(path.c_str());
                }
                list.push_back(nullptr);
                webkit_file_chooser_request_select_files(request, list.data());
            }
            g_object_unref(dialog); // the reference taken when it was shown
        }),
        nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

} // namespace tavrin
