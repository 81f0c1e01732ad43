#pragma once

// Keys typed right after the find shortcut belong to the find field. The command runs on a
// later turn, and the bar is laid out, mapped and focused later still: until the field has
// the keyboard, typed keys would reach the page, which hands the keys it does not use back
// to the window only after its web process has looked at them, by then to the find field
// and after the keys typed later ("part" became "artp"). The hold takes them in the
// capture phase, in order, and types them into the field once it has the keyboard.
//
// A press anywhere in the window ends the holding and drops what is held: the keys after
// it go where the person pressed. So does a find command that shows no bar.

#include <memory>

namespace Gtk {
class Window;
}

namespace tavrin {

class BrowserViewModel;

class FindKeyHold {
public:
    // How long keys are held for a field that never takes the keyboard; afterwards they
    // are dropped and keys go their usual way again.
    static constexpr unsigned giveUpMilliseconds = 10000;

    FindKeyHold(Gtk::Window& window, std::weak_ptr<BrowserViewModel> model);
    ~FindKeyHold();
    FindKeyHold(const FindKeyHold&) = delete;
    FindKeyHold& operator=(const FindKeyHold&) = delete;

    // The find shortcut has just run its command (posted on the window's scheduler): hold
    // typed keys from now on.
    void begin();
    bool isHolding() const;

private:
    struct Implementation;
    std::shared_ptr<Implementation> implementation_;
};

} // namespace tavrin
