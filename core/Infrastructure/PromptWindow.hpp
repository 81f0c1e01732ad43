#pragma once

// The small modal window behind the browser's own questions (the account password
// prompt, a page's alert, confirm and prompt): built the same way, dismissed the same way.

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}
typedef struct _GtkWindow GtkWindow;

namespace tavrin {

// A fixed-size window named `name` (tests find it by that name), above `parent` when there
// is one; modal to the whole application unless `isModal` is false. When it goes (answered
// or withdrawn) while it had the keyboard, or while no window has it, `parent` is made the
// active window again and the widget that had its keyboard has it back: the key capture
// drops the chords of an inactive window, and the next chord must act at once.
std::unique_ptr<Gtk::Window> makePromptWindow(const std::string& name, const std::string& title,
                                              int width, GtkWindow* parent, bool isModal = true);

// Closing the window or pressing Escape in it calls `dismiss`. The close itself is
// refused: the prompt's owner releases the window once it has answered.
void dismissOnCloseOrEscape(Gtk::Window& window, std::function<void()> dismiss);

} // namespace tavrin
