#include "Interface/Terminal/TerminalKeyHold.hpp"

#include "Interface/Terminal/TerminalPTYSession.hpp"

#include <gtkmm.h>
#include <vte/vte.h>

namespace tavrin {

std::string TerminalKeyHold::terminalText(unsigned keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return "\r";
    case GDK_KEY_BackSpace:
        return "\x7f";
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
        return "\t";
    default:
        break;
    }
    const gunichar character = gdk_keyval_to_unicode(keyval);
    if (character < 0x20 || character == 0x7f || (character >= 0x80 && character < 0xa0)) {
        return {};
    }
    char text[8] = {};
    const int length = g_unichar_to_utf8(character, text);
    return std::string(text, static_cast<std::size_t>(length));
}

struct TerminalKeyHold::Implementation {
    Implementation(Gtk::Window& window, ShownSession shownSession)
        : window(window.gobj()), shownSession(std::move(shownSession)),
          keys(Gtk::EventControllerKey::create()), presses(Gtk::GestureClick::create())
    {
        // Held by its GTK window, which may outlive the C++ one (a browser window closed
        // under a page's dialog): the hold neither wraps it anew nor reads it once gone.
        g_object_add_weak_pointer(G_OBJECT(this->window), reinterpret_cast<gpointer*>(&this->window));
        // Before any widget, the focused page included, sees the key.
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                return keyPressed(keyval, state);
            },
            false);
        window.add_controller(keys);
        // Watches every button and never claims the press: it reaches its target as ever.
        presses->set_button(0);
        presses->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        presses->signal_pressed().connect([this](int, double, double) { pressed(); });
        window.add_controller(presses);
    }

    ~Implementation()
    {
        stopTimer();
        // A window destroyed first has already let go of its controllers; asked through the
        // C++ controllers, glibmm would wrap a window whose C++ window is gone anew.
        for (GtkEventController* own :
             {GTK_EVENT_CONTROLLER(keys->gobj()), GTK_EVENT_CONTROLLER(presses->gobj())}) {
            if (GtkWidget* attached = gtk_event_controller_get_widget(own)) {
                gtk_widget_remove_controller(attached, own);
            }
        }
        if (window) {
            g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        }
    }

    void begin()
    {
        holding = true;
        pressedSince = false;
        startedAt = g_get_monotonic_time();
        // The terminal may be ready on a later turn without any key typed meanwhile: it
        // still takes the keyboard then.
        if (!timer) {
            timer = g_timeout_add_full(G_PRIORITY_HIGH, 15, &Implementation::tick, this, nullptr);
        }
        deliver();
    }

    static gboolean tick(gpointer data)
    {
        auto* self = static_cast<Implementation*>(data);
        self->deliver();
        if (self->holding || !self->held.empty()) {
            return G_SOURCE_CONTINUE;
        }
        self->timer = 0;
        return G_SOURCE_REMOVE;
    }

    void stopTimer()
    {
        if (timer) {
            g_source_remove(timer);
            timer = 0;
        }
    }

    bool keyPressed(guint keyval, Gdk::ModifierType state)
    {
        if (!holding) {
            return false;
        }
        // Chords are commands, and keys that type nothing keep their own ways.
        const auto chord = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                           Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::META_MASK |
                           Gdk::ModifierType::HYPER_MASK;
        if ((state & chord) != Gdk::ModifierType(0)) {
            return false;
        }
        const std::string text = terminalText(keyval);
        if (text.empty()) {
            return false;
        }
        held += text;
        deliver();
        return true;
    }

    void pressed()
    {
        // Keys typed after the press are for what was pressed; those before still go to
        // the terminal, which no longer takes the keyboard.
        if (holding) {
            holding = false;
            pressedSince = true;
        }
    }

    void deliver()
    {
        const auto elapsed = static_cast<double>(g_get_monotonic_time() - startedAt) / G_USEC_PER_SEC;
        if (!holding && held.empty()) {
            return;
        }
        const std::shared_ptr<TerminalPTYSession> session = shownSession ? shownSession() : nullptr;
        Gtk::Widget* terminal = session ? session->terminalWidget() : nullptr;
        VteTerminal* vte = session ? session->terminalView().terminal() : nullptr;
        const bool shown = window && terminal && vte && terminal->get_mapped() &&
                           gtk_widget_get_root(terminal->gobj()) == GTK_ROOT(window);
        if (shown && !pressedSince && !terminal->has_focus() && gtk_window_is_active(window)) {
            terminal->grab_focus();
        }
        // Written only once the shell's pseudo-terminal exists: VTE drops what is typed
        // before. And, while the keyboard is still coming to the terminal, only once it
        // is there, so the keys typed later follow these.
        const bool ready = shown && session->childPID() > 0 && vte_terminal_get_pty(vte) &&
                           (pressedSince || terminal->has_focus() || !gtk_window_is_active(window));
        if (ready) {
            if (!held.empty()) {
                vte_terminal_feed_child(vte, held.data(), static_cast<gssize>(held.size()));
            }
            held.clear();
            holding = false;
            return;
        }
        if (elapsed > giveUpSeconds) {
            held.clear();
            holding = false;
        }
    }

    GtkWindow* window;
    ShownSession shownSession;
    Glib::RefPtr<Gtk::EventControllerKey> keys;
    Glib::RefPtr<Gtk::GestureClick> presses;
    bool holding = false;
    bool pressedSince = false;
    gint64 startedAt = 0;
    std::string held;
    guint timer = 0;
};

TerminalKeyHold::TerminalKeyHold(Gtk::Window& window, ShownSession shownSession)
    : implementation_(std::make_unique<Implementation>(window, std::move(shownSession)))
{
}

TerminalKeyHold::~TerminalKeyHold() = default;

void TerminalKeyHold::begin()
{
    implementation_->begin();
}

bool TerminalKeyHold::isHolding() const
{
    return implementation_->holding;
}

} // namespace tavrin
