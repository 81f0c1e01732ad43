#include "Interface/Window/FindKeyHold.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/HeldKeyTyping.hpp"

#include <gtkmm.h>

#include <vector>

namespace tavrin {

namespace {

// The find field that has the window's keyboard, or null.
Gtk::Entry* focusedFindField(GtkWindow* window)
{
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    for (Gtk::Widget* widget = focus ? Glib::wrap(focus) : nullptr; widget;
         widget = widget->get_parent()) {
        if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) {
            return entry->has_css_class("find-field") ? entry : nullptr;
        }
    }
    return nullptr;
}

} // namespace

struct FindKeyHold::Implementation : std::enable_shared_from_this<Implementation> {
    Implementation(Gtk::Window& window, std::weak_ptr<BrowserViewModel> model)
        : window(window.gobj()), model(std::move(model)), keys(Gtk::EventControllerKey::create()),
          presses(Gtk::GestureClick::create())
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
        presses->signal_pressed().connect([this](int, double, double) { stop(); });
        window.add_controller(presses);
        // The field takes the keyboard on a later turn than the command's: the held keys
        // go in right after, once the field has done what it does on taking it (selecting
        // its text). Keys arriving meanwhile are still held, after these.
        focusWatch = window.property_focus_widget().signal_changed().connect([this] {
            if (holding) {
                Glib::signal_idle().connect_once(
                    [weak = weak_from_this()] {
                        if (auto self = weak.lock()) {
                            self->deliver();
                        }
                    },
                    Glib::PRIORITY_HIGH);
            }
        });
    }

    ~Implementation()
    {
        focusWatch.disconnect();
        giveUp.disconnect();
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
        auto owner = model.lock();
        if (!owner) {
            return;
        }
        holding = true;
        ++commandsPending;
        // Commands run in the order they were posted: this one runs after the shortcut's.
        owner->scheduler().post([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                --self->commandsPending;
                self->deliver();
            }
        });
        giveUp.disconnect();
        giveUp = Glib::signal_timeout().connect(
            [this] {
                giveUp = sigc::connection();
                stop();
                return false;
            },
            giveUpMilliseconds);
    }

    void stop()
    {
        holding = false;
        held.clear();
        giveUp.disconnect();
    }

    bool keyPressed(guint keyval, Gdk::ModifierType state)
    {
        if (!holding) {
            return false;
        }
        if (!typesIntoField(keyval, static_cast<unsigned>(state))) {
            return false;
        }
        held.push_back(keyval);
        deliver();
        return true;
    }

    void deliver()
    {
        if (!holding || commandsPending > 0) {
            return;
        }
        auto owner = model.lock();
        const std::optional<Tab> tab = owner ? owner->focusedTab() : std::nullopt;
        if (!tab || !owner->findState(tab->id).isPresented) {
            // The command showed no find bar: nothing is waiting for these keys.
            stop();
            return;
        }
        Gtk::Entry* field = focusedFindField(window);
        if (!field || !field->get_mapped()) {
            return;
        }
        const std::vector<guint> keys = std::move(held);
        stop();
        for (const guint keyval : keys) {
            // Return finds, and Escape is never held: the field stays.
            typeHeldKey(*field, keyval);
        }
    }

    GtkWindow* window;
    std::weak_ptr<BrowserViewModel> model;
    Glib::RefPtr<Gtk::EventControllerKey> keys;
    Glib::RefPtr<Gtk::GestureClick> presses;
    sigc::connection focusWatch;
    sigc::connection giveUp;
    bool holding = false;
    int commandsPending = 0;
    std::vector<guint> held;
};

FindKeyHold::FindKeyHold(Gtk::Window& window, std::weak_ptr<BrowserViewModel> model)
    : implementation_(std::make_shared<Implementation>(window, std::move(model)))
{
}

FindKeyHold::~FindKeyHold() = default;

void FindKeyHold::begin()
{
    implementation_->begin();
}

bool FindKeyHold::isHolding() const
{
    return implementation_->holding;
}

} // namespace tavrin
