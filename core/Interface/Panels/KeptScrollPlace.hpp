#pragma once

// A scrolled list that starts where the list it replaces was scrolled to. The place lives
// outside the list (a field of the panel view), so it outlasts every list drawn over it:
// the list writes the person's scrolling into it, and a new list goes back to it once it is
// laid out long enough to hold it, clamped to what it can scroll to. The person's own
// scrolling (or a press or key in the list) ends the going back: from then on the list is
// theirs.

#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

namespace tavrin {

class KeptScrollPlace {
public:
    // `place` is read when the list is first laid out, so its owner may set it just after
    // building the list. `place` outlives this object, which goes before `scroll` does.
    KeptScrollPlace(Gtk::ScrolledWindow& scroll, Gtk::Orientation orientation, double& place);
    ~KeptScrollPlace();
    KeptScrollPlace(const KeptScrollPlace&) = delete;
    KeptScrollPlace& operator=(const KeptScrollPlace&) = delete;

    // The person moves the list: it follows them from now on.
    void release() { restores_ = false; }

private:
    void scheduleRestore();
    void restore();

    Gtk::ScrolledWindow& scroll_;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    double& place_;
    bool restores_ = true;
    guint tick_ = 0;
    Glib::RefPtr<Gtk::EventController> watch_;
    std::vector<sigc::connection> connections_;
};

} // namespace tavrin
