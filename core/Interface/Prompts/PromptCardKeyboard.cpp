/*
 * Moves the keyboard between the prompt cards and the web page through a key controller on the
 * window that holds both. watchPromptCardKeys installs the controller, and each key press then
 * runs handleKey, which looks up the window and its focus afresh and returns true only to swallow
 * the key. Tab acts only from inside a web view and Escape only from inside the cards, so the two
 * cases never compete. The model is held weakly, so the controller does not keep it alive.
 */
#include "Interface/Prompts/PromptCardKeyboard.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"

#include <gtkmm.h>
#include <webkit/webkit.h>

namespace tavrin {

namespace {

constexpr const char* watchedWindowKey = "tavrin-prompt-card-keys-window";

bool isInPage(Gtk::Widget* widget)
{
    // Climbs the parents because the focus may sit on a widget inside the web view; a null focus
    // gives false.
    for (Gtk::Widget* w = widget; w; w = w->get_parent()) {
        if (WEBKIT_IS_WEB_VIEW(w->gobj())) {
            return true;
        }
    }
    return false;
}

bool isWithin(Gtk::Widget* widget, Gtk::Widget& ancestor)
{
    return widget && (widget == &ancestor || widget->is_ancestor(ancestor));
}

void focusPage(BrowserViewModel& model)
{
    const std::optional<Tab> tab = model.focusedTab();
    if (!tab) {
        return;
    }
    const auto engine = model.engine(tab->id);
    if (WebKitWebView* view = engine ? WebKitTabController::webViewOf(*engine) : nullptr) {
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }
}

bool handleKey(Gtk::Widget& cards, const std::weak_ptr<BrowserViewModel>& weak, guint keyval,
               Gdk::ModifierType state)
{
    auto* window = dynamic_cast<Gtk::Window*>(cards.get_root());
    if (!window || !cards.get_visible() || !cards.get_mapped()) {
        return false;
    }
    const auto chord = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                       Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK;
    // Shift is left out of the chord mask because it only picks the direction below; Control+Tab
    // and the like pass through untouched.
    if ((state & chord) != Gdk::ModifierType(0)) {
        return false;
    }
    Gtk::Widget* focus = window->get_focus();
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab: {
        if (!isInPage(focus)) {
            return false;
        }
        const bool backwards = keyval == GDK_KEY_ISO_Left_Tab ||
                               (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType(0);
        // When nothing in the cards can take the focus this is false, and Tab travels on to the
        // page.
        return cards.child_focus(backwards ? Gtk::DirectionType::TAB_BACKWARD
                                           : Gtk::DirectionType::TAB_FORWARD);
    }
    case GDK_KEY_Escape:
        if (!isWithin(focus, cards)) {
            return false;
        }
        if (auto model = weak.lock()) {
            focusPage(*model);
        }
        // Swallowed even when the model is gone or no tab has the focus.
        return true;
    default:
        return false;
    }
}

} // namespace

void watchPromptCardKeys(Gtk::Widget& cards, const std::shared_ptr<BrowserViewModel>& model)
{
    auto* window = dynamic_cast<Gtk::Window*>(cards.get_root());
    if (!window || !cards.get_visible()) {
        return;
    }
    // One watcher per window and cards: the window remembers whose keys it reports.
    if (g_object_get_data(G_OBJECT(window->gobj()), watchedWindowKey) == cards.gobj()) {
        return;
    }
    // The stored pointer is only compared as an address, never followed.
    g_object_set_data(G_OBJECT(window->gobj()), watchedWindowKey, cards.gobj());
    auto keys = Gtk::EventControllerKey::create();
    // Before the page sees the key.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    std::weak_ptr<BrowserViewModel> weak = model;
    // Tracked: should the window outlive the cards, the controller lets every key through.
    keys->signal_key_pressed().connect(
        sigc::track_obj(
            [&cards, weak](guint keyval, guint, Gdk::ModifierType state) {
                return handleKey(cards, weak, keyval, state);
            },
            cards),
        false);
    window->add_controller(keys);
}

} // namespace tavrin
