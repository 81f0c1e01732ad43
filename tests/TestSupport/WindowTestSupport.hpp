#pragma once

// What gui tests of the window need to check a widget tree as a person would see it:
// find a widget by style class or tooltip, read its bounds in the window, draw it to a
// texture (and a PNG for eyes), probe a pixel, and wait for the window to be on screen.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glibmm/refptr.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Gdk {
class Texture;
}
namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace tavrin::testing {

// Starts GTK and gtkmm once; false without a display.
bool initializeGtk();

// Gui tests run side by side on one display, so a test that moves the pointer or types
// through X takes a display and session bus of its own: called first in such a test, it
// runs the current test again in a child process under a new Xvfb and answers false (the
// child's failure, if any, is reported here); in the child it answers true.
bool onOwnDisplay();

// Counts the warnings logged in the default domain while it lives (gtkmm's "2nd C++
// wrapper" among them), for a test that a path warns about nothing.
class WarningCount {
public:
    WarningCount();
    ~WarningCount();
    WarningCount(const WarningCount&) = delete;
    WarningCount& operator=(const WarningCount&) = delete;
    int warnings() const { return warnings_; }

private:
    int warnings_ = 0;
    unsigned handler_ = 0;
};

// A window manager (openbox) on the current display, for tests of activation, moves and
// maximizing; only on a display of the test's own (see onOwnDisplay). Running once it maps
// windows; stopped when it goes.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it started and took the display within the time allowed.
    bool isRunning() const { return running_; }

private:
    static bool mapsAProbeWindow();

    int pid_ = -1;
    bool running_ = false;
};

// Runs `xdotool` with the arguments (already quoted for the shell); true on success.
bool xdotool(const std::string& arguments);
// The X window of a realized window, for xdotool's --window.
unsigned long xWindowID(Gtk::Window& window);

// Presents the window and runs the main loop until it is mapped and has been laid out
// at a size, at most `timeoutSeconds`.
bool presentAndWait(Gtk::Window& window, double timeoutSeconds = 10);

// Depth first, in child order, the root included.
Gtk::Widget* findByClass(Gtk::Widget& root, std::string_view cssClass);
std::vector<Gtk::Widget*> findAllByClass(Gtk::Widget& root, std::string_view cssClass);
Gtk::Widget* findByTooltip(Gtk::Widget& root, std::string_view tooltip);

struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool intersects(const Bounds& other) const;
};

// The widget's bounds in `ancestor`'s coordinates; nothing when they share no root.
std::optional<Bounds> boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor);

// The widget `find` answers once its place has settled: it is mapped at a size, every
// revealer above it has ended its slide (a sliding child stands past its revealer's edge,
// clipped), and its bounds in `ancestor` held over two frames the window drew. Frames are
// asked for meanwhile, so an idle window draws them too; `find` is asked again each time,
// as the widget may be replaced while it settles. Nothing when it has not settled within
// `timeoutSeconds`.
Gtk::Widget* settledWidget(Gtk::Widget& ancestor, const std::function<Gtk::Widget*()>& find,
                           double timeoutSeconds = 10);

// The widget as drawn now, at its own size; none while it has nothing to draw.
Glib::RefPtr<Gdk::Texture> renderWidget(Gtk::Widget& widget);
void savePNG(const Glib::RefPtr<Gdk::Texture>& texture, const std::filesystem::path& path);

// Straight (not premultiplied) 8-bit components; all 0 outside the texture or without one.
struct Pixel {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;

    friend bool operator==(const Pixel&, const Pixel&) = default;
};
Pixel pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y);

// The whole texture read once, for probing many of its pixels.
class PixelMap {
public:
    explicit PixelMap(const Glib::RefPtr<Gdk::Texture>& texture);
    Pixel at(int x, int y) const; // as pixelAt
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> data_;
};

} // namespace tavrin::testing
