#pragma once

// Keys typed right after a shortcut that opens a terminal belong to that terminal. The
// command runs on a later turn, the panel is built and mapped later still, and the shell's
// pseudo-terminal exists only once its spawn has answered: until the terminal has the
// keyboard and a shell to read, typed keys would reach the page, or nothing. The window's
// key hold takes them, in order, and writes them into the terminal once it can.
//
// A press anywhere in the window ends the holding: the keys typed before it still go to
// the terminal, the keys after it go where the person pressed, and the terminal no longer
// takes the keyboard.

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}

namespace tavrin {

class TerminalPTYSession;

class TerminalKeyHold {
public:
    // The session the window's terminal panel shows now, or none.
    using ShownSession = std::function<std::shared_ptr<TerminalPTYSession>()>;

    // How long keys are held for a terminal that never becomes ready (a shell that could
    // not start): afterwards they are dropped and keys go their usual way again.
    static constexpr double giveUpSeconds = 10.0;

    TerminalKeyHold(Gtk::Window& window, ShownSession shownSession);
    ~TerminalKeyHold();
    TerminalKeyHold(const TerminalKeyHold&) = delete;
    TerminalKeyHold& operator=(const TerminalKeyHold&) = delete;

    // A shortcut has just asked for a terminal: hold typed keys from now on.
    void begin();
    bool isHolding() const;

    // What a typed key writes into a terminal: its text, "\r" for Return, DEL for
    // BackSpace, "\t" for Tab; empty for keys that type nothing (they are not held).
    static std::string terminalText(unsigned keyval);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
