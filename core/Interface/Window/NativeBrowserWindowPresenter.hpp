#pragma once

// The native side of the coordinator's windows on GTK: each presented window model gets
// a Gtk::ApplicationWindow of its own, titled "Tavrin" or "Tavrin Private", 1180 × 760,
// whose content is never smaller than 960 × 640, both within the monitor's work area. The window reports to the coordinator:
// becoming active marks it focused; a close request asks the coordinator first (with two
// or more windows the person is asked) and, once the window closes, says so.

#include "Application/Window/BrowserAppCoordinator.hpp"
#include "Support/GObjectPtr.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Gtk {
class Widget;
}
typedef struct _GtkApplication GtkApplication;

namespace tavrin {

class NativeBrowserWindowPresenter final : public BrowserWindowPresenting {
public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 760;
    static constexpr int minimumContentWidth = 960;
    static constexpr int minimumContentHeight = 640;

    // A window's first size and its content's smallest size on a monitor whose work area
    // is `areaWidth` × `areaHeight` (logical pixels, 0 when unknown): the sizes above, each
    // no larger than the area less the frame, so that a small or scaled screen shows the
    // whole window with its buttons.
    struct Fit {
        int width = defaultWidth;
        int height = defaultHeight;
        int minimumContentWidth = NativeBrowserWindowPresenter::minimumContentWidth;
        int minimumContentHeight = NativeBrowserWindowPresenter::minimumContentHeight;

        friend bool operator==(const Fit&, const Fit&) = default;
    };
    static Fit fit(int areaWidth, int areaHeight);
    // The work area of the monitor a new window opens on (the first one): on X11 less the
    // desktop's panels, elsewhere the whole monitor; logical pixels, 0 × 0 when unknown.
    static std::pair<int, int> firstMonitorWorkArea();
    // What the window's frame (its client-side border and shadow) takes around the content,
    // kept free of the work area.
    static constexpr int frameAllowance = 32;
    // The largest content that fits an area's length with the frame around it (none when
    // the length is unknown).
    static int fittingContent(int size, int area)
    {
        return area > 0 ? std::max(1, std::min(size, area - frameAllowance)) : size;
    }
    // Widget names the views and tests look for.
    static constexpr const char* windowName = "tavrin-browser-window";
    static constexpr const char* contentName = "tavrin-browser-window-content";
    static constexpr const char* placeholderName = "tavrin-browser-window-placeholder";

    // The view a window shows for its model, a managed widget; none gives a placeholder.
    using RootViewMaker = std::function<Gtk::Widget*(const std::shared_ptr<BrowserViewModel>&)>;

    // Windows join `application` when one is given, so it runs while they are open.
    explicit NativeBrowserWindowPresenter(GtkApplication* application = nullptr,
                                          RootViewMaker makeRootView = {});

    std::shared_ptr<BrowserWindowPresentationHandle>
    presentWindow(const std::shared_ptr<BrowserViewModel>& model,
                  const std::shared_ptr<BrowserAppCoordinator>& coordinator) override;

    static std::string windowTitle(bool isPrivate)
    {
        return isPrivate ? "Tavrin Private" : "Tavrin";
    }

private:
    GObjectPtr<GtkApplication> application_;
    RootViewMaker makeRootView_;
};

// Fills what a coordinator made for the desktop leaves out: the native presenter and the
// standard close question.
void applyNativeWindowDefaults(BrowserAppCoordinator::Parameters& parameters,
                               GtkApplication* application = nullptr);

} // namespace tavrin
