#pragma once

// The frame of a browser window: the left sidebar (tab-layout menu, icon rail, the tab
// list or a left-area panel), the centre workspace (navigation bar, top tab strip slot,
// web content) and the right work panel, side by side with widths from
// BrowserShellLayout; drag strips on the inner edges resize the sides, two toggles over
// the top corners hide and show them (easing in and out), and the desktop's window
// buttons sit in the top corners. In zen mode only the web content shows, 14 points in
// from every edge, without toggles or window buttons.

#include "Interface/Window/BrowserShellLayout.hpp"
#include "Interface/Window/WindowChromeLayout.hpp"

#include <gtkmm/widget.h>

#include <memory>

namespace Gtk {
class Box;
class WindowControls;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;
class BrowserNavBar;

class BrowserWindowShell final : public Gtk::Widget {
public:
    static constexpr double zenInset = 14;
    static constexpr double collapseDuration = 0.3; // seconds
    static constexpr double sidebarTitlebarLeadingPadding = 130;
    static constexpr double railWidth = 48;

    // `content`: the window's web content (a managed widget), placed in the workspace.
    BrowserWindowShell(const std::shared_ptr<BrowserViewModel>& model, Gtk::Widget& content);
    ~BrowserWindowShell() override;

    BrowserNavBar& navBar();
    // Where the panel views go: the sidebar's panel (bookmarks, settings, downloads), the
    // right work panel (the terminal) and the top tab strip. The sidebar shows its panel
    // slot only while the model has such a panel open and the slot holds a view.
    Gtk::Box& leftPanelSlot();
    Gtk::Box& rightPanelSlot();
    Gtk::Box& tabStripSlot();

    // The layout of the last allocation (live widths during a drag).
    const BrowserShellLayout& currentLayout() const { return currentLayout_; }
    NativeWindowControls nativeWindowControls() const;
    // Ends easing at once (tests, and a person who asked for less motion).
    void finishAnimations();

    void update();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Parts;
    struct Easing {
        double value = 1; // 1 shown, 0 hidden
        double from = 1;
        double target = 1;
        gint64 start = 0;
    };

    void unparentChildren();
    void sideDragChanged(PanelResizeSide side, double delta);
    void sideDragEnded();
    void easeTo(Easing& easing, double target);
    bool tick(gint64 frameTime);
    void allocateStandard(int width, int height);

    std::unique_ptr<Parts> parts_;
    BrowserShellResize resize_;
    BrowserShellLayout currentLayout_;
    BrowserShellLayout resolvedLayout_;
    double lastLeftWidth_ = 0;
    double lastRightWidth_ = 0;
    Easing left_;
    Easing right_;
    guint tickID_ = 0;
    int totalWidth_ = 0;
};

} // namespace tavrin
