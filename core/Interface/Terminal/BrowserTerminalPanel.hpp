#pragma once

// The terminal panel of the right column: a 42-point tab bar (the active tab first, "+"
// for a new terminal, the bar's empty parts drag the window) over the active tab's live
// login shell. Each session's terminal is a page of one stack: only the active one is
// shown and focused. Hiding or dropping the panel keeps every session and its screen
// (the registry owns them); closing a tab through the window model ends its shell.
//
// Key handling: while a terminal has keyboard focus, the window's plain-Ctrl accelerators
// must step aside so Ctrl+L, Ctrl+C, Ctrl+R and friends reach the shell, while Ctrl+Shift,
// Ctrl+Alt and Super chords stay the browser's. The panel announces that focus with
// `signalTerminalFocusChanged()` (true on entering a terminal, false on leaving it); the
// window's accelerator owner lifts and restores the plain-Ctrl accelerators on it.

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Style/ToolbarIconButton.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/windowhandle.h>

#include <memory>
#include <set>
#include <vector>

namespace tavrin {

class TerminalPTYSession;

class BrowserTerminalTabButton : public Gtk::Box {
public:
    BrowserTerminalTabButton(BrowserTerminalTab terminal, bool isActive, const ThemeSchema& theme,
                             std::function<void()> onFocus, std::function<void()> onClose);

    const BrowserTerminalTab& terminal() const { return terminal_; }
    bool isActive() const { return isActive_; }
    bool isHovering() const { return isHovering_; }
    void setHovering(bool hovering);
    // The leading icon: closes while hovered, else focuses.
    Gtk::Button& iconButton() { return iconButton_; }
    Gtk::Button& titleButton() { return titleButton_; }

private:
    void paint();

    BrowserTerminalTab terminal_;
    bool isActive_;
    ThemeSchema theme_;
    std::function<void()> onFocus_;
    std::function<void()> onClose_;
    bool isHovering_ = false;
    Gtk::Button iconButton_;
    Gtk::Image icon_;
    Gtk::Button titleButton_;
    Gtk::Label title_;
};

// Empty room at the end of the terminal bar as wide as the window buttons that lie over
// it (none when the desktop puts them at the other end).
class WindowButtonsRoom : public Gtk::Widget {
public:
    WindowButtonsRoom();
    double trailingButtonsWidth() const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
};

class BrowserTerminalPanel : public Gtk::Box {
public:
    // `registry` none: the process-wide one.
    explicit BrowserTerminalPanel(const std::shared_ptr<BrowserViewModel>& model,
                                  std::shared_ptr<TerminalPTYRegistry> registry = nullptr);
    ~BrowserTerminalPanel() override;

    // True when keyboard focus enters a terminal of this panel, false when it leaves.
    sigc::signal<void(bool)>& signalTerminalFocusChanged() { return terminalFocusChanged_; }
    bool terminalHasFocus() const { return terminalHasFocus_; }

    // The bar's room at its trailing end for the right-panel toggle; the window's own
    // buttons, when they lie there too, add their measured width (WindowButtonsRoom).
    static constexpr double trailingBarMargin = 42;
    Gtk::Box& tabBar() { return bar_; }

    // The tab buttons in the bar's order.
    std::vector<BrowserTerminalTabButton*> tabButtons() const;
    Gtk::Button& newTerminalButton() { return plus_.widget(); }
    Gtk::Stack& terminalStack() { return stack_; }
    // The session shown now, if any.
    std::shared_ptr<TerminalPTYSession> activeSession() const;

private:
    void refresh();
    void setTerminalHasFocus(bool hasFocus);
    void rebuildTabBar(const std::shared_ptr<BrowserViewModel>& model);
    void showActiveTerminal(const std::shared_ptr<BrowserViewModel>& model);
    // Starts (or focuses) the shown session, unless its folder is still being prepared:
    // then it starts when the preparation's answer is in.
    void startShownSession(const std::shared_ptr<BrowserViewModel>& model);

    std::weak_ptr<BrowserViewModel> model_;
    std::shared_ptr<TerminalPTYRegistry> registry_;
    ThemeSchema theme_;
    Gtk::WindowHandle barHandle_;
    Gtk::Box bar_;
    Gtk::ScrolledWindow tabsScroll_;
    Gtk::Box tabsRow_;
    ToolbarIconButton plus_;
    WindowButtonsRoom* windowButtonsRoom_ = nullptr; // managed, in the bar
    Gtk::Box barLine_;
    Gtk::Stack stack_;
    EmptyPanelMessage starting_;
    std::vector<std::unique_ptr<BrowserTerminalTabButton>> buttons_;
    std::vector<std::tuple<std::string, std::string, std::string, bool>> shownTabs_;
    std::weak_ptr<TerminalPTYSession> shownSession_;
    std::set<std::string> watchedSessions_;
    bool terminalHasFocus_ = false;
    // The shown session was to start while its folder was being prepared.
    bool startWaitsForFolder_ = false;
    sigc::signal<void(bool)> terminalFocusChanged_;
    sigc::connection modelConnection_;
};

} // namespace tavrin
