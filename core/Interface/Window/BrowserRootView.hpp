#pragma once

// The one view a browser window shows: the window shell (or, while a page element is
// fullscreen, that page alone on black), with the window's transient layers above it in
// a fixed order, front to back: palette, agent activity, tab switcher, verification-help
// prompt, permission prompt, zen badge. The cards about a page (agent activity,
// verification, permission) stand over the web content, never over the chrome; the other
// layers belong to the whole view. No layer shows during element fullscreen.
//
// It also ties the window to the model: the window's chrome set-up and registration with
// the coordinator and the agent registry each time it is handed its window; focus marked
// and restored whenever the window becomes active; and the window's key capture (double
// Shift, Control-Tab, Escape, shortcut keys).

#include "Application/KeyEventCapture.hpp"

#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class BrowserViewModel;
class BrowserWindowShell;

// The layers over the shell, back to front.
enum class BrowserRootLayer {
    zenBadge,
    permissionPrompt,
    captchaInterventionPrompt,
    tabSwitcher,
    agentActivity,
    commandPalette,
};
inline constexpr std::size_t browserRootLayerCount = 6;

// A rectangle in the root view's coordinates.
struct BrowserRootRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool isEmpty() const { return !(width > 0 && height > 0); }
    friend bool operator==(const BrowserRootRect&, const BrowserRootRect&) = default;
};

// Whether a key chord belongs to the shell while a terminal has keyboard focus: Ctrl
// alone with a key. Ctrl+Shift, Ctrl+Alt and Super chords stay the browser's.
bool passesToFocusedTerminal(const KeyEvent& event);

class BrowserRootView final : public Gtk::Widget {
public:
    explicit BrowserRootView(const std::shared_ptr<BrowserViewModel>& model);
    ~BrowserRootView() override;

    // Puts a view (managed) in a layer, replacing what was there; null empties it. The
    // view keeps its own alignment and visibility; the root hides it in element fullscreen.
    void setLayer(BrowserRootLayer layer, Gtk::Widget* view);
    Gtk::Widget* layer(BrowserRootLayer layer) const;

    BrowserWindowShell& shell();

    // Where the palette opens: the address pill's last non-empty bounds in this view, none
    // in zen mode or before the pill has been laid out.
    std::optional<BrowserRootRect> commandPaletteToolbarAnchor();

    // The web content's frame in this view, where the cards about a page stand (the
    // verification, permission and agent activity layers); none before it is laid out.
    std::optional<BrowserRootRect> pageArea() const;
    static bool isAboutThePage(BrowserRootLayer layer);
    // Called with the web content's frame each time the cards about a page are placed in
    // it, just before they are laid out (a card may make room for another there).
    void setPageAreaObserver(std::function<void(const BrowserRootRect&)> observer);

    // Whether the element-fullscreen presentation is showing.
    bool showsElementFullscreen() const;

    void update();
    void updateLeftPanel(BrowserViewModel& model);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Parts;
    void unparentChildren();
    void allocatePageLayers();
    void onWindow(Gtk::Window& window);
    // The window's key capture and terminal key hold, attached the moment the root is put
    // in the window; once per window.
    void takeWindowKeys(Gtk::Window& window);
    void onWindowFocused();
    KeyEventCapture::Callbacks keyCaptureCallbacks();

    std::unique_ptr<Parts> parts_;
    std::array<Gtk::Widget*, browserRootLayerCount> layers_{};
    std::optional<BrowserRootRect> addressBarFrame_;
};

} // namespace tavrin
